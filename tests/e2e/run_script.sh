# scripts/run: the program's stdout holds only the system's messages, from the first line;
# what the set-up and the build print goes to stderr. The script runs in a copy of the tree
# whose set-up and cmake stand in for the real ones and print on stdout as those do, so
# that the test neither installs nor builds; the build it "makes" is the binary under test.
source "$(dirname "$0")/tools/headless_session.bash"

mkdir -p "$work/tree/scripts" "$work/bin"
cp "$source_root/scripts/run" "$work/tree/scripts/run"
ln -s "$source_root/effects" "$work/tree/effects"
cat >"$work/tree/scripts/setup" <<'SETUP'
#!/usr/bin/env bash
echo "setup: every package is present"
SETUP
cat >"$work/bin/cmake" <<CMAKE
#!/usr/bin/env bash
echo "-- Build files have been written to: somewhere"
if [ "\$1" = --build ]; then
  echo "[100%] Built target tessarok"
  mkdir -p "\$2" && ln -sf "$tessarok" "\$2/tessarok"
fi
CMAKE
chmod +x "$work/tree/scripts/setup" "$work/bin/cmake"

rc=0
env PATH="$work/bin:$PATH" TESSAROK_FRAMES=3 TESSAROK_VSYNC=0 "$work/tree/scripts/run" \
  >"$work/stdout" 2>"$work/stderr" || rc=$?
[ "$rc" -eq 0 ] || { cat "$work/stderr" >&2; fail "scripts/run: exit code $rc"; }
cmp "$work/stdout" "$(dirname "$0")/startup_stdout.txt" || fail "stdout holds more than the system's messages"
for line in "setup: every package is present" "[100%] Built target tessarok"; do
  grep -qxF "$line" "$work/stderr" || fail "stderr lacks what the set-up or the build printed: $line"
done
echo "run_script: ok"
