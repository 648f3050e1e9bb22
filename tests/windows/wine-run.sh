#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's own prefix, quietly and without a display:
#   wine-run.sh [--display] PREFIX PROGRAM [ARGS...]
# --display keeps DISPLAY, for tests that show a window on a virtual X server. The prefix is
# made on first use; a Wine server kept alive between programs spares each test its start-up.
# The exit status is the program's.
set -euo pipefail
. "$(dirname "$0")/wine-run-common.sh"
wine_runner_args "$@"
wine_runner_environment
wine_dir=${VESK_WINE_DIR:-/usr/lib/wine}
wine_runner_server 30

wine_runner_files
trap 'rm -f "${temp_files[@]}"' EXIT
wine_runner_exec
if [ "${#temp_files[@]}" -gt 0 ]; then
  cat "$out"
  cat "$err" >&2
fi
exit "$status"
