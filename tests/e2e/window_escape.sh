# Escape ends the program with exit code 0, and the window stays until then.
source "$(dirname "$0")/tools/xvfb_session.bash"

start_xvfb
start_tessarok
window=$(find_window)
focus_window "$window"
xdotool key a F5 Escape
expect_clean_exit "Escape"
echo "window_escape: ok"
