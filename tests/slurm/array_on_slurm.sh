#!/usr/bin/env bash
# array_on_slurm.sh README BINDIR...: runs the README's Slurm array script on
# a real one-node Slurm started here (munge, slurmctld, slurmd, with all
# their configuration and state in a temporary directory, no cgroups, no
# accounting and Slurm's default MaxArraySize), over a dated model tree of
# three days that holds a cut file and a name with a blank. Checks that the
# outputs keep the tree, every output and report, the failures that the
# task logs name, that each file was converted by one task only and that no
# lock file or work directory is left; then submits the array again: only
# the fixed file is converted.
# With KELVORAN_SLURM_MEASURE=N set, it then also times the recipe and the
# local batch on the same N files (no files per second are checked).
# BINDIR... are put on PATH.
# Exit status: 0 passed, 1 failed, 77 skipped (not root, Slurm or munge not
# installed, or a slurmd that cannot start here; a failure instead where
# KELVORAN_REQUIRE_SLURM is set).
set -euo pipefail
readme=$(realpath -- "$1")
shift
# The tasks run in the model run's directory, so the directories are made
# absolute.
for bin in "$@"; do PATH=$(realpath -- "$bin"):$PATH; done
export PATH
# CI sets KELVORAN_REQUIRE_SLURM, so that a skip there is a failure.
skip() {
  echo "SKIP: $*"
  [ -z "${KELVORAN_REQUIRE_SLURM-}" ] || { echo "FAIL: KELVORAN_REQUIRE_SLURM is set"; exit 1; }
  exit 77
}
for p in munged slurmctld slurmd sbatch sinfo; do
  command -v "$p" > /dev/null || skip "$p is not installed (Debian: apt-get install slurm-wlm munge)"
done
[ "$(id -u)" -eq 0 ] || skip "slurmd must run as root to start jobs"

