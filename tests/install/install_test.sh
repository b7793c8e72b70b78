#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and runs the installed programs from there:
# every file where the desktop expects it, the harvester answering, the window starting.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null

id=example.trawlix.Trawlix
status=0
for file in usr/bin/trawlix usr/bin/trawlix-harvest usr/share/trawlix/trawlhelp.htm \
  usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml \
  usr/share/man/man1/trawlix.1.gz usr/share/man/man1/trawlix-harvest.1.gz \
  usr/share/doc/trawlix/copyright usr/share/doc/trawlix/changelog.gz \
  usr/share/icons/hicolor/scalable/apps/$id.svg \
  usr/share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/$id.png; do
  if [ ! -s "$root/$file" ]; then
    echo "not installed: /$file" >&2
    status=1
  fi
done
# Each man page reads as one.
for page in trawlix trawlix-harvest; do
  gzip -dc "$root/usr/share/man/man1/$page.1.gz" | grep -q '^\.TH' ||
    { echo "$page.1.gz is no man page" >&2; status=1; }
done
# A PNG icon is the size its folder says.
size=$(od -An -tu1 -j16 -N8 "$root/usr/share/icons/hicolor/48x48/apps/$id.png" | tr -s ' ')
[ "$size" = " 0 0 0 48 0 0 0 48" ] || { echo "48x48 icon is not 48x48:$size" >&2; status=1; }

version=$("$root/usr/bin/trawlix-harvest" --version)
[ "$version" = "trawlix-harvest 1.70" ] || { echo "installed harvester says: $version" >&2; status=1; }
# The window starts from the installed place and keeps running until it is stopped.
export HOME=$root/home XDG_CONFIG_HOME=$root/config QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"
set +e
timeout 3 "$root/usr/bin/trawlix" >/dev/null 2>&1
window=$?
set -e
[ $window -eq 124 ] || { echo "the installed window ended with $window" >&2; status=1; }

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/$id.desktop" || status=1
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" >/dev/null || status=1
fi
exit $status
