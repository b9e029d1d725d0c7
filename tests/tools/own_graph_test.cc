// A user's own graph through kgsparse-run: the batch count that fits any
// graph, and the layouts the import would misread (the relation in another
// column, a header line) refused before any step, naming the option that
// fixes them.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "loading/batch_rule.h"
#include "run/input_survey.h"
#include "support/fixture.h"
#include "util/run_record.h"

using namespace kgsparse;

namespace fs = std::filesystem;

namespace {

RunResult run_tool(const std::string& cwd, std::vector<std::string> args) {
  args.insert(args.begin(), std::string(KGSPARSE_TOOLS_DIR) + "/kgsparse-run");
  return run_program(cwd, args);
}

// A dense graph of few entities and many relations, as small real ones are:
// each head takes three tails under each relation; one triple a line in the
// given column order (a permutation of "hrt"), with held-out positives.
void write_dense(const TempDir& dir, const std::string& folder, int entities, int relations,
                 const std::string& order = "hrt", const std::string& header = "") {
  auto line = [&](int h, int r, int t) {
    const std::string field[3] = {std::string("e") + std::to_string(h), std::string("rel") + std::to_string(r),
                                  std::string("e") + std::to_string(t)};
    std::string text;
    for (char c : order) text += (text.empty() ? "" : "\t") + field[c == 'h' ? 0 : c == 'r' ? 1 : 2];
    return text + "\n";
  };
  std::string train = header, valid = header, test = header;
  for (int r = 0; r < relations; ++r)
    for (int h = 0; h < entities; ++h)
      for (int k = 0; k < 3; ++k) train += line(h, r, (h + r + 4 * k + 1) % entities);
  for (int n = 0; n < 6; ++n) {
    valid += line(n, n % relations, (n + 2) % entities);
    test += line(n + 3, (n + 1) % relations, (n + 5) % entities);
  }
  dir.write(folder + "/train.txt", train);
  dir.write(folder + "/valid.txt", valid);
  dir.write(folder + "/test.txt", test);
}

const std::vector<std::string> kQuick{"--epochs", "2", "--save-every", "1", "--size", "8", "--init-epochs", "2",
                                      "--threads", "2"};

// The options of kgsparse-run on the input folder, the others at their defaults.
PipelineOptions options_of(const std::string& input, bool no_header = false) {
  PipelineOptions o;
  o.input = input;
  o.no_header = no_header;
  return o;
}

std::vector<std::string> with_quick(std::vector<std::string> args) {
  args.insert(args.end(), kQuick.begin(), kQuick.end());
  return args;
}

TEST(BatchRule, TheFewestBatchesAtLeastTheDefaultWhoseBatchesFit) {
  struct Case {
    long triples, entities;
    int least, expected;
  };
  const Case cases[] = {
      {400, 30, 100, 100},    // the default fits
      {1619, 14, 100, 108},   // 1619 / 107 = 15 samples, more than 14; 1619 / 108 = 14
      {1440, 12, 100, 111},   // 1440 / 110 = 13; 1440 / 111 = 12
      {1400, 13, 100, 101},   // 1400 / 100 = 14 > 13; 1400 / 101 = 13
      {50, 12, 100, 50},      // fewer triples than batches: one sample a batch, not empty batches
      {5, 5, 100, 5},
      {1000, 0, 100, 100},    // no entity: nothing fits, the trainer says why
      {0, 10, 100, 100},
      {2000000000, 1, 7, 1000000001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.triples) + " triples, " + std::to_string(c.entities) + " entities");
    EXPECT_EQ(batches_that_fit(c.triples, c.entities, c.least), c.expected);
  }
  // Over a range of shapes: the count fits, and one fewer (not below the
  // least) does not.
  for (long triples = 1; triples <= 3000; triples += 37)
    for (long entities = 1; entities <= 40; entities += 3) {
      const int least = 100;
      const int n = batches_that_fit(triples, entities, least);
      ASSERT_TRUE(batches_fit(triples, entities, n)) << triples << " " << entities;
      ASSERT_GE(samples_per_batch(triples, n), 1) << triples << " " << entities;
      if (n > least) {
        ASSERT_FALSE(batches_fit(triples, entities, n - 1)) << triples << " " << entities;
      }
      if (triples >= least) {
        ASSERT_GE(n, least);
      }
    }
}

