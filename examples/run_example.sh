#!/usr/bin/env bash
# Trains kgsparse on the bundled WordNet example: the data folder is
# examples/wordnet/data, the epoch files go to examples/wordnet/run, and the
# console output to examples/wordnet/run/train.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
trainer=${KGSPARSE:-$root/build/release/kgsparse}
run=$root/examples/wordnet/run
mkdir -p "$run"
cd "$run"
echo "training on $root/examples/wordnet/data, writing to $run" >&2
# Shows the settings, the counts and every 100th loss line.
"$trainer" -seed 1 "$@" | tee train.log |
  awk '!/^epoch:/ { print; next } { n = substr($1, 7) + 0; if (n % 100 == 0 || n == 999) print }'
echo "epoch files: $run" >&2
