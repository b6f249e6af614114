# scripts/setup waits, within a bound and saying so on stderr, while another package
# manager holds one of apt's locks, instead of failing. The real apt-get runs against a
# private copy of apt's state (APT_CONFIG: no sources, a copy of dpkg's status), so the
# machine's own locks and packages are left alone, and a dpkg-query in front of the real
# one reports one package missing so that setup calls apt-get at all.
set -euo pipefail
source_root=$(realpath "$2")
work=$(mktemp -d)
holders=()
trap 'for pid in "${holders[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

state=$work/apt
mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/dpkg/updates" "$state/sources.d" "$work/bin"
cp /var/lib/dpkg/status "$state/dpkg/status"
cat >"$state/apt.conf" <<CONF
Dir::State::Lists "$state/lists";
Dir::State::status "$state/dpkg/status";
Dir::Cache "$state/cache";
Dir::Etc::sourcelist "/dev/null";
Dir::Etc::sourceparts "$state/sources.d";
CONF
cat >"$work/bin/dpkg-query" <<STUB
#!/usr/bin/env bash
[ -e "$work/asked" ] || { touch "$work/asked"; exit 1; }
exec /usr/bin/dpkg-query "\$@"
STUB
chmod +x "$work/bin/dpkg-query"
if [ "$(id -u)" -ne 0 ]; then
  printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
  chmod +x "$work/bin/sudo"
fi

# Holds one of apt's lock files as apt does (an fcntl record lock) until $1.release exists;
# perl is part of every Debian system.
hold_lock() {
  perl -e 'use Fcntl; my $path = shift;
    open(my $file, ">>", $path) or die "$path: $!";
    my $lock = pack("s s x4 q q i x4", F_WRLCK, 0, 0, 0, 0);
    fcntl($file, F_SETLKW, $lock) or die "$path: $!";
    open(my $held, ">", "$path.held") or die; close($held);
    select(undef, undef, undef, 0.1) until -e "$path.release";' "$1" &
  holders+=($!)
  for _ in $(seq 100); do
    [ -e "$1.held" ] && return 0
    sleep 0.1
  done
  fail "the holder of $1 did not start"
}

# Lets go of a lock once setup has said it waits for it (polled, a hang guard only).
release_when_waited_for() {
  for _ in $(seq 600); do
    grep -qF "holds apt's lock ($1. It is held by process" "$work/stderr" 2>/dev/null && break
    kill -0 "$setup_pid" 2>/dev/null || break
    sleep 0.1
  done
  touch "$1.release"
}

run_setup() {
  rm -f "$work/asked"
  env APT_CONFIG="$state/apt.conf" PATH="$work/bin:$PATH" TESSAROK_SETUP_LOCK_WAIT="$1" "$source_root/scripts/setup" \
    >"$work/stdout" 2>"$work/stderr"
}

# The update meets the lists lock, then the install the dpkg frontend lock: setup says
# once for each that it waits, and succeeds when they are let go.
locks=("$state/lists/lock" "$state/dpkg/lock-frontend")
holders=()
for lock in "${locks[@]}"; do hold_lock "$lock"; done
run_setup 120 &
setup_pid=$!
for lock in "${locks[@]}"; do release_when_waited_for "$lock"; done
wait "$setup_pid" || { cat "$work/stderr" >&2; fail "setup failed while it should have waited for the locks"; }
for index in 0 1; do
  [ "$(grep -cF "holds apt's lock (${locks[$index]}. It is held by process ${holders[$index]} " "$work/stderr")" -eq 1 ] ||
    { cat "$work/stderr" >&2; fail "setup did not say once that it waited for ${locks[$index]}"; }
done
! grep -q '^E: ' "$work/stderr" || { cat "$work/stderr" >&2; fail "setup showed apt's lock errors while it waited"; }
[ ! -s "$work/stdout" ] || fail "setup wrote on stdout"
wait "${holders[@]}"

# The wait is bounded: past it, setup fails and says which lock was held.
rm -f "$state/lists/lock".*
holders=()
hold_lock "$state/lists/lock"
rc=0
run_setup 0 || rc=$?
touch "$state/lists/lock.release"
wait "${holders[@]}"
holders=()
[ "$rc" -ne 0 ] || fail "setup succeeded with the lock held throughout"
grep -qF "apt's lock is still held after 0 s ($state/lists/lock. It is held by process" "$work/stderr" ||
  { cat "$work/stderr" >&2; fail "setup did not say which lock it gave up on"; }
echo "setup_lock_wait: ok"
