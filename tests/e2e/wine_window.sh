# The Windows build under Wine, a Win32 and D3D12 that are not ours. Its window is titled
# "tessarok" and has a 1280 x 720 client area, and the run ends in one of the two honest
# ways: the device is refused (exactly that line on stdout, exit code 1), or it is created
# (presented frames fill the window and Escape ends the program with exit code 0).
source "$(dirname "$0")/tools/xvfb_session.bash"

exe=$tools_dir/windows/tessarok.exe
[ -f "$exe" ] || fail "$exe is missing: the build makes it when TESSAROK_WINDOWS_BUILD is on"
# A fresh prefix every run, so nothing of an earlier run or of the user's Wine takes part.
wine_dir=$tools_dir/wine-e2e
run_dir=$wine_dir/run
export WINEPREFIX=$wine_dir/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
watch_pid=

end_wine_session() {
  [ -z "$watch_pid" ] || kill "$watch_pid" 2>/dev/null || true
  [ ! -d "$WINEPREFIX" ] || wineserver -k 2>/dev/null || true
  end_session
  rm -rf "$wine_dir"
}
trap end_wine_session EXIT

rm -rf "$wine_dir"
mkdir -p "$run_dir"
cp "$exe" "$source_root"/effects/*.hlsl "$run_dir/"

start_xvfb
wineboot --init >"$session_dir/wineboot.log" 2>&1 || { cat "$session_dir/wineboot.log" >&2; fail "wineboot failed"; }

# The watcher listens before the program starts: the window may live only until the device
# is refused, a fraction of a second.
"$tools_dir/x11_watch_window" tessarok >"$session_dir/watch" &
watch_pid=$!
for _ in $(seq 100); do
  [ "$(head -n1 "$session_dir/watch")" = watching ] && break
  sleep 0.1
done
[ "$(head -n1 "$session_dir/watch")" = watching ] || fail "the window watcher did not start"

(cd "$run_dir" && exec wine tessarok.exe) >"$session_dir/stdout" 2>"$session_dir/stderr" &
app_pid=$!

# Hang guards, not timing requirements.
for _ in $(seq 600); do
  [ -n "$(sed -n 2p "$session_dir/watch")" ] && break
  kill -0 "$watch_pid" 2>/dev/null || break
  sleep 0.1
done
read -r window width height < <(sed -n 2p "$session_dir/watch") || true
[ -n "${window:-}" ] || { cat "$session_dir/stderr" >&2; fail "no window titled tessarok was mapped"; }
[ "$width x $height" = "1280 x 720" ] || fail "client area is $width x $height, not 1280 x 720"

# The window is black until a frame (cleared to white) is presented into it: the watcher
# reports that, or the window's end.
for _ in $(seq 600); do
  [ -n "$(sed -n 3p "$session_dir/watch")" ] && break
  kill -0 "$watch_pid" 2>/dev/null || break
  sleep 0.1
done
outcome=$(sed -n 3p "$session_dir/watch")

case $outcome in
  destroyed)
    for _ in $(seq 600); do
      kill -0 "$app_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$app_pid" 2>/dev/null && fail "the program is still running after its window went"
    rc=0
    wait "$app_pid" || rc=$?
    app_pid=
    [ "$rc" -eq 1 ] || { cat "$session_dir/stderr" >&2; fail "the program ended with $rc without presenting a frame"; }
    # Wine's C runtime ends lines with CR LF.
    printf 'ID3D12Device : cant create\r\n' | cmp -s - "$session_dir/stdout" ||
      fail "stdout is not exactly the refused device's line: $(od -c "$session_dir/stdout" | head -n 5)"
    echo "wine_window: the device was refused, as reported"
    ;;
  presented)
    focus_window "$window"
    xdotool key Escape
    expect_clean_exit "Escape"
    echo "wine_window: frames were presented and Escape ended the program"
    ;;
  *)
    fail "the window neither showed a presented frame nor went away"
    ;;
esac

wineserver -w
echo "wine_window: ok"
