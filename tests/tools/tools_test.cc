// The companion tools on small fixtures: formats in and out, the degree
// formula, both pattern kinds, seeded repeatability, refusals, and the
// trainer reading what the tools wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "common/triple_files.h"
#include "loading/globals.h"
#include "loading/token_scan.h"
#include "loading/triples.h"
#include "loading/vocabulary.h"
#include "model/train.h"
#include "patterns/pattern_maker.h"
#include "support/fixture.h"
#include "util/display_text.h"
#include "util/error.h"

using namespace kgsparse;

namespace {

RunResult run_tool(const char* tool, const std::string& cwd, std::vector<std::string> args) {
  args.insert(args.begin(), std::string(KGSPARSE_TOOLS_DIR) + "/" + tool);
  return run_program(cwd, args);
}

TEST(Import, LabelledTriplesBecomeTheTrainersLayout) {
  TempDir dir;
  dir.write("raw/train.txt", "a\tr1\tb\nb r2  c\n\na\tr1\tb\n");
  dir.write("raw/valid.txt", "a\tr2\tc\t1\nc\tr2\ta\t-1\n");
  dir.write("raw/test.txt", "d\tr1\ta\t+1\nd\tr3\tb\t1\n");
  RunResult run = run_tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.read("data/entity2id.txt"), "a\t0\nb\t1\nc\t2\nd\t3\n");
  EXPECT_EQ(dir.read("data/relation2id.txt"), "r1\t0\nr2\t1\nr3\t2\n");
  // A relation of the held-out triples alone has no category.
  EXPECT_NE(run.out.find("r3                                  0        0        0        0.00        0.00      none"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(dir.read("data/train.txt"), "a\tr1\tb\nb\tr2\tc\na\tr1\tb\n");
  EXPECT_EQ(dir.read("data/valid.txt"), "a\tr2\tc\t1\nc\tr2\ta\t-1\n");
  EXPECT_EQ(dir.read("data/test.txt"), "d\tr1\ta\t1\nd\tr3\tb\t1\n");
  EXPECT_NE(run.out.find("train           3          0          1"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("entities of valid/test never seen in training: 1 (d)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("never seen in training: 1"), std::string::npos);
  EXPECT_NE(run.out.find("r1                                  2        1        1        2.00        2.00       N-N"),
            std::string::npos)
      << run.out;

  // A validation split named dev.txt serves when there is no valid.txt,
  // and only then.
  dir.write("dev/train.txt", "a\tr1\tb\n");
  dir.write("dev/dev.txt", "b\tr1\ta\t-1\n");
  RunResult dev = run_tool("kgsparse-import", dir.path(), {"--input", "dev", "--output", "data2"});
  ASSERT_EQ(dev.status, 0) << dev.err;
  EXPECT_EQ(dir.read("data2/valid.txt"), "b\tr1\ta\t-1\n");
  EXPECT_NE(dev.err.find("dev/dev.txt: the validation triples (there is no valid.txt)"), std::string::npos) << dev.err;
  dir.write("dev/valid.txt", "a\tr1\tb\t1\n");
  dev = run_tool("kgsparse-import", dir.path(), {"--input", "dev", "--output", "data2"});
  ASSERT_EQ(dev.status, 0) << dev.err;
  EXPECT_EQ(dir.read("data2/valid.txt"), "a\tr1\tb\n");
}

TEST(Import, NumberedLayoutWithNegativesAndColumnOrder) {
  TempDir dir;
  dir.write("raw/entity2id.txt", "3\nx\t0\ny\t2\nz 1\n");
  dir.write("raw/relation2id.txt", "1\nlikes\t0\n");
  dir.write("raw/train2id.txt", "2\n0 2 0\n2 1 0\n");
  dir.write("raw/test2id.txt", "1\n0 1 0\n");
  dir.write("raw/test_neg2id.txt", "1\n1 0 0\n");
  RunResult run =
      run_tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data", "--format", "numbered"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.read("data/entity2id.txt"), "x\t0\nz\t1\ny\t2\n");
  EXPECT_EQ(dir.read("data/train.txt"), "x\tlikes\ty\ny\tlikes\tz\n");
  EXPECT_EQ(dir.read("data/test.txt"), "x\tlikes\tz\t1\nz\tlikes\tx\t-1\n");
  EXPECT_EQ(dir.read("data/valid.txt"), "");

  // A count line that the records do not bear out is refused, without
  // memory set aside for it.
  dir.write("huge/entity2id.txt", "1000000000\nx\t0\n");
  dir.write("huge/relation2id.txt", "1\nlikes\t0\n");
  dir.write("huge/train2id.txt", "1\n0 0 0\n");
  RunResult huge =
      run_tool("kgsparse-import", dir.path(), {"--input", "huge", "--output", "data3", "--format", "numbered"});
  EXPECT_EQ(huge.status, 1);
  EXPECT_NE(huge.err.find("huge/entity2id.txt: the count line says 1000000000, the file holds 1 records"),
            std::string::npos)
      << huge.err;

  dir.write("spaced/train.txt", "new york\tlies in\tusa\nparis\tlies in\tfrance\n");
  RunResult spaced =
      run_tool("kgsparse-import", dir.path(), {"--input", "spaced", "--output", "data4", "--spaces-to=_"});
  ASSERT_EQ(spaced.status, 0) << spaced.err;
  EXPECT_EQ(dir.read("data4/train.txt"), "new_york\tlies_in\tusa\nparis\tlies_in\tfrance\n");
  EXPECT_NE(spaced.err.find("spaced/train.txt: 3 names with spaces rewritten with '_'"), std::string::npos)
      << spaced.err;

  // A re-import of other data removes the patterns and start vectors made for the old.
  dir.write("data4/set_num_l.txt", "1 0\n");
  dir.write("data4/entity2vec.bern", "0.1\n");
  ASSERT_EQ(run_tool("kgsparse-import", dir.path(), {"--input", "spaced", "--output", "data4", "--spaces-to=_"}).status,
            0);
  EXPECT_TRUE(dir.exists("data4/set_num_l.txt"));  // the same data again: kept
  dir.write("spaced/train.txt", "rome\tlies in\titaly\n");
  RunResult other =
      run_tool("kgsparse-import", dir.path(), {"--input", "spaced", "--output", "data4", "--spaces-to=_"});
  ASSERT_EQ(other.status, 0) << other.err;
  EXPECT_FALSE(dir.exists("data4/set_num_l.txt"));
  EXPECT_FALSE(dir.exists("data4/entity2vec.bern"));
  EXPECT_NE(other.err.find("data4: removed set_num_l.txt, entity2vec.bern, made for the data imported there before"),
            std::string::npos)
      << other.err;

  dir.write("raw2/train.txt", "r a b\n");
  ASSERT_EQ(run_tool("kgsparse-import", dir.path(), {"--input", "raw2", "--output", "data2", "--order", "rht"}).status,
            0);
  EXPECT_EQ(dir.read("data2/train.txt"), "a\tr\tb\n");
}

// The import's relation table keeps its columns for names of any script,
// and a name's control characters are shown, not sent to the terminal.
TEST(Import, TableAlignsUnicodeNamesAndEscapesControlCharacters) {
  TempDir dir;
  dir.write("raw/train.txt", "a\tr1\tb\nb\tcaf\xc3\xa9\tc\nc\tbad\x1b[2J\ta\n");
  RunResult run = run_tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
  std::istringstream lines(run.out);
  std::vector<std::size_t> columns;
  for (std::string line; std::getline(lines, line);)
    for (const char* name : {"r1 ", "caf\xc3\xa9 ", "bad\\x1b[2J "})
      if (line.rfind(name, 0) == 0) columns.push_back(display_width(line.substr(0, line.find(" 1 "))));
  ASSERT_EQ(columns.size(), 3u) << run.out;
  EXPECT_EQ(columns[0], columns[1]) << run.out;
  EXPECT_EQ(columns[0], columns[2]) << run.out;
}

// A re-import that cannot replace one of its files, whichever it is,
// leaves every old file of the data folder as it was.
TEST(Import, ACommitThatFailsAtAnyFileLeavesTheOldFolder) {
  for (const char* blocked : {"entity2id.txt", "relation2id.txt", "train.txt", "valid.txt", "test.txt"}) {
    SCOPED_TRACE(blocked);
    TempDir dir;
    dir.write("raw/train.txt", "a\tr1\tb\nb\tr2\tc\n");
    dir.write("raw/valid.txt", "a\tr2\tc\n");
    dir.write("raw/test.txt", "b\tr1\ta\n");
    ASSERT_EQ(run_tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data"}).status, 0);
    std::vector<std::string> before;
    for (const std::string& name : dir.list("data")) before.push_back(name + ":" + dir.read("data/" + name));
    dir.write("raw/train.txt", "x\tr9\ty\n");
    std::filesystem::remove(dir.path() + "/data/" + blocked);
    dir.write(std::string("data/") + blocked + "/in-the-way", "");
    RunResult failed = run_tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find(std::string(blocked) + ": cannot replace with the new file: a folder stands at its name"),
              std::string::npos)
        << failed.err;
    std::vector<std::string> after;
    for (const std::string& name : dir.list("data"))
      if (name != blocked) after.push_back(name + ":" + dir.read("data/" + name));
    std::erase_if(before, [&](const std::string& f) { return f.rfind(std::string(blocked) + ":", 0) == 0; });
    EXPECT_EQ(after, before);
  }
}

// Odd input that would import silently wrong is reported: a header line,
// a split under a name the import does not read, a split that is missing.
TEST(Import, ReportsAHeaderAndFilesItDoesNotRead) {
  TempDir dir;
  dir.write("raw/train.txt", "head\trelation\ttail\na\tr\tb\nb\tr\tc\n");
  dir.write("raw/validation.txt", "a\tr\tc\t1\n");
  dir.write("raw/test.txt", "head\trelation\ttail\tlabel\nc\tr\ta\t1\n");
  RunResult plain = run_tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data"});
  // The header of test.txt is no triple with a label: refused until --header.
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.err.find("raw/test.txt:1: label 'label' is neither 1 nor -1"), std::string::npos) << plain.err;
  dir.write("raw/test.txt", "c\tr\ta\t1\n");
  RunResult warned = run_tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data"});
  ASSERT_EQ(warned.status, 0) << warned.err;
  for (const char* said : {"kgsparse-import: warning: raw/train.txt:1: 'head relation tail' looks like a header",
                           "kgsparse-import: warning: raw/validation.txt: not read",
                           "kgsparse-import: warning: raw: no validation split (valid.txt or dev.txt)"})
    EXPECT_NE(warned.err.find(said), std::string::npos) << said << "\n" << warned.err;
  EXPECT_EQ(dir.read("data/relation2id.txt"), "relation\t0\nr\t1\n");
  dir.write("raw/test.txt", "head\trelation\ttail\tlabel\nc\tr\ta\t1\n");
  RunResult skipped = run_tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data", "--header"});
  ASSERT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_EQ(skipped.err.find("looks like a header"), std::string::npos) << skipped.err;
  EXPECT_EQ(dir.read("data/relation2id.txt"), "r\t0\n");
  EXPECT_EQ(dir.read("data/train.txt"), "a\tr\tb\nb\tr\tc\n");
  EXPECT_EQ(dir.read("data/test.txt"), "c\tr\ta\n");  // positives alone: no labels written
}

TEST(Import, RefusesWhatTheTrainerCannotTake) {
  struct Case {
    std::string train, valid;
    std::vector<std::string> extra;
    std::string err;
  };
  const Case cases[] = {
      {"a r b\nc d\n", "", {}, "raw/train.txt:2: expected 3 fields, found 2"},
      {"a r b 1\n", "", {}, "raw/train.txt:1: expected 3 fields, found 4"},
      {"a r b\n", "a r b 0\n", {}, "raw/valid.txt:1: label '0' is neither 1 nor -1"},
      {"a r b\n", "", {"--order", "hrx"}, "column order 'hrx': not a permutation of hrt"},
      {"a r b\n", "", {"--format", "csv"}, "--format: 'csv' is not one of labelled, numbered"},
      {"a r b\n", "", {"--bogus"}, "--bogus: unknown option"},
      {"a " + std::string(100000, 'r') + " b\n",
       "",
       {},
       "raw/train.txt:1: a name of 100000 characters; the trainer takes at most 99999"},
      {std::string("a r\0b c\n", 8), "", {}, "raw/train.txt:1: a name holds a NUL byte"},
      {"new york\tin\tusa\n", "", {}, "raw/train.txt:1: names may not hold spaces ('new york'); give --spaces-to _"},
      // Tab-separated cells split by whitespace that is no space.
      {"a\tr\tb\n",
       "a\tr\tb\t-\r1\n",
       {},
       "raw/valid.txt:1: a field holds whitespace other than spaces: \"-\\u000d1\""},
      {"a\vb\tr\tc\n",
       "",
       {"--spaces-to", "_"},
       "raw/train.txt:1: a field holds whitespace other than spaces: \"a\\u000bb\""},
      {"new york\tin\tusa\n", "", {"--spaces-to", " "}, "--spaces-to: ' ' holds whitespace"},
      {"a r b\n", "", {"--output", "raw/."}, "--output raw/. is the input folder"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("raw/train.txt", c.train);
    if (!c.valid.empty()) dir.write("raw/valid.txt", c.valid);
    std::vector<std::string> args{"--input", "raw", "--output", "data"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult run = run_tool("kgsparse-import", dir.path(), args);
    EXPECT_EQ(run.status, 1) << c.err;
    EXPECT_NE(run.err.find("kgsparse-import: error: " + c.err), std::string::npos) << run.err;
    EXPECT_FALSE(dir.exists("data/train.txt")) << c.err;
    EXPECT_EQ(dir.read("raw/train.txt"), c.train) << c.err;
  }
  // Numbered triple files whose count line is not the count of their triples.
  const struct {
    const char* train;
    const char* err;
  } counted[] = {
      {"5\n0 1 0\n1 0 0\n", "raw/train2id.txt: the count line says 5, the file holds 2 triples"},
      {"abc\n0 1 0\n", "raw/train2id.txt:1:"},
      {"0 1 0\n1 0 0\n", "raw/train2id.txt:1: expected the count of triples alone on the first line"},
  };
  for (const auto& c : counted) {
    TempDir dir;
    dir.write("raw/entity2id.txt", "2\nx\t0\ny\t1\n");
    dir.write("raw/relation2id.txt", "1\nr\t0\n");
    dir.write("raw/train2id.txt", c.train);
    RunResult run =
        run_tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data", "--format", "numbered"});
    EXPECT_EQ(run.status, 1) << c.err;
    EXPECT_NE(run.err.find("kgsparse-import: error: " + std::string(c.err)), std::string::npos) << run.err;
  }
}

TEST(Patterns, DegreeFormulaOnAHandComputedCase) {
  // r0: four heads, one tail; r1: one head, two tails. N* = 4, size 4.
  std::vector<IdTriple> train{{0, 0, 9, 1}, {1, 0, 9, 1}, {2, 0, 9, 1}, {3, 0, 9, 1}, {0, 1, 5, 1}, {0, 1, 6, 1}};
  PatternOptions o;
  o.size = 4;
  o.theta_min = 0.3;
  auto d = pattern_degrees(train, 2, o);
  EXPECT_DOUBLE_EQ(d[0][0].theta, 0.3);
  EXPECT_EQ(d[0][0].row_sizes, (std::vector<int>{2, 3, 3, 3}));  // round(0.7 * 16) = 11
  EXPECT_DOUBLE_EQ(d[0][1].theta, 1 - 0.7 * 0.25);
  EXPECT_EQ(d[0][1].row_sizes, (std::vector<int>{1, 1, 1, 1}));  // 3 entries, at least the diagonal
  EXPECT_DOUBLE_EQ(d[1][1].theta, 0.65);
  EXPECT_EQ(d[1][1].row_sizes, (std::vector<int>{1, 2, 1, 2}));  // round(0.35 * 16) = 6
  EXPECT_EQ(d[7][0].row_sizes, (std::vector<int>{1, 1, 1, 1}));  // no triples: the diagonal

  auto rows = pattern_rows(d[0][0], o);
  EXPECT_EQ(rows[0], (std::vector<int>{0, 1}));
  EXPECT_EQ(rows[1], (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(rows[2], (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(rows[3], (std::vector<int>{1, 2, 3}));  // shifted inward at the edge
  EXPECT_EQ(rows.size(), 20u);
  EXPECT_TRUE(rows[4].empty());

  o.shared = true;  // pairs: r0 has 4, r1 has 2
  auto shared = pattern_degrees(train, 2, o);
  EXPECT_DOUBLE_EQ(shared[1][0].theta, 0.65);
  EXPECT_DOUBLE_EQ(shared[1][1].theta, 0.65);
}

TEST(Patterns, UnstructuredRowsHoldTheirDiagonalAndRepeatWithTheSeed) {
  SideDegree d;
  d.row_sizes = {3, 5, 1, 20, 7, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 9};
  PatternOptions o;
  o.kind = "unstructured";
  srand(5);
  auto first = pattern_rows(d, o);
  srand(5);
  EXPECT_EQ(pattern_rows(d, o), first);
  srand(6);
  EXPECT_NE(pattern_rows(d, o), first);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(first[i].size(), static_cast<std::size_t>(d.row_sizes[i]));
    EXPECT_TRUE(std::find(first[i].begin(), first[i].end(), i) != first[i].end()) << i;
    EXPECT_TRUE(std::is_sorted(first[i].begin(), first[i].end()));
  }
}

// More triples than one block of pre-training samples: the next block is
// drawn while one trains, so every thread count must still give the bytes
// of one thread, for both distances and for the recipe with several
// negatives (blocks then end inside a positive's negatives), AdaGrad's
// steps and the sphere.
TEST(Tools, PreTrainingOverSeveralBlocksGivesTheBytesOfOneThread) {
  TempDir dir;
  std::string train;
  unsigned x = 12345;
  for (int n = 0; n < 40000; ++n) {
    x = x * 1103515245u + 12345u;
    const unsigned h = (x >> 8) % 300, r = (x >> 4) % 7, t = (x >> 12) % 300;
    train += std::string("e") + std::to_string(h) + "\tr" + std::to_string(r) + "\te" + std::to_string(t) + "\n";
  }
  dir.write("raw/train.txt", train);
  ASSERT_EQ(run_tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data"}).status, 0);
  const std::vector<std::vector<std::string>> recipes = {
      {"--distance", "l1"},
      {"--distance", "l2"},
      {"--negatives", "3", "--optimizer", "adagrad", "--norm", "sphere", "--rate", "0.1"},
  };
  std::string sgd_vectors;
  for (const std::vector<std::string>& recipe : recipes) {
    const std::string distance = recipe[1];
    std::string vectors[2];
    for (const char* threads : {"1", "2", "5", "8"}) {
      std::vector<std::string> args{"--data", "data", "--size", "7", "--epochs", "2", "--threads", threads};
      args.insert(args.end(), recipe.begin(), recipe.end());
      RunResult init = run_tool("kgsparse-init", dir.path(), args);
      ASSERT_EQ(init.status, 0) << init.err;
      if (vectors[0].empty()) {
        vectors[0] = dir.read("data/entity2vec.bern");
        vectors[1] = dir.read("data/relation2vec.bern");
        continue;
      }
      EXPECT_EQ(dir.read("data/entity2vec.bern"), vectors[0]) << distance << ", " << threads << " threads";
      EXPECT_EQ(dir.read("data/relation2vec.bern"), vectors[1]) << distance << ", " << threads << " threads";
    }
    if (distance == "l1") sgd_vectors = vectors[0];
  }
  // The recipe is no other name for the plain one, and keeps every entity
  // vector at unit length.
  EXPECT_NE(dir.read("data/entity2vec.bern"), sgd_vectors);
  std::istringstream lines(dir.read("data/entity2vec.bern"));
  int rows = 0;
  for (std::string line; std::getline(lines, line); ++rows) {
    std::istringstream values(line);
    double v = 0, squares = 0;
    while (values >> v) squares += v * v;
    EXPECT_NEAR(squares, 1.0, 2e-5) << "row " << rows;
  }
  EXPECT_EQ(rows, 300);
}

TEST(Tools, TheTrainerReadsWhatTheToolsWrite) {
  TempDir dir;
  std::string train;
  for (int n = 0; n < 300; ++n)
    train += std::string("e") + std::to_string(n % 40) + "\tr" + std::to_string(n % 3) + "\te" +
             std::to_string((n * 7 + 3) % 40) + "\n";
  dir.write("raw/train.txt", train);
  ASSERT_EQ(run_tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data"}).status, 0);
  for (const char* kind : {"structured", "unstructured"}) {
    RunResult patterns = run_tool("kgsparse-patterns", dir.path(), {"--data", "data", "--size", "12", "--kind", kind});
    ASSERT_EQ(patterns.status, 0) << patterns.err;
    RunResult init = run_tool("kgsparse-init", dir.path(), {"--data", "data", "--size", "12", "--epochs", "20"});
    ASSERT_EQ(init.status, 0) << init.err;
    std::string vectors = dir.read("data/entity2vec.bern");
    ASSERT_EQ(run_tool("kgsparse-init", dir.path(), {"--data", "data", "--size", "12", "--epochs", "20"}).status, 0);
    EXPECT_EQ(dir.read("data/entity2vec.bern"), vectors);  // same seed, same file
    for (const char* threads : {"1", "3", "8"}) {
      ASSERT_EQ(run_tool("kgsparse-init", dir.path(),
                         {"--data", "data", "--size", "12", "--epochs", "20", "--threads", threads})
                    .status,
                0);
      EXPECT_EQ(dir.read("data/entity2vec.bern"), vectors) << threads << " threads";
    }
    ASSERT_EQ(run_tool("kgsparse-init", dir.path(), {"--data", "data", "--size", "12", "--epochs", "20", "--seed", "2"})
                  .status,
              0);
    EXPECT_NE(dir.read("data/entity2vec.bern"), vectors);
    RunResult trained = run_kgsparse(dir.path(), {"-data", "data", "-output", std::string("run-") + kind, "-size", "12",
                                                  "-epochs", "3", "-seed", "1"});
    EXPECT_EQ(trained.status, 0) << trained.err;
    EXPECT_EQ(trained.err.find("warning"), std::string::npos) << trained.err;
    EXPECT_NE(trained.out.find("relation_num=3\nentity_num=40\n"), std::string::npos);
  }
}

// Records across lines, several to a line, ids out of order, a triple split
// over two lines: the tools see the names, ids and triples the trainer sees.
using DataFolder = GlobalsTest;

TEST_F(DataFolder, TheToolsReadItAsTheTrainerDoes) {
  TempDir dir;
  dir.write("entity2id.txt", "e2 2 e0\n0\ne1 1\n");
  dir.write("relation2id.txt", "s 1 r 0\n");
  dir.write("train.txt", "e0 r\ne1 e1 s e2\ne2\tr e0\n");
  TrainingData tools = read_training_data(dir.path());

  InputFile entities(dir.path() + "/entity2id.txt");
  InputFile relations(dir.path() + "/relation2id.txt");
  InputFile triples(dir.path() + "/train.txt");
  entity_num = read_id_file(entities, entity2id);
  relation_num = read_id_file(relations, relation2id);
  std::ostringstream out;
  read_training_triples(triples, train, out);
  EXPECT_EQ(out.str(), "");
  ASSERT_EQ(tools.entities.size(), static_cast<std::size_t>(entity_num));
  for (const auto& [name, id] : entity2id) EXPECT_EQ(tools.entities[id], name);
  for (const auto& [name, id] : relation2id) EXPECT_EQ(tools.relations[id], name);
  ASSERT_EQ(tools.train.size(), train.triple_head.size());
  for (std::size_t i = 0; i < tools.train.size(); ++i) {
    EXPECT_EQ(tools.train[i].head, train.triple_head[i]) << i;
    EXPECT_EQ(tools.train[i].relation, train.triple_relation[i]) << i;
    EXPECT_EQ(tools.train[i].tail, train.triple_tail[i]) << i;
  }

  // Where the trainer would go on, the tools refuse: a name of no id file,
  // and two names for one id, which leaves an id without a name to show.
  dir.write("train.txt", "e0 r ghost\n");
  EXPECT_THROW(read_training_data(dir.path()), Error);
  dir.write("train.txt", "e0 r e1\n");
  dir.write("entity2id.txt", "e0 0 e1 0 e2 2\n");
  EXPECT_THROW(read_training_data(dir.path()), Error);
}

TEST(Tools, PreTrainingLowersTheLoss) {
  TempDir dir;
  std::string train;
  for (int n = 0; n < 400; ++n)
    train += std::string("e") + std::to_string(n % 50) + "\tr" + std::to_string(n % 2) + "\te" +
             std::to_string((n * 3 + 1) % 50) + "\n";
  dir.write("raw/train.txt", train);
  ASSERT_EQ(run_tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data"}).status, 0);
  auto last_loss = [&](int epochs) {
    RunResult r = run_tool("kgsparse-init", dir.path(), {"--data", "data", "--epochs", std::to_string(epochs)});
    EXPECT_EQ(r.status, 0) << r.err;
    std::size_t at = r.err.find("last loss ");
    EXPECT_NE(at, std::string::npos) << r.err;
    return at == std::string::npos ? 0.0 : std::atof(r.err.c_str() + at + 10);
  };
  EXPECT_LT(last_loss(100), last_loss(1) * 0.8);
}

// A graph of 14 relations at size 24, beyond the plain 11 x 20, through every
// tool: the pattern files take the larger extent, the trainer trains on it
// and the evaluation reads the size off the epoch files.
TEST(Tools, ManyRelationsAndALargeSizeThroughEveryTool) {
  TempDir dir;
  std::string train, valid, test;
  for (int n = 0; n < 700; ++n) {
    std::string r = std::string("r") + std::to_string(n % 14);
    train += std::string("e") + std::to_string(n % 90) + "\t" + r + "\te" + std::to_string((n * 11 + 5) % 90) + "\n";
  }
  for (int n = 0; n < 28; ++n) {
    std::string r = std::string("r") + std::to_string(n % 14);
    valid += "e" + std::to_string(n) + "\t" + r + "\te" + std::to_string((n * 11 + 5) % 90) + "\t1\n";
    test += "e" + std::to_string(n + 30) + "\t" + r + "\te" + std::to_string((n * 7 + 3) % 90) + "\t1\n";
  }
  dir.write("raw/train.txt", train);
  dir.write("raw/valid.txt", valid);
  dir.write("raw/test.txt", test);
  ASSERT_EQ(run_tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data"}).status, 0);
  RunResult patterns = run_tool("kgsparse-patterns", dir.path(), {"--data", "data", "--size", "24"});
  ASSERT_EQ(patterns.status, 0) << patterns.err;
  std::string heads = dir.read("data/set_num_l.txt");
  EXPECT_EQ(std::count(heads.begin(), heads.end(), '\n'), 14 * 24);
  ASSERT_EQ(run_tool("kgsparse-init", dir.path(), {"--data", "data", "--size", "24", "--epochs", "5"}).status, 0);
  RunResult trained = run_kgsparse(
      dir.path(), {"-data", "data", "-output", "run", "-size", "24", "-epochs", "2", "-seed", "4", "-batches", "10"});
  ASSERT_EQ(trained.status, 0) << trained.err;
  EXPECT_NE(trained.out.find("size = 24\n"), std::string::npos);
  EXPECT_NE(trained.out.find("relation_num=14\nentity_num=90\n"), std::string::npos);
  std::string relations = dir.read("run/relation2vec.bern1");
  EXPECT_EQ(std::count(relations.begin(), relations.end(), '\n'), 14);
  EXPECT_EQ(std::count(relations.begin(), relations.end(), '\t'), 14 * 24);
  RunResult judged = run_tool("kgsparse-eval", dir.path(),
                              {"--data", "data", "--model-dir", "run", "--epochs", "0:1:1", "--threads", "2"});
  EXPECT_EQ(judged.status, 0) << judged.err;
  EXPECT_NE(judged.out.find("r13"), std::string::npos);
  RunResult other =
      run_tool("kgsparse-eval", dir.path(), {"--data", "data", "--model-dir", "run", "--epochs", "1", "--size", "20"});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("--size 20: the epoch files of run are of size 24"), std::string::npos) << other.err;
}

}  // namespace

namespace {

// Inputs that are no files, and an empty training file: every tool refuses
// them with one line, and a good data folder stays as it was.
TEST(Tools, InputsThatAreNoFilesAreRefusedAndNothingIsOverwritten) {
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    const char* prepare;  // "folder": data/train.txt a folder; "empty": an empty one
    const char* err;
  };
  const Case cases[] = {
      {"kgsparse-patterns", {"--data", "data"}, "folder", "data/train.txt: cannot open: it is a folder, not a file"},
      {"kgsparse-init", {"--data", "data", "--epochs", "1"}, "folder", "data/train.txt: cannot open: it is a folder"},
      {"kgsparse-patterns", {"--data", "data"}, "empty", "data/train.txt: holds no training triple"},
      {"kgsparse-init", {"--data", "data", "--epochs", "1"}, "empty", "data/train.txt: holds no training triple"},
      {"kgsparse-import",
       {"--input", "raw", "--output", "data"},
       "raw folder",
       "raw/train.txt: cannot open: it is a folder"},
      {"kgsparse-import", {"--input", "raw", "--output", "data"}, "raw empty", "raw: no training triple to import"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    small_data(50).write(dir);
    const std::string prepare = c.prepare;
    if (prepare == "folder" || prepare == "empty") {
      std::filesystem::remove(dir.path() + "/data/train.txt");
      if (prepare == "folder")
        std::filesystem::create_directory(dir.path() + "/data/train.txt");
      else
        dir.write("data/train.txt", "");
    } else {
      if (prepare == "raw folder")
        std::filesystem::create_directories(dir.path() + "/raw/train.txt");
      else
        dir.write("raw/train.txt", "");
    }
    const std::string before =
        dir.read("data/entity2id.txt") + dir.read("data/set_num_l.txt") + dir.read("data/entity2vec.bern");
    RunResult run = run_tool(c.tool, dir.path(), c.args);
    EXPECT_EQ(run.status, 1) << c.tool << " " << c.prepare;
    EXPECT_NE(run.err.find(std::string(c.tool) + ": error: " + c.err), std::string::npos) << run.err;
    EXPECT_EQ(dir.read("data/entity2id.txt") + dir.read("data/set_num_l.txt") + dir.read("data/entity2vec.bern"),
              before)
        << c.tool << " " << c.prepare;
  }
}

// Two trainers started together into one folder, many times: exactly one
// runs, the other is refused at once naming the folder, and the files are
// those of the one that ran.
TEST(Tools, TwoRunsIntoOneFolderNeverTearEachOther) {
  TempDir dir;
  small_data(250).write(dir);
  for (int round = 0; round < 8; ++round) {
    const std::string out = "out" + std::to_string(round);
    std::vector<std::thread> runs;
    RunResult results[2];
    for (int n = 0; n < 2; ++n)
      runs.emplace_back([&, n] {
        results[n] =
            run_kgsparse(dir.path() + "/run", {"-seed", std::to_string(n + 1), "-epochs", "30", "-output", out});
      });
    for (std::thread& t : runs) t.join();
    int ran = 0;
    for (int n = 0; n < 2; ++n) {
      if (results[n].status == 0) {
        ++ran;
        RunResult alone = run_kgsparse(dir.path() + "/run",
                                       {"-seed", std::to_string(n + 1), "-epochs", "30", "-output", out + "-alone"});
        ASSERT_EQ(alone.status, 0) << alone.err;
        for (const char* file : {"relation2vec.bern29", "A_h.bern29", "entity2vec.bern12"})
          EXPECT_EQ(dir.read("run/" + out + "/" + file), dir.read("run/" + out + "-alone/" + file)) << file;
      } else {
        EXPECT_EQ(results[n].status, 1);
        const std::string& err = results[n].err;
        EXPECT_TRUE(
            err.find("kgsparse: error: " + out + ": another run is writing into this folder") != std::string::npos ||
            err.find("kgsparse: error: " + out + ": the folder holds the files of another run") != std::string::npos)
            << err;
      }
    }
    EXPECT_EQ(ran, 1) << "round " << round;
  }
}

// Output lost on a full disk is an error, never a success: every program
// that writes to standard output says so and ends with status 1.
TEST(Tools, StandardOutputThatCannotBeWrittenFails) {
  TempDir dir;
  small_data(250).write(dir);
  dir.write("data/valid.txt", "e0\tr0\te1\t1\ne0\tr0\te4\t-1\n");
  dir.write("data/test.txt", "e2\tr0\te5\t1\ne3\tr1\te4\t-1\n");
  dir.write("raw/train.txt", "a\tr\tb\nb\tr\tc\n");
  const std::string tools = KGSPARSE_TOOLS_DIR;
  const struct {
    const char* name;
    std::string command;
  } cases[] = {
      {"trainer", std::string(KGSPARSE_BIN) + " -seed 1 -epochs 1 -data data -output out"},
      {"import", tools + "/kgsparse-import --input raw --output imported"},
      {"patterns", tools + "/kgsparse-patterns --data data"},
      {"eval", tools + "/kgsparse-eval --data data --start --no-link"},
  };
  for (const auto& c : cases) {
    RunResult run = run_program(dir.path(), {"/bin/sh", "-c", c.command + " > /dev/full"});
    EXPECT_EQ(run.status, 1) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(": error: standard output: cannot write: "), std::string::npos) << c.name << ": " << run.err;
  }
}

TEST(Tools, EveryProgramAnswersVersion) {
  TempDir dir;
  const std::string tools = KGSPARSE_TOOLS_DIR;
  const struct {
    std::string path, name, option;
  } programs[] = {
      {KGSPARSE_BIN, "kgsparse", "-version"},
      {KGSPARSE_BIN, "kgsparse", "--version"},
      {tools + "/kgsparse-import", "kgsparse-import", "--version"},
      {tools + "/kgsparse-patterns", "kgsparse-patterns", "--version"},
      {tools + "/kgsparse-init", "kgsparse-init", "--version"},
      {tools + "/kgsparse-eval", "kgsparse-eval", "--version"},
      {tools + "/kgsparse-predict", "kgsparse-predict", "--version"},
      {tools + "/kgsparse-export", "kgsparse-export", "--version"},
      {tools + "/kgsparse-run", "kgsparse-run", "--version"},
  };
  for (const auto& p : programs) {
    RunResult run = run_program(dir.path(), {p.path, p.option});
    EXPECT_EQ(run.status, 0) << p.name << ": " << run.err;
    EXPECT_EQ(run.out, p.name + " " + KGSPARSE_VERSION + "\n") << p.name;
  }
}

}  // namespace
