# The real binary on the two Vulkan paths: asked for 1.2 (TESSAROK_VULKAN_API=1.2), it takes
# dynamic rendering and extended dynamic state from their extensions and presents the very
# frames it presents on 1.3; asked for 1.1, no adapter fits, stderr names the adapter and
# what it lacks, and the system reports the device it cannot create.
source "$(dirname "$0")/tools/headless_session.bash"

run() {
  local name=$1 version=$2
  mkdir "$work/$name"
  rc=0
  (cd "$source_root/effects" && env TESSAROK_VULKAN_API="$version" TESSAROK_HEADLESS=1 TESSAROK_VSYNC=0 \
    TESSAROK_FRAMES=3 TESSAROK_CAPTURE="$work/$name/frame%d.png" timeout 120 "$tessarok") \
    >"$work/$name.stdout" 2>"$work/$name.stderr" || rc=$?
}

for version in 1.3 1.2; do
  run "v$version" "$version"
  [ "$rc" -eq 0 ] || { cat "$work/v$version.stderr" >&2; fail "Vulkan $version: exit code $rc"; }
  check_stand_in_report "$work/v$version.stderr" "Vulkan $version"
done
for frame in 0 1 2; do
  [ -f "$work/v1.3/frame$frame.png" ] || fail "Vulkan 1.3: frame $frame was not captured"
  cmp -s "$work/v1.3/frame$frame.png" "$work/v1.2/frame$frame.png" ||
    fail "frame $frame on Vulkan 1.2 differs from the same frame on 1.3"
done

run v1.1 1.1
[ "$rc" -eq 1 ] || fail "Vulkan 1.1: exit code $rc, not 1"
[ "$(cat "$work/v1.1.stdout")" = "ID3D12Device : cant create" ] ||
  fail "Vulkan 1.1: stdout is not the device's refusal: $(cat "$work/v1.1.stdout")"
grep -qE "^D3D12 ERROR: D3D12CreateDevice: no Vulkan adapter fits: .+ lacks Vulkan 1\.2 \(.*\) \[no-adapter\]$" \
  "$work/v1.1.stderr" || { cat "$work/v1.1.stderr" >&2; fail "Vulkan 1.1: no no-adapter report naming the lack"; }
echo "vulkan_versions: ok"
