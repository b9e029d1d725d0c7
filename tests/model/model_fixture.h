// A hand-made model of a few entities and one relation, for the tests of
// the score, the gradient step and the constraints.
#pragma once

#include <vector>

#include <memory>

#include "loading/globals.h"
#include "model/model.h"
#include "model/train.h"
#include "support/fixture.h"

using namespace kgsparse;

using Vector = std::vector<double>;
using Matrix = std::vector<Vector>;

inline VectorTable table_of(const std::vector<Vector>& rows, int dim) {
  VectorTable table(static_cast<int>(rows.size()), dim);
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (int i = 0; i < dim; ++i) table[static_cast<int>(r)][i] = rows[r][i];
  return table;
}

inline Vector row_of(const VectorTable& table, int r) {
  std::span<const double> row = table[r];
  return Vector(row.begin(), row.end());
}

inline std::vector<Vector> rows_of(const VectorTable& table) {
  std::vector<Vector> rows;
  for (int r = 0; r < table.size(); ++r) rows.push_back(row_of(table, r));
  return rows;
}

inline Matrix matrix_of(const MatrixTable& table, int r) {
  Matrix m(table.rows(), Vector(table.cols()));
  for (int k = 0; k < table.rows(); ++k)
    for (int i = 0; i < table.cols(); ++i) m[k][i] = table[r][k][i];
  return m;
}

inline void set_matrix(MatrixTable& table, int r, const Matrix& m) {
  for (int k = 0; k < table.rows(); ++k)
    for (int i = 0; i < table.cols(); ++i) table[r][k][i] = m[k][i];
}

// Sets train up with the given entity vectors, one relation vector per entry
// of relations, identity matrices and patterns where row i holds just i;
// the working copies equal the current set. After changing patterns or
// triples, call train.start_training() again.
inline void make_model(const std::vector<Vector>& entities, const Vector& relation, int relations = 1) {
  reset_globals();
  int dim = static_cast<int>(relation.size());
  entity_num = static_cast<int>(entities.size());
  relation_num = relations;
  train.entity_dim = dim;
  train.relation_dim = dim;
  train.rate = 0.001;
  train.margin = 1.0;
  train.entity2vec = table_of(entities, dim);
  train.relation2vec = table_of(std::vector<Vector>(relations, relation), dim);
  train.A_h.assign_identity(relations, dim, dim);
  train.A_t.assign_identity(relations, dim, dim);
  for (int r = 0; r < relations; ++r)
    for (int i = 0; i < dim; ++i) {
      sparse_id_l[r][i] = {i};
      sparse_id_r[r][i] = {i};
    }
  train.start_training();
}

// One-dimensional entities 0, 0.5, 1, 0.5 and the relation 0.5: the score
// of (h, r, t) is |t - h - 0.5|.
inline void tiny_graph() { make_model({{0.0}, {0.5}, {1.0}, {0.5}}, {0.5}); }

// The trainer's model as the tools hold it: a copy of the global record's
// tables with the global pattern tables.
inline Model model_of(const Train& t) {
  Model m;
  m.size = t.relation_dim;
  m.relation2vec = t.relation2vec;
  m.entity2vec = t.entity2vec;
  m.A_h = t.A_h;
  m.A_t = t.A_t;
  auto patterns = std::make_shared<SparsePatterns>();
  patterns->head = sparse_id_l;
  patterns->tail = sparse_id_r;
  m.patterns = std::move(patterns);
  return m;
}
