#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB) from the normal build in build/; with --install
# also installs it on this machine and runs the installed programs from their installed
# places, validates the desktop entry and the AppStream metainfo, and removes it again.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
ensure_packages
configure_build build -DTRAWLIX_WERROR=ON
cmake --build build
rm -f build/trawlix_*.deb
(cd build && cpack -G DEB >/dev/null)
package=$(ls build/trawlix_*.deb)
echo "built $package"
dpkg-deb --info "$package" | sed -n '/Depends/p'
[ "${1:-}" = "--install" ] || exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$package"
trap '"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq trawlix >/dev/null' EXIT
id=example.trawlix.Trawlix
[ "$(/usr/bin/trawlix-harvest --version)" = "trawlix-harvest 1.70" ]
set +e
HOME=$(mktemp -d) QT_QPA_PLATFORM=offscreen timeout 3 /usr/bin/trawlix >/dev/null 2>&1
window=$?
set -e
if [ $window -ne 124 ]; then
  echo "the installed window ended with $window" >&2
  exit 1
fi
desktop-file-validate /usr/share/applications/$id.desktop
appstreamcli validate --no-net /usr/share/metainfo/$id.metainfo.xml
test -s /usr/share/trawlix/trawlhelp.htm
test -s /usr/share/icons/hicolor/256x256/apps/$id.png
man -w trawlix-harvest >/dev/null 2>&1 || test -s /usr/share/man/man1/trawlix-harvest.1.gz
echo "the package installs and runs"
