// kgsparse-run's levers against the own-entity collapse: each reaches the
// step it belongs to, is written down with the run's settings only when
// given, and a run without them keeps the plain steps' command lines.
#include <gtest/gtest.h>

#include <sstream>

#include "support/fixture.h"
#include "util/run_record.h"

using namespace kgsparse;

namespace {

// The caller's options follow the shared ones and must include --output, which is not set here.
// Two saved epochs and three of pre-training keep the run short, and --patience 0 keeps it from
// stopping early.
RunResult run_pipeline(const std::string& cwd, std::vector<std::string> extra) {
  std::vector<std::string> args{std::string(KGSPARSE_TOOLS_DIR) + "/kgsparse-run",
                                "--input", "raw", "--epochs", "20", "--save-every", "10", "--init-epochs", "3",
                                "--batches", "20", "--threads", "2", "--size", "8", "--patience", "0"};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_program(cwd, args);
}

// 30 entities; r0 holds both ways, r1 one way; link-prediction splits.
void write_graph(const TempDir& dir) {
  std::ostringstream train, valid, test;
  for (int n = 0; n < 150; ++n) {
    // No r0 triple joins an entity to itself, since 7h + 3 = h has no solution modulo 30. For r1
    // an even h leads to h + 1 and an odd one to h + 2 (29 wraps to 1), so no r1 pair occurs in
    // reverse and only r0 counts as symmetric.
    const int h = n % 30, t = (n * 7 + 3) % 30;
    train << 'e' << h << "\tr0\te" << t << "\ne" << t << "\tr0\te" << h << "\ne" << h << "\tr1\te" << (h + 1 + n % 2) % 30
          << '\n';
  }
  // Validation takes heads 0 to 9 and test heads 10 to 19, so the two splits share no triple.
  for (int n = 0; n < 10; ++n) {
    valid << 'e' << n << "\tr1\te" << (n * 13 + 2) % 30 << '\n';
    test << 'e' << n + 10 << "\tr1\te" << (n * 17 + 4) % 30 << '\n';
  }
  dir.write("raw/train.txt", train.str());
  dir.write("raw/valid.txt", valid.str());
  dir.write("raw/test.txt", test.str());
}

TEST(RunLevers, EachLeverReachesItsStepAndStandsInTheSettings) {
  TempDir dir;
  write_graph(dir);
  RunResult plain = run_pipeline(dir.path(), {"--output", "plain"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_FALSE(dir.exists("plain/data/A_t.start"));
  const std::string plain_settings = dir.read("plain/logs/settings.txt");
  // This search also covers init-self-negatives, which contains the same text, just as the one for
  // hard-negatives covers init-hard-negatives.
  EXPECT_EQ(plain_settings.find("self-negatives"), std::string::npos);
  EXPECT_EQ(plain_settings.find("init-symmetric"), std::string::npos);
  EXPECT_EQ(plain_settings.find("hard-negatives"), std::string::npos);
  // Pre-training still states its default of 1 in its own log, though the settings leave it out.
  // The closing space keeps 10 or 12 from matching.
  EXPECT_NE(dir.read("plain/logs/init.txt").find("--hard-negatives 1 "), std::string::npos);
  const RunRecord plain_record = RunRecord::read(dir.path() + "/plain/model/run.json");
  EXPECT_FALSE(plain_record.has("self_negatives"));
  EXPECT_FALSE(plain_record.has("start_matrices"));

  // --self-negatives gets 0.25 and its pre-training counterpart 0.5, so a value that reached the
  // wrong step would show.
  RunResult levers = run_pipeline(dir.path(), {"--output", "levers", "--self-negatives", "0.25", "--init-symmetric",
                                               "0.5", "--init-self-negatives", "0.5", "--init-hard-negatives", "3"});
  ASSERT_EQ(levers.status, 0) << levers.err;
  const std::string settings = dir.read("levers/logs/settings.txt");
  // The line end belongs to each search, so a longer number such as 0.255 does not pass for 0.25.
  for (const char* line :
       {"self-negatives 0.25\n", "init-symmetric 0.5\n", "init-self-negatives 0.5\n", "init-hard-negatives 3\n"})
    EXPECT_NE(settings.find(line), std::string::npos) << line << settings;
  EXPECT_NE(dir.read("levers/logs/init.txt").find("1 of 2 relations symmetric"), std::string::npos);
  EXPECT_NE(dir.read("levers/logs/init.txt").find("--hard-negatives 3 "), std::string::npos);
  EXPECT_TRUE(dir.exists("levers/data/A_t.start"));
  const RunRecord record = RunRecord::read(dir.path() + "/levers/model/run.json");
  // 0.25 is exact in binary, so plain equality holds after the trip through text.
  EXPECT_EQ(record.number_of("self_negatives"), 0.25);
  EXPECT_EQ(record.string_of("start_matrices"), "on");
  // Different start vectors show that the levers changed what pre-training computed, beyond being
  // written down.
  EXPECT_NE(dir.read("levers/data/entity2vec.bern"), dir.read("plain/data/entity2vec.bern"));
  // Another lever is another run: the folder is refused, naming it.
  RunResult other = run_pipeline(dir.path(), {"--output", "levers", "--self-negatives", "0.5", "--init-symmetric",
                                              "0.5", "--init-self-negatives", "0.5", "--init-hard-negatives", "3"});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("self-negatives"), std::string::npos) << other.err;
}

}  // namespace
