#!/usr/bin/env bash
# The search's cost model against trials run here: for each benchmark
# folder, one trial as a search runs it (kgsparse-run --judge-last, one
# thread, --epochs EPOCHS, the pre-training of --init-epochs INIT_EPOCHS),
# the benchmarks side by side, one core each; then the modelled seconds of
# each step on one reference core beside the measured ones
# (kgsparse_bench_search_cost). On a busy machine a step's wall seconds
# are longer than its work: the steps' times are scaled by the trial's
# processor seconds over its wall seconds (every step runs on one thread).
#
# Usage: bench/search_cost.sh WORK BENCHMARK... [-- kgsparse-run options]
#   EPOCHS (default 20) and INIT_EPOCHS (default 200) from the environment;
#   the runs go to WORK/NAME-N, N the first number not taken.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${KGSPARSE_BIN:-$root/build/release}
usage="usage: bench/search_cost.sh WORK BENCHMARK... [-- kgsparse-run options]"
work=${1:?$usage}
shift
benchmarks=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do benchmarks+=("$1"); shift; done
[ $# -gt 0 ] && shift
[ ${#benchmarks[@]} -gt 0 ] || { echo "$usage" >&2; exit 2; }
mkdir -p "$work"
runs=()
for b in "${benchmarks[@]}"; do
  n=1
  until mkdir "$work/$(basename "$b")-$n" 2>/dev/null; do n=$((n + 1)); done
  run=$work/$(basename "$b")-$n
  runs+=("$run")
  # The wall and processor seconds of the whole trial, its steps and their children.
  /usr/bin/time -f "%e %U %S" -o "$run.time" "$bin/tools/kgsparse-run" --input "$b" --output "$run" --threads 1 \
    --epochs "${EPOCHS:-20}" --save-every "${EPOCHS:-20}" --patience 0 --judge-last \
    --init-epochs "${INIT_EPOCHS:-200}" "$@" > "$run.log" 2>&1 &
done
wait
for run in "${runs[@]}"; do
  read -r wall user system < "$run.time" || { echo "failed: see $run.log" >&2; exit 1; }
  echo "$wall $(echo "$user + $system" | bc)" > "$run/wall.txt"
done
"$bin/bench/kgsparse_bench_search_cost" "${runs[@]}"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
