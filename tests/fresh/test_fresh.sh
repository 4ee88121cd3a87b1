#!/usr/bin/env bash
# test_fresh.sh: the README's set-up, tried as a new user would, on fresh
# minimal Debian roots laid with debootstrap from the mirror that this
# machine's apt uses.
#   - Root "demo": only the demo's line; `make demo` passes, and `make test`
#     fails at once, building nothing, with its last lines naming
#     libgtest-dev; then the tests' line, and `make test` passes.
#   - Root "full": the README's package lines (demo, tests, optional), then
#     `make demo` and `make test`.
# Every make runs as an ordinary user with a clean environment.
# The minimal root is kept as a tarball under KELVORAN_FRESH_CACHE
# (/var/tmp/kelvoran-fresh) between runs, and laid anew after 30 days; so
# are the packages apt downloads (archives/, old versions pruned), and the
# last run's logs (logs/). Everything runs in a mount
# namespace of its own, and a trap undoes every mount even on failure.
# Needs root and debootstrap. Exit status: 0 passed, 1 failed.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
cache=${KELVORAN_FRESH_CACHE:-/var/tmp/kelvoran-fresh}
say() { echo "test-fresh: $*"; }
fail() { echo "test-fresh: FAIL: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot and mounts)"
command -v debootstrap > /dev/null || fail "needs debootstrap (apt-get install debootstrap)"
# The roots get the files that git tracks, as a clone has them.
git -C "$src" rev-parse --git-dir > /dev/null 2>&1 || fail "$src is not a git checkout"
# The mounts die with this namespace whatever happens to the script.
if [ -z "${KELVORAN_FRESH_IN_NAMESPACE-}" ]; then
  KELVORAN_FRESH_IN_NAMESPACE=1 exec unshare --mount --propagation private "$0" "$@"
fi

# The suite of this machine, from the mirror its apt reads it from.
. /etc/os-release
suite=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}
mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(TARGET_OF)' |
         awk -v suite="$suite" '$2 == suite && $3 == "deb" { print $1; exit }')
[ -n "$mirror" ] || fail "apt has no source for $suite (run apt-get update first)"

