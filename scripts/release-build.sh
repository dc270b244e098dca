#!/usr/bin/env bash
# CI's optimised leg: every target (program, tests, benchmark) in a Release build in
# build-release/, warnings as errors. g++ finds some warnings only at -O3, which the tests'
# RelWithDebInfo build (-O2) never shows; a plain Release build is what most people make. Runs no
# test: scripts/test.sh does.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

release="${RECORDCOPY_RELEASE_BUILD_DIR:-$root/build-release}"
cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRECORDCOPY_WERROR=ON \
  >/dev/null
cmake --build "$release"
