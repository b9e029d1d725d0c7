#!/usr/bin/env bash
# Times the trainer's epochs on a data folder: runs it in a scratch working
# folder beside DATA, stamps each "epoch:" line as it arrives, stops after
# EPOCHS epochs and prints the mean and the fastest seconds per epoch (epoch
# 0 included; its time covers the first epoch's training and files).
#
# Usage: bench/epoch_time.sh DATA [EPOCHS] [TRAINER] [-- trainer options]
set -euo pipefail
data=$(cd "$1" && pwd)
epochs=${2:-5}
trainer=$(realpath "${3:-build/release/kgsparse}")
shift $(( $# < 3 ? $# : 3 ))
[ "${1:-}" = "--" ] && shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
ln -s "$data" "$work/data"
cd "$work/run"
start=$(date +%s.%N)
coproc TRAINER { exec "$trainer" -seed 1 "$@" 2>/dev/null; }
# The coprocess's variables go when it ends, which a short run may do
# before the loop has read all its lines.
pid=$TRAINER_PID
exec {from}<&"${TRAINER[0]}"
last=$start
count=0
best=
while read -r line <&"$from"; do
  case "$line" in
    epoch:*)
      now=$(date +%s.%N)
      took=$(awk -v a="$now" -v b="$last" 'BEGIN { print a - b }')
      best=$(awk -v t="$took" -v b="${best:-$took}" 'BEGIN { print (t < b) ? t : b }')
      last=$now
      count=$((count + 1))
      [ "$count" -ge "$epochs" ] && break
      ;;
    *) [ "$count" = 0 ] && start=$(date +%s.%N) && last=$start ;;
  esac
done
kill "$pid" 2>/dev/null || true
wait 2>/dev/null || true
if [ "$count" = 0 ]; then
  echo "bench/epoch_time.sh: the trainer said no epoch line; run it by hand in a folder beside $data to see why" >&2
  exit 1
fi
awk -v n="$count" -v a="$last" -v b="$start" -v best="$best" \
  'BEGIN { printf "epochs %d  mean %.3f s/epoch  fastest %.3f s/epoch\n", n, (a - b) / n, best }'
