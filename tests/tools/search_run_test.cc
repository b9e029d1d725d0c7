// Whole searches of a small graph: the same choice and bytes on any thread count, after a
// stop and when grown, what cut trials keep, a fixture whose defaults lose, the progress on a
// terminal and what is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "common/judged_fingerprint.h"
#include "eval/judgements.h"
#include "run/search_portfolio.h"
#include "support/fixture.h"
#include "util/number_text.h"
#include "util/run_record.h"

using namespace kgsparse;

namespace {

namespace fs = std::filesystem;

RunResult search_run(const std::string& cwd, std::vector<std::string> args, const ProcessControl& control = {}) {
  args.insert(args.begin(), std::string(KGSPARSE_TOOLS_DIR) + "/kgsparse-run");
  return run_program(cwd, args, control);
}

// Two relations around a ring of 40 entities, a tenth of the edges held out
// for validation and another for test.
void write_ring(const TempDir& dir) {
  std::string train, valid, test;
  int k = 0;
  for (int h = 0; h < 40; ++h)
    for (int r = 0; r < 2; ++r, ++k) {
      const std::string line = std::string("e") + std::to_string(h) + "\tr" + std::to_string(r) + "\te" +
                               std::to_string((h + 1 + 2 * r) % 40);
      (k % 10 == 3 ? valid : k % 10 == 7 ? test : train) += line + (k % 10 == 3 || k % 10 == 7 ? "\t1\n" : "\n");
    }
  dir.write("raw/train.txt", train);
  dir.write("raw/valid.txt", valid);
  dir.write("raw/test.txt", test);
}

std::vector<std::string> search_args(const std::string& output, const std::string& budget, int threads) {
  return {"--input", "raw",    "--output", output, "--epochs",  "40",   "--save-every",        "10",
          "--size",  "16",     "--search", budget, "--threads", std::to_string(threads)};
}

// The search's trials table without its measured seconds.
std::string without_seconds(const std::string& csv) {
  std::istringstream in(csv);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    const std::size_t winner = line.rfind(','), seconds = line.rfind(',', winner - 1);
    out += line.substr(0, seconds) + line.substr(winner) + "\n";
  }
  return out;
}

// What a search must end with the same bytes of: the chosen settings and
// their verdict, every trial's figures, the final model, its run record
// but for the trainer's thread count, and its evaluation.
std::map<std::string, std::string> outcome_of(const std::string& run) {
  std::map<std::string, std::string> files;
  files["search/trials.csv"] = without_seconds(read_file(run + "/search/trials.csv"));
  for (const char* name : {"search/report.txt", "search/space.txt", "search/final.txt", "search/best.svg",
                           "evaluation/evaluation.txt", "evaluation/epochs.csv", "data/entity2vec.bern"})
    files[name] = read_file(run + "/" + name);
  for (const auto& entry : fs::directory_iterator(run + "/model")) {
    const std::string name = entry.path().filename().string();
    if (name != "run.json" && name != "kgsparse.checkpoint") files["model/" + name] = read_file(entry.path().string());
  }
  RunRecord record = RunRecord::read(run + "/model/run.json");
  record.set_number("threads", 0);
  record.write(run + "/run-without-threads.json");
  files["model/run.json"] = read_file(run + "/run-without-threads.json");
  return files;
}

void expect_same(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b,
                 const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (const auto& [name, bytes] : a) {
    ASSERT_TRUE(b.count(name)) << what << ": " << name;
    EXPECT_TRUE(bytes == b.at(name)) << what << ": " << name << " differs";
  }
}

