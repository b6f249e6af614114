# Alt+F4 ends the program with exit code 0.
source "$(dirname "$0")/tools/xvfb_session.bash"

start_xvfb
start_tessarok
window=$(find_window)
focus_window "$window"
xdotool key alt+F4
expect_clean_exit "Alt+F4"
echo "window_alt_f4: ok"
