#!/usr/bin/env bash
# Serves the sample site in demo/site on 127.0.0.1 and harvests it with trawlix-harvest,
# so the whole pipeline can be watched without the internet. The images land in a fresh
# folder (or in $TRAWLIX_DEMO_DIR); the settings file of the user is not touched.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

ensure_packages python3
configure_build build -DTRAWLIX_WERROR=ON
cmake --build build --target trawlix-harvest

out=${TRAWLIX_DEMO_DIR:-$(mktemp -d -t trawlix-demo-XXXXXX)}
mkdir -p "$out"
log=$(mktemp -t trawlix-demo-server-XXXXXX)
python3 -u -m http.server 0 --bind 127.0.0.1 --directory demo/site >"$log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -f "$log"' EXIT

port=
for _ in $(seq 1 100); do
  port=$(sed -n 's/.* port \([0-9][0-9]*\).*/\1/p' "$log" | head -n 1)
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "The sample site's server did not start:" >&2
  cat "$log" >&2
  exit 1
fi

url="http://127.0.0.1:$port/index.html"
echo "Sample site on $url; harvesting into $out"
XDG_CONFIG_HOME="$out/config" build/src/cli/trawlix-harvest \
  --save-path "$out" --results "$out/results.txt" --depth 3 --no-size \
  --types gif,jpg,jpeg,png,xbm,bmp --no-url-include --no-url-exclude \
  --no-page-include --no-page-exclude "$url"

echo
echo "Links found ($out/results.txt):"
cat "$out/results.txt"
echo
echo "Images saved in $out/127.0.0.1:"
ls -l "$out/127.0.0.1"
