// The judgements file: rows found by the identity of their model and the
// fingerprint of its files; a row whose name and number name two models is
// no row.
#include "eval/judgements.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fixture.h"

using namespace kgsparse;

namespace {

TEST(JudgementFile, RowsAreFoundByTheirModelAndARowOfTwoModelsIsNone) {
  TempDir dir;
  const std::string conditions = judgement_conditions("mean", 1, false);
  const std::string figures = "\t0.5\t0\t0\t0\t0\t10000\t0\t0\t0\t0\t0\t0\t0\t0\t0\t";
  dir.write("judged.tsv", "# kgsparse-eval judgements: " + conditions + "; data d\n" +  //
                              "start vectors\t-1" + figures + "s\n" +                   //
                              "epoch 4\t4" + figures + "e4\n" +                         //
                              "epoch 5\t6" + figures + "e5\n" +                        //
                              "start vectors\t-7" + figures + "s7\n");
  const JudgementFile file(dir.path() + "/judged.tsv", conditions, "d");
  ASSERT_EQ(file.rows().size(), 2u);
  ASSERT_NE(file.find(EpochId::start_vectors(), "s"), nullptr);
  EXPECT_EQ(file.find(EpochId::start_vectors(), "s")->valid_accuracy, 0.5);
  ASSERT_NE(file.find(EpochId::of(4), "e4"), nullptr);
  EXPECT_EQ(file.find(EpochId::of(4), "e4")->model, "epoch 4");
  EXPECT_EQ(file.find(EpochId::of(4), "s"), nullptr);
  EXPECT_EQ(file.find(EpochId::of(5), "e5"), nullptr);
  EXPECT_EQ(file.find(EpochId::of(6), "e5"), nullptr);
}

}  // namespace
