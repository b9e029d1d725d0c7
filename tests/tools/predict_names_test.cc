// Entities the training triples never name: the import says how many
// held-out triples hold them, and kgsparse-predict refuses them; its
// queries name every unknown word at once and remind of the order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run_fixture.h"

namespace {

// 30 entities and 3 relations; two test triples and one validation triple
// name entities no training triple holds.
void write_with_unseen(const TempDir& dir) {
  write_raw(dir, 0, false);
  // Reading the split back and appending keeps the triples write_raw made, so the new lines add to
  // known counts: one here, two in test.txt. The name newcomer goes into both splits, which shows
  // that an entity seen twice is counted once.
  dir.write("raw/valid.txt", dir.read("raw/valid.txt") + "newcomer\tr0\te1\n");
  dir.write("raw/test.txt", dir.read("raw/test.txt") + "brand_new\tr1\te2\ne3\tr2\tnewcomer\n");
}

// Trains one small run for the whole suite and lets every test query it. The tests share the
// folder, so each writes its query file under a name of its own, and none may change the run.
class UnseenEntities : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    write_with_unseen(*dir_);
    // A failed run is only stored here, so each test first asserts its status and prints its error
    // output; otherwise every later check would fail for an unclear reason.
    run_ = new RunResult(tool("kgsparse-run", dir_->path(),
                              {"--input", "raw", "--output", "run", "--epochs", "4", "--save-every", "2", "--size", "8",
                               "--init-epochs", "2", "--threads", "2", "--patience", "0"}));
  }
  static void TearDownTestSuite() {
    delete run_;
    delete dir_;
  }
  static RunResult predict(std::vector<std::string> args) {
    // The run option goes in front of the caller's words: {"tails", "e1", "r1"} becomes --run run
    // tails e1 r1. The vector is taken by value, so the caller's copy stays as it was.
    args.insert(args.begin(), {"--run", "run"});
    return tool("kgsparse-predict", dir_->path(), args);
  }
  static TempDir* dir_;
  static RunResult* run_;
};

TempDir* UnseenEntities::dir_ = nullptr;
RunResult* UnseenEntities::run_ = nullptr;

TEST_F(UnseenEntities, TheRunSaysHowManyHeldOutTriplesHoldThem) {
  ASSERT_EQ(run_->status, 0) << run_->err;
  // The totals include the appended lines: 12 + 2 = 14 test and 12 + 1 = 13 validation triples.
  // The two entities are brand_new and newcomer.
  EXPECT_TRUE(has(run_->err, "kgsparse-run: [import] kgsparse-import: warning: 2 of 14 test and 1 of 13 validation "
                             "triples hold one of 2 entities never seen in training; training never moves their "
                             "vectors, and the evaluation ranks and counts those triples like the others"))
      << run_->err;
}

TEST_F(UnseenEntities, PredictRefusesAnEntityTheModelNeverTrained) {
  ASSERT_EQ(run_->status, 0) << run_->err;
  const std::string never = "entity 'brand_new' stands in no training triple: the model never trained it";
  // The untrained name is tried as the given head and as the given tail, since each command reads
  // its entity from a different place.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"tails", "brand_new", "r1"}, std::vector<std::string>{"heads", "r1", "brand_new"}}) {
    RunResult refused = predict(command);
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_TRUE(has(refused.err, "kgsparse-predict: error: the command line: " + never)) << refused.err;
    EXPECT_EQ(refused.out, "");
  }
  dir_->write("triples.txt", "e1\tr0\te2\nbrand_new\tr1\te2\n");
  RunResult scored = predict({"score", "triples.txt"});
  EXPECT_EQ(scored.status, 1);
  EXPECT_TRUE(has(scored.err, "triples.txt:2: " + never)) << scored.err;
  // A trained entity is answered.
  RunResult answered = predict({"--top", "3", "tails", "e1", "r1"});
  ASSERT_EQ(answered.status, 0) << answered.err;
  EXPECT_TRUE(has(answered.out, "tails of (e1, r1):")) << answered.out;
}

