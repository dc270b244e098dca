#!/usr/bin/env bash
# A throwaway PostgreSQL server in one folder: a fresh cluster that listens only on a Unix socket
# inside that folder, for the tests and for trying the program.
#
#   postgres-scratch.sh start [--durable] [--tcp <port>] <folder>
#                                                    create the cluster in <folder> (absent or
#                                                    empty) and start it; prints its address
#   postgres-scratch.sh stop <folder>                stop the server and remove <folder>
#   postgres-scratch.sh address <folder>             the address of a running server
#   postgres-scratch.sh halt <folder>                stop the server at once, as a crash would
#                                                    (pg_ctl stop -m immediate), keeping <folder>
#   postgres-scratch.sh resume <folder>              start a halted server again
#
# With --tcp the server also listens on 127.0.0.1 at <port> (its socket is then named after that
# port too). The server's superuser is "recordcopy", trusted on the socket (and on 127.0.0.1);
# no password exists. Without
# --durable the server skips fsync (test speed); with it, it keeps PostgreSQL's durable defaults.
# Run as root, the cluster belongs to an unprivileged user (RECORDCOPY_PG_USER, else "nobody"),
# because the server refuses to run as root.
#
# When the server cannot start, "start" writes the reason to <folder>/skip-reason and fails;
# with --tolerant (and CI not "true") it exits 0 instead, so that tests can skip with that reason.
set -euo pipefail

bin=${RECORDCOPY_PG_BIN:-/usr/lib/postgresql/15/bin}
superuser=recordcopy

usage() {
  echo "usage: $0 start [--durable] [--tolerant] [--tcp <port>] <folder> | stop <folder>" \
    "| address <folder>" \
    "| halt <folder> | resume <folder>" >&2
  exit 2
}

address() { echo "postgresql://$superuser@/postgres?host=$1${2:+&port=$2}"; }

# Runs a command as the cluster's owner.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid="$owner" --regid="$(id -g "$owner")" --clear-groups -- "$@"
  else
    "$@"
  fi
}

start() {
  local durable=0 tolerant=0 port=
  while [ $# -gt 1 ]; do
    case $1 in
      --durable) durable=1 ;;
      --tolerant) tolerant=1 ;;
      --tcp)
        [ $# -gt 2 ] || usage
        port=$2
        shift
        ;;
      *) usage ;;
    esac
    shift
  done
  [ $# -eq 1 ] || usage
  local folder=$1
  owner=${RECORDCOPY_PG_USER:-nobody}

  fail() {
    mkdir -p "$folder"
    echo "$1" >"$folder/skip-reason"
    echo "postgres-scratch: $1" >&2
    if [ "$tolerant" -eq 1 ] && [ "${CI:-}" != "true" ]; then exit 0; fi
    exit 1
  }

  [ -x "$bin/initdb" ] || fail "no PostgreSQL server programs in $bin (install postgresql-15)"
  # A folder left by an earlier run that ended badly: stop its server and start afresh.
  if [ -f "$folder/data/postmaster.pid" ]; then stop "$folder" || true; fi
  if [ -d "$folder" ] && [ -n "$(ls -A "$folder")" ]; then
    case $(ls -A "$folder") in
      skip-reason) rm -f "$folder/skip-reason" ;;
      *) fail "$folder exists and is not empty" ;;
    esac
  fi
  mkdir -p "$folder"
  # The socket path must stay under the 107 bytes a Unix socket address holds.
  [ ${#folder} -le 80 ] || fail "the folder name $folder is too long for a socket path"
  if [ "$(id -u)" -eq 0 ]; then
    id "$owner" >/dev/null 2>&1 || fail "the user $owner does not exist to own the cluster"
    chown "$owner" "$folder"
  fi
  chmod 700 "$folder"

  local log="$folder/server.log"
  if ! as_owner "$bin/initdb" -D "$folder/data" -U "$superuser" -A trust -E UTF8 \
      --locale=C.UTF-8 --no-sync >"$folder/initdb.log" 2>&1; then
    fail "initdb failed: $(tail -n 3 "$folder/initdb.log" | tr '\n' ' ')"
  fi
  local options="-c listen_addresses=${port:+127.0.0.1} -c unix_socket_directories=$folder"
  options+=" -c max_connections=200${port:+ -c port=$port}"
  if [ "$durable" -eq 0 ]; then
    options+=" -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
  fi
  echo "$options" >"$folder/options"
  if ! as_owner "$bin/pg_ctl" -D "$folder/data" -l "$log" -w -t 60 -o "$options" start \
      >/dev/null 2>&1; then
    fail "the server did not start: $(tail -n 3 "$log" 2>/dev/null | tr '\n' ' ')"
  fi
  rm -f "$folder/skip-reason"
  address "$folder" "$port" | tee "$folder/address"
}

stop() {
  [ $# -eq 1 ] || usage
  local folder=$1
  [ -d "$folder" ] || return 0
  owner=$(stat -c %U "$folder")
  if [ -f "$folder/data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$folder/data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
  fi
  rm -rf "$folder"
}

halt() {
  [ $# -eq 1 ] || usage
  owner=$(stat -c %U "$1")
  as_owner "$bin/pg_ctl" -D "$1/data" -m immediate -w -t 30 stop >/dev/null
}

resume() {
  [ $# -eq 1 ] || usage
  owner=$(stat -c %U "$1")
  as_owner "$bin/pg_ctl" -D "$1/data" -l "$1/server.log" -w -t 60 -o "$(cat "$1/options")" start \
    >/dev/null
}

[ $# -ge 1 ] || usage
command=$1
shift
case $command in
  start) start "$@" ;;
  stop) stop "$@" ;;
  halt) halt "$@" ;;
  resume) resume "$@" ;;
  address)
    [ $# -eq 1 ] || usage
    [ -f "$1/address" ] || { echo "no server runs in $1" >&2; exit 1; }
    cat "$1/address"
    ;;
  *) usage ;;
esac
