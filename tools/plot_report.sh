#!/usr/bin/env bash
# plot_report.sh [-f] REPORT... PNG: draws the per-level maxima and minima
# that kelvoran printed (its standard output, saved in REPORT) as one
# vertical profile per field, and writes the picture to PNG, which must not
# exist unless -f is given. Several reports are drawn into one picture, one
# colour each, on axes common to all. Needs gnuplot. Installed as
# kelvoran-plot-report. Exit status: 0 drawn; 1 a REPORT cannot be read or
# is not a complete report, PNG exists or cannot be written, or gnuplot is
# missing or failed; 64 a wrong command line.
set -euo pipefail

readonly me=kelvoran-plot-report
usage="usage: $me [-f] REPORT... PNG
Draws the largest and smallest value of each level of every field in a
kelvoran report (its standard output, saved in REPORT) as a PNG picture.
Several reports are drawn into one picture, one colour each (the maximum
solid, the minimum dashed), on axes common to all of them.
  -f  replace PNG if it exists
Exit status: 0 drawn; 1 a REPORT cannot be read or is not a complete
report, PNG exists or cannot be written, or gnuplot failed; 64 a wrong
command line."
die() { echo "$me: $*" >&2; exit 1; }
case ${1-} in
  --help) echo "$usage"; exit 0 ;;
  --version) echo "$me 0.1"; exit 0 ;;
