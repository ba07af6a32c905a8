# Shared by the smoke scripts: the program given as $1, a private Xvfb (of
# size $SMOKE_SCREEN when set), a work folder, `fail`, helpers to start the program and to close what it
# shows, and a clean-up trap that ends everything started here. Leaves
# PROGRAM, WORK, DISPLAY and PYTHON set.
PROGRAM="$(realpath "$1")"
WORK="$(mktemp -d)"
XVFB_PID=""
STARTED_PIDS=()
cleanup() {
  local pid
  for pid in "${STARTED_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
# Prints the reason and every log of the work folder, then fails the test.
fail() {
  echo "FAIL: $*" >&2
  local log
  for log in "$WORK"/*.log; do
    [ -f "$log" ] && sed "s/^/  $(basename "$log" .log): /" "$log" >&2
  done
  exit 1
}

# The system's Python for the pixel helpers: a version manager's shim
# first in PATH can take seconds to start.
PYTHON=/usr/bin/python3
[ -x "$PYTHON" ] || PYTHON=python3

# A private X server on a free display number. Without -noreset the server
# resets whenever its last client leaves, and a client that connects during
# the reset is turned away: the window manager, started while a probe of the
# screen comes and goes, then fails to open the display.
Xvfb -displayfd 3 -screen 0 "${SMOKE_SCREEN:-1400x900x24}" -nolisten tcp -noreset 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$WORK/display")"
export VELM_LOG_STYLE=never
unset VELM_LOG XDG_CONFIG_HOME || true

# start_window_manager: starts openbox on the private display, as a user's
# desktop has a manager that frames and places windows, and waits until
# it has taken the screen.
start_window_manager() {
  command -v openbox >/dev/null || fail "openbox is not installed (scripts/install-deps.sh)"
  openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
  STARTED_PIDS+=("$!")
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  fail "openbox did not start"
}

# shot FILE: the window "$window" as it is now, in xwd's format.
shot() { xwd -id "$window" -silent >"$1"; }
# park: the pointer away from every widget, at the bottom left corner of
# the status bar (HEIGHT from xdotool getwindowgeometry --shell).
park() { xdotool mousemove --window "$window" 2 $((HEIGHT - 2)); sleep 0.3; }

# start_program DATA_DIR LOG: starts the program with its own data folder,
# output into LOG, and waits for its window. Sets STARTED_PID and
# STARTED_WINDOW.
start_program() {
  VELM_DATA_DIR="$1" "$PROGRAM" >"$2" 2>&1 &
  STARTED_PID=$!
  STARTED_PIDS+=("$STARTED_PID")
  STARTED_WINDOW=""
  for _ in $(seq 300); do
    STARTED_WINDOW="$(xdotool search --pid "$STARTED_PID" 2>/dev/null | head -1 || true)"
    [ -n "$STARTED_WINDOW" ] && return 0
    kill -0 "$STARTED_PID" 2>/dev/null || fail "velmora ended before opening its window"
    sleep 0.1
  done
  # What the screen holds instead (a message box shows why the program
  # waits), for the report.
  xwininfo -root -tree 2>&1 | grep -v '(has no name)' | sed 's/^/  screen: /' >&2 || true
  fail "no window appeared"
}

# close_startup_message PID: a start that ends at once may first show a
# message titled "Velmora" (from a message box program, found by its
# title, or a window of its own, found by its process: SDL gives its title
# as UTF-8, which xdotool matches only in a UTF-8 locale). Closes it the
# way a user does, with Enter; a message that ignores Enter is closed like
# a window, and one that stays fails the test. Returns once the process
# has ended.
close_startup_message() {
  local pid="$1" box="" tries
  for _ in $(seq 150); do
    kill -0 "$pid" 2>/dev/null || return 0
    box="$(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | head -1 || true)"
    [ -n "$box" ] || box="$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1 || true)"
    [ -n "$box" ] && break
    sleep 0.1
  done
  [ -n "$box" ] || fail "start-up ($pid) neither ended nor showed a message"
  xdotool windowfocus --sync "$box" 2>/dev/null || true
  xdotool key Return
  for tries in 1 2; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
    [ "$tries" -eq 1 ] && { xdotool windowkill "$box" 2>/dev/null || true; }
  done
  fail "the start-up message of $pid did not close"
}

# Keys are held for a moment: the toolkit samples key and button state
# once per frame, so a press and release within one frame would go unseen.
# The hold is timed inside one xdotool run: held much longer (a second
# program started under load) a key repeats.
key() { xdotool keydown "$1" sleep 0.1 keyup "$1" sleep 0.7; }
# xdotool types a character that has no key by mapping a spare key to it
# and mapping that key back right after the press; a program that reads
# the press after the mapping went back (a busy machine) sees no character.
# So each such character first gets a key of its own for the session.
hold_keys_for() {
  local point keysym spare
  for point in $(printf '%s' "$1" | iconv -f UTF-8 -t UTF-32LE | od -An -v -tx4 --endian=little); do
    [ $((16#$point)) -gt 127 ] || continue
    keysym=$(printf 'U%04X' $((16#$point)))
    xmodmap -pke | grep -qw "$keysym" && continue
    spare=$(xmodmap -pke | awk 'NF == 3 { code = $2 } END { print code }')
    [ -n "$spare" ] || fail "no spare key for $keysym"
    xmodmap -e "keycode $spare = $keysym"
  done
}
type_text() { hold_keys_for "$1"; xdotool type --delay 60 "$1"; sleep 0.7; }
# click WINDOW X Y: a left click at a point of the window.
click() { xdotool mousemove --window "$1" "$2" "$3" sleep 0.3 mousedown 1 sleep 0.15 mouseup 1 sleep 0.7; }
