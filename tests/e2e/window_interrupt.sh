# Ctrl+C (SIGINT) ends the program in its window as Escape does: exit code 0, the start-up
# messages alone on stdout, and on the way out the last presented frame captured and the
# call record finished.
source "$(dirname "$0")/tools/xvfb_session.bash"

start_xvfb
export TESSAROK_CAPTURE="$session_dir/last.png" TESSAROK_CALL_RECORD="$session_dir/calls.txt"
start_tessarok
find_window >/dev/null
for _ in $(seq 600); do
  [ "$(grep -c '\.Present(' "$TESSAROK_CALL_RECORD" 2>/dev/null)" -ge 2 ] && break
  sleep 0.1
done
kill -INT "$app_pid"
expect_clean_exit "SIGINT"
cmp "$session_dir/stdout" "$(dirname "$0")/startup_stdout.txt" || fail "stdout differs from the expected messages"
[ "$(identify -format '%w x %h' "$TESSAROK_CAPTURE")" = "1280 x 720" ] || fail "no capture of the last frame"
[ "$(tail -n1 "$TESSAROK_CALL_RECORD")" = "CloseHandle(Event#1)" ] || fail "the call record does not end with the shutdown"
echo "window_interrupt: ok"