TEST(SearchRun, TheSameChoiceAndBytesOnAnyThreadCountAfterAStopAndWhenGrown) {
  TempDir dir;
  write_ring(dir);
  RunResult one = search_run(dir.path(), search_args("one", "5", 1));
  ASSERT_EQ(one.status, 0) << one.err;
  const auto expected = outcome_of(dir.path() + "/one");
  EXPECT_NE(one.err.find("search: 5 trials, rungs at epochs 10 30 40"), std::string::npos) << one.err;
  // Every trial is a run folder of its own; the table holds them all.
  for (int n = 0; n < 5; ++n) EXPECT_TRUE(dir.exists("one/search/trial-00" + std::to_string(n) + "/logs/settings.txt"));
  EXPECT_EQ(std::count(expected.at("search/trials.csv").begin(), expected.at("search/trials.csv").end(), '\n'), 6);
  EXPECT_TRUE(dir.exists("one/search/trials.txt"));
  EXPECT_NE(expected.at("search/best.svg").find("<svg"), std::string::npos);

  RunResult three = search_run(dir.path(), search_args("three", "5", 3));
  ASSERT_EQ(three.status, 0) << three.err;
  expect_same(expected, outcome_of(dir.path() + "/three"), "three threads");

  // Grown: a search of 2 trials, then of 5 in the same folder.
  ASSERT_EQ(search_run(dir.path(), search_args("grown", "2", 2)).status, 0);
  RunResult grown = search_run(dir.path(), search_args("grown", "5", 2));
  ASSERT_EQ(grown.status, 0) << grown.err;
  expect_same(expected, outcome_of(dir.path() + "/grown"), "grown from 2 trials");

  // Stopped once the first rung's second trial has ended, then continued.
  ProcessControl stop;
  stop.signal = SIGINT;
  stop.signal_after_file = dir.path() + "/stopped/search/trial-001/search-seconds.txt";
  RunResult stopped = search_run(dir.path(), search_args("stopped", "5", 2), stop);
  ASSERT_NE(stopped.status, 0) << "the search ended before the stop";
  EXPECT_FALSE(dir.exists("stopped/model/run.json"));
  RunResult continued = search_run(dir.path(), search_args("stopped", "5", 2));
  ASSERT_EQ(continued.status, 0) << continued.err;
  expect_same(expected, outcome_of(dir.path() + "/stopped"), "stopped and continued");

  // Run again, the search and the final run are done before.
  RunResult again = search_run(dir.path(), search_args("one", "5", 1));
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("[5/5] evaluation: done before"), std::string::npos) << again.err;
  // The cut trials stand by the judgements of the files they had, the start vectors' too.
  EXPECT_EQ(again.err.find("is trained anew"), std::string::npos) << again.err;
  expect_same(expected, outcome_of(dir.path() + "/one"), "run again");
}

// The files of trial n's model folder, but for its run record.
std::vector<std::string> model_files(const std::string& trial) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(trial + "/model"))
    if (entry.path().filename() != "run.json") names.push_back(entry.path().filename().string());
  return names;
}

// The epochs trial n reached, from the trials table (the column before the
// modelled seconds).
int epochs_reached(const std::string& csv, int n) {
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  for (int k = 0; k <= n; ++k) std::getline(in, line);
  std::vector<std::string> fields;
  std::istringstream cells(line);
  for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
  return std::stoi(fields.at(fields.size() - 4));
}

