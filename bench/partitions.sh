#!/usr/bin/env bash
# Partitioned training against the plain trainer on one data folder (the
# trainer's seven input files, as bench/scale.sh --large or kgsparse-run
# leave them in DATA): for the plain run, -partitions P in one process, and
# kgsparse-mpi on N processes, the wall time (loading included), the
# training loop's time per epoch, the peak memory (the
# largest of the processes) and the loss of the last epoch; with EVAL=1,
# kgsparse-eval's judgement of each last epoch (the whole report in
# WORK/NAME.eval) and a table of the filtered validation and test MRR and
# Hits@10 of every run against the plain one, with the evaluation's wall
# time (a run on N processes judged by kgsparse-eval-mpi on N; validation
# picks settings, test is read to report).
#
# Usage: bench/partitions.sh DATA [WORK] [SIZE] [EPOCHS]
#   PARTITIONS (default "8"), PROCESSES (default "2 4", when kgsparse-mpi is
#   built; empty: none), THREADS (default 4, per process), EVAL=1 and CANDIDATES (rank
#   against this many drawn entities; default exact) in the environment.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${KGSPARSE_BIN:-$root/build/release}
data=${1:?usage: bench/partitions.sh DATA [WORK] [SIZE] [EPOCHS]}
work=${2:-/tmp/kgsparse-partitions}
size=${3:-50}
epochs=${4:-3}
partitions=${PARTITIONS:-8}
processes=${PROCESSES-2 4}
threads=${THREADS:-4}
mkdir -p "$work"
data=$(cd "$data" && pwd)

# store_peak FOLDER OUT: the largest size of FOLDER's partition store, in
# bytes, sampled every half second until OUT.stop appears.
store_peak() {
  local folder=$1/kgsparse.partitions out=$2 peak=0 now
  while [ ! -e "$out.stop" ]; do
    now=$(du -sb "$folder" 2>/dev/null | cut -f1 || true)
    if [ -n "$now" ] && [ "$now" -gt "$peak" ]; then peak=$now; fi
    sleep 0.5
  done
  echo "$peak" >"$out"
}

# run NAME COMMAND...: trains into WORK/NAME; each process's peak memory in
# WORK/NAME.time.RANK, the partition store's peak size in WORK/NAME.store.
run() {
  local name=$1
  shift
  rm -rf "${work:?}/$name" "$work/$name".time.* "$work/$name".store*
  mkdir -p "$work/$name"
  store_peak "$work/$name" "$work/$name.store" &
  local start end
  start=$(date +%s.%N)
  if ! "$@" >"$work/$name.out" 2>"$work/$name.err"; then
    echo "$name failed; see $work/$name.err" >&2
    touch "$work/$name.store.stop"
    exit 1
  fi
  end=$(date +%s.%N)
  touch "$work/$name.store.stop"
  wait
  local store
  store=$(awk '{ printf "%.0f", $1 / 1e6 }' "$work/$name.store")
  local peak
  peak=$(cat "$work/$name".time.* | awk '{ if ($1 > m) m = $1 } END { print m / 1024 }')
  local loss
  loss=$(grep '^epoch:' "$work/$name.out" | tail -n 1 | cut -d' ' -f2)
  # The training loop's seconds, from the summary line of the (first) process.
  local training
  training=$(sed -n 's/.* epochs (.*) in \([0-9.]*\) s .*/\1/p' "$work/$name.err" | head -n 1)
  printf "%-26s %9.1f s %9.1f s/epoch %9.0f MB %9s MB %14s\n" "$name" "$(echo "$end - $start" | bc -l)" \
    "$(echo "$training / $epochs" | bc -l)" "$peak" "$store" "$loss"
  echo "$peak" >"$work/$name.peak"
  if [ -n "${EVAL:-}" ]; then
    # A run on N processes is judged on N processes too, by kgsparse-eval-mpi.
    local evaluator=("$bin/tools/kgsparse-eval")
    if [[ $name =~ -mpi-([0-9]+)$ ]] && [ -x "$bin/tools/kgsparse-eval-mpi" ]; then
      evaluator=(mpirun -np "${BASH_REMATCH[1]}" --oversubscribe --allow-run-as-root "$bin/tools/kgsparse-eval-mpi")
    fi
    start=$(date +%s.%N)
    "${evaluator[@]}" --data "$data" --model-dir "$work/$name" --epochs $((epochs - 1)) \
      ${CANDIDATES:+--candidates "$CANDIDATES"} --threads "$threads" >"$work/$name.eval" 2>&1 ||
      { echo "evaluation of $name failed; see $work/$name.eval" >&2; exit 1; }
    end=$(date +%s.%N)
    # "... validation MRR 0.1944, Hits@10 0.3244 ..." and "test MRR 0.1917, ..., Hits@10 0.3232".
    sed -n 's/^kgsparse-eval: best .*: test MRR \([0-9.]*\), .*Hits@10 \([0-9.]*\), mean .* validation MRR \([0-9.]*\), Hits@10 \([0-9.]*\);.*/\3 \4 \1 \2/p' \
      "$work/$name.eval" | sed "s/^/$name /;s/\$/ $(echo "$end - $start" | bc -l)/" >>"$work/quality"
  fi
}

