#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's own prefix, quietly and without a display:
#   wine-run.sh [--display] PREFIX PROGRAM [ARGS...]
# --display keeps DISPLAY, for tests that show a window on a virtual X server. The prefix is
# made on first use; a Wine server kept alive between programs spares each test its start-up.
# The exit status is the program's.
set -euo pipefail
keep_display=0
if [ "${1:-}" = "--display" ]; then
  keep_display=1
  shift
fi
export WINEPREFIX=$1
shift
export WINEDEBUG=${WINEDEBUG:--all}
# Neither Gecko nor Mono is needed here, and their installers would ask. The recording
# stand-ins that windows-prefix.sh puts at PowerShell's and the task scheduler's places run
# instead of Wine's built-in programs of those names.
export WINEDLLOVERRIDES="mscoree,mshtml=;powershell.exe,schtasks.exe=n"
# Wine reports every file as owned by the account running the program and keeps no owner it is
# given: a development build then counts that account as an administrative owner of the
# machine folders (a test that checks refusals unsets it).
export VESK_TEST_TRUSTED_OWNER=${VESK_TEST_TRUSTED_OWNER-self}
if [ "$keep_display" -eq 0 ]; then
  unset DISPLAY WAYLAND_DISPLAY
fi
wine_dir=${VESK_WINE_DIR:-/usr/lib/wine}
mkdir -p "$WINEPREFIX"
# Wine's desktop process keeps the display it started with: a server started for another one
# (or for none) is ended first.
marker="$WINEPREFIX/.vesk-display"
if [ "$(cat "$marker" 2>/dev/null || true)" != "${DISPLAY:-none}" ]; then
  "$wine_dir/wineserver" -k </dev/null >/dev/null 2>&1 || true
  "$wine_dir/wineserver" -w </dev/null >/dev/null 2>&1 || true
  echo "${DISPLAY:-none}" >"$marker"
fi
"$wine_dir/wineserver" -p30 </dev/null >/dev/null 2>&1 || true

# Wine's own background processes inherit the program's output; through a pipe they would keep
# the caller (CTest) waiting until they exit. Files do not, so the output goes through files.
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0
"$wine_dir/wine64" "$@" >"$out" 2>"$err" || status=$?
cat "$out"
cat "$err" >&2
exit "$status"
