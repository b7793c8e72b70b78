#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer
# on) in build-fuzz/ and runs each for the given number of seconds (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
seconds=${1:-60}

ensure_packages clang libclang-rt-14-dev
configure_build build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTRAWLIX_FUZZ=ON -DTRAWLIX_TESTS=OFF -DTRAWLIX_BENCHMARKS=OFF -DTRAWLIX_WERROR=ON
targets=(crack_url_fuzz resolve_fuzz analyze_page_fuzz css_scan_fuzz image_header_fuzz
  engine_answer_fuzz)
cmake --build build-fuzz --target "${targets[@]}"

# Each target grows its corpus in build-fuzz/ from its seeds in fuzz/<target>/; a crash is
# written into the seed folder, to be kept there (the tests replay every seed).
status=0
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus"
  echo "== $target for ${seconds}s"
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "build-fuzz/fuzz/$target" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="fuzz/$target/" "$corpus" "fuzz/$target" >"build-fuzz/$target.log" 2>&1 ||
    status=1
  tail -n 15 "build-fuzz/$target.log"
done
exit $status
