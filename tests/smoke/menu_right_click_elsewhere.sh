#!/usr/bin/env bash
# Under a private Xvfb, with the mouse as a user moves it: with one note's
# right-click menu open, a right-click on another note opens that note's
# menu at once, and its first entry (Open) opens that note; Escape closes
# an open menu, so that a click where it was lands on the tree beneath.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/session.sh"
xdotool windowfocus --sync "$window" 2>/dev/null || true

notes="$VELM_DATA_DIR/Notes"
printf 'alpha' >"$notes/a.txt"
printf 'beta' >"$notes/b.txt"
printf 'gamma' >"$notes/c.txt"

# Buttons and keys are held for a moment: the toolkit samples input once
# per frame, so a press and release within one frame would go unseen.
press() {
  xdotool mousemove --window "$window" "$1" "$2"; sleep 0.3
  xdotool mousedown "$3"; sleep 0.15; xdotool mouseup "$3"; sleep 0.8
}
key() { xdotool keydown "$1"; sleep 0.15; xdotool keyup "$1"; sleep 0.7; }
title() { xdotool getwindowname "$window"; }
# Waits (up to ten seconds) for the title to name note $1.
title_names() {
  for _ in $(seq 100); do
    case "$(title)" in *"$1"*) return 0 ;; esac
    sleep 0.1
  done
  fail "$2: the window shows [$(title)]"
}

key F5
sleep 1
# Tree rows are 34 points high under the to-do button; the notes sort as
# a.txt, b.txt, c.txt. A menu opens just below the pointer, its first
# entry about 21 points lower: inside the row below the one clicked.
row_y() { echo $((137 + 34 * $1)); }
first_entry() { echo $(($1 + 21)); }

press 100 "$(row_y 1)" 3
press 100 "$(row_y 0)" 3
press 140 "$(first_entry "$(row_y 0)")" 1
title_names a.txt "Open in the menu of a.txt opened after a right-click on b.txt's"

press 100 "$(row_y 1)" 3
key Escape
press 140 "$(first_entry "$(row_y 1)")" 1
title_names c.txt "a click where b.txt's menu was before Escape"

kill -TERM "$APP_PID"
for _ in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
wait "$APP_PID" || true
APP_PID=""
echo "ok"
