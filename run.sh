#!/usr/bin/env bash
# Builds Trawlix when needed and starts it.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

ensure_packages
configure_build build -DTRAWLIX_WERROR=ON
cmake --build build --target trawlix

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Trawlix needs a graphical display, and this session has none (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
  exit 1
fi
exec build/src/app/trawlix "$@"
