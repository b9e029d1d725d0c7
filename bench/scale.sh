#!/usr/bin/env bash
# The trainer on a generated graph of FB15k size (14,951 entities, 1,345
# relations, 483,142 triples, relation sizes falling off like 1/rank) at
# several vector sizes: seconds per epoch of the trainer and of the plain
# reference model, one thread each, peak memory of training and of
# kgsparse-eval's link prediction, and, with INSTRUCTIONS=1, instructions
# per sample (valgrind; slow).
#
# Usage: bench/scale.sh [WORK] [SIZES] [EPOCHS] [PATTERNS]
#   WORK      folder for the generated sets (default /tmp/kgsparse-scale), kept
#   SIZES     e.g. "20 50 100" (the default)
#   EPOCHS    epochs timed per model (default 2; the reference runs 1)
#   PATTERNS  the pattern rows, any of: tools (the structured patterns of
#             kgsparse-patterns, 70 % of the matrix for the largest relation
#             and little for most), band, unsorted, wrap, repeats (the
#             generator's rows of 4 to 20 entries: sorted, shuffled, wrapping
#             around the last component, one index twice), and wide-wrap,
#             wide-repeats (the same rows 20 to 100 % of the size wide); default "tools"
#
#        bench/scale.sh --large SCALE [WORK] [SIZE]
#   Each step of the pipeline on a generated graph of the Wikidata5M shape
#   (4,594,485 entities, 822 relations, 20,614,279 training triples at
#   SCALE 1; 0.1 runs in minutes), vectors of SIZE (default 50): wall time
#   and peak memory of the import, the patterns, one epoch of pre-training,
#   two epochs of training (and its samples per second), the exact filtered
#   ranking of the test split and the ranking against 1,000 sampled
#   entities; then the trainer's peak beside the memory formula of
#   docs/scale.md.
# Needs /usr/bin/time (Debian package time) for the peak memory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${KGSPARSE_BIN:-$root/build/release}
if [ "${1:-}" = --large ]; then
  exec "$root/bench/scale_large.sh" "${@:2}"
fi
work=${1:-/tmp/kgsparse-scale}
sizes=${2:-20 50 100}
epochs=${3:-2}
patterns=${4:-tools}
mkdir -p "$work"
peak() { /usr/bin/time -f "%M" -o "$work/peak.txt" "$@" >/dev/null 2>"$work/last.err"; awk '{ printf "%.0f MB", $1 / 1024 }' "$work/peak.txt"; }
per_epoch() { awk '/^  epoch / { print $2 }' "$1"; }

printf "%-5s %-9s %-12s %-12s %-9s %-14s %-14s %s\n" size patterns trainer reference speed-up "train peak" "eval peak" \
  "instr/sample"
for rows in $patterns; do
  for size in $sizes; do
    case $rows in
      tools) data=$work/fb15k-size$size ;;
      band | unsorted | wrap | repeats | wide-wrap | wide-repeats) data=$work/fb15k-size$size-$rows ;;
      *) echo "scale.sh: unknown pattern rows: $rows" >&2; exit 1 ;;
    esac
    if [ ! -f "$data/train.txt" ]; then
      kind=${rows/tools/band}
      wide=()
      [ "${kind#wide-}" != "$kind" ] && wide=(--widest)
      python3 "$root/bench/generate_dataset.py" --entities 14951 --relations 1345 --triples 483142 --skew \
        --held-out 5000 --size "$size" --rows "${kind#wide-}" "${wide[@]}" "$data"
      if [ "$rows" = tools ]; then
        "$bin/tools/kgsparse-patterns" --data "$data" --size "$size" >/dev/null 2>&1
      fi
    fi
    "$bin/bench/kgsparse_bench_epochs" "$data" --size "$size" --epochs "$epochs" > "$work/trainer.txt" 2>/dev/null
    "$bin/bench/kgsparse_bench_epochs" "$data" --size "$size" --epochs 1 --model reference > "$work/reference.txt" 2>/dev/null
    t=$(per_epoch "$work/trainer.txt")
    r=$(per_epoch "$work/reference.txt")
    rm -rf "$work/run"
    train_peak=$(peak "$bin/kgsparse" -seed 1 -data "$data" -output "$work/run" -size "$size" -epochs 1 -threads 1)
    eval_peak=$(peak "$bin/tools/kgsparse-eval" --data "$data" --model-dir "$work/run" --epochs 0)
    instructions=-
    if [ "${INSTRUCTIONS:-0}" = 1 ]; then
      instructions=$("$root/bench/instructions.sh" "$data" 1 trainer "$bin/bench/kgsparse_bench_epochs" --size "$size" |
        awk '{ print $(NF - 6) }')
    fi
    printf "%-5s %-9s %-12s %-12s %-9s %-14s %-14s %s\n" "$size" "$rows" "$t s" "$r s" \
      "$(awk -v a="$r" -v b="$t" 'BEGIN { printf "%.1fx", a / b }')" "$train_peak" "$eval_peak" "$instructions"
  done
done
