/*
 * Keeps a batch's samples within the entity count by whole division, solving for the batch count
 * directly instead of searching.
 */
#include "loading/batch_rule.h"

#include <algorithm>
#include <climits>

namespace kgsparse {

long samples_per_batch(long triples, int batches) { return batches > 0 ? triples / batches : 0; }

bool batches_fit(long triples, long entities, int batches) {
  return samples_per_batch(triples, batches) <= entities;
}

int batches_that_fit(long triples, long entities, int least) {
  if (entities <= 0 || triples <= 0) return least;
  if (triples < least) return static_cast<int>(triples);
  if (batches_fit(triples, entities, least)) return least;
  // triples / n <= entities exactly when n > triples / (entities + 1).
  const long fewest = triples / (entities + 1) + 1;
  // With 10 triples, 3 entities and least 1, fewest is 10 / 4 + 1 = 3: batches of 3 fit, while 2
  // batches would hold 5.
  return static_cast<int>(std::min<long>(std::max<long>(fewest, least), INT_MAX));
}

}  // namespace kgsparse