TEST_F(UnseenEntities, EveryUnknownNameIsSaidAndSwappedWordsGetTheOrder) {
  ASSERT_EQ(run_->status, 0) << run_->err;
  struct Case {
    std::vector<std::string> command;
    std::string said;
  };
  // The first two cases hold known names in each other's place, which brings the reminder and a
  // corrected command. In the third neither word is known in either role, and the newline ending
  // the expected text shows that no reminder follows.
  const Case cases[] = {
      {{"heads", "e1", "r0"},
       "the command line: 'e1' is no relation of the run's data; 'r0' is no entity of the run's data; the order is "
       "'heads RELATION TAIL': heads r0 e1?"},
      {{"tails", "r0", "e1"},
       "the command line: 'r0' is no entity of the run's data; 'e1' is no relation of the run's data; the order is "
       "'tails HEAD RELATION': tails e1 r0?"},
      {{"tails", "nobody", "nothing"},
       "the command line: 'nobody' is no entity of the run's data; 'nothing' is no relation of the run's data\n"},
  };
  for (const Case& c : cases) {
    RunResult refused = predict(c.command);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(has(refused.err, "kgsparse-predict: error: " + c.said)) << refused.err;
  }
  dir_->write("unknown.txt", "e1\tr0\te2\nx\tr9\te1\n");
  RunResult scored = predict({"score", "unknown.txt"});
  EXPECT_EQ(scored.status, 1);
  EXPECT_TRUE(has(scored.err, "unknown.txt:2: 'x' is no entity of the run's data; 'r9' is no relation of the run's "
                              "data\n"))
      << scored.err;
}

// With --header, tsv answers start with the line naming their columns, and
// each answer fills them in that order; without it the answers stand alone.
TEST_F(UnseenEntities, TsvAnswersNameTheirColumnsWithHeader) {
  ASSERT_EQ(run_->status, 0) << run_->err;
  dir_->write("queries.txt", "tails e1 r1\nheads r2 e4\n");
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"tails", "e1", "r1"}, std::vector<std::string>{"--queries", "queries.txt"}}) {
    std::vector<std::string> args{"--format", "tsv", "--top", "2", "--header"};
    args.insert(args.end(), command.begin(), command.end());
    RunResult headed = predict(args);
    ASSERT_EQ(headed.status, 0) << headed.err;
    std::vector<std::vector<std::string>> rows;
    std::size_t at = 0;
    while (at < headed.out.size()) {
      const std::size_t end = headed.out.find('\n', at);
      std::vector<std::string> fields;
      std::string line = headed.out.substr(at, end - at), field;
      // The loop runs one step past the last character so that the final field is stored too; an
      // empty field between two tabs is kept, which keeps the column numbers right.
      for (std::size_t n = 0; n <= line.size(); ++n)
        if (n == line.size() || line[n] == '\t')
          fields.push_back(field), field.clear();
        else
          field += line[n];
      rows.push_back(fields);
      at = end + 1;
    }
    // The header and the two answers to a single query make three rows; the query file gives more.
    ASSERT_GE(rows.size(), 3u) << headed.out;
    EXPECT_EQ(rows[0], (std::vector<std::string>{"kind", "head", "relation", "tail", "rank", "distance"}));
    for (std::size_t n = 1; n < rows.size(); ++n) {
      ASSERT_EQ(rows[n].size(), 6u) << headed.out;
      EXPECT_TRUE(rows[n][0] == "tails" || rows[n][0] == "heads") << headed.out;
      // The entity asked about stands in the head column for tails and in the tail column for
      // heads.
      EXPECT_EQ(rows[n][0] == "tails" ? rows[n][1] : rows[n][3], rows[n][0] == "tails" ? "e1" : "e4") << headed.out;
      EXPECT_EQ(rows[n][2], rows[n][0] == "tails" ? "r1" : "r2") << headed.out;
      // Ranks restart with each query. With two answers apiece, rows 1 to 4 carry 1, 2, 1, 2, so
      // odd rows hold rank 1; another --top would break this parity.
      EXPECT_EQ(rows[n][4], n % 2 == 1 ? "1" : "2") << headed.out;
    }
    // Index 4 counts from --format, tsv, --top, 2; a change to the list above must move it.
    args.erase(args.begin() + 4);  // --header
    RunResult plain = predict(args);
    EXPECT_EQ(plain.out, headed.out.substr(headed.out.find('\n') + 1));
  }
}

}  // namespace
