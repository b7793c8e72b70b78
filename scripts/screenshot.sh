#!/usr/bin/env bash
# Renders the main window with a harvest of the sample site, its gallery, the About box and
# both dialogs on Qt's offscreen platform (no display needed): the light look into docs/,
# a dark theme's into docs/dark/ and a high-density screen's (scale 2) into docs/scale2/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
ensure_packages
configure_build build -DTRAWLIX_WERROR=ON
cmake --build build --target trawlix-screenshot
export QT_QPA_PLATFORM=offscreen
build/tools/trawlix-screenshot demo/site docs
build/tools/trawlix-screenshot demo/site docs/dark --dark
QT_SCALE_FACTOR=2 build/tools/trawlix-screenshot demo/site docs/scale2
