#!/usr/bin/env bash
# Times recordcopy-import against the pipeline a user would otherwise write with the mdbtools
# command-line programs, on the same Access file into a fresh SQLite database each run:
#
#   mdb-schema FILE sqlite | sqlite3 DB
#   mdb-export -I sqlite FILE TABLE | sqlite3 DB        (for each table)
#
# and the same pipeline with every table's INSERTs inside one BEGIN ... COMMIT, as a careful
# user would write it. Installs Debian's mdbtools for the comparison when it is missing (the
# import itself never runs those programs).
#
#   scripts/bench-import.sh [ACCESS-FILE [RUNS]]      (default tests/import/data/nwind.mdb, 5)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

file="${1:-$root/tests/import/data/nwind.mdb}"
runs="${2:-5}"
for tool in mdb-export:mdbtools sqlite3:sqlite3; do
  if ! command -v "${tool%%:*}" >/dev/null; then
    sudo=()
    if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
      "${tool##*:}" >/dev/null
  fi
done
cmake --build "$build" --target recordcopy-import >/dev/null
import="$build/src/import/recordcopy-import"

work=$(mktemp -d /tmp/recordcopy-bench-import-XXXXXX)
trap 'rm -rf "$work"' EXIT
mapfile -t tables < <(mdb-tables -1 "$file")

ours() {
  "$import" "$file" "$work/db" >/dev/null
}
# sqlite3's complaints about rows it cannot read (binary values break mdb-export's SQL) are
# counted below, not shown.
pipeline() {
  mdb-schema "$file" sqlite | sqlite3 "$work/db" 2>/dev/null || true
  for table in "${tables[@]}"; do
    mdb-export -I sqlite "$file" "$table" | sqlite3 "$work/db" 2>/dev/null || true
  done
}
pipeline_in_transactions() {
  mdb-schema "$file" sqlite | sqlite3 "$work/db" 2>/dev/null || true
  for table in "${tables[@]}"; do
    { echo "BEGIN;"; mdb-export -I sqlite "$file" "$table"; echo "COMMIT;"; } |
      sqlite3 "$work/db" 2>/dev/null || true
  done
}
# The rows a database holds in the file's tables.
rows_in() {
  local total=0 table
  for table in "${tables[@]}"; do
    total=$((total + $(sqlite3 "$1" "SELECT COUNT(*) FROM \"${table//\"/\"\"}\"" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

# The median of RUNS timings of a job, each into a new database.
median_seconds() {
  local job=$1 times=()
  for ((i = 0; i < runs; i++)); do
    rm -f "$work"/db*
    local start end
    start=$(date +%s.%N)
    "$job"
    end=$(date +%s.%N)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ t[NR] = $1 } END { printf "%.3f", t[int((NR + 1) / 2)] }'
}

rows=$("$import" "$file" "$work/check.db" | tail -1)
echo "file: $(basename "$file") ($rows)"
ours_s=$(median_seconds ours)
pipe_s=$(median_seconds pipeline)
pipe_tx_s=$(median_seconds pipeline_in_transactions)
ours_rows=$(rows_in "$work/check.db")
rm -f "$work"/db*
pipeline
pipe_rows=$(rows_in "$work/db")
printf '%-46s %8s %8s %8s\n' job median_s ratio rows
printf '%-46s %8s %8s %8s\n' "recordcopy-import" "$ours_s" "1.00" "$ours_rows"
ratio() { awk -v a="$1" -v b="$ours_s" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-46s %8s %8s %8s\n' "mdb-schema + mdb-export -I sqlite | sqlite3" "$pipe_s" \
  "$(ratio "$pipe_s")" "$pipe_rows"
printf '%-46s %8s %8s %8s\n' "  the same, each table in BEGIN ... COMMIT" "$pipe_tx_s" \
  "$(ratio "$pipe_tx_s")" "$pipe_rows"
