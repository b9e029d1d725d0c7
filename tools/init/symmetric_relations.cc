/*
 * Finds the relations whose triples mostly hold both ways and writes the start matrices that
 * match. The flags of symmetric_relations have the form that write_start_matrices takes as
 * reflected, one per relation id.
 */
#include "init/symmetric_relations.h"

#include <algorithm>
#include <array>

#include "model/table_text.h"
#include "util/value_writer.h"

namespace kgsparse {

std::vector<char> symmetric_relations(const std::vector<IdTriple>& train, int relations, double share) {
  std::vector<std::array<int, 3>> sorted;
  sorted.reserve(train.size());
  for (const IdTriple& t : train) sorted.push_back({t.relation, t.head, t.tail});
  std::sort(sorted.begin(), sorted.end());
  // Repeated triples go, so each pair weighs once, and the order by relation, head and tail serves
  // the binary search for the reverse.
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<long> pairs(relations, 0), reversed(relations, 0);
  for (const auto& [r, h, t] : sorted) {
    if (h == t) continue;
    ++pairs[r];
    reversed[r] += std::binary_search(sorted.begin(), sorted.end(), std::array<int, 3>{r, t, h});
  }
  // Pairs (1,2), (2,1), (3,4) and (5,5) give 3 pairs, 2 of them reversed: symmetric at share 0.6
  // (2 >= 1.8), not at 0.7. A relation with only self-loops or no triples stays 0.
  std::vector<char> symmetric(relations, 0);
  for (int r = 0; r < relations; ++r)
    symmetric[r] = pairs[r] > 0 && static_cast<double>(reversed[r]) >= share * static_cast<double>(pairs[r]);
  return symmetric;
}

void write_start_matrices(AtomicFile& head, AtomicFile& tail, const std::vector<char>& reflected, int size) {
  const int relations = static_cast<int>(reflected.size());
  MatrixTable A_h, A_t;
  A_h.assign_identity(relations, size, size);
  A_t.assign_identity(relations, size, size);
  for (int r = 0; r < relations; ++r)
    if (reflected[r])
      for (int k = 0; k < size; ++k) A_t[r][k][k] = -1.0;
  for (auto [file, table] : {std::pair{&head, &A_h}, std::pair{&tail, &A_t}}) {
    {
      // The inner scope ends the writer before its file is closed.
      ValueWriter writer(file->get());
      write_matrix_rows(writer, *table, relations, size, size);
    }
    file->close();
  }
}

}  // namespace kgsparse
