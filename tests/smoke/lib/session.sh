# Shared by the one-window smoke scripts: starts the program given as $1
# under a private Xvfb with a fresh data folder and waits for its window.
# Leaves PROGRAM, WORK, VELM_DATA_DIR, APP_PID and window set, besides what
# lib/common.sh gives.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
export VELM_DATA_DIR="$WORK/data"
start_program "$VELM_DATA_DIR" "$WORK/app.log"
APP_PID="$STARTED_PID"
window="$STARTED_WINDOW"
sleep 2
