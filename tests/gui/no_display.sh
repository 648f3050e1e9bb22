# Without a display the shell cannot start: exactly one "Error: " line on standard error, and
# the exit status is still 0.
set -euo pipefail
exe=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
status=0
env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$home" XDG_RUNTIME_DIR="$home" \
  "$exe" >"$home/out" 2>"$home/err" || status=$?
[ "$status" -eq 0 ] || { echo "exit status $status" >&2; exit 1; }
lines=$(grep -c '^Error: ' "$home/err" || true)
[ "$lines" -eq 1 ] || { echo "expected one Error: line, got:" >&2; cat "$home/err" >&2; exit 1; }
echo "no-display test passed: $(grep '^Error: ' "$home/err")"
