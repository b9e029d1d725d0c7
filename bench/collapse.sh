#!/usr/bin/env bash
# The levers against a model that answers a query with its own entity, on a
# link-prediction benchmark folder: kgsparse-run once per lever (its other
# settings the link-prediction defaults, or the options given after WORK),
# and for each the best judged model by validation MRR with its filtered
# validation MRR, Hits@1, Hits@10 and the share of queries whose top answer
# is the query's own entity ("self"), then the same figures on test of that
# model, for the report only. Runs go side by side, JOBS at a time (2), each
# on THREADS threads (3).
#
# Usage: bench/collapse.sh BENCHMARK [WORK] [kgsparse-run options]
#   WORK defaults to /tmp/kgsparse-collapse; LEVERS (a file of one lever
#   per line, kgsparse-run options, "-" for none) replaces the table below.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${KGSPARSE_BIN:-$root/build/release}
input=${1:?usage: bench/collapse.sh BENCHMARK [WORK] [kgsparse-run options]}
work=${2:-/tmp/kgsparse-collapse}
shift $(( $# > 1 ? 2 : 1 ))
threads=${THREADS:-3}
jobs=${JOBS:-2}
mkdir -p "$work"
levers=$work/levers.txt
if [ -n "${LEVERS:-}" ]; then
  cp "$LEVERS" "$levers"
else
  cat > "$levers" <<'EOF'
--self-negatives 0 --init-symmetric 0
--self-negatives 0.1 --init-symmetric 0
--self-negatives 0 --init-symmetric 0.1
--self-negatives 0.05 --init-symmetric 0.1
--self-negatives 0.1 --init-symmetric 0.1
--self-negatives 0.2 --init-symmetric 0.1
--self-negatives 0.1 --init-symmetric 0.1 --init-self-negatives 0.1
EOF
fi

# One lever: its run folder, then its line of figures into its own file.
one() {
  local n=$1 lever=$2
  shift 2
  local run=$work/lever-$n
  local options=()
  [ "$lever" = "-" ] || read -r -a options <<< "$lever"
  local start
  start=$(date +%s)
  "$bin/tools/kgsparse-run" --input "$input" --output "$run" --threads "$threads" "${options[@]}" "$@" \
    > "$run.log" 2>&1 || { echo "lever $n ($lever) failed: see $run.log" > "$run.row"; return; }
  local took=$(( $(date +%s) - start ))
  # valid_mrr, valid_hits1, valid_hits10, valid_self_top: fields 8, 9, 11 and 13.
  local valid
  valid=$(awk -F, 'NR > 1 && ($8 > best || NR == 2) { best = $8; row = sprintf("%-16s %7.4f %7.4f %7.4f %7.4f", $1, $8, $9, $11, $13) }
    END { print row }' "$run/evaluation/epochs.csv")
  # The chosen model's test figures: all, both sides, filtered.
  local test
  test=$(awk '/^group/ { shown = 1 } shown && $1 == "all" && $2 == "both" { printf "%7.4f %7.4f %7.4f %7.4f", $7, $8, $10, $12; exit }' \
    "$run/evaluation/evaluation.txt")
  printf "%-58s %s   %s %6d s\n" "$lever" "$valid" "$test" "$took" > "$run.row"
}

n=0
while IFS= read -r lever; do
  [ -n "$lever" ] || continue
  n=$((n + 1))
  rm -rf "$work/lever-$n" "$work/lever-$n.row"
  one "$n" "$lever" "$@" &
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
done < "$levers"
wait
printf "%-58s %-16s %7s %7s %7s %7s   %7s %7s %7s %7s %8s\n" "lever (kgsparse-run options)" "best by valid" "MRR" \
  "H@1" "H@10" "self" "test MRR" "H@1" "H@10" "self" "time"
for k in $(seq 1 "$n"); do cat "$work/lever-$k.row"; done
echo "benchmark $input; other options: ${*:-the link-prediction defaults}; runs in $work"
