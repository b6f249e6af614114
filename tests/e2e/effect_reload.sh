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

# Presses F5, then waits until the program has certainly shown a few frames after it.
reload_and_settle() {
  xdotool key F5
  sleep 2
}

image_is_magenta() {
  [ "$(convert - -alpha off -format '%[pixel:p{640,360}]' info: 2>/dev/null)" = "srgb(255,0,255)" ]
}

# Once the window shows what the check given as $3 accepts (the program has loaded its
# effects and presents frames), the edit ($2), F5 and Escape.
run_once() {
  local capture=$1
  export TESSAROK_CAPTURE=$capture
  start_tessarok "$work"
  local window
  window=$(find_window)
  focus_window "$window"
  wait_for_window_image "$window" "its first frames" "$3"
  "$2"
  reload_and_settle
  xdotool key Escape
  expect_clean_exit "Escape"
  [ -s "$capture" ] || fail "no capture written to $capture"
}

# Run 1: the shipped scene, then the helpers killed, the flat edit and F5.
run_once "$session_dir/flat.png" kill_helpers_and_write_flat_effect1 image_has_many_colours
for point in "10 10" "640 360" "1200 700"; do
  # shellcheck disable=SC2086
  colour=$(pixel "$session_dir/flat.png" $point)
  [ "$colour" = "srgb(255,0,255)" ] || fail "after F5 with a flat effect1, pixel ($point) is $colour"
done

# Run 2: starts from the flat file, restores the original and presses F5.
restore_effect1() { cp "$session_dir/effect1.original" "$work/effect1.hlsl"; }
run_once "$session_dir/restored.png" restore_effect1 image_is_magenta
magenta=$(convert "$session_dir/restored.png" -alpha off -fill black +opaque 'rgb(255,0,255)' -fill white -opaque 'rgb(255,0,255)' \
  -format '%[fx:mean]' info:)
[ "$magenta" = "0" ] || fail "after restoring effect1.hlsl and F5, magenta still covers $magenta of the frame"
colours=$(convert "$session_dir/restored.png" -format '%k' info:)
[ "$colours" -gt 100 ] || fail "after restoring effect1.hlsl and F5, the frame has only $colours colours"
echo "effect_reload: ok"
