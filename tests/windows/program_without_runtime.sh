# VeskDNS.exe under Wine, which has no WebView2 runtime: the shell cannot start, so the program
# writes exactly one "Error: " line to standard error and exits with status 0. Without a display
# the offer to install cannot be shown, and counts as declined. A registered runtime older than
# the minimum fails the same way and names its version, and so does one installed only for
# another processor type (as an x64 program on ARM64 Windows finds it). The program runs
# elevated, so only the machine's registration counts: one of the user's (HKCU), which any
# unelevated program of the user could write, is not looked at.
#   program_without_runtime.sh WINE_RUN PREFIX VeskDNS.exe OTHER_ARCH   (x64 or arm64: not ours)
set -euo pipefail
run=$1 prefix=$2 exe=$3 other=$4
work=$(mktemp -d)
key='Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
clients="HKLM\\$key"
user_clients="HKCU\\$key"
state='HKLM\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
cleanup() {
  "$run" "$prefix" reg delete "$user_clients" /f /reg:32 >/dev/null 2>&1 || true
  "$run" "$prefix" reg delete "$clients" /f /reg:32 >/dev/null 2>&1 || true
  "$run" "$prefix" reg delete "$state" /f /reg:32 >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"  # Wine maps this folder to Z:, so the trace path below means the same to both

# check <case> <pattern the Error line must match> <trace line expected>
check() {
  rm -f trace.crlf trace err
  status=0
  VESK_SHELL_TRACE="$work/trace.crlf" "$run" "$prefix" "$exe" >out 2>err || status=$?
  tr -d '\r' <trace.crlf >trace  # a text file written on Windows
  [ "$status" -eq 0 ] || { echo "$1: exit status $status" >&2; cat err >&2; exit 1; }
  lines=$(grep -c '^Error: ' err || true)
  [ "$lines" -eq 1 ] || { echo "$1: expected one Error: line, got:" >&2; cat err >&2; exit 1; }
  grep -q "^Error: .*$2" err || { echo "$1: unexpected error:" >&2; cat err >&2; exit 1; }
  grep -qx "$3" trace || { echo "$1: no '$3' in the trace:" >&2; cat trace >&2; exit 1; }
  grep -qx "offer not shown" trace || { echo "$1: the offer was answered?" >&2; exit 1; }
  ! grep -q "window shown" trace || { echo "$1: a window opened" >&2; exit 1; }
  echo "$1: $(grep '^Error: ' err)"
}

"$run" "$prefix" reg delete "$clients" /f /reg:32 >/dev/null 2>&1 || true
check "no runtime" "not installed" "web view runtime missing"

"$run" "$prefix" reg add "$user_clients" /v pv /t REG_SZ /d 120.0.2210.91 /f /reg:32 >/dev/null
check "the user's registration only" "not installed" "web view runtime missing"
"$run" "$prefix" reg delete "$user_clients" /f /reg:32 >/dev/null 2>&1 || true

"$run" "$prefix" reg add "$clients" /v pv /t REG_SZ /d 93.0.961.52 /f /reg:32 >/dev/null
check "old runtime" "93.0.961.52" "web view runtime too old"

mkdir -p "$work/120.0.2210.91/EBWebView/$other"
printf 'MZ' >"$work/120.0.2210.91/EBWebView/$other/EmbeddedBrowserWebView.dll"
"$run" "$prefix" reg add "$clients" /v pv /t REG_SZ /d 120.0.2210.91 /f /reg:32 >/dev/null
"$run" "$prefix" reg add "$state" /v EBWebView /t REG_SZ /d "Z:$work/120.0.2210.91" /f /reg:32 \
  >/dev/null
check "runtime for another processor" "120.0.2210.91 is installed only for other processors" \
  "web view runtime for other processors"
