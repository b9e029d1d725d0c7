// One pattern side of one relation as dense masks over its matrix, for the
// work along matrix rows (entity component by entity component) that takes
// the place of gathering each pattern row's scattered terms.
//
// A projection component sums its row's terms in the row's order. Cut the
// row into its ascending runs ("16 17 18 19 0 1 2 3" is two, "2 0 1" two,
// a repeated index starts a new one); pass p then adds, for every
// component at once, the terms of its p-th run over k = 0, 1, ...: the same
// sums in the same order, the masks keeping the other entries out. A
// gradient step needs no order (each matrix entry takes its own increments;
// an entity entry takes its increments in increasing component); an entry
// that its row lists twice takes its increment twice in a row, which the
// masks of such entries give.
//
// Which path runs: projections go by component where the rows list at least
// 35 % of passes x matrix entries (the work covers every entry of every
// pass; measured on 20 x 20 matrices, that is where it costs what the
// terms by position cost, pattern_terms.h), or 30 % where the matrix is too
// large for the terms (against the row-by-row sums); steps go by component
// where the rows list at least 30 % of the matrix and no row lists an index
// more than twice. Elsewhere along the rows or columns. The work by
// component covers only the stretch of every sweep between its first and
// last listed entry (spans below): on banded rows a small part of the
// matrix, which the percentages are taken of.
#pragma once

#include <cstdint>
#include <vector>

namespace kgsparse {

// The indices begin .. end - 1; empty when end <= begin.
struct Span {
  int begin = 0;
  int end = 0;
};

struct PatternMask {
  bool in_range = false;  // the rows exist and list only entity components
  bool in_order = false;  // every row increasing, each index once: one pass
  bool repeats = false;   // some row lists an index twice
  int most_listings = 0;  // the listings of the entry that its row lists most often
  int passes = 0;         // ascending runs of the row that has the most
  // The passes that projections sweep by component; the runs from there on
  // (a repeated index at a row's end, say: one entry for a sweep over the
  // span of the fours' repeats) are added term by term after them, each
  // component's in its row's order: tail_terms[tail_start[i] ..
  // tail_start[i + 1] - 1] are the entity components of row i's runs
  // vector_passes and on.
  int vector_passes = 0;
  std::vector<int> tail_start;
  std::vector<int> tail_terms;
  bool project_by_component = false;
  bool step_by_component = false;
  int entity_dim = 0;
  int relation_dim = 0;
  std::vector<std::int8_t> listed;  // entity_dim rows of relation_dim entries, over all passes
  // The same four entries to a byte (bit l for the l-th): quads[k * (relation_dim / 4)
  // + b] holds [k][4b .. 4b + 3], by_column[i * (entity_dim / 4) + b] holds
  // [4b .. 4b + 3][i]; the entries past the last whole four are left out.
  std::vector<std::uint8_t> quads;
  std::vector<std::uint8_t> quads_by_column;
  // When the steps go by component and a row lists an index twice: the
  // entries listed twice, laid out as quads and quads_by_column, and the
  // listings of every entry, laid out as listed.
  std::vector<std::uint8_t> twice_quads;
  std::vector<std::uint8_t> twice_quads_by_column;
  std::vector<std::uint8_t> listings;
  // Per pass, when projections go by component: pass p's entries, laid out
  // as listed and quads, at p * entity_dim * relation_dim and p * entity_dim * (relation_dim / 4).
  std::vector<std::int8_t> pass_listed;
  std::vector<std::uint8_t> pass_quads;
  // Where the sweeps by component meet a listed entry; outside these spans
  // every mask they read is empty. pass_spans[p * span_groups + b]: the
  // entity components k that pass p lists for some component of group b,
  // where groups 0 .. relation_dim / 4 - 1 are the whole fours of
  // components and the last relation_dim % 4 components are a group each.
  // row_spans[k]: the fours of components whose quads[k * (relation_dim / 4)
  // + b] is set. column_spans[b]: the components i whose
  // quads_by_column[i * (entity_dim / 4) + b] is set.
  int span_groups = 0;
  std::vector<Span> pass_spans;
  std::vector<Span> row_spans;
  std::vector<Span> column_spans;
};

// The masks of rows 0 .. relation_dim - 1 of P over an entity_dim x relation_dim matrix.
PatternMask mask_of(const std::vector<std::vector<int>>& P, int relation_dim, int entity_dim);

// out[i] for i < mask.relation_dim: the projection of e through A (row-major,
// mask.relation_dim columns), from 0.0, as row i lists it. Needs
// mask.project_by_component.
void project_masked(const double* e, const double* A, const PatternMask& mask, double* out);

// The projections of count entity vectors e[0 .. count - 1] through the same
// A into out[0 .. count - 1], each as the one above gives it.
void project_masked(const double* const* e, int count, const double* A, const PatternMask& mask, double* const* out);

}  // namespace kgsparse
