#!/usr/bin/env bash
# Two Velmora programs under one private Xvfb, each with a home and data
# folders of its own, both signed in through their windows to one Drive
# emulator (the test's browser completes the consent). A note typed and
# saved in the first must reach the second, byte for byte: in its notes
# folder, and in its editor once opened there (copied out of the window
# with Ctrl+A, Ctrl+C and read from the clipboard).
#
# The programs never reach the desktop's D-Bus session, so the emulator's
# sign-in cannot replace a real one in the user's keychain: without a
# keychain the program keeps the sign-in in memory, as on any desktop
# without one.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
EMULATOR="$(realpath "$2")"
PIXELS="$(dirname "${BASH_SOURCE[0]}")/lib/pixels.py"

# ---- the emulator and the test's browser
"$EMULATOR" >"$WORK/emulator.out" 2>"$WORK/emulator.log" &
STARTED_PIDS+=("$!")
for _ in $(seq 100); do [ -s "$WORK/emulator.out" ] && break; sleep 0.1; done
origin="$(head -1 "$WORK/emulator.out")"
case "$origin" in http://127.0.0.1:*) ;; *) fail "the emulator printed no origin [$origin]" ;; esac

# Like a browser launcher it returns at once; the visit follows the
# emulator's consent redirect to the program's loopback page.
cat >"$WORK/browser" <<EOF
#!/bin/sh
curl --silent --show-error --noproxy '*' --max-time 20 --location --output /dev/null "\$1" \
  </dev/null >>"$WORK/browser.log" 2>&1 &
echo \$! >>"$WORK/browser.pids"
EOF
chmod +x "$WORK/browser"
# A visit ends on its own; one cut short by a failure is ended here.
end_visits() {
  local pid
  [ -f "$WORK/browser.pids" ] || return 0
  while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$WORK/browser.pids"
}
trap 'end_visits; cleanup' EXIT

# ---- the two programs
# launch NAME: a program whose home, settings and data are under
# $WORK/NAME. Sets LAUNCHED_PID.
launch() {
  local home="$WORK/$1"
  mkdir -p "$home"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-session-bus" \
  VELM_GOOGLE_CLIENT_ID=emulator-client.apps.googleusercontent.com VELM_GOOGLE_CLIENT_SECRET=emulator-secret \
  VELM_TEST_SERVICES="drive=$origin;oauth=$origin;browser=$WORK/browser" \
    "$PROGRAM" >"$WORK/$1.log" 2>&1 &
  LAUNCHED_PID=$!
  STARTED_PIDS+=("$LAUNCHED_PID")
}
# window_of NAME PID: waits for the program's window and prints it.
window_of() {
  local window
  for _ in $(seq 300); do
    window="$(xdotool search --pid "$2" 2>/dev/null | head -1 || true)"
    [ -n "$window" ] && { echo "$window"; return 0; }
    kill -0 "$2" 2>/dev/null || fail "$1 ended before opening its window"
    sleep 0.1
  done
  fail "$1 opened no window"
}
unset VELM_DATA_DIR VELM_LOG || true
launch first
first_pid=$LAUNCHED_PID
launch second
second_pid=$LAUNCHED_PID
first_window="$(window_of first "$first_pid")"
second_window="$(window_of second "$second_pid")"
first_notes="$WORK/first/.local/share/Velmora/Notes"
second_notes="$WORK/second/.local/share/Velmora/Notes"
sleep 1.5

