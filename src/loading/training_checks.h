// Checks of the loaded training data that keep the training loop in bounds:
// it indexes entities by batch position and redraws corrupted entities until
// one is not a known triple.
#pragma once

#include <string>

namespace kgsparse {

struct TrainingTriples;

// Throws Error naming train_path when batches of at least one sample come
// with no entity, when a batch holds more samples than there are entities, or
// when a (head, relation) pair has every entity as a known tail, or a
// (relation, tail) pair every entity as a known head. Warns once when there
// are fewer triples than batches: the batches are empty and nothing trains.
void check_training_data(const TrainingTriples& train, const std::string& train_path, int batches);

}  // namespace kgsparse
