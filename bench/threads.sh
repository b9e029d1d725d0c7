#!/usr/bin/env bash
# Scaling of the trainer over threads on two generated sets: the
# WordNet-size one (patterns from kgsparse-patterns, and bands that wrap
# around with a repeated index) and one of FB15k-237 shape (14,541 entities,
# 237 relations, 272,115 triples, relation sizes falling off like 1/rank).
# Prints seconds per epoch (the fastest of EPOCHS, over ROUNDS passes
# through the thread counts, so that a busy spell of the machine does not
# land on one count only), the speed-up over one thread and over the plain
# reference model, and the peak memory of a run. SETS names the sets to
# run; fb237-50, the FB15k-237 shape with vectors of size 50, and
# fb237-hubs, that shape with a few hub entities in many triples of many
# relations, run only when named there.
#
# Usage: bench/threads.sh [WORK] [EPOCHS] [THREAD COUNTS] [ROUNDS]
#   defaults: /tmp/kgsparse-threads, 3, "1 2 4 8 default all", 2
#   ("default" is the trainer's own count, as with no -threads: the cores less 1 of
#   4 to 11, 2 of 12 or more, and at most one thread per 128 samples of a batch;
#   the threads column shows the count it came to)
#   SETS: default "wn-tools wn-wrap-repeats fb237"; also fb237-50, fb237-hubs and
#   wn-200 (the WordNet size with 200 relations of sizes falling off like 1/rank)
# Needs /usr/bin/time (Debian package time) for the peak memory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${KGSPARSE_BIN:-$root/build/release}
work=${1:-/tmp/kgsparse-threads}
epochs=${2:-3}
counts=${3:-1 2 4 8 default all}
cores=$(nproc)
count_of() { case $1 in all) echo "$cores" ;; *) echo "$1" ;; esac; }
rounds=${4:-2}
sets=${SETS:-wn-tools wn-wrap-repeats fb237}
size_of() { case $1 in fb237-50) echo 50 ;; *) echo 20 ;; esac; }
mkdir -p "$work"
fastest() { awk '/^  fastest epoch/ { print $3 }'; }
# The threads a run trained on, from its report: 1 unless it splits them.
threads_of() { awk '/the whole epochs on [0-9]+ threads/ { n = $5 } END { print n ? n : 1 }'; }

make_set() {
  local name=$1
  shift
  [ -f "$work/$name/train.txt" ] && return
  python3 "$root/bench/generate_dataset.py" "$@" "$work/$name"
}
make_set wn-tools
"$bin/tools/kgsparse-patterns" --data "$work/wn-tools" >/dev/null 2>&1
# Made once: the repeats go on top of the generated rows only when the set is new.
if [ ! -f "$work/wn-wrap-repeats/train.txt" ]; then
make_set wn-wrap-repeats --rows wrap
python3 - "$work/wn-wrap-repeats" <<'PY'
import sys
# One repeated index in every tenth row, on top of the wrap-around bands.
for name in ("set_num_l.txt", "set_num_r.txt"):
    path = sys.argv[1] + "/" + name
    rows = open(path).read().split("\n")[:-1]
    out = []
    for n, row in enumerate(rows):
        fields = row.split()
        if n % 10 == 0 and len(fields) > 1:
            fields = [str(int(fields[0]) + 1)] + fields[1:] + [fields[1]]
        out.append(" ".join(fields))
    open(path, "w").write("\n".join(out) + "\n")
PY
fi
make_set fb237 --entities 14541 --relations 237 --triples 272115 --skew --held-out 2000
"$bin/tools/kgsparse-patterns" --data "$work/fb237" >/dev/null 2>&1
case " $sets " in *" fb237-50 "*)
  make_set fb237-50 --entities 14541 --relations 237 --triples 272115 --skew --held-out 2000 --size 50
  "$bin/tools/kgsparse-patterns" --data "$work/fb237-50" --size 50 >/dev/null 2>&1
  ;;
esac
case " $sets " in *" wn-200 "*)
  make_set wn-200 --relations 200 --skew
  "$bin/tools/kgsparse-patterns" --data "$work/wn-200" >/dev/null 2>&1
  ;;
esac
case " $sets " in *" fb237-hubs "*)
  make_set fb237-hubs --entities 14541 --relations 237 --triples 272115 --skew --held-out 2000 --hubs 1
  "$bin/tools/kgsparse-patterns" --data "$work/fb237-hubs" >/dev/null 2>&1
  ;;
esac

printf "%-16s %-12s %-10s %-10s %-12s %s\n" set threads s/epoch "vs 1" "vs plain" "peak memory"
for set in $sets; do
  data=$work/$set
  size=$(size_of "$set")
  plain=
  declare -A best=() used=()
  for round in $(seq "$rounds"); do
    t=$("$bin/bench/kgsparse_bench_epochs" "$data" --size "$size" --model reference --epochs 1 2>/dev/null | fastest)
    plain=$(awk -v a="${plain:-$t}" -v b="$t" 'BEGIN { print (b < a ? b : a) }')
    for n in $counts; do
      threads=$(count_of "$n")
      "$bin/bench/kgsparse_bench_epochs" "$data" --size "$size" --epochs "$epochs" --threads "$threads" \
        > "$work/epochs.txt" 2>/dev/null
      t=$(fastest < "$work/epochs.txt")
      [ "$n" = default ] && used[$n]="default ($(threads_of < "$work/epochs.txt"))"
      best[$n]=$(awk -v a="${best[$n]:-$t}" -v b="$t" 'BEGIN { print (b < a ? b : a) }')
    done
  done
  one=
  for n in $counts; do
    threads=$(count_of "$n")
    t=${best[$n]}
    one=${one:-$t}
    rm -rf "$work/run"
    thread_option=(-threads "$threads")
    [ "$n" = default ] && thread_option=()
    /usr/bin/time -f "%M" -o "$work/peak.txt" "$bin/kgsparse" -seed 1 -data "$data" -output "$work/run" -size "$size" -epochs 1 \
      "${thread_option[@]}" >/dev/null 2>&1
    printf "%-16s %-12s %-10s %-10s %-12s %s\n" "$set" "${used[$n]:-$threads}" "$t" \
      "$(awk -v a="$one" -v b="$t" 'BEGIN { printf "%.2fx", a / b }')" \
      "$(awk -v a="$plain" -v b="$t" 'BEGIN { printf "%.2fx", a / b }')" \
      "$(awk '{ printf "%.0f MB", $1 / 1024 }' "$work/peak.txt")"
  done
done
