// What a user reads first: the chosen model's test figures of the task in
// the report's opening lines and kgsparse-eval's closing line, every table
// column naming its split, figures on made negatives labelled, and plots
// that show the start vectors and mark the chosen model.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "eval/summary.h"
#include "support/fixture.h"
#include "support/run_fixture.h"

using namespace kgsparse;

namespace {

RankSummary ranks(std::vector<double> of) {
  RankSummary s;
  for (double r : of) s.add(r, false);
  s.finish();
  return s;
}

EpochRow row(const std::string& model, int epoch, double valid_accuracy, double test_accuracy, double valid_mrr) {
  EpochRow e;
  e.model = model;
  e.epoch = epoch;
  e.valid_accuracy = valid_accuracy;
  e.test_accuracy = test_accuracy;
  e.test_precision = e.test_recall = e.test_f1 = 0.5;
  e.valid_link = ranks({1.0 / valid_mrr});
  e.has_valid_link = true;
  return e;
}

// Two epochs and the start vectors, the second chosen; test ranks 1, 2, 4, 20.
Report two_epoch_report(bool classification) {
  Report r;
  r.epochs = {row("start vectors", -1, 0.6, 0.55, 0.25), row("epoch 9", 9, 0.7, 0.65, 0.5),
              row("epoch 19", 19, 0.8, 0.75, 0.4)};
  r.best = classification ? 2 : 1;
  r.select = classification ? "accuracy" : "mrr";
  r.valid_link = true;
  r.classified = true;
  r.valid_negatives_made = r.test_negatives_made = !classification;
  r.link = true;
  LinkGroup all;
  all.name = "all";
  all.both_raw = all.both_filtered = ranks({1, 2, 4, 20});
  r.link_groups = {all};
  return r;
}

TEST(Summary, TheTasksTestFiguresComeFirstAndMadeNegativesAreNamed) {
  // MRR (1 + 1/2 + 1/4 + 1/20) / 4 = 0.45, Hits@1 0.25, Hits@10 0.75, mean rank 6.75.
  const std::string link_test = "test MRR 0.4500, Hits@1 0.2500, Hits@10 0.7500, mean rank 6.75 (filtered)";
  struct Case {
    bool classification;
    std::string opening;
  };
  const Case cases[] = {
      {false, "chosen model: epoch 9 (best by validation MRR)\n" + link_test +
                  "; validation accuracy 0.7000 on made negatives, validation MRR 0.5000, Hits@10 1.0000; test "
                  "accuracy 0.6500 on made negatives\n\n"},
      {true, "chosen model: epoch 19 (best by validation accuracy)\ntest accuracy 0.7500; " + link_test +
                 "; validation accuracy 0.8000, validation MRR 0.4000, Hits@10 1.0000\n\n"},
  };
  for (const Case& c : cases) {
    const Report r = two_epoch_report(c.classification);
    EXPECT_EQ(classification_task(r), c.classification);
    EXPECT_EQ(summary_lines(r), c.opening);
    const std::string text = text_report(r);
    EXPECT_EQ(text.rfind(c.opening, 0), 0u) << text;
    EXPECT_TRUE(has(text, "model             valid acc   test acc  test prec   test rec    test F1  valid MRR "
                          "valid H@10   valid MR valid self\n"))
        << text;
    EXPECT_EQ(has(text, "accuracy, precision, recall and F1 of both splits on made negatives"), !c.classification)
        << text;
    EXPECT_TRUE(has(text, "\nlink prediction of " + r.epochs[r.best].model + " on the test split")) << text;
  }
  // Nothing ranked on test: no link figures to give.
  Report unranked = two_epoch_report(false);
  unranked.link = false;
  EXPECT_EQ(summary_figures(unranked),
            "validation accuracy 0.7000 on made negatives, validation MRR 0.5000, Hits@10 1.0000; test accuracy "
            "0.6500 on made negatives");
}

// Through kgsparse-run: its closing line and evaluation.txt give the test
// figures of the chosen model, the same as the report's link table; the
// plots mark it and show the start vectors.
TEST(Summary, TheRunsClosingLineGivesTheChosenModelsTestFigures) {
  TempDir dir;
  write_raw(dir, 0, false);
  RunResult run = run_program(dir.path(), {std::string(KGSPARSE_TOOLS_DIR) + "/kgsparse-run", "--input", "raw",
                                           "--output", "run", "--epochs", "20", "--save-every", "10", "--size", "8",
                                           "--init-epochs", "5", "--threads", "2", "--patience", "0"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string text = dir.read("run/evaluation/evaluation.txt");
  // The filtered figures of heads and tails together in the JSON report.
  const std::string json = dir.read("run/evaluation/evaluation.json");
  const std::size_t all = json.find("{\"group\": \"all\"");
  ASSERT_NE(all, std::string::npos) << json;
  const std::size_t both = json.find("\"both\": {\"raw\": ", all);
  const std::size_t filtered = json.find("\"filtered\": ", both);
  double mr, mrr, h1, h3, h10;
  ASSERT_EQ(std::sscanf(json.c_str() + filtered,
                        "\"filtered\": {\"mean_rank\": %lf, \"mrr\": %lf, \"hits@1\": %lf, \"hits@3\": %lf, "
                        "\"hits@10\": %lf",
                        &mr, &mrr, &h1, &h3, &h10),
            5)
      << json.substr(filtered, 160);
  char figures[160];
  std::snprintf(figures, sizeof figures, "test MRR %.4f, Hits@1 %.4f, Hits@10 %.4f, mean rank %.2f (filtered)", mrr, h1,
                h10, mr);
  EXPECT_TRUE(has(run.err, "kgsparse-run: done; best ")) << run.err;
  EXPECT_TRUE(has(run.err.substr(run.err.find("kgsparse-run: done; best ")), figures)) << run.err;
  EXPECT_EQ(text.rfind("chosen model: ", 0), 0u) << text;
  EXPECT_TRUE(has(text.substr(0, text.find("\n\n")), std::string("\n") + figures)) << text;
  EXPECT_TRUE(has(run.err, "test accuracy ") && has(run.err, " on made negatives")) << run.err;
  // The judgements' columns as docs/tools.md lists them: 18, the epoch
  // second, the validation MRR ninth, as epochs.csv has it.
  const std::string judged = dir.read("run/logs/judgements.tsv");
  const std::string csv = dir.read("run/evaluation/epochs.csv");
  std::size_t rows = 0;
  for (std::size_t at = judged.find('\n') + 1; at < judged.size(); at = judged.find('\n', at) + 1) {
    std::vector<std::string> f(1);
    for (std::size_t n = at; judged[n] != '\n'; ++n)
      if (judged[n] == '\t')
        f.emplace_back();
      else
        f.back() += judged[n];
    ASSERT_EQ(f.size(), 18u) << judged;
    double judged_mrr = 0;
    std::sscanf(f[8].c_str(), "%lf", &judged_mrr);
    char line_start[160];
    std::snprintf(line_start, sizeof line_start, "\n%s,%s,", f[0].c_str(), f[1].c_str());
    const std::size_t row = csv.find(line_start);
    ASSERT_NE(row, std::string::npos) << f[0] << "\n" << csv;
    std::string cells = csv.substr(row + 1, csv.find('\n', row + 1) - row - 1);
    std::vector<std::string> c(1);
    for (char ch : cells)
      if (ch == ',')
        c.emplace_back();
      else
        c.back() += ch;
    char mrr_text[32];
    std::snprintf(mrr_text, sizeof mrr_text, "%.6f", judged_mrr);
    EXPECT_EQ(c[7], mrr_text) << cells;  // valid_mrr
    ++rows;
  }
  EXPECT_EQ(rows, 3u) << judged;  // the start vectors, epochs 9 and 19
  const std::string link = dir.read("run/evaluation/link.svg");
  EXPECT_TRUE(has(link, ">MRR and Hits@10 (filtered)</text>")) << link;
  EXPECT_TRUE(has(link, ">start vectors</text>") && has(link, "stroke-dasharray=\"6 4\"")) << link;
  EXPECT_TRUE(has(link, ">chosen: ")) << link;
  EXPECT_TRUE(has(dir.read("run/evaluation/accuracy.svg"), "Triple classification accuracy (on made negatives)"));
}

}  // namespace
