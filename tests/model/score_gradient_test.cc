/*
 * Pins down the score of a triple and the gradient step by exact comparison. calc_sum and the
 * step's factors read the current tables, while the steps themselves add up in the working copies.
 * Expected values therefore repeat the order of operations of the code under test, since
 * regrouping a sum could change its last bits.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/model_fixture.h"

using namespace kgsparse;

namespace {

using Score = GlobalsTest;

// For head 0 and tail 1 the residuals are 0.125 - 0.5 - 0.25 = -0.625 and 0.75 + 0.25 - 0.5 = 0.5.
// Every value is a binary fraction, so equality is exact.
TEST_F(Score, IdentityDiagonalIsL1OfTailMinusHeadMinusRelation) {
  make_model({{0.5, -0.25}, {0.125, 0.75}}, {0.25, 0.5});
  EXPECT_EQ(train.calc_sum(0, 1, 0, 1), 0.625 + 0.5);
  EXPECT_EQ(train.calc_sum(1, 1, 0, 1), 0.25 + 0.5);
}

TEST_F(Score, SquaredFormSumsSquaresWithoutRoot) {
  make_model({{0.0, 0.0}, {3.0, 4.0}}, {0.0, 0.0});
  EXPECT_EQ(train.calc_sum(0, 1, 0, 1), 7.0);
  L1_flag = false;
  EXPECT_EQ(train.calc_sum(0, 1, 0, 1), 25.0);
}

TEST_F(Score, PatternsSelectEntriesAndRepeatsCountTwice) {
  make_model({{0.5, -0.25}, {0.125, 0.75}}, {0.25, 0.5});
  set_matrix(train.A_h, 0, {{2.0, 0.0}, {0.5, 1.0}});
  sparse_id_l[0][0] = {0, 1, 1};
  sparse_id_l[0][1] = {};  // both lists of component 1 empty
  sparse_id_r[0][1] = {};
  // Entry 1 counts twice: 1.0 - 0.125 - 0.125 = 0.75, which makes the score 0.875 + 0.5 = 1.375.
  double head0 = 0.5 * 2.0 + -0.25 * 0.5 + -0.25 * 0.5;
  EXPECT_EQ(train.calc_sum(0, 1, 0, 1), std::fabs((0.125 - head0) - 0.25) + 0.5);
  // Entries outside the pattern take no part, whatever they hold.
  train.A_h[0][1][1] = 100.0;
  EXPECT_EQ(train.calc_sum(0, 1, 0, 1), std::fabs((0.125 - head0) - 0.25) + 0.5);
}

TEST_F(Score, ReadsCurrentSetOnlyAndZeroDimensionScoresZero) {
  make_model({{0.5, -0.25}, {0.125, 0.75}}, {0.25, 0.5});
  train.entity2vec_work[0][0] = train.entity2vec_work[0][1] = 9.0;
  train.relation2vec_work[0][0] = train.relation2vec_work[0][1] = 9.0;
  EXPECT_EQ(train.calc_sum(0, 1, 0, 1), 1.125);
  train.relation_dim = 0;
  EXPECT_EQ(train.calc_sum(0, 1, 0, 1), 0.0);
}

using Gradient = GlobalsTest;

TEST_F(Gradient, NoStepWhenMarginIsMetExactly) {
  // positive scores 0.5, negative 1.5, margin 1: 1 + 0.5 > 1.5 is false.
  make_model({{0.5}, {0.25}, {2.25}}, {0.25});
  train.train_kb(0, 1, 0, 0, 2, 0);
  EXPECT_EQ(train.epoch_loss, 0.0);
  EXPECT_EQ(train.entity2vec_work, train.entity2vec);
  EXPECT_EQ(train.A_h_work, train.A_h);
  EXPECT_EQ(train.relation2vec_work, train.relation2vec);
}

TEST_F(Gradient, ViolationAddsLossAndStepsBothTriplesFromCurrentSet) {
  // positive (0, r, 1): residual (0.25 - 0.5) - 0.25 = -0.5, score 0.5;
  // negative (0, r, 2): residual (-0.5 - 0.5) - 0.25 = -1.25, score 1.25.
  make_model({{0.5}, {0.25}, {-0.5}}, {0.25});
  // Starting from 2.0 shows that the loss is added to the running total, giving 2.25, rather than
  // replacing it.
  train.epoch_loss = 2.0;
  train.train_kb(0, 1, 0, 0, 2, 0);
  EXPECT_EQ(train.epoch_loss, ((1.0 + 0.5) - 1.25) + 2.0);

  // Both residuals are negative, so x = -1 in both steps: f = +0.001 for the
  // positive step (direction -1) and -0.001 for the negative step.
  double f_pos = (-1.0 * 0.001) * -1.0;
  double f_neg = (1.0 * 0.001) * -1.0;
  // Entity 0 heads both triples, so its row and the head matrix take both steps, positive first.
  // They cancel up to rounding, while each tail entity moves only once.
  EXPECT_EQ(train.A_h_work[0][0][0], (1.0 - 0.5 * f_pos) - 0.5 * f_neg);
  EXPECT_EQ(train.entity2vec_work[0][0], (0.5 - 1.0 * f_pos) - 1.0 * f_neg);
  EXPECT_EQ(train.A_t_work[0][0][0], -0.5 * f_neg + (0.25 * f_pos + 1.0));
  EXPECT_EQ(train.entity2vec_work[1][0], 1.0 * f_pos + 0.25);
  EXPECT_EQ(train.entity2vec_work[2][0], 1.0 * f_neg + -0.5);
  EXPECT_EQ(train.relation2vec_work[0][0], (0.25 - (-1.0 * 0.001) * -1.0) - (1.0 * 0.001) * -1.0);
  // The current set is untouched.
  EXPECT_EQ(rows_of(train.entity2vec), (std::vector<Vector>{{0.5}, {0.25}, {-0.5}}));
  EXPECT_EQ(train.A_h[0][0][0], 1.0);
}

TEST_F(Gradient, ZeroResidualStepsAsNegative) {
  make_model({{0.5}, {0.75}}, {0.25});  // (0.75 - 0.5) - 0.25 == 0
  train.gradient_one(0, 1, 0, -1, 1);
  EXPECT_EQ(train.relation2vec_work[0][0], 0.25 - 0.001);
  // Resets the working copies from the current set; without it the second step would start from
  // 0.249.
  train.start_training();
  train.gradient_one(0, 1, 0, 1, 1);
  EXPECT_EQ(train.relation2vec_work[0][0], 0.25 + 0.001);
}

TEST_F(Gradient, FactorsComeFromCurrentSetNotWorkingCopies) {
  make_model({{0.5}, {0.25}}, {0.25});
  train.A_h_work[0][0][0] = 3.0;
  train.entity2vec_work[0][0] = 7.0;
  train.gradient_one(0, 1, 0, -1, 1);
  double f = (-1.0 * 0.001) * -1.0;
  // Taking the working entity 7.0 as the factor would give 2.993 instead of 2.9995.
  EXPECT_EQ(train.A_h_work[0][0][0], 3.0 - 0.5 * f);      // current entity 0.5
  EXPECT_EQ(train.entity2vec_work[0][0], 7.0 - 1.0 * f);  // current matrix 1.0
}

TEST_F(Gradient, SameHeadAndTailGetsBothSidesIncrements) {
  make_model({{0.5}}, {0.25});  // residual (0.5 - 0.5) - 0.25 < 0
  train.gradient_one(0, 0, 0, -1, 1);
  double f = (-1.0 * 0.001) * -1.0;
  // The tail's increment must land on the value the head's step has just written; starting from
  // the current 0.5 would lose the head's part.
  EXPECT_EQ(train.entity2vec_work[0][0], 1.0 * f + (0.5 - 1.0 * f));
}

TEST_F(Gradient, EmptyPatternRowStillMovesRelation) {
  make_model({{0.5, 0.5}, {0.25, 0.25}}, {0.25, 0.25});
  // With both lists empty component 1 projects to 0 on each side, leaving only the relation in the
  // residual: 0 - 0 - 0.25.
  sparse_id_l[0][1] = {};
  sparse_id_r[0][1] = {};
  train.start_training();
  train.gradient_one(0, 1, 0, -1, 1);
  EXPECT_EQ(train.entity2vec_work[0][1], 0.5);
  EXPECT_EQ(train.A_h_work[0][1][1], 1.0);
  EXPECT_EQ(train.relation2vec_work[0][1], 0.25 - 0.001);  // residual -0.25
}

}  // namespace
