#!/usr/bin/env bash
# scripts/start.sh --postgresql, while a server another run started still runs in its folder:
# it refuses, names that server's process, and leaves it running.
#
#   start-leaves-a-running-server.sh <source folder> <build folder>
#
# Skipped (exit 77) when the folder is in use already, by a demo someone is running.
set -euo pipefail
root=$1
export RECORDCOPY_BUILD_DIR=$2
folder=/tmp/recordcopy-postgresql-demo
scratch="$root/scripts/postgres-scratch.sh"
if [ -e "$folder" ]; then
  echo "skipped: $folder is in use"
  exit 77
fi
"$scratch" start "$folder" >/dev/null
trap '"$scratch" stop "$folder"' EXIT
pid=$(head -n 1 "$folder/data/postmaster.pid")
if said=$(DISPLAY=:0 "$root/scripts/start.sh" --postgresql 2>&1); then
  echo "start.sh did not refuse: $said"
  exit 1
fi
if ! grep -q "A PostgreSQL server (process $pid) already runs in $folder" <<<"$said"; then
  echo "start.sh did not name the running server: $said"
  exit 1
fi
if [ ! -d "/proc/$pid" ]; then
  echo "start.sh stopped the server it did not start"
  exit 1
fi
