// A hand-made model of a few entities and one relation, for the tests of
// the score, the gradient step and the constraints.
#pragma once

#include "loading/globals.h"
#include "model/train.h"
#include "support/fixture.h"

// Sets train up with the given entity vectors, one relation vector, identity
// matrices and patterns where row i holds just i; working copies equal the
// current set.
inline void make_model(const std::vector<Vector>& entities, const Vector& relation) {
  reset_globals();
  int dim = static_cast<int>(relation.size());
  entity_num = static_cast<int>(entities.size());
  relation_num = 1;
  train.entity_dim = dim;
  train.relation_dim = dim;
  train.rate = 0.001;
  train.margin = 1.0;
  train.entity2vec = entities;
  train.relation2vec = {relation};
  Matrix identity(dim, Vector(dim, 0.0));
  for (int k = 0; k < dim; ++k) identity[k][k] = 1.0;
  train.A_h = {identity};
  train.A_t = {identity};
  for (int i = 0; i < dim; ++i) {
    sparse_id_l[0][i] = {i};
    sparse_id_r[0][i] = {i};
  }
  train.entity2vec_work = train.entity2vec;
  train.relation2vec_work = train.relation2vec;
  train.A_h_work = train.A_h;
  train.A_t_work = train.A_t;
}
