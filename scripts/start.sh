#!/usr/bin/env bash
# Builds recordcopy and starts it on the database it is bound to.
#
#   scripts/start.sh                 the database build/ is bound to: by default the demo SQLite
#                                    database, which the build creates when it is missing
#   scripts/start.sh --postgresql    a throwaway PostgreSQL server holding the demo data (in
#                                    /tmp/recordcopy-postgresql-demo, removed when the window
#                                    closes), and the program built bound to it in build-postgresql/
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

require_display() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "recordcopy needs a display and there is none; run it on a virtual one: xvfb-run -a $0 $*" >&2
    exit 1
  fi
}

case "${1:-}" in
  "")
    cmake --build "$build" --target recordcopy
    require_display
    exec "$build/src/app/recordcopy"
    ;;
  --postgresql)
    server=/tmp/recordcopy-postgresql-demo
    scratch="$root/scripts/postgres-scratch.sh"
    demo="postgresql://recordcopy@/recordcopy_demo?host=$server"
    pg_build="$root/build-postgresql"
    if [ ! -f "$pg_build/build.ninja" ]; then
      cmake -S "$root" -B "$pg_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DRECORDCOPY_DATA_SOURCE="$demo" >/dev/null
    fi
    cmake --build "$pg_build" --target recordcopy make_demo_database
    require_display --postgresql
    "$scratch" stop "$server"
    address=$("$scratch" start --durable "$server")
    trap '"$scratch" stop "$server"' EXIT
    psql -q "$address" -c "create database recordcopy_demo"
    "$pg_build/src/app/make_demo_database" "$demo"
    echo "PostgreSQL demo server in $server; recordcopy is bound to $demo"
    "$pg_build/src/app/recordcopy"
    ;;
  *)
    echo "usage: $0 [--postgresql]" >&2
    exit 2
    ;;
esac
