#!/usr/bin/env bash
# Every benchmark of the program in one run, each figure beside a baseline measured in the same
# run or beside its limit, as one table. Medians throughout; compare ratios, not absolute times,
# on a busy machine.
#   tests/bench/run.sh           the full run (a few minutes); exits 1 when a figure fails
#   tests/bench/run.sh --quick   a smoke of every part in well under a minute; never fails on a figure
# Builds the linux preset (VESK_BENCH_BUILD overrides the folder). The Windows sizes are read from
# build/win-x64 and build/win-arm64 (VESK_BENCH_WINDOWS overrides) when those have been built.
set -euo pipefail
cd "$(dirname "$0")/../.."
quick=0
[ "${1:-}" = --quick ] && quick=1
build=${VESK_BENCH_BUILD:-build/linux}
windows=${VESK_BENCH_WINDOWS:-build/win-x64 build/win-arm64}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cmake --preset linux -B "$build" >/dev/null
cmake --build "$build" -j 2 --target vesk_program vesk_bench_core vesk_bench_probe \
  vesk_bench_download vesk_bench_window_baseline >/dev/null

if [ $quick = 1 ]; then
  gbench=(--benchmark_min_time=0.01)
  mib=4 launches=1 calls=50 idle=2
else
  gbench=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
  mib=64 launches=7 calls=1000 idle=60
fi

