/*
 * Checks that norm shrinks an entity row and a matrix together until the projection's squared
 * length is at most 1, and leaves both alone if it already is. It changes the working copies in
 * place, so the tests read those back and recompute the length independently.
 */
#include <gtest/gtest.h>

#include "model/model_fixture.h"

using namespace kgsparse;

namespace {

// An index listed twice in a row adds its product twice, and an empty row adds 0.
double squared_projection(const Vector& e, const Matrix& A, const std::vector<std::vector<int>>& P) {
  double length = 0.0;
  for (std::size_t i = 0; i < P.size(); ++i) {
    double p = 0.0;
    for (int k : P[i]) p += e[k] * A[k][i];
    length += p * p;
  }
  return length;
}

using ProjectionNorm = GlobalsTest;

TEST_F(ProjectionNorm, WorkedExampleUsesFreshMatrixEntry) {
  make_model({{2.0, 0.0}}, {0.0, 0.0});
  train.norm(train.entity2vec_work[0], train.A_h_work[0], sparse_id_l[0]);
  Vector e = row_of(train.entity2vec_work, 0);
  Matrix A = matrix_of(train.A_h_work, 0);
  EXPECT_NEAR(e[0], 1.817264, 5e-7);
  EXPECT_NEAR(A[0][0], 0.547198, 5e-7);
  EXPECT_NEAR(squared_projection(e, A, sparse_id_l[0]), 0.988839, 5e-7);
  EXPECT_EQ(e[1], 0.0);
  EXPECT_EQ(A[0][1], 0.0);
  EXPECT_EQ(A[1][0], 0.0);
  EXPECT_EQ(A[1][1], 1.0);
}

TEST_F(ProjectionNorm, InsideOrOnTheBallChangesNothing) {
  struct Case {
    Vector e;
    std::vector<std::vector<int>> P;
  };
  // In the last case e itself has squared length 50; only the projected length counts.
  const Case cases[] = {
      {{1.0, 0.0}, {{0}, {1}}},  // squared length exactly 1
      {{0.6, 0.0}, {{0}, {1}}},
      {{5.0, 5.0}, {{}, {}}},  // empty rows project to 0
  };
  for (const Case& c : cases) {
    make_model({c.e}, {0.0, 0.0});
    train.norm(train.entity2vec_work[0], train.A_h_work[0], c.P);
    EXPECT_EQ(row_of(train.entity2vec_work, 0), c.e);
    EXPECT_EQ(matrix_of(train.A_h_work, 0), matrix_of(train.A_h, 0));
  }
}

TEST_F(ProjectionNorm, EndsInsideBallWithRepeatedAndSharedIndices) {
  // With identity matrices the rows project to 1.5, -2 and 0, so the squared length starts at
  // 6.25.
  make_model({{1.5, -2.0, 0.5}}, {0.0, 0.0, 0.0});
  std::vector<std::vector<int>> P{{0, 1, 1}, {1, 2}, {0}};
  train.norm(train.entity2vec_work[0], train.A_t_work[0], P);
  Vector e = row_of(train.entity2vec_work, 0);
  Matrix A = matrix_of(train.A_t_work, 0);
  EXPECT_LE(squared_projection(e, A, P), 1.0);
  EXPECT_EQ(A[2][0], 0.0);  // not listed in row 0: unchanged
}

}  // namespace
