// The model a run serves is the one its evaluation names: judgements kept
// by what they judged, looks that leave the run as it is, and the binary
// copy of an epoch used only when it holds the values of its text.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/fixture.h"
#include "support/run_fixture.h"
#include "util/run_record.h"

namespace {

namespace fs = std::filesystem;
using kgsparse::RunRecord;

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
// folder with the second command serves. (A --batches that cannot work is
// refused before any step, so a failed training step stands for a refusal.)
TEST(StaleJudgements, ARunRedoneBeforeTrainingJudgesItsModelsAnew) {
  enum class End { failed_at_first_write, interrupted };
  struct Case {
    const char* what;
    End end;
    std::vector<std::string> then;  // the second run's options
    int extra_triples;              // triples added to the input before the second run
  };
  const Case cases[] = {
      {"training failed at its first write, then another seed", End::failed_at_first_write, {"--seed", "7"}, 0},
      {"training failed at its first write, then --size 12", End::failed_at_first_write, {"--size", "12"}, 0},
      {"training failed at its first write, then other input files", End::failed_at_first_write, {}, 3},
      {"interrupted once the start vectors were judged, then --size 12", End::interrupted, {"--size", "12"}, 0},
      {"interrupted once the start vectors were judged, then other input files", End::interrupted, {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_raw(dir);
    ProcessControl control;
    if (c.end == End::failed_at_first_write) {
      control.env = {{"KGSPARSE_STOP_AT_WRITE", "kgsparse:1"}};
    } else {
      control.signal = SIGINT;
      control.signal_after_file = dir.path() + "/run/logs/judgements.tsv";
    }
    // An interrupt that came only once training had written is tried again.
    RunResult early;
    for (int attempt = 0; attempt < 5; ++attempt) {
      fs::remove_all(dir.path() + "/run");
      early = tool("kgsparse-run", dir.path(), stretch_args("run"), control);
      usleep(200000);  // a step the stop left ends
      if (!dir.exists("run/model/kgsparse.checkpoint")) break;
    }
    ASSERT_NE(early.status, 0) << early.err;
    ASSERT_TRUE(dir.exists("run/logs/judgements.tsv")) << early.err;
    ASSERT_FALSE(dir.exists("run/model/kgsparse.checkpoint"));
    if (c.extra_triples > 0) write_raw(dir, c.extra_triples);
    RunResult again = tool("kgsparse-run", dir.path(), with(stretch_args("run"), c.then));
    ASSERT_EQ(again.status, 0) << again.err;
    RunResult fresh = tool("kgsparse-run", dir.path(), with(stretch_args("fresh"), c.then));
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    expect_same_run(dir, "run", "fresh");
    // The start vectors are judged again, and said to be as good as in the fresh run.
    auto start_line = [](const std::string& err) {
      const std::size_t at = err.find("] start vectors: validation");
      return at == std::string::npos ? std::string("none") : err.substr(at, err.find('\n', at) - at);
    };
    EXPECT_NE(start_line(fresh.err), "none");
    EXPECT_EQ(start_line(again.err), start_line(fresh.err));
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

// The held-out triples of the data folder changed after the evaluation:
// the same command evaluates again, on the triples as they are now.
TEST(StaleJudgements, AnEvaluationOfChangedHeldOutTriplesIsRedone) {
  TempDir dir;
  write_raw(dir);
  const std::vector<std::string> args = with(stretch_args("run"), {"--patience", "0"});
  ASSERT_EQ(tool("kgsparse-run", dir.path(), args).status, 0);
  const std::string test = dir.read("run/data/test.txt");
  dir.write("run/data/test.txt", test.substr(test.find('\n') + 1));
  RunResult again = tool("kgsparse-run", dir.path(), args);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("[5/5] evaluation\n"), std::string::npos) << again.err;
  RunResult look = tool("kgsparse-eval", dir.path(), {"--run", "run/model", "--start"});
  ASSERT_EQ(look.status, 0) << look.err;
  EXPECT_EQ(dir.read("run/evaluation/evaluation.txt"), look.out);
}

// The files a run serves from and says it serves by.
std::vector<std::string> served_files(const TempDir& dir, const std::string& run) {
  std::vector<std::string> bytes;
  for (const char* file : {"model/run.json", "evaluation/evaluation.txt", "evaluation/evaluation.json",
                           "evaluation/epochs.csv", "evaluation/link.svg", "logs/judgements.tsv"})
    bytes.push_back(dir.read(run + "/" + file));
  return bytes;
}

// The model kgsparse-predict answers with, as it names it.
std::string predicted_model(const TempDir& dir, const std::string& run) {
  RunResult r = tool("kgsparse-predict", dir.path(), {"--run", run, "tails", "e0", "r0"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::size_t from = r.err.find("kgsparse-predict: ") + 18;
  return r.err.substr(from, r.err.find(" of ", from) - from);
}

// The model a record names as predict names it.
std::string served_name(const RunRecord& record) {
  const std::string best = record.string_of("best_model");
  return best == "start vectors" ? "the start vectors" : best;
}

// A look at a run by other settings reports its own choice and leaves the
// run as it is: run.json, its evaluation files, its judgements and the
// model predict serves. Asked to record, it makes its choice the run's,
// and then all of them name that one model.
TEST(Looks, ALookLeavesTheRunAsItIsUnlessAskedToRecord) {
  TempDir dir;
  write_raw(dir);
  // Every epoch kept, for the look at epoch 19.
  const std::vector<std::string> args = with(stretch_args("run"), {"--patience", "0", "--keep-last", "0"});
  RunResult made = tool("kgsparse-run", dir.path(), args);
  ASSERT_EQ(made.status, 0) << made.err;
  // The run's own evaluation is recorded: its report and its choice agree.
  const RunRecord own = RunRecord::read(dir.path() + "/run/model/run.json");
  EXPECT_NE(dir.read("run/evaluation/evaluation.txt").find("best: " + own.string_of("best_model") + ","),
            std::string::npos);
  EXPECT_EQ(predicted_model(dir, "run"), served_name(own));
  const std::vector<std::string> before = served_files(dir, "run");
  const std::vector<std::vector<std::string>> looks = {
      {"--select", "accuracy", "--no-link"},
      {"--candidates", "3"},
      {"--select", "hits10", "--ties", "optimistic"},
      {"--select", "accuracy", "--epochs", "19"},
  };
  for (const std::vector<std::string>& look : looks) {
    SCOPED_TRACE(look[1]);
    std::vector<std::string> eval{"--run", "run/model", "--start"};
    eval.insert(eval.end(), look.begin(), look.end());
    RunResult r = tool("kgsparse-eval", dir.path(), eval);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("best: "), std::string::npos) << r.out;
    EXPECT_EQ(served_files(dir, "run"), before);
  }
  EXPECT_EQ(predicted_model(dir, "run"), served_name(own));

  // Recorded: run.json, the evaluation files and predict name the look's choice.
  RunResult recorded = tool("kgsparse-eval", dir.path(),
                            {"--run", "run/model", "--start", "--select", "accuracy", "--no-link", "--record"});
  ASSERT_EQ(recorded.status, 0) << recorded.err;
  const RunRecord now = RunRecord::read(dir.path() + "/run/model/run.json");
  EXPECT_EQ(now.string_of("selected_by"), "accuracy");
  EXPECT_FALSE(now.has("best_valid_mrr"));  // no figure of the choice before stays
  EXPECT_NE(recorded.out.find("best: " + now.string_of("best_model") + ", by validation accuracy"), std::string::npos)
      << recorded.out;
  EXPECT_EQ(dir.read("run/evaluation/evaluation.txt"), recorded.out);
  EXPECT_NE(dir.read("run/evaluation/evaluation.json").find("\"best\": \"" + now.string_of("best_model") + "\""),
            std::string::npos);
  EXPECT_EQ(predicted_model(dir, "run"), served_name(now));
  // The run's own command finds its work done and leaves the recorded choice.
  const std::vector<std::string> chosen = served_files(dir, "run");
  RunResult again = tool("kgsparse-run", dir.path(), args);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("[5/5] evaluation: done before"), std::string::npos) << again.err;
  EXPECT_EQ(served_files(dir, "run"), chosen);
  // A choice among some epochs only is no run's choice.
  RunResult some = tool("kgsparse-eval", dir.path(), {"--run", "run/model", "--epochs", "19", "--record"});
  EXPECT_EQ(some.status, 1);
  EXPECT_NE(some.err.find("--record: a run's choice is made among all its saved epochs"), std::string::npos)
      << some.err;
}

// A draw of candidates that covers every other entity is the ranking
// against all of them, and is reported as such; one below that samples.
TEST(Looks, CandidatesThatCoverEveryEntityAreReportedAsAll) {
  TempDir dir;
  write_raw(dir);  // 30 entities
  ASSERT_EQ(tool("kgsparse-run", dir.path(), with(stretch_args("run"), {"--patience", "0"})).status, 0);
  auto link_section = [&](const std::string& candidates) {
    RunResult r = tool("kgsparse-eval", dir.path(), {"--run", "run/model", "--candidates", candidates});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out.substr(r.out.find("\nlink prediction of "));
  };
  const std::string all = link_section("0");
  for (const char* candidates : {"29", "30", "1000000000"}) {
    SCOPED_TRACE(candidates);
    const std::string section = link_section(candidates);
    EXPECT_NE(section.find("; against all entities: --candidates " + std::string(candidates) + " draws every one)"),
              std::string::npos)
        << section;
    EXPECT_EQ(section.find("sampled"), std::string::npos) << section;
    EXPECT_EQ(section.substr(section.find("):\n")), all.substr(all.find("):\n")));
  }
  EXPECT_NE(link_section("28").find("against 28 sampled entities per query, not all"), std::string::npos);
}

// A smaller --epochs on a run that went further says that the run holds
// more, which the evaluation still judges and may serve.
TEST(Looks, FewerEpochsThanTheRunHoldsAreSaidSo) {
  for (const char* patience : {"0", "2"}) {
    SCOPED_TRACE(patience);
    TempDir dir;
    write_raw(dir);
    ASSERT_EQ(tool("kgsparse-run", dir.path(), with(stretch_args("run"), {"--patience", patience})).status, 0);
    const std::vector<std::string> before = served_files(dir, "run");
    RunResult fewer =
        tool("kgsparse-run", dir.path(), with(stretch_args("run"), {"--patience", patience, "--epochs", "20"}));
    ASSERT_EQ(fewer.status, 0) << fewer.err;
    const long last = RunRecord::read(dir.path() + "/run/model/run.json").integers_of("saved").back();
    EXPECT_NE(fewer.err.find("the run already holds epochs 0 to " + std::to_string(last) +
                             ", more than --epochs 20 asks: they are kept, and the evaluation judges every saved "
                             "epoch"),
              std::string::npos)
        << fewer.err;
    EXPECT_NE(fewer.err.find("; best "), std::string::npos) << fewer.err;  // the model served, as the summary says
    EXPECT_EQ(served_files(dir, "run"), before);
  }
}

// Looks while a run trains read it and write nothing into it: each one
// reports, and the run goes on to its end untroubled, also while it
// removes all but its last saved epochs.
TEST(Looks, LooksWhileARunTrainsLeaveItUntroubled) {
  for (const char* keep_last : {"0", "2"}) {
    SCOPED_TRACE(keep_last);
    TempDir dir;
    write_raw(dir);
    RunResult training;
    std::thread run([&] {
      training = tool("kgsparse-run", dir.path(),
                      with(stretch_args("run"), {"--patience", "0", "--epochs", "600", "--keep-last", keep_last}));
    });
    int looks = 0;
    for (int waited = 0; waited < 3000 && looks < 12; ++waited) {
      if (!dir.exists("run/model/run.json") || dir.exists("run/logs/evaluate.done")) {
        usleep(10000);
        continue;
      }
      RunResult look = tool("kgsparse-eval", dir.path(), {"--run", "run/model", "--select", "accuracy", "--no-link"});
      EXPECT_EQ(look.status, 0) << look.err;
      ++looks;
    }
    run.join();
    EXPECT_EQ(training.status, 0) << training.err;
    EXPECT_GT(looks, 3);
    EXPECT_EQ(RunRecord::read(dir.path() + "/run/model/run.json").string_of("selected_by"), "mrr");
  }
}

}  // namespace
