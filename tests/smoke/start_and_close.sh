#!/usr/bin/env bash
# Starts velmora under a private Xvfb with a fresh data folder, waits for
# its window, checks a screenshot is not blank, checks that a second start
# exits 0 without a window, closes the window and checks the exit status
# and the data folder's layout.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/session.sh"

# The screenshot shows more than a handful of colours (toolbar, text, icons).
colours="$(xwd -root -silent | convert xwd:- -format '%k' info:)"
[ "$colours" -gt 20 ] || fail "screenshot looks blank ($colours colours)"
xwininfo -id "$window" | grep -q 'Map State: IsViewable' || fail "window not mapped"

# A second start finds the lock held, opens no window of its own and ends
# with 0. Where the desktop can show it, the user reads "already running"
# in a message titled "Velmora" and closes it with Enter, as after OK:
# shown by the desktop's dialog program when there is one (LOG, PATH as
# given), else by a small window of the program's own (no such program
# on the search path).
second_start() {
  local log="$1" path="$2" pid status=0
  PATH="$path" "$PROGRAM" >"$log" 2>&1 &
  pid=$!
  close_startup_message "$pid"
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "second start ($log) ended with $status"
  grep -q "Velmora" "$log" || fail "second start ($log) did not report the running instance"
  if xdotool search --pid "$pid" >/dev/null 2>&1; then fail "second start ($log) left a window"; fi
}
second_start "$WORK/second.log" "$PATH"
second_start "$WORK/second-own-window.log" "$WORK/no-programs"
kill -0 "$APP_PID" 2>/dev/null || fail "first instance ended"

# Close the window: SDL turns SIGTERM into the same quit request as the
# window's close button.
kill -TERM "$APP_PID"
status=0
for _ in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
wait "$APP_PID" || status=$?
APP_PID=""
[ "$status" -eq 0 ] || fail "velmora ended with status $status"

# The data folder's layout.
for f in config.toml Notes Notes/start.txt Backups Internal Internal/instance.lock \
         Internal/window_state.ron Internal/sync.db; do
  [ -e "$VELM_DATA_DIR/$f" ] || fail "missing $f"
done
grep -q 'width' "$VELM_DATA_DIR/Internal/window_state.ron" || fail "window state without geometry"
echo "ok"
