#!/usr/bin/env bash
# kgsparse-run --search on a benchmark folder (train.txt, valid.txt,
# test.txt), beside the same run without a search: every trial of the
# search (settings, validation figure at each rung, epochs, time), the
# winner and by how much it beat the defaults on validation, then the
# filtered test figures of both models, read only to report. The
# validation figure is the one the run chose by: accuracy for triple
# classification, MRR otherwise.
#
# Usage: bench/search.sh BENCHMARK BUDGET [WORK] [kgsparse-run options]
#   BUDGET as --search takes it (12, 90s, 5m); WORK defaults to
#   /tmp/kgsparse-search; the folders are WORK/search-N and WORK/defaults-N,
#   N the first number not taken. KGSPARSE_THREADS (default 6) threads.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${KGSPARSE_BIN:-$root/build/release}
usage="usage: bench/search.sh BENCHMARK BUDGET [WORK] [kgsparse-run options]"
input=${1:?$usage}
budget=${2:?$usage}
work=${3:-/tmp/kgsparse-search}
shift $(( $# > 2 ? 3 : 2 ))
threads=${KGSPARSE_THREADS:-6}
mkdir -p "$work"
n=1
until mkdir "$work/search-$n" 2>/dev/null; do n=$((n + 1)); done
search=$work/search-$n
defaults=$work/defaults-$n

seconds_of() {
  local start=$(date +%s.%N)
  "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  echo "$(date +%s.%N) - $start" | bc
}
search_seconds=$(seconds_of "$bin/tools/kgsparse-run" --input "$input" --output "$search" --threads "$threads" \
  --search "$budget" "$@")
defaults_seconds=$(seconds_of "$bin/tools/kgsparse-run" --input "$input" --output "$defaults" --threads "$threads" "$@")

cat "$search/search/trials.txt"
echo
cat "$search/search/report.txt"
echo
# The best model's filtered figures, heads and tails together, from the JSON
# report, and its test accuracy where the task is triple classification.
figures() {
  python3 - "$1/evaluation/evaluation.json" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
link = next(g for g in report["link_prediction"]["groups"] if g["group"] == "all")["both"]["filtered"]
test = (report.get("classification") or {}).get("test") or {}
accuracy = "%9.4f" % test["accuracy"] if test.get("accuracy") is not None else "        -"
print("%8.4f %8.4f %8.4f %8.4f %9.2f %8.4f %s" % (link["mrr"], link["hits@1"], link["hits@3"], link["hits@10"],
                                                  link["mean_rank"], link["self_top"], accuracy))
PY
}
valid_of() {
  python3 -c "import json,sys; r=json.load(open(sys.argv[1])); print('%.4f' % r['best_valid_' + r.get('selected_by', 'mrr')])" \
    "$1/model/run.json"
}
echo "model      seconds  valid fig  test MRR     H@1      H@3     H@10   mean rank  self top  test acc"
printf "defaults %9.1f %10s %s\n" "$defaults_seconds" "$(valid_of "$defaults")" "$(figures "$defaults")"
printf "search   %9.1f %10s %s\n" "$search_seconds" "$(valid_of "$search")" "$(figures "$search")"
echo "command: bench/search.sh $input $budget $work $*  (threads $threads)"
echo "folders: $search $defaults"
