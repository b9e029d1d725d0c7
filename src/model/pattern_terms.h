// One pattern side's rows as terms by position, for projecting four
// components side by side whatever the order of their rows: wrap-around
// bands, shuffled rows, repeated indices, rows of different lengths.
//
// A projection component sums its row's terms e[k] * A[k][i] in the row's
// order. Lane l of group g (component 4g + l) takes term j of its row at
// step j, so the four sums advance together, each in its own order; the
// four terms of a step are stored next to each other. Each term is one
// word: the entity component k in the low half, the offset of matrix entry
// [k][i] in the high half, so that no step multiplies to find an entry. A
// group runs as many steps as its longest row has terms; a lane whose row
// has ended, or that lies past the last component, takes a term that its
// step's mask turns into +0.0, which leaves a sum begun at +0.0 as it is,
// bit for bit. So a projection reads the terms alone, not the rows.
#pragma once

#include <cstdint>
#include <vector>

namespace kgsparse {

struct PatternTerms {
  bool usable = false;  // the rows exist and list only entity components, and every term fits a word
  int relation_dim = 0;
  std::vector<int> start;            // per group of four components: its first step
  std::vector<int> length;           // per group: its steps, the longest of its rows
  std::vector<char> ragged;          // per group: whether some lane ends before the last step
  std::vector<std::uint32_t> terms;  // four per step
  std::vector<std::uint8_t> lanes;   // per step: bit l set where lane l takes a term of its row
};

// Whether an entity_dim x relation_dim matrix's terms fit a word each.
bool terms_fit(int relation_dim, int entity_dim);

// The terms of rows 0 .. relation_dim - 1 of P over an entity_dim x
// relation_dim matrix, stored row-major.
PatternTerms terms_of(const std::vector<std::vector<int>>& P, int relation_dim, int entity_dim);

// out[i] for i < terms.relation_dim: the projection of e through A, as row i
// of the rows the terms were made of lists it, from 0.0. Needs terms.usable.
void project_terms(const double* e, const double* A, const PatternTerms& terms, double* out);

// The projections of count entity vectors e[0 .. count - 1] through the same
// A into out[0 .. count - 1], each as the one above gives it.
void project_terms(const double* const* e, int count, const double* A, const PatternTerms& terms, double* const* out);

}  // namespace kgsparse
