// The run-control options: how many epochs, which folders, which files stay,
// and resuming a stopped run byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/fixture.h"
#include "util/cores.h"
#include "util/run_record.h"

using namespace kgsparse;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> files_of(int epoch) {
  std::string e = std::to_string(epoch);
  return {"A_h.bern" + e, "A_t.bern" + e, "entity2vec.bern" + e, "relation2vec.bern" + e};
}

// The sorted names expected for these saved epochs in an output folder, with
// the checkpoint, or in the working folder (the four text files alone).
std::vector<std::string> expected_files(const std::vector<int>& epochs, bool checkpoint) {
  std::vector<std::string> names;
  for (int e : epochs) {
    for (const std::string& name : files_of(e)) names.push_back(name);
    if (checkpoint) names.push_back("model.bern" + std::to_string(e));
  }
  if (checkpoint) names.insert(names.end(), {"kgsparse.checkpoint", "run.json"});
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RunControl, EpochsSaveEveryAndKeepLastLeaveExactlyTheirFiles) {
  struct Case {
    std::vector<std::string> args;
    int epoch_lines;
    std::vector<int> saved;
  };
  const Case cases[] = {
      {{"-epochs", "3"}, 3, {0, 1, 2}},
      {{"-epochs", "10", "-save-every", "4"}, 10, {3, 7, 9}},
      {{"-epochs", "5", "-keep-last", "2"}, 5, {3, 4}},
      {{"-epochs", "12", "-save-every", "5", "-keep-last", "1"}, 12, {11}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    small_data(250).write(dir);
    std::vector<std::string> args{"-seed", "2", "-output", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult run = run_kgsparse(dir.path() + "/run", args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(epoch_lines(run.out).size(), static_cast<std::size_t>(c.epoch_lines));
    EXPECT_EQ(dir.list("run/out"), expected_files(c.saved, true)) << c.args[1];
    EXPECT_NE(run.err.find("epochs (0 to " + std::to_string(c.epoch_lines - 1) + ")"), std::string::npos) << run.err;
  }
}

// The threads a run trains on, as run.json records them: a given count up
// to one per 64 samples of a batch, the default count up to one per 128.
TEST(RunControl, ThreadsFitTheBatches) {
  const int fitted = std::min(default_training_threads(), 1000 / 128);
  struct Case {
    std::vector<std::string> args;
    int triples;
    long threads;
  };
  const Case cases[] = {
      {{"-batches", "1"}, 1000, fitted},                          // the default, fitted to 1,000 samples
      {{"-batches", "1", "-threads", "13"}, 1000, 13},              // given: up to 1000 / 64
      {{"-batches", "1", "-threads", "40"}, 1000, 1000 / 64},       // given beyond the batch's share
      {{"-batches", "1"}, 4000, std::min(default_training_threads(), 4000 / 128)},
      {{"-batches", "10", "-threads", "4"}, 300, 1},                // 30 samples a batch
  };
  for (const Case& c : cases) {
    TempDir dir;
    // As many entities as samples of a batch, each with its start vector.
    DataSet data = small_data_with_entities(c.triples, c.triples);
    std::ostringstream vectors;
    for (int e = 0; e < c.triples; ++e) {
      for (int i = 0; i < 20; ++i) vectors << ((e * 7 + i * 3) % 11 - 5) * 0.05 << " ";
      vectors << "\n";
    }
    data.entity2vec = vectors.str();
    data.write(dir);
    std::vector<std::string> args{"-seed", "2", "-output", "out", "-epochs", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult run = run_kgsparse(dir.path() + "/run", args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(RunRecord::read(dir.path() + "/run/out/run.json").number_of("threads"), c.threads)
        << c.triples << " " << c.args.back();
  }
}

// A run in the working folder removes the temporary files that a killed
// run left of its own files there, and nothing else of the user's.
TEST(RunControl, TheWorkingFolderLosesOnlyAKilledRunsTemporaryFiles) {
  TempDir dir;
  small_data(250).write(dir);
  const pid_t ended = fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) _exit(0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const std::string dead = std::to_string(ended);
  dir.write("run/entity2vec.bern7.tmp." + dead + ".3", "a killed run's");
  dir.write("run/notes.txt.tmp." + dead + ".1", "the user's");
  RunResult run = run_kgsparse(dir.path() + "/run", {"-seed", "1", "-epochs", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(dir.exists("run/entity2vec.bern7.tmp." + dead + ".3"));
  EXPECT_TRUE(dir.exists("run/notes.txt.tmp." + dead + ".1"));
}

TEST(RunControl, DataAndOutputFoldersFromAnyWorkingFolder) {
  TempDir dir;
  small_data(250).write(dir);
  RunResult run = run_kgsparse(dir.path(), {"-seed", "2", "-epochs", "2", "-data", dir.path() + "/data", "-output",
                                            dir.path() + "/made/on/the/way"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.list("made/on/the/way"), expected_files({0, 1}, true));
  // Same bytes as a plain run in a working folder beside ../data.
  RunResult plain = run_kgsparse(dir.path() + "/run", {"-seed", "2"});
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(dir.read("made/on/the/way/entity2vec.bern1"), dir.read("run/entity2vec.bern1"));
  std::vector<std::string> plain_lines = epoch_lines(plain.out);
  EXPECT_EQ(epoch_lines(run.out), std::vector<std::string>(plain_lines.begin(), plain_lines.begin() + 2));
  // A plain run keeps no checkpoint.
  EXPECT_FALSE(dir.exists("run/kgsparse.checkpoint"));
}

TEST(RunControl, BadValuesAndMissingValuesAreRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"-epochs", "0"}, "", "kgsparse: error: -epochs: '0' is not a whole number of at least 1"},
      {{"-epochs", "3x"}, "", "kgsparse: error: -epochs: '3x' is not a whole number of at least 1"},
      {{"-save-every", "-2"}, "", "kgsparse: error: -save-every: '-2' is not a whole number of at least 1"},
      {{"-keep-last", "zero"}, "", "kgsparse: error: -keep-last: 'zero' is not"},
      {{"-epochs", "4", "-output"}, "Argument missing for -output\n", ""},
      {{"-keep-last"}, "Argument missing for -keep-last\n", ""},
      {{"-resume"}, "", "kgsparse: error: kgsparse.checkpoint: cannot open the checkpoint to resume from"},
      // A size of no number would train a model of size 0; words that are
      // no option's value would be silently ignored.
      {{"-size", "abc"}, "", "kgsparse: error: -size: 'abc' is not a number"},
      {{"/data/dir", "-epochs", "2"}, "", "kgsparse: error: /data/dir: not an option: the trainer takes options alone"},
      {{"help"}, "", "kgsparse: error: help: not an option; did you mean -help? (see -help)"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    small_data(250).write(dir);
    RunResult run = run_kgsparse(dir.path() + "/run", c.args);
    EXPECT_EQ(run.status, 1) << c.args[0];
    EXPECT_EQ(run.out, c.out) << c.args[0];
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_TRUE(dir.list("run").empty());
  }
}

TEST(RunControl, HelpListsEveryOptionWithDefault) {
  TempDir dir;
  RunResult run = run_kgsparse(dir.path(), {"-size", "-help"});
  EXPECT_EQ(run.status, 0);
  for (const char* option : {"-size N", "-margin N", "-method N", "-seed N", "-epochs N", "-data DIR", "-output DIR",
                             "-save-every N", "-keep-last K", "-resume", "-help"})
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  for (const char* value : {"(default: 20)", "(default: 4)", "(default: 1000)", "(default: ../data)", "(default: 1)"})
    EXPECT_NE(run.out.find(value), std::string::npos) << value;
}

class Resume : public ::testing::Test {
 protected:
  void SetUp() override {
    small_data(250).write(dir_);
    whole_ = run_kgsparse(dir_.path() + "/run", {"-seed", "9", "-epochs", "6", "-output", "whole"});
    ASSERT_EQ(whole_.status, 0) << whole_.err;
  }
  // Every epoch file of run/OUT equals the uninterrupted run's.
  void expect_same_files(const std::string& out) {
    std::vector<std::string> files = dir_.list("run/whole");
    EXPECT_EQ(dir_.list("run/" + out), files);
    for (const std::string& name : files)
      if (name != "kgsparse.checkpoint") {
        EXPECT_EQ(dir_.read("run/" + out + "/" + name), dir_.read("run/whole/" + name)) << name;
      }
  }
  TempDir dir_;
  RunResult whole_;
};

TEST_F(Resume, ThreeEpochsThenTheRestIsTheUninterruptedRun) {
  RunResult first = run_kgsparse(dir_.path() + "/run", {"-seed", "9", "-epochs", "3", "-output", "parts"});
  ASSERT_EQ(first.status, 0) << first.err;
  RunResult rest = run_kgsparse(dir_.path() + "/run", {"-epochs", "6", "-output", "parts", "-resume"});
  ASSERT_EQ(rest.status, 0) << rest.err;
  EXPECT_NE(rest.err.find("kgsparse: seed 9\n"), std::string::npos);
  std::vector<std::string> all = epoch_lines(whole_.out);
  EXPECT_EQ(epoch_lines(first.out), std::vector<std::string>(all.begin(), all.begin() + 3));
  EXPECT_EQ(epoch_lines(rest.out), std::vector<std::string>(all.begin() + 3, all.end()));
  expect_same_files("parts");
}

TEST_F(Resume, KilledDuringAWriteResumesToTheSameFiles) {
  // Many entities make the entity file slow to write; the run is killed while
  // epoch 3's is being written.
  TempDir big;
  small_data_with_entities(250, 100000).write(big);
  RunResult whole = run_kgsparse(big.path() + "/run", {"-seed", "4", "-epochs", "6", "-output", "whole"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  ProcessControl control;
  control.signal = SIGKILL;
  control.signal_after_file = big.path() + "/run/killed/entity2vec.bern3.tmp";
  control.file_prefix = true;
  RunResult killed = run_kgsparse(big.path() + "/run", {"-seed", "4", "-epochs", "6", "-output", "killed"}, control);
  ASSERT_EQ(killed.signal, SIGKILL) << killed.err;
  EXPECT_FALSE(big.exists("run/killed/entity2vec.bern3"));
  RunResult resumed = run_kgsparse(big.path() + "/run", {"-epochs", "6", "-output", "killed", "-resume"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  std::vector<std::string> names = big.list("run/killed");
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::string& n) { return n.find(".tmp") != std::string::npos; }),
              names.end());
  EXPECT_EQ(names, big.list("run/whole"));
  for (const std::string& name : big.list("run/whole"))
    if (name != "kgsparse.checkpoint") {
      EXPECT_EQ(big.read("run/killed/" + name), big.read("run/whole/" + name)) << name;
    }
  std::vector<std::string> all = epoch_lines(whole.out);
  EXPECT_EQ(epoch_lines(resumed.out), std::vector<std::string>(all.begin() + 3, all.end()));
}

TEST_F(Resume, RefusesChangedInputsSettingsAndDamagedCheckpoints) {
  RunResult first = run_kgsparse(dir_.path() + "/run", {"-seed", "9", "-epochs", "3", "-output", "parts"});
  ASSERT_EQ(first.status, 0);
  const std::string checkpoint = dir_.path() + "/run/parts/kgsparse.checkpoint";
  std::string good = read_file(checkpoint);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  const Case settings[] = {
      {"margin", {"-margin", "3"}, "the checkpoint was made with -margin 4, this run has 3"},
      {"rate", {"-rate", "0.002"}, "the checkpoint was made with -rate 0.001, this run has 0.002"},
      {"batches", {"-batches", "50"}, "the checkpoint was made with -batches 100, this run has 50"},
      {"size", {"-size", "8"}, "the checkpoint was made with -size 20, this run has 8"},
      {"seed", {"-seed", "10"}, "the checkpoint was made with -seed 9, this run has 10"},
      {"save-every", {"-save-every", "2"}, "the checkpoint was made with -save-every 1, this run has 2"},
      {"self-negatives", {"-self-negatives", "0.5"}, "the checkpoint was made with -self-negatives 0, this run has 0.5"},
      {"start-matrices", {"-start-matrices"}, "the checkpoint was made with -start-matrices not given, this run has given"},
      {"finished", {"-epochs", "3"}, "the run already ended at epoch 2"},
  };
  for (const Case& c : settings) {
    std::vector<std::string> args = c.args;  // an option's first occurrence counts
    args.insert(args.end(), {"-epochs", "6", "-output", "parts", "-resume"});
    RunResult run = run_kgsparse(dir_.path() + "/run", args);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_NE(run.err.find("kgsparse: error: parts/kgsparse.checkpoint: " + c.err), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << c.name;
  }
  auto refused = [&](const std::string& why) {
    RunResult run = run_kgsparse(dir_.path() + "/run", {"-epochs", "6", "-output", "parts", "-resume"});
    EXPECT_EQ(run.status, 1) << why;
    EXPECT_NE(run.err.find(why), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir_.path() + "/run/parts/entity2vec.bern3"));
  };
  std::string damaged = good;
  damaged[damaged.size() / 2] ^= 0x40;
  std::ofstream(checkpoint, std::ios::binary) << damaged;
  refused("its checksum does not match (damaged)");
  std::ofstream(checkpoint, std::ios::binary) << good.substr(0, good.size() - 100);
  refused("it has no end line (truncated?)");
  // Headers edited with the checksum made again: counts out of proportion
  // are refused before anything is allocated or replayed.
  auto with_header = [&](const std::string& key, const std::string& value) {
    std::string text = good;
    std::size_t at = text.find("\n" + key + " ") + 1;
    text.replace(at, text.find('\n', at) - at, key + " " + value);
    std::size_t end = text.rfind("\nend ");
    std::uint64_t h = 14695981039346656037ULL;
    for (std::size_t n = 0; n < end; ++n) h = (h ^ static_cast<unsigned char>(text[n])) * 1099511628211ULL;
    char line[32];
    std::snprintf(line, sizeof line, "\nend %016llx\n", static_cast<unsigned long long>(h));
    return text.substr(0, end) + line;
  };
  std::ofstream(checkpoint, std::ios::binary) << with_header("entity_num", "2000000000");
  refused("its parameters do not fit its header");
  std::ofstream(checkpoint, std::ios::binary) << with_header("random_values", "10000000000000");
  refused("the checkpoint claims 10000000000000 generator values");
  // Counts that these 3 epochs of 200 samples cannot have taken, ten
  // thousand times too many or fewer than their draws alone.
  std::ofstream(checkpoint, std::ios::binary) << with_header("random_values", "40000000");
  refused("the checkpoint claims 40000000 generator values, more than 3 epochs of this data can take");
  std::ofstream(checkpoint, std::ios::binary) << with_header("random_values", "10");
  refused("the checkpoint claims 10 generator values, fewer than 3 epochs of this data can take");
  std::ofstream(checkpoint, std::ios::binary) << with_header("size", "-3");
  refused("its header is out of range");
  fs::remove(checkpoint);
  fs::create_directory(checkpoint);
  refused("kgsparse.checkpoint: cannot open the checkpoint to resume from: it is not a regular file");
  fs::remove(checkpoint);
  ASSERT_EQ(mkfifo(checkpoint.c_str(), 0644), 0);
  refused("kgsparse.checkpoint: cannot open the checkpoint to resume from: it is not a regular file");
  fs::remove(checkpoint);
  std::ofstream(checkpoint, std::ios::binary) << good;
  dir_.write("data/train.txt", read_file(dir_.path() + "/data/train.txt") + "e1 r0 e2\n");
  refused("the input files in ../data differ from those the checkpoint was made from");
}

}  // namespace

namespace {

TEST(RunControl, InterruptSaysWhereTheCheckpointIsAndHowToGoOn) {
  TempDir dir;
  small_data(250).write(dir);
  ProcessControl control;
  control.signal = SIGINT;
  // run.json follows the checkpoint and its note, however slow the disk.
  control.signal_after_file = dir.path() + "/run/out/run.json";
  control.signal_after_ms = 20;
  RunResult run = run_kgsparse(dir.path() + "/run", {"-seed", "5", "-epochs", "100000", "-output", "out"}, control);
  EXPECT_EQ(run.signal, SIGINT);
  EXPECT_NE(run.err.find("kgsparse: interrupted; the checkpoint out/kgsparse.checkpoint holds epoch "),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(" -seed 5 -epochs 100000 -output out -resume\n"), std::string::npos) << run.err;
}

}  // namespace

namespace {

// A run stopped at any instant of its saves (before any rename or removal
// of a file, the checkpoint and run.json included) continues to the bytes
// of the uninterrupted run: with -resume where the folder holds a
// checkpoint, by the same command where it holds nothing yet.
TEST(StopAnywhere, EveryWriteBoundaryOfTheTrainerContinuesToTheSameBytes) {
  TempDir dir;
  small_data(250).write(dir);
  const std::vector<std::string> args{"-seed", "5",          "-epochs", "6",        "-save-every",
                                      "2",     "-keep-last", "2",       "-threads", "2"};
  auto in = [&](const std::string& out) {
    std::vector<std::string> a = args;
    a.insert(a.end(), {"-output", out});
    return a;
  };
  RunResult whole = run_kgsparse(dir.path() + "/run", in("whole"));
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::vector<std::string> names = dir.list("run/whole");
  int stops = 0;
  for (int write = 1;; ++write) {
    SCOPED_TRACE(testing::Message() << "stopped before write " << write);
    const std::string out = "stop" + std::to_string(write);
    ProcessControl control;
    control.env = {{"KGSPARSE_STOP_AT_WRITE", "kgsparse:" + std::to_string(write)}};
    RunResult stopped = run_kgsparse(dir.path() + "/run", in(out), control);
    if (stopped.status == 0) break;  // past the run's last write
    ASSERT_EQ(stopped.signal, SIGKILL) << stopped.err;
    ++stops;
    std::vector<std::string> again = in(out);
    if (dir.exists("run/" + out + "/kgsparse.checkpoint")) again.push_back("-resume");
    RunResult continued = run_kgsparse(dir.path() + "/run", again);
    ASSERT_EQ(continued.status, 0) << continued.err;
    EXPECT_EQ(dir.list("run/" + out), names);
    for (const std::string& name : names)
      EXPECT_EQ(dir.read("run/" + out + "/" + name), dir.read("run/whole/" + name)) << name;
  }
  // The start checkpoint, then per save four epoch files and their binary
  // copy, the checkpoint and run.json, and the removals that -keep-last makes.
  EXPECT_EQ(stops, 1 + 3 * 7 + 5);
}

}  // namespace
