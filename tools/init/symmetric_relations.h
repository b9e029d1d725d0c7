// Relations that hold both ways: where the reverse (t, r, h) of a training
// triple (h, r, t) is a training triple too. A translation h + r = t of such
// a relation must take r near 0, which puts every head on its own tails; a
// reflection h + r + t = 0 keeps them apart, and so do the trainer's
// matrices when its tail matrix starts as minus the identity.
#pragma once

#include <vector>

#include "common/triple_files.h"
#include "model/tables.h"
#include "util/atomic_file.h"

namespace kgsparse {

// Per relation: whether at least share of its training triples (not
// self-loops) have their reverse in training.
std::vector<char> symmetric_relations(const std::vector<IdTriple>& train, int relations, double share);

// The start matrices of size x size for the trainer: the identity for every
// head matrix and for the tail matrices of the other relations, minus the
// identity for the tail matrices of the reflected ones; rows as the epoch
// files hold them. Closes both files (the caller commits them).
void write_start_matrices(AtomicFile& head, AtomicFile& tail, const std::vector<char>& reflected, int size);

}  // namespace kgsparse