tmp=$(mktemp -d)
pids=()
stop() {
  # Only the daemons started here, by their process ids.
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2> /dev/null || true
  done
  [ -n "${KEEP-}" ] || rm -rf "$tmp"
}
trap stop EXIT
fail() {
  echo "FAIL: $*"
  for log in "$tmp"/*.out "$tmp"/submit*.txt "$tmp"/run/converted/logs/*.log; do echo "--- $log"; tail -n 20 "$log"; done
  exit 1
}

# The README block that follows "<!-- batch recipe: NAME -->".
recipe() {
  awk -v marker="<!-- batch recipe: $1 -->" '
    $0 == marker { found = 1; next }
    found == 1 && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }
  ' "$readme"
}

# munge, with its own key and socket.
head -c 1024 /dev/urandom > "$tmp/munge.key"
chmod 400 "$tmp/munge.key"
munged --foreground --force --socket="$tmp/munge.sock" --key-file="$tmp/munge.key" \
  --pid-file="$tmp/munged.pid" --log-file="$tmp/munged.log" --seed-file="$tmp/munged.seed" \
  > "$tmp/munged.out" 2>&1 &
pids+=($!)

host=$(hostname -s)
port=$((20000 + RANDOM % 20000))
mkdir -p "$tmp/state" "$tmp/spool"
cat > "$tmp/slurm.conf" <<CONF
ClusterName=kelvorantest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$tmp/munge.sock
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/slurmctld.pid
SlurmdPidFile=$tmp/slurmd.pid
SlurmctldLogFile=$tmp/slurmctld.log
SlurmdLogFile=$tmp/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
MailProg=/bin/true
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) RealMemory=1000 State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$tmp/slurm.conf
for _ in $(seq 50); do [ -S "$tmp/munge.sock" ] && break; sleep 0.1; done
slurmctld -D -c -f "$SLURM_CONF" > "$tmp/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" > "$tmp/slurmd.out" 2>&1 &
slurmd_pid=$!
pids+=($slurmd_pid)
# A slurmd that ends at once cannot run here (in a container without a
# cgroup file system, "No filesystem mounted on /sys/fs/cgroup"): a skip
# that names its reason.
ready=
for _ in $(seq 60); do
  if sinfo -h -N -o '%T' 2> /dev/null | grep -qx idle; then ready=1; break; fi
  kill -0 "$slurmd_pid" 2> /dev/null ||
    skip "slurmd cannot start here: $(cat "$tmp/slurmd.out" "$tmp/slurmd.log" 2> /dev/null |
                                      grep -m 1 -i 'error\|fatal' || echo 'it ended at once')"
  sleep 0.5
done
[ -n "$ready" ] || fail "the node did not become idle in 30 s"

# A model run of three days of four time steps, one file cut short; one
# name has a blank.
run=$tmp/run
days=(2025/01/01 2025/01/02 2025/01/03)
names=(t00 "t06 b" t12 t18)
for day in "${days[@]}"; do mkdir -p "$run/model/$day"; done
kelvoran-sample "$run/model/${days[0]}/t00.dat"
for day in "${days[@]}"; do
  for f in "${names[@]}"; do
    [ -e "$run/model/$day/$f.dat" ] || cp "$run/model/${days[0]}/t00.dat" "$run/model/$day/$f.dat"
  done
done
cut_file=${days[1]}/t12
head -c 5000000 "$run/model/$cut_file.dat" > "$run/model/$cut_file.x" && mv "$run/model/$cut_file.x" "$run/model/$cut_file.dat"
recipe slurm > "$run/convert.sbatch"
submit=$(recipe slurm-submit)
[ -s "$run/convert.sbatch" ] && [ -n "$submit" ] || fail "README.md has no slurm and slurm-submit recipes"
# sbatch --wait can return before the last task of an array is gone; wait
# until the queue is empty too, bounded.
drained() {
  for _ in $(seq 120); do [ -z "$(squeue -h)" ] && return 0; sleep 0.5; done
  fail "tasks still queued 60 s after the array ended: $(squeue)"
}

# The submission waits for the whole array, bounded in time.
export SBATCH_WAIT=1
(cd "$run" && timeout 180 bash -c "$submit") > "$tmp/submit1.txt" 2>&1 && fail "a failed task did not fail the array"
[ $? -ne 124 ] || fail "the array did not finish in 180 s"
drained

check_outputs() {
  for day in "${days[@]}"; do
    for f in "${names[@]}"; do
      [ "$day/$f" = "$cut_file" ] && [ "$1" = first ] && continue
      kelvoran-check -q "$run/model/$day/$f.dat" "$run/converted/$day/$f.dat" "$run/converted/$day/$f.txt" ||
        fail "$day/$f.dat is not converted ($1 run)"
    done
  done
  # Nothing but outputs, reports, failed/, the logs and an empty lock directory.
  litter=$(cd "$run/converted" && find . -name '.kelvoran-batch*' ! -name .kelvoran-batch-locks -o \
             -path './.kelvoran-batch-locks/*')
  [ -z "$litter" ] || fail "left in converted/ after the $1 run: $litter"
}
# Each task's summary: converted N, skipped M, failed K, replaced R.
sum_logs() {
  awk -v what="$1" -F '[ ,]+' '/^converted [0-9]+, skipped/ {
      for (i = 1; i < NF; i += 2) if ($i == what) n += $(i + 1) }
    END { print n + 0 }' "$run"/converted/logs/*.log
}
check_outputs first
[ ! -e "$run/converted/$cut_file.dat" ] && [ ! -e "$run/converted/$cut_file.txt" ] ||
  fail "the cut file's output keeps a good name"
[ "$(stat -c %s "$run/converted/failed/$cut_file.dat")" -eq 1331280 ] || fail "no partial output in failed/"
grep -q 'QBFIO-F-217' "$run/converted/failed/$cut_file.err" || fail "no error report in failed/"
failures=$(cd "$run" && bash -c "$(recipe slurm-failures)")
case $failures in
  "failed: model/$cut_file.dat (QBFIO-F-217/unformatted read/unit=100/attempt to read past end of file.)") ;;
  *) fail "the logs name as failed: '$failures'" ;;
esac
[ "$(ls "$run"/converted/logs/*.log | wc -l)" -eq 16 ] || fail "not 16 task logs"
[ "$(sum_logs converted)" -eq 11 ] && [ "$(sum_logs failed)" -eq 1 ] ||
  fail "the tasks converted $(sum_logs converted) and failed $(sum_logs failed) files, not 11 and 1"

# Fixed and submitted again: only the fixed file is converted.
cp "$run/model/${days[0]}/t00.dat" "$run/model/$cut_file.dat"
(cd "$run" && timeout 180 bash -c "$submit") > "$tmp/submit2.txt" 2>&1 || fail "the second array failed: $(cat "$tmp/submit2.txt")"
drained
check_outputs second
[ "$(sum_logs converted)" -eq 12 ] && [ "$(sum_logs skipped)" -eq 11 ] ||
  fail "converted $(sum_logs converted) and skipped $(sum_logs skipped) files over both arrays (logs), not 12 and 11"
echo "PASS: 16 tasks over 12 files in a dated tree, one failed and converted on the second submission"

# The recipe against the local batch on the same files, timed once.
[ -n "${KELVORAN_SLURM_MEASURE-}" ] || exit 0
measure=$tmp/measure
n=$KELVORAN_SLURM_MEASURE
for i in $(seq 0 $((n - 1))); do
  dir=$measure/model/2025/$(printf %03d $((i / 4)))
  mkdir -p "$dir"
  cp "$run/model/${days[0]}/t00.dat" "$dir/t$(printf %02d $((i % 4 * 6))).dat"
done
cp "$run/convert.sbatch" "$measure/"
rate() { awk -v n="$n" -v s="$1" -v e="$2" 'BEGIN { printf "%.1f files/s (%.2f s)", n / ((e - s) / 1e9), (e - s) / 1e9 }'; }
start=$(date +%s%N)
(cd "$measure" && timeout 600 bash -c "$submit") > "$tmp/submit3.txt" 2>&1 || fail "the timed array failed"
drained
end=$(date +%s%N)
echo "Slurm recipe, 16 tasks: $(rate "$start" "$end")"
start=$(date +%s%N)
(cd "$measure" && kelvoran-batch -r converted-local model > /dev/null) || fail "the local batch failed"
end=$(date +%s%N)
echo "local batch, all processors: $(rate "$start" "$end")"
