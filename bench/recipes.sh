#!/usr/bin/env bash
# Whole runs of recipes on a link-prediction benchmark folder: kgsparse-run
# once per recipe (a line of kgsparse-run options; the link-prediction
# defaults for what a line leaves out), and for each the model the run chose
# on validation with its filtered validation MRR, Hits@1, Hits@10, mean rank
# and the share of queries whose top answer is the query's own entity
# ("self"), then the best validation mean rank of any judged epoch, then the
# chosen model's test figures, for the report only. Recipes are judged on
# the validation columns; the test columns are never a reason to choose.
#
# Usage: bench/recipes.sh BENCHMARK [WORK] [kgsparse-run options for all]
#   WORK defaults to /tmp/kgsparse-recipes; RECIPES (a file of one recipe a
#   line, "-" for the defaults, # for comments) replaces the table below.
#   JOBS runs at a time (3), each on THREADS threads (2). A recipe whose
#   folder holds a finished run is read again, not run again (KEEP=0 runs
#   every recipe anew).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${KGSPARSE_BIN:-$root/build/release}
input=${1:?usage: bench/recipes.sh BENCHMARK [WORK] [kgsparse-run options]}
work=${2:-/tmp/kgsparse-recipes}
shift $(( $# > 1 ? 2 : 1 ))
threads=${THREADS:-2}
jobs=${JOBS:-3}
keep=${KEEP:-1}
mkdir -p "$work"
recipes=$work/recipes.txt
if [ -n "${RECIPES:-}" ]; then
  cp "$RECIPES" "$recipes"
else
  # WN18's mean rank falls with the margins; own-entity negatives and
  # reflections undo the collapse onto the query's own entity.
  cat > "$recipes" <<'EOF'
-
--margin 7 --init-margin 7 --init-negatives 5
--margin 7 --init-margin 7 --init-negatives 5 --self-negatives 0.05 --init-symmetric 0.5
--margin 7 --init-margin 7 --init-negatives 5 --self-negatives 0.02 --init-symmetric 0.5
--margin 7 --init-margin 7 --init-negatives 5 --init-symmetric 0.5
--margin 8 --init-margin 8 --init-negatives 5 --self-negatives 0.05 --init-symmetric 0.5
--self-negatives 0.05 --init-symmetric 0.5
EOF
fi

# The chosen model's validation figures, the best validation mean rank and
# the chosen model's test figures, from the run's own files.
figures() {
  python3 - "$1" <<'PY'
import csv, json, sys
run = sys.argv[1]
record = json.load(open(run + "/model/run.json"))
rows = list(csv.DictReader(open(run + "/evaluation/epochs.csv")))
chosen = next(r for r in rows if r["model"] == record["best_model"])
best_mr = min(rows, key=lambda r: float(r["valid_mean_rank"]))
report = json.load(open(run + "/evaluation/evaluation.json"))
test = next(g for g in report["link_prediction"]["groups"] if g["group"] == "all")["both"]["filtered"]
print("%-13s %7.4f %7.4f %7.4f %7.1f %7.4f  %7.1f %-13s  %7.4f %7.4f %7.4f %7.1f %7.4f" % (
    chosen["model"], float(chosen["valid_mrr"]), float(chosen["valid_hits1"]), float(chosen["valid_hits10"]),
    float(chosen["valid_mean_rank"]), float(chosen["valid_self_top"]), float(best_mr["valid_mean_rank"]),
    best_mr["model"], test["mrr"], test["hits@1"], test["hits@10"], test["mean_rank"], test["self_top"]))
PY
}

# One recipe: its run folder, then its line into its own file.
one() {
  local n=$1 recipe=$2
  shift 2
  local run=$work/recipe-$n
  local options=()
  [ "$recipe" = "-" ] || read -r -a options <<< "$recipe"
  if [ "$keep" = 1 ] && [ -f "$run.row" ] && [ -f "$run/evaluation/evaluation.json" ]; then return; fi
  rm -rf "$run"
  local start
  start=$(date +%s)
  "$bin/tools/kgsparse-run" --input "$input" --output "$run" --threads "$threads" "${options[@]}" "$@" \
    > "$run.log" 2>&1 || { echo "recipe $n ($recipe) failed: see $run.log" > "$run.row"; return; }
  local took=$(( $(date +%s) - start ))
  printf "%-3s %-86s %s %6d s\n" "$n" "$recipe" "$(figures "$run")" "$took" > "$run.row"
}

n=0
while IFS= read -r recipe; do
  recipe=${recipe%%#*}
  recipe=$(echo "$recipe" | xargs)
  [ -n "$recipe" ] || continue
  n=$((n + 1))
  one "$n" "$recipe" "$@" &
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
done < "$recipes"
wait
printf "%-3s %-86s %-13s %7s %7s %7s %7s %7s  %7s %-13s  %7s %7s %7s %7s %7s %8s\n" "#" "recipe (kgsparse-run options)" \
  "chosen" "MRR" "H@1" "H@10" "MR" "self" "best MR" "at" "test MRR" "H@1" "H@10" "MR" "self" "time"
for k in $(seq 1 "$n"); do cat "$work/recipe-$k.row"; done
echo "benchmark $input; other options: ${*:-none}; threads $threads, $jobs at a time; runs in $work"
