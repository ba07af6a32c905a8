#!/usr/bin/env bash
# A settings folder that cannot be created ends the start with a message
# in the user's language (Chinese by default) that names the folder, and
# status 1.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

mkdir -p "$WORK/home"
printf 'a file where the configuration folder should be\n' >"$WORK/config-file"
status=0
HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config-file" XDG_DATA_HOME="$WORK/home/data" \
  PATH="$WORK/no-programs" "$PROGRAM" >"$WORK/app.log" 2>&1 &
pid=$!
STARTED_PIDS+=("$pid")
close_startup_message "$pid"
wait "$pid" || status=$?
[ "$status" -eq 1 ] || fail "the start ended with status $status, not 1"
grep -q "Velmora 無法建立所需的資料夾：creating $WORK/config-file/Velmora: Not a directory" "$WORK/app.log" ||
  fail "the message does not name the settings folder in Chinese"
echo "ok"