# "name key value" for every benchmark of a Google Benchmark JSON report; the medians of
# repeated runs are named as the runs themselves.
figures() {
  awk '
    /"name":/ { gsub(/[",]/, "", $2); name = $2; sub(/_median$/, "", name); sub(/\/real_time$/, "", name); skip = ($2 ~ /_(mean|stddev|cv)$/) }
    !skip && /"(real_time|allocs|connect_us|floor_us|overhead_ms|wall_overhead_us)":/ {
      key = $1; gsub(/[":]/, "", key); v = $2; sub(/,$/, "", v); print name, key, v
    }' "$1"
}
echo "running the in-process benchmarks" >&2
"$build/tests/bench/vesk_bench_core" "${gbench[@]}" --benchmark_format=json 2>/dev/null |
  figures /dev/stdin >"$out/core"
"$build/tests/bench/vesk_bench_probe" "${gbench[@]}" --benchmark_format=json 2>/dev/null |
  figures /dev/stdin >"$out/probe"
VESK_BENCH_MIB=$mib "$build/tests/bench/vesk_bench_download" "${gbench[@]}" \
  --benchmark_format=json 2>/dev/null | figures /dev/stdin >"$out/download"
echo "running the window benchmarks" >&2
tests/bench/window_bench.sh "$build/vesk-dns" "$build/tests/bench/vesk_bench_window_baseline" \
  "$launches" "$calls" "$idle" >"$out/window"
exes=()
for dir in $windows; do exes+=("$dir/VeskDNS.exe"); done
tests/bench/size_report.sh "${exes[@]}" >"$out/size" 2>&1 || true

# get FILE NAME [KEY]: a figure, rounded to one decimal.
get() {
  awk -v n="$2" -v k="${3:-}" '$1 == n && (k == "" || $2 == k) {
    v = sprintf("%.1f", $NF); sub(/\.0$/, "", v); print v; exit }' "$out/$1"
}

failed=0
printf '%-46s %14s %14s %18s %s\n' figure value baseline "ratio / limit" result
# row FIGURE VALUE BASELINE RATIO_OR_LIMIT OK(1/0/-)
row() {
  local result=info
  case $5 in 1) result=PASS ;; 0) result=FAIL failed=1 ;; esac
  # The smoke's figures come from a handful of samples: shown, never judged.
  [ $quick = 1 ] && [ "$result" != info ] && result="($result, smoke)"
  printf '%-46s %14s %14s %18s %s\n' "$1" "$2" "$3" "$4" "$result"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }
within() { awk -v a="$1" -v b="$2" 'BEGIN {print (a != "" && a <= b) ? 1 : 0}'; }

# 1. Size of the Windows executables.
max_exe=2000000
for dir in $windows; do
  bytes=$(get size "size_$(basename "$dir")")
  if [ -n "$bytes" ]; then
    row "size $(basename "$dir")/VeskDNS.exe (bytes)" "$bytes" - "<= $max_exe" "$(within "$bytes" $max_exe)"
  else
    row "size $(basename "$dir")/VeskDNS.exe" "not built" - "<= $max_exe" -
  fi
done

# 2. Launch to first paint.
p=$(get window paint_ms_program) b=$(get window paint_ms_baseline) r=$(ratio "$p" "$b")
row "launch to first paint (ms, median)" "$p" "$b" "$r <= 1.05" "$(within "$r" 1.05)"

# 3. Bridge round trip and event burst.
p=$(get window rt_p50_us_program) b=$(get window rt_p50_us_baseline) r=$(ratio "$p" "$b")
row "GetState round trip p50 (us)" "$p" "$b" "$r <= 1.10" "$(within "$r" 1.10)"
p=$(get window rt_p99_us_program) b=$(get window rt_p99_us_baseline) r=$(ratio "$p" "$b")
row "GetState round trip p99 (us)" "$p" "$b" "$r <= 1.50" "$(within "$r" 1.50)"
p=$(get window events_per_s_program) b=$(get window events_per_s_baseline)
row "state events rendered per second" "$p" "$b" "$(ratio "$p" "$b")" -

# 4. update+emit, against serialising the State alone.
p=$(get core BM_UpdateAndEmit real_time) b=$(get core BM_StateToJson real_time)
row "update+emit, full State (ns)" "$p" "$b" "$(ratio "$p" "$b")" -
p=$(get core BM_UpdateAndEmit allocs) b=$(get core BM_StateToJson allocs)
row "update+emit allocations" "$p" "$b" "$(ratio "$p" "$b")" -

# 5. Idle with phase "off": wake-ups and CPU over the window, memory of the program's process.
p=$(get window wakeups_program) b=$(get window wakeups_baseline) r=$(ratio "$p" "$b")
row "idle wake-ups in ${idle} s (all threads)" "$p" "$b" "$r <= 1.50" \
  "$([ $quick = 1 ] && echo - || within "$r" 1.50)"
p=$(get window cpu_ms_program) b=$(get window cpu_ms_baseline)
row "idle CPU in ${idle} s (ms)" "$p" "$b" "$(ratio "$p" "$b")" -
p=$(get window rss_kb_program) b=$(get window rss_kb_baseline)
core=$((p - b))
row "RSS of the program's process (kB)" "$p" "$b" "$(ratio "$p" "$b")" -
row "  of which the core (kB, program - baseline)" "$core" - "<= 15360" "$(within "$core" 15360)"

# 6. Connect path.
p=$(get core BM_ConnectDisconnectCycle connect_us) b=$(get core BM_ConnectFloor floor_us)
r=$(ratio "$p" "$b")
row "Toggle to \"on\", core work (us)" "$p" "$b" "$r <= 2" "$(within "$r" 2)"

# 7. Download+verification and the probe.
p=$(get download BM_DownloadUpdate real_time) b=$(get download BM_CurlThenSha256sum real_time)
row "download+SHA-256 of ${mib} MiB (ms)" "$p" "$b" "$(ratio "$p" "$b")" -
b=$(get download BM_CurlPipedIntoSha256sum real_time)
row "  against curl | sha256sum (ms)" "$p" "$b" "$(ratio "$p" "$b")" -
for d in 0 10; do
  p=$(get probe "ProbeOverhead/$d" wall_overhead_us)
  row "probe overhead, server delay ${d} ms (us)" "$p" - - -
done

echo
grep -v '^size_' "$out/size"
[ $quick = 1 ] || [ $failed = 0 ]
