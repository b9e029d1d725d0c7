#!/usr/bin/env bash
# Stops kgsparse-run, and the trainer and the evaluation it runs, at every
# write boundary and at random moments, continues each stopped run with the
# same command, and compares the run folder byte for byte with one
# uninterrupted run: data, model files, checkpoint, run.json, evaluation,
# console log and plots (the steps' consoles of standard error, which hold
# their times and which a continue writes anew, and logs/times.txt aside). Prints the counts
# and every difference.
#
#   bench/stop_harness.sh [ROUNDS [RAW_FOLDER]]
#
# ROUNDS (default 60) random stops, each of them a SIGKILL or SIGINT of
# kgsparse-run or of the trainer after a random delay, half of them
# followed by a second stop of the continue, by turns at once, in judged
# stretches, and in judged stretches with --candidates, --keep-last and
# --select. RAW_FOLDER holds labelled
# triples (default: the bundled examples/wordnet/raw). KGSPARSE_BIN names
# the build folder (default build/release); KGSPARSE_STOP_SEED seeds the
# random moments (default 1).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${KGSPARSE_BIN:-$root/build/release}
rounds=${1:-60}
raw=$(cd "${2:-$root/examples/wordnet/raw}" && pwd)
RANDOM=${KGSPARSE_STOP_SEED:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Training at once, in one trainer run, and in judged stretches of 10
# epochs, each a trainer run of its own; the random stops also stop runs
# judged in stretches against sampled candidates, keeping only the last
# saved epochs, and judged by another figure.
common=(--input "$raw" --output run --size 16 --epochs 60 --save-every 10 --init-epochs 20 --threads 2)
at_once=("${common[@]}" --patience 0)
stretches=("${common[@]}" --patience 2 --eval-every 10)
sampled=("${stretches[@]}" --candidates 5)
kept=("${stretches[@]}" --keep-last 3)
selected=("${stretches[@]}" --select hits10)
random_modes=(at_once stretches sampled kept selected)
args=()
pipeline() { "$bin/tools/kgsparse-run" "${args[@]}" > /dev/null 2>&1; }

# The uninterrupted runs, $work/whole-MODE.
for mode in "${random_modes[@]}"; do
  declare -n chosen=$mode
  args=("${chosen[@]}")
  mkdir "$work/whole-$mode"
  (cd "$work/whole-$mode" && pipeline) || { echo "stop_harness: the uninterrupted run failed" >&2; exit 1; }
done
mode=""

failures=0
# Compares the run folder in $1 with the uninterrupted one; says how it differs.
same_as_whole() {
  if ! diff -r --exclude=train.err --exclude=import.txt --exclude=patterns.txt --exclude=init.txt \
    --exclude=judge.txt --exclude=evaluate.txt --exclude=times.txt "$work/whole-$mode/run" "$1/run" > "$work/diff" 2>&1; then
    failures=$((failures + 1))
    echo "stop_harness: $2: the continued run differs:" >&2
    head -5 "$work/diff" >&2
    return 1
  fi
}

# Continues a stopped run until the pipeline ends well (a continue that
# fails names a step of the stop that failed; the next one goes on).
continue_run() {
  local tries=0
  until (cd "$1" && pipeline); do
    tries=$((tries + 1))
    if [ "$tries" -ge 3 ]; then
      echo "stop_harness: $2: three continues failed" >&2
      failures=$((failures + 1))
      return 1
    fi
  done
}

boundaries=0
said=""
for mode in at_once stretches; do
declare -n chosen=$mode
args=("${chosen[@]}")
for program in kgsparse-run kgsparse kgsparse-eval; do
  for ((write = 1; ; write++)); do
    dir="$work/b-$mode-$program-$write"
    mkdir "$dir"
    signal=KILL
    [ $((write % 2)) -eq 0 ] && signal=INT
    if (cd "$dir" && KGSPARSE_STOP_AT_WRITE="$program:$write:$signal" pipeline) 2> /dev/null; then
      rm -rf "$dir"
      break
    fi
    boundaries=$((boundaries + 1))
    continue_run "$dir" "$mode: $program before write $write" &&
      same_as_whole "$dir" "$mode: $program before write $write" || true
    rm -rf "$dir"
  done
  said="$said, $program $((write - 1)) ($mode)"
done
done

# Ends the run in $1 by a random signal to kgsparse-run or to its trainer
# after a random delay; waits for the pipeline to end.
stop_at_random() {
  local dir=$1
  (cd "$dir" && exec "$bin/tools/kgsparse-run" "${args[@]}" > /dev/null 2>&1) &
  local pid=$!
  sleep "0.$(printf '%03d' $((RANDOM % 600)))"
  local signal=KILL target=$pid
  [ $((RANDOM % 2)) -eq 0 ] && signal=INT
  if [ $((RANDOM % 2)) -eq 0 ]; then
    local child
    child=$(pgrep -P "$pid" -x kgsparse || true)
    [ -n "$child" ] && target=$child
  fi
  kill -s "$signal" "$target" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true
}

doubles=0
for ((round = 1; round <= rounds; round++)); do
  mode=${random_modes[$((round % ${#random_modes[@]}))]}
  declare -n chosen=$mode
  args=("${chosen[@]}")
  dir="$work/r-$round"
  mkdir "$dir"
  stop_at_random "$dir"
  if [ $((round % 2)) -eq 0 ]; then
    stop_at_random "$dir"
    doubles=$((doubles + 1))
  fi
  continue_run "$dir" "random round $round" && same_as_whole "$dir" "random round $round" || true
  rm -rf "$dir"
done

echo "stops before a write: $boundaries (${said#, })"
echo "stops at random moments: $rounds ($doubles of them stopped again while continuing), by turns of ${random_modes[*]}"
echo "continued runs that differ from the uninterrupted one: $failures"
[ "$failures" -eq 0 ]
