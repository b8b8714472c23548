#!/usr/bin/env bash
# Runs a command inside a fresh D-Bus session whose unlocked gnome-keyring
# (secrets component only) keeps its files in a throw-away folder. The command
# runs as a child, not in place of this script, so that the folder is removed
# once it ends; its exit status is passed on.
set -euo pipefail
keyring_home=$(mktemp -d)
trap 'rm -rf "$keyring_home"' EXIT
export QV_KEYRING_HOME="$keyring_home"
status=0
dbus-run-session -- bash -c '
  eval "$(printf "quorvane-test\n" | HOME="$QV_KEYRING_HOME" XDG_DATA_HOME="$QV_KEYRING_HOME/share" \
    gnome-keyring-daemon --unlock --components=secrets)"
  export QV_HAVE_KEYRING=1
  "$@"
' with-keyring "$@" || status=$?
exit "$status"
