// The model a run serves is the one its evaluation names: judgements kept
// by what they judged, looks that leave the run as it is, and the binary
// copy of an epoch used only when it holds the values of its text.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "util/run_record.h"

namespace {

namespace fs = std::filesystem;
using kgsparse::RunRecord;

RunResult tool(const char* name, const std::string& cwd, std::vector<std::string> args,
               const ProcessControl& control = {}) {
  args.insert(args.begin(), std::string(KGSPARSE_TOOLS_DIR) + "/" + name);
  return run_program(cwd, args, control);
}

// Labelled triples of 30 entities and 3 relations, with held-out positives.
void write_raw(const TempDir& dir, int extra = 0) {
  std::string train, valid, test;
  for (int n = 0; n < 400 + extra; ++n)
    train += "e" + std::to_string(n % 30) + "\tr" + std::to_string(n % 3) + "\te" + std::to_string((n * 7 + 3) % 30) +
             "\n";
  for (int n = 0; n < 12; ++n) {
    valid += "e" + std::to_string(n) + "\tr" + std::to_string(n % 3) + "\te" + std::to_string((n * 5 + 1) % 30) + "\t1\n";
    test += "e" + std::to_string(n + 9) + "\tr" + std::to_string(n % 3) + "\te" + std::to_string((n * 11 + 2) % 30) +
            "\t1\n";
  }
  dir.write("raw/train.txt", train);
  dir.write("raw/valid.txt", valid);
  dir.write("raw/test.txt", test);
}

// A run judged in stretches of 10 epochs, into folder.
std::vector<std::string> stretch_args(const std::string& folder) {
  return {"--input",   "raw", "--output", folder, "--epochs", "40", "--save-every", "10", "--init-epochs", "5",
          "--batches", "20",  "--threads", "2",   "--size",   "16", "--patience",   "2"};
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  for (std::size_t n = 0; n + 1 < more.size(); n += 2) {
    auto at = std::find(args.begin(), args.end(), more[n]);
    if (at != args.end())
      *(at + 1) = more[n + 1];
    else
      args.insert(args.end(), {more[n], more[n + 1]});
  }
  return args;
}

// What a run serves and says it serves: the judgements, the evaluation and
// the best model of run.json.
void expect_same_run(const TempDir& dir, const std::string& run, const std::string& fresh) {
  for (const char* file : {"logs/judgements.tsv", "evaluation/evaluation.txt", "evaluation/epochs.csv"})
    EXPECT_EQ(dir.read(run + "/" + file), dir.read(fresh + "/" + file)) << file;
  const RunRecord a = RunRecord::read(dir.path() + "/" + run + "/model/run.json");
  const RunRecord b = RunRecord::read(dir.path() + "/" + fresh + "/model/run.json");
  EXPECT_EQ(a.number_of("best_epoch"), b.number_of("best_epoch"));
  EXPECT_EQ(a.string_of("best_model"), b.string_of("best_model"));
}

// A run that ended before training wrote anything, after its start vectors
// were judged, and then run with settings or inputs that redo the
// pre-training: every model is judged anew, so the run serves what a fresh
// folder with the second command serves.
TEST(StaleJudgements, ARunRedoneBeforeTrainingJudgesItsModelsAnew) {
  struct Case {
    const char* what;
    std::vector<std::string> first;  // the options that end the first run early
    std::vector<std::string> then;   // the second run's options
    int extra_triples;               // triples added to the input before the second run
    bool stop_at_first_write;        // the trainer stopped before its first write, not refused
  };
  const Case cases[] = {
      {"refused --batches 1, then another seed", {"--batches", "1"}, {"--seed", "7"}, 0, false},
      {"refused --batches 1, then --size 12", {"--batches", "1"}, {"--size", "12"}, 0, false},
      {"stopped before the first write, then --size 12", {}, {"--size", "12"}, 0, true},
      {"stopped before the first write, then other input files", {}, {}, 3, true},
      {"refused --batches 1, then other input files", {"--batches", "1"}, {}, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_raw(dir);
    ProcessControl control;
    if (c.stop_at_first_write) control.env = {{"KGSPARSE_STOP_AT_WRITE", "kgsparse:1"}};
    RunResult early = tool("kgsparse-run", dir.path(), with(stretch_args("run"), c.first), control);
    ASSERT_EQ(early.status, 1) << early.err;
    ASSERT_TRUE(dir.exists("run/logs/judgements.tsv")) << early.err;
    ASSERT_FALSE(dir.exists("run/model/kgsparse.checkpoint"));
    if (c.extra_triples > 0) write_raw(dir, c.extra_triples);
    std::vector<std::string> second = with(stretch_args("run"), c.then);
    RunResult again = tool("kgsparse-run", dir.path(), second);
    ASSERT_EQ(again.status, 0) << again.err;
    std::vector<std::string> fresh = with(stretch_args("fresh"), c.then);
    ASSERT_EQ(tool("kgsparse-run", dir.path(), fresh).status, 0);
    expect_same_run(dir, "run", "fresh");
    // The start vectors' figure said while training is that of the fresh run.
    const std::string said = again.err.substr(again.err.find("start vectors: validation"));
    RunResult fresh_again = tool("kgsparse-run", dir.path(), with(stretch_args("fresh2"), c.then));
    EXPECT_EQ(said.substr(0, said.find('\n')),
              fresh_again.err.substr(fresh_again.err.find("start vectors: validation")).substr(0, said.find('\n')));
  }
}

// A run grown to more epochs keeps the judgements file of a fresh run of
// the larger settings, to its bytes: no rows of epochs removed since, and
// the rows in epoch order.
TEST(StaleJudgements, AGrownRunKeepsTheJudgementsOfAFreshOne) {
  const std::vector<std::vector<std::string>> settings = {
      {"--patience", "0", "--keep-last", "2"},
      {"--patience", "2", "--keep-last", "3"},
  };
  for (const std::vector<std::string>& s : settings) {
    SCOPED_TRACE(s[1] + " patience");
    TempDir dir;
    write_raw(dir);
    ASSERT_EQ(tool("kgsparse-run", dir.path(), with(stretch_args("run"), s)).status, 0);
    const std::vector<std::string> longer = with(with(stretch_args("run"), s), {"--epochs", "70"});
    RunResult grown = tool("kgsparse-run", dir.path(), longer);
    ASSERT_EQ(grown.status, 0) << grown.err;
    ASSERT_EQ(tool("kgsparse-run", dir.path(), with(longer, {"--output", "fresh"})).status, 0);
    EXPECT_EQ(dir.read("run/logs/judgements.tsv"), dir.read("fresh/logs/judgements.tsv"));
    // The rows: the start vectors, then the saved epochs in order.
    const std::string judged = dir.read("run/logs/judgements.tsv");
    std::string models, expected = "start vectors\n";
    for (std::size_t at = judged.find('\n'); at + 1 < judged.size(); at = judged.find('\n', at + 1))
      models += judged.substr(at + 1, judged.find('\t', at + 1) - at - 1) + "\n";
    for (long e : RunRecord::read(dir.path() + "/run/model/run.json").integers_of("saved"))
      expected += "epoch " + std::to_string(e) + "\n";
    EXPECT_EQ(models, expected) << judged;
    expect_same_run(dir, "run", "fresh");
  }
}

}  // namespace
