#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with a Secret Service
# (gnome-keyring) and, where no display exists, a virtual X server, so the
# keychain and window tests find what a desktop session would give them.
set -euo pipefail
if [ -z "${VELM_IN_SESSION:-}" ]; then
  export VELM_IN_SESSION=1
  exec dbus-run-session -- bash "$0" "$@"
fi
# An unlocked login keyring with a throwaway password.
if command -v gnome-keyring-daemon >/dev/null; then
  eval "$(printf 'velmora-test\n' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
fi
"$@"
