// Held-out triples whose entities the training triples never name: the
// trainer never moves their vectors, yet the evaluation ranks and counts
// them like any other triple, so the user is told how many there are.
#pragma once

#include <string>

#include "import/importer.h"

namespace kgsparse {

struct UnseenCounts {
  long valid = 0, test = 0;              // triples with a head or tail never in training
  long valid_all = 0, test_all = 0;      // triples of the split
  long entities = 0;                     // distinct such entities
};

UnseenCounts count_unseen(const ImportedData& data);

// The warning's words ("3 of 661 test and 1 of 652 validation triples
// hold ..."), empty when every held-out entity is seen in training.
std::string unseen_note(const UnseenCounts& counts);

}  // namespace kgsparse
