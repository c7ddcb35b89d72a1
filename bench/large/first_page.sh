#!/usr/bin/env bash
# How long a running ofdservice takes to answer "OFDImgSvg" for the first page
# of a long document (PAGES "1") against every page, and the answer's size,
# for 30, 300 and 900 pages made from the sample's pages, next to the 1-page
# invoice; timed from outside by curl on loopback (the best of three). Given a
# second build (today's main, say), its service answers the same requests
# after, for a before/after in one run.
# Usage: bench/large/first_page.sh [BUILD] [OLD_BUILD]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
old=${2:-}
work=$(mktemp -d)
service=
trap '[ -n "$service" ] && kill $service 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
# The body as the reader posts it: Base64 of the XML, "+" as "%2B", form-encoded.
body() {
  python3 - "$1" "$2" >"$3" <<'PY'
import base64, sys
doc = base64.b64encode(open(sys.argv[1], 'rb').read()).decode()
pages = '<PAGES>' + sys.argv[2] + '</PAGES>' if sys.argv[2] else ''
xml = ('<REQUEST><REQUEST_PARAM><VERSION>1.0.10720</VERSION><CLIENT>LQPC</CLIENT><TOKEN/>'
       '<ACTION>OFDImgSvg</ACTION><OFD_BYTES>' + doc + '</OFD_BYTES><IMG_TYPE>0</IMG_TYPE>' + pages +
       '</REQUEST_PARAM><USERINFO><YH_BS>1</YH_BS></USERINFO></REQUEST>')
sys.stdout.write('xml=' + base64.b64encode(xml.encode()).decode().replace('+', '%252B'))
PY
}
post() { curl -s --data-binary "@$1" -H 'Content-Type: application/x-www-form-urlencoded' \
  -o "$work/answer" -w '%{time_total}' "$url"; }
best() {  # the shortest of three posts of $1, in seconds
  local t b=""
  for _ in 1 2 3; do
    t=$(post "$1")
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}
cp "$here/tests/data/invoice.ofd" "$work/invoice.ofd"
docs=("$work/invoice.ofd")
for n in 30 300 900; do "$build/bin/make_long_ofd" "$n" "$work/long-$n.ofd"; docs+=("$work/long-$n.ofd"); done
for doc in "${docs[@]}"; do
  body "$doc" 1 "$work/$(basename "$doc").first"
  body "$doc" "" "$work/$(basename "$doc").all"
done
printf '%-6s %-16s %12s %14s %14s %14s\n' build document "page 1 ms" "page 1 bytes" "all pages ms" \
  "all bytes"
for label in ${old:+old} new; do
  bin=$build/bin/ofdservice
  [ "$label" = old ] && bin=$old/bin/ofdservice
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$work/state-$label"
  XDG_STATE_HOME=$work/state-$label "$bin" --listen "127.0.0.1:$port" 2>/dev/null &
  service=$!
  url=http://127.0.0.1:$port/transfer/transfer.do
  for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.05; done
  for doc in "${docs[@]}"; do
    name=$(basename "$doc")
    t1=$(best "$work/$name.first"); b1=$(stat -c %s "$work/answer")
    grep -q '<RESULT>0</RESULT>' "$work/answer" || b1="failed"
    ta=$(post "$work/$name.all"); ba=$(stat -c %s "$work/answer")
    grep -q '<RESULT>0</RESULT>' "$work/answer" ||
      ba="failed: $(grep -o '<MSG>[^<]*' "$work/answer" | head -c 80)"
    printf '%-6s %-16s %12.0f %14s %14.0f %14s\n' "$label" "$name" "$(echo "$t1*1000" | bc -l)" \
      "$b1" "$(echo "$ta*1000" | bc -l)" "$ba"
  done
  kill "$service"; wait "$service" 2>/dev/null || true
  service=
done
