#!/usr/bin/env bash
# batch.sh BUILD [ROUNDS] [DISKDIR]: kelvoran-batch on 40 sample files in
# tmpfs against a bare shell loop of kelvoran, -j 2 against -j 1, a rerun
# that skips everything against converting, what syncing to disk costs on
# tmpfs and on the disk under DISKDIR (converting, and skipping, which syncs
# the pair it finds too), and what the progress line costs a one-file run.
# Each figure is the median of ROUNDS runs (5 by default), the runs of a
# round in a new random order.
set -euo pipefail
build=$(realpath -- "$1")
rounds=${2:-5}
diskdir=${3:-$build}
export PATH=$build:$PATH
batch=$build/batch/kelvoran-batch
files=40

shm=$(mktemp -d /dev/shm/kelvoran-bench.XXXXXX)
disk=$(mktemp -d "$diskdir/kelvoran-bench.XXXXXX")
trap 'rm -rf "$shm" "$disk"' EXIT
mkdir "$shm/model"
"$build/tools/kelvoran-sample" "$shm/model/t00.dat"
for i in $(seq 1 $((files - 1))); do cp "$shm/model/t00.dat" "$shm/model/t$(printf %02d "$i").dat"; done

. "$(dirname "$0")/rounds.sh"
# Seconds of one run of a case, its output directory made anew outside the
# timed part (a rerun's is filled by a conversion first).
run_case() {
  local out
  case $1 in
    loop|batch-j1|batch-j2|sync-tmpfs|skip|one-quiet|one-progress) out=$shm/out ;;
    nosync-disk|sync-disk|skip-disk|skip-nosync-disk) out=$disk/out ;;
  esac
  rm -rf "$out"
  mkdir -p "$out"
  case $1 in skip*) "$batch" -j 1 --quiet --no-sync "$out" "$shm"/model/*.dat > /dev/null ;; esac
  sync
  local t0 t1
  t0=$(now)
  case $1 in
    loop) for f in "$shm"/model/*.dat; do n=${f##*/}; kelvoran "$f" "$out/$n" > "$out/${n%.dat}.txt"; done ;;
    batch-j1|nosync-disk) "$batch" -j 1 --quiet --no-sync "$out" "$shm"/model/*.dat > /dev/null ;;
    batch-j2) "$batch" -j 2 --quiet --no-sync "$out" "$shm"/model/*.dat > /dev/null ;;
    skip|skip-disk) "$batch" -j 1 --quiet "$out" "$shm"/model/*.dat > /dev/null ;;
    skip-nosync-disk) "$batch" -j 1 --quiet --no-sync "$out" "$shm"/model/*.dat > /dev/null ;;
    one-quiet) "$batch" --quiet "$out" "$shm"/model/t00.dat > /dev/null ;;
    one-progress) "$batch" --progress "$out" "$shm"/model/t00.dat > /dev/null 2>&1 ;;
    sync-tmpfs|sync-disk) "$batch" -j 1 --quiet "$out" "$shm"/model/*.dat > /dev/null ;;
  esac
  t1=$(now)
  echo $(( (t1 - t0) / 1000 ))
}

cases=(loop batch-j1 batch-j2 skip sync-tmpfs nosync-disk sync-disk skip-disk skip-nosync-disk one-quiet one-progress)
run_rounds "$rounds"

echo "kelvoran-batch on $files sample files in tmpfs, median of $rounds rounds (files per second);"
echo "disk: the file system of $diskdir"
printf '  %-44s %6s files/s\n' "bare loop of kelvoran" "$(rate "${med[loop]}")"
printf '  %-44s %6s files/s  %s of the loop\n' "-j 1 --no-sync" "$(rate "${med[batch-j1]}")" \
  "$(ratio "${med[loop]}" "${med[batch-j1]}")"
printf '  %-44s %6s files/s  %s times -j 1\n' "-j 2 --no-sync" "$(rate "${med[batch-j2]}")" \
  "$(ratio "${med[batch-j1]}" "${med[batch-j2]}")"
printf '  %-44s %6s files/s  %s times as fast as converting\n' "-j 1 rerun, every file skipped" \
  "$(rate "${med[skip]}")" "$(ratio "${med[sync-tmpfs]}" "${med[skip]}")"
printf '  %-44s %6s files/s  sync costs %s ms a file\n' "-j 1 with sync, tmpfs" "$(rate "${med[sync-tmpfs]}")" \
  "$(awk -v a="${med[sync-tmpfs]}" -v b="${med[batch-j1]}" -v n=$files 'BEGIN { printf "%.2f", (a - b) / n / 1000 }')"
printf "  %-44s %6s files/s\n" "-j 1 --no-sync, disk" "$(rate "${med[nosync-disk]}")"
printf '  %-44s %6s files/s  sync costs %s ms a file\n' "-j 1 with sync, disk" "$(rate "${med[sync-disk]}")" \
  "$(awk -v a="${med[sync-disk]}" -v b="${med[nosync-disk]}" -v n=$files 'BEGIN { printf "%.2f", (a - b) / n / 1000 }')"
printf '  %-44s %6s files/s  sync costs %s ms a file\n' "-j 1 rerun skipping, with sync, disk" "$(rate "${med[skip-disk]}")" \
  "$(awk -v a="${med[skip-disk]}" -v b="${med[skip-nosync-disk]}" -v n=$files 'BEGIN { printf "%.2f", (a - b) / n / 1000 }')"
printf '  %-44s %6s ms --quiet, %s ms --progress\n' "one file" \
  "$(awk -v a="${med[one-quiet]}" 'BEGIN { printf "%.1f", a / 1000 }')" "$(awk -v a="${med[one-progress]}" 'BEGIN { printf "%.1f", a / 1000 }')"
