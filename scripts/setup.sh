#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing, and
# configures the build tree. Sourced by start.sh and test.sh; run as root on a fresh machine.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libsqlite3-dev libpq-dev postgresql-15 libgtest-dev
          libmariadb-dev mariadb-server-core mariadb-client-core
          mdbtools-dev libicu-dev
          fonts-dejavu-core fonts-liberation2 xvfb xauth)
packages+=(clang-format)  # the layout check of scripts/check.sh
# Installing and packaging (scripts/package.sh) and their tests: the icon's PNG sizes, the
# validators of the desktop entry, the AppStream file and the manual page, the Debian tools.
packages+=(librsvg2-bin desktop-file-utils appstream man-db groff-base dpkg-dev lintian)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if ((${#missing[@]})); then
  echo "Installing ${missing[*]}"
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${RECORDCOPY_BUILD_DIR:-$root/build}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
