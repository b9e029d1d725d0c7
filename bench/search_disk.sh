#!/usr/bin/env bash
# The room a search takes while it runs: a baseline build's search beside
# this build's, one after the other, on the same graph, with the peak and
# final size of each run folder (sampled every half second) and whether the
# two searches chose the same trial and left the same model (its run.json
# and checkpoint aside, which name their folder).
#
# Usage: bench/search_disk.sh BASELINE BENCH BUDGET [THREADS]
#   BASELINE  a build folder of another commit (its tools/kgsparse-run)
#   BENCH     a folder of triples (train.txt, valid.txt, test.txt)
#   BUDGET    kgsparse-run's --search (a number of trials or a time)
#   THREADS   kgsparse-run's --threads (default 4)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
new=${KGSPARSE_BIN:-$root/build/release}
usage="usage: bench/search_disk.sh BASELINE BENCH BUDGET [THREADS]"
base=${1:?$usage}
bench=$(cd "${2:?$usage}" && pwd)
budget=${3:?$usage}
threads=${4:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run_once() {  # build label
  local dir="$work/$2" peak=0 size
  "$1/tools/kgsparse-run" --input "$bench" --output "$dir" --search "$budget" --threads "$threads" --seed 1 \
    >"$work/$2.out" 2>"$work/$2.err" &
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    size=$({ du -sm "$dir" 2>/dev/null || true; } | tail -n 1 | cut -f1)
    [ "${size:-0}" -gt "$peak" ] && peak=$size
    sleep 0.5
  done
  wait "$pid"
  printf '%-9s peak %6d MB  final %6d MB  winner %s\n' "$2" "$peak" "$(du -sm "$dir" | cut -f1)" \
    "$(grep -o 'search winner": *[0-9]*' "$dir/model/run.json" | grep -o '[0-9]*$')"
}

run_once "$base" baseline
run_once "$new" this
# The trials' settings and figures, their measured seconds aside.
figures() { awk -F, '{ NF -= 2; print }' OFS=, "$1/search/trials.csv"; }
if diff -rq -x run.json -x kgsparse.checkpoint "$work/baseline/model" "$work/this/model" >/dev/null &&
   [ "$(figures "$work/baseline")" = "$(figures "$work/this")" ]; then
  echo "same trials and model"
else
  echo "the two searches differ:"
  diff -rq -x run.json -x kgsparse.checkpoint "$work/baseline/model" "$work/this/model" || true
  diff <(figures "$work/baseline") <(figures "$work/this") || true
  exit 1
fi