esac
force=
if [ "${1-}" = -f ]; then force=1; shift; fi
if [ $# -lt 2 ]; then
  echo "$usage" >&2
  exit 64
fi
reports=("${@:1:$#-1}")
png=${!#}
# One clear line for a report that cannot be read, from the system's reason.
for report in "${reports[@]}"; do
  [ ! -d "$report" ] || die "cannot read $report: Is a directory"
  if ! reason=$( { exec 3< "$report"; } 2>&1 ); then die "cannot read $report: ${reason##*: }"; fi
done
# Like every kelvoran command, it never replaces a file unasked (nor writes
# through a symbolic link, even a dangling one).
[ ! -d "$png" ] || die "$png is a directory"
[ -n "$force" ] || { [ ! -e "$png" ] && [ ! -L "$png" ]; } || die "$png exists; -f replaces it"

# The picture is drawn into a new file beside PNG and put in place whole, so
# that a failed drawing leaves nothing behind and gnuplot never falls back
# to writing it to standard output.
dir=$(dirname -- "$png")
if ! drawn=$(mktemp "$dir/.${png##*/}.XXXXXX" 2>&1); then die "cannot write $png: ${drawn##*: }"; fi
work=
trap 'rm -rf "$drawn" ${work:+"$work"}' EXIT
work=$(mktemp -d)
command -v gnuplot > /dev/null || die "gnuplot is not installed"

# A level's report is two lines: " te has max=  X  min=  Y  at k=" and then
# the level number. Each field becomes one data block (level, max, min);
# the fields' level counts go to a second file.
n=0
for report in "${reports[@]}"; do
  n=$((n + 1))
  awk -v levels="$work/levels" '
    $2 == "has" && $3 == "max=" { field = $1; max = $4; min = $6; next }
    field != "" && NF == 1 {
      if (field != last) { if (last != "") printf "\n\n"; last = field; names[++n] = field }
      print $1, max, min; count[n]++; field = ""
    }
    END {
      for (i = 1; i <= n; i++) printf "%s %d ", names[i], count[i] > levels
      exit n != 6
    }
  ' "$report" > "$work/$n.dat" || die "$report is not a complete kelvoran report"
done

# A text as a gnuplot string in single quotes, with no line break in it.
gq() { local s=${1//$'\n'/?}; printf "'%s'" "${s//\'/\'\'}"; }
# ... and escaped from gnuplot's enhanced text, for the title.
enhanced() { gq "$(sed 's/[\\_^@&~{}]/\\&/g' <<< "$1")"; }
# Each report by its name below the directories all of them share.
prefix=
[[ ${reports[0]} != */* ]] || prefix=${reports[0]%/*}/
for report in "${reports[@]}"; do
  while [[ -n $prefix && $report != "$prefix"* ]]; do
    prefix=${prefix%/}
    if [[ $prefix == */* ]]; then prefix=${prefix%/*}/; else prefix=; fi
  done
done
labels=()
for report in "${reports[@]}"; do labels+=("${report#"$prefix"}"); done

{
  echo "n = $n"
  echo "fields = '$(cat "$work/levels")'"
  echo "data(r) = sprintf('%s/%d.dat', $(gq "$work"), r)"
  echo "array label[$n]"
  for i in $(seq "$n"); do echo "label[$i] = $(gq "${labels[i - 1]}")"; done
  echo "set output $(gq "$drawn")"
  if [ "$n" -eq 1 ]; then
    echo "set terminal pngcairo size 1200,760 font 'sans,10'"
    echo "set multiplot layout 2,3 title 'kelvoran report '.$(enhanced "${labels[0]}").': {/:Bold maximum} (red) and {/:Bold minimum} (blue) of each field by level'"
  else
    echo "set terminal pngcairo size 1200,820 font 'sans,10'"
    echo "set multiplot layout 2,3 margins 0.05,0.98,0.16,0.92 spacing 0.06,0.1 title 'kelvoran reports '.$(enhanced "${labels[0]}").' to '.$(enhanced "${labels[n - 1]}").': {/:Bold maximum} (solid) and {/:Bold minimum} (dashed) of each field by level'"
  fi
  cat <<'EOF'
set ylabel "level"
unset key
unset colorbox
set grid
set offsets graph 0.05, graph 0.05, 0, 0
# One colour a report, from blue through green to red in their order, so
# that a run's course reads from the colours.
set palette defined (0 "#2166ac", 0.35 "#1b9e77", 0.65 "#d95f02", 1 "#b2182b")
colour(r) = n > 1 ? (r - 1.0) / (n - 1) : 0
do for [i = 0:5] {
  set title word(fields, 2 * i + 1)
  levels = word(fields, 2 * i + 2) + 0
  # A field of positive values spanning decades (humidity) reads best on a
  # log axis. Thousands read as 20k, 75k so that the tick labels of a narrow
  # panel do not run into each other.
  unset logscale x
  set yrange [*:*]
  do for [r = 1:n] {
    stats data(r) index i using 3 nooutput
    low = r == 1 || STATS_min < low ? STATS_min : low
    stats data(r) index i using 2 nooutput
    high = r == 1 || STATS_max > high ? STATS_max : high
  }
  set yrange [0:levels + 1]
  if (levels < 5) { set ytics 1 } else { set ytics autofreq }
  if (low > 0 && high > 100 * low) { set logscale x; set format x "%.0e" } else {
    set format x ((abs(high) > 999 || abs(low) > 999) ? "%.0s%c" : "%g") }
  if (n == 1) {
    plot data(1) index i using 2:1 with linespoints pt 7 ps 0.5 lc rgb "#c0392b" title "max", \
         "" index i using 3:1 with linespoints pt 7 ps 0.5 lc rgb "#2471a3" title "min"
  } else {
    # The key, one entry a report, under the last panel, across the picture.
    # A field of one level is a point a report.
    if (i == 5) { set key at screen 0.5, 0.02 center bottom horizontal noenhanced maxcols 4 }
    dot = levels == 1 ? 0.8 : 0
    plot for [r = 1:n] data(r) index i using 2:1 with linespoints pt 7 ps dot lw 1.5 dt 1 \
           lc palette frac colour(r) title (i == 5 ? label[r] : ""), \
         for [r = 1:n] data(r) index i using 3:1 with linespoints pt 7 ps dot lw 1.5 dt 2 \
           lc palette frac colour(r) notitle
  }
}
unset multiplot
EOF
} > "$work/plot.gp"

gnuplot "$work/plot.gp" > /dev/null 2> "$work/gnuplot.err" ||
  die "gnuplot failed: $(grep . "$work/gnuplot.err" | tail -n 1)"
# Made like any new file, readable by those who may read the directory.
chmod "$(printf %o $((0666 & ~0$(umask))))" "$drawn"
if [ -n "$force" ]; then
  mv -fT -- "$drawn" "$png" 2> /dev/null || die "cannot write $png"
else
  ln -T -- "$drawn" "$png" 2> /dev/null || die "$png exists; -f replaces it"
fi
