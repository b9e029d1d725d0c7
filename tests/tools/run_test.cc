// The whole path in one command, a run folder that knows itself, and a
// trained model put to use: kgsparse-run, run.json, kgsparse-eval --run,
// kgsparse-predict and kgsparse-export.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "common/model_files.h"
#include "export/npy_file.h"
#include "run/pipeline.h"
#include "support/fixture.h"
#include "util/error.h"
#include "util/folder_lock.h"
#include "util/run_record.h"

using namespace kgsparse;

namespace {

namespace fs = std::filesystem;

RunResult tool(const char* name, const std::string& cwd, std::vector<std::string> args,
               const ProcessControl& control = {}) {
  args.insert(args.begin(), std::string(KGSPARSE_TOOLS_DIR) + "/" + name);
  return run_program(cwd, args, control);
}

// Labelled triples of 30 entities and 3 relations, with held-out positives.
void write_raw(const TempDir& dir) {
  std::string train, valid, test;
  for (int n = 0; n < 400; ++n)
    train += std::string("e") + std::to_string(n % 30) + "\tr" + std::to_string(n % 3) + "\te" +
             std::to_string((n * 7 + 3) % 30) + "\n";
  for (int n = 0; n < 12; ++n) {
    valid +=
        "e" + std::to_string(n) + "\tr" + std::to_string(n % 3) + "\te" + std::to_string((n * 5 + 1) % 30) + "\t1\n";
    test += "e" + std::to_string(n + 9) + "\tr" + std::to_string(n % 3) + "\te" + std::to_string((n * 11 + 2) % 30) +
            "\t1\n";
  }
  dir.write("raw/train.txt", train);
  dir.write("raw/valid.txt", valid);
  dir.write("raw/test.txt", test);
}

const std::vector<std::string> kRunArgs{"--input",      "raw", "--output",      "run", "--epochs",   "40",
                                        "--save-every", "10",  "--init-epochs", "5",   "--batches",  "20",
                                        "--threads",    "2",   "--size",        "16",  "--patience", "0"};

TEST(RunTool, WholePathContinuesWhereItStoppedAndRefusesOtherSettings) {
  TempDir dir;
  write_raw(dir);
  RunResult whole = tool("kgsparse-run", dir.path(), kRunArgs);
  ASSERT_EQ(whole.status, 0) << whole.err;
  for (const char* file : {"data/train.txt", "data/set_num_l.txt", "data/entity2vec.bern", "model/entity2vec.bern39",
                           "model/run.json", "evaluation/evaluation.txt", "evaluation/evaluation.json",
                           "evaluation/epochs.csv", "evaluation/accuracy.svg", "evaluation/loss.svg", "logs/train.log"})
    EXPECT_TRUE(dir.exists("run/" + std::string(file))) << file;
  RunRecord record = RunRecord::read(dir.path() + "/run/model/run.json");
  EXPECT_EQ(record.integers_of("saved"), (std::vector<long>{9, 19, 29, 39}));
  EXPECT_EQ(record.number_of("size"), 16);
  EXPECT_EQ(record.number_of("batches"), 20);
  EXPECT_EQ(record.number_of("threads"), 1);       // batches of 20 samples train on one
  EXPECT_EQ(record.string_of("method"), "bern");   // link-prediction data (no labelled negatives): that task's default
  EXPECT_EQ(record.string_of("data"), "../data");  // beside the model: the run folder moves whole
  EXPECT_TRUE(record.has("best_epoch"));

  // Again: every step done before.
  RunResult again = tool("kgsparse-run", dir.path(), kRunArgs);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("[4/5] training: done before"), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("[5/5] evaluation: done before"), std::string::npos) << again.err;
  // Other settings are another run: every change is named.
  std::vector<std::string> other = kRunArgs;
  other.insert(other.end(), {"--margin", "5", "--size", "8"});
  RunResult refused = tool("kgsparse-run", dir.path(), other);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("the run folder was made with --size 16, this run has --size 8; --margin 4, this run has "
                             "--margin 5; choose another --output, or remove run to start afresh"),
            std::string::npos)
      << refused.err;
  dir.write("raw/train.txt", dir.read("raw/train.txt") + "e1\tr1\te2\n");
  refused = tool("kgsparse-run", dir.path(), kRunArgs);
  EXPECT_NE(refused.err.find("other input files in raw"), std::string::npos) << refused.err;
}

