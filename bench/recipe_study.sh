#!/usr/bin/env bash
# Recipes of kgsparse-run judged on the validation split alone: each recipe
# is a run trained to EPOCHS with every --save-every epoch judged
# (--judge-last: no evaluation follows, the test split is never read), and
# the table gives each recipe's validation MRR and Hits@10 at every judged
# epoch, beside the first recipe's at the same epochs, then the model that
# the default patience of 3 judgements would have chosen.
#
# Usage: bench/recipe_study.sh BENCHMARK WORK EPOCHS RECIPES
#   RECIPES is a file of lines "NAME: kgsparse-run options" ('#' starts a
#   comment); "NAME < OTHER: options" starts from OTHER's folder once its
#   start vectors are made (its import, patterns and start vectors; the
#   run makes again whatever its own options change), which spares the
#   pre-training of recipes that change only the trainer. A recipe run
#   before in WORK/NAME goes on from where it stopped, so a larger EPOCHS
#   continues the same runs. JOBS (default 2) runs at once, THREADS
#   (default 3) threads each; KGSPARSE_BIN the build (default build/release).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${KGSPARSE_BIN:-$root/build/release}
run=$bin/tools/kgsparse-run
[ -x "$run" ] || run=$bin/kgsparse-run
usage="usage: bench/recipe_study.sh BENCHMARK WORK EPOCHS RECIPES"
input=${1:?$usage}
work=${2:?$usage}
epochs=${3:?$usage}
recipes=${4:?$usage}
jobs=${JOBS:-2}
threads=${THREADS:-3}
mkdir -p "$work"

names=()
declare -A options from
while IFS= read -r line; do
  line=${line%%#*}
  [[ $line =~ ^[[:space:]]*$ ]] && continue
  head=${line%%:*}
  name=$(echo "${head%%<*}" | xargs)
  names+=("$name")
  options[$name]=${line#*:}
  from[$name]=""
  [[ $head == *"<"* ]] && from[$name]=$(echo "${head#*<}" | xargs)
done < "$recipes"

# A folder whose import, patterns and start vectors are made, copied
# without its training: the steps' markers and the settings they were
# made with, which tell the run what it must make again.
seed_from() {
  local other=$work/$1 to=$work/$2
  [ -e "$to" ] && return
  until [ -e "$other/logs/init.done" ]; do sleep 5; done
  mkdir -p "$to/logs"
  cp -r "$other/data" "$to/data"
  cp "$other/logs/settings.txt" "$other/logs/import.done" "$other/logs/patterns.done" "$other/logs/init.done" \
    "$to/logs/"
}

run_recipe() {
  local name=$1
  [ -n "${from[$name]}" ] && seed_from "${from[$name]}" "$name"
  local start=$(date +%s)
  # shellcheck disable=SC2086
  if "$run" --input "$input" --output "$work/$name" --threads "$threads" --epochs "$epochs" --patience 1000000 \
    --judge-last ${options[$name]} > "$work/$name.log" 2>&1; then
    echo "$(($(date +%s) - start))" >> "$work/$name.seconds"
  else
    echo "failed: $name (see $work/$name.log)" >&2
  fi
}

running=0
for name in "${names[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_recipe "$name" &
  running=$((running + 1))
done
wait

python3 - "$work" "${names[@]}" <<'PY'
import os, sys
work, names = sys.argv[1], sys.argv[2:]
def figures(name):
    path = os.path.join(work, name, "logs", "judgements.tsv")
    rows = {}
    if os.path.exists(path):
        # A judgement row: the model, its epoch, five classification
        # figures and their flags, then MRR, Hits@1, @3, @10 of validation.
        for line in open(path):
            fields = line.rstrip("\n").split("\t")
            if line.startswith("#") or len(fields) < 12:
                continue
            rows[int(fields[1])] = (float(fields[8]), float(fields[11]))
    return rows
table = {n: figures(n) for n in names}
epochs = sorted({e for rows in table.values() for e in rows if e >= 0})
base = table[names[0]]
print("validation MRR / Hits@10 by epoch (the difference from %s in brackets)" % names[0])
print("%-24s" % "recipe" + "".join("%33s" % ("epoch %d" % e) for e in epochs))
for n in names:
    cells = []
    for e in epochs:
        if e not in table[n]:
            cells.append("%33s" % "-")
            continue
        m, h = table[n][e]
        if n != names[0] and e in base:
            cells.append("%33s" % ("%.4f %.4f (%+.4f %+.4f)" % (m, h, m - base[e][0], h - base[e][1])))
        else:
            cells.append("%33s" % ("%.4f %.4f" % (m, h)))
    print("%-24s" % n + "".join(cells))
# The model a run of the default patience (3 judgements) chooses: the best
# judged model, start vectors included, before three in a row fail to
# beat it.
print()
print("chosen as --patience 3 would: recipe, epoch, validation MRR, Hits@10")
for n in names:
    best, since = None, 0
    for e in sorted(table[n]):
        if best is None or table[n][e][0] > table[n][best][0]:
            best, since = e, 0
        else:
            since += 1
            if since == 3:
                break
    if best is not None:
        print("%-24s %6d %8.4f %8.4f" % (n, best, table[n][best][0], table[n][best][1]))
PY
