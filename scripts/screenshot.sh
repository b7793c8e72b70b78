#!/usr/bin/env bash
# Renders the main window with a harvest of the sample site into docs/mainwindow.png, the
# About box into docs/about.png, the global settings dialog into docs/settings.png and the
# gallery view into docs/gallery.png, on Qt's offscreen platform (no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
ensure_packages
configure_build build -DTRAWLIX_WERROR=ON
cmake --build build --target trawlix-screenshot
mkdir -p docs
QT_QPA_PLATFORM=offscreen build/tools/trawlix-screenshot demo/site docs/mainwindow.png \
  docs/about.png docs/settings.png docs/gallery.png
