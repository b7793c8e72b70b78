#!/usr/bin/env bash
# Builds Trawlix and runs every test.
#   ./test.sh              normal build in build/
#   ./test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-sanitize/
#   ./test.sh --tsan       ThreadSanitizer build in build-tsan/, the threaded tests only
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

mode=normal
ctest_args=()
build_args=()
for arg in "$@"; do
  case "$arg" in
    --sanitize) mode=sanitize ;;
    --tsan) mode=tsan ;;
    -h|--help) sed -n '2,5p' "$0"; exit 0 ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done

# The tests render pages in the real headless browser (the package only recommends it).
ensure_packages chromium-headless-shell
# The scale-out recipes' check reads the Kubernetes manifest as YAML.
ensure_packages python3-yaml
# The cookies tests compare what Trawlix sends with what curl sends for the same file.
ensure_packages curl
# A real HTTP proxy for the proxy tests, which start their own; its service stays off.
ensure_service_package tinyproxy

case "$mode" in
  normal)
    dir=build
    configure_build "$dir" -DTRAWLIX_WERROR=ON
    ;;
  sanitize)
    dir=build-sanitize
    configure_build "$dir" -DTRAWLIX_WERROR=ON -DTRAWLIX_SANITIZE=ON -DTRAWLIX_BENCHMARKS=OFF \
      -DCMAKE_BUILD_TYPE=Debug
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ctest_args=(-LE browser)  # the browser tests run once, in the normal build
    ;;
  tsan)
    dir=build-tsan
    configure_build "$dir" -DTRAWLIX_WERROR=ON -DTRAWLIX_TSAN=ON -DTRAWLIX_BENCHMARKS=OFF \
      -DCMAKE_BUILD_TYPE=Debug
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
    ctest_args=(-L threaded)
    build_args=(--target threaded_tests)
    ;;
esac

cmake --build "$dir" "${build_args[@]}"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" "${ctest_args[@]}"
