#!/usr/bin/env bash
# A one-page "OFDImgSvg" request (relay form, tests/data/invoice.ofd) timed from
# outside by curl on loopback against a running ofdservice: the median of
# `time_total` over COUNT requests on one kept-alive connection, and over COUNT
# requests each on a connection of its own.
# Usage: curl_request.sh [OFDSERVICE] [COUNT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=${1:-$here/../../build/bin/ofdservice}
count=${2:-50}
work=$(mktemp -d)
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
XDG_STATE_HOME=$work "$program" --listen "127.0.0.1:$port" 2>/dev/null &
service=$!
trap 'kill $service 2>/dev/null; wait $service 2>/dev/null; rm -rf "$work"' EXIT
# The body as the reader posts it: Base64 of the XML, "+" as "%2B", form-encoded.
python3 - "$here/../../tests/data/invoice.ofd" >"$work/body" <<'PY'
import base64, sys
doc = base64.b64encode(open(sys.argv[1], 'rb').read()).decode()
xml = ('<REQUEST><REQUEST_PARAM><VERSION>1.0.10720</VERSION><CLIENT>LQPC</CLIENT><TOKEN/>'
       '<ACTION>OFDImgSvg</ACTION><OFD_BYTES>' + doc + '</OFD_BYTES><IMG_TYPE>0</IMG_TYPE>'
       '</REQUEST_PARAM><USERINFO><YH_BS>1</YH_BS></USERINFO></REQUEST>')
sys.stdout.write('xml=' + base64.b64encode(xml.encode()).decode().replace('+', '%252B'))
PY
url=http://127.0.0.1:$port/transfer/transfer.do
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.05; done
post=(curl -s --data-binary "@$work/body" -H 'Content-Type: application/x-www-form-urlencoded')
"${post[@]}" "$url" | grep -q '<RESULT>0</RESULT>' || { echo "the service did not answer with success" >&2; exit 1; }
median() { sort -g | awk '{v[NR] = $1} END {printf "%.2f", v[int((NR + 1) / 2)] * 1000}'; }
urls=()
for _ in $(seq "$count"); do urls+=(-o /dev/null "$url"); done
kept=$("${post[@]}" -w '%{time_total}\n' "${urls[@]}" | median)
fresh=$(for _ in $(seq "$count"); do "${post[@]}" -o /dev/null -w '%{time_total}\n' "$url"; done | median)
echo "curl, relay form, invoice.ofd: median ${kept} ms a request on one connection, ${fresh} ms on a new connection each ($count requests)"
