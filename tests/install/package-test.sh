#!/usr/bin/env bash
# The Debian package's tests, one job each:
#
#   package-test.sh build <source> <folder> <generator> <build type> <werror>
#       configures a build bound to a server URI in <folder> (kept between runs, so that a second
#       run only rebuilds what changed) and makes its package
#   package-test.sh contents <deb> <installed-files list>
#       the package holds exactly the listed files under /usr (manual pages compressed), the
#       copyright and the changelog, owned by root, programs executable
#   package-test.sh fields <deb>
#       its name, its control fields, and a Depends that names the libraries the program links
#   package-test.sh lintian <deb>
#       lintian reports no error, and no hardening tag (those are only informational)
#   package-test.sh refuses <source> <folder> <generator>
#       packaging a build bound to the demo database in its own build folder fails, naming
#       -DRECORDCOPY_DATA_SOURCE
#   package-test.sh man-page <page>
#       the manual page renders without a warning, as man and lintian render it
set -euo pipefail

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# The server the package is bound to; nothing connects to it.
team_database='postgresql://shop@db.example.com:5432/shop?sslmode=require'

case $1 in
  build)
    source=$2 folder=$3 generator=$4 build_type=$5 werror=$6
    cmake -S "$source" -B "$folder" -G "$generator" -DCMAKE_BUILD_TYPE="$build_type" \
      -DRECORDCOPY_WERROR="$werror" -DBUILD_TESTING=OFF \
      -DRECORDCOPY_DATA_SOURCE="$team_database" >/dev/null
    "$source/scripts/package.sh" "$folder"
    ;;

  contents)
    deb=$2 list=$3
    listing=$(dpkg-deb -c "$deb")
    actual=$(awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' <<<"$listing" | sort)
    expected=$(
      {
        grep -v '^#' "$list" | sed -e '/^$/d' -e 's|^|usr/|' -e 's|^\(usr/share/man/.*\.[0-9]\)$|\1.gz|'
        echo usr/share/doc/recordcopy/copyright
        echo usr/share/doc/recordcopy/changelog.gz
      } | sort)
    if [ "$actual" != "$expected" ]; then
      diff <(echo "$expected") <(echo "$actual") >&2 || true
      fail "the package's files (>) differ from the expected ones (<)"
    fi
    if awk '$2 != "root/root"' <<<"$listing" | grep -q .; then
      fail "files not owned by root: $(awk '$2 != "root/root"' <<<"$listing")"
    fi
    while read -r mode _ _ _ _ path; do
      case $mode:$path in
        d*) [ "$mode" = drwxr-xr-x ] || fail "$path has mode $mode" ;;
        *:./usr/bin/*) [ "$mode" = -rwxr-xr-x ] || fail "$path has mode $mode" ;;
        *) [ "$mode" = -rw-r--r-- ] || fail "$path has mode $mode" ;;
      esac
    done <<<"$listing"
    echo "$(wc -l <<<"$actual") files, as listed"
    ;;

  fields)
    deb=$2
    field() { dpkg-deb -f "$deb" "$1"; }
    expected_name="$(field Package)_$(field Version)_$(field Architecture).deb"
    [ "$(basename "$deb")" = "$expected_name" ] || fail "the package is named $(basename "$deb")"
    for name in Section Priority Maintainer Description Depends; do
      [ -n "$(field "$name")" ] || fail "the field $name is empty"
    done
    depends=$(field Depends)
    echo "Depends: $depends"
    for library in libqt6core6 libqt6gui6 libqt6widgets6 libsqlite3-0 libpq5 libmdb3; do
      grep -Eq "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends does not name $library"
    done
    ;;

  lintian)
    deb=$2
    report=$(lintian --fail-on error --display-info "$deb") || fail "lintian reports an error: $report"
    [ -z "$report" ] || echo "$report"
    if grep -q 'hardening-' <<<"$report"; then fail "the programs are not built hardened"; fi
    ;;

  refuses)
    source=$2 folder=$3 generator=$4
    cmake -S "$source" -B "$folder" -G "$generator" -DBUILD_TESTING=OFF >/dev/null
    if output=$("$source/scripts/package.sh" "$folder" 2>&1); then
      fail "a build bound to its own demo database was packaged: $output"
    fi
    echo "$output"
    grep -q -- "-DRECORDCOPY_DATA_SOURCE" <<<"$output" || fail "the refusal names no option"
    ;;

  man-page)
    page=$2
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null
      groff -man -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "rendering $page warns: $warnings"
    ;;

  *)
    fail "unknown job $1"
    ;;
esac
