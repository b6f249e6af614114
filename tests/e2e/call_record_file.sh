# TESSAROK_CALL_RECORD=FILE: a FILE that cannot be written stops the program before its
# window opens, with the reason on stderr and exit code 1; a write that fails while the
# program runs (/dev/full) is reported and makes the exit code 1, with the system's own
# stdout intact.
source "$(dirname "$0")/tools/headless_session.bash"

# Runs the program for two frames with the record going to $2 (as user $3 when given),
# and checks its exit code and that stderr says why the record was not written.
run_recorded() {
  local name=$1 record=$2 reason=$3 as_user=("${@:4}") rc=0
  (cd "$source_root/effects" && env TESSAROK_FRAMES=2 TESSAROK_VSYNC=0 TESSAROK_CALL_RECORD="$record" \
    timeout 120 "${as_user[@]}" "$tessarok") >"$work/$name.stdout" 2>"$work/$name.stderr" || rc=$?
  [ "$rc" -eq 1 ] || { cat "$work/$name.stderr" >&2; fail "$name: exit code $rc, not 1"; }
  [ "$(grep -cF "cannot write the call record to $record: $reason" "$work/$name.stderr")" -eq 1 ] ||
    { cat "$work/$name.stderr" >&2; fail "$name: stderr does not say once why the record was not written"; }
}

# The program stops before it makes a window (the headless notice comes with the first).
expect_no_start() {
  [ ! -s "$work/$1.stdout" ] || fail "$1: the system ran (stdout: $(head -n1 "$work/$1.stdout"))"
  ! grep -q "headless" "$work/$1.stderr" || fail "$1: a window was made before the program stopped"
}

mkdir "$work/folder"
run_recorded missing_folder "$work/no/such/folder/calls.txt" "No such file or directory"
expect_no_start missing_folder
run_recorded directory "$work/folder" "Is a directory"
expect_no_start directory

# Permission: root writes through file modes, so a root run tries as nobody instead.
touch "$work/read_only.txt"
chmod 0444 "$work/read_only.txt"
if [ "$(id -u)" -ne 0 ]; then
  run_recorded read_only "$work/read_only.txt" "Permission denied"
  expect_no_start read_only
else
  nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod 0755 "$work"
  if "${nobody[@]}" test -x "$tessarok" -a -r "$source_root/effects/effect0.hlsl"; then
    run_recorded read_only "$work/read_only.txt" "Permission denied" "${nobody[@]}"
    expect_no_start read_only
  else
    echo "call_record_file: the binary is out of nobody's reach; the permission case is left out" >&2
  fi
fi

# A full device: the program runs to its end, its stdout exactly the start-up messages.
run_recorded full /dev/full "No space left on device"
check_stand_in_report "$work/full.stderr" full
cmp "$work/full.stdout" "$(dirname "$0")/startup_stdout.txt" || fail "full: stdout differs from the expected messages"
echo "call_record_file: ok"
