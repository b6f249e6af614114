# Sourced by the end-to-end scripts: what the stand-in wrote on stderr during a run of
# tessarok holds no validation error, and names the Vulkan validation layer as on when the
# environment asked for it (CTest runs every test with TESSAROK_VULKAN_VALIDATION=1).
check_stand_in_report() {
  local stderr_file=$1 name=$2
  if grep -q " ERROR: " "$stderr_file"; then
    cat "$stderr_file" >&2
    fail "$name: the stand-in reported validation errors"
  fi
  if [ "${TESSAROK_VULKAN_VALIDATION:-}" = 1 ] && ! grep -q "the Vulkan validation layer is on" "$stderr_file"; then
    cat "$stderr_file" >&2
    fail "$name: TESSAROK_VULKAN_VALIDATION=1, but the Vulkan validation layer was not on"
  fi
}
