#!/usr/bin/env bash
# series.sh BUILD [ROUNDS]: kelvoran-series on a year of hourly outputs
# (8,760, in a dated tree converted/YYYY/MM/DD/tHH.dat). It looks at the
# outputs' sizes only, so they are sparse files of a whole output's size.
# Prints the median of ROUNDS runs (5 by default); the target is 2 s.
set -euo pipefail
build=$(realpath -- "$1")
rounds=${2:-5}
series=$build/series/kelvoran-series
work=$(mktemp -d "$build/kelvoran-series-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# Every hour of 2025, by day.
days=$(seq 0 364 | sed 's/.*/2025-01-01 +& day/' | date -f - +converted/%Y/%m/%d)
# shellcheck disable=SC2086
mkdir -p $days
for day in $days; do printf "$day/t%02d.dat\n" $(seq 0 23); done | xargs truncate -s 5058864
count=$(find converted -name 't*.dat' | wc -l)

now() { date +%s%N; }
times=()
for _ in $(seq "$rounds"); do
  rm -f converted/run.ctl
  t0=$(now)
  "$series" -o converted/run.ctl --start 2025-01-01T00 --step 1h 'converted/%y4/%m2/%d2/t%h2.dat' > /dev/null
  t1=$(now)
  times+=($(( (t1 - t0) / 1000 )))
done
grep -q '^tdef 8760 linear 00Z01jan2025 1hr$' converted/run.ctl || { echo "series.sh: wrong tdef" >&2; exit 1; }
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
echo "kelvoran-series on $count hourly outputs (a year, sparse files): median of $rounds runs" \
     "$(awk -v us="$median" 'BEGIN { printf "%.3f s", us / 1e6 }') (target: under 2 s)"
