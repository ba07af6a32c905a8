#!/usr/bin/env bash
# Under a private Xvfb: a new note (Ctrl+N, name, Enter), edit mode
# (Ctrl+E), typed text with a line break, Ctrl+S; then the note file on
# disk must hold exactly the typed bytes.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/session.sh"
xdotool windowfocus --sync "$window" 2>/dev/null || true

# A new note named "smoke" (the prompt's default name is selected, so
# typing replaces it).
key ctrl+n
key ctrl+a
type_text "smoke"
key Return
sleep 1
# Edit mode, then the text.
key ctrl+e
type_text "hello world"
key Return
type_text "second line"
key ctrl+s
sleep 1

note="$(grep -rl --include='*' "second line" "$VELM_DATA_DIR/Notes" 2>/dev/null | head -1 || true)"
if [ -z "$note" ]; then
  find "$VELM_DATA_DIR/Notes" -type f >&2
  fail "no note file holds the typed text"
fi
expected="$(printf 'hello world\nsecond line' | od -An -tx1)"
actual="$(od -An -tx1 <"$note")"
[ "$expected" = "$actual" ] || fail "note bytes differ: expected [$expected] got [$actual]"

kill -TERM "$APP_PID"
for _ in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
wait "$APP_PID" || true
APP_PID=""
echo "ok"
