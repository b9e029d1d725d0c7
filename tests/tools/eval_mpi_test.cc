// kgsparse-eval-mpi under mpirun: the exact ranking spread over the
// processes, each counting its part of the entities, gives kgsparse-eval's
// report and JSON byte for byte; --candidates ranks as kgsparse-eval does.
#include <gtest/gtest.h>

#include "support/fixture.h"
#include "support/run_fixture.h"

namespace {

#ifdef KGSPARSE_MPI_BIN

TEST(EvalMpi, AnyProcessesGiveTheReportOfOne) {
  TempDir dir;
  write_raw(dir, 0, false);
  RunResult trained = tool("kgsparse-run", dir.path(), kRunArgs);
  ASSERT_EQ(trained.status, 0) << trained.err;
  const std::vector<std::vector<std::string>> cases = {
      {"--epochs", "9,39", "--start"},
      {"--epochs", "39", "--ties", "pessimistic", "--threads", "3"},
      {"--epochs", "39", "--candidates", "7"},
  };
  for (const std::vector<std::string>& c : cases) {
    std::vector<std::string> args{"--run", "run/model", "--json-file", "one.json"};
    args.insert(args.end(), c.begin(), c.end());
    RunResult one = tool("kgsparse-eval", dir.path(), args);
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_NE(one.out.find("test MRR"), std::string::npos) << one.out;
    for (int processes : {1, 2, 3}) {
      const std::string name = c[1] + " " + c.back() + ", " + std::to_string(processes) + " processes";
      std::vector<std::string> argv{KGSPARSE_MPIRUN, "-np", std::to_string(processes), "--oversubscribe",
                                    "--allow-run-as-root", std::string(KGSPARSE_TOOLS_DIR) + "/kgsparse-eval-mpi"};
      argv.insert(argv.end(), args.begin(), args.end());
      argv[9] = "spread.json";
      RunResult spread = run_program(dir.path(), argv);
      ASSERT_EQ(spread.status, 0) << name << ": " << spread.err;
      EXPECT_EQ(spread.out, one.out) << name;
      EXPECT_EQ(dir.read("spread.json"), dir.read("one.json")) << name;
    }
  }
}

// A ranking message the others cannot read (cut short) ends the
// evaluation on every process with an error that says which could not read
// it and why; none waits for the others past the time-out.
TEST(EvalMpi, ARankingCutShortIsAnErrorOnEveryProcess) {
  TempDir dir;
  write_raw(dir, 0, false);
  RunResult trained = tool("kgsparse-run", dir.path(), kRunArgs);
  ASSERT_EQ(trained.status, 0) << trained.err;
  ProcessControl control;
  control.env = {{"KGSPARSE_CUT_RANKING_AT", "100"}, {"KGSPARSE_MPI_TIMEOUT", "60"}};
  control.alarm_seconds = 120;
  for (int processes : {2, 3}) {
    const RunResult spread = run_program(
        dir.path(),
        {KGSPARSE_MPIRUN, "-np", std::to_string(processes), "--oversubscribe", "--allow-run-as-root",
         std::string(KGSPARSE_TOOLS_DIR) + "/kgsparse-eval-mpi", "--run", "run/model", "--epochs", "39"},
        control);
    EXPECT_NE(spread.status, 0) << processes << " processes";
    EXPECT_EQ(spread.out.find("test MRR"), std::string::npos) << spread.out;
    // Cut within the model's counts: the tables they give cannot be there.
    for (int rank = 1; rank < processes; ++rank)
      EXPECT_NE(spread.err.find("kgsparse-eval: error: process " + std::to_string(rank) +
                                ": the first process's ranking: byte 24: tables larger than the message\n"),
                std::string::npos)
          << processes << " processes: " << spread.err;
    EXPECT_NE(spread.err.find("kgsparse-eval: error: process 1 could not read the ranking handed to it"),
              std::string::npos)
        << processes << " processes: " << spread.err;
  }
}

#endif

}  // namespace
