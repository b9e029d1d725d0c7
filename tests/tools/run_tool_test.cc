// kgsparse-run: the whole path in one command, continued, mended, stopped early
// by patience and killed, in a run folder that knows itself.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run/training_stretches.h"
#include "support/fixture.h"
#include "support/run_fixture.h"
#include "util/run_record.h"

using namespace kgsparse;

namespace {

namespace fs = std::filesystem;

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
  // By default the chosen epoch and the last one stay, the others go once judged.
  const int best = record.whole_of("best_epoch", -1);
  EXPECT_EQ(record.integers_of("saved"),
            (best >= 0 && best != 39 ? std::vector<long>{best, 39} : std::vector<long>{39}));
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
  for (const char* kind : {"times: import ", ", patterns ", ", pre-training ", ", training ", " (2 stretches), judging ",
                           " (3 judgements), evaluation ", " in all (each step in run/logs/times.txt)"})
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

}  // namespace