work=$(mktemp -d /var/tmp/kelvoran-fresh-run.XXXXXX)
mounts=()
cleanup() {
  local i
  mkdir -p "$cache/logs" && cp -f "$work"/*.log "$cache/logs/" 2> /dev/null || true
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2> /dev/null || umount -l "${mounts[i]}" || true
  done
  # Never into a file system still mounted under a root.
  rm -rf --one-file-system -- "$work"
}
trap cleanup EXIT
mount_in() {  # mount_in ROOT/DIR mount arguments...
  local dir=$1
  shift
  mount "$@" "$dir"
  mounts+=("$dir")
}

timed() {  # timed WHAT command...: runs it and says how long it took
  local what=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  say "$what took $((SECONDS - start)) s"
  return "$status"
}

# The minimal root, from the cache or laid now.
base=$cache/$suite-minbase-$(dpkg --print-architecture).tar
find "$base" -mtime +30 -delete 2> /dev/null || true
if [ ! -s "$base" ]; then
  mkdir -p "$cache"
  lay_base() { debootstrap --variant=minbase "$suite" "$work/base" "$mirror" > "$work/debootstrap.log" 2>&1; }
  timed "debootstrap from $mirror" lay_base || { tail -n 20 "$work/debootstrap.log"; fail "debootstrap failed"; }
  tar -C "$work/base" -cf "$base.tmp" . && mv "$base.tmp" "$base"
  rm -rf --one-file-system -- "$work/base"
fi

# The README's package line marked <!-- packages: TIER -->.
package_line() {
  awk -v mark="<!-- packages: $1 -->" '
    $0 == mark { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print; exit }' "$src/README.md"
}

# A root ready to use: the tree, owned by an ordinary user, and apt that
# answers yes and starts no service.
new_root() {
  local root=$work/$1
  mkdir -p "$root"
  tar -C "$root" -xf "$base"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  echo 'APT::Get::Assume-Yes "true";' > "$root/etc/apt/apt.conf.d/90fresh"
  printf '#!/bin/sh\nexit 101\n' > "$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  mount_in "$root/proc" -t proc proc
  mount_in "$root/dev/pts" -t devpts -o newinstance,ptmxmode=0666 devpts
  mkdir -p "$root/dev/shm" && mount_in "$root/dev/shm" -t tmpfs -o mode=1777 tmpfs
  mount_in "$root/tmp" -t tmpfs -o mode=1777 tmpfs
  mkdir -p "$cache/archives/partial"
  mount_in "$root/var/cache/apt/archives" --bind "$cache/archives"
  chroot "$root" useradd -m -s /bin/bash user
  mkdir "$root/home/user/kelvoran"
  git -C "$src" ls-files -z | tar -C "$src" --null -T - -cf - | tar -C "$root/home/user/kelvoran" -xf -
  chroot "$root" chown -R user:user /home/user/kelvoran
}

# install ROOT TIER...: each tier's README line, run as root.
install_tiers() {
  local name=$1 root=$work/$1 tier line
  shift
  chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get update -q > "$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; fail "apt-get update"; }
  for tier in "$@"; do
    line=$(package_line "$tier")
    [ -n "$line" ] || fail "README.md has no package line for $tier"
    say "root $name: $line"
    chroot "$root" env DEBIAN_FRONTEND=noninteractive sh -ec "$line" > "$work/apt.log" 2>&1 ||
      { tail -n 30 "$work/apt.log"; fail "the $tier package line failed in root $name"; }
    say "root $name: $(grep -E -o 'Need to get [^.]*|[0-9.]+ [kMG]B of additional disk space' "$work/apt.log" | tr '\n' ' ')"
  done
  chroot "$root" apt-get autoclean -q > /dev/null
}

# as_user ROOT COMMAND: runs COMMAND in the tree as the ordinary user, in
# a clean environment; its output goes to ROOT.log.
as_user() {
  chroot --userspec=user:user "$work/$1" env -i HOME=/home/user LANG=C.UTF-8 \
    PATH=/usr/local/bin:/usr/bin:/bin sh -c "cd ~/kelvoran && $2" > "$work/$1.log" 2>&1
}
# The failures in ROOT.log, then its end.
show_failures() {
  grep -E -A 12 ': Failure$|^FAIL: ' "$work/$1.log" | head -n 100 || true
  tail -n 15 "$work/$1.log"
}

# The demo's packages alone: the demo passes and the tests stop at once.
new_root demo
timed "root demo: packages" install_tiers demo demo
timed "root demo: make demo" as_user demo "make demo" || { tail -n 30 "$work/demo.log"; fail "make demo with the demo's packages"; }
say "root demo: make demo ended with: $(tail -n 1 "$work/demo.log")"
status=0
timed "root demo: make test" as_user demo "make test" || status=$?
[ "$status" -ne 0 ] || { tail -n 30 "$work/demo.log"; fail "make test passed without GoogleTest"; }
tail -n 3 "$work/demo.log" | grep -q 'libgtest-dev' ||
  { tail -n 30 "$work/demo.log"; fail "make test's last lines do not name libgtest-dev"; }
if grep -q -E 'No tests were found|Building CXX' "$work/demo.log"; then
  fail "make test built or looked for tests without GoogleTest"
fi
say "root demo: make test stopped with: $(tail -n 2 "$work/demo.log" | tr '\n' ' ')"
# Then the tests' line, as its message says: the whole suite passes.
timed "root demo: packages" install_tiers demo tests
timed "root demo: make test" as_user demo "make test" || { show_failures demo; fail "make test with the tests' packages"; }
grep -E 'tests passed|tests failed out of' "$work/demo.log" | tail -n 1

# Every package line: the demo and the whole suite as an ordinary user.
new_root full
timed "root full: packages" install_tiers full demo tests optional
timed "root full: make demo" as_user full "make demo" || { tail -n 30 "$work/full.log"; fail "make demo"; }
say "root full: make demo ended with: $(tail -n 1 "$work/full.log")"
timed "root full: make test" as_user full "make test" || { show_failures full; fail "make test as an ordinary user"; }
grep -E 'tests passed|tests failed out of' "$work/full.log" | tail -n 1
say "PASS: the README's set-up on fresh $suite roots"
