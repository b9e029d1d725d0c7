/*
 * Sizes a model's tables and scores triples with them: distance projects the head and the tail
 * through their sides' matrices of the relation, then measures both against the relation vector.
 */
#include "model/model.h"

#include <utility>

#include "model/projection.h"
#include "util/scratch_row.h"

namespace kgsparse {

void Model::assign(int entity_count, int relation_count, int vector_size,
                   std::shared_ptr<const SparsePatterns> sparse) {
  size = vector_size;
  entity2vec.assign(entity_count, vector_size, 0.0);
  relation2vec.assign(relation_count, vector_size, 0.0);
  A_h.assign_identity(relation_count, vector_size, vector_size);
  A_t.assign_identity(relation_count, vector_size, vector_size);
  patterns = std::move(sparse);
}

void Model::project(int e, int rel, bool tail_side, double* out) const {
  // The patterns are dereferenced untested, so assign must have set them, with an entry for rel on
  // both sides.
  const PatternRows& rows = tail_side ? patterns->tail[rel] : patterns->head[rel];
  ConstMatrixView A = tail_side ? A_t[rel] : A_h[rel];
  project_side(entity2vec[e].data(), A, rows, nullptr, size, out);
}

double Model::distance(int head, int rel, int tail) const {
  // Two rows, since the distance reads both projections at once.
  ScratchRow h(size);
  ScratchRow t(size);
  project(head, rel, false, h.data());
  project(tail, rel, true, t.data());
  // The multiplier of the relation vector is 1, as the trainer scores.
  return projected_distance(h.data(), t.data(), relation2vec[rel].data(), 1.0, size, kL1);
}

}  // namespace kgsparse
