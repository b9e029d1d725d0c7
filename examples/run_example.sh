#!/usr/bin/env bash
# The whole path on a bundled WordNet example, with the built tools:
# import the labelled triples of examples/NAME/raw into the data folder
# examples/NAME/data, make its sparse patterns, pre-train its start
# vectors, train (every 100th epoch kept in examples/NAME/run, console
# output in examples/NAME/run/train.log) and evaluate. NAME is
# $KGSPARSE_EXAMPLE: wordnet (11 relations, the default) or wordnet18.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${KGSPARSE_BIN:-$root/build/release}
example=$root/examples/${KGSPARSE_EXAMPLE:-wordnet}
data=$example/data
run=$example/run

"$bin/tools/kgsparse-import" --input "$example/raw" --output "$data" > "$example/import.txt"
"$bin/tools/kgsparse-patterns" --data "$data" > "$example/patterns.txt"
"$bin/tools/kgsparse-init" --data "$data"
# A fresh run each time: the trainer refuses a folder that holds another run.
rm -rf "$run"
mkdir -p "$run"
echo "training on $data, writing to $run" >&2
# Shows the settings, the counts and every 100th loss line.
"$bin/kgsparse" -seed 1 -data "$data" -output "$run" -save-every 100 "$@" | tee "$run/train.log" |
  awk '!/^epoch:/ { print; next } { n = substr($1, 7) + 0; if (n % 100 == 99 || n == 0) print }'

# Judge the start vectors alone (identity matrices) and the saved epochs,
# and record the choice as the run's: kgsparse-predict serves that model.
"$bin/tools/kgsparse-eval" --run "$run" --start --record \
  --log "$run/train.log" --plots "$run" --csv "$run/epochs.csv" > "$run/evaluation.txt"
awk '/^model / || /^start vectors / || / best$/' "$run/evaluation.txt"
plots=$(cd "$run" && ls -- *.svg | sed "s|^|$run/|" | paste -sd, - | sed 's/,/, /g')
echo "evaluation: $run/evaluation.txt; plots: $plots" >&2