# ---- helpers on one window
# The windows open at the same place: the one in use is raised over the
# other (moving one instead would leave the program with a stale idea of
# where its window is) and given the keyboard.
use() { xdotool windowraise "$1"; xdotool windowfocus --sync "$1" 2>/dev/null || true; sleep 0.5; }
shot() { xwd -id "$1" -silent >"$2"; }
width_of() { xdotool getwindowgeometry --shell "$1" | sed -n 's/^WIDTH=//p'; }
# wait_synced NAME WINDOW: the sync indicator at the right end of the top
# bar reads "Synced" (its label is the only green of the window).
wait_synced() {
  for _ in $(seq 30); do
    shot "$2" "$WORK/state.xwd"
    [ "$("$PYTHON" "$PIXELS" count-colour "$WORK/state.xwd" 2e9e5b 0 48)" -gt 20 ] && return 0
    sleep 0.3
  done
  fail "$1 never showed Synced"
}
# press_account_button NAME WINDOW: opens the Cloud Sync window from the
# sync indicator, clicks its first account button ("Sign in with Google"
# before the sign-in, "Sync Now" after it) and closes the window again.
press_account_button() {
  local w bx by
  w="$(width_of "$2")"
  shot "$2" "$WORK/closed.xwd"
  click "$2" $((w - 40)) 24
  shot "$2" "$WORK/open.xwd"
  read -r bx by < <("$PYTHON" "$PIXELS" opened-button "$WORK/closed.xwd" "$WORK/open.xwd" 48) ||
    fail "$1: the sync indicator opened no window with an account button"
  click "$2" "$bx" "$by"
  click "$2" $((w - 40)) 24
}
uploads() { grep -c '^POST /upload/drive/v3/files 200$' "$WORK/emulator.log" || true; }

# ---- both sign in, one after the other (the first makes the app's
# folder in Drive, the second finds it), and sync at once
use "$first_window"
press_account_button first "$first_window"
wait_synced first "$first_window"
use "$second_window"
press_account_button second "$second_window"

# ---- a note typed and saved in the first window
before="$(uploads)"
use "$first_window"
key ctrl+n
key ctrl+a
type_text "0 shared"
key Return
key ctrl+e
type_text "from one window"
key Return
type_text "line 2: a+b=c"
key ctrl+s
note="$first_notes/0 shared.txt"
for _ in $(seq 20); do [ -f "$note" ] && break; sleep 0.2; done
[ -f "$note" ] || { find "$first_notes" >&2; fail "the first window saved no note \"0 shared.txt\""; }
printf 'from one window\nline 2: a+b=c' | cmp -s - "$note" || fail "the first window saved [$(cat "$note")]"

# ---- the first program uploads it (its save starts a sync a few
# seconds later); then Sync Now in the second, done with its first sync,
# brings it in
use "$second_window"
wait_synced second "$second_window"
for _ in $(seq 60); do [ "$(uploads)" -gt "$before" ] && break; sleep 0.25; done
[ "$(uploads)" -gt "$before" ] || fail "the first program never uploaded the note"
copy="$second_notes/0 shared.txt"
press_account_button second "$second_window"
for _ in $(seq 40); do cmp -s "$note" "$copy" 2>/dev/null && break; sleep 0.25; done
[ -f "$copy" ] || { find "$second_notes" >&2; fail "the note never reached the second notes folder"; }
cmp -s "$note" "$copy" || fail "the second notes folder holds [$(cat "$copy")], not [$(cat "$note")]"

# ---- the second editor shows it: opened from the tree (its first row,
# as "0 shared" sorts first), then its text copied out of the window
click "$second_window" 100 137
title="$(xdotool getwindowname "$second_window")"
case "$title" in *"0 shared"*) ;; *) fail "a click on the note's row opened [$title]" ;; esac
click "$second_window" 600 400
key ctrl+a
key ctrl+c
xclip -selection clipboard -o >"$WORK/editor.txt" 2>/dev/null || fail "the second window put nothing on the clipboard"
cmp -s "$note" "$WORK/editor.txt" || fail "the second editor shows [$(cat "$WORK/editor.txt")], not [$(cat "$note")]"

for pid in "$first_pid" "$second_pid"; do kill -TERM "$pid"; done
for pid in "$first_pid" "$second_pid"; do
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "a program ended with status $status"
done
echo "ok"
