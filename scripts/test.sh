#!/usr/bin/env bash
# Builds recordcopy and runs every test; fails when any test fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

# Here a warning is an error, whatever the build folder was configured with before.
cmake -S "$root" -B "$build" -DRECORDCOPY_WERROR=ON >/dev/null
cmake --build "$build"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
