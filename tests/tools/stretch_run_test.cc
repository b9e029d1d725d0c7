// kgsparse-run's judged stretches in one trainer run, judged in its own
// process: the run folder of each is the bytes of stretches each trained by
// a trainer run of its own and judged by kgsparse-eval
// (KGSPARSE_RUN_STRETCHES=apart), through patience stops, grown runs and
// stops in the middle of a stretch.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "support/fixture.h"
#include "support/run_fixture.h"

namespace {

namespace fs = std::filesystem;

void expect_same_run(const std::string& got_folder, const std::string& want_folder) {
  const std::map<std::string, std::string> got = run_files(got_folder), want = run_files(want_folder);
  std::vector<std::string> got_names, want_names;
  for (const auto& [name, bytes] : got) got_names.push_back(name);
  for (const auto& [name, bytes] : want) want_names.push_back(name);
  ASSERT_EQ(got_names, want_names);
  for (const auto& [name, bytes] : want) EXPECT_TRUE(got.at(name) == bytes) << name << " differs";
}

// kRunArgs with these options in place of (or beside) its own.
std::vector<std::string> args_with(const std::vector<std::pair<std::string, std::string>>& options) {
  std::vector<std::string> args = kRunArgs;
  for (const auto& [option, value] : options) {
    auto at = std::find(args.begin(), args.end(), option);
    if (at != args.end())
      *(at + 1) = value;
    else
      args.insert(args.end(), {option, value});
  }
  return args;
}

const ProcessControl kApart = [] {
  ProcessControl c;
  c.env = {{"KGSPARSE_RUN_STRETCHES", "apart"}};
  return c;
}();

// The cases the stop harness stops too, and one that stops before its end
// by patience: each run judged here against the same run judged apart.
TEST(InProcessStretches, RunsJudgedHereAreTheBytesOfRunsJudgedApart) {
  const std::vector<std::vector<std::pair<std::string, std::string>>> cases{
      {{"--epochs", "60"}, {"--patience", "2"}},
      {{"--epochs", "100"}, {"--patience", "1"}},
      {{"--epochs", "60"}, {"--patience", "2"}, {"--candidates", "5"}},
      {{"--epochs", "60"}, {"--patience", "2"}, {"--keep-last", "3"}},
      {{"--epochs", "60"}, {"--patience", "2"}, {"--select", "hits10"}},
      {{"--epochs", "55"}, {"--patience", "3"}, {"--eval-every", "20"}},
  };
  int stopped_early = 0;
  for (const auto& options : cases) {
    const std::vector<std::string> args = args_with(options);
    SCOPED_TRACE(testing::Message() << args.size() << " arguments, " << options[0].second << " epochs, patience "
                                    << options[1].second);
    TempDir here, apart;
    write_raw(here);
    write_raw(apart);
    RunResult by_apart = tool("kgsparse-run", apart.path(), args, kApart);
    ASSERT_EQ(by_apart.status, 0) << by_apart.err;
    RunResult by_here = tool("kgsparse-run", here.path(), args);
    ASSERT_EQ(by_here.status, 0) << by_here.err;
    expect_same_run(here.path() + "/run", apart.path() + "/run");
    EXPECT_FALSE(here.exists("run/logs/train-resumed.log"));
    stopped_early += here.exists("run/logs/stopped.txt") ? 1 : 0;
    // The judgements apart were kgsparse-eval runs; here none.
    EXPECT_NE(apart.read("run/logs/judge.txt").find("kgsparse-eval"), std::string::npos);
    EXPECT_FALSE(here.exists("run/logs/judge.txt"));
  }
  EXPECT_GT(stopped_early, 0) << "no case stopped by its patience";
}

// A run grown by a larger --epochs, judged here, apart, and first apart
// then here: one folder. The first run of each pair has no patience and
// removes an epoch no choice needs (19), whose row the judgements of the
// grown run's stretches keep.
TEST(InProcessStretches, AGrownRunIsTheSameWhicheverWayItsStretchesWereJudged) {
  for (const char* first_patience : {"5", "0"}) {
    SCOPED_TRACE(testing::Message() << "the first run's --patience " << first_patience);
    const std::vector<std::string> shorter = args_with({{"--epochs", "30"}, {"--patience", first_patience}});
    const std::vector<std::string> longer = args_with({{"--epochs", "70"}, {"--patience", "5"}});
    TempDir here, apart, mixed;
    for (const TempDir* dir : {&here, &apart, &mixed}) write_raw(*dir);
    for (const auto& [dir, first, second] :
         {std::tuple{&here, ProcessControl{}, ProcessControl{}}, std::tuple{&apart, kApart, kApart},
          std::tuple{&mixed, kApart, ProcessControl{}}}) {
      RunResult a = tool("kgsparse-run", dir->path(), shorter, first);
      ASSERT_EQ(a.status, 0) << a.err;
      RunResult b = tool("kgsparse-run", dir->path(), longer, second);
      ASSERT_EQ(b.status, 0) << b.err;
    }
    expect_same_run(here.path() + "/run", apart.path() + "/run");
    expect_same_run(mixed.path() + "/run", apart.path() + "/run");
    if (std::string(first_patience) == "0") {
      EXPECT_TRUE(apart.exists("run/logs/removed-epochs.tsv"));
      EXPECT_NE(apart.read("run/logs/judgements.tsv").find("epoch 19\t19\t"), std::string::npos);
    }
  }
}

// kgsparse-run ended while its trainer trains a stretch or waits in a
// pause, and while it judges: the same command continues to the bytes of
// the uninterrupted run, judged apart.
TEST(InProcessStretches, AStopDuringAStretchOrAJudgementContinuesToTheSameBytes) {
  const std::vector<std::string> args = args_with({{"--epochs", "60"}, {"--patience", "2"}});
  TempDir whole;
  write_raw(whole);
  RunResult w = tool("kgsparse-run", whole.path(), args, kApart);
  ASSERT_EQ(w.status, 0) << w.err;
  struct Stop {
    int signal;
    std::string after;  // the file whose arrival it follows
    int after_ms;
  };
  const std::vector<Stop> stops{{SIGKILL, "run/model/entity2vec.bern19", 0},
                                {SIGINT, "run/model/entity2vec.bern19", 0},
                                {SIGKILL, "run/model/kgsparse.checkpoint", 30},
                                {SIGINT, "run/logs/judgements.tsv", 0},
                                {SIGKILL, "run/logs/judgements.tsv", 5}};
  for (const Stop& stop : stops) {
    SCOPED_TRACE(testing::Message() << "signal " << stop.signal << " after " << stop.after << " and "
                                    << stop.after_ms << " ms");
    TempDir dir;
    write_raw(dir);
    ProcessControl control;
    control.signal = stop.signal;
    control.signal_after_file = dir.path() + "/" + stop.after;
    control.signal_after_ms = stop.after_ms;
    RunResult stopped = tool("kgsparse-run", dir.path(), args, control);
    EXPECT_NE(stopped.status, 0) << "the run ended before its stop";
    RunResult continued = tool("kgsparse-run", dir.path(), args);
    ASSERT_EQ(continued.status, 0) << continued.err;
    expect_same_run(dir.path() + "/run", whole.path() + "/run");
  }
}

// A search trial's one judgement (--judge-last, no patience) is judged here
// from the last epoch's files, to the bytes of kgsparse-eval's judgement;
// the same command again finds its row and changes nothing.
TEST(InProcessStretches, TheLastEpochJudgedHereIsTheBytesOfItsJudgementApart) {
  for (const char* candidates : {"0", "5"}) {
    SCOPED_TRACE(testing::Message() << "--candidates " << candidates);
    std::vector<std::string> args = args_with({{"--epochs", "30"}, {"--candidates", candidates}});
    args.push_back("--judge-last");
    TempDir here, apart;
    write_raw(here);
    write_raw(apart);
    RunResult by_apart = tool("kgsparse-run", apart.path(), args, kApart);
    ASSERT_EQ(by_apart.status, 0) << by_apart.err;
    RunResult by_here = tool("kgsparse-run", here.path(), args);
    ASSERT_EQ(by_here.status, 0) << by_here.err;
    ASSERT_TRUE(here.exists("run/logs/judgements.tsv"));
    EXPECT_NE(here.read("run/logs/judgements.tsv").find("epoch 29\t29\t"), std::string::npos);
    expect_same_run(here.path() + "/run", apart.path() + "/run");
    EXPECT_NE(apart.read("run/logs/judge.txt").find("kgsparse-eval"), std::string::npos);
    EXPECT_FALSE(here.exists("run/logs/judge.txt"));
    // Both say the same figure of epoch 29.
    const auto said = [](const std::string& err) {
      const std::size_t at = err.find("epoch 29: validation");
      return at == std::string::npos ? std::string() : err.substr(at, err.find('\n', at) - at);
    };
    EXPECT_FALSE(said(by_here.err).empty()) << by_here.err;
    EXPECT_EQ(said(by_here.err), said(by_apart.err));
    RunResult again = tool("kgsparse-run", here.path(), args);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(said(again.err), said(by_here.err));
    expect_same_run(here.path() + "/run", apart.path() + "/run");
  }
}

}  // namespace
