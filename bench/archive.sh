#!/usr/bin/env bash
# archive.sh BUILD [ROUNDS] [DISKDIR]: kelvoran-batch on a whole archive.
# A dated tree of 40 sample files in tmpfs walked with -r against the same
# files given as operands; a rerun that skips everything and --check
# against converting, into tmpfs and into the disk under DISKDIR (the
# build's by default); then 100,000 listed names through --files0-from,
# for time and peak memory (the maximum resident set of the batch, from
# GNU time). Each time is the median of ROUNDS runs (5 by default), the
# runs of a round in a new random order. Conversions sync, as users run
# them.
set -euo pipefail
build=$(realpath -- "$1")
rounds=${2:-5}
diskdir=${3:-$build}
export PATH=$build:$PATH
batch=$build/batch/kelvoran-batch
files=40
listed=100000

shm=$(mktemp -d /dev/shm/kelvoran-archive.XXXXXX)
disk=$(mktemp -d "$diskdir/kelvoran-archive.XXXXXX")
trap 'rm -rf "$shm" "$disk"' EXIT
mkdir -p "$shm/flat"
"$build/tools/kelvoran-sample" "$shm/sample.dat"
for i in $(seq 0 $((files - 1))); do
  day=$shm/tree/2025/01/$(printf %02d $((i / 4 + 1)))
  mkdir -p "$day"
  cp "$shm/sample.dat" "$day/t$(printf %02d $((i % 4 * 6))).dat"
  cp "$shm/sample.dat" "$shm/flat/f$(printf %02d "$i").dat"
done

. "$(dirname "$0")/rounds.sh"
# Microseconds of one run of a case; the output directory is made anew
# outside the timed part, and filled first for a rerun or a check.
run_case() {
  local out=$shm/out
  case $1 in *-disk) out=$disk/out ;; esac
  rm -rf "$out"
  case $1 in
    skip*|check*) "$batch" -j 1 -r --quiet "$out" "$shm/tree" > /dev/null ;;
  esac
  sync
  local t0 t1
  t0=$(now)
  case $1 in
    tree*) "$batch" -j 1 -r --quiet "$out" "$shm/tree" > /dev/null ;;
    operands) "$batch" -j 1 --quiet "$out" "$shm"/flat/*.dat > /dev/null ;;
    skip*) "$batch" -j 1 -r --quiet "$out" "$shm/tree" > /dev/null ;;
    check*) "$batch" -j 1 -r --check "$out" "$shm/tree" > /dev/null ;;
  esac
  t1=$(now)
  echo $(( (t1 - t0) / 1000 ))
}

cases=(tree operands skip check tree-disk skip-disk check-disk)
run_rounds "$rounds"

echo "kelvoran-batch -j 1 on an archive of $files sample files in tmpfs, median of $rounds rounds;"
echo "disk: the file system of $diskdir"
printf '  %-44s %6s files/s\n' "-r over a dated tree" "$(rate "${med[tree]}")"
printf '  %-44s %6s files/s  the tree %s times as fast\n' "the same files as operands" \
  "$(rate "${med[operands]}")" "$(ratio "${med[operands]}" "${med[tree]}")"
printf '  %-44s %6s files/s  %s times as fast as converting\n' "-r rerun, every file skipped" \
  "$(rate "${med[skip]}")" "$(ratio "${med[tree]}" "${med[skip]}")"
printf '  %-44s %6s files/s  %s times as fast as converting\n' "-r --check, every file verified" \
  "$(rate "${med[check]}")" "$(ratio "${med[tree]}" "${med[check]}")"
printf '  %-44s %6s files/s\n' "-r over a dated tree, into disk" "$(rate "${med[tree-disk]}")"
printf '  %-44s %6s files/s  %s times as fast as converting\n' "-r rerun on disk, every file skipped" \
  "$(rate "${med[skip-disk]}")" "$(ratio "${med[tree-disk]}" "${med[skip-disk]}")"
printf '  %-44s %6s files/s  %s times as fast as converting\n' "-r --check on disk, every file verified" \
  "$(rate "${med[check-disk]}")" "$(ratio "${med[tree-disk]}" "${med[check-disk]}")"

# Names that do not exist: each fails at once, so this measures the run's
# own cost of a long list, and what it holds for it.
awk -v n=$listed 'BEGIN { for (i = 0; i < n; i++) printf "model/2025/t%06d.dat%c", i, 0 }' > "$shm/list"
t0=$(now)
/usr/bin/time -f '%M' -o "$shm/rss" "$batch" --quiet --files0-from="$shm/list" "$shm/listed" > "$shm/account" 2> /dev/null || true
t1=$(now)
accounted=$(grep -c '^failed: ' "$shm/account" || true)
printf '  %-44s %6.1f s, peak %s MB, %s of %s names accounted\n' "--files0-from, $listed names that do not exist" \
  "$(awk -v us=$(( (t1 - t0) / 1000 )) 'BEGIN { print us / 1e6 }')" \
  "$(tail -n 1 "$shm/rss" | awk '{ printf "%.1f", $1 / 1024 }')" "$accounted" "$listed"
