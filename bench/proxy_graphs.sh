#!/usr/bin/env bash
# Graphs of other shapes than the benchmarks, for trying kgsparse-run and its
# search on: every folder OUT/NAME holds train.txt, valid.txt and test.txt.
#   wordnet-without-inverses       WN18 with one relation of each inverse pair
#                                  (11 relations), no held-out triple whose
#                                  reverse is in training
#   wordnet-without-inverses-rev   the same keeping those triples, as the
#                                  public 11-relation graph does
#   wordnet-classification(-rev)   both with a type-consistent negative
#                                  beside each held-out positive
#   wordnet-classification-mixed   the same, validation keeping the triples
#                                  whose reverse is in training, test not
#   family-SEED                    a family tree with kinship terms (~100
#                                  people, 28 relations)
#   countries-SEED                 14 countries, 55 relations
#   blocs-SEED                     14 countries, 55 relations that follow a
#                                  few shared attributes
#   countries-30                   30 countries, 30 relations
# (bench/wordnet_without_inverses.py and bench/small_graphs.py say how.)
#
# Usage: bench/proxy_graphs.sh WN18_DIR OUT [SEED...]   (seeds default: 1 2)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: bench/proxy_graphs.sh WN18_DIR OUT [SEED...]"
wn18=${1:?$usage}
out=${2:?$usage}
shift 2
seeds=("$@")
[ ${#seeds[@]} -gt 0 ] || seeds=(1 2)
derive=$here/wordnet_without_inverses.py
python3 "$derive" "$wn18" "$out/wordnet-without-inverses"
python3 "$derive" "$wn18" "$out/wordnet-without-inverses-rev" --keep-reverse
python3 "$derive" "$wn18" "$out/wordnet-classification" --negatives
python3 "$derive" "$wn18" "$out/wordnet-classification-rev" --negatives --keep-reverse
python3 "$derive" "$wn18" "$out/wordnet-classification-mixed" --negatives --keep-reverse-valid
for seed in "${seeds[@]}"; do
  python3 "$here/small_graphs.py" family "$out/family-$seed" --seed "$seed"
  python3 "$here/small_graphs.py" countries "$out/countries-$seed" --seed "$seed"
  python3 "$here/small_graphs.py" blocs "$out/blocs-$seed" --seed "$seed"
done
python3 "$here/small_graphs.py" countries "$out/countries-30" --seed 3 --entities 30 --relations 30
