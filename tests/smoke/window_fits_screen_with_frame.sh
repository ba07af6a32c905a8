#!/usr/bin/env bash
# Under a window manager that draws a title bar, a stored window larger
# than the 1024 × 600 screen (1280 × 760, not maximized) opens with its
# frame and its whole inner area, status bar included, on the screen.
set -euo pipefail
export SMOKE_SCREEN=1024x600x24
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
start_window_manager

data="$WORK/data"
mkdir -p "$data/Internal"
printf '(\n    window: (x: 0, y: 0, width: 1280, height: 760, maximized: false),\n    panels: {},\n)\n' \
  >"$data/Internal/window_state.ron"
start_program "$data" "$WORK/app.log"

# The frame is known once the manager has put it around the window; the
# window is fitted again within a few seconds of that.
inside=""
for _ in $(seq 40); do
  sleep 0.25
  extents="$(xprop -id "$STARTED_WINDOW" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ' ')"
  [ -n "$extents" ] || continue
  IFS=, read -r left right top bottom <<<"$extents"
  # xwininfo gives the inner area's place on the screen (xdotool adds the
  # frame to it once more).
  geometry="$(xwininfo -id "$STARTED_WINDOW")"
  X="$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$geometry")"
  Y="$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$geometry")"
  WIDTH="$(sed -n 's/^ *Width: *//p' <<<"$geometry")"
  HEIGHT="$(sed -n 's/^ *Height: *//p' <<<"$geometry")"
  if [ $((X - left)) -ge 0 ] && [ $((Y - top)) -ge 0 ] && [ $((X + WIDTH + right)) -le 1024 ] &&
     [ $((Y + HEIGHT + bottom)) -le 600 ]; then
    inside=yes
    break
  fi
done
[ -n "$inside" ] || fail "the window (${WIDTH:-?}x${HEIGHT:-?} at ${X:-?},${Y:-?}, frame ${extents:-unknown}) reaches beyond the 1024x600 screen"

kill -TERM "$STARTED_PID"
status=0
wait "$STARTED_PID" || status=$?
[ "$status" -eq 0 ] || fail "velmora ended with status $status"
echo "ok"
