// Partitioned training (docs/partitions.md): the model record trained
// bucket by bucket, round by round, with only the partitions of the bucket
// being trained in memory and the others in the partition store.
#pragma once

#include "model/round_spread.h"
#include "util/run_settings.h"

namespace kgsparse {

// Sets up the model record as the plain run does, writes the buckets and
// the partitions into the output folder's partition store, and trains
// s.epochs epochs of s.partitions partitions; the
// console lines and epoch files are the plain trainer's kind.
void train_partitioned(const RunSettings& s);
// The same, spread over the processes of spread.
void train_partitioned(const RunSettings& s, RoundSpread& spread);

}  // namespace kgsparse
