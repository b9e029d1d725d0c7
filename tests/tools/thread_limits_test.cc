// The tools under limits that leave room for a few threads only (stacks of
// 512 MB in 2.5 GB of address space): a thread count beyond what the limit
// allows ends in one clear error line and status 1, never a hang or an
// abort, and a count that fits gives the answers it gives without limits.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/sanitizers.h"

namespace {

RunResult run_tool(const std::string& cwd, const char* tool, std::vector<std::string> args, bool limited) {
  args.insert(args.begin(), std::string(KGSPARSE_TOOLS_DIR) + "/" + tool);
  ProcessControl control;
  control.alarm_seconds = 60;  // a hang ends as SIGALRM
  if (limited) {
    control.stack_limit = 512L << 20;
    control.address_space_limit = 2560L << 20;
  }
  return run_program(cwd, args, control);
}

TEST(ThreadLimits, ThreadsThatCannotStartEndInAnErrorLine) {
  if (testing_support::kSanitized) GTEST_SKIP() << "no address limit under a sanitizer";
  TempDir dir;
  small_data(2000).write(dir);
  std::ostringstream test, queries;
  for (int n = 0; n < 30; ++n) {
    test << "e" << n % 6 << "\tr" << n % 2 << "\te" << (n + 1) % 6 << "\n";
    queries << "tails e" << n % 6 << " r0\n";
  }
  dir.write("data/test.txt", test.str());
  dir.write("data/valid.txt", "e0\tr0\te1\t1\ne0\tr0\te4\t-1\ne1\tr1\te0\t1\ne1\tr1\te3\t-1\n");
  dir.write("queries.txt", queries.str());
  RunResult trained =
      run_kgsparse(dir.path() + "/run", {"-epochs", "2", "-batches", "400", "-threads", "1", "-output", "out"});
  ASSERT_EQ(trained.status, 0) << trained.err;
  struct Case {
    const char* tool;
    std::vector<std::string> args;  // --threads N follows
  };
  const std::vector<Case> cases = {
      {"kgsparse-init", {"--data", "data", "--output", "run", "--epochs", "2", "--size", "20"}},
      {"kgsparse-eval", {"--data", "data", "--model-dir", "run/out", "--epochs", "1", "--candidates", "3"}},
      {"kgsparse-predict", {"--run", "run/out", "--queries", "queries.txt"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> many = c.args, two = c.args;
    many.insert(many.end(), {"--threads", "1000"});
    two.insert(two.end(), {"--threads", "2"});
    RunResult refused = run_tool(dir.path(), c.tool, many, true);
    EXPECT_EQ(refused.signal, 0) << c.tool;
    EXPECT_EQ(refused.status, 1) << c.tool << ": " << refused.err;
    EXPECT_NE(refused.err.find(std::string(c.tool) + ": error: cannot start thread "), std::string::npos)
        << c.tool << ": " << refused.err;
    RunResult fits = run_tool(dir.path(), c.tool, two, true);
    ASSERT_EQ(fits.status, 0) << c.tool << ": " << fits.err;
    RunResult free = run_tool(dir.path(), c.tool, many, false);
    ASSERT_EQ(free.status, 0) << c.tool << ": " << free.err;
    EXPECT_EQ(fits.out, free.out) << c.tool;  // any count gives the same answers
  }
}

TEST(ThreadLimits, TheTrainerToo) {
  if (testing_support::kSanitized) GTEST_SKIP() << "no address limit under a sanitizer";
  TempDir dir;
  small_data_with_entities(2000, 3000).write(dir);
  // One batch of 2000 samples: work for 31 threads, which the limit does not allow.
  auto trainer = [](const char* output, const char* threads) {
    return std::vector<std::string>{KGSPARSE_BIN, "-epochs", "2",        "-batches", "1",
                                    "-output",    output,    "-threads", threads};
  };
  ProcessControl limited;
  limited.alarm_seconds = 60;
  limited.stack_limit = 512L << 20;
  limited.address_space_limit = 2560L << 20;
  RunResult refused = run_program(dir.path() + "/run", trainer("many", "1000"), limited);
  EXPECT_EQ(refused.signal, 0);
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_NE(refused.err.find("kgsparse: error: cannot start thread "), std::string::npos) << refused.err;
  RunResult fits = run_program(dir.path() + "/run", trainer("two", "2"), limited);
  EXPECT_EQ(fits.status, 0) << fits.err;
}

}  // namespace
