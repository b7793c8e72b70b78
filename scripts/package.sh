#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB) from a Release build of the programs alone in
# build-package/, its binaries stripped, and checks it with lintian (no error may remain);
# with --install also installs it on this machine and runs the installed programs from their
# installed places, validates the desktop entry and the AppStream metainfo, and removes it
# again.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
ensure_packages lintian
# Release at -O2, as Debian builds its packages (GCC 12 at -O3 warns falsely inside
# std::string).
configure_build build-package -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DTRAWLIX_TESTS=OFF -DTRAWLIX_BENCHMARKS=OFF -DTRAWLIX_WERROR=ON
cmake --build build-package
rm -f build-package/trawlix_*.deb
(cd build-package && cpack -G DEB >/dev/null)
package=$(ls build-package/trawlix_*.deb)
echo "built $package ($(du -k "$package" | cut -f1) kB)"
dpkg-deb --info "$package" | sed -n '/Depends/p'
# Errors fail the build; warnings are shown. (Lintian would rather not run as root, as CI does.)
if ! findings=$(lintian --fail-on error "$package" 2>&1); then
  echo "$findings" >&2
  echo "lintian found errors in $package" >&2
  exit 1
fi
echo "$findings" | grep -v 'running with root privileges' || true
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
for page in trawlix trawlix-harvest; do
  man -w "$page" >/dev/null 2>&1 || test -s "/usr/share/man/man1/$page.1.gz"
done
# Stripped: no symbol table left in either program.
for program in /usr/bin/trawlix /usr/bin/trawlix-harvest; do
  if readelf -S "$program" | grep -q '\.symtab'; then
    echo "$program is not stripped" >&2
    exit 1
  fi
done
echo "the package installs and runs"
