// The judge of a run that trains, one model at a time: a model the
// judgements file holds no row of is judged (its files read for their key
// beside the judgement), a row kept for the same files answers without a
// judgement, and a row of other files of the same epoch is judged anew;
// each time the file is the one kgsparse-eval writes for that epoch.
#include "eval/epoch_judge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/judged_fingerprint.h"
#include "model/model.h"
#include "support/fixture.h"
#include "support/run_fixture.h"

using namespace kgsparse;

namespace {

// A run of the raw data that keeps every saved epoch (9 and 19) and judged
// only its last, and its judgements file with one more model judged by
// kgsparse-eval: epoch 9, or the start vectors (epoch -1).
struct JudgedRun {
  TempDir dir;
  std::string judged;  // kgsparse-eval's file

  explicit JudgedRun(int epoch) {
    write_raw(dir);
    std::vector<std::string> args = kRunArgs;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "--epochs") args[i + 1] = "20";
    args.push_back("--judge-last");
    const RunResult run = tool("kgsparse-run", dir.path(), args);
    EXPECT_EQ(run.status, 0) << run.err;
    dir.write("want.tsv", dir.read("run/logs/judgements.tsv"));
    std::vector<std::string> eval{"--epochs-only", "--select",  "mrr", "--threads", "2", "--judgements",
                                  "want.tsv",      "--removed", "removed.tsv"};
    if (epoch < 0)
      eval.insert(eval.end(), {"--data", "run/data", "--start", "--size", "16"});
    else
      eval.insert(eval.end(), {"--run", "run/model", "--epochs", std::to_string(epoch)});
    const RunResult want = tool("kgsparse-eval", dir.path(), eval);
    EXPECT_EQ(want.status, 0) << want.err;
    judged = dir.read("want.tsv");
  }

  EvalOptions options() const {
    EvalOptions o;
    o.data = dir.path() + "/run/data";
    o.model_dir = dir.path() + "/run/model";
    o.select = "mrr";
    o.threads = 2;
    o.judgements = dir.path() + "/got.tsv";
    o.removed = dir.path() + "/removed.tsv";
    o.size = 16;
    o.size_given = true;
    o.epochs_only = true;
    return o;
  }
};

// The file's text with the row of model's first figure (its validation
// accuracy) set to figure, and its key to key when given.
std::string planted(const std::string& file, const std::string& model, const std::string& figure,
                    const std::string& key = "") {
  const std::size_t row = file.find("\n" + model + "\t") + 1;
  const std::size_t end = file.find('\n', row);
  std::string line = file.substr(row, end - row);
  const std::size_t first = line.find('\t', line.find('\t') + 1) + 1;
  line.replace(first, line.find('\t', first) - first, figure);
  if (!key.empty()) line.replace(line.rfind('\t') + 1, std::string::npos, key);
  return file.substr(0, row) + line + file.substr(end);
}

std::string without_row(std::string file, const std::string& model) {
  const std::size_t row = file.find("\n" + model + "\t") + 1;
  return file.erase(row, file.find('\n', row) + 1 - row);
}

TEST(EpochJudge, AModelIsJudgedUnlessTheFileKeepsARowOfItsFiles) {
  for (int epoch : {9, -1}) {
    SCOPED_TRACE(testing::Message() << "epoch " << epoch);
    const JudgedRun run(epoch);
    const std::string name = epoch < 0 ? "start vectors" : "epoch 9";
    ASSERT_NE(run.judged.find("\n" + name + "\t"), std::string::npos) << run.judged;
    ASSERT_NE(run.judged.find("\nepoch 19\t"), std::string::npos) << run.judged;
    const std::string key =
        epoch < 0 ? start_vectors_fingerprint(run.dir.path() + "/run/data", 16)
                  : epoch_fingerprint(run.dir.path() + "/run/model", "bern", epoch);
    ASSERT_NE(run.judged.find("\t" + key + "\n"), std::string::npos) << key << " is not the key kgsparse-eval kept";
    // The file without the model's row, and with no other.
    EpochJudge judge(run.options());
    const std::string last_only = without_row(run.judged, name), model_only = without_row(run.judged, "epoch 19");
    struct Case {
      const char* what;
      std::string before;
      double valid_accuracy;  // of the row judged or kept; < 0: the judged one
      std::string after;
    };
    const Case cases[] = {
        {"no file", "", -1, model_only},
        {"no row of the model", last_only, -1, run.judged},
        {"its row, of these files", planted(run.judged, name, "0.125"), 0.125, planted(run.judged, name, "0.125")},
        {"its row, of other files", planted(run.judged, name, "0.125", "00000000000000ff"), -1, run.judged},
    };
    double judged_accuracy = -1;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      std::filesystem::remove(run.dir.path() + "/got.tsv");
      if (!c.before.empty()) run.dir.write("got.tsv", c.before);
      EpochRow got;
      if (epoch < 0) {
        Model start;
        judge.load_start_vectors(start);
        got = judge.judge(start, -1);
      } else {
        got = judge.judge_files(epoch);
      }
      EXPECT_EQ(got.model, name);
      EXPECT_EQ(run.dir.read("got.tsv"), c.after);
      if (c.valid_accuracy >= 0) {
        EXPECT_EQ(got.valid_accuracy, c.valid_accuracy);
      } else {
        if (judged_accuracy < 0) judged_accuracy = got.valid_accuracy;
        EXPECT_EQ(got.valid_accuracy, judged_accuracy);
        EXPECT_NE(got.valid_accuracy, 0.125);
      }
    }
  }
}

}  // namespace