// A search of 10 trials keeps trials 0 and 1 to the second rung and makes
// trial 9 the winner; one of 5 cuts trial 1 at the first rung; one of 3
// makes trial 0 the winner, which the 10 cut at the second.
TEST(SearchRun, CutTrialsKeepNoEpochsAndATrialTakenOnAgainEndsTheSame) {
  TempDir dir;
  write_ring(dir);
  ASSERT_EQ(search_run(dir.path(), search_args("ten", "10", 2)).status, 0);
  const auto ten = outcome_of(dir.path() + "/ten");
  const std::string table = read_file(dir.path() + "/ten/search/trials.csv");
  ASSERT_EQ(epochs_reached(table, 0), 30) << table;
  ASSERT_EQ(epochs_reached(table, 1), 30) << table;
  ASSERT_EQ(ten.at("search/final.txt"), "trial-009\n");
  // The run folder holds the winner's model; every trial, the winner's
  // too, keeps what the search reads again: settings, judgements, record.
  EXPECT_TRUE(fs::exists(dir.path() + "/ten/model/kgsparse.checkpoint"));
  for (int n = 0; n < 10; ++n) {
    const std::string trial = dir.path() + "/ten/search/trial-00" + std::to_string(n);
    EXPECT_EQ(model_files(trial), std::vector<std::string>{}) << n;
    EXPECT_FALSE(fs::exists(trial + "/data/entity2vec.bern")) << n;
    EXPECT_TRUE(fs::exists(trial + "/data/train.txt")) << n;
    for (const char* kept : {"/logs/settings.txt", "/logs/judgements.tsv", "/model/run.json"})
      EXPECT_TRUE(fs::exists(trial + kept)) << n << kept;
  }

  // Grown from 5 trials, which cut trial 1 at the first rung: 10 take it on.
  ASSERT_EQ(search_run(dir.path(), search_args("grown", "5", 2)).status, 0);
  ASSERT_EQ(epochs_reached(read_file(dir.path() + "/grown/search/trials.csv"), 1), 10);
  ASSERT_EQ(model_files(dir.path() + "/grown/search/trial-001"), std::vector<std::string>{});
  RunResult grown = search_run(dir.path(), search_args("grown", "10", 2));
  ASSERT_EQ(grown.status, 0) << grown.err;
  EXPECT_NE(grown.err.find("trial 1, whose files a search before removed, is trained anew"), std::string::npos)
      << grown.err;
  expect_same(ten, outcome_of(dir.path() + "/grown"), "grown from 5 to 10 trials");

  // Back to 3 trials: the winner, trial 0, was cut by the 10; it is trained
  // anew and the run continues it as a search of 3 does.
  ASSERT_EQ(search_run(dir.path(), search_args("three", "3", 2)).status, 0);
  const auto three = outcome_of(dir.path() + "/three");
  ASSERT_EQ(read_file(dir.path() + "/three/search/final.txt"), "trial-000\n");
  RunResult back = search_run(dir.path(), search_args("grown", "3", 2));
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_NE(back.err.find("trial 0, whose files a search before removed, is trained anew"), std::string::npos)
      << back.err;
  expect_same(three, outcome_of(dir.path() + "/grown"), "grown, then 3 trials again");
}

// Without pre-training the defaults' rate moves the random start vectors
// too little in 10 epochs: the search must leave them to win.
TEST(SearchRun, LeavesTheDefaultsWhenAnotherSettingDoesBetter) {
  TempDir dir;
  write_ring(dir);
  dir.write("space.txt", "# the trainer's rate\nrate 0.0001 0.1 0.001\n");
  std::vector<std::string> args = search_args("run", "5", 2);
  args.insert(args.end(), {"--init-epochs", "0", "--search-space", "space.txt", "--batches", "4"});
  RunResult r = search_run(dir.path(), args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string report = dir.read("run/search/report.txt");
  const std::string table = dir.read("run/search/trials.csv");
  EXPECT_NE(report.find("winner: trial 00"), std::string::npos) << report;
  EXPECT_NE(report.find(": --rate 0.1\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("winner: trial 000"), std::string::npos) << report;
  EXPECT_NE(r.err.find("search: winner: trial"), std::string::npos) << r.err;
  // The chosen settings are the run's, and recorded with it.
  RunRecord record = RunRecord::read(dir.path() + "/run/model/run.json");
  EXPECT_EQ(record.string_of("search rate"), "0.1");
  EXPECT_EQ(record.string_of("pipeline rate"), "0.1");
  EXPECT_EQ(record.string_of("search budget"), "5");
  EXPECT_NE(r.err.find("the space holds no settings unlike those of the 3 trials before"), std::string::npos) << r.err;
  EXPECT_EQ(record.number_of("search trials"), 3);
  EXPECT_EQ(record.number_of("rate"), 0.1);
  // Three rates, three trials: a larger budget finds no other settings.
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 4) << table;
  // The defaults (trial 0) keep the run's own rate; the gain is said.
  EXPECT_NE(table.find("\n0,0.001,"), std::string::npos) << table;
  EXPECT_NE(report.find("against the defaults' (trial 000)"), std::string::npos) << report;
  EXPECT_NE(report.find("\nthe run: the winner continued, epoch "), std::string::npos) << report;
  EXPECT_NE(report.find(", validation mrr " + format_double(record.number_of("best_valid_mrr")) + "\n"),
            std::string::npos)
      << report;
}

// The trials table as cells, its header first.
std::vector<std::vector<std::string>> table_cells(const std::string& csv) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(csv);
  for (std::string line; std::getline(in, line);) {
    rows.emplace_back();
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) rows.back().push_back(cell);
  }
  return rows;
}

