#!/usr/bin/env bash
# Counts the instructions of training epochs with valgrind's callgrind, which
# repeats exactly whatever else the machine does: loading is left out (only
# the epoch loop is collected), and the count is divided by the samples.
#
# Usage: bench/instructions.sh DATA [EPOCHS] [trainer|reference] [BENCH] [bench options]
set -euo pipefail
data=$1
epochs=${2:-1}
model=${3:-trainer}
bench=$(realpath "${4:-build/release/bench/kgsparse_bench_epochs}")
shift $(( $# < 4 ? $# : 4 ))
out=$(mktemp)
trap 'rm -f "$out"' EXIT
case "$model" in
  trainer) collect='kgsparse::Train::train_epoch(int)' ;;
  reference) collect='reference::Train::train_epoch(int)' ;;
  *) echo "instructions.sh: model is trainer or reference" >&2; exit 1 ;;
esac
triples=$(awk 'END { print NR }' "$data/train.txt")
valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect="$collect" \
  "$bench" "$data" --model "$model" --epochs "$epochs" --untimed "$@" >/dev/null 2>&1
total=$(callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
samples=$(( triples / 100 * 100 * epochs ))
awk -v t="$total" -v s="$samples" -v m="$model" -v e="$epochs" \
  'BEGIN { printf "%s: %d epochs, %d samples, %.0f instructions per sample (file output included)\n", m, e, s, t / s }'
