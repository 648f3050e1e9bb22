#!/usr/bin/env bash
# Makes a Wine prefix laid out as Windows has it where the program depends on it:
#   windows-prefix.sh RUN PREFIX FAKE_EXE
# RUN runs a Windows program in a prefix (`RUN PREFIX PROGRAM [ARGS...]`) and loads
# powershell.exe and schtasks.exe as native programs, as wine-run.sh does: Wine would otherwise
# run its own built-in ones in the stand-ins' stead. FAKE_EXE is the recording stand-in built for
# the prefix's architecture.
#
# - Windows keeps Windows PowerShell only at System32\WindowsPowerShell\v1.0\powershell.exe;
#   a powershell.exe in System32 itself (which some Wine versions add) is removed, so a program
#   that looks there fails as it would on Windows.
# - The recording stand-in takes the places of powershell.exe and schtasks.exe.
# Running it again over a made prefix lays the stand-ins out afresh.
set -euo pipefail
run=$1 prefix=$2 fake=$3

"$run" "$prefix" wineboot --init
system32=$prefix/drive_c/windows/system32
[ -d "$system32" ] || {
  echo "no System folder in $prefix" >&2
  exit 1
}
rm -f "$system32/powershell.exe"
mkdir -p "$system32/WindowsPowerShell/v1.0"
install -m 0755 "$fake" "$system32/WindowsPowerShell/v1.0/powershell.exe"
install -m 0755 "$fake" "$system32/schtasks.exe"

# The registry lives in the Wine server until it ends: end it, so the prefix's files hold it.
export WINEPREFIX=$prefix
"${VESK_WINE_DIR:-/usr/lib/wine}/wineserver" -k >/dev/null 2>&1 || true
"${VESK_WINE_DIR:-/usr/lib/wine}/wineserver" -w >/dev/null 2>&1 || true