timed() {  # timed NAME COMMAND...: the peak memory of one process
  local name=$1
  shift
  /usr/bin/time -f "%M" -o "$work/$name.time.0" "$@"
}

rm -f "$work/quality"
args=(-seed 1 -data "$data" -size "$size" -epochs "$epochs" -save-every "$epochs" -threads "$threads")
printf "%-26s %11s %17s %12s %12s %14s\n" run "wall" training peak store "last loss"
run plain timed plain "$bin/kgsparse" "${args[@]}" -output "$work/plain"
for p in $partitions; do
  run "partitions-$p" timed "partitions-$p" "$bin/kgsparse" "${args[@]}" -output "$work/partitions-$p" -partitions "$p"
  if [ -x "$bin/kgsparse-mpi" ] && command -v mpirun >/dev/null; then
    for n in $processes; do
      name="partitions-$p-mpi-$n"
      run "$name" mpirun -np "$n" --oversubscribe --allow-run-as-root sh -c \
        '/usr/bin/time -f "%M" -o "$0.time.$OMPI_COMM_WORLD_RANK" "$@"' "$work/$name" \
        "$bin/kgsparse-mpi" "${args[@]}" -output "$work/$name" -partitions "$p"
      # Any number of processes gives the bytes of one.
      for f in "$work/partitions-$p"/*[0-9]; do
        cmp -s "$f" "$work/$name/$(basename "$f")" || { echo "$name: $(basename "$f") differs from one process" >&2; exit 1; }
      done
    done
  fi
done

entities=$(grep -c . "$data/entity2id.txt")
relations=$(grep -c . "$data/relation2id.txt")
triples=$(grep -c . "$data/train.txt")
echo
echo "$entities entities, $relations relations, $triples training triples, size $size, $threads threads a process"
if [ -n "${EVAL:-}" ]; then
  echo
  printf "%-26s %9s %9s %9s %9s %14s %14s %8s\n" run "valid MRR" "valid H@10" "test MRR" "test H@10" "test MRR-plain" \
    "test H@10-plain" "eval s"
  awk 'NR == 1 { m = $4; h = $5 }
    { printf "%-26s %9.4f %10.4f %9.4f %9.4f %+14.4f %+15.4f %8.1f\n", $1, $2, $3, $4, $5, $4 - m, $5 - h, $6 }' \
    "$work/quality"
fi
# The partitioned peak beside its formula (docs/scale.md): the larger of
# loading's peak, when the buckets are written, and training's, four tables
# of a bucket's rows with the relations' tables a dozen times.
for p in $partitions; do
  awk -v e="$entities" -v r="$relations" -v t="$triples" -v s="$size" -v m="$(cat "$work/partitions-$p.peak")" \
    -v p="$p" 'BEGIN {
    loading = e * (8 * s + 36) + t * 28 + r * 48 * s * s
    training = e / p * (64 * s + 280) + e * 77 + r * 96 * (s + 2 * s * s)
    f = loading > training ? loading : training
    printf "-partitions %d peak: %.3f GB measured, %.3f GB by max(loading E (8 size + 36) + 28 T + 48 R size^2 = %.3f, training E / P (64 size + 280) + 77 E + 96 R (size + 2 size^2) = %.3f) (%+.1f %%)\n",
      p, m * 1.048576e6 / 1e9, f / 1e9, loading / 1e9, training / 1e9, 100 * (f - m * 1.048576e6) / (m * 1.048576e6)
  }'
done
