# A compile that would run for ever or take all memory is stopped at its bound: the program
# presents frames, prints the bound's message for that file and goes on, at start-up and on
# F5; an Escape pressed during such a compile ends it with 0 once the compile returns. And
# the compiler's helper processes end with the program, even when it is killed.
source "$(dirname "$0")/tools/xvfb_session.bash"

start_xvfb

work="$session_dir/effects"
mkdir -p "$work"
cp "$source_root/effects/effect0.hlsl" "$source_root/effects/effect1.hlsl" "$work/"
# Each macro level doubles the preprocessor's work: 2^40 expansions for the #if.
{
  echo '#define A0 1+'
  for level in $(seq 40); do echo "#define A$level A$((level - 1)) A$((level - 1))"; done
  printf '#if A40 0\n#endif\n'
} >"$work/effect2.hlsl"

time_message='INFO : effect2.hlsl: error: the compile took longer than 2 s and was stopped (TESSAROK_COMPILE_SECONDS)'
memory_message='INFO : effect2.hlsl: error: out of memory: the compile needed more than 100 MB and was stopped (TESSAROK_COMPILE_MEGABYTES)'

# Prints the compile server's pid and its worker's once the worker has been busy for half a
# second (compiling effect2: the other files' outcomes are kept or quick).
busy_helpers() {
  local server worker
  for _ in $(seq 600); do
    server=$(pgrep -P "$app_pid" | head -n1) || true
    worker=
    [ -n "$server" ] && worker=$(pgrep -P "$server" | head -n1) || true
    if [ -n "$worker" ] && [[ "$(ps -o stat= -p "$worker")" == R* ]]; then
      sleep 0.5
      if [[ "$(ps -o stat= -p "$worker")" == R* ]]; then
        echo "$server $worker"
        return 0
      fi
    fi
    sleep 0.1
  done
  fail "no busy compile worker found"
}

# Start-up, then F5 and, while effect2 compiles, Escape: each load stops the three compiles
# of effect2 at the bound (generous for the other files under a sanitizer on a busy
# machine), and the Escape ends the program after the load.
export TESSAROK_COMPILE_SECONDS=2
start_tessarok "$work"
window=$(find_window)
focus_window "$window"
wait_for_scene "$window"
xdotool key F5
busy_helpers >/dev/null
xdotool key Escape
expect_clean_exit "F5 and Escape during the bounded compiles"
count=$(grep -cxF "$time_message" "$session_dir/stdout" || true)
[ "$count" -eq 6 ] || { cat "$session_dir/stdout" >&2; fail "the time bound's message printed $count times, not 3 at start-up and 3 on F5"; }

# The memory bound, headless: one line of 1 MB, for which glslang takes some hundred megabytes.
memory="$session_dir/memory"
mkdir -p "$memory"
cp "$work/effect0.hlsl" "$work/effect1.hlsl" "$memory/"
{
  printf 'static const float x = '
  printf '1+%.0s' $(seq 500000)
  printf '1;\n'
} >"$memory/effect2.hlsl"
(cd "$memory" && TESSAROK_HEADLESS=1 TESSAROK_FRAMES=3 TESSAROK_COMPILE_SECONDS=60 TESSAROK_COMPILE_MEGABYTES=100 \
  timeout 120 "$tessarok") >"$session_dir/memory.stdout" 2>"$session_dir/memory.stderr" ||
  { cat "$session_dir/memory.stderr" >&2; fail "the run with the memory bound did not end with 0"; }
count=$(grep -cxF "$memory_message" "$session_dir/memory.stdout" || true)
[ "$count" -eq 3 ] || { cat "$session_dir/memory.stdout" >&2; fail "the memory bound's message printed $count times, not 3"; }

# kill -9 during such a compile: within a second no process of the program runs, its
# window is gone and the reader of its stderr pipe sees the end.
export TESSAROK_COMPILE_SECONDS=60
mkfifo "$session_dir/stderr.pipe"
(cat "$session_dir/stderr.pipe" >/dev/null && touch "$session_dir/stderr.ended") &
(cd "$work" && exec env -u TESSAROK_HEADLESS -u TESSAROK_FRAMES "$tessarok") >/dev/null 2>"$session_dir/stderr.pipe" &
app_pid=$!
find_window >/dev/null
read -r -a helpers <<<"$(busy_helpers)"
[ ${#helpers[@]} -eq 2 ] || fail "no busy compile worker found"
kill -9 "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=
sleep 1
for pid in "${helpers[@]}"; do
  state=$(ps -o stat= -p "$pid" || true)
  case "$state" in
    "" | Z*) ;;
    *) fail "a helper process ($pid, state $state) still runs a second after the program was killed" ;;
  esac
done
[ -z "$(xdotool search --name '^tessarok$' 2>/dev/null || true)" ] || fail "the window is still there a second after the kill"
[ -e "$session_dir/stderr.ended" ] || fail "the program's stderr pipe has not ended a second after the kill"
echo "compile_bounds: ok"
