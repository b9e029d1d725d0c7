// kgsparse-predict on a run folder: labels by the evaluation's thresholds, top
// answers against hand-computed distances, damaged run records refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "support/fixture.h"
#include "support/run_fixture.h"
#include "util/run_record.h"

using namespace kgsparse;

namespace {

// Without labelled negatives in the validation split, predict labels by the
// thresholds the evaluation chose on the negatives it made, not by the
// largest distance of a validation positive.
TEST(PredictTool, LabelsByTheEvaluationsThresholds) {
  TempDir dir;
  write_raw(dir);
  ASSERT_EQ(tool("kgsparse-run", dir.path(), kRunArgs).status, 0);
  RunResult judged = tool("kgsparse-eval", dir.path(), {"--run", "run", "--epochs", "best", "--json", "--no-link"});
  ASSERT_EQ(judged.status, 0) << judged.err;
  std::map<std::string, double> threshold;
  for (std::size_t at = 0; (at = judged.out.find("{\"relation\": \"", at)) != std::string::npos; ++at) {
    const std::size_t name = at + 14, end = judged.out.find('"', name);
    const std::size_t value = judged.out.find("\"threshold\": ", end) + 13;
    threshold[judged.out.substr(name, end - name)] = std::atof(judged.out.c_str() + value);
  }
  ASSERT_EQ(threshold.size(), 3u) << judged.out;
  std::string queries;
  for (int n = 0; n < 30; ++n) {
    char line[64];
    std::snprintf(line, sizeof line, "e%d\tr%d\te%d\n", n, n % 3, (n * 13 + 4) % 30);
    queries += line;
  }
  dir.write("queries.txt", queries);
  RunResult scored = tool("kgsparse-predict", dir.path(), {"--run", "run", "--format", "tsv", "score", "queries.txt"});
  ASSERT_EQ(scored.status, 0) << scored.err;
  std::istringstream lines(scored.out);
  std::string line;
  std::getline(lines, line);  // the header
  int positives = 0, negatives = 0;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string h, r, t;
    double distance = 0;
    int label = 0;
    f >> h >> r >> t >> distance >> label;
    if (std::fabs(distance - threshold[r]) < 1e-5) continue;
    EXPECT_EQ(label, distance <= threshold[r] ? 1 : -1) << line;
    (label == 1 ? positives : negatives)++;
  }
  EXPECT_EQ(positives + negatives, 30);
  EXPECT_GT(negatives, 0);
}

