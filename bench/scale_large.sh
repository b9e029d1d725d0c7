#!/usr/bin/env bash
# The pipeline's steps on a generated graph of the Wikidata5M shape, one by
# one: wall time and peak memory of each, the trainer's samples per second,
# and the trainer's peak beside the memory formula. Run by
# bench/scale.sh --large SCALE [WORK] [SIZE]; see there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${KGSPARSE_BIN:-$root/build/release}
scale=${1:?usage: bench/scale.sh --large SCALE [WORK] [SIZE]}
work=${2:-/tmp/kgsparse-large-$scale}
size=${3:-50}
threads=$(nproc)
mkdir -p "$work"
raw=$work/raw
data=$work/data
# The generator needs NumPy: the first Python that has it.
python=${PYTHON:-}
for p in python3 /usr/bin/python3; do
  if [ -z "$python" ] && "$p" -c "import numpy" 2>/dev/null; then python=$p; fi
done
if [ ! -f "$raw/train.txt" ]; then
  "${python:?no python3 with numpy (apt-get install python3-numpy)}" "$root/bench/generate_dataset.py" --shape wikidata5m --scale "$scale" "$raw" >&2
fi

# step NAME LABEL COMMAND...: runs it, keeps its output in WORK/NAME.out and
# .err, and prints "LABEL  wall s  peak MB".
step() {
  local name=$1 label=$2
  shift 2
  if ! /usr/bin/time -f "%e %M" -o "$work/$name.time" "$@" >"$work/$name.out" 2>"$work/$name.err"; then
    echo "$label failed; see $work/$name.err" >&2
    exit 1
  fi
  awk -v n="$label" '{ printf "%-22s %9.1f s %9.0f MB\n", n, $1, $2 / 1024 }' "$work/$name.time"
}

printf "%-22s %11s %12s\n" step wall peak
step import import "$bin/tools/kgsparse-import" --input "$raw" --output "$data"
step patterns patterns "$bin/tools/kgsparse-patterns" --data "$data" --size "$size"
step init "pre-training, 1 epoch" "$bin/tools/kgsparse-init" --data "$data" --output "$data" --size "$size" --epochs 1 \
  --threads "$threads"
rm -rf "$work/model"
step train "training, 2 epochs" "$bin/kgsparse" -seed 1 -data "$data" -output "$work/model" -size "$size" -epochs 2
step rank "ranking, exact" "$bin/tools/kgsparse-eval" --data "$data" --model-dir "$work/model" --epochs 1 \
  --threads "$threads"
step sampled "ranking, 1000 drawn" "$bin/tools/kgsparse-eval" --data "$data" --model-dir "$work/model" --epochs 1 \
  --candidates 1000 --threads "$threads"
echo
grep -h "samples/s" "$work/train.err" | sed 's/^kgsparse: /training: /'

entities=$(grep -c . "$data/entity2id.txt")
relations=$(grep -c . "$data/relation2id.txt")
triples=$(grep -c . "$data/train.txt")
measured=$(awk '{ print $2 * 1024 }' "$work/train.time")
awk -v e="$entities" -v r="$relations" -v t="$triples" -v s="$size" -v m="$measured" 'BEGIN {
  p = e * (28 * s + 100) + r * 48 * s * s + t * 332
  printf "trainer peak: %.2f GB measured, %.2f GB by the formula E (28 size + 100) + R 48 size^2 + T 332 (%+.1f %%)\n",
    m / 1e9, p / 1e9, 100 * (p - m) / m
  printf "  (%d entities, %d relations, %d training triples, size %d)\n", e, r, t, s
}'
