#!/usr/bin/env bash
# Builds recordcopy and starts it on the database it is bound to.
#
#   scripts/start.sh                 the database build/ is bound to: by default the demo SQLite
#                                    database, which the build creates when it is missing
#   scripts/start.sh --postgresql    a throwaway PostgreSQL server holding the demo data (in
#                                    /tmp/recordcopy-postgresql-demo, removed when the window
#                                    closes), and the program built bound to it in build-postgresql/;
#                                    refused while another run's server still runs in that folder
#   scripts/start.sh --mariadb       the same with a throwaway MariaDB server (in
#                                    /tmp/recordcopy-mariadb-demo, the build in build-mariadb/)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

# The process id of the PostgreSQL server running in the cluster folder $1, if one runs there.
running_server() {
  local pidfile="$1/data/postmaster.pid" pid
  [ -r "$pidfile" ] || return 1
  pid=$(head -n 1 "$pidfile")
  [[ "$pid" =~ ^[0-9]+$ ]] && [ -d "/proc/$pid" ] || return 1
  echo "$pid"
}

# The folder is fixed, since the build is bound to its socket: a server running there belongs to
# another run, whose window would lose its database, so it is never stopped from here.
refuse_if_running() {
  local pid
  if pid=$(running_server "$1"); then
    echo "A PostgreSQL server (process $pid) already runs in $1, serving $2 to another run" \
      "of $0; close that run's window (which stops it) and try again." >&2
    exit 1
  fi
}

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
    refuse_if_running "$server" "$demo"
    if [ ! -f "$pg_build/build.ninja" ]; then
      cmake -S "$root" -B "$pg_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DRECORDCOPY_DATA_SOURCE="$demo" >/dev/null
    fi
    cmake --build "$pg_build" --target recordcopy make_demo_database
    require_display --postgresql
    refuse_if_running "$server" "$demo"  # again: another run may have started meanwhile
    # Left by a run that ended without cleaning up; no server runs in it any more.
    "$scratch" stop "$server"
    address=$("$scratch" start --durable "$server")
    trap '"$scratch" stop "$server"' EXIT
    psql -q "$address" -c "create database recordcopy_demo"
    "$pg_build/src/app/make_demo_database" "$demo"
    echo "PostgreSQL demo server in $server; recordcopy is bound to $demo"
    "$pg_build/src/app/recordcopy"
    ;;
  --mariadb)
    server=/tmp/recordcopy-mariadb-demo
    scratch="$root/scripts/mariadb-scratch.sh"
    demo="mariadb://root@/recordcopy?socket=%2Ftmp%2Frecordcopy-mariadb-demo%2Fmysqld.sock"
    mdb_build="$root/build-mariadb"
    refuse_if_mariadb_running() {
      local pid
      if [ -r "$server/mysqld.pid" ] && pid=$(cat "$server/mysqld.pid") && [ -d "/proc/$pid" ]; then
        echo "A MariaDB server (process $pid) already runs in $server, serving $demo to another" \
          "run of $0; close that run's window (which stops it) and try again." >&2
        exit 1
      fi
    }
    refuse_if_mariadb_running
    if [ ! -f "$mdb_build/build.ninja" ]; then
      cmake -S "$root" -B "$mdb_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DRECORDCOPY_DATA_SOURCE="$demo" >/dev/null
    fi
    cmake --build "$mdb_build" --target recordcopy make_demo_database
    require_display --mariadb
    refuse_if_mariadb_running  # again: another run may have started meanwhile
    # Left by a run that ended without cleaning up; no server runs in it any more.
    "$scratch" stop "$server"
    "$scratch" start "$server" >/dev/null
    trap '"$scratch" stop "$server"' EXIT
    "$mdb_build/src/app/make_demo_database" "$demo"
    echo "MariaDB demo server in $server; recordcopy is bound to $demo"
    "$mdb_build/src/app/recordcopy"
    ;;
  *)
    echo "usage: $0 [--postgresql | --mariadb]" >&2
    exit 2
    ;;
esac
