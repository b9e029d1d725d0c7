#!/usr/bin/env bash
# The whole pipeline on a link-prediction benchmark folder (train.txt,
# valid.txt, test.txt of "head relation tail" lines, no labels), with
# kgsparse-run's defaults or the options given: the wall time of each step,
# filtered validation and test figures of the start vectors and of every
# judged epoch, the model chosen, and the filtered test figures of that
# model. Settings are chosen on validation; test is only read to report.
#
# Usage: bench/link_prediction.sh BENCHMARK [WORK] [kgsparse-run options]
#   WORK defaults to /tmp/kgsparse-lp; the run folder is WORK/run-N, N the
#   first number not taken.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${KGSPARSE_BIN:-$root/build/release}
input=${1:?usage: bench/link_prediction.sh BENCHMARK [WORK] [kgsparse-run options]}
work=${2:-/tmp/kgsparse-lp}
shift $(( $# > 1 ? 2 : 1 ))
mkdir -p "$work"
n=1
# mkdir claims the number, so that benchmarks started together get their own.
until mkdir "$work/run-$n" 2>/dev/null; do n=$((n + 1)); done
run=$work/run-$n
# Each line of kgsparse-run's progress, stamped with the seconds since the start.
start=$(date +%s.%N)
"$bin/tools/kgsparse-run" --input "$input" --output "$run" "$@" 2>&1 |
  while IFS= read -r line; do
    printf '%7.1f s  %s\n' "$(echo "$(date +%s.%N) - $start" | bc)" "$line"
  done > "$run.log"
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] || { cat "$run.log"; exit 1; }
echo "steps (seconds since the start):"
grep -E '\] (import|sparse patterns|start vectors|training|evaluation)|done;' "$run.log" | sed 's/kgsparse-run: //'
echo
# Test figures of every judged model, for the report only: the validation
# figures come from the run's own judgements.
test_of() {
  awk '/^group/ { shown = 1 } shown && $1 == "all" && $2 == "both" { printf "%7s %7s %7s %8s %8s", $7, $8, $10, $6, $12; exit }'
}
echo "model            valid MRR  valid H@10  valid MR  v. self    test MRR    H@1    H@10  test MR  t. self"
tail -n +2 "$run/evaluation/epochs.csv" | while IFS=, read -r model epoch _ _ _ _ _ mrr _ _ hits10 mr self; do
  if [ "$epoch" -lt 0 ]; then
    test=$("$bin/tools/kgsparse-eval" --data "$run/data" --start < /dev/null 2> /dev/null | test_of)
  else
    test=$("$bin/tools/kgsparse-eval" --run "$run/model" --epochs "$epoch" --judgements "$run/logs/judgements.tsv" \
      < /dev/null 2> /dev/null | test_of)
  fi
  printf "%-16s %9s %11s %9s %8s  %s\n" "$model" "$mrr" "$hits10" "$mr" "$self" "$test"
done
grep '^best:' "$run/evaluation/evaluation.txt"
[ ! -f "$run/logs/stopped.txt" ] || sed 's/^/early stop: /' "$run/logs/stopped.txt"
echo "settings: $*"
echo "run folder $run"
