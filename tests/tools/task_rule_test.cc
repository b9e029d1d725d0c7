// The link-prediction defaults of kgsparse-run: one table, which sets the
// options not given, and whose text --help and the README print.
#include "run/task_rule.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "support/fixture.h"
#include "support/run_fixture.h"

using namespace kgsparse;

namespace {

// The words of text, one space between each.
std::string one_line(const std::string& text) {
  std::string line;
  for (char c : text) {
    const bool space = c == ' ' || c == '\n';
    // Drops a space at the start or after another space, so a line break with its indentation
    // becomes one space: "a\n  b" gives "a b".
    if (space && (line.empty() || line.back() == ' ')) continue;
    line += space ? ' ' : c;
  }
  // Runs are already collapsed, so at most one space can be left at the end and one pop is enough.
  if (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

TEST(TaskDefaults, LinkPredictionSetsTheOptionsNotGivenToTheValuesOfTheTable) {
  const std::set<std::string> given_options = {"--size", "--init-rate"};
  PipelineOptions o;
  // Both values differ from the table's 100 and 0.1, so overwriting a given option would show.
  o.size = 7;
  o.init_rate = 0.5;
  apply_task_defaults(o, Task::link_prediction, [&](const std::string& name) { return given_options.count(name) > 0; });
  EXPECT_EQ(o.size, 7);
  EXPECT_EQ(o.init_rate, 0.5);
  EXPECT_EQ(o.margin, 4);
  EXPECT_EQ(o.method, 1);
  EXPECT_EQ(o.epochs, 400);
  EXPECT_EQ(o.save_every, 20);
  EXPECT_EQ(o.patience, 3);
  EXPECT_EQ(o.init_margin, 4.0);
  EXPECT_EQ(o.init_norm, "sphere");
  EXPECT_EQ(o.init_optimizer, "adagrad");
  EXPECT_EQ(o.init_negatives, 10);
  EXPECT_EQ(o.init_epochs, 200);

  // With nothing given, the two options held back above take the table's values as well.
  PipelineOptions all;
  apply_task_defaults(all, Task::link_prediction, [](const std::string&) { return false; });
  EXPECT_EQ(all.size, 100);
  EXPECT_EQ(all.init_rate, 0.1);

  PipelineOptions classification;
  apply_task_defaults(classification, Task::classification, [](const std::string&) { return false; });
  // Comparing with default-constructed options instead of literals keeps this check valid when the
  // built-in defaults change.
  const PipelineOptions plain;
  EXPECT_EQ(classification.size, plain.size);
  EXPECT_EQ(classification.margin, plain.margin);
  EXPECT_EQ(classification.method, plain.method);
  EXPECT_EQ(classification.init_norm, plain.init_norm);
}

TEST(TaskDefaults, HelpAndTheReadmeSayTheTable) {
  const std::string table = link_prediction_defaults_text();
  EXPECT_EQ(table.rfind("--size 100 --margin 4 --method bern ", 0), 0u) << table;

  TempDir dir;
  const RunResult help = tool("kgsparse-run", dir.path(), {"--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  // Help may wrap the table over several lines, hence one_line; the closing period makes an extra
  // option at the end of the help's list fail.
  EXPECT_NE(one_line(help.out).find("options not given take these instead: " + table + "."), std::string::npos)
      << help.out;

  // The README's line: the backquoted options after the link-prediction benchmarks.
  const std::string readme = one_line(read_file(std::string(KGSPARSE_SOURCE_DIR) + "/README.md"));
  // The match keeps iterators into readme, so that string must outlive it.
  std::smatch said;
  ASSERT_TRUE(std::regex_search(readme, said,
                                std::regex("the defaults tuned on the link-prediction benchmarks \\(`([^`]*)`\\)")))
      << "README.md no longer names the link-prediction defaults";
  // Equality over the whole capture means an option added, dropped or reordered on one side only
  // fails here.
  EXPECT_EQ(said[1].str(), table);
}

}  // namespace
