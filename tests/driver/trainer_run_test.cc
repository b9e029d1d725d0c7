// Runs of the built trainer on small data folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/fixture.h"

namespace {

// A final newline adds no empty last line, so the size equals the number of terminated lines, and
// empty text gives an empty vector.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

TEST(TrainerRun, SettingsLinesFromOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string settings;
  };
  // Numbers are read leniently: 12abc counts as 12, x as 0, and a margin of 2.5 is cut to 2. Of
  // two -size options the first wins, --size works like -size, and a method of -3 still selects
  // bern, as only 0 here gives unif.
  const Case cases[] = {
      {{}, "size = 20\nlearing rate = 0.001\nmargin = 4\nmethod = bern\n"},
      {{"-method", "0"}, "size = 20\nlearing rate = 0.001\nmargin = 4\nmethod = unif\n"},
      {{"-rate", "0.005", "--size", "9"}, "size = 9\nlearing rate = 0.005\nmargin = 4\nmethod = bern\n"},
      {{"-rate", "1e-05", "-batches", "60"}, "size = 20\nlearing rate = 1e-05\nmargin = 4\nmethod = bern\n"},
      {{"-method", "-3", "-margin", "2.5"}, "size = 20\nlearing rate = 0.001\nmargin = 2\nmethod = bern\n"},
      {{"-size", "12abc", "-size", "3", "-margin", "x"},
       "size = 12\nlearing rate = 0.001\nmargin = 0\nmethod = bern\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    small_data(50).write(dir);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-seed", "3"});
    RunResult run = run_kgsparse(dir.path() + "/run", args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, c.settings.size()), c.settings);
    // The loss of epoch 0 is exactly 0 because 50 triples are fewer than the batches, 100 by
    // default and 60 in one case: 50 / 100 and 50 / 60 are both 0 samples a batch, so nothing is
    // trained.
    std::string counts = "relation_num=2\nentity_num=6\nepoch:0 0\n";
    EXPECT_EQ(run.out.substr(c.settings.size(), counts.size()), counts);
  }
}

