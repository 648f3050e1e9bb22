# A second start while the program runs opens no window and ends at once with status 0; the
# first carries on.
source "$(dirname "$0")/lib.sh"

start_program
first=$pid
wait_for "window shown" 30

status=0
timeout 10 env VESK_SHELL_TRACE="$trace" "$exe" >"$home/second.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || { echo "second instance ended with $status" >&2; exit 1; }
wait_for "second instance" 1
[ "$(grep -c '^window shown$' "$trace")" -eq 1 ] || { echo "a second window opened" >&2; exit 1; }
kill -0 "$first" || { echo "the first instance died" >&2; exit 1; }
echo "second instance test passed"
