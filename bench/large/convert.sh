#!/usr/bin/env bash
# `ofdservice convert` of long documents (30, 300 and 900 pages made from the
# sample's three pages): time in all and per page, peak memory (which must not
# grow with the page count: one page is held at a time) and SVG bytes. Run from the repository:
#   bench/large/convert.sh [build]
set -euo pipefail
BUILD=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%6s %9s %8s %9s %9s %9s %12s\n' pages "file KB" "time s" "ms/page" "peak MB" \
  "SVG MB" "SVG KB/page"
for n in 30 300 900; do
  "$BUILD/bin/make_long_ofd" "$n" "$work/long-$n.ofd"
  status=0
  /usr/bin/time -f '%e %M' -o "$work/time" \
    "$BUILD/bin/ofdservice" convert "$work/long-$n.ofd" "$work/out-$n" --no-seals \
    >/dev/null 2>"$work/err" || status=$?
  read -r secs peakKb <"$work/time"
  written=$(find "$work/out-$n" -name '*.svg' 2>/dev/null | wc -l)
  svgBytes=$(du -sb "$work/out-$n" 2>/dev/null | cut -f1 || echo 0)
  printf '%6d %9d %8.2f %9.1f %9.1f %9.1f %12.0f' "$n" \
    "$(($(stat -c %s "$work/long-$n.ofd") / 1024))" "$secs" "$(echo "$secs*1000/$n" | bc -l)" \
    "$(echo "$peakKb/1024" | bc -l)" "$(echo "${svgBytes:-0}/1048576" | bc -l)" \
    "$(echo "${svgBytes:-0}/1024/$n" | bc -l)"
  [ "$status" -eq 0 ] && echo || echo "  exit $status, $written pages written: $(head -c 200 "$work/err")"
  rm -rf "$work/out-$n"
done
