// Checkpoints: everything a run needs to go on where it stopped, at full
// precision (the epoch files keep six decimals and cannot restart a run).
// A run that keeps checkpoints writes its first one before anything else,
// for epoch -1 and without parameters: from then on the folder says which
// run it holds, and a continue before the first saved epoch starts the run
// again from its seed.
// A text header of "key value" lines, the current parameter set as raw
// doubles, and a closing FNV-1a checksum line that tells a damaged or
// truncated file from a good one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/tables.h"

namespace kgsparse {

struct Checkpoint {
  int epoch = -1;  // the last epoch trained; -1: none yet
  unsigned int seed = 0;
  unsigned long long random_values = 0;  // generator values taken after seeding
  int size = 0;
  double rate = 0;
  double margin = 0;
  int method = 0;
  int save_every = 1;
  int batches = 100;  // absent from checkpoints of runs that could not choose it
  int epochs = 0;     // the run's last epoch + 1; 0 when not recorded
  int keep_last = 0;
  double self_negatives = 0;  // written only when not 0, as checkpoints before it had none
  bool start_matrices = false;  // the same
  std::string data_dir;  // the data folder as given; empty when not recorded
  int relation_num = 0;
  int entity_num = 0;
  std::uint64_t inputs = 0;  // fingerprint of the seven input files
  std::vector<int> saved;    // epochs of this run whose files are kept
  VectorTable relation2vec;
  VectorTable entity2vec;
  MatrixTable A_h;
  MatrixTable A_t;
};

// Writes checkpoint c, its header and its set, atomically.
void write_checkpoint(const std::string& path, const Checkpoint& c);

// Reads a checkpoint; throws Error naming path when it is missing, is not a
// checkpoint, or is damaged.
Checkpoint read_checkpoint(const std::string& path);

// The epoch of a checkpoint's header (-1 for a start checkpoint), read
// without its parameters and unchecked: for the tools that only need to
// know how far a run is; throws Error naming path when it has no header.
int checkpoint_epoch(const std::string& path);

// The checkpoint a resumed run continues from, read by the driver.
extern Checkpoint resume_point;

}  // namespace kgsparse
