#!/usr/bin/env bash
# installed_commands.sh BUILD README: installs BUILD into a temporary
# prefix that is not on PATH and uses what was installed: every command and
# manual page is there, each command runs from there by its full name and
# finds its companions beside it, every manual page names only paths of
# this prefix that exist, and the README's series recipe, run from a
# directory outside the tree, makes its descriptor from the installed one.
# Exit status: 0 passed, 1 failed.
set -euo pipefail
build=$1 readme=$(realpath -- "$2")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

prefix="$tmp/prefix with blank"
cmake --install "$build" --prefix "$prefix" > "$tmp/install.log" || fail "cmake --install: $(cat "$tmp/install.log")"
export PATH=/usr/bin:/bin
commands=(kelvoran kelvoran-check kelvoran-sample kelvoran-batch kelvoran-series kelvoran-plot-report)
for c in "${commands[@]}"; do
  [ -x "$prefix/bin/$c" ] || fail "$c is not installed in bin/"
  [ -f "$prefix/share/man/man1/$c.1" ] || fail "$c has no manual page"
  ! command -v "$c" > /dev/null || fail "$c is on PATH outside the prefix: $(command -v "$c")"
done
[ -f "$prefix/share/kelvoran/kelvoran.ctl" ] || fail "the GrADS descriptor is not installed"

# The installed commands, each as a user first runs it.
cd "$tmp"
bin=$prefix/bin
for c in kelvoran-check kelvoran-sample kelvoran-batch kelvoran-series kelvoran-plot-report; do
  "$bin/$c" --help > /dev/null || fail "$c --help"
  [ "$("$bin/$c" --version)" = "$c 0.1" ] || fail "$c --version says $("$bin/$c" --version)"
done
mkdir model
"$bin/kelvoran-sample" model/t00.dat
"$bin/kelvoran" model/t00.dat out.dat > report.txt || fail "kelvoran"
"$bin/kelvoran-check" -q model/t00.dat out.dat || fail "kelvoran-check does not verify the installed kelvoran's output"
[ "$("$bin/kelvoran-batch" converted model/t00.dat)" = "converted 1, skipped 0, failed 0, replaced 0" ] || fail "kelvoran-batch first run"
[ "$("$bin/kelvoran-batch" converted model/t00.dat)" = "converted 0, skipped 1, failed 0, replaced 0" ] || fail "kelvoran-batch rerun"
cmp -s report.txt converted/t00.txt || fail "kelvoran-batch's report differs from kelvoran's"

# The series recipe's first line, run where the user's PATH has the prefix,
# on two times of a dated tree: the descriptor is made from the installed
# one (marked here, so that no other can pass for it).
series_line=$(awk '$0 == "<!-- recipe: series -->" { found = 1; next }
                   found && /^```/ { if (inside) exit; inside = 1; next }
                   inside { print; exit }' "$readme")
[[ $series_line == kelvoran-series* ]] || fail "the README's series recipe does not start with kelvoran-series: $series_line"
echo "* installed here" >> "$prefix/share/kelvoran/kelvoran.ctl"
mkdir -p converted/2025/01/01
ln out.dat converted/2025/01/01/t00.dat
ln out.dat converted/2025/01/01/t06.dat
PATH=$bin:$PATH bash -c "$series_line" > series.out || fail "the series recipe: $(cat series.out)"
grep -q '^\* installed here$' converted/run.ctl || fail "kelvoran-series did not use the installed descriptor"
grep -q '^tdef 2 linear 00Z01jan2025 6hr$' converted/run.ctl || fail "the series descriptor: $(cat converted/run.ctl)"

# SEE ALSO: every page of ours it names is installed. A page names no path
# of another prefix, and every path of this one is installed.
prefix_re=$(sed 's/[][\.*^$/]/\\&/g' <<< "$prefix")
for page in "$prefix"/share/man/man1/*.1; do
  ! grep -q '/usr/local\|@PREFIX@' "$page" || fail "${page##*/} names another prefix: $(grep '/usr/local\|@PREFIX@' "$page")"
  see_also=$(sed -n '/^\.SH "*SEE ALSO/,/^\.SH/p' "$page")
  [ -n "$see_also" ] || fail "${page##*/} has no SEE ALSO"
  while read -r name; do
    [ -f "$prefix/share/man/man1/$name.1" ] || fail "${page##*/} names $name(1), which is not installed"
  done < <(sed -n 's/^\.BR \(kelvoran[a-z-]*\) (1).*/\1/p' <<< "$see_also")
  while read -r path; do
    [ -e "$path" ] || fail "${page##*/} names $path, which is not installed"
  done < <(grep -o "$prefix_re/[A-Za-z0-9_./-]*[A-Za-z0-9_]" "$page" || true)
done
grep -q -F "$prefix/share/kelvoran/kelvoran.ctl" "$prefix/share/man/man1/kelvoran.1" ||
  fail "kelvoran.1 does not name the installed descriptor"
echo "PASS: ${#commands[@]} commands and their manual pages installed and run"
