# Sourced by the window end-to-end scripts: a private Xvfb display, the tessarok binary
# started in it from the effects folder, and helpers to find and drive its window.
# Everything started here is stopped when the script exits.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/stand_in_report.bash"

tessarok=$(realpath "$1")
source_root=$(realpath "$2")
tools_dir=$(dirname "$tessarok")
session_dir=$(mktemp -d)
xvfb_pid=
app_pid=

end_session() {
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then kill "$app_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$session_dir"
}
trap end_session EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Xvfb picks a free display number itself and writes it to the given descriptor, so
# several scripts can run at once. -noreset: by default the server resets whenever its last
# client leaves, and refuses connections meanwhile; the probes below (xdotool, xdpyinfo)
# come and go while the program under test is still connecting.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$session_dir/display" 2>"$session_dir/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    # The number is written once the server listens; a first client that connects proves
    # it answers, so the program under test never meets a server still starting.
    if [ -s "$session_dir/display" ] && xdpyinfo -display ":$(head -n1 "$session_dir/display")" >/dev/null 2>&1; then
      export DISPLAY=":$(head -n1 "$session_dir/display")"
      return 0
    fi
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$session_dir/xvfb.log" >&2
  fail "Xvfb did not start"
}

# Starts tessarok in the given folder (the shipped effects folder by default), with SIGINT
# at its default disposition, as a terminal's Ctrl+C finds it (a script's background job
# starts with it ignored).
start_tessarok() {
  local work_dir=${1:-$source_root/effects}
  mkdir -p "$work_dir"
  (cd "$work_dir" && exec env --default-signal=INT -u TESSAROK_HEADLESS -u TESSAROK_FRAMES "$tessarok") \
    >"$session_dir/stdout" 2>"$session_dir/stderr" &
  app_pid=$!
}

# Prints the id of the visible window titled "tessarok" once it is mapped.
find_window() {
  local id=
  for _ in $(seq 300); do
    kill -0 "$app_pid" 2>/dev/null || break
    id=$(xdotool search --onlyvisible --name '^tessarok$' 2>/dev/null | head -n1) || true
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { cat "$session_dir/stderr" >&2; fail "no visible window named tessarok"; }
  echo "$id"
}

# Waits until the window shows what the check (a command given the window's image on stdin)
# accepts: the program has loaded its effects and presents frames.
wait_for_window_image() {
  local window=$1 what=$2
  shift 2
  for _ in $(seq 600); do
    import -window "$window" png:- 2>/dev/null | "$@" && return 0
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$session_dir/stderr" >&2
  fail "the window never showed $what"
}

image_has_many_colours() {
  local colours
  colours=$(convert - -format '%k' info: 2>/dev/null) || return 1
  [ "${colours:-0}" -gt 100 ]
}

# The scene: more than 100 colours.
wait_for_scene() {
  wait_for_window_image "$1" "the scene" image_has_many_colours
}

focus_window() {
  xdotool windowfocus --sync "$1"
}

# Waits for the program to end by itself (a hang guard, not a timing requirement) and
# checks that it ended with exit code 0.
expect_clean_exit() {
  local rc=0
  for _ in $(seq 600); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$app_pid" 2>/dev/null; then fail "tessarok is still running after $1"; fi
  wait "$app_pid" || rc=$?
  app_pid=
  [ "$rc" -eq 0 ] || { cat "$session_dir/stderr" >&2; fail "tessarok exited with $rc after $1"; }
  check_stand_in_report "$session_dir/stderr" "after $1"
}
