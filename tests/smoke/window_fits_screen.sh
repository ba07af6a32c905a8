#!/usr/bin/env bash
# On a screen of 1200 × 800, smaller than the window velmora remembers, the
# whole window opens on the screen: a stored window 1280 wide at x = -40 is
# cut to the screen and moved onto it, and one stored on a screen that is
# gone opens on this one.
set -euo pipefail
export SMOKE_SCREEN=1200x800x24
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

data="$WORK/data"
mkdir -p "$data/Internal"
for stored in "x: -40, y: 10, width: 1280, height: 760" "x: 3000, y: 200, width: 900, height: 600"; do
  printf '(\n    window: (%s, maximized: false),\n    panels: {},\n)\n' "$stored" >"$data/Internal/window_state.ron"
  start_program "$data" "$WORK/app.log"
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$STARTED_WINDOW")"
  if [ "$X" -lt 0 ] || [ "$Y" -lt 0 ] || [ $((X + WIDTH)) -gt 1200 ] || [ $((Y + HEIGHT)) -gt 800 ]; then
    fail "stored ($stored): the window opened at $X,$Y, ${WIDTH}x$HEIGHT, beyond the 1200x800 screen"
  fi
  kill -TERM "$STARTED_PID"
  status=0
  wait "$STARTED_PID" || status=$?
  [ "$status" -eq 0 ] || fail "velmora ended with status $status"
done
echo "ok"
