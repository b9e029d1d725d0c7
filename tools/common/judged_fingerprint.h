// What a judgement judged, by content: the bytes of a model's files and of
// the data it was judged on. A judgement kept under other fingerprints is
// of another model or other data, and is judged anew.
#pragma once

#include <string>

namespace kgsparse {

// The four text files of an epoch (relation vectors, entity vectors, head
// and tail matrices), the format of record that any binary copy stands for.
std::string epoch_fingerprint(const std::string& folder, const std::string& method, int epoch);

// The data folder's start vectors, taken at size, with its start matrices
// when it holds them (identity matrices otherwise).
std::string start_vectors_fingerprint(const std::string& data_dir, int size);

// The data a model is judged on: the id files, the training, validation
// and test triples and the pattern files of the data folder.
std::string judged_data_fingerprint(const std::string& data_dir);

}  // namespace kgsparse
