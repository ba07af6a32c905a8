#!/usr/bin/env bash
# Under a window manager, a window about 900 points wide (narrower than
# the toolbar's captions need) still shows every toolbar button: a click
# on the last one of the row, About, opens the About window.
set -euo pipefail
export SMOKE_SCREEN=1280x800x24
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
REGIONS="$(dirname "${BASH_SOURCE[0]}")/lib/regions.py"
regions() { "$PYTHON" "$REGIONS" "$@"; }

start_window_manager

data="$WORK/data"
mkdir -p "$data/Internal"
printf '(\n    window: (x: 40, y: 40, width: 900, height: 620, maximized: false),\n    panels: {},\n)\n' \
  >"$data/Internal/window_state.ron"
start_program "$data" "$WORK/app.log"
window="$STARTED_WINDOW"

# The window is drawn at its stored width once the manager has framed it.
width=""
for _ in $(seq 40); do
  sleep 0.25
  width="$(xwininfo -id "$window" | sed -n 's/^ *Width: *//p')"
  [ "${width:-0}" -ge 850 ] && [ "$width" -le 950 ] && break
done
[ "${width:-0}" -ge 850 ] && [ "$width" -le 950 ] || fail "the window is ${width:-?} wide, not about 900"
sleep 1

# The toolbar's row ends left of the sync indicator's 170 points; its
# right-most mark is the last button's icon or caption.
shot "$WORK/start.xwd"
last="$(regions last-ink "$WORK/start.xwd" 6 6 $((width - 6 - 170)) 42)"
[ -n "$last" ] || fail "the toolbar shows nothing"
about_x=$((last - 6))
# The shot before the click is taken with the mouse resting on the status
# bar, away from any button; after it the mouse stays on About, whose tip
# lies right of it, so only what opened left of the button is compared.
xdotool mousemove --window "$window" 300 610 sleep 1
shot "$WORK/before.xwd"
click "$window" "$about_x" 24
sleep 0.5
shot "$WORK/after.xwd"

# The About window: a new window below the toolbar, 340 points wide and
# taller than any menu or tip.
mapfile -t found < <(regions window-boxes "$WORK/before.xwd" "$WORK/after.xwd" 50 $((about_x - 10)))
read -r x0 y0 x1 y1 <<<"${found[0]}"
[ "$x1" -ge 0 ] || fail "nothing opened after a click on the last toolbar button at x $about_x"
box_w=$((x1 - x0 + 1)) box_h=$((y1 - y0 + 1))
[ "$box_w" -ge 300 ] && [ "$box_w" -le 420 ] && [ "$box_h" -ge 250 ] ||
  fail "what opened (${box_w}x${box_h} at $x0,$y0) is not the About window"

kill -TERM "$STARTED_PID"
status=0
wait "$STARTED_PID" || status=$?
[ "$status" -eq 0 ] || fail "velmora ended with status $status"
echo "ok"
