# Sourced by the batch benchmarks: rounds of cases, each round in a new
# random order, and their medians. The caller defines run_case CASE (which
# prints the microseconds of one run), the array cases, and files.
now() { date +%s%N; }
median() { tr ' ' '\n' <<< "$1" | grep . | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
# Fills med[CASE] with the median of ROUNDS runs of each case.
run_rounds() {
  declare -gA times med
  for _ in $(seq "$1"); do
    for c in $(printf '%s\n' "${cases[@]}" | shuf); do times[$c]+="$(run_case "$c") "; done
  done
  for c in "${cases[@]}"; do med[$c]=$(median "${times[$c]}"); done
}
rate() { awk -v us="$1" -v n="$files" 'BEGIN { printf "%.0f", n / (us / 1e6) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
