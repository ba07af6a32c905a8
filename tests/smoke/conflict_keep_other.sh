#!/usr/bin/env bash
# Under a private Xvfb, with single mouse clicks and keys as a user gives
# them. Two notes, each with a conflict copy beside it; the program starts
# with n.txt open. The sync indicator opens the Cloud Sync window, its
# "Resolve conflicts" button the conflicts window.
# - One click selects n.txt's copy; Ctrl+E puts the open note in edit mode
#   (nothing typed), one click on "Keep cloud / other" keeps the copy and
#   Ctrl+S follows. The note must then hold the copy's bytes
#   exactly: Big5 text, a byte-order mark, CRLF line ends and a NUL byte,
#   which a round trip through text would have garbled (the reloaded note
#   is not UTF-8, so edit mode ends and the save writes nothing).
# - One click selects m.txt's copy, one "Merge manually"; a click into the
#   merge box, an emoji typed, and "Save merged result": the note must
#   hold the UTF-8 of the merge with that one character added, and its
#   characters above U+FFFF (an emoji, a CJK Extension B ideograph) intact.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
REGIONS="$(dirname "${BASH_SOURCE[0]}")/lib/regions.py"
regions() { "$PYTHON" "$REGIONS" "$@"; }

export VELM_DATA_DIR="$WORK/data"
notes="$VELM_DATA_DIR/Notes"
mkdir -p "$notes"
printf 'startup_open = "last_note"\nlast_opened = "n.txt"\n' >"$VELM_DATA_DIR/config.toml"
copy="n_conflict_pc_20261215_100405.txt"
printf 'plain mine\r\n' >"$notes/n.txt"
printf '\xef\xbb\xbfone\r\n\xa4\xe5 \xb6\xb3\xba\xdd theirs\r\n\x00end' >"$notes/$copy"
cp "$notes/$copy" "$WORK/copy.bytes"
merge_copy="m_conflict_pc_20261215_100405.txt"
printf 'top \xf0\x9f\x98\x80 \xf0\xa0\x80\x8b common\nmine\n' >"$notes/m.txt"
printf 'top \xf0\x9f\x98\x80 \xf0\xa0\x80\x8b common\ntheirs\n' >"$notes/$merge_copy"

start_program "$VELM_DATA_DIR" "$WORK/app.log"
APP_PID="$STARTED_PID"
window="$STARTED_WINDOW"
sleep 2

eval "$(xdotool getwindowgeometry --shell "$window")"
bytes_of() { od -An -tx1 -v "$1" | tr -s ' \n' ' '; }

# The tree shows every file before the first picture (nothing else may
# change between the pictures but the windows that open).
xdotool windowfocus --sync "$window" 2>/dev/null || true
key F5
sleep 1
park
shot "$WORK/start.xwd"
# The sync indicator ends the toolbar at its right edge.
click "$window" $((WIDTH - 40)) 24
park
shot "$WORK/cloud.xwd"
# Its window opens below the toolbar; the first button in it is "Resolve
# conflicts", beside the number of conflicts.
mapfile -t found < <(regions window-boxes "$WORK/start.xwd" "$WORK/cloud.xwd" 50 "$WIDTH")
[ "${#found[@]}" -ge 2 ] || fail "the Cloud Sync window shows no button (${found[*]})"
read -r cx0 _ _ _ <<<"${found[0]}"
read -r b0 by0 b1 by1 <<<"${found[1]}"
click "$window" $(((b0 + b1) / 2)) $(((by0 + by1) / 2))
park
sleep 0.5
shot "$WORK/conflicts.xwd"

# The conflicts window opens left of the Cloud Sync window: its title,
# then, in the left column, the copies (m.txt's first).
mapfile -t found < <(regions window-lines "$WORK/cloud.xwd" "$WORK/conflicts.xwd" 50 "$cx0")
[ "${#found[@]}" -ge 4 ] || fail "the conflicts window lists fewer than two copies (${found[*]})"
read -r wx0 wy0 wx1 wy1 <<<"${found[0]}"
read -r m0 m1 <<<"${found[2]}"
read -r l0 l1 <<<"${found[3]}"
click "$window" $((wx0 + 60)) $(((l0 + l1) / 2))
park
shot "$WORK/selected.xwd"