TEST(TrainerRun, ArgumentMissingNamesOptionInLookupOrder) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The option reported is the last word, which has nothing after it. In the first case -margin is
  // not reported, since a word does follow it, even though that word is itself an option.
  const Case cases[] = {
      {{"-margin", "-size"}, "Argument missing for -size\n"},
      {{"-size", "-margin"}, "Argument missing for -margin\n"},
      {{"-method", "1", "-seed"}, "Argument missing for -seed\n"},
      {{"-seed", "4", "-method"}, "Argument missing for -method\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    small_data(50).write(dir);
    RunResult run = run_kgsparse(dir.path() + "/run", c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_TRUE(dir.list("run").empty());
  }
}

TEST(TrainerRun, SeedIsReportedAndBadSeedRefused) {
  TempDir dir;
  small_data(50).write(dir);
  // 4294967295 is 2^32 - 1, the largest seed accepted; the loop below tries the next number, which
  // is refused. Seeds are read strictly: 12x is an error here, while -size takes 12abc as 12.
  RunResult run = run_kgsparse(dir.path() + "/run", {"-seed", "4294967295"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("kgsparse: seed 4294967295\n"), std::string::npos);
  for (const char* bad : {"abc", "-1", "4294967296", "12x"}) {
    RunResult refused = run_kgsparse(dir.path() + "/run", {"-seed", bad});
    EXPECT_EQ(refused.status, 1) << bad;
    EXPECT_NE(refused.err.find("kgsparse: error: -seed:"), std::string::npos) << bad;
    // An empty standard output shows that the refusal comes before the settings lines are printed.
    EXPECT_EQ(refused.out, "");
  }
  // Without -seed the run still reports the seed it took. Searching backwards from position 0 can
  // match only at the very start, so this must be the first thing on standard error.
  RunResult clock = run_kgsparse(dir.path() + "/run", {});
  EXPECT_EQ(clock.err.rfind("kgsparse: seed ", 0), 0u) << clock.err;
}

TEST(TrainerRun, SameSeedSameBytes) {
  TempDir a, b;
  small_data(250).write(a);
  small_data(250).write(b);
  RunResult first = run_kgsparse(a.path() + "/run", {"-seed", "11", "-size", "8"});
  RunResult second = run_kgsparse(b.path() + "/run", {"-seed", "11", "-size", "8"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, second.out);
  std::vector<std::string> files = a.list("run");
  // 1000 epochs of four text files each. Without -output no binary model, checkpoint or run.json
  // is added to the working folder.
  ASSERT_EQ(files.size(), 4000u);
  EXPECT_EQ(files, b.list("run"));
  for (std::string name : {"entity2vec.bern999", "A_h.bern500", "A_t.bern0", "relation2vec.bern998"})
    EXPECT_EQ(a.read("run/" + name), b.read("run/" + name)) << name;

  std::vector<std::string> out = lines(first.out);
  // Four settings lines and two count lines come before the epochs, so epoch e is at out[6 + e]
  // and the last one, 999, at out[1005].
  ASSERT_EQ(out.size(), 6u + 1000u);
  EXPECT_EQ(out[6].rfind("epoch:0 ", 0), 0u);
  EXPECT_EQ(out[1005].rfind("epoch:999 ", 0), 0u);
  EXPECT_NE(out[6], "epoch:0 0");  // 200 samples per epoch: some violate the margin
  // A run with another seed trains differently.
  TempDir c;
  small_data(250).write(c);
  RunResult other = run_kgsparse(c.path() + "/run", {"-seed", "12", "-size", "8"});
  // The seed is printed on standard error alone, so a difference in standard output comes from the
  // training and not from the seed's own line.
  EXPECT_NE(other.out, first.out);
  // Size 8: eight values per line, the matrix files 8 rows per relation.
  std::vector<std::string> matrix = lines(a.read("run/A_h.bern999"));
  // Two relations with 8 rows each make 16 lines.
  EXPECT_EQ(matrix.size(), 16u);
  // A tab follows each value, the last one included, so the number of tabs is the number of
  // values.
  EXPECT_EQ(std::count(matrix[0].begin(), matrix[0].end(), '\t'), 8);
}

TEST(TrainerRun, UnlistedNamesInTrainingFile) {
  TempDir dir;
  DataSet d = small_data(0);
  // An unlisted entity is reported at its first triple only: ghost comes up again in the third
  // triple without a second message. The name lost is both head and tail of its first triple, so
  // it is reported twice. Neither raises entity_num, which stays 6, whereas the unlisted relation
  // r9 raises relation_num from 2 to 3.
  d.train = "e0 r0 e1\nghost r9 e2\ne3 r0 ghost\nlost r1 lost\n";
  d.write(dir);
  RunResult run = run_kgsparse(dir.path() + "/run", {"-seed", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> out = lines(run.out);
  EXPECT_EQ(std::vector<std::string>(out.begin() + 4, out.begin() + 9),
            (std::vector<std::string>{"miss entity:ghost", "miss entity:lost", "miss entity:lost",
                                      "relation_num=3", "entity_num=6"}));
  // The new relation r9 has a third line in the relation file.
  EXPECT_EQ(lines(dir.read("run/relation2vec.bern0")).size(), 3u);
  // Three relations, r9 included, with 20 rows each at the default size.
  EXPECT_EQ(lines(dir.read("run/A_t.bern0")).size(), 60u);
}

TEST(TrainerRun, FewTriplesWriteTheInitialModelEveryEpoch) {
  TempDir dir;
  // One triple short of the default 100 batches: 99 / 100 gives 0 samples a batch, so no step
  // changes the model and each epoch's loss is 0.
  small_data(99).write(dir);
  RunResult run = run_kgsparse(dir.path() + "/run", {"-seed", "5", "-size", "4"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> out = lines(run.out);
  ASSERT_EQ(out.size(), 1006u);
  for (int e = 0; e < 1000; ++e) ASSERT_EQ(out[6 + e], "epoch:" + std::to_string(e) + " 0");
  EXPECT_EQ(dir.read("run/A_h.bern999"), dir.read("run/A_h.bern0"));
  // The second row of the first relation's matrix has its 1 in the second column, as in an
  // identity matrix.
  EXPECT_EQ(lines(dir.read("run/A_h.bern0"))[1], "0.000000\t1.000000\t0.000000\t0.000000\t");
  // The start file is one flat stream: with size 4, entity 3 takes numbers 12
  // to 15 of its first line, 0.05 * (-2, 1, 4, -4), a length under 1.
  EXPECT_EQ(lines(dir.read("run/entity2vec.bern999"))[3], "-0.100000\t0.050000\t0.200000\t-0.200000\t");
}

}  // namespace