// The lines of text that start with prefix, in order.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  return found;
}

// Each step that ran is a line of logs/times.txt, in the order they ran,
// with its seconds; the closing summary sums this run's steps by kind; a
// run again with every step done before adds no line and says no times.
TEST(RunTool, StepTimesInTheLogAndTheSummary) {
  TempDir dir;
  write_raw(dir);
  std::vector<std::string> args = kRunArgs;
  args[5] = "20";        // --epochs 20, saved every 10
  args.back() = "2";     // --patience 2: each stretch judged
  RunResult run = tool("kgsparse-run", dir.path(), args);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string times = dir.read("run/logs/times.txt");
  const char* const steps[] = {"import",        "patterns",        "pre-training",         "judging start vectors",
                               "training to epoch 9", "judging epoch 9", "training to epoch 19", "judging epoch 19",
                               "evaluation"};
  std::istringstream lines(times);
  std::string line;
  for (const char* step : steps) {
    ASSERT_TRUE(std::getline(lines, line)) << times;
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    EXPECT_EQ(line.substr(0, tab), step) << times;
    char* end = nullptr;
    const double seconds = std::strtod(line.c_str() + tab + 1, &end);
    EXPECT_GE(seconds, 0.0) << line;
    EXPECT_STREQ(end, " s") << line;
  }
  EXPECT_FALSE(std::getline(lines, line)) << times;
  const std::vector<std::string> said = lines_starting(run.err, "kgsparse-run: times: ");
  ASSERT_EQ(said.size(), 1u) << run.err;
  for (const char* kind : {"times: import ", ", patterns ", ", pre-training ", ", training ", " (2 runs), judging ",
                           " (3), evaluation ", " in all (each step in run/logs/times.txt)"})
    EXPECT_NE(said[0].find(kind), std::string::npos) << kind << "\n" << said[0];

  RunResult again = tool("kgsparse-run", dir.path(), args);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(dir.read("run/logs/times.txt"), times);
  EXPECT_TRUE(lines_starting(again.err, "kgsparse-run: times: ").empty()) << again.err;
}

// On a terminal each step's progress line reaches it, while the step's log
// keeps only its lines: the pre-training's, the trainer's and the
// evaluation's progress, under a pseudo-terminal made by script(1).
TEST(RunTool, OnATerminalEachStepShowsItsProgress) {
  if (std::system("command -v script > /dev/null") != 0) GTEST_SKIP() << "script(1) is not installed";
  TempDir dir;
  write_raw(dir);
  const std::string command = "cd '" + dir.path() + "' && script -qec \"'" + KGSPARSE_TOOLS_DIR +
                              "/kgsparse-run' --input raw --output run --epochs 20 --save-every 10 --init-epochs 5 "
                              "--size 16 --batches 20 --patience 0\" /dev/null > terminal.txt 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << dir.read("terminal.txt");
  const std::string terminal = dir.read("terminal.txt");
  for (const char* line : {"\r\033[Kkgsparse-init: epoch 5 of 5", "\r\033[Kkgsparse: epoch 19 (0 to 19)",
                           "\r\033[Kkgsparse-eval: epoch 19"})
    EXPECT_NE(terminal.find(line), std::string::npos) << line << "\n" << terminal;
  for (const char* log : {"logs/train.err", "logs/init.txt", "logs/evaluate.txt"})
    EXPECT_EQ(dir.read(std::string("run/") + log).find('\r'), std::string::npos) << log;
  // The evaluation's settings line leaves out the size it takes from the files.
  EXPECT_EQ(dir.read("run/logs/evaluate.txt").find("--size"), std::string::npos) << dir.read("run/logs/evaluate.txt");
}

