# F5 recompiles the effects while the program runs: an edited effect1.hlsl that paints
# a flat colour shows at once, also when the compiler's helper processes were killed while
# idle, and restoring the file and pressing F5 brings the scene back.
source "$(dirname "$0")/tools/xvfb_session.bash"

start_xvfb

work="$session_dir/effects"
mkdir -p "$work"
cp "$source_root/effects/effect0.hlsl" "$source_root/effects/effect1.hlsl" "$work/"
cp "$work/effect1.hlsl" "$session_dir/effect1.original"

# The same effect with a pixel shader that paints opaque magenta.
write_flat_effect1() {
  sed 's/\bPSMain(/LitPSMain(/' "$session_dir/effect1.original" >"$work/effect1.hlsl"
  printf '\nfloat4 PSMain(float4 position : SV_Position) : SV_Target { return float4(1, 0, 1, 1); }\n' \
    >>"$work/effect1.hlsl"
}

# The compile server and its worker killed while idle (the kernel's OOM killer does the
# same), then the edit: the next F5 must show it all the same.
kill_helpers_and_write_flat_effect1() {
  local server worker
  server=$(pgrep -P "$app_pid" | head -n1) || true
  worker=$(pgrep -P "$server" | head -n1) || true
  [ -n "$server" ] && [ -n "$worker" ] || fail "no compile server and worker found"
  kill -9 "$worker" "$server"
  write_flat_effect1
}

pixel() {
  convert "$1" -alpha off -format "%[pixel:p{$2,$3}]" info:
}

# Every presented frame is captured, numbered; the newest is being written while its
# successor does not exist yet, so the newest whole one is the one before. Older frames are
# removed as they are passed. Prints that frame's path, or nothing before two frames.
newest_whole_frame() {
  local frames=$1 last
  last=$(find "$frames" -name 'frame*.png' -printf '%f\n' | sed 's/^frame\([0-9]*\)\.png$/\1/' | sort -n | tail -1)
  [ -n "$last" ] && [ "$last" -gt 0 ] || return 0
  find "$frames" -name 'frame*.png' -printf '%f\n' | sed 's/^frame\([0-9]*\)\.png$/\1/' |
    awk -v keep=$((last - 1)) '$1 < keep' | sed "s|.*|$frames/frame&.png|" | xargs -r rm -f
  echo "$frames/frame$((last - 1)).png"
}

# Polls the frames until the centre pixel of the newest whole one satisfies TEST (a command
# given the colour); bounded, as a loaded machine may take a while to start and to reload.
wait_for_centre() {
  local frames=$1 test=$2 what=$3 frame colour=
  for _ in $(seq 600); do
    frame=$(newest_whole_frame "$frames")
    if [ -n "$frame" ]; then
      colour=$(pixel "$frame" 640 360)
      "$test" "$colour" && return 0
    fi
    kill -0 "$app_pid" 2>/dev/null || fail "$what: the program ended"
    sleep 0.1
  done
  fail "$what: the newest frame's centre is still ${colour:-missing} after 60 s"
}
any_colour() { true; }
is_magenta() { [ "$1" = "srgb(255,0,255)" ]; }
is_not_magenta() { ! is_magenta "$1"; }

# Starts the program, waits for its first frames, makes the edit, presses F5 and waits until
# the frames show it, then ends the program with Escape; the last presented frame is copied
# to CAPTURE.
run_once() {
  local capture=$1 edit=$2 shows_edit=$3 frames
  frames=$(mktemp -d -p "$session_dir")
  export TESSAROK_CAPTURE=$frames/frame%d.png
  start_tessarok "$work"
  local window
  window=$(find_window)
  focus_window "$window"
  wait_for_centre "$frames" any_colour "before the edit"
  "$edit"
  xdotool key F5
  wait_for_centre "$frames" "$shows_edit" "after the edit and F5"
  xdotool key Escape
  expect_clean_exit "Escape"
  local last
  last=$(find "$frames" -name 'frame*.png' -printf '%f\n' | sed 's/^frame\([0-9]*\)\.png$/\1/' | sort -n | tail -1)
  [ -n "$last" ] || fail "no frame captured"
  cp "$frames/frame$last.png" "$capture"
}

# Run 1: the shipped scene, then the helpers killed, the flat edit and F5.
run_once "$session_dir/flat.png" kill_helpers_and_write_flat_effect1 is_magenta
for point in "10 10" "640 360" "1200 700"; do
  # shellcheck disable=SC2086
  colour=$(pixel "$session_dir/flat.png" $point)
  [ "$colour" = "srgb(255,0,255)" ] || fail "after F5 with a flat effect1, pixel ($point) is $colour"
done

# Run 2: starts from the flat file, restores the original and presses F5.
restore_effect1() { cp "$session_dir/effect1.original" "$work/effect1.hlsl"; }
run_once "$session_dir/restored.png" restore_effect1 is_not_magenta
magenta=$(convert "$session_dir/restored.png" -alpha off -fill black +opaque 'rgb(255,0,255)' -fill white -opaque 'rgb(255,0,255)' \
  -format '%[fx:mean]' info:)
[ "$magenta" = "0" ] || fail "after restoring effect1.hlsl and F5, magenta still covers $magenta of the frame"
colours=$(convert "$session_dir/restored.png" -format '%k' info:)
[ "$colours" -gt 100 ] || fail "after restoring effect1.hlsl and F5, the frame has only $colours colours"
echo "effect_reload: ok"
