#!/usr/bin/env bash
# SVG bytes per page of the sample's pages (page 2 is the text-heavy one),
# written by this build's ofdservice and, when given, by another build's
# (e.g. one of main before this change), side by side in one run:
#   bench/large/svg_size.sh [build/bin/ofdservice] [OTHER/bin/ofdservice]
set -euo pipefail
NEW=${1:-build/bin/ofdservice}
OLD=${2:-}
HERE=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$NEW" convert "$HERE/tests/data/fonts-images-3pages.ofd" "$work/new" --no-seals >/dev/null
[ -n "$OLD" ] && "$OLD" convert "$HERE/tests/data/fonts-images-3pages.ofd" "$work/old" --no-seals >/dev/null
printf '%-12s %12s %12s %8s\n' page "this build" other ratio
for svg in "$work"/new/page-*.svg; do
  name=$(basename "$svg")
  new=$(stat -c %s "$svg")
  if [ -n "$OLD" ]; then
    old=$(stat -c %s "$work/old/$name")
    printf '%-12s %12d %12d %8.2f\n' "$name" "$new" "$old" "$(echo "$new/$old" | bc -l)"
  else
    printf '%-12s %12d\n' "$name" "$new"
  fi
done