// Trial n's settings where they differ from trial 0's, by the table.
SearchRecipe changed_in_table(const std::vector<std::vector<std::string>>& rows, std::size_t n) {
  SearchRecipe changed;
  for (std::size_t c = 1; rows[0][c].find('@') == std::string::npos; ++c)
    if (rows[n + 1][c] != rows[1][c]) changed.push_back({rows[0][c], rows[n + 1][c]});
  return changed;
}

// After trial 0 come the task's recipes, then the draws; a space file has
// recipes only where it names them, its own or the task's, and a recipe
// that would repeat a trial, or that changes nothing the space holds, makes
// no trial.
TEST(SearchRun, TriesTheRecipesFirstAndAFileOnlyThoseItNames) {
  TempDir dir;
  write_ring(dir);
  std::vector<std::string> args = search_args("task", "4", 2);
  args.insert(args.end(), {"--epochs", "10"});
  RunResult r = search_run(dir.path(), args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("search: trials 1 to 3 take the task's recipes\n"), std::string::npos) << r.err;
  const auto rows = table_cells(dir.read("task/search/trials.csv"));
  ASSERT_EQ(rows.size(), 5u);
  const std::vector<SearchRecipe> recipes = default_search_recipes(Task::link_prediction);
  for (std::size_t n = 1; n <= 3; ++n) {
    SearchRecipe recipe = recipes[n - 1];
    std::sort(recipe.begin(), recipe.end());
    SearchRecipe changed = changed_in_table(rows, n);
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, recipe) << n;
  }
  // The space kept says them, so that it searches the same again.
  const std::string line = std::string("\n").append(search_recipe_text(recipes[0])).append("\n");
  EXPECT_NE(dir.read("task/search/space.txt").find(line), std::string::npos);

  // The file's recipe 1 sets an option the space lacks (rate, not searched);
  // of the task's, those on other options change nothing, the one of
  // margin 7 repeats trial 1 and the hard negatives' keeps only its margin
  // 2 (trial 2), which leaves the space no draw.
  dir.write("space.txt", "margin 2 4\nrecipe margin=7 rate=0.01\nrecipe task\n");
  args = search_args("file", "5", 2);
  args.insert(args.end(), {"--epochs", "10", "--search-space", "space.txt"});
  r = search_run(dir.path(), args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("search: trials 1 to 2 take the space file's recipes\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the space holds no settings unlike those of the 3 trials before"), std::string::npos) << r.err;
  const auto file_rows = table_cells(dir.read("file/search/trials.csv"));
  ASSERT_EQ(file_rows.size(), 4u);
  EXPECT_EQ(file_rows[0][1], "margin");
  EXPECT_EQ(file_rows[1][1], "4");
  EXPECT_EQ(file_rows[2][1], "7");
  EXPECT_EQ(file_rows[3][1], "2");
  EXPECT_EQ(RunRecord::read(dir.path() + "/file/search/trial-001/model/run.json").number_of("rate"), 0.001);
}

// The trials' figures of one rung, by trial number, from a search's table.
std::vector<double> rung_figures(const std::string& csv) {
  std::vector<double> figures;
  const auto rows = table_cells(csv);
  std::size_t column = 0;
  while (rows[0][column].find('@') == std::string::npos) ++column;
  for (std::size_t n = 1; n < rows.size(); ++n) figures.push_back(std::stod(rows[n][column]));
  return figures;
}

