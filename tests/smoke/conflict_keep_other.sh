#!/usr/bin/env bash
# Under a private Xvfb, with single mouse clicks: a conflict copy beside its
# note; the sync indicator opens the Cloud Sync window, its "Resolve
# conflicts" button the conflicts window, one click selects the copy and
# one click on "Keep cloud / other" keeps it. The note must then hold the
# copy's bytes exactly: Big5 text, a byte-order mark, CRLF line ends and a
# NUL byte, which a round trip through text would have garbled.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/session.sh"
REGIONS="$(dirname "${BASH_SOURCE[0]}")/lib/regions.py"
regions() { "$PYTHON" "$REGIONS" "$@"; }

notes="$VELM_DATA_DIR/Notes"
copy="n_conflict_pc_20261215_100405.txt"
printf '\xa4\xa4\xa4\xe5 mine\r\n' >"$notes/n.txt"
printf '\xef\xbb\xbfone\r\n\xa4\xe5 \xb6\xb3\xba\xdd theirs\r\n\x00end' >"$notes/$copy"
cp "$notes/$copy" "$WORK/copy.bytes"

eval "$(xdotool getwindowgeometry --shell "$window")"
shot() { xwd -id "$window" -silent >"$1"; }
# Away from every widget: the bottom left corner of the status bar.
park() { xdotool mousemove --window "$window" 2 $((HEIGHT - 2)); sleep 0.3; }
bytes_of() { od -An -tx1 -v "$1" | tr -s ' \n' ' '; }

# The tree shows both files before the first picture (nothing else may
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
# then, in the left column, the copy.
mapfile -t found < <(regions window-lines "$WORK/cloud.xwd" "$WORK/conflicts.xwd" 50 "$cx0")
[ "${#found[@]}" -ge 3 ] || fail "the conflicts window lists no copy (${found[*]})"
read -r wx0 wy0 wx1 wy1 <<<"${found[0]}"
read -r l0 l1 <<<"${found[2]}"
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
click "$window" $(((b0 + b1) / 2)) $(((by0 + by1) / 2))

[ ! -e "$notes/$copy" ] || fail "the copy is still beside the note"
[ "$(bytes_of "$notes/n.txt")" = "$(bytes_of "$WORK/copy.bytes")" ] ||
  fail "note bytes differ: expected [$(bytes_of "$WORK/copy.bytes")] got [$(bytes_of "$notes/n.txt")]"

kill -TERM "$APP_PID"
for _ in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
wait "$APP_PID" || true
APP_PID=""
echo "ok"
