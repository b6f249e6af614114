# The real binary's window is titled "tessarok" and has a client area of exactly 1280 x 720.
source "$(dirname "$0")/tools/xvfb_session.bash"

start_xvfb
start_tessarok
window=$(find_window)

info=$(xwininfo -id "$window")
width=$(awk '/^ *Width:/ {print $2}' <<<"$info")
height=$(awk '/^ *Height:/ {print $2}' <<<"$info")
[ "$width" = 1280 ] && [ "$height" = 720 ] || fail "client area is ${width}x${height}, not 1280x720"
title=$(xdotool getwindowname "$window")
[ "$title" = tessarok ] || fail "title is '$title'"

focus_window "$window"
xdotool key Escape
expect_clean_exit "Escape"
echo "window_geometry: ok"
