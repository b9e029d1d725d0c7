#!/usr/bin/env bash
# Exact filtered link prediction on a small and a large graph side by side,
# a baseline build beside this one, in one run: so that making one faster
# never makes the other slower unseen.
#
# Usage: bench/ranking.sh BASELINE SMALL LARGE [ROUNDS] [THREADS]
#   BASELINE  a build folder of another commit (its tools/kgsparse-eval),
#             e.g. a release build of main
#   SMALL     a run folder of kgsparse-run (data/ and model/), e.g. of
#             FB15k-237: kgsparse-run --input FB15k-237 --output SMALL
#             --epochs 20 --patience 0
#   LARGE     a work folder of bench/scale.sh --large SCALE (data/ and
#             model/ with epoch 1)
#   ROUNDS    rounds of each command on each build, interleaved (default 3)
#   THREADS   threads of kgsparse-eval (default: every core)
#
# For each case it prints the fastest wall time of each build and the
# baseline's over this build's, and fails if the two builds' reports differ
# in a byte. The cases: the judgement of the last epoch on the small graph
# (kgsparse-eval --epochs-only: the validation split's ranks), the same with
# the test split too, and the large graph's validation and test ranks; the
# lines "loading alone" are each graph's loading and classification without
# link prediction (--no-link); the lines "1,000 drawn" rank against 1,000
# entities drawn per query and side (--candidates 1000).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
new=${KGSPARSE_BIN:-$root/build/release}
base=${1:?usage: bench/ranking.sh BASELINE SMALL LARGE [ROUNDS] [THREADS]}
small=${2:?usage: bench/ranking.sh BASELINE SMALL LARGE [ROUNDS] [THREADS]}
large=${3:?usage: bench/ranking.sh BASELINE SMALL LARGE [ROUNDS] [THREADS]}
rounds=${4:-3}
threads=${5:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

last_epoch=$(ls "$large/model" | sed -n 's/^entity2vec\.[a-z]*\([0-9][0-9]*\)$/\1/p' | sort -n | tail -1)
cases=(
  "small, loading alone|--run $small/model --epochs last --epochs-only --no-link"
  "small, validation|--run $small/model --epochs last --epochs-only"
  "small, validation and test|--run $small/model --epochs last"
  "large, loading alone|--data $large/data --model-dir $large/model --epochs $last_epoch --no-link"
  "large, validation and test|--data $large/data --model-dir $large/model --epochs $last_epoch"
  "small, 1,000 drawn|--run $small/model --epochs last --epochs-only --candidates 1000"
  "large, 1,000 drawn|--data $large/data --model-dir $large/model --epochs $last_epoch --candidates 1000"
)

# seconds BUILD ARGS...: the wall time of one kgsparse-eval, its report kept.
seconds() {
  local build=$1 out=$2
  shift 2
  local start end
  start=$(date +%s.%N)
  "$build/tools/kgsparse-eval" "$@" --threads "$threads" >"$out" 2>"$work/err" || {
    cat "$work/err" >&2
    exit 1
  }
  end=$(date +%s.%N)
  echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }'
}

printf "%-28s %10s %10s %8s\n" case baseline new ratio
for c in "${cases[@]}"; do
  label=${c%%|*}
  read -r -a args <<<"${c#*|}"
  best_base=1e9 best_new=1e9
  for ((n = 0; n < rounds; ++n)); do
    b=$(seconds "$base" "$work/base.txt" "${args[@]}")
    m=$(seconds "$new" "$work/new.txt" "${args[@]}")
    best_base=$(awk -v a="$best_base" -v b="$b" 'BEGIN { print (b < a ? b : a) }')
    best_new=$(awk -v a="$best_new" -v b="$m" 'BEGIN { print (b < a ? b : a) }')
  done
  if ! cmp -s "$work/base.txt" "$work/new.txt"; then
    echo "$label: the two builds' reports differ" >&2
    diff "$work/base.txt" "$work/new.txt" | head >&2
    exit 1
  fi
  awk -v l="$label" -v b="$best_base" -v m="$best_new" 'BEGIN { printf "%-28s %9.2fs %9.2fs %7.2fx\n", l, b, m, b / m }'
done
echo "fastest of $rounds rounds each, interleaved; $threads threads; load $(cut -d' ' -f1-3 /proc/loadavg)"
