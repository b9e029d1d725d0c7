#!/usr/bin/env bash
# Pre-training alone, judged on the validation split: imports a benchmark
# folder once (WORK/data), pre-trains start vectors with the kgsparse-init
# options given into a folder of their own, and prints their filtered
# validation MRR, Hits@10 and mean rank (identity matrices, the trainer's
# score), with the time the pre-training took. Test is not read.
#
# Usage: bench/start_vectors.sh BENCHMARK WORK [kgsparse-init options]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${KGSPARSE_BIN:-$root/build/release}
input=$1
work=$2
shift 2
threads=${THREADS:-$(nproc)}
mkdir -p "$work"
if [ ! -f "$work/data/train.txt" ]; then
  "$bin/tools/kgsparse-import" --input "$input" --output "$work/data.new" > /dev/null 2>&1
  mv "$work/data.new" "$work/data"
fi
n=1
until mkdir "$work/init-$n" 2>/dev/null; do n=$((n + 1)); done
out=$work/init-$n
# The evaluation reads valid.txt only for these figures: test gets no ranks.
cp "$work/data/entity2id.txt" "$work/data/relation2id.txt" "$work/data/train.txt" "$work/data/valid.txt" "$out/"
: > "$out/test.txt"
start=$(date +%s.%N)
"$bin/tools/kgsparse-init" --data "$out" --threads "$threads" "$@" 2> "$out/init.log"
took=$(echo "$(date +%s.%N) - $start" | bc)
size=$(awk '{ print NF; exit }' "$out/entity2vec.bern")
"$bin/tools/kgsparse-patterns" --data "$out" --size "$size" > /dev/null 2>&1
"$bin/tools/kgsparse-eval" --data "$out" --start --epochs-only --select mrr --threads "$threads" --csv "$out/start.csv" \
  > /dev/null 2> "$out/eval.log"
awk -F, -v opts="$*" -v took="$took" 'NR == 2 { printf "valid MRR %s H@10 %s MR %s  init %.0f s  %s\n", $8, $11, $12, took, opts }' \
  "$out/start.csv"