int winner_of(const std::string& run) {
  return static_cast<int>(RunRecord::read(run + "/model/run.json").number_of("search winner"));
}

// The defaults' rate barely moves random start vectors in 10 epochs; of the
// faster rates the best by MRR is not the best by Hits@10. Ranked among the
// trials near the best Hits@10, the winner is the best MRR of those, as
// the two plain searches' tables tell it.
TEST(SearchRun, RanksByTheFigureAmongTheTrialsNearTheBestHits10) {
  TempDir dir;
  write_ring(dir);
  dir.write("space.txt", "rate 0.0001 0.1 0.001 0.01\nmargin 1 4\n");
  auto args_of = [](const std::string& output, std::vector<std::string> more) {
    std::vector<std::string> args = search_args(output, "8", 2);
    args.insert(args.end(), {"--epochs", "10", "--keep-last", "5", "--init-epochs", "0", "--batches", "4",
                             "--search-space", "space.txt"});
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  ASSERT_EQ(search_run(dir.path(), args_of("mrr", {})).status, 0);
  ASSERT_EQ(search_run(dir.path(), args_of("hits10", {"--select", "hits10"})).status, 0);
  const std::vector<double> mrr = rung_figures(dir.read("mrr/search/trials.csv"));
  const std::vector<double> hits10 = rung_figures(dir.read("hits10/search/trials.csv"));
  ASSERT_EQ(mrr.size(), 8u);
  ASSERT_EQ(hits10.size(), 8u);
  const double best_hits10 = *std::max_element(hits10.begin(), hits10.end());
  bool left_the_best_mrr = false;
  for (const char* within : {"0", "0.1", "0.2", "1"}) {
    RunResult r = search_run(dir.path(), args_of(std::string("near-") + within, {"--search-hits10-within", within}));
    ASSERT_EQ(r.status, 0) << r.err;
    int expected = -1;
    for (int n = 0; n < 8; ++n)
      if (hits10[n] >= best_hits10 - std::stod(within) - 1e-12 && (expected < 0 || mrr[n] > mrr[expected]))
        expected = n;
    const std::string run = dir.path() + "/near-" + within;
    EXPECT_EQ(winner_of(run), expected) << within;
    left_the_best_mrr = left_the_best_mrr || expected != winner_of(dir.path() + "/mrr");
    EXPECT_EQ(RunRecord::read(run + "/model/run.json").number_of("search hits10 within"), std::stod(within));
    EXPECT_NE(dir.read(std::string("near-") + within + "/search/report.txt")
                  .find(std::string("judged by validation mrr among the trials within ") + within +
                        " of the rung's best validation Hits@10\n"),
              std::string::npos);
  }
  // The fixture shows the rule: some bound leaves the plain winner.
  EXPECT_TRUE(left_the_best_mrr);
  // A figure near the best Hits@10 at all bounds is the plain search's.
  EXPECT_EQ(winner_of(dir.path() + "/near-1"), winner_of(dir.path() + "/mrr"));
}

// The validation MRR of every model a trial judged, by its epoch (-1: the
// start vectors).
std::map<int, double> judged_mrr(const std::string& trial) {
  const JudgementFile file(trial + "/logs/judgements.tsv", judgement_conditions("mean", 1, true),
                           judged_data_fingerprint(trial + "/data"));
  std::map<int, double> figures;
  for (const Judgement& j : file.rows()) figures[j.row.epoch] = j.row.valid_link.mrr;
  return figures;
}

// A trainer's rate of 0.1 spoils every trial's start vectors in its first
// 10 epochs, each by its own amount: the trial whose last epoch is best
// is not the one whose best model is, and the search must take the latter,
// whose continued run chooses its start vectors.
TEST(SearchRun, ATrialStandsByItsBestJudgedModelNotItsLastEpoch) {
  TempDir dir;
  write_ring(dir);
  dir.write("space.txt", "init-epochs 50 400\ninit-margin 2 8\n");
  std::vector<std::string> args = search_args("run", "6", 2);
  args.insert(args.end(), {"--epochs", "10", "--rate", "0.1", "--search-space", "space.txt"});
  RunResult r = search_run(dir.path(), args);
  ASSERT_EQ(r.status, 0) << r.err;
  int by_last = -1, by_best = -1;
  double last_best = -1, best_best = -1;
  for (int n = 0; n < 5; ++n) {
    const std::map<int, double> figures = judged_mrr(dir.path() + "/run/search/trial-00" + std::to_string(n));
    ASSERT_EQ(figures.size(), 2u) << n;  // the start vectors and epoch 9
    double best = -1;
    for (const auto& [epoch, mrr] : figures) best = std::max(best, mrr);
    if (figures.at(9) > last_best) last_best = figures.at(9), by_last = n;
    if (best > best_best) best_best = best, by_best = n;
  }
  ASSERT_NE(by_last, by_best) << "the fixture no longer tells the two rules apart";
  const std::string report = dir.read("run/search/report.txt");
  EXPECT_NE(report.find("winner: trial 00" + std::to_string(by_best) + ":"), std::string::npos) << report;
  EXPECT_NE(report.find(" (the start vectors) against the defaults'"), std::string::npos) << report;
  const RunRecord record = RunRecord::read(dir.path() + "/run/model/run.json");
  EXPECT_EQ(record.string_of("best_model"), "start vectors");
  EXPECT_EQ(record.number_of("best_valid_mrr"), best_best);
}

// On a terminal a line tells the rung, the trials done, the best figure so
// far and the time left; the trials' own progress stays in their logs.
TEST(SearchRun, OnATerminalTheSearchShowsItsProgress) {
  if (std::system("command -v script > /dev/null") != 0) GTEST_SKIP() << "script(1) is not installed";
  TempDir dir;
  write_ring(dir);
  const std::string command = "cd '" + dir.path() + "' && script -qec \"'" + KGSPARSE_TOOLS_DIR +
                              "/kgsparse-run' --input raw --output run --epochs 20 --save-every 10 --size 8 "
                              "--threads 2 --search 3\" /dev/null > terminal.txt 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << dir.read("terminal.txt");
  const std::string terminal = dir.read("terminal.txt");
  EXPECT_NE(terminal.find("\r\033[Kkgsparse-run: search: rung 1, trial 3 of 3 done, best 0."), std::string::npos)
      << terminal;
  EXPECT_NE(terminal.find(" s left"), std::string::npos) << terminal;
  EXPECT_EQ(dir.read("run/search/trial-001/search-run.log").find('\r'), std::string::npos);
}

TEST(SearchRun, RefusesWhatCannotBeSearched) {
  TempDir dir;
  write_ring(dir);
  RunResult plain = search_run(dir.path(), {"--input", "raw", "--output", "plain", "--epochs", "10", "--size", "8"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  struct Case {
    std::vector<std::string> extra;
    const char* said;
  };
  dir.write("bad.txt", "margin 2\nsize x\n");
  for (const Case& c :
       {Case{{"--output", "plain", "--search", "3"}, "holds a run made without --search; choose another --output"},
        Case{{"--output", "a", "--search", "3m3h"}, "--search 3m3h: neither a number of trials"},
        Case{{"--output", "b", "--search-space", "bad.txt"}, "--search-space bad.txt: needs --search"},
        Case{{"--output", "c", "--search", "3", "--search-space", "bad.txt"}, "bad.txt:2: size x: the value is not"},
        Case{{"--output", "d", "--search", "3", "--search-space", "missing.txt"}, "missing.txt: cannot open"},
        Case{{"--output", "e", "--search-hits10-within", "0.01"}, "--search-hits10-within 0.01: needs --search"},
        Case{{"--output", "f", "--search", "3", "--search-hits10-within", "2"},
             "--search-hits10-within 2: the value is not a number from 0 to 1"}}) {
    std::vector<std::string> args{"--input", "raw", "--epochs", "10"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = search_run(dir.path(), args);
    EXPECT_EQ(r.status, 1) << c.said;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
}

}  // namespace
