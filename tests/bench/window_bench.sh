#!/usr/bin/env bash
# Whole-process figures of the real program beside the minimal WebKitGTK program showing the same
# page, on a virtual display of its own. Prints "figure value" lines:
#   paint_ms_program/paint_ms_baseline  median launch-to-first-paint over LAUNCHES starts
#   rt_p50_us_*/rt_p99_us_*            GetState round trips from the page (CALLS calls)
#   events_per_s_*                     state events delivered and rendered (CALLS events)
#   rss_kb_*, wakeups_*, cpu_ms_*      with phase "off", over IDLE seconds after the page settled
# Usage: window_bench.sh PROGRAM BASELINE LAUNCHES CALLS IDLE
set -euo pipefail
program=$1 baseline=$2 launches=$3 calls=$4 idle=$5

work=$(mktemp -d)
xvfb_pid=
pid=
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody else uses: the first free one from 57 on.
display=57
while [ -e /tmp/.X11-unix/X$display ] || [ -e /tmp/.X$display-lock ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$display ] && break; sleep 0.1; done
export DISPLAY=:$display
# The web process's sandbox needs user namespaces that containers often lack.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1

# start EXE [ENV...]: a fresh user each time, the trace in $home/trace; sets pid, home, t0_us.
start() {
  local exe=$1
  shift
  home=$(mktemp -d -p "$work")
  mkdir -p "$home/run" && chmod 700 "$home/run"
  t0_us=${EPOCHREALTIME/./}
  env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run" \
    VESK_SHELL_TRACE="$home/trace" "$@" "$exe" >"$home/out" 2>&1 &
  pid=$!
}

# wait_line PREFIX SECONDS: prints the first trace line starting with PREFIX.
wait_line() {
  local deadline=$((SECONDS + $2))
  until grep -m1 "^$1" "$home/trace" 2>/dev/null; do
    if [ $SECONDS -ge $deadline ]; then
      echo "timed out waiting for '$1'" >&2
      cat "$home/trace" "$home/out" >&2 2>/dev/null || true
      return 1
    fi
    sleep 0.05
  done
}

stop() {
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

# Launch to first paint, the two programs in turn so that drift in the machine's load hits both.
: >"$work/paint_program" && : >"$work/paint_baseline"
for _ in $(seq "$launches"); do
  for which in program baseline; do
    start "${!which}"
    painted=$(wait_line "first paint " 60 | awk '{print $3}')
    echo $(((painted - t0_us) / 1000)) >>"$work/paint_$which"
    stop
  done
done
echo "paint_ms_program $(median <"$work/paint_program")"
echo "paint_ms_baseline $(median <"$work/paint_baseline")"

# Bridge round trips and the event burst.
for which in program baseline; do
  start "${!which}" VESK_BENCH_PAGE="$calls"
  read -r _ _ _ _ p50 _ p99 < <(wait_line "bench calls " 120)
  read -r _ _ n us < <(wait_line "bench events " 120)
  stop
  echo "rt_p50_us_$which $p50"
  echo "rt_p99_us_$which $p99"
  echo "events_per_s_$which $((n * 1000000 / (us > 0 ? us : 1)))"
done

# Idle: context switches of every thread and CPU time, over the window; memory at its end.
# Switches are counted per thread, so that a thread ending meanwhile takes only its own away.
# WebKit's memory pressure monitor is left out: it polls more often the fuller the whole
# machine's memory is, which says nothing of the program and changes between the two runs.
switches() {
  local f
  for f in /proc/"$pid"/task/*/status; do
    [ "$(cat "${f%/status}/comm" 2>/dev/null)" = PressureMonitor ] && continue
    awk -v tid="$(basename "$(dirname "$f")")" \
      '/^(non)?voluntary_ctxt_switches/ {s += $2} END {print tid, s + 0}' "$f" 2>/dev/null || true
  done
}
cpu_ticks() { awk '{print $14 + $15}' /proc/"$pid"/stat; }
for which in program baseline; do
  start "${!which}"
  wait_line "first paint " 60 >/dev/null
  sleep 2
  switches >"$work/s0"
  c0=$(cpu_ticks)
  sleep "$idle"
  switches >"$work/s1"
  c1=$(cpu_ticks)
  echo "wakeups_$which $(awk 'NR == FNR {a[$1] = $2; next} {d += $2 - a[$1]} END {print d + 0}' \
    "$work/s0" "$work/s1")"
  echo "cpu_ms_$which $(((c1 - c0) * 1000 / $(getconf CLK_TCK)))"
  echo "rss_kb_$which $(awk '/^VmRSS/ {print $2}' /proc/"$pid"/status)"
  stop
done
