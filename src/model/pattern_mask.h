// One pattern side of one relation as a dense mask over its matrix: entry
// [k][i] is -1 (all bits set) when row i lists entity component k, else 0.
//
// When every row lists its components in increasing order, each once, a
// projection can run over the matrix entity component by entity component
// (k = 0, 1, ...): component i then takes its terms in its row's order, and
// the mask keeps the unlisted entries out. The same sums in the same order,
// but each step works along a matrix row, where the entries of consecutive
// components lie side by side, instead of gathering a row's scattered terms.
#pragma once

#include <cstdint>
#include <vector>

struct PatternMask {
  bool in_order = false;  // every row increasing, each index once, all in range
  // in_order, and the rows list at least 30 % of the matrix: the work by
  // entity component covers every entry, listed or not, and costs what the
  // row-by-row sums cost at about that share (measured on 20 x 20 bands).
  bool by_component = false;
  int entity_dim = 0;
  int dim = 0;
  std::vector<std::int8_t> listed;  // entity_dim rows of dim entries
  // The same four entries to a byte (bit l for the l-th): quads[k * (dim / 4)
  // + b] holds [k][4b .. 4b + 3], by_column[i * (entity_dim / 4) + b] holds
  // [4b .. 4b + 3][i]; the entries past the last whole four are left out.
  std::vector<std::uint8_t> quads;
  std::vector<std::uint8_t> quads_by_column;
};

// The mask of rows 0 .. dim - 1 of P over an entity_dim x dim matrix.
PatternMask mask_of(const std::vector<std::vector<int>>& P, int dim, int entity_dim);

// out[i] for i < mask.dim: the projection of e through A (row-major,
// mask.dim columns), from 0.0, as row i lists it. Needs mask.in_order.
void project_masked(const double* e, const double* A, const PatternMask& mask, double* out);
