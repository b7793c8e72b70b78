#!/usr/bin/env bash
# Builds Trawlix when needed and starts it.
#   ./run.sh          the program's window
#   ./run.sh --demo   no window: serves the bundled sample site on 127.0.0.1 and harvests it
#                     with trawlix-harvest
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

if [ "${1:-}" = "--demo" ]; then
  exec scripts/demo.sh
fi

ensure_packages
configure_build build -DTRAWLIX_WERROR=ON
cmake --build build --target trawlix

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Trawlix needs a graphical display and this session has none (DISPLAY and WAYLAND_DISPLAY are unset); try ./run.sh --demo, or build/src/cli/trawlix-harvest --help." >&2
  exit 1
fi
exec build/src/app/trawlix "$@"
