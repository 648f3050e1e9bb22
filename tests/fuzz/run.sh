#!/usr/bin/env bash
# Builds the fuzz targets and runs each one for SECONDS (default 10) from its seed corpus. New
# inputs the fuzzer finds go to build/fuzz/corpus/<target>, the seeds stay as they are; a
# crashing input is left in build/fuzz/findings and fails the script.
set -euo pipefail
seconds=${1:-10}
cd "$(dirname "$0")/../.."
out=build/fuzz

cmake -B "$out" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_DEVELOPMENT=ON -DVESK_FUZZ=ON -DVESK_BUILD_SHELL=OFF \
  -DVESK_BUILD_DEVSERVICE=OFF >/dev/null
cmake --build "$out" -j "${FUZZ_JOBS:-2}" --target vesk_fuzz

mkdir -p "$out/findings"
for seeds in tests/fuzz/corpus/*/; do
  name=$(basename "$seeds")
  mkdir -p "$out/corpus/$name"
  echo "fuzz_$name: ${seeds%/} for ${seconds}s"
  "$out/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$out/findings/$name-" -print_final_stats=1 \
    "$out/corpus/$name" "$seeds" 2>"$out/fuzz_$name.log" ||
    { tail -n 60 "$out/fuzz_$name.log"; exit 1; }
  grep -E '^stat::number_of_executed_units' "$out/fuzz_$name.log" || true
done
