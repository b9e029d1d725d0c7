// kgsparse-eval on a short run and on hand-written epochs: its table, its ranks on any
// threads, the figure that selects, what it refuses, and the best model recorded under
// the run folder's lock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run_fixture.h"
#include "util/folder_lock.h"

using namespace kgsparse;

namespace {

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

RunResult run_eval(const std::string& cwd, std::vector<std::string> args) {
  args.insert(args.begin(), std::string(KGSPARSE_TOOLS_DIR) + "/kgsparse-eval");
  return run_program(cwd, args);
}

TEST(EvalTool, EpochTableOnAShortRunAndTheSameRanksOnAnyThreads) {
  TempDir dir;
  DataSet d = small_data(250);
  d.write(dir);
  dir.write("data/valid.txt", "e0\tr0\te1\t1\ne0\tr0\te4\t-1\ne1\tr1\te0\t1\ne1\tr1\te3\t-1\n");
  dir.write("data/test.txt", "e2\tr0\te5\t1\ne3\tr1\te4\t1\n");  // no negatives: made with the seed
  RunResult trained = run_kgsparse(dir.path() + "/run", {"-seed", "3", "-epochs", "4", "-output", "out"});
  ASSERT_EQ(trained.status, 0) << trained.err;
  dir.write("run/train.log", trained.out);
  RunResult one =
      run_eval(dir.path(), {"--data", "data", "--model-dir", "run/out", "--epochs", "0:3:1", "--start", "--threads",
                            "1", "--csv", "epochs.csv", "--plots", ".", "--log", "run/train.log"});
  ASSERT_EQ(one.status, 0) << one.err;
  std::string csv = dir.read("epochs.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 6);  // header, start vectors, 4 epochs
  EXPECT_EQ(csv.rfind("model,epoch,valid_accuracy", 0), 0u);
  EXPECT_NE(csv.find("\nepoch 3,3,"), std::string::npos);
  EXPECT_NE(one.out.find("note: test.txt has no negatives"), std::string::npos);
  EXPECT_NE(one.out.find("  best"), std::string::npos);
  EXPECT_NE(one.out.find("link prediction of"), std::string::npos);
  EXPECT_TRUE(dir.exists("accuracy.svg"));
  EXPECT_NE(dir.read("loss.svg").find("<polyline"), std::string::npos);
  RunResult many = run_eval(
      dir.path(), {"--data", "data", "--model-dir", "run/out", "--epochs", "0:3:1", "--start", "--threads", "4"});
  EXPECT_EQ(many.out, one.out);
  RunResult json = run_eval(
      dir.path(), {"--data", "data", "--model-dir", "run/out", "--epochs", "3", "--json", "--ties", "pessimistic"});
  ASSERT_EQ(json.status, 0);
  for (const char* key :
       {"\"epochs\"", "\"classification\"", "\"link_prediction\"", "\"pessimistic rank\"", "\"hits@10\""})
    EXPECT_NE(json.out.find(key), std::string::npos) << key;
  RunResult sampled = run_eval(dir.path(), {"--data", "data", "--model-dir", "run/out", "--epochs", "3",
                                            "--candidates", "4", "--threads", "2"});
  ASSERT_EQ(sampled.status, 0) << sampled.err;
  EXPECT_NE(sampled.out.find("against 4 sampled entities per query, not all"), std::string::npos) << sampled.out;
  RunResult sampled_json = run_eval(
      dir.path(), {"--data", "data", "--model-dir", "run/out", "--epochs", "3", "--candidates", "4", "--json"});
  EXPECT_NE(sampled_json.out.find("\"candidates\": 4,"), std::string::npos);
  EXPECT_NE(json.out.find("\"candidates\": \"all\","), std::string::npos);
  RunResult bad = run_eval(dir.path(), {"--data", "data", "--model-dir", "run/out", "--epochs", "7"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("kgsparse-eval: error: run/out/relation2vec.bern7: no such epoch file; run/out holds bern "
                         "epochs 0, 1, 2, 3"),
            std::string::npos)
      << bad.err;
  EXPECT_EQ(run_eval(dir.path(), {"--data", "data", "--epochs", "1:x"}).status, 1);
}

// Start vectors judged alone take their size from their lines, as
// kgsparse-init writes them, unless --size says otherwise.
TEST(EvalTool, StartVectorsAloneOfTheirOwnSize) {
  TempDir dir;
  DataSet d = small_data(250);
  auto first_values = [](const std::string& text, int count) {
    std::istringstream lines(text);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream values(line);
      std::string v;
      for (int n = 0; n < count && values >> v; ++n) out += v + "\t";
      out += "\n";
    }
    return out;
  };
  d.entity2vec = first_values(d.entity2vec, 4);
  d.relation2vec = first_values(d.relation2vec, 4);
  d.write(dir);
  dir.write("data/valid.txt", "e0\tr0\te1\t1\ne0\tr0\te4\t-1\ne1\tr1\te0\t1\ne1\tr1\te3\t-1\n");
  dir.write("data/test.txt", "e2\tr0\te5\t1\ne3\tr1\te4\t1\ne2\tr0\te0\t-1\ne3\tr1\te1\t-1\n");
  RunResult found = run_eval(dir.path(), {"--data", "data", "--start", "--no-link"});
  ASSERT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(found.err.find("warning"), std::string::npos) << found.err;
  RunResult given = run_eval(dir.path(), {"--data", "data", "--start", "--no-link", "--size", "4"});
  ASSERT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(found.out, given.out);
  // A size given against the file reads it as the trainer would, and says so.
  RunResult other = run_eval(dir.path(), {"--data", "data", "--start", "--no-link", "--size", "8"});
  ASSERT_EQ(other.status, 0) << other.err;
  EXPECT_NE(other.err.find("data/entity2vec.bern: read 24 of the 48 numbers expected"), std::string::npos) << other.err;
  EXPECT_NE(other.out, found.out);
  // All on one line, the lines do not tell the size: --size's default.
  std::string flat = d.entity2vec;
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  dir.write("data/entity2vec.bern", flat + "\n");
  RunResult unsized = run_eval(dir.path(), {"--data", "data", "--start", "--no-link"});
  ASSERT_EQ(unsized.status, 0) << unsized.err;
  EXPECT_NE(unsized.err.find("data/entity2vec.bern: read 24 of the 120 numbers expected"), std::string::npos)
      << unsized.err;
}

// Six entities of size 2 under identity matrices, so that a triple's
// distance is |t - h - r| summed over both components, with r = (1, 0); two
// epochs built so that validation accuracy prefers epoch 0 and validation
// link prediction epoch 1.
void write_two_epochs(const TempDir& dir) {
  write_hand_data(dir, {"a", "b", "c", "d", "e", "f"});
  // Epoch 0: (a, r, c) scores 0.5 and the negative (d, r, a) 4. Heads of
  // (?, r, c): e scores 0 (lower), f 0.5 (a tie), the others above; tails
  // of (a, r, ?): b scores 0 but (a, r, b) is known, the others above.
  // Filtered ranks: head 2.5 with ties counted half, tail 1.
  dir.write("run/entity2vec.bern0", "0\t0\t\n1\t0\t\n0.5\t0\t\n0\t3\t\n-0.5\t0\t\n0\t0\t\n");
  // Epoch 1: d, e and f moved; the negative now scores 0.1, below the
  // positive, and both true entities rank first.
  dir.write("run/entity2vec.bern1", "0\t0\t\n1\t0\t\n0.5\t0\t\n-1\t0.1\t\n3\t3\t\n2\t2\t\n");
  for (const char* e : {"0", "1"}) {
    dir.write(std::string("run/relation2vec.bern") + e, "1\t0\t\n");
    dir.write(std::string("run/A_h.bern") + e, "1\t0\t\n0\t1\t\n");
    dir.write(std::string("run/A_t.bern") + e, "1\t0\t\n0\t1\t\n");
  }
}

TEST(EvalTool, ValidationRanksAndTheFigureThatSelects) {
  TempDir dir;
  write_two_epochs(dir);
  // --no-link ranks nothing; the rows of both epochs then hold no link figures.
  RunResult plain = run_eval(
      dir.path(), {"--data", "data", "--model-dir", "run", "--epochs", "0:1:1", "--csv", "e.csv", "--no-link"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  auto row = [&](const std::string& model) {
    const std::string csv = dir.read("e.csv");
    const std::size_t at = csv.find("\n" + model + ",");
    return at == std::string::npos ? std::string() : csv.substr(at + 1, csv.find('\n', at + 1) - at - 1);
  };
  // Validation accuracy, then the test split's four figures, then the link figures.
  EXPECT_EQ(row("epoch 0").substr(0, 17), "epoch 0,0,1.00000") << row("epoch 0");
  EXPECT_EQ(row("epoch 0").substr(row("epoch 0").size() - 5), ",,,,,") << row("epoch 0");
  struct Case {
    std::vector<std::string> args;
    const char* epoch0;  // the validation link figures of epoch 0 in the CSV
    const char* best;
    const char* why;
  };
  const Case cases[] = {
      {{},
       "0.700000,0.500000,1.000000,1.000000,1.750000",
       "best: epoch 0, by validation accuracy",
       "the validation split holds labelled negatives"},
      {{"--ties", "pessimistic"}, "0.666667,0.500000,1.000000,1.000000,2.000000", "best: epoch 0", ""},
      {{"--ties", "optimistic"}, "0.750000,0.500000,1.000000,1.000000,1.500000", "best: epoch 0", ""},
      {{"--select", "mrr"}, "0.700000,", "best: epoch 1, by validation MRR (filtered): given by --select", ""},
      {{"--select", "hits10"}, "0.700000,", "best: epoch 0, by validation Hits@10", ""},  // equal: the first
      {{"--select", "accuracy"}, "0.700000,", "best: epoch 0, by validation accuracy: given by --select", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--data", "data", "--model-dir", "run", "--epochs", "0:1:1", "--csv", "e.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run_eval(dir.path(), args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(row("epoch 0").find(std::string(",") + c.epoch0), std::string::npos) << row("epoch 0");
    EXPECT_EQ(row("epoch 1").substr(0, 18), "epoch 1,1,0.500000") << row("epoch 1");
    EXPECT_NE(r.out.find(c.best), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.why), std::string::npos) << r.out;
  }
  // Epoch 1 ranks both true entities first: MRR 1.
  EXPECT_NE(row("epoch 1").find(",1.000000,1.000000,1.000000,1.000000,1.000000"), std::string::npos) << row("epoch 1");
  // Without labelled negatives the task is link prediction: MRR selects.
  dir.write("data/valid.txt", "a\tr\tc\t1\n");
  RunResult positives = run_eval(dir.path(), {"--data", "data", "--model-dir", "run", "--epochs", "0:1:1", "--json"});
  ASSERT_EQ(positives.status, 0) << positives.err;
  EXPECT_NE(positives.out.find("\"best\": \"epoch 1\",\n  \"selected_by\": \"mrr\",\n  \"selected_why\": \"the "
                               "validation split holds no labelled negatives, a link-prediction task\""),
            std::string::npos)
      << positives.out;
  EXPECT_NE(positives.out.find("\"valid_link\": {\"mean_rank\": 1.000,"), std::string::npos) << positives.out;
  // Epoch files of the other method are found without --method.
  for (const char* prefix : {"entity2vec.", "relation2vec.", "A_h.", "A_t."})
    for (const char* e : {"0", "1"})
      dir.write(std::string("unif/") + prefix + "unif" + e, dir.read(std::string("run/") + prefix + "bern" + e));
  RunResult unif = run_eval(dir.path(), {"--data", "data", "--model-dir", "unif", "--epochs", "0:1:1", "--json"});
  ASSERT_EQ(unif.status, 0) << unif.err;
  EXPECT_EQ(unif.out, positives.out);
  // Models judged before are taken from the judgements file, bit for bit,
  // while their files are the ones judged: a figure put into the file shows
  // in the report. Changed model files are judged anew; other conditions
  // judge afresh.
  write_two_epochs(dir);
  const std::vector<std::string> kept{"--data",   "data",  "--model-dir",  "run",
                                      "--epochs", "0:1:1", "--judgements", "judged.tsv"};
  RunResult first = run_eval(dir.path(), kept);
  ASSERT_EQ(first.status, 0) << first.err;
  RunResult again = run_eval(dir.path(), kept);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, first.out);
  std::string judged = dir.read("judged.tsv");
  const std::size_t epoch1 = judged.find("\nepoch 1\t1\t") + 11;
  ASSERT_NE(epoch1, std::string::npos + 11) << judged;
  judged.replace(epoch1, judged.find('\t', epoch1) - epoch1, "0.25");
  dir.write("judged.tsv", judged);
  RunResult cached = run_eval(dir.path(), kept);
  ASSERT_EQ(cached.status, 0) << cached.err;
  EXPECT_NE(cached.out.find("0.2500"), std::string::npos) << cached.out;
  dir.write("run/entity2vec.bern1", "damaged\n");
  EXPECT_EQ(run_eval(dir.path(), kept).status, 1);
  std::vector<std::string> other_ties = kept;
  other_ties.insert(other_ties.end(), {"--ties", "optimistic"});
  EXPECT_EQ(run_eval(dir.path(), other_ties).status, 1);
  // The files judged back in place: their row again.
  write_two_epochs(dir);
  EXPECT_EQ(run_eval(dir.path(), kept).out, cached.out);
  // A figure that cannot be had is refused before the work.
  RunResult unranked =
      run_eval(dir.path(), {"--data", "data", "--model-dir", "run", "--epochs", "0", "--no-link", "--select", "mrr"});
  EXPECT_EQ(unranked.status, 1);
  EXPECT_NE(unranked.err.find("--select mrr: --no-link leaves no link prediction to select by"), std::string::npos)
      << unranked.err;
}

// Damaged, mismatched or missing inputs, impossible epoch ranges, output
// paths that cannot be written: each is refused with one line, before the
// work where it can be told, and nothing is left behind.
TEST(EvalTool, RefusesWhatItCannotJudge) {
  TempDir dir;
  DataSet d = small_data(250);
  d.write(dir);
  dir.write("data/valid.txt", "e0\tr0\te1\t1\ne0\tr0\te4\t-1\n");
  dir.write("data/test.txt", "e2\tr0\te5\t1\ne3\tr1\te4\t-1\n");
  ASSERT_EQ(run_kgsparse(dir.path() + "/run", {"-seed", "3", "-epochs", "2", "-output", "out"}).status, 0);
  const std::string entities = dir.read("run/out/entity2vec.bern1");
  const std::string relations = dir.read("run/out/relation2vec.bern1");
  const std::string relations0 = dir.read("run/out/relation2vec.bern0");
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"empty entity file",
       [&] { dir.write("run/out/entity2vec.bern1", ""); },
       {},
       "run/out/entity2vec.bern1: holds 0 lines, expected 6"},
      {"truncated entity file",
       [&] { dir.write("run/out/entity2vec.bern1", entities.substr(0, entities.size() / 2)); },
       {},
       "run/out/entity2vec.bern1: line 4: 1 values, expected 20"},
      {"garbage in the entity file",
       [&] { dir.write("run/out/entity2vec.bern1", "x\n" + entities); },
       {},
       "run/out/entity2vec.bern1: line 1: 'x' is not a finite number"},
      {"an extra value per line",
       [&] {
         std::string extra;
         for (std::size_t at = 0, next; (next = entities.find('\n', at)) != std::string::npos; at = next + 1)
           extra += entities.substr(at, next - at) + "0.5\t\n";
         dir.write("run/out/entity2vec.bern1", extra);
       },
       {},
       "run/out/entity2vec.bern1: line 1: 21 values, expected 20"},
      {"the model of other data",
       [&] { dir.write("run/out/entity2vec.bern1", entities + entities); },
       {},
       "run/out/entity2vec.bern1: holds more than the 6 lines expected"},
      {"relation file a folder",
       [&] {
         std::filesystem::remove(dir.path() + "/run/out/relation2vec.bern1");
         std::filesystem::create_directory(dir.path() + "/run/out/relation2vec.bern1");
       },
       {},
       "run/out/relation2vec.bern1: cannot open: it is a folder"},
      {"epochs differing in size",
       [&] { dir.write("run/out/relation2vec.bern0", "0.1 0.2\n0.3 0.4\n"); },
       {"--epochs", "1,0"},
       "run/out/relation2vec.bern0: 2 values per line, but the model judged is of size 20"},
      {"start vectors of another size beside the epochs",
       [] {},
       {"--start", "--size", "5"},
       "--size 5: the epoch files of run/out are of size 20"},
      {"an epoch range past int", [] {}, {"--epochs", "0:2147483648:1"}, "--epochs: '0:2147483648:1' is not N"},
      {"a billion epochs, two there",
       [] {},
       {"--epochs", "0:1000000000:1"},
       "run/out/relation2vec.bern2: no such epoch file; run/out holds bern epochs 0, 1"},
      {"log a folder",
       [&] { std::filesystem::create_directory(dir.path() + "/log"); },
       {"--log", "log"},
       "log: cannot open: it is a folder"},
      {"csv into a file as folder",
       [&] { dir.write("blocker", "x"); },
       {"--csv", "blocker/epochs.csv"},
       "blocker: cannot make the output folder"},
      {"no validation triples and no link prediction",
       [&] { dir.write("data/valid.txt", ""); },
       {"--no-link"},
       "data/valid.txt: no validation triples"},
  };
  for (const Case& c : cases) {
    dir.write("run/out/entity2vec.bern1", entities);
    std::filesystem::remove_all(dir.path() + "/run/out/relation2vec.bern1");
    dir.write("run/out/relation2vec.bern1", relations);
    dir.write("run/out/relation2vec.bern0", relations0);
    dir.write("data/valid.txt", "e0\tr0\te1\t1\ne0\tr0\te4\t-1\n");
    c.damage();
    std::vector<std::string> args{"--data", "data", "--model-dir", "run/out"};
    if (std::find(c.args.begin(), c.args.end(), "--epochs") == c.args.end()) args.insert(args.end(), {"--epochs", "1"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult run = run_eval(dir.path(), args);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_NE(run.err.find("kgsparse-eval: error: " + c.err), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.name;
  }
  // No test triples: the figures that have nothing to measure say so.
  dir.write("data/valid.txt", "e0\tr0\te1\t1\ne0\tr0\te4\t-1\n");
  dir.write("data/test.txt", "");
  RunResult untested = run_eval(
      dir.path(), {"--data", "data", "--model-dir", "run/out", "--epochs", "1", "--no-link", "--csv", "untested.csv"});
  ASSERT_EQ(untested.status, 0) << untested.err;
  EXPECT_NE(untested.out.find("epoch 1              1.0000        n/a"), std::string::npos) << untested.out;
  EXPECT_NE(dir.read("untested.csv").find("epoch 1,1,1.000000,,"), std::string::npos) << dir.read("untested.csv");
  RunResult unranked = run_eval(dir.path(), {"--data", "data", "--model-dir", "run/out", "--epochs", "1"});
  ASSERT_EQ(unranked.status, 0) << unranked.err;
  EXPECT_NE(unranked.out.find("\nno link prediction: the test split holds no positive triples to rank\n"),
            std::string::npos)
      << unranked.out;
  EXPECT_EQ(unranked.out.find("filt MR"), std::string::npos) << unranked.out;
  dir.write("data/test.txt", "e2\tr0\te5\t1\ne3\tr1\te4\t-1\n");
  // No validation triples: link prediction alone, said so; JSON without inf.
  dir.write("data/valid.txt", "");
  dir.write("run/out/entity2vec.bern1", entities);
  dir.write("run/out/relation2vec.bern0", relations0);
  RunResult json = run_eval(dir.path(), {"--data", "data", "--model-dir", "run/out", "--epochs", "0:1:1", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.err.find("kgsparse-eval: warning: data/valid.txt: no validation triples"), std::string::npos);
  EXPECT_NE(json.out.find("\"classified\": false"), std::string::npos);
  EXPECT_NE(json.out.find("\"valid_accuracy\": null"), std::string::npos);
  EXPECT_EQ(json.out.find("inf"), std::string::npos);
  EXPECT_EQ(json.out.find("nan"), std::string::npos);
  EXPECT_NE(json.out.find("\"link_prediction\""), std::string::npos);
}

}  // namespace