// A run that failed before training started can be mended: the rerun
// with other settings redoes the steps from the first one they change.
TEST(RunTool, AFailedRunIsMendedByRunningAgain) {
  TempDir dir;
  write_raw(dir);
  std::vector<std::string> args = kRunArgs;
  args.insert(args.end(), {"--format", "numbered"});
  RunResult wrong_format = tool("kgsparse-run", dir.path(), args);
  EXPECT_EQ(wrong_format.status, 1);
  // An epoch file of another run in the model folder: the trainer refuses to mix them.
  dir.write("run/model/entity2vec.bern5", "stray\n");
  RunResult refused = tool("kgsparse-run", dir.path(), kRunArgs);
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_NE(refused.err.find("the training step failed"), std::string::npos) << refused.err;
  fs::remove(dir.path() + "/run/model/entity2vec.bern5");
  std::vector<std::string> mended = kRunArgs;
  mended.insert(mended.end(), {"--theta-min", "0.5"});
  RunResult run = tool("kgsparse-run", dir.path(), mended);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("--theta-min 0.3, this run has --theta-min 0.5, "
                         "before training started: the patterns step and those after it run again"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("[2/5] sparse patterns\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("[1/5] import: done before"), std::string::npos) << run.err;
  mended[3] = "fresh";
  ASSERT_EQ(tool("kgsparse-run", dir.path(), mended).status, 0);
  for (const char* file : {"data/set_num_l.txt", "data/entity2vec.bern", "model/entity2vec.bern39"})
    EXPECT_EQ(dir.read("run/" + std::string(file)), dir.read("fresh/" + std::string(file))) << file;
}

TEST(RunTool, MoreEpochsGrowTheRunToTheBytesOfOneLongRun) {
  TempDir dir;
  write_raw(dir);
  std::vector<std::string> longer = kRunArgs;
  longer[5] = "60";
  ASSERT_EQ(tool("kgsparse-run", dir.path(), kRunArgs).status, 0);
  RunResult grown = tool("kgsparse-run", dir.path(), longer);
  ASSERT_EQ(grown.status, 0) << grown.err;
  EXPECT_NE(grown.err.find("training (continued from its checkpoint)"), std::string::npos) << grown.err;
  longer[3] = "whole";
  ASSERT_EQ(tool("kgsparse-run", dir.path(), longer).status, 0);
  for (const char* file : {"model/entity2vec.bern59", "model/A_h.bern49", "model/relation2vec.bern39", "logs/train.log",
                           "evaluation/epochs.csv"})
    EXPECT_EQ(dir.read("run/" + std::string(file)), dir.read("whole/" + std::string(file))) << file;
}

TEST(RunTool, StopsEarlyByPatience) {
  // Judgements in epoch order, the start vectors first: stopped once
  // patience judgements came after the first of the best.
  const struct {
    std::vector<double> figures;
    int patience;
    bool stopped;
  } cases[] = {
      {{0.5, 0.4, 0.3}, 2, true},  {{0.5, 0.4, 0.3}, 3, false}, {{0.5, 0.6, 0.6}, 1, true},
      {{0.5, 0.6, 0.7}, 1, false}, {{0.5, 0.4, 0.3}, 0, false}, {{}, 1, false},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<int, double>> judged;
    for (std::size_t n = 0; n < c.figures.size(); ++n) judged.push_back({static_cast<int>(n) * 10 - 1, c.figures[n]});
    EXPECT_EQ(stopped_early(judged, c.patience), c.stopped) << c.patience << " " << c.figures.size();
  }

  // A margin of 0 leaves little to learn: the start vectors stay best,
  // patience 2 stops after two stretches, says so, and keeps the start
  // vectors as the model.
  TempDir dir;
  write_raw(dir);
  std::vector<std::string> args{"--input",       "raw", "--output",   "run", "--epochs",  "200", "--save-every", "10",
                                "--init-epochs", "5",   "--batches",  "20",  "--threads", "2",   "--size",       "16",
                                "--margin",      "0",   "--patience", "2"};
  RunResult stopped = tool("kgsparse-run", dir.path(), args);
  ASSERT_EQ(stopped.status, 0) << stopped.err;
  EXPECT_NE(dir.read("run/logs/stopped.txt")
                .find("stopped after epoch 19: 2 judgements in a row did not improve the "
                      "validation mrr of the start vectors"),
            std::string::npos)
      << dir.read("run/logs/stopped.txt");
  EXPECT_FALSE(dir.exists("run/model/entity2vec.bern29"));
  RunRecord record = RunRecord::read(dir.path() + "/run/model/run.json");
  EXPECT_EQ(record.number_of("best_epoch"), -1);
  EXPECT_EQ(record.string_of("best_model"), "start vectors");
  EXPECT_EQ(record.string_of("pipeline patience"), "2");
  EXPECT_NE(dir.read("run/evaluation/evaluation.txt").find("no trained epoch beat the start vectors"),
            std::string::npos);
  RunResult predicted = tool("kgsparse-predict", dir.path(), {"--run", "run", "tails", "e1", "r1", "--top", "1"});
  ASSERT_EQ(predicted.status, 0) << predicted.err;
  EXPECT_NE(predicted.err.find("kgsparse-predict: the start vectors of run"), std::string::npos) << predicted.err;
  // More patience continues the same run to the bytes of one run without a stop.
  args.back() = "1000";
  RunResult continued = tool("kgsparse-run", dir.path(), args);
  ASSERT_EQ(continued.status, 0) << continued.err;
  EXPECT_FALSE(dir.exists("run/logs/stopped.txt"));
  args[3] = "whole";
  args.back() = "0";
  ASSERT_EQ(tool("kgsparse-run", dir.path(), args).status, 0);
  for (const char* file : {"model/entity2vec.bern199", "model/A_t.bern109", "logs/train.log", "evaluation/epochs.csv",
                           "evaluation/evaluation.txt"})
    EXPECT_EQ(dir.read("run/" + std::string(file)), dir.read("whole/" + std::string(file))) << file;
}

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

// A run folder moved or copied reads its own data; data that changed under
// a run is refused, naming the file.
TEST(RunTool, MovedAndCopiedRunFoldersReadTheirOwnData) {
  TempDir dir;
  write_raw(dir);
  ASSERT_EQ(tool("kgsparse-run", dir.path(), kRunArgs).status, 0);
  const std::vector<std::string> query{"--run", "", "--format", "tsv", "tails", "e1", "r1", "--top", "3"};
  auto ask = [&](const std::string& run) {
    std::vector<std::string> args = query;
    args[1] = run;
    return tool("kgsparse-predict", dir.path(), args);
  };
  RunResult before = ask("run");
  ASSERT_EQ(before.status, 0) << before.err;
  fs::rename(dir.path() + "/run", dir.path() + "/moved");
  RunResult moved = ask("moved");
  ASSERT_EQ(moved.status, 0) << moved.err;
  EXPECT_EQ(moved.out, before.out);
  RunResult judged = tool("kgsparse-eval", dir.path(), {"--run", "moved", "--epochs", "last", "--no-link"});
  EXPECT_EQ(judged.status, 0) << judged.err;
  fs::copy(dir.path() + "/moved", dir.path() + "/copy", fs::copy_options::recursive);
  dir.write("copy/data/train.txt", dir.read("copy/data/train.txt") + "e1\tr1\te2\n");
  RunResult changed = ask("copy");
  EXPECT_EQ(changed.status, 1);
  EXPECT_NE(changed.err.find("copy/model/run.json: copy/data/train.txt is not the file the run was trained on"),
            std::string::npos)
      << changed.err;
  EXPECT_EQ(tool("kgsparse-eval", dir.path(), {"--run", "copy", "--epochs", "last"}).status, 1);
  EXPECT_EQ(ask("moved").out, before.out);  // the original is untouched
}

// Links planted at the names of a run's logs and evaluation are replaced,
// never written through.
TEST(RunTool, LinksAtTheRunsFileNamesAreNeverFollowed) {
  TempDir dir;
  write_raw(dir);
  dir.write("outside/victim", "keep me\n");
  for (const char* name : {"logs/import.txt", "logs/train.log", "logs/train.err", "evaluation/evaluation.txt"}) {
    fs::create_directories(fs::path(dir.path() + "/run/" + name).parent_path());
    fs::create_symlink(dir.path() + "/outside/victim", dir.path() + "/run/" + name);
  }
  RunResult run = tool("kgsparse-run", dir.path(), kRunArgs);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.read("outside/victim"), "keep me\n");
  for (const char* name : {"logs/import.txt", "logs/train.log", "logs/train.err", "evaluation/evaluation.txt"})
    EXPECT_FALSE(fs::is_symlink(dir.path() + "/run/" + name)) << name;
  EXPECT_NE(dir.read("run/evaluation/evaluation.txt").find("best: "), std::string::npos);
}

// What a step warns of reaches the one who runs the pipeline.
TEST(RunTool, StepWarningsReachTheUser) {
  TempDir dir;
  dir.write("raw/train.txt", "a\tr\tb\nb\tr\tc\nc\tr\td\nd\tr\te\ne\tr\ta\n");
  RunResult run = tool(
      "kgsparse-run", dir.path(),
      {"--input", "raw", "--output", "run", "--epochs", "4", "--save-every", "2", "--size", "4", "--init-epochs", "2",
       "--batches", "100"});  // given: not fitted to the five triples
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("kgsparse-run: [training] kgsparse: warning: run/data/train.txt: 5 triples are fewer than the "
                         "100 batches of an epoch: every batch is empty and nothing is trained"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("kgsparse-run: warning: run/data/valid.txt: no validation triples to judge epochs by: "
                         "--patience 3 stops nothing"),
            std::string::npos)
      << run.err;
}

// As the first process of a container (pid 1), a run's steps still know
// their parent is alive.
TEST(RunTool, RunsAsTheFirstProcessOfAPidNamespace) {
  TempDir dir;
  write_raw(dir);
  if (run_program(dir.path(), {"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "/bin/true"}).status != 0)
    GTEST_SKIP() << "no pid namespaces here";
  std::vector<std::string> args{"/usr/bin/unshare", "--pid", "--fork", "--mount-proc",
                                std::string(KGSPARSE_TOOLS_DIR) + "/kgsparse-run"};
  args.insert(args.end(), kRunArgs.begin(), kRunArgs.end());
  RunResult run = run_program(dir.path(), args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(dir.exists("run/model/entity2vec.bern39"));
}

TEST(RunTool, KilledDuringTrainingEndsWithTheFilesOfAWholeRun) {
  TempDir dir;
  write_raw(dir);
  std::vector<std::string> args = kRunArgs;
  args[5] = "400";
  ASSERT_EQ(tool("kgsparse-run", dir.path(), args).status, 0);
  std::vector<std::string> killed_args = args;
  killed_args[3] = "killed";
  ProcessControl control;
  control.signal = SIGKILL;
  control.signal_after_file = dir.path() + "/killed/model/entity2vec.bern19";
  RunResult killed = tool("kgsparse-run", dir.path(), killed_args, control);
  ASSERT_EQ(killed.signal, SIGKILL);
  // Ctrl-C says where the run stopped and how to go on.
  std::vector<std::string> stopped_args = args;
  stopped_args[3] = "stopped";
  control.signal = SIGINT;
  control.signal_after_file = dir.path() + "/stopped/model/entity2vec.bern19";
  RunResult stopped = tool("kgsparse-run", dir.path(), stopped_args, control);
  EXPECT_EQ(stopped.signal, SIGINT);
  EXPECT_NE(stopped.err.find("kgsparse-run: interrupted in the training step; stopped keeps what was done; continue "
                             "with:\n  " +
                             std::string(KGSPARSE_TOOLS_DIR) + "/kgsparse-run --input raw --output stopped"),
            std::string::npos)
      << stopped.err;
  // The trainer ends with the run that started it.
  for (int waited = 0; waited < 200 && !dir.exists("killed/model/kgsparse.checkpoint"); ++waited) usleep(10000);
  usleep(200000);
  RunResult resumed = tool("kgsparse-run", dir.path(), killed_args);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_NE(resumed.err.find("training (continued from its checkpoint)"), std::string::npos) << resumed.err;
  for (const char* file : {"model/entity2vec.bern399", "model/A_t.bern399", "model/relation2vec.bern199"})
    EXPECT_EQ(dir.read("killed/" + std::string(file)), dir.read("run/" + std::string(file))) << file;
  for (int waited = 0; waited < 200 && !dir.exists("stopped/model/kgsparse.checkpoint"); ++waited) usleep(10000);
  usleep(200000);
  RunResult continued = tool("kgsparse-run", dir.path(), stopped_args);
  ASSERT_EQ(continued.status, 0) << continued.err;
  EXPECT_EQ(dir.read("stopped/model/entity2vec.bern399"), dir.read("run/model/entity2vec.bern399"));
}

// A four-entity model written by hand: size 2, identity matrices, so that a
// triple's distance is |t - h - r|, summed over both components.
void write_hand_run(const TempDir& dir) {
  write_hand_data(dir, {"a", "b", "c", "d"});
  dir.write("run/entity2vec.bern5", "0\t0\t\n1\t0\t\n0.5\t0\t\n0\t3\t\n");
  dir.write("run/relation2vec.bern5", "1\t0\t\n");
  dir.write("run/A_h.bern5", "1\t0\t\n0\t1\t\n");
  dir.write("run/A_t.bern5", "1\t0\t\n0\t1\t\n");
  dir.write("run/run.json",
            "{\n  \"data\": \"" + dir.path() + "/data\",\n  \"method\": \"bern\",\n  \"saved\": [5]\n}\n");
}

// Two models of other patterns stand side by side in one process, each
// scored by its own: the tools no longer score through the trainer's
// global pattern tables.
TEST(ModelValue, TwoModelsWithOtherPatternsScoreApart) {
  TempDir full, diagonal;
  for (const TempDir* dir : {&full, &diagonal}) {
    write_hand_run(*dir);
    dir->write("run/A_h.bern5", "1\t2\t\n3\t4\t\n");
  }
  // Row i of every relation lists component i alone.
  std::string rows;
  for (int n = 0; n < 11 * 20; ++n) rows += n % 20 == 0 ? "1 0\n" : "1 1\n";
  diagonal.write("data/set_num_l.txt", rows);
  diagonal.write("data/set_num_r.txt", rows);
  EvalData full_data = load_eval_data(full.path() + "/data", 2);
  Model full_model;
  load_epoch(full_model, full.path() + "/run", "bern", 5, 2, full_data);
  EvalData diagonal_data = load_eval_data(diagonal.path() + "/data", 2);
  Model diagonal_model;
  load_epoch(diagonal_model, diagonal.path() + "/run", "bern", 5, 2, diagonal_data);
  const Model copy = full_model;
  // Head d = (0, 3), tail b = (1, 0), relation (1, 0). Full rows: the head
  // projects to (0 * 1 + 3 * 3, 0 * 2 + 3 * 4) = (9, 12); diagonal rows to
  // (0 * 1, 3 * 4) = (0, 12). The tail projects to (1, 0) either way.
  EXPECT_EQ(full_model.distance(3, 0, 1), std::fabs(1 - 9 - 1.0) + std::fabs(0 - 12 - 0.0));
  EXPECT_EQ(diagonal_model.distance(3, 0, 1), std::fabs(1 - 0 - 1.0) + std::fabs(0 - 12 - 0.0));
  EXPECT_EQ(copy.distance(3, 0, 1), full_model.distance(3, 0, 1));
}

// The evaluation records the best model in run.json only when asked, and
// only under the run folder's lock: not while a run trains into it, which
// it names. A look without --record reads the run while it trains.
TEST(EvalTool, RecordsTheBestModelOnlyUnderTheRunFoldersLock) {
  TempDir dir;
  write_hand_run(dir);
  const std::string before = dir.read("run/run.json");
  {
    const FolderLock training(dir.path() + "/run");
    RunResult refused = tool("kgsparse-eval", dir.path(), {"--run", "run", "--record"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("run: another run is writing into this folder (process " + std::to_string(getpid()) +
                               " ("),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("kgsparse_tests"), std::string::npos) << refused.err;  // the holder's command
    EXPECT_EQ(dir.read("run/run.json"), before);
    RunResult look = tool("kgsparse-eval", dir.path(), {"--run", "run"});
    EXPECT_EQ(look.status, 0) << look.err;
    EXPECT_NE(look.out.find("best: epoch 5"), std::string::npos) << look.out;
  }
  EXPECT_EQ(dir.read("run/run.json"), before);
  RunResult run = tool("kgsparse-eval", dir.path(), {"--run", "run", "--record"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(dir.read("run/run.json").find("\"best_epoch\": 5"), std::string::npos) << dir.read("run/run.json");
  // Its plots into the run folder itself, as run_example.sh puts them: the lock it holds is its own.
  RunResult beside = tool("kgsparse-eval", dir.path(), {"--run", "run", "--record", "--plots", "run"});
  ASSERT_EQ(beside.status, 0) << beside.err;
  EXPECT_TRUE(dir.exists("run/accuracy.svg"));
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

TEST(RunRecord, StringsReadBackAsWrittenAndOtherEscapesAreRefused) {
  TempDir dir;
  RunRecord written;
  written.set_string("name", std::string("tab\there \"quoted\" \\ and \x01", 22));
  written.write(dir.path() + "/run.json");
  EXPECT_EQ(RunRecord::read(dir.path() + "/run.json").string_of("name"), written.string_of("name"));
  const struct {
    const char* value;
    const char* error;
  } cases[] = {
      {"\"a\\uZZZZ\"", "run.json: \"name\" holds the escape '\\uZZZZ', which no record writes"},
      {"\"a\\u12\"", "run.json: \"name\" holds the escape '\\u'"},
      {"\"a\\u0100\"", "run.json: \"name\" holds the escape '\\u0100'"},
  };
  for (const auto& c : cases) {
    dir.write("run.json", std::string("{\n  \"name\": ") + c.value + "\n}\n");
    try {
      RunRecord::read(dir.path() + "/run.json").string_of("name");
      ADD_FAILURE() << c.value << " was read";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

TEST(ExportTool, NamedVectorsAndNumPyFilesReadBack) {
  TempDir dir;
  write_hand_run(dir);
  RunResult run = tool("kgsparse-export", dir.path(), {"--run=run", "--output", "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.read("out/metadata.tsv"), "a\nb\nc\nd\n");
  EXPECT_EQ(dir.read("out/vectors.tsv"), "0\t0\n1\t0\n0.5\t0\n0\t3\n");
  EXPECT_EQ(dir.read("out/entities.w2v.txt"), "4 2\na 0 0\nb 1 0\nc 0.5 0\nd 0 3\n");
  std::vector<long> shape;
  std::vector<double> values = read_npy(dir.path() + "/out/entity_vectors.npy", shape);
  EXPECT_EQ(shape, (std::vector<long>{4, 2}));
  EXPECT_EQ(values, (std::vector<double>{0, 0, 1, 0, 0.5, 0, 0, 3}));
  values = read_npy(dir.path() + "/out/A_h.npy", shape);
  EXPECT_EQ(shape, (std::vector<long>{1, 2, 2}));
  EXPECT_EQ(values, (std::vector<double>{1, 0, 0, 1}));
  const std::string bytes = dir.read("out/relation_vectors.npy");
  EXPECT_EQ(bytes.substr(0, 6), "\x93NUMPY");
  EXPECT_EQ((bytes.size() - 2 * sizeof(double)) % 64, 0u);  // the header pads to 64 bytes
}

// The steps' consoles: what they said on standard error, times included,
// which a continue says anew; and the steps' times.
bool step_console(const std::string& name) {
  for (const char* console : {"logs/import.txt", "logs/patterns.txt", "logs/init.txt", "logs/judge.txt",
                              "logs/evaluate.txt", "logs/train.err", "logs/times.txt"})
    if (name == console) return true;
  return false;
}

// Every file of a run folder below folder, by path, with its bytes; the
// steps' consoles aside.
std::map<std::string, std::string> run_files(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    if (entry.is_regular_file() && !step_console(name)) files[name] = read_file(entry.path().string());
  }
  return files;
}

// kgsparse-run, or the trainer or the evaluation it runs, stopped before any
// of its writes: the same command continues it to the bytes of the
// uninterrupted run, its console log and plots included.
TEST(StopAnywhere, EveryWriteBoundaryOfThePipelineContinuesToTheSameBytes) {
  std::vector<std::string> at_once = kRunArgs;
  at_once[5] = "20";  // --epochs 20, saved every 10
  // In stretches of 10 epochs, each judged.
  std::vector<std::string> stretches = kRunArgs;
  stretches[5] = "30";
  stretches.back() = "2";
  for (const std::vector<std::string>& args : {at_once, stretches}) {
    SCOPED_TRACE(args[5] + " epochs");
    TempDir whole_dir;
    write_raw(whole_dir);
    RunResult whole = tool("kgsparse-run", whole_dir.path(), args);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::map<std::string, std::string> expected = run_files(whole_dir.path() + "/run");
    for (const char* program : {"kgsparse-run", "kgsparse", "kgsparse-eval"}) {
      int stops = 0;
      for (int write = 1;; ++write) {
        SCOPED_TRACE(testing::Message() << program << " stopped before write " << write);
        TempDir dir;
        write_raw(dir);
        ProcessControl control;
        control.env = {{"KGSPARSE_STOP_AT_WRITE", std::string(program) + ":" + std::to_string(write)}};
        RunResult stopped = tool("kgsparse-run", dir.path(), args, control);
        if (stopped.status == 0) break;  // past the program's last write
        ++stops;
        RunResult continued = tool("kgsparse-run", dir.path(), args);
        ASSERT_EQ(continued.status, 0) << continued.err;
        const std::map<std::string, std::string> files = run_files(dir.path() + "/run");
        std::vector<std::string> names, expected_names;
        for (const auto& [name, bytes] : files) names.push_back(name);
        for (const auto& [name, bytes] : expected) expected_names.push_back(name);
        ASSERT_EQ(names, expected_names);
        for (const auto& [name, bytes] : expected) EXPECT_EQ(files.at(name), bytes) << name;
      }
      EXPECT_GT(stops, 3) << program;
    }
  }
}

// kgsparse-run killed while it trains, and run again at once: the step it
// left ends by its pipeline's end, and the new run waits for that instead
// of taking it for another run writing.
TEST(StopAnywhere, ARunStartedAtOnceAfterAKillWaitsForTheDyingStep) {
  std::vector<std::string> args = kRunArgs;
  args[5] = "1000000";  // training that outlasts the test
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    TempDir dir;
    write_raw(dir);
    ProcessControl control;
    control.signal = SIGKILL;
    control.signal_after_file = dir.path() + "/run/model/kgsparse.checkpoint";
    RunResult killed = tool("kgsparse-run", dir.path(), args, control);
    ASSERT_EQ(killed.signal, SIGKILL) << killed.err;
    // The next run's trainer stops at its first write: its step fails, and
    // only for that.
    ProcessControl stop;
    stop.env = {{"KGSPARSE_STOP_AT_WRITE", "kgsparse:1"}};
    RunResult again = tool("kgsparse-run", dir.path(), args, stop);
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("the training step failed (status 137)"), std::string::npos) << again.err;
    EXPECT_EQ(again.err.find("another run is writing"), std::string::npos) << again.err;
  }
  // A step that takes a moment to end holds the model folder when the run
  // starts: the run waits for it.
  TempDir dir;
  write_raw(dir);
  fs::create_directories(dir.path() + "/run/model");
  int held[2];
  ASSERT_EQ(pipe(held), 0);
  const pid_t step = fork();
  ASSERT_GE(step, 0);
  if (step == 0) {
    const FolderLock lock(dir.path() + "/run/model");
    if (write(held[1], "x", 1) != 1) _exit(1);
    usleep(400000);
    _exit(0);
  }
  char said;
  ASSERT_EQ(read(held[0], &said, 1), 1);
  RunResult waited = tool("kgsparse-run", dir.path(), kRunArgs);
  EXPECT_EQ(waited.status, 0) << waited.err;
  ASSERT_EQ(waitpid(step, nullptr, 0), step);
  close(held[0]);
  close(held[1]);
}

// An export that cannot write one of its files, whichever it is, leaves
// the export before it whole: no file of one epoch beside another's.
TEST(ExportTool, AnExportThatFailsAtAnyFileLeavesTheOldOne) {
  TempDir dir;
  write_hand_run(dir);
  ASSERT_EQ(tool("kgsparse-export", dir.path(), {"--run=run", "--output", "out"}).status, 0);
  const std::vector<std::string> names = dir.list("out");
  ASSERT_EQ(names.size(), 10u);
  for (const std::string& blocked : names) {
    SCOPED_TRACE(blocked);
    TempDir copy;
    fs::copy(dir.path(), copy.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Another model in the run, so that a whole export would differ.
    copy.write("run/entity2vec.bern5", "9\t9\t\n9\t9\t\n9\t9\t\n9\t9\t\n");
    fs::remove(copy.path() + "/out/" + blocked);
    copy.write("out/" + blocked + "/in-the-way", "");
    RunResult failed = tool("kgsparse-export", copy.path(), {"--run=run", "--output", "out"});
    EXPECT_EQ(failed.status, 1) << failed.err;
    for (const std::string& name : names)
      if (name != blocked) {
        EXPECT_EQ(copy.read("out/" + name), dir.read("out/" + name)) << name;
      }
    EXPECT_EQ(copy.list("out"), names);
  }
}

TEST(Install, EveryProgramLandsInBin) {
  TempDir dir;
  const std::string build = fs::path(KGSPARSE_BIN).parent_path().string();
  const std::string command = "cmake --install '" + build + "' --prefix '" + dir.path() + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const char* program : {"kgsparse", "kgsparse-import", "kgsparse-patterns", "kgsparse-init", "kgsparse-eval",
                              "kgsparse-predict", "kgsparse-export", "kgsparse-run"})
    EXPECT_TRUE(fs::exists(dir.path() + "/bin/" + program)) << program;
}

}  // namespace
