#!/bin/sh
# Runs a test program inside its own D-Bus session with a private, unlocked keyring, so
# the Secret Service tests never touch the user's own keyring. The keyring files live in
# a scratch folder removed afterwards; the daemon ends with its bus.
# Without dbus-run-session or gnome-keyring-daemon the program runs with
# NUVRA_NO_KEYRING=1 and skips (or fails, under CI=true).
set -u
if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
  NUVRA_NO_KEYRING=1 exec "$@"
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/runtime" "$scratch/data"
HOME=$scratch XDG_DATA_HOME=$scratch/data XDG_RUNTIME_DIR=$scratch/runtime \
  dbus-run-session -- sh -c '
    keyring_env=$(printf %s nuvra-test | gnome-keyring-daemon --unlock --components=secrets) || exit 1
    if [ -n "$keyring_env" ]; then export $keyring_env; fi
    NUVRA_KEYRING_SESSION=1 exec "$@"' keyring "$@"
