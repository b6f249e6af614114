# The window manager's close request (WM_DELETE_WINDOW, what the close button sends)
# ends the program with exit code 0.
source "$(dirname "$0")/tools/xvfb_session.bash"

start_xvfb
start_tessarok
window=$(find_window)
"$tools_dir/x11_close_window" "$window"
expect_clean_exit "the close request"
echo "window_close_button: ok"
