// kgsparse-run with --partitions: the pipeline trains partitioned, judges
// its saved epochs, and grows a run to the bytes of one long run, as the
// plain trainer's runs do.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fixture.h"
#include "support/run_fixture.h"

namespace {

const std::vector<std::string> kArgs{
    "--input",   "raw", "--output",  "run", "--epochs", "30", "--save-every", "10", "--init-epochs", "5",
    "--batches", "20",  "--threads", "2",   "--size",   "16", "--patience",   "0",  "--partitions",  "2"};

TEST(RunTool, PartitionedRunsGrowToTheBytesOfOneLongRun) {
  TempDir dir;
  write_raw(dir);
  RunResult first = tool("kgsparse-run", dir.path(), kArgs);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(dir.exists("run/model/kgsparse.partitions/round"));
  EXPECT_NE(dir.read("run/logs/settings.txt").find("partitions 2"), std::string::npos)
      << dir.read("run/logs/settings.txt");
  std::vector<std::string> longer = kArgs;
  longer[5] = "50";
  RunResult grown = tool("kgsparse-run", dir.path(), longer);
  ASSERT_EQ(grown.status, 0) << grown.err;
  longer[3] = "whole";
  RunResult whole = tool("kgsparse-run", dir.path(), longer);
  ASSERT_EQ(whole.status, 0) << whole.err;
  for (const char* file :
       {"model/entity2vec.bern49", "model/A_h.bern39", "model/relation2vec.bern29", "evaluation/epochs.csv"})
    EXPECT_EQ(dir.read("run/" + std::string(file)), dir.read("whole/" + std::string(file))) << file;
  // Another partition count is another run.
  std::vector<std::string> other = longer;
  other[3] = "run";
  other.back() = "3";
  RunResult refused = tool("kgsparse-run", dir.path(), other);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("partitions"), std::string::npos) << refused.err;
}

// What the partitioned trainer does not take (own-entity negatives, start
// matrices, epochs deleted as the run goes) is refused before any step, in
// one line, and so is a search whose space file holds it.
TEST(RunTool, APartitionedRunRefusesWhatThePartitionedTrainerDoesNotTake) {
  TempDir dir;
  write_raw(dir);
  using Refusal = std::pair<std::string, std::string>;
  for (const auto& [option, why] : {Refusal{"--self-negatives", "draws no own-entity negatives"},
                                    Refusal{"--init-symmetric", "starts its matrices as the identity"},
                                    Refusal{"--keep-last", "keeps every saved epoch"}}) {
    std::vector<std::string> args = kArgs;
    args.insert(args.end(), {option, option == "--keep-last" ? "2" : "0.1"});
    RunResult refused = tool("kgsparse-run", dir.path(), args);
    EXPECT_EQ(refused.status, 1) << option;
    EXPECT_EQ(refused.err, "kgsparse-run: error: " + option + ": a partitioned run (--partitions) " + why + "\n");
    EXPECT_FALSE(dir.exists("run")) << option;
  }

  dir.write("space.txt", "margin 2 4\nself-negatives 0 0.2\n");
  std::vector<std::string> search = kArgs;
  search[3] = "searched";
  search.insert(search.end(), {"--search", "2", "--search-space", dir.path() + "/space.txt"});
  RunResult searched = tool("kgsparse-run", dir.path(), search);
  EXPECT_EQ(searched.status, 1);
  EXPECT_NE(searched.err.find("self-negatives 0.2: a partitioned run (--partitions) draws no own-entity negatives"),
            std::string::npos)
      << searched.err;
}

#ifdef KGSPARSE_MPI_BIN

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++count;
  return count;
}

