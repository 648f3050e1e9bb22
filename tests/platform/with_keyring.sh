#!/bin/sh
# Runs a command on a private session bus with a throw-away, unlocked keyring, so that tests of
# token protection never see the user's own keyring.
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/home" "$dir/data" "$dir/run"
chmod 700 "$dir/run"
status=0
HOME="$dir/home" XDG_DATA_HOME="$dir/data" XDG_RUNTIME_DIR="$dir/run" VESK_TEST_KEYRING=1 \
  dbus-run-session -- sh -c '
    # The password unlocks (and first creates) the "login" keyring, which becomes the default.
    printf "test-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$@"' sh "$@" || status=$?
exit "$status"
