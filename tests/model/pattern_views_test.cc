#include <gtest/gtest.h>

#include <vector>

#include "model/pattern_views.h"

using namespace kgsparse;

namespace {

using Rows = std::vector<std::vector<int>>;

std::vector<std::pair<int, int>> pairs(const std::vector<Span>& spans) {
  std::vector<std::pair<int, int>> out;
  for (const Span& s : spans) out.emplace_back(s.begin, s.end);
  return out;
}

// The stretches of a matrix that copies and prefetches take: each matrix
// row k from the first to the last component whose row lists k, offsets
// into the row-major entity_dim x relation_dim entries, joined where less
// than a cache line (8 entries) lies between; rows listed nowhere left out.
TEST(PatternColumns, MatrixStretchesJoinWhatLessThanALineParts) {
  struct Case {
    const char* name;
    Rows P;
    int relation_dim;
    int entity_dim;
    std::vector<std::pair<int, int>> stretches;
  };
  Rows dense(10, std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  Rows diagonal(10);
  std::vector<std::pair<int, int>> diagonal_stretches;
  for (int i = 0; i < 10; ++i) {
    diagonal[i] = {i};
    diagonal_stretches.emplace_back(11 * i, 11 * i + 1);
  }
  const Case cases[] = {
      {"dense: one stretch", dense, 10, 10, {{0, 100}}},
      {"diagonal: ten entries apart, each alone", diagonal, 10, 10, diagonal_stretches},
      {"k = 0 and 2 only, in components 0 and 19 of 20",
       {{0}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {2}},
       20,
       3,
       {{0, 1}, {59, 60}}},
      {"an entity component listed nowhere, two entries between", {{0, 2}, {0, 2}}, 2, 3, {{0, 6}}},
      {"seven entries apart are joined", {{0, 1}, {}, {}, {}, {}, {}, {}, {}}, 8, 2, {{0, 9}}},
      {"eight apart are not", {{0, 1}, {}, {}, {}, {}, {}, {}, {}, {}}, 9, 2, {{0, 1}, {9, 10}}},
  };
  for (const Case& c : cases) {
    const PatternColumns columns = columns_of(c.P, c.relation_dim, c.entity_dim);
    EXPECT_EQ(pairs(columns.matrix_stretches), c.stretches) << c.name;
  }
}

}  // namespace