TEST(PredictTool, TopAnswersAndScoresAgainstHandComputedDistances) {
  TempDir dir;
  write_hand_run(dir);
  // Every entity in a training triple, as predict answers for trained ones
  // only; (c, r, d) is known to no query below.
  dir.write("data/train.txt", "a\tr\tb\nc\tr\td\n");
  // Tails of (a, r): a + r = (1, 0); b at 0, c at 0.5, a at 1, d at 1 + 3 = 4.
  RunResult raw = tool("kgsparse-predict", dir.path(), {"--run", "run", "--raw", "--format", "tsv", "tails", "a", "r"});
  ASSERT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(raw.out,
            "tails\ta\tr\tb\t1\t0.000000\ntails\ta\tr\tc\t2\t0.500000\ntails\ta\tr\ta\t3\t1.000000\n"
            "tails\ta\tr\td\t4\t4.000000\n");
  // Filtered: the known triples (a, r, b) of train and (a, r, c) of valid are left out.
  RunResult filtered =
      tool("kgsparse-predict", dir.path(), {"--run", "run", "--format", "tsv", "--top", "1", "tails", "a", "r"});
  EXPECT_EQ(filtered.out, "tails\ta\tr\ta\t1\t1.000000\n");
  // Without the query's own entity, which ranks first here.
  RunResult no_self = tool("kgsparse-predict", dir.path(),
                           {"--run", "run", "--format", "tsv", "--top", "1", "--no-self", "tails", "a", "r"});
  EXPECT_EQ(no_self.out, "tails\ta\tr\td\t1\t4.000000\n") << no_self.err;
  // Heads of (r, c): c - r = (-0.5, 0); a at 0.5, b at 1.5, c at 1, d at 3.5.
  RunResult heads = tool("kgsparse-predict", dir.path(),
                         {"--run", "run", "--raw", "--format", "json", "--top", "2", "heads", "r", "c"});
  EXPECT_EQ(heads.out,
            "{\"query\": \"heads\", \"tail\": \"c\", \"relation\": \"r\", \"answers\": [{\"entity\": \"a\", "
            "\"distance\": 0.500000}, {\"entity\": \"c\", \"distance\": 1.000000}]}\n");
  // Scores and labels: the threshold on validation lies between 0.5 (a r c, true) and 4 (d r a, false).
  dir.write("triples.txt", "a r b\nd r a\n");
  RunResult scored = tool("kgsparse-predict", dir.path(), {"--run", "run", "--format", "tsv", "score", "triples.txt"});
  ASSERT_EQ(scored.status, 0) << scored.err;
  EXPECT_EQ(scored.out, "head\trelation\ttail\tdistance\tlabel\na\tr\tb\t0.000000\t1\nd\tr\ta\t4.000000\t-1\n");
  // A file of queries on several threads gives the answers of one at a time, in order.
  dir.write("queries.txt", "tails a r\nheads r c\ntails d r\n");
  RunResult many =
      tool("kgsparse-predict", dir.path(),
           {"--run", "run", "--queries", "queries.txt", "--threads", "3", "--raw", "--format", "tsv", "--top", "1"});
  EXPECT_EQ(many.out, "tails\ta\tr\tb\t1\t0.000000\nheads\ta\tr\tc\t1\t0.500000\ntails\td\tr\td\t1\t1.000000\n");
  EXPECT_EQ(scored.err.find("warning"), std::string::npos) << scored.err;
  // Without validation triples there are no thresholds: labels 0, said once.
  dir.write("data/valid.txt", "");
  RunResult unlabelled =
      tool("kgsparse-predict", dir.path(), {"--run", "run", "--format", "tsv", "score", "triples.txt"});
  ASSERT_EQ(unlabelled.status, 0) << unlabelled.err;
  EXPECT_EQ(unlabelled.out, "head\trelation\ttail\tdistance\tlabel\na\tr\tb\t0.000000\t0\nd\tr\ta\t4.000000\t0\n");
  EXPECT_NE(unlabelled.err.find("kgsparse-predict: warning: " + dir.path() +
                                "/data/valid.txt: no validation triples to choose thresholds on: every label is 0"),
            std::string::npos)
      << unlabelled.err;
  RunResult unknown = tool("kgsparse-predict", dir.path(), {"--run", "run", "tails", "zz", "r"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("'zz' is no entity of the run's data"), std::string::npos) << unknown.err;
  // A run still training answers from what it has, and says so.
  EXPECT_EQ(unknown.err.find("training has not ended"), std::string::npos) << unknown.err;
  dir.write("run/run.json", "{\n  \"data\": \"" + dir.path() +
                                "/data\",\n  \"method\": \"bern\",\n  \"epochs\": 400,\n"
                                "  \"last_epoch\": 5,\n  \"saved\": [5]\n}\n");
  RunResult unfinished = tool("kgsparse-predict", dir.path(), {"--run", "run", "tails", "a", "r"});
  ASSERT_EQ(unfinished.status, 0) << unfinished.err;
  EXPECT_NE(unfinished.err.find("run: training has not ended: epoch 5 of 399 is the last saved"), std::string::npos)
      << unfinished.err;
}

// A run record whose size or best epoch is no whole number in range is
// refused, naming the key; a size that the saved files do not have, naming
// the file.
TEST(PredictTool, DamagedRunRecordsAreRefusedByName) {
  const struct {
    const char* field;
    const char* error;
  } cases[] = {
      {"\"size\": 2", ""},
      {"\"size\": 3", "run/relation2vec.bern5: 2 values per line, but the model judged is of size 3"},
      {"\"size\": 2.5", "run/run.json: \"size\" is not a whole number from 0 to 46340"},
      {"\"size\": 1e300", "run/run.json: \"size\" is not a whole number from 0 to 46340"},
      {"\"best_epoch\": 99999999999", "run/run.json: \"best_epoch\" is not a whole number from -1 to 2147483647"},
      {"\"best_epoch\": -5", "run/run.json: \"best_epoch\" is not a whole number from -1 to 2147483647"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_hand_run(dir);
    dir.write("run/run.json", "{\n  \"data\": \"" + dir.path() + "/data\",\n  \"method\": \"bern\",\n  " + c.field +
                                  ",\n  \"saved\": [5]\n}\n");
    RunResult r = tool("kgsparse-predict", dir.path(), {"--run", "run", "--raw", "--top", "1", "tails", "a", "r"});
    if (*c.error == 0) {
      EXPECT_EQ(r.status, 0) << c.field << ": " << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 1) << c.field;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << c.field << ": " << r.err;
  }
}

}  // namespace
