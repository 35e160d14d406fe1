#!/bin/sh
# Starts the program for the road test, inside the test's network namespace (run through
# `ip netns exec`, so it has a mount namespace of its own):
#   - the test CA made for this run is the only trusted root, bound over the system bundle
#     in this mount namespace alone;
#   - a private D-Bus session with an unlocked keyring that holds the device's refresh
#     token, stored as the program's secure store stores it (UTF-16LE, by target name).
# usage: road_launch.sh CA_PEM REFRESH_TOKEN PROGRAM [ARG...]
set -eu
ca=$1
token=$2
shift 2
mount --bind "$ca" /etc/ssl/certs/ca-certificates.crt
exec dbus-run-session -- sh -c '
  set -eu
  keyring_env=$(printf %s nuvra-road | gnome-keyring-daemon --unlock --components=secrets)
  if [ -n "$keyring_env" ]; then export $keyring_env; fi
  printf %s "$1" | iconv -f UTF-8 -t UTF-16LE |
    secret-tool store --label=nuvra.device.token xdg:schema one.nuvratv.desktop.Credential \
      target nuvra.device.token.one.nuvratv.desktop user nuvra.device.token
  shift
  exec "$@"' road "$token" "$@"
