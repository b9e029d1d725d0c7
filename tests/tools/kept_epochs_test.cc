// What kgsparse-run keeps of its saved epochs by default: the chosen, the
// last and those a patience reads again, with the rows of the others still
// in the evaluation, and a grown run ending with the files of one long run.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "run/epoch_pruning.h"
#include "support/run_fixture.h"
#include "util/run_record.h"

namespace {

using kgsparse::RunRecord;

// Saved every 10 epochs; with a patience, judged every 20, so that epochs
// no stop reads again stand between the judged ones.
std::vector<std::string> run_args(const std::string& epochs, const std::string& patience) {
  std::vector<std::string> args{"--input", "raw", "--output", "run",  "--epochs",  epochs, "--save-every", "10",
                                "--init-epochs", "5", "--batches", "20", "--threads", "2", "--size", "16",
                                "--patience", patience};
  if (std::string(patience) != "0") args.insert(args.end(), {"--eval-every", "20"});
  return args;
}

std::vector<std::string> plus(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Every file of the run's model, evaluation and logs (the steps' consoles
// and times aside, which say how long things took), by name and bytes.
void expect_same_files(const TempDir& a, const TempDir& b) {
  for (const char* folder : {"run/model", "run/evaluation"}) {
    ASSERT_EQ(a.list(folder), b.list(folder)) << folder;
    for (const std::string& name : a.list(folder))
      EXPECT_TRUE(a.read(std::string(folder) + "/" + name) == b.read(std::string(folder) + "/" + name)) << name;
  }
  for (const char* file : {"run/logs/judgements.tsv", "run/logs/removed-epochs.tsv", "run/logs/train.log"})
    EXPECT_EQ(a.read(file), b.read(file)) << file;
}

std::vector<long> saved_of(const TempDir& dir) {
  return RunRecord::read(dir.path() + "/run/model/run.json").integers_of("saved");
}

TEST(KeptEpochs, TheNeededOnesAreTheChosenTheLastAndThoseAPatienceReadsAgain) {
  const struct {
    std::vector<int> saved;
    int best;
    std::optional<int> stretches_from;
    int every;
    std::vector<int> kept;
  } cases[] = {
      {{9, 19, 29, 39}, 19, std::nullopt, 10, {19, 39}},
      {{9, 19, 29, 39}, -1, std::nullopt, 10, {39}},  // the start vectors chosen
      {{9, 19, 29, 39}, 39, std::nullopt, 10, {39}},
      {{9}, -1, std::nullopt, 10, {9}},
      {{9, 19, 29, 39}, 9, 19, 10, {9, 19, 29, 39}},  // a patience judged from 19 on
      {{9, 19, 29, 39}, 9, 29, 10, {9, 29, 39}},
      {{9, 19, 29, 39, 49}, 9, 19, 20, {9, 19, 39, 49}},  // judged every 20 of epochs saved every 10
      {{9, 19, 29, 39}, 29, -1, 10, {9, 19, 29, 39}},     // the start vectors best in training
  };
  for (const auto& c : cases)
    EXPECT_EQ(kgsparse::needed_epochs(c.saved, c.best, c.stretches_from, c.every), c.kept)
        << c.best << " " << c.stretches_from.value_or(-2) << " " << c.every;
}

// A run with every default and one with --keep-last 0 report the same
// epochs with the same figures and choose the same model; the default one
// keeps only what it needs, the same bytes, and says what it removed.
TEST(KeptEpochs, ARunKeepsWhatItNeedsAndStillReportsEveryEpoch) {
  for (const char* patience : {"0", "2"}) {
    SCOPED_TRACE(patience);
    TempDir all, needed;
    write_raw(all);
    write_raw(needed);
    RunResult kept_all = tool("kgsparse-run", all.path(), plus(run_args("40", patience), {"--keep-last", "0"}));
    ASSERT_EQ(kept_all.status, 0) << kept_all.err;
    EXPECT_EQ(kept_all.err.find("removed the files"), std::string::npos) << kept_all.err;
    RunResult pruned = tool("kgsparse-run", needed.path(), run_args("40", patience));
    ASSERT_EQ(pruned.status, 0) << pruned.err;
    EXPECT_NE(pruned.err.find("kgsparse-run: removed the files of epoch"), std::string::npos) << pruned.err;
    EXPECT_NE(pruned.err.find("--keep-last 0 keeps every epoch"), std::string::npos) << pruned.err;
    for (const char* file : {"run/evaluation/epochs.csv", "run/evaluation/evaluation.txt",
                             "run/evaluation/evaluation.json", "run/logs/judgements.tsv"})
      EXPECT_EQ(needed.read(file), all.read(file)) << file;
    const RunRecord record = RunRecord::read(needed.path() + "/run/model/run.json");
    const std::vector<long> saved = record.integers_of("saved"), every = saved_of(all);
    EXPECT_LT(saved.size(), every.size());
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.back(), every.back());
    const long best = record.whole_of("best_epoch", -1);
    EXPECT_TRUE(best < 0 || std::find(saved.begin(), saved.end(), best) != saved.end()) << best;
    for (long e : every) {
      const std::string file = "run/model/entity2vec.bern" + std::to_string(e);
      const bool kept = std::find(saved.begin(), saved.end(), e) != saved.end();
      EXPECT_EQ(needed.exists(file), kept) << file;
      if (kept) {
        EXPECT_EQ(needed.read(file), all.read(file)) << file;
      }
    }
    // The served model is the one of the run that kept everything.
    EXPECT_EQ(record.string_of("best_model"),
              RunRecord::read(all.path() + "/run/model/run.json").string_of("best_model"));
  }
}

// A run grown by a larger --epochs, after its smaller run removed epochs,
// ends with every file of one long run: the kept epochs, the checkpoint
// and run.json listing them, the judgements, the list of removed epochs,
// and an evaluation that still holds the rows of the removed ones.
TEST(KeptEpochs, AGrownRunEndsWithTheFilesOfOneLongRun) {
  const struct {
    const char* patience;
    const char* first_epochs;  // of the run that is then grown to 60
  } cases[] = {{"0", "40"}, {"3", "40"}};
  for (const auto& [patience, first_epochs] : cases) {
    SCOPED_TRACE(patience);
    TempDir grown, whole;
    write_raw(grown);
    write_raw(whole);
    RunResult first = tool("kgsparse-run", grown.path(), run_args(first_epochs, patience));
    ASSERT_EQ(first.status, 0) << first.err;
    std::vector<std::string> removed_by_first;
    std::istringstream listed(grown.read("run/logs/removed-epochs.tsv"));
    for (std::string epoch, key; listed >> epoch >> key;) {
      removed_by_first.push_back(epoch);
      EXPECT_FALSE(grown.exists("run/model/entity2vec.bern" + epoch)) << epoch;
    }
    RunResult more = tool("kgsparse-run", grown.path(), run_args("60", patience));
    ASSERT_EQ(more.status, 0) << more.err;
    RunResult once = tool("kgsparse-run", whole.path(), run_args("60", patience));
    ASSERT_EQ(once.status, 0) << once.err;
    expect_same_files(grown, whole);
    EXPECT_EQ(saved_of(grown), saved_of(whole));
    // Rows of the epochs the first run removed are in the grown run's table.
    const std::string csv = grown.read("run/evaluation/epochs.csv");
    ASSERT_FALSE(removed_by_first.empty());
    for (const std::string& epoch : removed_by_first)
      EXPECT_NE(csv.find("\nepoch " + epoch + "," + epoch + ","), std::string::npos) << epoch << "\n" << csv;
  }
}

}  // namespace
