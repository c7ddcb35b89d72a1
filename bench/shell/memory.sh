#!/usr/bin/env bash
# PSS of the reader with 1 and 10 tabs against 1 and 10 bare Qt WebEngine views,
# each in a fresh process tree, measured in one run:
#   bench/shell/memory.sh [build/bin/bench_window]
set -euo pipefail
BENCH=${1:-build/bin/bench_window}
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
declare -A pss
for kind in reader bare; do
  for n in 1 10; do
    line=$(xvfb-run -a -s "-screen 0 1600x1200x24" "$BENCH" --memory "$kind" "$n" 2>/dev/null | tail -1)
    pss[$kind$n]=${line##* }
  done
done
echo "PSS (MB), reader and its WebEngine processes against bare views:"
for n in 1 10; do
  printf '  %2d: reader %6.1f   bare %6.1f   ratio %.2f\n' "$n" \
    "$(echo "${pss[reader$n]}/1024" | bc -l)" "$(echo "${pss[bare$n]}/1024" | bc -l)" \
    "$(echo "${pss[reader$n]}/${pss[bare$n]}" | bc -l)"
done
reader_tab=$(echo "(${pss[reader10]}-${pss[reader1]})/9/1024" | bc -l)
bare_tab=$(echo "(${pss[bare10]}-${pss[bare1]})/9/1024" | bc -l)
printf 'each further tab: reader %.1f MB, bare view %.1f MB, ratio %.2f\n' \
  "$reader_tab" "$bare_tab" "$(echo "$reader_tab/$bare_tab" | bc -l)"
