// kgsparse-eval --run: the best model recorded under the run folder's lock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "support/fixture.h"
#include "support/run_fixture.h"
#include "util/folder_lock.h"

using namespace kgsparse;

namespace {

// The evaluation records the best model in run.json only when asked, and
// only under the run folder's lock: not while a run trains into it, which
// it names. A look without --record reads the run while it trains.
TEST(EvalTool, RecordsTheBestModelOnlyUnderTheRunFoldersLock) {
  TempDir dir;
  write_hand_run(dir);
  const std::string before = dir.read("run/run.json");
  {
    const FolderLock training(dir.path() + "/run");
    RunResult refused = tool("kgsparse-eval", dir.path(), {"--run", "run", "--record"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("run: another run is writing into this folder (process " + std::to_string(getpid()) +
                               " ("),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("kgsparse_tests"), std::string::npos) << refused.err;  // the holder's command
    EXPECT_EQ(dir.read("run/run.json"), before);
    RunResult look = tool("kgsparse-eval", dir.path(), {"--run", "run"});
    EXPECT_EQ(look.status, 0) << look.err;
    EXPECT_NE(look.out.find("best: epoch 5"), std::string::npos) << look.out;
  }
  EXPECT_EQ(dir.read("run/run.json"), before);
  RunResult run = tool("kgsparse-eval", dir.path(), {"--run", "run", "--record"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(dir.read("run/run.json").find("\"best_epoch\": 5"), std::string::npos) << dir.read("run/run.json");
  // Its plots into the run folder itself, as run_example.sh puts them: the lock it holds is its own.
  RunResult beside = tool("kgsparse-eval", dir.path(), {"--run", "run", "--record", "--plots", "run"});
  ASSERT_EQ(beside.status, 0) << beside.err;
  EXPECT_TRUE(dir.exists("run/accuracy.svg"));
}

}  // namespace
