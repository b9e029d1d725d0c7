// How many samples a batch holds, and the fewest batches whose every batch
// the trainer takes: a batch of an epoch holds triples / batches samples
// (whole division), and each sample also constrains the entity at its batch
// position, so a batch may hold no more samples than there are entities.
#pragma once

namespace kgsparse {

// The samples of each of batches batches over triples training triples.
long samples_per_batch(long triples, int batches);

// Whether batches batches of triples training triples fit entities entities.
bool batches_fit(long triples, long entities, int batches);

// The batch count of a run that did not choose one: least when its batches
// fit, otherwise the smallest count above least whose batches fit. With
// fewer triples than least, where least batches would all be empty and
// nothing would train, one sample a batch: as many batches as triples.
// Without entities nothing fits, and least stands (the trainer says why).
int batches_that_fit(long triples, long entities, int least);

}  // namespace kgsparse
