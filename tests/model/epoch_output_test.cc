/*
 * Pins down the text of the four files write_epoch leaves for an epoch: their names, six fixed
 * decimals, a tab after every value and one line per vector or matrix row.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "model/model_fixture.h"

using namespace kgsparse;

namespace {

using EpochOutput = GlobalsTest;

TEST_F(EpochOutput, FixedSixDecimalsWithTrailingTabs) {
  make_model({{0.5, -1e-9}, {1.0, -2.25}, {123.4567891, 0.0}}, {0.5, -0.0000004}, 2);
  // The sign of a negative zero is printed, while 1e-7 rounds to a plain 0.000000.
  train.relation2vec[1][0] = -0.0;
  train.relation2vec[1][1] = 1e-7;
  set_matrix(train.A_h, 1, {{2.0, 3.0}, {4.0, 5.0}});
  set_matrix(train.A_t, 1, {{-2.0, -3.0}, {-4.0, -5.0}});
  version = "bern";
  TempDir dir;
  auto previous = std::filesystem::current_path();
  // write_epoch puts its files in the current directory, so the test moves into dir for the call.
  std::filesystem::current_path(dir.path());
  train.write_epoch(7);
  std::filesystem::current_path(previous);

  EXPECT_EQ(dir.list(), (std::vector<std::string>{"A_h.bern7", "A_t.bern7", "entity2vec.bern7", "relation2vec.bern7"}));
  EXPECT_EQ(dir.read("relation2vec.bern7"), "0.500000\t-0.000000\t\n-0.000000\t0.000000\t\n");
  EXPECT_EQ(dir.read("entity2vec.bern7"), "0.500000\t-0.000000\t\n1.000000\t-2.250000\t\n123.456789\t0.000000\t\n");
  EXPECT_EQ(dir.read("A_h.bern7"),
            "1.000000\t0.000000\t\n0.000000\t1.000000\t\n2.000000\t3.000000\t\n4.000000\t5.000000\t\n");
  EXPECT_EQ(dir.read("A_t.bern7"),
            "1.000000\t0.000000\t\n0.000000\t1.000000\t\n-2.000000\t-3.000000\t\n-4.000000\t-5.000000\t\n");
}

}  // namespace
