// The model that kgsparse-eval judges, loaded from a data folder and the
// files of an epoch into a model value with the data folder's patterns.
#pragma once

#include <string>
#include <vector>

#include "common/triple_files.h"

#include <memory>

#include "model/model.h"

namespace kgsparse {

struct EvalData {
  std::vector<std::string> entities;
  std::vector<std::string> relations;
  std::vector<IdTriple> train;
  std::vector<IdTriple> valid;
  std::vector<IdTriple> test;
  std::shared_ptr<const SparsePatterns> patterns;  // of the data folder, for every model loaded from it
};

// Reads the id files and the train, valid and test triples of a data folder,
// and its pattern files, their indices checked against size.
EvalData load_eval_data(const std::string& data_dir, int size);

// Loads the four files of one epoch from folder into model; refuses an
// epoch whose relation file is not of the given size.
void load_epoch(Model& model, const std::string& folder, const std::string& method, int epoch, int size,
                const EvalData& data);

// Whether the data folder holds start matrices (A_h.start and A_t.start,
// which kgsparse-init --symmetric writes and the trainer then starts from).
bool holds_start_matrices(const std::string& data_dir);

// Loads the start vectors of the data folder into model, with its start
// matrices when it holds them and identity matrices otherwise: the model
// the trainer starts from.
void load_start_vectors(Model& model, const std::string& data_dir, int size, const EvalData& data);

// The vector size of the data folder's start vectors when they are written
// one vector per line, as kgsparse-init and the trainer write them: the
// values of every non-empty line of entity2vec.bern, if there are two lines
// or more and all have the same count; -1 for another layout.
int start_vector_size(const std::string& data_dir);

// The method name of the epoch files in folder, "bern" or "unif", when
// they are all of one; empty otherwise.
std::string epoch_method(const std::string& folder);

// Throws Error unless the epoch's relation file is in folder, listing the
// epochs that are there.
void check_epoch_exists(const std::string& folder, const std::string& method, int epoch);

// The vector size of an epoch's files: the values on the relation file's first line.
int epoch_size(const std::string& folder, const std::string& method, int epoch);

}  // namespace kgsparse
