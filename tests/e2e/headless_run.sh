# Headless runs of the real binary: without any display it falls back to a headless
# window, renders the frames TESSAROK_FRAMES asks for, writes the capture, prints exactly
# the system's start-up messages and exits 0. stderr holds only the stand-in's own notice,
# which says how to stop a run and capture frames when neither is set, and Ctrl+C (or
# SIGTERM) ends it as Escape does.
source "$(dirname "$0")/tools/headless_session.bash"

run_headless() {
  local name=$1
  shift
  (cd "$source_root/effects" && env "$@" TESSAROK_FRAMES=3 TESSAROK_VSYNC=0 TESSAROK_CAPTURE="$work/$name.png" \
    timeout 120 "$tessarok") >"$work/$name.stdout" 2>"$work/$name.stderr" ||
    { cat "$work/$name.stderr" >&2; fail "$name: exit code $?"; }
  check_stand_in_report "$work/$name.stderr" "$name"
  cmp "$work/$name.stdout" "$(dirname "$0")/startup_stdout.txt" || fail "$name: stdout differs from the expected messages"
  [ "$(identify -format '%w x %h' "$work/$name.png")" = "1280 x 720" ] || fail "$name: capture is not 1280 x 720"
  local colours
  colours=$(convert "$work/$name.png" -format '%k' info:)
  [ "$colours" -gt 100 ] || fail "$name: the captured frame has only $colours colours, not the scene"
  only_standin_lines "$name"
}

only_standin_lines() {
  local stray
  stray=$(grep -Ev '^(Win32|D3D12) stand-in: ' "$work/$1.stderr" || true)
  [ -z "$stray" ] || fail "$1: stderr holds lines that are not the stand-in's: $stray"
}

# XDG_RUNTIME_DIR unset as well: SDL's drivers complain about it when probed with no display.
no_display=(-u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u TESSAROK_HEADLESS)
run_headless no_display "${no_display[@]}"
run_headless forced TESSAROK_HEADLESS=1
grep -q "headless" "$work/no_display.stderr" || fail "no_display: the headless fallback was not announced on stderr"

# Neither a frame count nor a capture: the notice tells how to have them, and SIGINT (the
# default disposition restored, as a terminal's Ctrl+C has it) ends the run as Escape would.
start_unbounded() {
  local name=$1
  shift
  (cd "$source_root/effects" && exec env --default-signal=INT "${no_display[@]}" -u TESSAROK_FRAMES "$@" \
    TESSAROK_VSYNC=0 "$tessarok") >"$work/$name.stdout" 2>"$work/$name.stderr" &
  pid=$!
}

# Ends the run started last with the signal, once ready says so (polled, a hang guard
# only), and expects the end that Escape gives: exit code 0 and the start-up messages.
signal_when() {
  local name=$1 signal=$2 ready=$3 rc=0
  for _ in $(seq 600); do
    eval "$ready" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -"$signal" "$pid"
  wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || { cat "$work/$name.stderr" >&2; fail "$name: exit status $rc after SIG$signal, not 0"; }
  check_stand_in_report "$work/$name.stderr" "$name"
  cmp "$work/$name.stdout" "$(dirname "$0")/startup_stdout.txt" || fail "$name: stdout differs from the expected messages"
}

start_unbounded interrupted -u TESSAROK_CAPTURE
signal_when interrupted INT 'grep -q TESSAROK_CAPTURE "$work/interrupted.stderr"'
for hint in "headless" "Ctrl+C" "TESSAROK_FRAMES=N" "TESSAROK_CAPTURE=FILE.png"; do
  grep -qF "$hint" "$work/interrupted.stderr" || fail "interrupted: the notice does not mention $hint"
done
only_standin_lines interrupted

# Ctrl+C and a request to terminate both end a recorded run through the same shutdown:
# the capture is written and the call record, which grows in its file while the program
# runs, ends as a run ended by TESSAROK_FRAMES ends.
(cd "$source_root/effects" && TESSAROK_FRAMES=1 TESSAROK_VSYNC=0 TESSAROK_CALL_RECORD="$work/frames.calls" \
  timeout 120 "$tessarok") >/dev/null 2>&1 || fail "the run of one frame failed"
last_call=$(tail -n1 "$work/frames.calls")
for signal in INT TERM; do
  name=sig$signal
  start_unbounded "$name" TESSAROK_CAPTURE="$work/$name.png" TESSAROK_CALL_RECORD="$work/$name.calls"
  signal_when "$name" "$signal" '[ "$(grep -c "\.Present(" "$work/$name.calls" 2>/dev/null)" -ge 3 ]'
  [ "$(grep -c '\.Present(' "$work/$name.calls")" -ge 3 ] || fail "$name: the record did not grow while the program ran"
  [ "$(tail -n1 "$work/$name.calls")" = "$last_call" ] || fail "$name: the record does not end with the shutdown"
  [ "$(identify -format '%w x %h' "$work/$name.png")" = "1280 x 720" ] || fail "$name: no capture of the last frame"
  only_standin_lines "$name"
done
echo "headless_run: ok"
