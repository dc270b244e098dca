#!/usr/bin/env bash
# The checking leg: the layout check (scripts/format.sh), then a Debug build (assertions live)
# with AddressSanitizer and UndefinedBehaviorSanitizer in build-check/, running every test. The
# first sanitizer report ends its test with a failure; leaks are reported too, except those
# inside the system libraries named in scripts/leak-suppressions.txt.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

"$root/scripts/format.sh"

check="${RECORDCOPY_CHECK_BUILD_DIR:-$root/build-check}"
cmake -S "$root" -B "$check" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRECORDCOPY_SANITIZE=ON \
  -DRECORDCOPY_WERROR=ON >/dev/null
# The build runs the test programs too (to list their tests), so these hold for it as well.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS="suppressions=$root/scripts/leak-suppressions.txt:print_suppressions=0"
cmake --build "$check"
# The package's tests build a package of their own, which holds nothing for the sanitizers to
# see; scripts/test.sh runs them.
QT_QPA_PLATFORM=offscreen ctest --test-dir "$check" --output-on-failure -j"$(nproc)" -LE package