// Graphs of a dozen entities and many relations train with every default:
// the batch count follows the graph, said on the console and recorded in
// the run's settings and run.json; a given count that cannot work is
// refused before the import, naming the count that works.
TEST(OwnGraph, SmallDenseGraphsTrainWithNoBatchOption) {
  struct Case {
    int entities, relations, batches;
  };
  for (const Case& c : {Case{12, 40, 111}, Case{14, 55, 155}}) {
    SCOPED_TRACE(std::to_string(c.entities) + " entities");
    TempDir dir;
    write_dense(dir, "raw", c.entities, c.relations);
    const long triples = 3L * c.entities * c.relations;
    const int expected = c.batches;  // 1440 / 111 = 12 of 12; 2310 / 155 = 14 of 14
    ASSERT_EQ(expected, c.batches);
    RunResult run = run_tool(dir.path(), with_quick({"--input", "raw", "--output", "run"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.err, "kgsparse-run: --batches " + std::to_string(expected) + ", not the default 100: the " +
                                 std::to_string(triples) + " training triples in 100 batches make batches of " +
                                 std::to_string(triples / 100) + " samples, more than the " +
                                 std::to_string(c.entities) + " entities"))
        << run.err;
    EXPECT_TRUE(has(run.err, " --batches " + std::to_string(expected) + " ")) << run.err;  // the settings line
    EXPECT_TRUE(has(dir.read("run/logs/settings.txt"), "\nbatches " + std::to_string(expected) + "\n"));
    EXPECT_EQ(RunRecord::read(dir.path() + "/run/model/run.json").number_of("batches"), expected);
    EXPECT_TRUE(dir.exists("run/model/entity2vec.bern1"));

    // Run again with the same command: the same choice, every step done before.
    RunResult again = run_tool(dir.path(), with_quick({"--input", "raw", "--output", "run"}));
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(has(again.err, "[5/5] evaluation: done before")) << again.err;

    RunResult refused =
        run_tool(dir.path(), with_quick({"--input", "raw", "--output", "given", "--batches", "100"}));
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(has(refused.err, "kgsparse-run: error: --batches 100: the " + std::to_string(triples) +
                                     " training triples make batches of " + std::to_string(triples / 100) +
                                     " samples, more than the " + std::to_string(c.entities) +
                                     " entities (each sample also constrains the entity at its batch position): give "
                                     "--batches " +
                                     std::to_string(expected) + " or more"))
        << refused.err;
    EXPECT_FALSE(dir.exists("given")) << "refused before any step";
  }
}

TEST(OwnGraph, FewerTriplesThanBatchesTrainOneSampleABatch) {
  TempDir dir;
  dir.write("raw/train.txt", "a\tr\tb\nb\tr\tc\nc\tr\td\nd\tr\te\ne\tr\ta\nb\ts\ta\n");
  RunResult run = run_tool(dir.path(), with_quick({"--input", "raw", "--output", "run"}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(has(run.err, "kgsparse-run: --batches 6, not the default 100: the 6 training triples would leave every "
                           "one of 100 batches empty; one sample a batch instead"))
      << run.err;
  EXPECT_FALSE(has(run.err, "nothing is trained")) << run.err;
}

ColumnSample sample_of(std::array<long, 3> distinct, long shared01, long shared02, long shared12) {
  ColumnSample s;
  s.lines = 1000;
  s.distinct = distinct;
  s.shared01 = shared01, s.shared02 = shared02, s.shared12 = shared12;
  return s;
}

TEST(ColumnOrder, TheRelationIsTheColumnApartFromTheEntities) {
  struct Case {
    const char* what;
    ColumnSample sample;
    int relation;
  };
  const Case cases[] = {
      {"head relation tail", sample_of({135, 46, 135}, 0, 135, 0), 1},
      // Fewer entities than relations: the shared names decide, not the counts.
      {"14 entities, 55 relations", sample_of({14, 55, 14}, 0, 14, 0), 1},
      {"relation first", sample_of({25, 104, 104}, 0, 0, 100), 0},
      {"relation last", sample_of({104, 104, 25}, 100, 0, 0), 2},
      {"relation first, more relations than entities", sample_of({55, 14, 14}, 0, 0, 14), 0},
      // Heads and tails of two kinds: the counts decide.
      {"users, a few relations, items", sample_of({5000, 3, 800}, 0, 0, 0), 1},
      {"a few relations, users, items", sample_of({3, 5000, 800}, 0, 0, 0), 0},
      {"nothing clear", sample_of({50, 40, 60}, 0, 0, 0), -1},
      {"names everywhere", sample_of({50, 40, 60}, 30, 30, 30), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(relation_column(c.sample), c.relation) << c.what;
  ColumnSample few = sample_of({3, 50, 50}, 0, 0, 40);
  few.lines = 5;
  EXPECT_EQ(relation_column(few), -1) << "five lines tell nothing";
}

// A graph with its relation in the first or the last column is refused
// before any step, naming the --order that reads it; given, it trains.
TEST(OwnGraph, ColumnsInAnotherOrderAreRefusedUntilOrderIsGiven) {
  struct Case {
    const char* order;
    const char* hint;
  };
  for (const Case& c : {Case{"rht", "give --order rht (rth when the tail comes before the head)"},
                        Case{"htr", "give --order htr (thr when the tail comes first)"}}) {
    SCOPED_TRACE(c.order);
    TempDir dir;
    write_dense(dir, "raw", 30, 5, c.order);
    RunResult refused = run_tool(dir.path(), with_quick({"--input", "raw", "--output", "run"}));
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(has(refused.err, std::string("raw/train.txt: the ") + (c.order[0] == 'r' ? "first" : "last") +
                                     " column looks like the relations (5 distinct values, sharing none with the "
                                     "other columns, against 30 in the middle one"))
        << refused.err;
    EXPECT_TRUE(has(refused.err, c.hint)) << refused.err;
    EXPECT_FALSE(dir.exists("run"));
    RunResult given = run_tool(dir.path(), with_quick({"--input", "raw", "--output", "run", "--order", c.order}));
    ASSERT_EQ(given.status, 0) << given.err;
    EXPECT_EQ(dir.read("run/data/relation2id.txt").substr(0, 5), "rel0\t");
  }
  // The usual order passes untouched.
  TempDir dir;
  write_dense(dir, "raw", 14, 55);
  InputSurvey survey = survey_input(options_of(dir.path() + "/raw"));
  EXPECT_EQ(relation_column(survey.columns), 1);
  EXPECT_EQ(survey.train_triples, 3 * 14 * 55);
  EXPECT_EQ(survey.entities, 14);
}

// A first line whose words stand nowhere else is a header: refused unless
// --header skips it or --no-header keeps it, also when every file has one.
TEST(OwnGraph, AHeaderLineIsRefusedUntilHeaderOrNoHeaderIsGiven) {
  TempDir dir;
  write_dense(dir, "raw", 20, 4, "hrt", "head\trelation\ttail\n");
  RunResult refused = run_tool(dir.path(), with_quick({"--input", "raw", "--output", "run"}));
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(has(refused.err, "raw/train.txt:1: 'head relation tail' looks like a header: none of its words stands "
                               "anywhere else in the graph; give --header to skip the first line of each file, or "
                               "--no-header to train it as a triple"))
      << refused.err;
  EXPECT_FALSE(dir.exists("run"));
  RunResult skipped = run_tool(dir.path(), with_quick({"--input", "raw", "--output", "run", "--header"}));
  ASSERT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_FALSE(has(dir.read("run/data/entity2id.txt"), "head"));
  RunResult kept = run_tool(dir.path(), with_quick({"--input", "raw", "--output", "kept", "--no-header"}));
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_TRUE(has(dir.read("kept/data/entity2id.txt"), "head\t"));

  // A first triple that shares a name with the rest is no header.
  FirstLine first;
  first.lines = 10;
  for (std::array<bool, 3> elsewhere : {std::array{true, false, false}, std::array{false, true, false},
                                        std::array{false, false, true}}) {
    first.elsewhere = elsewhere;
    EXPECT_FALSE(looks_like_a_header(first));
  }
  first.elsewhere = {false, false, false};
  EXPECT_TRUE(looks_like_a_header(first));
  first.lines = 1;
  EXPECT_FALSE(looks_like_a_header(first)) << "a graph of one line has nothing to compare with";
}

TEST(OwnGraph, CommaSeparatedFieldsAreNamedAsSuch) {
  TempDir dir;
  dir.write("raw/train.txt", "a,r,b\nb,r,c\n");
  RunResult refused = run_tool(dir.path(), with_quick({"--input", "raw", "--output", "run"}));
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(has(refused.err, "raw/train.txt:1: expected 3 fields, found 1: the fields seem separated by commas; "
                               "separate them by tabs or spaces"))
      << refused.err;
  // Commas inside names of well-separated fields are names.
  dir.write("raw/train.txt", "a,1\tr\tb\nb\tr\ta,1\n");
  dir.write("raw/valid.txt", "a,1\tr\tb,2\n");
  EXPECT_EQ(survey_input(options_of(dir.path() + "/raw", true)).entities, 3);
}

}  // namespace

namespace {

// An empty validation split judges no epoch, and the run says so instead
// of naming a figure; small batches train on fewer threads than --threads
// asks, as its help says and run.json records.
TEST(OwnGraph, AnEmptyValidationSplitAndSmallBatchesAreSaidAsTheyAre) {
  TempDir dir;
  write_dense(dir, "raw", 30, 5);
  dir.write("raw/valid.txt", "");
  RunResult run = run_tool(dir.path(), {"--input", "raw", "--output", "run", "--epochs", "2", "--save-every", "1",
                                        "--size", "8", "--init-epochs", "2", "--threads", "4"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(has(run.err, "the validation split holds no labelled negatives; it holds no triples): no epoch is "
                           "judged, the last one is the model"))
      << run.err;
  EXPECT_FALSE(has(run.err, "epochs judged by validation")) << run.err;
  // 450 triples in 100 batches: 4 samples a batch, one thread.
  EXPECT_EQ(RunRecord::read(dir.path() + "/run/model/run.json").number_of("threads"), 1);
  RunResult help = run_tool(dir.path(), {"--help"});
  std::string words;  // the help's words, its wrapping undone
  for (std::size_t n = 0; n < help.out.size(); ++n)
    if (!std::isspace(static_cast<unsigned char>(help.out[n])) || (!words.empty() && words.back() != ' '))
      words += std::isspace(static_cast<unsigned char>(help.out[n])) ? ' ' : help.out[n];
  EXPECT_TRUE(has(words, "a batch trains on one thread per 64 of its samples at most, so small batches "
                                       "train on fewer"))
      << help.out;
}

}  // namespace

namespace {

// Numbered files (count lines, then ids) are counted from their count
// lines; without them the import names what is missing.
TEST(OwnGraph, NumberedFilesGetTheBatchCountThatFitsToo) {
  TempDir dir;
  std::string entities = "12\n", relations = "40\n", train;
  for (int e = 0; e < 12; ++e) entities += std::string("e") + std::to_string(e) + "\t" + std::to_string(e) + "\n";
  for (int r = 0; r < 40; ++r) relations += std::string("rel") + std::to_string(r) + "\t" + std::to_string(r) + "\n";
  long lines = 0;
  for (int r = 0; r < 40; ++r)
    for (int h = 0; h < 12; ++h)
      for (int k = 0; k < 3; ++k, ++lines)
        train += std::to_string(h) + " " + std::to_string((h + r + 4 * k + 1) % 12) + " " + std::to_string(r) + "\n";
  dir.write("raw/entity2id.txt", entities);
  dir.write("raw/relation2id.txt", relations);
  dir.write("raw/train2id.txt", std::to_string(lines) + "\n" + train);
  dir.write("raw/valid2id.txt", "2\n0 2 0\n1 3 1\n");
  dir.write("raw/test2id.txt", "2\n2 4 2\n3 5 3\n");
  RunResult run = run_tool(dir.path(), with_quick({"--input", "raw", "--output", "run", "--format", "numbered"}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(has(run.err, "kgsparse-run: --batches 111, not the default 100")) << run.err;
  fs::remove(dir.path() + "/raw/entity2id.txt");
  RunResult missing = run_tool(dir.path(), with_quick({"--input", "raw", "--output", "other", "--format", "numbered"}));
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(has(missing.err, "the import step failed")) << missing.err;
  EXPECT_TRUE(has(missing.err, "raw/entity2id.txt")) << missing.err;
}

}  // namespace
