// The training file: "head relation tail" name triples separated by any
// whitespace, and the per-relation statistics that "bern" sampling uses.
#pragma once

#include <ostream>

#include "loading/token_scan.h"

#include <string>

namespace kgsparse {

struct TrainingTriples;

// One triple of the training file as its three names.
struct TripleNames {
  std::string head;
  std::string relation;
  std::string tail;
};

// Scans triple number's three tokens; false at the end of the file. A
// trailing group of one or two tokens throws Error.
bool scan_triple(const InputFile& in, long number, TripleNames& names);

// Reads every triple into train (through its add) and into left_entity and
// right_entity. An entity name that entity2id lacks is reported once on out as
// "miss entity:NAME" and stands for entity 0; a relation name that
// relation2id lacks gets the id relation_num, which then grows by one. A
// trailing group of one or two tokens throws Error. Lean, for partitioned
// training, fills only the triple lists and the relation means (as
// compute_relation_means would set them), not known_triples, left_entity
// and right_entity.
void read_training_triples(const InputFile& in, TrainingTriples& train, std::ostream& out, bool lean = false);

// Sets left_mean[r] (triples per distinct head) and right_mean[r] (triples per
// distinct tail) for every r below relation_num; a relation without triples
// gets 0.0 / 0.0, a NaN.
void compute_relation_means();

}  // namespace kgsparse
