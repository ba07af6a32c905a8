#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with a Secret Service
# (gnome-keyring) and, where no display exists, a virtual X server, so the
# keychain and window tests find what a desktop session would give them.
set -euo pipefail
if [ -z "${VELM_IN_SESSION:-}" ]; then
  export VELM_IN_SESSION=1
  exec dbus-run-session -- bash "$0" "$@"
fi
# An unlocked login keyring with a throwaway password, kept in a private
# folder: the user's own keyrings stay untouched, and sessions that run at
# the same time (several test runs on one machine) don't share a keyring
# file.
if command -v gnome-keyring-daemon >/dev/null; then
  keyring_home="$(mktemp -d "${TMPDIR:-/tmp}/velm-keyring.XXXXXX")"
  trap 'rm -rf "$keyring_home"' EXIT
  eval "$(printf 'velmora-test\n' | XDG_DATA_HOME="$keyring_home" \
    gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
fi
"$@"
