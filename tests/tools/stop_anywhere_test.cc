// kgsparse-run stopped anywhere: continued to the bytes of the uninterrupted
// run, and a run started at once after a kill waits for the dying step.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run_fixture.h"
#include "util/folder_lock.h"

using namespace kgsparse;

namespace {

namespace fs = std::filesystem;

// kgsparse-run, or the trainer or the evaluation it runs, stopped before any
// of its writes: the same command continues it to the bytes of the
// uninterrupted run, its console log and plots included.
TEST(StopAnywhere, EveryWriteBoundaryOfThePipelineContinuesToTheSameBytes) {
  std::vector<std::string> at_once = kRunArgs;
  at_once[5] = "20";  // --epochs 20, saved every 10
  // In stretches of 10 epochs, each judged.
  std::vector<std::string> stretches = kRunArgs;
  stretches[5] = "30";
  stretches.back() = "2";
  for (const std::vector<std::string>& args : {at_once, stretches}) {
    SCOPED_TRACE(args[5] + " epochs");
    TempDir whole_dir;
    write_raw(whole_dir);
    RunResult whole = tool("kgsparse-run", whole_dir.path(), args);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::map<std::string, std::string> expected = run_files(whole_dir.path() + "/run");
    for (const char* program : {"kgsparse-run", "kgsparse", "kgsparse-eval"}) {
      int stops = 0;
      for (int write = 1;; ++write) {
        SCOPED_TRACE(testing::Message() << program << " stopped before write " << write);
        TempDir dir;
        write_raw(dir);
        ProcessControl control;
        control.env = {{"KGSPARSE_STOP_AT_WRITE", std::string(program) + ":" + std::to_string(write)}};
        RunResult stopped = tool("kgsparse-run", dir.path(), args, control);
        if (stopped.status == 0) break;  // past the program's last write
        ++stops;
        RunResult continued = tool("kgsparse-run", dir.path(), args);
        ASSERT_EQ(continued.status, 0) << continued.err;
        const std::map<std::string, std::string> files = run_files(dir.path() + "/run");
        std::vector<std::string> names, expected_names;
        for (const auto& [name, bytes] : files) names.push_back(name);
        for (const auto& [name, bytes] : expected) expected_names.push_back(name);
        ASSERT_EQ(names, expected_names);
        for (const auto& [name, bytes] : expected) EXPECT_EQ(files.at(name), bytes) << name;
      }
      EXPECT_GT(stops, 3) << program;
    }
  }
}

// kgsparse-run killed while it trains, and run again at once: the step it
// left ends by its pipeline's end, and the new run waits for that instead
// of taking it for another run writing.
TEST(StopAnywhere, ARunStartedAtOnceAfterAKillWaitsForTheDyingStep) {
  std::vector<std::string> args = kRunArgs;
  args[5] = "1000000";  // training that outlasts the test
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    TempDir dir;
    write_raw(dir);
    ProcessControl control;
    control.signal = SIGKILL;
    control.signal_after_file = dir.path() + "/run/model/kgsparse.checkpoint";
    RunResult killed = tool("kgsparse-run", dir.path(), args, control);
    ASSERT_EQ(killed.signal, SIGKILL) << killed.err;
    // The next run's trainer stops at its first write: its step fails, and
    // only for that.
    ProcessControl stop;
    stop.env = {{"KGSPARSE_STOP_AT_WRITE", "kgsparse:1"}};
    RunResult again = tool("kgsparse-run", dir.path(), args, stop);
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("the training step failed (status 137)"), std::string::npos) << again.err;
    EXPECT_EQ(again.err.find("another run is writing"), std::string::npos) << again.err;
  }
  // A step that takes a moment to end holds the model folder when the run
  // starts: the run waits for it.
  TempDir dir;
  write_raw(dir);
  fs::create_directories(dir.path() + "/run/model");
  int held[2];
  ASSERT_EQ(pipe(held), 0);
  const pid_t step = fork();
  ASSERT_GE(step, 0);
  if (step == 0) {
    const FolderLock lock(dir.path() + "/run/model");
    if (write(held[1], "x", 1) != 1) _exit(1);
    usleep(400000);
    _exit(0);
  }
  char said;
  ASSERT_EQ(read(held[0], &said, 1), 1);
  RunResult waited = tool("kgsparse-run", dir.path(), kRunArgs);
  EXPECT_EQ(waited.status, 0) << waited.err;
  ASSERT_EQ(waitpid(step, nullptr, 0), step);
  close(held[0]);
  close(held[1]);
}

}  // namespace
