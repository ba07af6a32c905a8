#!/usr/bin/env bash
# Under a private Xvfb with a window manager, with single clicks as a user gives them: the
# toolbar's Restore menu, "Restore from backup…" (a stand-in zenity first
# on PATH answers with a backup made here in the program's own layout), and
# the preview's "New files" section. The names 鸚鵡螺/鸚鵡.txt and 麒麟.txt
# must draw with glyphs of their own, not "�". The program logs, at debug
# level, each window in which a frame drew the replacement glyph; a third
# name holds U+0378, a character no font has, so the list must report the
# replacement glyph exactly once (that one character), which also shows
# that the list was drawn and observed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
LIB="$(dirname "${BASH_SOURCE[0]}")/lib"
layout() { "$PYTHON" "$LIB/layout.py" "$@"; }

start_window_manager

export VELM_DATA_DIR="$WORK/data"
mkdir -p "$VELM_DATA_DIR/Notes" "$WORK/bin"
# Entries as a backup of the program holds them: each folder as "<path>/",
# then its files, names in UTF-8.
"$PYTHON" - "$WORK/notes_20261217_010203.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("鸚鵡螺/", "")
    z.writestr("鸚鵡螺/鸚鵡.txt", "hello")
    z.writestr("麒麟.txt", "x")
    z.writestr("對照\u0378.txt", "c")
PY
printf '#!/bin/sh\nprintf "%%s\\n" "%s"\n' "$WORK/notes_20261217_010203.zip" >"$WORK/bin/zenity"
chmod +x "$WORK/bin/zenity"
export PATH="$WORK/bin:$PATH"
export VELM_LOG="velmora=info,velmora::ui::fonts=debug"

start_program "$VELM_DATA_DIR" "$WORK/app.log"
APP_PID="$STARTED_PID"
window="$STARTED_WINDOW"
sleep 2
eval "$(xdotool getwindowgeometry --shell "$window")"

park
shot "$WORK/start.xwd"
# The toolbar's groups are divided by separators; Restore is the second
# button of the fourth group (after Backup).
mapfile -t groups < <(layout ink-groups "$WORK/start.xwd" 6 42 2 $((WIDTH - 180)))
separators=0 after=0 restore_x=""
for g in "${groups[@]}"; do
  read -r a b kind <<<"$g"
  if [ "$kind" = line ]; then separators=$((separators + 1)); after=0; continue; fi
  [ "$separators" -eq 3 ] || continue
  after=$((after + 1))
  if [ "$after" -eq 2 ]; then restore_x=$(((a + b) / 2)); break; fi
done
[ -n "$restore_x" ] || fail "no Restore button after the third separator (${groups[*]})"
click "$window" "$restore_x" 24
park
shot "$WORK/menu.xwd"
# The menu opens below the button; its first line is "Restore from backup…".
mapfile -t found < <("$PYTHON" "$LIB/regions.py" window-lines "$WORK/start.xwd" "$WORK/menu.xwd" 44 "$WIDTH")
[ "${#found[@]}" -ge 2 ] || fail "the Restore menu did not open (${found[*]})"
read -r mx0 _ _ _ <<<"${found[0]}"
read -r l0 l1 <<<"${found[1]}"
click "$window" $((mx0 + 30)) $(((l0 + l1) / 2))
park
# The stand-in picker answers at once; the preview follows the inspection.
box=""
for _ in $(seq 50); do
  shot "$WORK/dialog.xwd"
  # Until a dialog dims the window, all of it is bright.
  read -r dx0 dy0 dx1 dy1 < <("$PYTHON" "$LIB/pixels.py" bright-box "$WORK/dialog.xwd") || true
  if [ -n "${dx1:-}" ] && [ $((dx1 - dx0)) -lt $((WIDTH * 4 / 5)) ]; then box=1; break; fi
  sleep 0.2
done
[ -n "$box" ] || fail "no restore preview opened"
# Its sections start closed; the first header is "New files".
mapfile -t bands < <(layout filled-bands "$WORK/dialog.xwd" $((dx0 + 2)) $((dy0 + 2)) $((dx1 - 2)) $((dy1 - 2)))
[ "${#bands[@]}" -ge 3 ] || fail "the preview shows ${#bands[@]} section headers, expected 3"
read -r h0 h1 <<<"${bands[0]}"
click "$window" $(((dx0 + dx1) / 2)) $(((h0 + h1) / 2))
park
sleep 1

# The last report for the list of new files: the one character no font has.
last="$(grep 'replacement glyph drawn' "$WORK/app.log" | grep '##velm-dialog/##list' | tail -1 || true)"
[ -n "$last" ] || fail "the list of new files was not drawn (or not observed)"
case "$last" in
  *"drawn 1 times in window"*) ;;
  *) fail "the names of the backup draw with the replacement glyph: $last" ;;
esac

kill -TERM "$APP_PID"
for _ in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
wait "$APP_PID" || true
echo "ok"
