#include "model/bucket_exchange.h"

#include <gtest/gtest.h>

#include <vector>

#include "util/error.h"

using namespace kgsparse;

namespace {

// Three relations of 3 x 2 matrices (entity components 0-2, relation
// components 0-1). Relation 0 lists a band, relation 1 one index twice and
// one outside the matrix, relation 2 nothing on its head side.
struct Patterns {
  PatternTable head{{{0, 1}, {1, 2}}, {{2, 2}, {7, -1}}, {{}, {}}};
  PatternTable tail{{{0}, {2}}, {{0, 1, 2}, {0}}, {{1}, {1}}};
};

// A whole result of relations 2 and 0: each value tells where it stands.
std::vector<double> whole_result(const MatrixTable& start_h, const MatrixTable& start_t) {
  std::vector<double> whole{3.5, 2, 2, 0};
  for (int r : {2, 0}) {
    whole.insert(whole.end(), {100.0 * r + 1, 100.0 * r + 2});
    for (const MatrixTable* start : {&start_h, &start_t}) {
      const double* from = (*start)[r][0];
      whole.insert(whole.end(), from, from + 6);
    }
  }
  return whole;
}

TEST(BucketExchange, CarriesTheListedEntriesAndFillsTheOthersFromTheStart) {
  const Patterns p;
  const BucketExchange exchange(p.head, p.tail, 3, 2);
  MatrixTable start_h, start_t;
  start_h.assign_identity(3, 3, 2);
  start_t.assign_identity(3, 3, 2);
  start_t[2][2][0] = -0.25;  // an unlisted entry away from the identity
  std::vector<double> whole = whole_result(start_h, start_t);
  // The bucket moved listed entries: relation 2's tail [1][0] and [1][1],
  // relation 0's head [0][0], [1][0], [1][1], [2][1] and tail [0][0], [2][1].
  const std::size_t r2 = 4, r0 = 4 + 14;
  whole[r2 + 2 + 6 + 2] = 0.5;
  whole[r2 + 2 + 6 + 3] = -0.5;
  for (std::size_t at : {0, 2, 3, 5}) whole[r0 + 2 + at] = 10 + at;
  whole[r0 + 2 + 6 + 0] = 20;
  whole[r0 + 2 + 6 + 5] = 25;

  const std::vector<double> packed = exchange.pack(whole);
  // Relation 2: its vector and 2 tail entries; relation 0: its vector, 4
  // head entries and 2 tail ones.
  EXPECT_EQ(packed, (std::vector<double>{3.5, 2, 2, 0, 201, 202, 0.5, -0.5, 1, 2, 10, 12, 13, 15, 20, 25}));
  EXPECT_EQ(exchange.packed_values(0), 2u + 4 + 2);
  EXPECT_EQ(exchange.packed_values(1), 2u + 1 + 4);  // [2][0] once; 7 and -1 lie outside
  EXPECT_EQ(exchange.whole_values(), 2u + 12);
  EXPECT_EQ(exchange.unpack(packed, start_h, start_t), whole);
  // A travelling form cut short, or with values to spare, is refused.
  std::vector<double> short_one(packed.begin(), packed.end() - 1), long_one = packed;
  long_one.push_back(1);
  EXPECT_THROW(exchange.unpack(short_one, start_h, start_t), Error);
  EXPECT_THROW(exchange.unpack(long_one, start_h, start_t), Error);
  // So is one whose head names a relation that is not there, or more
  // relations than it holds values for, before any value is read.
  std::vector<double> stranger = packed, overcounted = packed;
  stranger[2] = 7;
  overcounted[1] = 1e9;
  EXPECT_THROW(exchange.unpack(stranger, start_h, start_t), Error);
  EXPECT_THROW(exchange.unpack(overcounted, start_h, start_t), Error);
  EXPECT_THROW(exchange.pack(std::vector<double>(whole.begin(), whole.end() - 1)), Error);
}

}  // namespace
