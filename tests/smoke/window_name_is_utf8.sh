#!/usr/bin/env bash
# The window's X11 name (WM_NAME), read by Xlib clients that find windows
# by name, has the type UTF8_STRING, as _NET_WM_NAME has, and holds the
# title with its Chinese note name; a search by that name finds the window.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

data="$WORK/data"
mkdir -p "$data/Notes"
printf '旅行計畫\n' >"$data/Notes/旅行計畫.txt"
printf 'language = "zh"\nstartup_open = "last_note"\nlast_opened = "旅行計畫.txt"\n' >"$data/config.toml"
start_program "$data" "$WORK/app.log"

name=""
for _ in $(seq 100); do
  name="$(xprop -id "$STARTED_WINDOW" WM_NAME 2>/dev/null || true)"
  case "$name" in *旅行計畫*) break ;; esac
  sleep 0.1
done
case "$name" in
  'WM_NAME(UTF8_STRING) = '*旅行計畫*) ;;
  *) fail "WM_NAME is not the UTF8_STRING title with the note's name: $name" ;;
esac
net="$(xprop -id "$STARTED_WINDOW" _NET_WM_NAME)"
[ "${net#*= }" = "${name#*= }" ] || fail "WM_NAME ($name) differs from _NET_WM_NAME ($net)"
found="$(LC_ALL=C.UTF-8 xdotool search --name '旅行計畫' 2>/dev/null || true)"
printf '%s\n' "$found" | grep -qx "$STARTED_WINDOW" || fail "no window found by its name: '$found'"

kill -TERM "$STARTED_PID"
status=0
wait "$STARTED_PID" || status=$?
[ "$status" -eq 0 ] || fail "velmora ended with status $status"
echo "ok"
