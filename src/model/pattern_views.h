// The views of one relation's pattern side that training works with, all
// made once, when training starts, from the pattern table (sparse_id_l or
// sparse_id_r):
//
// - the rows (PatternRows, the table itself): row i lists the entity
//   components k whose entries [k][i] make relation-space component i. The
//   specified sums run along them; so do projections and steps wherever the
//   masks below do not serve.
// - the columns (PatternColumns): for every entity component k, the rows
//   that list it, in increasing row. A step's entity entry takes all of its
//   increments, in order, in one pass along them.
// - the masks (PatternMask, pattern_mask.h): the same entries as dense
//   masks over the matrix, for the work along matrix rows, and the choice
//   of the path that runs.
// - the terms (PatternTerms, pattern_terms.h): the rows position by
//   position, four components side by side, for projecting in any row order.
//
// Which path runs where:
// - scores and the projection constraint project by entity component when
//   the mask's project_by_component says so, else by the terms when the
//   rows fit them, else row by row (project_side);
// - a sample's two steps run as one paired pass over the shared relation
//   (with the masks when step_by_component says so) unless an entity stands
//   on the head side of one triple and the tail side of the other, or a row
//   lists an index twice; then each triple is stepped alone along the
//   columns, and a triple with one entity on both sides along the rows.
#pragma once

#include <vector>

#include "model/pattern_mask.h"
#include "model/pattern_terms.h"
#include "model/projection.h"
#include "model/tables.h"

namespace kgsparse {

// One pattern side of one relation: row i lists the entity components of
// relation-space component i.
using PatternRows = std::vector<std::vector<int>>;

// One side of one relation's pattern seen from the entity components: for
// every k, the components i whose pattern row lists k, in increasing i,
// once per listing.
struct PatternColumns {
  std::vector<int> start;  // entity_dim + 1 offsets into rows
  std::vector<int> rows;
  bool repeats = false;  // some row lists an index twice
  // Per k: the components from the first to the last whose row lists k,
  // the stretch of matrix row k that training reads and writes.
  std::vector<Span> row_stretches;
  // The same stretches as offsets into the matrix's entries, row after row,
  // those less than a cache line apart joined into one (the entries between
  // are never written, so copying them copies equal values): on dense rows
  // the matrix is one stretch, which a copy or a prefetch takes at once.
  std::vector<Span> matrix_stretches;
};

// Rows 0 .. relation_dim - 1 of P as columns; indices outside the entity
// components (rows of relations never trained may hold anything) are left out.
PatternColumns columns_of(const PatternRows& P, int relation_dim, int entity_dim);

// The views of one side, made together.
struct SidePattern {
  PatternColumns columns;
  PatternMask mask;
  PatternTerms terms;
};
SidePattern side_pattern_of(const PatternRows& P, int relation_dim, int entity_dim);

// All relation_dim components of the projections of count entity vectors
// e[0 .. count - 1] through the same A into out[0 .. count - 1]: by entity
// component where the views' mask allows, else by their terms where the
// rows fit them, else row by row in the rows' order; the same values every
// way, and each vector's the same as projected alone. The vectors share the
// loads of the matrix and of the views. views (of rows) may be null: row by
// row.
inline void project_side(const double* const* e, int count, ConstMatrixView A, const PatternRows& rows,
                         const SidePattern* views, int relation_dim, double* const* out) {
  if (views != nullptr && views->mask.project_by_component) {
    project_masked(e, count, A.column(0), views->mask, out);
    return;
  }
  if (views != nullptr && views->terms.usable) {
    project_terms(e, count, A.column(0), views->terms, out);
    return;
  }
  for (int v = 0; v < count; ++v) project_rows(e[v], A.column(0), A.stride(), rows, relation_dim, out[v]);
}

// The same for one vector.
inline void project_side(const double* e, ConstMatrixView A, const PatternRows& rows, const SidePattern* views,
                         int relation_dim, double* out) {
  project_side(&e, 1, A, rows, views, relation_dim, &out);
}

}  // namespace kgsparse
