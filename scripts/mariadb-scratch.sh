#!/usr/bin/env bash
# A throwaway MariaDB server in one folder: a fresh data directory and a server that listens
# only on a Unix socket inside that folder, for the tests and for trying the program.
#
#   mariadb-scratch.sh start [--tolerant] <folder>   create the data directory in <folder>
#                                                    (absent or empty) and start the server;
#                                                    prints the address of its "recordcopy"
#                                                    database
#   mariadb-scratch.sh stop <folder>                 stop the server and remove <folder>
#   mariadb-scratch.sh address <folder>              the address of a running server
#
# The server's root account has no password and is reached only through the socket, in a folder
# only its owner may enter. Run as root, the server runs as root too (--user=root): it refuses
# to otherwise. The server keeps its data without fsync (test speed).
#
# When the server cannot start, "start" writes the reason to <folder>/skip-reason and fails;
# with --tolerant (and CI not "true") it exits 0 instead, so that tests can skip with that reason.
set -euo pipefail

usage() {
  echo "usage: $0 start [--tolerant] <folder> | stop <folder> | address <folder>" >&2
  exit 2
}

encoded() { local path=$1; echo "${path//\//%2F}"; }
address() { echo "mariadb://root@/recordcopy?socket=$(encoded "$1/mysqld.sock")"; }

running_pid() {
  local pid
  [ -r "$1/mysqld.pid" ] || return 1
  pid=$(cat "$1/mysqld.pid")
  [[ "$pid" =~ ^[0-9]+$ ]] && [ -d "/proc/$pid" ] || return 1
  echo "$pid"
}

start() {
  local tolerant=0
  while [ $# -gt 1 ]; do
    case $1 in
      --tolerant) tolerant=1 ;;
      *) usage ;;
    esac
    shift
  done
  [ $# -eq 1 ] || usage
  local folder=$1

  fail() {
    mkdir -p "$folder"
    echo "$1" >"$folder/skip-reason"
    echo "mariadb-scratch: $1" >&2
    if [ "$tolerant" -eq 1 ] && [ "${CI:-}" != "true" ]; then exit 0; fi
    exit 1
  }

  command -v mariadb-install-db >/dev/null && [ -x /usr/sbin/mariadbd ] ||
    fail "no MariaDB server programs (install mariadb-server-core)"
  command -v my_print_defaults >/dev/null && command -v mariadb >/dev/null ||
    fail "no MariaDB client programs, which mariadb-install-db needs (install mariadb-client-core)"
  if running_pid "$folder" >/dev/null; then
    fail "a MariaDB server already runs in $folder"
  fi
  if [ -d "$folder" ] && [ -n "$(ls -A "$folder")" ]; then
    case $(ls -A "$folder") in
      skip-reason) rm -f "$folder/skip-reason" ;;
      *) fail "$folder exists and is not empty" ;;
    esac
  fi
  mkdir -p "$folder"
  chmod 700 "$folder"
  # The socket path must stay under the 107 bytes a Unix socket address holds.
  [ ${#folder} -le 90 ] || fail "the folder name $folder is too long for a socket path"
  local user=()
  [ "$(id -u)" -eq 0 ] && user=(--user=root)
  if ! mariadb-install-db --no-defaults "${user[@]}" --datadir="$folder/data" \
      --auth-root-authentication-method=normal --skip-test-db >"$folder/install.log" 2>&1; then
    fail "mariadb-install-db failed: $(tail -n 3 "$folder/install.log" | tr '\n' ' ')"
  fi
  # In a session of its own, so that it outlives whoever started it (CTest ends a test's
  # processes with the test).
  setsid -f /usr/sbin/mariadbd --no-defaults "${user[@]}" --datadir="$folder/data" \
    --socket="$folder/mysqld.sock" --pid-file="$folder/mysqld.pid" --skip-networking \
    --log-error="$folder/server.log" --character-set-server=utf8mb4 \
    --collation-server=utf8mb4_nopad_bin --innodb-flush-log-at-trx-commit=0 \
    --innodb-buffer-pool-size=128M --innodb-log-file-size=64M --max-connections=300 \
    --skip-log-bin >/dev/null 2>&1
  local waited=0
  until [ -S "$folder/mysqld.sock" ] && running_pid "$folder" >/dev/null; do
    sleep 0.2
    waited=$((waited + 1))
    if [ $waited -gt 300 ]; then
      fail "the server did not start: $(tail -n 3 "$folder/server.log" 2>/dev/null | tr '\n' ' ')"
    fi
  done
  if ! mariadb --no-defaults --socket="$folder/mysqld.sock" --user=root \
      -e "CREATE DATABASE recordcopy" >>"$folder/install.log" 2>&1; then
    fail "the server did not take CREATE DATABASE: $(tail -n 2 "$folder/install.log" | tr '\n' ' ')"
  fi
  rm -f "$folder/skip-reason"
  address "$folder" | tee "$folder/address"
}

stop() {
  [ $# -eq 1 ] || usage
  local folder=$1 pid
  [ -d "$folder" ] || return 0
  if pid=$(running_pid "$folder"); then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 150); do
      [ -d "/proc/$pid" ] || break
      sleep 0.2
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -rf "$folder"
}

[ $# -ge 1 ] || usage
command=$1
shift
case $command in
  start) start "$@" ;;
  stop) stop "$@" ;;
  address)
    [ $# -eq 1 ] || usage
    [ -f "$1/address" ] || { echo "no server runs in $1" >&2; exit 1; }
    cat "$1/address"
    ;;
  *) usage ;;
esac
