#!/usr/bin/env bash
# The window carries the program's icon (_NET_WM_ICON, 256 × 256 pixels,
# the embedded image) soon after it opens; the icon is set once the first
# frame is on the screen, so it is waited for rather than read at once.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

data="$WORK/data"
mkdir -p "$data"
start_program "$data" "$WORK/app.log"

icon=""
for _ in $(seq 100); do
  icon="$(xprop -len 1000000 -id "$STARTED_WINDOW" -f _NET_WM_ICON 32c '=$0+\n' _NET_WM_ICON 2>/dev/null || true)"
  case "$icon" in *=[0-9]*) break ;; esac
  sleep 0.1
done
case "$icon" in
  '_NET_WM_ICON(CARDINAL)=256, 256, '*) ;;
  *) fail "the window has no 256 × 256 icon: $(printf '%s' "$icon" | head -c 80)" ;;
esac
# The pixels are the image's, not an empty square: its corners are
# transparent and its middle is not.
printf '%s' "$icon" >"$WORK/icon.txt"
"$PYTHON" - "$WORK/icon.txt" <<'PY' || fail "the icon's pixels are not the program's image"
import sys
text = open(sys.argv[1]).read().split("=", 1)[1]
values = [int(v) for v in text.replace(" ", "").replace("\n", "").split(",") if v]
w, h, px = values[0], values[1], values[2:]
assert len(px) == w * h, len(px)
alpha = lambda x, y: (px[y * w + x] >> 24) & 0xFF
assert alpha(0, 0) == 0 and alpha(w - 1, h - 1) == 0, "corners"
assert alpha(w // 2, h // 2) == 255, "middle"
PY

kill -TERM "$STARTED_PID"
status=0
wait "$STARTED_PID" || status=$?
[ "$status" -eq 0 ] || fail "velmora ended with status $status"
echo "ok"
