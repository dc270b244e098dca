#!/usr/bin/env bash
# Builds recordcopy and starts it on the database it is bound to (by default the demo database,
# which the build creates when it is missing).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

cmake --build "$build" --target recordcopy
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "recordcopy needs a display and there is none; run it on a virtual one: xvfb-run -a $0" >&2
  exit 1
fi
exec "$build/src/app/recordcopy"
