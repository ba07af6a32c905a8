# Shared by the smoke scripts: starts the program given as $1 under a
# private Xvfb with a fresh data folder and waits for its window. Leaves
# PROGRAM, WORK, XVFB_PID, APP_PID and window set, `fail` defined and a
# clean-up trap in place.
PROGRAM="$(realpath "$1")"
WORK="$(mktemp -d)"
XVFB_PID=""
APP_PID=""
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$WORK/app.log" ] && sed 's/^/  app: /' "$WORK/app.log" >&2; exit 1; }

# A private X server on a free display number.
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$WORK/display")"
export VELM_DATA_DIR="$WORK/data"
export VELM_LOG_STYLE=never
unset VELM_LOG XDG_CONFIG_HOME || true

"$PROGRAM" >"$WORK/app.log" 2>&1 &
APP_PID=$!
window=""
for _ in $(seq 300); do
  window="$(xdotool search --pid "$APP_PID" 2>/dev/null | head -1 || true)"
  [ -n "$window" ] && break
  kill -0 "$APP_PID" 2>/dev/null || fail "velmora ended before opening its window"
  sleep 0.1
done
[ -n "$window" ] || fail "no window appeared"
sleep 2