# The right column: the comparison, then the buttons "Keep local", "Keep
# cloud / other" and "Keep both" (no merge for Big5 text).
mid=$(((wx0 + wx1) / 2))
mapfile -t found < <(regions fill-boxes "$WORK/selected.xwd" $((mid + 4)) $((wy0 + 30)) $((wx1 - 4)) $((wy1 - 4)))
[ "${#found[@]}" -ge 3 ] || fail "expected the three choice buttons, found ${#found[@]} boxes"
read -r b0 by0 b1 by1 <<<"${found[1]}"
[ "$(bytes_of "$notes/n.txt")" != "$(bytes_of "$WORK/copy.bytes")" ] || fail "the note held the copy's bytes before the click"
# The open note goes into edit mode now (its blinking caret would have
# shown in the pictures compared above).
key ctrl+e
click "$window" $(((b0 + b1) / 2)) $(((by0 + by1) / 2))

[ ! -e "$notes/$copy" ] || fail "the copy is still beside the note"
[ "$(bytes_of "$notes/n.txt")" = "$(bytes_of "$WORK/copy.bytes")" ] ||
  fail "note bytes differ: expected [$(bytes_of "$WORK/copy.bytes")] got [$(bytes_of "$notes/n.txt")]"
# The note was open in edit mode: saving now must not write it back.
key ctrl+s
sleep 0.5
[ "$(bytes_of "$notes/n.txt")" = "$(bytes_of "$WORK/copy.bytes")" ] ||
  fail "after Ctrl+S the note bytes differ: expected [$(bytes_of "$WORK/copy.bytes")] got [$(bytes_of "$notes/n.txt")]"

# m.txt's copy, still first in the list; then "Merge manually", the fourth
# button.
click "$window" $((wx0 + 60)) $(((m0 + m1) / 2))
park
shot "$WORK/merge-selected.xwd"
mapfile -t found < <(regions fill-boxes "$WORK/merge-selected.xwd" $((mid + 4)) $((wy0 + 30)) $((wx1 - 4)) $((wy1 - 4)))
[ "${#found[@]}" -ge 4 ] || fail "expected four choice buttons for UTF-8 text, found ${#found[@]} boxes"
read -r b0 by0 b1 by1 <<<"${found[0]}"
read -r g0 gy0 g1 gy1 <<<"${found[3]}"
click "$window" $(((g0 + g1) / 2)) $(((gy0 + gy1) / 2))
park
shot "$WORK/merging.xwd"
# The merge box takes the place of the comparison above the buttons; a
# click on its first line, then one character typed.
click "$window" $((mid + 40)) $((by0 - 300))
type_text "$(printf '\xf0\x9f\x98\x80')"
park
shot "$WORK/typed.xwd"
mapfile -t found < <(regions fill-boxes "$WORK/typed.xwd" $((mid + 4)) $((wy0 + 30)) $((wx1 - 4)) $((wy1 - 4)))
[ "${#found[@]}" -ge 2 ] || fail "expected the merge buttons, found ${#found[@]} boxes"
read -r b0 by0 b1 by1 <<<"${found[0]}"
click "$window" $(((b0 + b1) / 2)) $(((by0 + by1) / 2))

[ ! -e "$notes/$merge_copy" ] || fail "the merged copy is still beside the note"
# The merge template with the one typed emoji somewhere in it.
"$PYTHON" - "$notes/m.txt" <<'PY' || fail "merged note bytes: [$(bytes_of "$notes/m.txt")]"
import sys
got = open(sys.argv[1], "rb").read()
template = "top 😀 𠀋 common\n<<<<<<< {}\nmine\n=======\ntheirs\n>>>>>>> {}\n"
expected = [template.format(a, b).encode() for a, b in (("這台電腦", "另一個版本"), ("This device", "Other version"))]
emoji = "😀".encode()
ok = any(got[:i] + got[i + len(emoji):] in expected for i in range(len(got)) if got.startswith(emoji, i))
sys.exit(0 if ok and b"\xef\xbf\xbd" not in got and b"\0" not in got else 1)
PY

kill -TERM "$APP_PID"
for _ in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
wait "$APP_PID" || true
APP_PID=""
echo "ok"
