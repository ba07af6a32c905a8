#!/usr/bin/env bash
# Under a private Xvfb: Ctrl+N opens the name prompt with its proposed
# name selected; typing a name holding an emoji and Enter creates the note
# under exactly those bytes (not "newfile" with the text put in its middle,
# and no U+FFFD in place of the emoji).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/session.sh"
xdotool windowfocus --sync "$window" 2>/dev/null || true

key ctrl+n
sleep 0.5
type_text "X🏖"
key Return
sleep 1

expected="$VELM_DATA_DIR/Notes/X🏖.txt"
if [ ! -f "$expected" ]; then
  find "$VELM_DATA_DIR/Notes" -type f | od -c >&2
  fail "no note named X🏖.txt"
fi

kill -TERM "$APP_PID"
for _ in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
wait "$APP_PID" || true
APP_PID=""
echo "ok"
