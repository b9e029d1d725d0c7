#!/usr/bin/env bash
# Pre-training's speed beside a baseline build: imports a benchmark folder
# once (WORK/data), then, ROUNDS times and on each thread count, runs
# kgsparse-init of the baseline and of this build one right after the
# other with the pipeline's link-prediction pre-training (size 100, AdaGrad
# at rate 0.1, 10 negatives, margin 4, the unit sphere; INIT_OPTIONS
# replaces these), fails if the two wrote different bytes, and prints
# seconds per epoch (the wall time less that of the same run with no epoch,
# which loads and writes alike) as the median of the rounds, the ratio, the
# estimate for EPOCHS_OF_RUN epochs, and the machine's load.
#
# Usage: bench/init_speed.sh BASELINE_BUILD BENCHMARK WORK [ROUNDS] [THREADS...]
#   defaults: 3 rounds; threads "1 4 8 15"; EPOCHS=5 timed epochs; EPOCHS_OF_RUN=200
#   BASELINE_BUILD: a release build folder holding tools/kgsparse-init
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${KGSPARSE_BIN:-$root/build/release}
baseline=$1
input=$2
work=$3
rounds=${4:-3}
shift $(($# < 4 ? $# : 4))
counts=${*:-1 4 8 15}
epochs=${EPOCHS:-5}
run_epochs=${EPOCHS_OF_RUN:-200}
options=${INIT_OPTIONS:---size 100 --rate 0.1 --margin 4 --norm sphere --negatives 10 --optimizer adagrad --seed 1}
mkdir -p "$work"
if [ ! -f "$work/data/train.txt" ]; then
  "$bin/tools/kgsparse-import" --input "$input" --output "$work/data.new" > /dev/null 2>&1
  mv "$work/data.new" "$work/data"
fi
for side in old new; do
  mkdir -p "$work/$side"
  cp "$work/data/entity2id.txt" "$work/data/relation2id.txt" "$work/data/train.txt" "$work/$side/"
done
init_of() { case $1 in old) echo "$baseline/tools/kgsparse-init" ;; *) echo "$bin/tools/kgsparse-init" ;; esac; }
# Seconds of one run.
timed() {
  local start
  start=$(date +%s.%N)
  # shellcheck disable=SC2086
  "$(init_of "$1")" --data "$work/$1" --epochs "$2" --threads "$3" $options 2> "$work/$1/init.log" ||
    { cat "$work/$1/init.log" >&2; exit 1; }
  echo "$(date +%s.%N) - $start" | bc
}
median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "kgsparse-init on $input: $epochs epochs, $options; load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-8s %-12s %-12s %-8s %s\n" threads "old s/epoch" "new s/epoch" ratio "new, $run_epochs epochs"
for threads in $counts; do
  : > "$work/old.times"
  : > "$work/new.times"
  for ((round = 0; round < rounds; ++round)); do
    for side in old new; do
      empty=$(timed "$side" 0 "$threads")
      full=$(timed "$side" "$epochs" "$threads")
      echo "($full - $empty) / $epochs" | bc -l >> "$work/$side.times"
    done
    for file in entity2vec.bern relation2vec.bern; do
      cmp -s "$work/old/$file" "$work/new/$file" || { echo "$file differs on $threads threads" >&2; exit 1; }
    done
  done
  old=$(median < "$work/old.times")
  new=$(median < "$work/new.times")
  printf "%-8s %-12.3f %-12.3f %-8.2f %.0f s\n" "$threads" "$old" "$new" "$(echo "$old / $new" | bc -l)" \
    "$(echo "$new * $run_epochs" | bc -l)"
done
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg); the files of both builds were the same bytes"
