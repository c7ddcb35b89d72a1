#!/usr/bin/env bash
# Two ofdservice builds against each other in one session: the request bench
# runs against each in turn, ROUNDS times, with the same client, and the
# medians are compared (requests per second with 8 clients, time per request).
# Usage: compare.sh OLD_OFDSERVICE [NEW_OFDSERVICE] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bench=${BENCH:-$here/../../build/bin/bench_ofdservice_request}
old=$1
new=${2:-$here/../../build/bin/ofdservice}
rounds=${3:-3}
out=$(mktemp -d)
for ((i = 1; i <= rounds; i++)); do
    for which in old new; do
        program=$old
        [[ $which == new ]] && program=$new
        LQ_OFDSERVICE=$program "$bench" >"$out/$which.$i" 2>&1
        echo "round $i $which: $(grep -E 'requests/s' "$out/$which.$i" | sed 's/^ *//')" \
             "| relay $(awk '$1 == "Request/relay" {print $2}' "$out/$which.$i") ms" \
             "| module $(awk '$1 == "Request/module" {print $2}' "$out/$which.$i") ms"
    done
done
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
figure() {  # figure WHICH FIELD: the median over the rounds
    for f in "$out/$1".*; do
        case $2 in
            rps) grep -E 'requests/s' "$f" | sed -E 's/.*: ([0-9.]+) requests.*/\1/' ;;
            cpu) grep -E 'requests/s' "$f" | sed -E 's/.*processor time ([0-9.]+) ms.*/\1/' ;;
            *) awk -v n="$2" '$1 == n {print $2}' "$f" ;;
        esac
    done | median
}
echo
for field in rps cpu Request/relay Request/module; do
    o=$(figure old "$field")
    n=$(figure new "$field")
    if [[ $field == rps ]]; then
        echo "8 clients: $o -> $n requests/s, ratio $(awk -v o="$o" -v n="$n" 'BEGIN {printf "%.2f", n / o}') (target >= 2)"
    elif [[ $field == cpu ]]; then
        # What a request costs the service, less swayed than requests/s by
        # whatever else the machine runs meanwhile.
        echo "8 clients: service processor time $o -> $n ms a request, $(awk -v o="$o" -v n="$n" 'BEGIN {printf "%.2f", o / n}') times less"
    else
        echo "$field: $o -> $n ms, $(awk -v o="$o" -v n="$n" 'BEGIN {printf "%.2f", o / n}') times faster"
    fi
done
echo "this build, last round:"
grep -E 'x the drawing' "$out/new.$rounds"
rm -rf "$out"
