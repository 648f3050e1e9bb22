# The program opens its window on the embedded page, the page's GetState is answered through
# the bridge, and a polite termination closes it through the before-close hook with status 0.
# Started as root, it loads no module the environment names: GTK and GIO would report the
# planted ones they failed to load on standard error.
source "$(dirname "$0")/lib.sh"

if [ "$(id -u)" -eq 0 ]; then
  mkdir -p "$home/gio" && echo "not a library" >"$home/gio/libvesk-planted.so"
  GTK_MODULES=$home/vesk-planted-module GIO_EXTRA_MODULES=$home/gio start_program
else
  start_program
fi
wait_for "window shown" 30
wait_for "asset /index.html 200" 30
wait_for "asset /app.js 200" 30
wait_for "loaded vesk://app/index.html" 30
wait_for "call GetState ok" 30
sleep 1  # let the page paint what it got
screenshot start
grep -q " 404$" "$trace" && { echo "an asset was missing:" >&2; grep " 404$" "$trace" >&2; exit 1; }

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || { echo "exit status $status" >&2; exit 1; }
wait_for "closed" 5
if grep -q '^Error: ' "$home/stderr"; then cat "$home/stderr" >&2; exit 1; fi
if grep -q 'vesk-planted' "$home/stderr"; then cat "$home/stderr" >&2; exit 1; fi
echo "window test passed"