std::string with_run_named(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from + "/", at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// The triples that another process says it ranked, one count per
// evaluation it served, in order.
std::vector<long> ranked_triples(const std::string& err, int process) {
  const std::string line = "kgsparse-mpi: process " + std::to_string(process) + " ranked its candidates for ";
  std::vector<long> triples;
  for (std::size_t at = 0; (at = err.find(line, at)) != std::string::npos; at += line.size())
    triples.push_back(std::atol(err.c_str() + at + line.size()));
  return triples;
}

// Under mpirun the first process runs the pipeline and every judged
// stretch trains on all processes (the others' trainers say their seed on
// mpirun's standard error, the first's into the run's log): the run's
// files are those of one process.
TEST(RunTool, UnderMpirunAPartitionedRunTrainsOnEveryProcessToTheBytesOfOne) {
  TempDir dir;
  write_raw(dir);
  std::vector<std::string> args = kArgs;
  args[17] = "1";  // --patience: judged stretches of --save-every epochs
  args[3] = "one";
  RunResult one = tool("kgsparse-run", dir.path(), args);
  ASSERT_EQ(one.status, 0) << one.err;
  const std::vector<std::string> files = dir.list("one/model");
  for (int processes : {1, 2, 3}) {
    const std::string name = "mpi-" + std::to_string(processes);
    args[3] = name;
    std::vector<std::string> argv{KGSPARSE_MPIRUN, "-np", std::to_string(processes), "--oversubscribe",
                                  "--allow-run-as-root", std::string(KGSPARSE_TOOLS_DIR) + "/kgsparse-run"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult run = run_program(dir.path(), argv);
    ASSERT_EQ(run.status, 0) << name << ": " << run.err;
    ASSERT_EQ(dir.list(name + "/model"), files) << name;
    for (const std::string& f : files) {
      if (f == "kgsparse.partitions") continue;
      EXPECT_TRUE(dir.read(name + "/model/" + f) == dir.read("one/model/" + f)) << name << ": " << f;
    }
    for (const char* f : {"logs/train.log", "logs/judgements.tsv", "evaluation/epochs.csv", "evaluation/evaluation.txt",
                          "evaluation/evaluation.json"})
      EXPECT_EQ(dir.read(name + "/" + f), dir.read(std::string("one/") + f)) << name << ": " << f;
    // The judging's and the evaluation's consoles, but for the run's folder
    // that they name.
    for (const char* f : {"logs/judge.txt", "logs/evaluate.txt"})
      EXPECT_EQ(with_run_named(dir.read(name + "/" + f), name, "one"), dir.read(std::string("one/") + f))
          << name << ": " << f;
    // Every judging and the evaluation ranked the fixture's 12 validation
    // and 12 test triples on the others too.
    const std::size_t judgings = count_of(run.err, ": validation MRR ");
    EXPECT_GE(judgings, 2u) << run.err;
    for (int process = 1; process < processes; ++process)
      EXPECT_EQ(ranked_triples(run.err, process), std::vector<long>(judgings + 1, 24))
          << name << ": process " << process << ": " << run.err;
    EXPECT_EQ(count_of(run.err, " ranked its candidates for "), (processes - 1) * (judgings + 1)) << run.err;
    std::size_t stretches = 0, others = 0;
    for (std::size_t at = 0; (at = run.err.find("] training to epoch", at)) != std::string::npos; ++at) ++stretches;
    // (Lines of several processes may interleave.)
    for (std::size_t at = 0; (at = run.err.find("kgsparse: seed ", at)) != std::string::npos; ++at) ++others;
    EXPECT_GE(stretches, 2u) << run.err;
    EXPECT_EQ(others, (processes - 1) * stretches) << run.err;
  }
  // A run of several processes trains partitioned.
  std::vector<std::string> plain{KGSPARSE_MPIRUN, "-np", "2", "--oversubscribe", "--allow-run-as-root",
                                 std::string(KGSPARSE_TOOLS_DIR) + "/kgsparse-run"};
  plain.insert(plain.end(), kArgs.begin(), kArgs.end() - 2);
  plain[9] = "plain";
  RunResult refused = run_program(dir.path(), plain);
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("kgsparse-run: error: kgsparse-run on 2 MPI processes trains partitioned: give "
                             "--partitions P"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(dir.exists("plain"));
}

// With --candidates the judging and the evaluation rank sampled
// candidates on the first process alone: the others are handed no ranking,
// end each evaluation with the first, and the run has the bytes of one.
TEST(RunTool, UnderMpirunARunOfSampledCandidatesJudgesOnTheFirstProcessToTheBytesOfOne) {
  TempDir dir;
  write_raw(dir);
  std::vector<std::string> args = kArgs;
  args[17] = "1";
  args.insert(args.end(), {"--candidates", "5"});
  args[3] = "one";
  RunResult one = tool("kgsparse-run", dir.path(), args);
  ASSERT_EQ(one.status, 0) << one.err;
  args[3] = "two";
  std::vector<std::string> argv{KGSPARSE_MPIRUN, "-np", "2", "--oversubscribe", "--allow-run-as-root",
                                std::string(KGSPARSE_TOOLS_DIR) + "/kgsparse-run"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult two = run_program(dir.path(), argv);
  ASSERT_EQ(two.status, 0) << two.err;
  for (const char* f : {"logs/judgements.tsv", "evaluation/epochs.csv", "evaluation/evaluation.txt",
                        "evaluation/evaluation.json", "model/run.json"})
    EXPECT_EQ(dir.read(std::string("two/") + f), dir.read(std::string("one/") + f)) << f;
  const std::size_t judgings = count_of(two.err, ": validation MRR ");
  EXPECT_GE(judgings, 2u) << two.err;
  EXPECT_EQ(ranked_triples(two.err, 1), std::vector<long>(judgings + 1, 0)) << two.err;
}

// A judging that fails under mpirun (here a ranking that the other process
// cannot read, cut short) ends the run with kgsparse-run's error, which
// names the step and the first process's reason; the other says its own.
TEST(RunTool, UnderMpirunAJudgingThatFailsEndsTheRunWithItsError) {
  TempDir dir;
  write_raw(dir);
  std::vector<std::string> args = kArgs;
  args[17] = "1";
  std::vector<std::string> argv{KGSPARSE_MPIRUN, "-np", "2", "--oversubscribe", "--allow-run-as-root",
                                "-x", "KGSPARSE_CUT_RANKING_AT=100", std::string(KGSPARSE_TOOLS_DIR) + "/kgsparse-run"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult cut = run_program(dir.path(), argv);
  EXPECT_NE(cut.status, 0);
  EXPECT_NE(cut.err.find("kgsparse-run: error: the judging step failed (status 1); see run/logs/judge.txt: "
                         "kgsparse-eval: error: process 1 could not read the ranking handed to it"),
            std::string::npos)
      << cut.err;
  EXPECT_NE(cut.err.find("kgsparse-eval: error: process 1: the first process's ranking: byte "), std::string::npos)
      << cut.err;
  EXPECT_FALSE(dir.exists("run/logs/judgements.tsv"));
}

#endif

}  // namespace
