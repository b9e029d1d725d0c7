// kgsparse-run with --partitions: the pipeline trains partitioned, judges
// its saved epochs, and grows a run to the bytes of one long run, as the
// plain trainer's runs do.
#include <gtest/gtest.h>

#include "support/fixture.h"
#include "support/run_fixture.h"

namespace {

const std::vector<std::string> kArgs{
    "--input",   "raw", "--output",  "run", "--epochs", "30", "--save-every", "10", "--init-epochs", "5",
    "--batches", "20",  "--threads", "2",   "--size",   "16", "--patience",   "0",  "--partitions",  "2"};

TEST(RunTool, PartitionedRunsGrowToTheBytesOfOneLongRun) {
  TempDir dir;
  write_raw(dir);
  RunResult first = tool("kgsparse-run", dir.path(), kArgs);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(dir.exists("run/model/kgsparse.partitions/round"));
  EXPECT_NE(dir.read("run/logs/settings.txt").find("partitions 2"), std::string::npos)
      << dir.read("run/logs/settings.txt");
  std::vector<std::string> longer = kArgs;
  longer[5] = "50";
  RunResult grown = tool("kgsparse-run", dir.path(), longer);
  ASSERT_EQ(grown.status, 0) << grown.err;
  longer[3] = "whole";
  RunResult whole = tool("kgsparse-run", dir.path(), longer);
  ASSERT_EQ(whole.status, 0) << whole.err;
  for (const char* file :
       {"model/entity2vec.bern49", "model/A_h.bern39", "model/relation2vec.bern29", "evaluation/epochs.csv"})
    EXPECT_EQ(dir.read("run/" + std::string(file)), dir.read("whole/" + std::string(file))) << file;
  // Another partition count is another run.
  std::vector<std::string> other = longer;
  other[3] = "run";
  other.back() = "3";
  RunResult refused = tool("kgsparse-run", dir.path(), other);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("partitions"), std::string::npos) << refused.err;
}

}  // namespace
