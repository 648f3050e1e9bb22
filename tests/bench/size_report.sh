#!/usr/bin/env bash
# What the Windows executables are made of: size against the 2 MB limit, then code, unwind
# tables, data (with the embedded page's bytes, fonts apart), resources and the rest.
# Prints "size_<build folder name> <bytes>" lines for run.sh after the breakdown.
# Usage: size_report.sh [EXE...]   (default: build/win-x64/VeskDNS.exe build/win-arm64/VeskDNS.exe)
set -euo pipefail
cd "$(dirname "$0")/../.."
[ $# -gt 0 ] || set -- build/win-x64/VeskDNS.exe build/win-arm64/VeskDNS.exe
limit=2000000

# The bytes the build embeds: its page folder, made from frontend/dist (cmake/Page.cmake).
embedded() { # <page folder> [find tests]
  local dir=$1
  shift
  find "$dir" -type f "$@" -printf '%s\n' | awk '{s += $1} END {print s + 0}'
}

for exe in "$@"; do
  name=$(basename "$(dirname "$exe")")
  if [ ! -f "$exe" ]; then
    echo "$exe: not built" >&2
    continue
  fi
  dir=$(dirname "$exe")/page
  fonts=$(embedded "$dir" -path '*/fonts/*')
  page=$(($(embedded "$dir") - fonts))
  total=$(stat -c %s "$exe")
  llvm-size -A "$exe" | awk -v total="$total" -v limit="$limit" -v fonts="$fonts" \
    -v page="$page" -v exe="$exe" '
    $1 ~ /^\./ { s[$1] += $2; if ($1 ~ /^\.debug/) dbg += $2 }
    END {
      printf "%s: %d bytes (%.2f MB), limit %.1f MB: %s\n", exe, total, total / 1e6, limit / 1e6,
             total <= limit ? "within" : "OVER"
      printf "  %-34s %9d\n", "code (.text)", s[".text"]
      printf "  %-34s %9d\n", "unwind tables (.pdata, .xdata)", s[".pdata"] + s[".xdata"]
      printf "  %-34s %9d\n", "read-only data (.rdata)", s[".rdata"]
      printf "  %-34s %9d\n", "  of which fonts", fonts
      printf "  %-34s %9d\n", "  of which page, script, logos", page
      printf "  %-34s %9d\n", "resources (.rsrc: icon, manifest)", s[".rsrc"]
      printf "  %-34s %9d\n", "debug records", dbg
      other = total - s[".text"] - s[".pdata"] - s[".xdata"] - s[".rdata"] - s[".rsrc"] - dbg
      printf "  %-34s %9d\n", "the rest (data, imports, headers)", other
    }'
  echo "size_$name $total"
done
