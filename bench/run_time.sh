#!/usr/bin/env bash
# kgsparse-run at its defaults on a benchmark, a baseline build beside this
# one, interleaved, in one command: the wall time of the whole run and of
# its steps by kind (from each run's logs/times.txt), and whether the two
# run folders are the same bytes (the steps' consoles of standard error and
# logs/times.txt aside, as bench/stop_harness.sh compares them).
#
# Usage: bench/run_time.sh BASELINE BENCH [THREADS] [ROUNDS]
#   BASELINE  a build folder of another commit (its tools/kgsparse-run),
#             e.g. a release build of main
#   BENCH     a folder of labelled triples (train.txt, valid.txt, test.txt),
#             e.g. /work/shared/benchmarks/fb15k-237
#   THREADS   kgsparse-run's --threads (default: not given, its own default)
#   ROUNDS    runs of each build, interleaved (default 1)
#
# KGSPARSE_BIN names this build (default build/release); KGSPARSE_RUN_ARGS
# adds options to both builds' runs (e.g. "--epochs 100" for a short look).
# Fails when the two builds' run folders differ in a byte.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
new=${KGSPARSE_BIN:-$root/build/release}
usage="usage: bench/run_time.sh BASELINE BENCH [THREADS] [ROUNDS]"
base=${1:?$usage}
bench=$(cd "${2:?$usage}" && pwd)
threads=${3:-}
rounds=${4:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

args=(--input "$bench" --output run)
[ -n "$threads" ] && args+=(--threads "$threads")
# shellcheck disable=SC2206
args+=(${KGSPARSE_RUN_ARGS:-})

# Seconds of the lines of times.txt whose step starts with $2.
step_seconds() { awk -F'\t' -v kind="$2" 'index($1, kind) == 1 { s += $2 } END { printf "%.1f", s }' "$1"; }
step_count() { awk -F'\t' -v kind="$2" 'index($1, kind) == 1 { n++ } END { print n + 0 }' "$1"; }

run_once() {  # build label round
  local dir="$work/$2-$3"
  rm -rf "$dir" && mkdir -p "$dir"
  local start end
  start=$(date +%s.%N)
  (cd "$dir" && "$1/tools/kgsparse-run" "${args[@]}" > /dev/null 2> stderr.txt) ||
    { echo "run_time: the $2 run failed:" >&2; tail -3 "$dir/stderr.txt" >&2; exit 1; }
  end=$(date +%s.%N)
  local times="$dir/run/logs/times.txt"
  local wall judging training
  wall=$(echo "$end - $start" | bc)
  judging=$(step_seconds "$times" judging)
  training=$(step_seconds "$times" training)
  printf "%-9s round %d: %7.1f s in all; judging %6.1f s (%d, %4.1f %%), training %6.1f s (%d stretches), " \
    "$2" "$3" "$wall" "$judging" "$(step_count "$times" judging)" "$(echo "100 * $judging / $wall" | bc -l)" \
    "$training" "$(step_count "$times" training)"
  printf "pre-training %.1f s, evaluation %.1f s\n" "$(step_seconds "$times" pre-training)" \
    "$(step_seconds "$times" evaluation)"
}

differ=0
for ((round = 1; round <= rounds; round++)); do
  run_once "$base" baseline "$round"
  run_once "$new" this "$round"
  if diff -r --exclude=train.err --exclude=import.txt --exclude=patterns.txt --exclude=init.txt \
    --exclude=judge.txt --exclude=evaluate.txt --exclude=times.txt \
    "$work/baseline-$round/run" "$work/this-$round/run" > "$work/diff" 2>&1; then
    echo "round $round: the run folders are the same bytes"
  else
    differ=1
    echo "round $round: the run folders differ:"
    head -5 "$work/diff"
  fi
  rm -rf "$work/baseline-$round" "$work/this-$round"
done
[ "$differ" -eq 0 ]
