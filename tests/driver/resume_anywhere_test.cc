// -resume alone continues a run: the settings the command line does not
// give are the checkpoint's, and a run folder moved with its data resumes
// from any working folder, to the bytes of the uninterrupted run.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/fixture.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kSettings{"-seed",  "9",     "-margin",  "3",  "-rate", "0.002",
                                         "-batches", "50", "-save-every", "2", "-method", "0"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(ResumeAnywhere, AMovedRunResumesFromAnotherFolderWithTheCheckpointsSettings) {
  TempDir dir, elsewhere;
  small_data(250).write(dir);
  RunResult whole = run_kgsparse(dir.path() + "/run", with(kSettings, {"-epochs", "6", "-output", "whole"}));
  ASSERT_EQ(whole.status, 0) << whole.err;
  // Four epochs: the last saved one (3) is one the longer run saves too.
  RunResult first = run_kgsparse(dir.path() + "/run", with(kSettings, {"-epochs", "4", "-output", "part"}));
  ASSERT_EQ(first.status, 0) << first.err;
  // The data and the run folder move together; the run resumes from the
  // folder above them, where the first run's ../data names nothing.
  fs::rename(dir.path() + "/data", elsewhere.path() + "/data");
  fs::create_directories(elsewhere.path() + "/runs");
  fs::rename(dir.path() + "/run/part", elsewhere.path() + "/runs/part");
  RunResult resumed = run_kgsparse(elsewhere.path(), {"-epochs", "6", "-output", "runs/part", "-resume"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_NE(resumed.err.find("kgsparse: -margin 3, -method 0, -save-every 2, -rate 0.002, -batches 50, as the "
                             "checkpoint has them"),
            std::string::npos)
      << resumed.err;
  EXPECT_NE(resumed.err.find("kgsparse: the data folder data, as run.json beside the checkpoint names it"),
            std::string::npos)
      << resumed.err;
  EXPECT_NE(resumed.out.find("margin = 3\nmethod = unif\n"), std::string::npos) << resumed.out;
  std::vector<std::string> all = epoch_lines(whole.out);
  EXPECT_EQ(epoch_lines(resumed.out), std::vector<std::string>(all.begin() + 4, all.end()));
  const std::vector<std::string> files = dir.list("run/whole");
  EXPECT_EQ(elsewhere.list("runs/part"), files);
  for (const std::string& name : files)
    if (name != "kgsparse.checkpoint") {
      EXPECT_EQ(elsewhere.read("runs/part/" + name), dir.read("run/whole/" + name)) << name;
    }
}

TEST(ResumeAnywhere, AGivenSettingThatDiffersIsStillRefused) {
  TempDir dir;
  small_data(250).write(dir);
  ASSERT_EQ(run_kgsparse(dir.path() + "/run", with(kSettings, {"-epochs", "3", "-output", "part"})).status, 0);
  RunResult refused = run_kgsparse(dir.path() + "/run", {"-rate", "0.001", "-epochs", "6", "-output", "part", "-resume"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("the checkpoint was made with -rate 0.002, this run has 0.001"), std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.out, "");
}

}  // namespace
