#!/usr/bin/env bash
# `ofdservice convert` of long documents (30, 300, 900 and 5000 pages made from
# the sample's three pages): time in all and per page, peak memory (which must
# not grow with the page count beyond the file itself and its page list: one
# page's entries are held at a time) and SVG bytes. Given a second build (today's
# main, say), both convert the same files in turn, for a before/after in one run.
# Run from the repository:
#   bench/large/convert.sh [BUILD] [OLD_BUILD]      (PAGES="30 900" for other counts)
set -euo pipefail
BUILD=${1:-build}
OLD=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-6s %6s %9s %8s %9s %9s %12s %9s %12s\n' build pages "file KB" "time s" "ms/page" \
  "peak MB" "KB/page+" "SVG MB" "SVG KB/page"
# KB/page+: peak memory over that of the 30-page document, per page added.
declare -A base
for n in ${PAGES:-30 300 900 5000}; do
  "$BUILD/bin/make_long_ofd" "$n" "$work/long-$n.ofd"
  for label in ${OLD:+old} new; do
    bin=$BUILD/bin/ofdservice
    [ "$label" = old ] && bin=$OLD/bin/ofdservice
    status=0
    /usr/bin/time -f '%e %M' -o "$work/time" \
      "$bin" convert "$work/long-$n.ofd" "$work/out-$n" --no-seals >/dev/null 2>"$work/err" ||
      status=$?
    read -r secs peakKb < <(tail -1 "$work/time")
    [ "$n" -eq 30 ] && base[$label]=$peakKb
    written=$(find "$work/out-$n" -name '*.svg' 2>/dev/null | wc -l || true)
    svgBytes=$(du -sb "$work/out-$n" 2>/dev/null | cut -f1 || echo 0)
    growth=0
    [ "$n" -gt 30 ] && growth=$(echo "($peakKb-${base[$label]})/($n-30)" | bc -l)
    printf '%-6s %6d %9d %8.2f %9.1f %9.1f %9.1f %9.1f %12.0f' "$label" "$n" \
      "$(($(stat -c %s "$work/long-$n.ofd") / 1024))" "$secs" "$(echo "$secs*1000/$n" | bc -l)" \
      "$(echo "$peakKb/1024" | bc -l)" "$growth" "$(echo "${svgBytes:-0}/1048576" | bc -l)" \
      "$(echo "${svgBytes:-0}/1024/$n" | bc -l)"
    [ "$status" -eq 0 ] && echo || echo "  exit $status, $written pages written: $(head -c 200 "$work/err")"
    rm -rf "$work/out-$n"
  done
done
