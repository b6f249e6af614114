# Sourced by the headless end-to-end scripts: the tessarok binary and the source tree from
# the arguments, a scratch folder removed at exit, and the check of the stand-in's stderr.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/stand_in_report.bash"
tessarok=$(realpath "$1")
source_root=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
