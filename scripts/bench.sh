#!/usr/bin/env bash
# Builds the benchmark and runs it: the program's jobs against each engine's own C API, on a
# fresh OldTable of the given number of rows (default 100000): on SQLite in a temporary folder,
# then on a throwaway PostgreSQL server with its durable defaults (fsync on), removed afterwards.
#
#   scripts/bench.sh [rows [jobs]]
#
# RECORDCOPY_BENCH_POSTGRES_ROW_JOB_ROWS sets how many rows the per-row copies take on the
# server (default 10000), RECORDCOPY_BENCH_POSTGRES_UNSYNCED_ROWS how many they take once more
# with synchronous_commit = off set on that server (default 100000); RECORDCOPY_BENCH_POSTGRES=0
# leaves the server out. Each copy line shows a fair ratio and one against the floor, its times
# the medians of RECORDCOPY_BENCH_ROUNDS rounds (default 3); RECORDCOPY_BENCH_KEEP_HEAP=1 leaves
# freed heap with the allocator between timed runs instead of giving it back before each.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

cmake --build "$build" --target recordcopy_bench
if [ "${RECORDCOPY_BENCH_POSTGRES:-1}" != 0 ]; then
  scratch="$root/scripts/postgres-scratch.sh"
  server=$(mktemp -d /tmp/recordcopy-bench-pg-XXXXXX)
  rmdir "$server"
  trap '"$scratch" stop "$server"' EXIT
  address=$("$scratch" start --durable "$server")
  psql -q "$address" -c "create database bench"
  export RECORDCOPY_BENCH_POSTGRES_URI="postgresql://recordcopy@/bench?host=$server"
fi
QT_QPA_PLATFORM=offscreen "$build/bench/recordcopy_bench" "$@"
