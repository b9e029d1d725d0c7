// The files of a saved epoch: the relation vectors, the entity vectors and
// the head and tail matrices as tab-separated text, and, in an output
// folder that keeps checkpoints, the binary copy that the tools load.
#pragma once

#include "model/tables.h"
#include "util/run_settings.h"

namespace kgsparse {

class WorkerPool;

// The four tables of a parameter set and their lengths.
struct ParameterTables {
  const VectorTable& relation2vec;
  const VectorTable& entity2vec;
  const MatrixTable& A_h;
  const MatrixTable& A_t;
  int entity_dim;
  int relation_dim;
};

// Writes the files of epoch e of set into settings.output_dir. Given a pool,
// its workers format the text, a block of lines each.
void write_epoch_files(int e, const ParameterTables& set, const RunSettings& settings, WorkerPool* pool);

}  // namespace kgsparse
