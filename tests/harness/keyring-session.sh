#!/usr/bin/env bash
# Runs a command with a throwaway Secret Service: a private D-Bus session bus
# (dbus-run-session) and a gnome-keyring-daemon whose login keyring lives in a
# temporary folder, unlocked with a throwaway password. Inside a session that
# this script already started, it just runs the command.
#   tests/harness/keyring-session.sh COMMAND [ARGS...]
set -euo pipefail

if [ -n "${STUDIO_TEST_KEYRING:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec "$@"
fi
if [ "${1:-}" != --inside-bus ]; then
  exec dbus-run-session -- bash "$0" --inside-bus "$@"
fi
shift

dir=$(mktemp -d "${TMPDIR:-/tmp}/studio-keyring-XXXXXX")
mkdir -m 700 "$dir/run"
mkdir -m 700 "$dir/data"
printf '%s' "throwaway-$$-$RANDOM" |
  XDG_DATA_HOME="$dir/data" XDG_RUNTIME_DIR="$dir/run" \
    gnome-keyring-daemon --foreground --unlock --components=secrets >"$dir/daemon.log" 2>&1 &
daemon=$!
cleanup() {
  kill "$daemon" 2>/dev/null || true
  wait "$daemon" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

# Up to 30 s: on a busy machine many of these sessions start at once.
ready=""
for _ in $(seq 300); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    ready=1
    break
  fi
  kill -0 "$daemon" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$ready" ]; then
  echo "keyring-session: gnome-keyring-daemon did not come up:" >&2
  cat "$dir/daemon.log" >&2
  exit 1
fi

export STUDIO_TEST_KEYRING=1
status=0
"$@" || status=$?
exit "$status"
