#!/usr/bin/env bash
# The whole pipeline on a WordNet benchmark of full size, derived from
# WordNet 3.0 (Debian wordnet-base) the way the public 11-relation benchmark
# was (examples/derive_wordnet.py --benchmark), with kgsparse-run's defaults
# or the options given: validation and test accuracy per saved epoch, the
# start vectors alone, and the time it took.
#
# Usage: bench/wordnet_benchmark.sh [WORK] [kgsparse-run options]
#   WORK defaults to /tmp/kgsparse-wordnet; the run folder is WORK/run-N,
#   N the first number not taken.
#   DERIVE: more options of derive_wordnet.py (--non-trivial-valid); the
#   triples derived with them go to a raw folder of their own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${KGSPARSE_BIN:-$root/build/release}
work=${1:-/tmp/kgsparse-wordnet}
shift $(( $# > 0 ? 1 : 0 ))
derive=${DERIVE:-}
raw=$work/raw${derive:+-$(printf '%s' "$derive" | tr -cs 'a-zA-Z0-9' '-' | sed 's/^-*//; s/-*$//')}
# shellcheck disable=SC2086 # DERIVE holds separate options
[ -f "$raw/train.txt" ] || python3 "$root/examples/derive_wordnet.py" --benchmark $derive "$raw"
n=1
# mkdir claims the number, so that benchmarks started together get their own.
until mkdir "$work/run-$n" 2>/dev/null; do n=$((n + 1)); done
run=$work/run-$n
start=$(date +%s)
"$bin/tools/kgsparse-run" --input "$raw" --output "$run" "$@" 2> "$run.log" || { cat "$run.log"; exit 1; }
took=$(( $(date +%s) - start ))
"$bin/tools/kgsparse-eval" --data "$run/data" --start --no-link 2>/dev/null | awk '/^start vectors/ { print "start vectors alone: validation " $3 ", test " $4 }'
echo "epoch validation test"
awk -F, 'NR > 1 { print $2, $3, $4 }' "$run/evaluation/epochs.csv"
echo "settings: $*"
echo "run folder $run, $took s"
