# Headless runs of the real binary: without any display it falls back to a headless
# window, renders the frames TESSAROK_FRAMES asks for, writes the capture, prints exactly
# the system's start-up messages and exits 0.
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
}

run_headless no_display -u DISPLAY -u WAYLAND_DISPLAY -u TESSAROK_HEADLESS
run_headless forced TESSAROK_HEADLESS=1
grep -q "headless" "$work/no_display.stderr" || fail "no_display: the headless fallback was not announced on stderr"
echo "headless_run: ok"
