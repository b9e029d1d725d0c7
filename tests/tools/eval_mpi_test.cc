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

#endif

}  // namespace
