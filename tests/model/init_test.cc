/*
 * Checks what train.init leaves in the global tables. Each Init test writes its start files to a
 * temporary directory, calls init and reads the tables back; tests that need rows set the entity
 * and relation counts first. The last test runs norm alone on a local model.
 */
#include <gtest/gtest.h>

#include "model/model_fixture.h"
#include "model/train.h"
#include "support/fixture.h"

using namespace kgsparse;

namespace {

class Init : public GlobalsTest {
 protected:
  void SetUp() override {
    // The base set-up goes first, so nothing it does to the globals can undo the data_dir set
    // next.
    GlobalsTest::SetUp();
    train.settings.data_dir = dir_.path();
  }
  void start_files(const std::string& entities, const std::string& relations) {
    dir_.write("entity2vec.bern", entities);
    dir_.write("relation2vec.bern", relations);
  }
  TempDir dir_;
};

TEST_F(Init, MatricesStartAsIdentityAndSettingsAreStored) {
  entity_num = 1;
  relation_num = 2;
  start_files("0 0", "0 0 0 0");
  train.init(20, 0.001, 4.0, 0);
  EXPECT_EQ(train.entity_dim, 20);
  EXPECT_EQ(train.relation_dim, 20);
  EXPECT_EQ(train.rate, 0.001);
  EXPECT_EQ(train.margin, 4.0);
  EXPECT_EQ(train.method, 0);
  ASSERT_EQ(train.A_h.size(), 2);
  ASSERT_EQ(train.A_t.size(), 2);
  for (const MatrixTable* set : {&train.A_h, &train.A_t}) {
    ASSERT_EQ(set->rows(), 20);
    ASSERT_EQ(set->cols(), 20);
    for (int r = 0; r < 2; ++r)
      for (int k = 0; k < 20; ++k)
        for (int i = 0; i < 20; ++i) EXPECT_EQ((*set)[r][k][i], i == k ? 1.0 : 0.0);
  }
}

TEST_F(Init, EntityVectorsAreClampedAfterReadingRelationVectorsAreNot) {
  entity_num = 3;
  relation_num = 1;
  // Spaces, tabs, newlines and exponents are mixed: numbers fill the rows in order, whatever
  // separates them.
  start_files("3.0 4.0 0\n1.0 0 0.0\n0.1 -0.2 0.3\n", "6e0\t8 0.5\n");
  train.init(3, 0.001, 4.0, 1);
  // (3, 4, 0) has length 5, so it becomes (0.6, 0.8, 0); the other two rows, of length 1 and about
  // 0.37, stay as read.
  EXPECT_EQ(row_of(train.entity2vec, 0), (Vector{0.6, 0.8, 0.0}));
  EXPECT_EQ(row_of(train.entity2vec, 1), (Vector{1.0, 0.0, 0.0}));
  EXPECT_EQ(row_of(train.entity2vec, 2), (Vector{0.1, -0.2, 0.3}));
  EXPECT_EQ(row_of(train.relation2vec, 0), (Vector{6.0, 8.0, 0.5}));
}

TEST_F(Init, ShortStartFilesKeepStartValues) {
  entity_num = 2;
  relation_num = 2;
  // "x" is no number: nothing after it is read either.
  start_files("0.5 0.25 0.125 x 0.75", "0.1 0.2 0.3");
  train.init(2, 0.001, 4.0, 1);
  EXPECT_EQ(row_of(train.entity2vec, 0), (Vector{0.5, 0.25}));
  EXPECT_EQ(row_of(train.entity2vec, 1), (Vector{0.125, 0.0}));
  EXPECT_EQ(row_of(train.relation2vec, 0), (Vector{0.1, 0.2}));
  EXPECT_EQ(train.relation2vec[1][0], 0.3);
  // The file's three numbers end at row 1's first entry, so this one keeps its random start and
  // only its range can be checked.
  double random_start = train.relation2vec[1][1];
  EXPECT_GE(random_start, -1.0);
  EXPECT_LT(random_start, 1.0);
}

TEST_F(Init, EmptyTablesWithNoEntitiesOrRelations) {
  start_files("", "");
  train.init(20, 0.001, 4.0, 1);
  EXPECT_EQ(train.entity2vec.size(), 0);
  EXPECT_EQ(train.relation2vec.size(), 0);
  EXPECT_EQ(train.A_h.size(), 0);
}

TEST(UnitBall, ClampsOnlyLongerThanOne) {
  Train model;
  struct Case {
    Vector in, out;
  };
  const Case cases[] = {
      {{0.0, 0.0}, {0.0, 0.0}},
      {{6.0, 8.0}, {0.6, 0.8}},
      {{1.0, 0.0}, {1.0, 0.0}},
      {{0.3, 0.4}, {0.3, 0.4}},
      {{}, {}},
      {{-3.0, 0.0, 4.0}, {-0.6, 0.0, 0.8}},
  };
  for (const Case& c : cases) {
    // norm changes its argument in place, hence the copy of the const case.
    Vector v = c.in;
    model.norm(v);
    EXPECT_EQ(v, c.out);
  }
}

}  // namespace
