# Headless runs of the real binary: without any display it falls back to a headless
# window, renders the frames TESSAROK_FRAMES asks for, writes the capture, prints exactly
# the system's start-up messages and exits 0. stderr holds only the stand-in's own notice,
# which says how to stop a run and capture frames when neither is set, and Ctrl+C stops it.
set -euo pipefail
source "$(dirname "$0")/tools/stand_in_report.bash"
tessarok=$(realpath "$1")
source_root=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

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
# default disposition restored, as a terminal's Ctrl+C has it) ends the run.
(cd "$source_root/effects" && exec env --default-signal=INT "${no_display[@]}" -u TESSAROK_FRAMES -u TESSAROK_CAPTURE \
  TESSAROK_VSYNC=0 "$tessarok") >"$work/interrupted.stdout" 2>"$work/interrupted.stderr" &
pid=$!
for _ in $(seq 600); do
  grep -q TESSAROK_CAPTURE "$work/interrupted.stderr" && break
  sleep 0.1
done
kill -INT "$pid"
rc=0
wait "$pid" || rc=$?
[ "$rc" -eq 130 ] || fail "interrupted: exit status $rc, not the end by SIGINT (130)"
for hint in "headless" "Ctrl+C" "TESSAROK_FRAMES=N" "TESSAROK_CAPTURE=FILE.png"; do
  grep -qF "$hint" "$work/interrupted.stderr" || fail "interrupted: the notice does not mention $hint"
done
only_standin_lines interrupted
echo "headless_run: ok"
