#!/usr/bin/env bash
# Under a private Xvfb, with single mouse clicks: open a note from the
# tree, enter edit mode, type, click Save once and check the file; then
# edit again, click another note in the tree once, answer the question
# with Save, and check both files and the note now open (the title).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/session.sh"
PIXELS="$(dirname "${BASH_SOURCE[0]}")/lib/pixels.py"
xdotool windowfocus --sync "$window" 2>/dev/null || true

notes="$VELM_DATA_DIR/Notes"
printf 'alpha' >"$notes/a.txt"
printf 'beta' >"$notes/b.txt"

# Keys and buttons are held for a moment: the toolkit samples input once
# per frame, so a press and release within one frame would go unseen.
key() { xdotool keydown "$1"; sleep 0.15; xdotool keyup "$1"; sleep 0.7; }
type_text() { xdotool type --delay 60 "$1"; sleep 0.7; }
click_at() {
  xdotool mousemove --window "$window" "$1" "$2"; sleep 0.3
  xdotool mousedown 1; sleep 0.15; xdotool mouseup 1; sleep 0.8
}
shot() { xwd -id "$window" -silent | convert xwd:- "$1"; }
title() { xdotool getwindowname "$window"; }
file_is() { [ "$(cat "$notes/$1")" = "$2" ] || fail "$1 holds [$(cat "$notes/$1")], expected [$2]"; }
# The file holds `$2` with `$3` typed in once, wherever the caret was.
file_has_typed() {
  local content
  content="$(cat "$notes/$1")"
  [ "$content" != "$2" ] && [ "${content/"$3"/}" = "$2" ] || fail "$1 holds [$content], expected [$2] with [$3] typed in"
}

key F5
sleep 1
# Tree rows are 34 points high under the to-do button; the notes sort
# as a.txt, b.txt, start.txt.
row_y() { echo $((137 + 34 * $1)); }
click_at 100 "$(row_y 0)"
case "$(title)" in *a.txt*) ;; *) fail "one click on a.txt opened [$(title)]" ;; esac

# The toolbar's edit group: the buttons whose look changes with edit mode
# (Edit, Save, Cancel and the two inserts), found from two screenshots.
shot "$WORK/read.ppm"
key ctrl+e
shot "$WORK/edit.ppm"
mapfile -t spans < <(python3 "$PIXELS" changed-spans "$WORK/read.ppm" "$WORK/edit.ppm" 4 44)
[ "${#spans[@]}" -ge 2 ] || fail "edit mode changed no toolbar buttons (${#spans[@]} spans)"
read -r s0 s1 <<<"${spans[1]}"
save_x=$(((s0 + s1) / 2))

type_text "XYZ"
click_at "$save_x" 24
file_has_typed a.txt "alpha" "XYZ"
first="$(cat "$notes/a.txt")"

key ctrl+e
type_text "more "
click_at 100 "$(row_y 1)"
sleep 0.5
shot "$WORK/dialog.ppm"
read -r x0 y0 x1 y1 < <(python3 "$PIXELS" bright-box "$WORK/dialog.ppm")
[ "$x1" -gt "$x0" ] || fail "no dialog shown after one click on b.txt"
# The dialog's bottom row holds, from the right, Cancel, Don't save and
# Save: the left-most of its buttons.
button_y=$((y1 - 18))
mapfile -t buttons < <(python3 "$PIXELS" row-runs "$WORK/dialog.ppm" "$button_y" $((x0 + 2)) $((x1 - 2)))
[ "${#buttons[@]}" -eq 3 ] || fail "expected three buttons in the dialog, found ${#buttons[@]}"
read -r b0 b1 <<<"${buttons[0]}"
click_at $(((b0 + b1) / 2)) "$button_y"
file_has_typed a.txt "$first" "more "
file_is b.txt "beta"
case "$(title)" in *b.txt*) ;; *) fail "after Save the window shows [$(title)]" ;; esac

kill -TERM "$APP_PID"
for _ in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
wait "$APP_PID" || true
APP_PID=""
echo "ok"
