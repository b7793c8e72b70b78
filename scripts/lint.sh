#!/usr/bin/env bash
# Checks the code's form and the families of clang-tidy findings that .clang-tidy names:
#   clang-format over src/ tests/ bench/ fuzz/ tools/ (any difference fails), and clang-tidy
#   over src/ with the compile commands of build/ (any finding fails).
# ./scripts/lint.sh --fix rewrites the files clang-format would change instead.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

ensure_packages clang-format clang-tidy
mapfile -t sources < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' \
  'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h' 'tools/*.cpp' 'tools/*.h')

if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${sources[@]}"
  exit 0
fi

echo "== clang-format"
clang-format --dry-run --Werror "${sources[@]}"

echo "== clang-tidy"
configure_build build -DTRAWLIX_WERROR=ON
# Generated headers and the compile commands come with a build.
cmake --build build --target trawlix trawlix-harvest >/dev/null
run-clang-tidy -p build -quiet -j "$(nproc)" "$PWD/src/" >build/clang-tidy.log 2>&1 || {
  sed 's/\x1b\[[0-9;]*m//g' build/clang-tidy.log | grep -E 'warning:|error:' | sort -u
  echo "clang-tidy found the problems above (full output in build/clang-tidy.log)" >&2
  exit 1
}
echo "no findings"
