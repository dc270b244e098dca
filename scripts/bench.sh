#!/usr/bin/env bash
# Builds the benchmark and runs it: the program's jobs against SQLite's own C API, on a fresh
# OldTable of the given number of rows (default 100000) in a temporary folder.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

cmake --build "$build" --target recordcopy_bench
QT_QPA_PLATFORM=offscreen "$build/bench/recordcopy_bench" "$@"
