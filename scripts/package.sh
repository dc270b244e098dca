#!/usr/bin/env bash
# Makes the Debian package of a configured build: <build>/recordcopy_<version>_<arch>.deb.
#
#   scripts/package.sh [build folder]      (build/ by default)
#
# It builds what the install rules copy, with Debian's hardened build flags, installs it under
# /usr into a staging folder, adds what a Debian package carries beside it (the copyright, a
# changelog, compressed manual pages, the checksums) and the control file, whose Depends
# dpkg-shlibdeps computes from the programs. The package binds every desktop it is installed on
# to the build's RECORDCOPY_DATA_SOURCE, so a build bound to a file inside its own build folder
# (the demo database) is refused.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
config="$build/recordcopy-package.txt"
if [ ! -f "$config" ]; then
  echo "package: $build is not a configured recordcopy build; configure it first:" >&2
  echo "  cmake -S $root -B $build -DRECORDCOPY_DATA_SOURCE=<the team's database>" >&2
  exit 1
fi

# The build's own description of itself, one key=value a line (never run as shell code).
declare -A build_info
while IFS= read -r line; do
  [ -n "$line" ] && build_info["${line%%=*}"]=${line#*=}
done <"$config"
name=${build_info[name]}
version=${build_info[version]}
maintainer=${build_info[maintainer]}
data_source=${build_info[data_source]}

# The table of engines says whether the data source is a file (the tool the configuration built
# to check it); the data source goes in the environment, not on a command line.
bound_file=$(RECORDCOPY_DATA_SOURCE=$data_source "$build/CMakeFiles/recordcopy-data-source" |
             sed -n 's/^file=//p')
if [ -n "$bound_file" ]; then
  bound=$(realpath -m "$bound_file")
  if [[ $bound == "$build"/* ]]; then
    echo "package: this build is bound to $data_source, inside its own build folder; a package" \
         "of it would bind every desktop to a file that exists only on this machine." >&2
    echo "Configure it with the team's database and package again:" >&2
    echo "  cmake -S $root -B $build -DRECORDCOPY_DATA_SOURCE='postgresql://host/dbname'" \
         "(or the full path of a database file that every desktop reaches)" >&2
    echo "(cmake --install $build still installs this build here, for trying it.)" >&2
    exit 1
  fi
fi

# Built as Debian builds its own packages: with the flags dpkg-buildflags gives, every hardening
# feature on (cmake/DebBuildFlags.cmake). The build folder's flags were fixed when it was
# configured, so it is configured again with them; it keeps them for later builds.
cmake -DRECORDCOPY_DEB_BUILD_FLAGS=ON "$build" >/dev/null
cmake --build "$build" --target installed_files

umask 022
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
package_root="$stage/debian/$name"  # where dpkg-shlibdeps expects a package to be staged
DESTDIR="$package_root" cmake --install "$build" --prefix /usr --strip >/dev/null

doc="$package_root/usr/share/doc/$name"
mkdir -p "$doc"
find "$package_root/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +
{
  echo "$name, built from its sources."
  echo
  cat "$root/LICENSE"
} >"$doc/copyright"
when=$(date -R -u ${SOURCE_DATE_EPOCH:+-d "@$SOURCE_DATE_EPOCH"})
cat <<EOF | gzip -9n >"$doc/changelog.gz"
$name ($version) unstable; urgency=medium

  * Built from the recordcopy sources, version $version.

 -- $maintainer  $when
EOF

# dpkg-shlibdeps reads the package's name from a control file of the source it thinks it is in,
# and knows a package's root by its DEBIAN folder.
mkdir -p "$stage/debian" "$package_root/DEBIAN"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" >"$stage/debian/control"
programs=()
while IFS= read -r -d '' file; do
  if [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ]; then programs+=("$file"); fi
done < <(find "$package_root" -type f -perm -u+x -print0)
# As Debian's own packages are: without the compiler's notes, which --strip leaves.
for program in "${programs[@]}"; do
  strip --remove-section=.comment --remove-section=.note "$program"
done
depends=$(cd "$stage" && dpkg-shlibdeps -O "${programs[@]/#"$stage"\//-e}" |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "package: dpkg-shlibdeps found no libraries" >&2; exit 1; }

architecture=$(dpkg --print-architecture)
(cd "$package_root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) \
  >"$package_root/DEBIAN/md5sums"
# Qt loads its platform plugins (the window system's part) instead of linking them, so
# dpkg-shlibdeps cannot see them; they are recommended, as libqt6gui6 does too.
cat >"$package_root/DEBIAN/control" <<EOF
Package: $name
Version: $version
Architecture: $architecture
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$package_root" | cut -f1)
Depends: $depends
Recommends: qt6-qpa-plugins
Section: database
Priority: optional
Description: edit a table and copy the rows you pick into another
 One window over one database: the upper grid shows the table OldTable,
 which can be edited, the lower one NewTable. Any rows picked above are
 copied into a freshly re-created NewTable by one of three methods:
 parametrised inserts, a table component, or one statement over the list
 of their keys.
 .
 The database (a SQLite file or a PostgreSQL server) is chosen when the
 program is built; this package is bound to the one its builder chose.
 recordcopy-import brings the tables of an Access file (.mdb, .accdb)
 into such a database.
EOF

deb="$build/${name}_${version}_${architecture}.deb"
dpkg-deb --root-owner-group -Zxz --build "$package_root" "$deb" >/dev/null
echo "$deb"
