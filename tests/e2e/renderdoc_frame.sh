# A frame in RenderDoc (Debian's renderdoc and python3-renderdoc): tessarok started through
# RenderDoc in a private Xvfb, one frame captured, found to hold the two passes and replayed
# to the very image the program presented (tools/renderdoc_frame.py). The program runs under
# the validation layer when the environment asks for it, as CTest does: RenderDoc offers a
# Vulkan 1.2 device, so the layer checks the extension path as RenderDoc presents it.
source "$(dirname "$0")/tools/xvfb_session.bash"

start_xvfb
rc=0
timeout -k 10 150 /usr/bin/python3 "$(dirname "$0")/tools/renderdoc_frame.py" "$tessarok" "$source_root/effects" \
  "$session_dir" || rc=$?
# The session's end stops the program should the script have left it running (killed by
# the timeout in a call of the module, which a signal handler would not interrupt).
app_pid=$(cat "$session_dir/app.pid" 2>/dev/null || true)
[ "$rc" -eq 0 ] || {
  cat "$session_dir/app.stderr" >&2 || true
  fail "the RenderDoc capture and replay did not hold"
}
# RenderDoc reaps the program, so its exit code is not to be had here. Its stdout, buffered
# into a file, arrives whole only through a normal exit (a crash or a sanitizer's report at
# exit leaves it empty), and the window's close request ended the run.
check_stand_in_report "$session_dir/app.stderr" "under RenderDoc"
cmp "$session_dir/app.stdout" "$(dirname "$0")/startup_stdout.txt" ||
  fail "under RenderDoc, stdout differs from the expected messages"
echo "renderdoc_frame: ok"
