# Shared steps of the window tests: an isolated user, the program started with a trace file,
# waiting for trace lines, and a screenshot.
set -euo pipefail
exe=$1
artifacts=$2
mkdir -p "$artifacts"
home=$(mktemp -d)
trap 'kill_program; rm -rf "$home"' EXIT
export XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run HOME=$home
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The web process's sandbox needs user namespaces that containers often lack.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
trace=$home/trace
pid=

start_program() {
  VESK_SHELL_TRACE=$trace "$exe" "$@" >"$home/stdout" 2>"$home/stderr" &
  pid=$!
}

kill_program() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
}

# wait_for LINE SECONDS: until the trace holds LINE (a fixed string).
wait_for() {
  local deadline=$((SECONDS + $2))
  until grep -qxF -- "$1" "$trace" 2>/dev/null; do
    if [ $SECONDS -ge $deadline ]; then
      echo "timed out waiting for: $1" >&2
      echo "--- trace" >&2; cat "$trace" >&2 || true
      echo "--- stderr" >&2; cat "$home/stderr" >&2 || true
      return 1
    fi
    sleep 0.1
  done
}

screenshot() {
  import -window root "$artifacts/$1.png"
}
