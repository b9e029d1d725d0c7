/*
 * Draws the report's epoch table as SVG charts, one file per kind of figure. Rows with an epoch
 * number become points of a curve, while the start vectors, whose epoch is negative, become a
 * level across the chart. Both charts of judged figures share one set of marks for the chosen
 * model; the loss chart is built from the trainer's log alone and carries none.
 */
#include "eval/evaluation_plots.h"

#include <cstdio>
#include <fstream>

#include "eval/svg_plot.h"
#include "util/atomic_file.h"
#include "util/error.h"

namespace kgsparse {

namespace {

// The loss of every epoch line of the trainer's console log.
std::vector<std::pair<double, double>> loss_curve(const std::string& log) {
  require_regular_file(log);
  std::ifstream in(log);
  if (!in) throw file_error(log, "cannot open");
  std::vector<std::pair<double, double>> points;
  for (std::string line; std::getline(in, line);) {
    int epoch;
    double loss;
    // Both numbers must be read for a line to count, and the text must begin the line: "epoch:3
    // 0.25" gives the point (3, 0.25), and other log lines are passed over.
    if (std::sscanf(line.c_str(), "epoch:%d %lf", &epoch, &loss) == 2) points.push_back({epoch, loss});
  }
  return points;
}


// The chosen model: a line at its epoch, or words when it is the start vectors.
ChartMarks marks_of(const Report& r, bool with_levels) {
  ChartMarks marks;
  // Needs a table with at least one row and r.best within it.
  const EpochRow& best = r.epochs[r.best];
  if (best.epoch >= 0) {
    marks.has_x = true;
    marks.x = best.epoch;
    marks.x_label = "chosen: epoch " + std::to_string(best.epoch);
  } else {
    marks.x_label = "chosen: the start vectors (dashed)";
  }
  if (with_levels) marks.level_name = "start vectors";
  return marks;
}

// The epochs' figures, figure(row) each, and the start vectors' as a level.
Series series_of(const Report& r, const std::string& name, double (*figure)(const EpochRow&)) {
  // The level is set only when a start row is met, so a table of epochs alone gives a plain curve.
  Series s{name, {}};
  for (const EpochRow& e : r.epochs)
    if (e.epoch >= 0)
      s.points.push_back({static_cast<double>(e.epoch), figure(e)});
    else
      s.has_level = true, s.level = figure(e);
  return s;
}

// Looking at the first row is enough: the start vectors are judged first, and sorting by epoch
// keeps their negative number in front.
bool has_start(const Report& r) { return !r.epochs.empty() && r.epochs.front().epoch < 0; }

}  // namespace

void write_plots(const Report& r, const std::string& folder, const std::string& log) {
  const ChartMarks marks = marks_of(r, has_start(r));
  if (r.classified) {
    // One split with made negatives is enough to label the whole chart, as both curves share its
    // title and axis.
    const bool made = r.valid_negatives_made || r.test_negatives_made;
    const std::string on = made ? " (on made negatives)" : "";
    std::vector<Series> accuracy{series_of(r, "validation", [](const EpochRow& e) { return e.valid_accuracy; }),
                                 series_of(r, "test", [](const EpochRow& e) { return e.test_accuracy; })};
    write_text_file(folder + "/accuracy.svg",
                    line_chart("Triple classification accuracy" + on, "epoch", "accuracy" + on, accuracy, marks));
  }
  if (r.valid_link) {
    std::vector<Series> link{series_of(r, "validation MRR", [](const EpochRow& e) { return e.valid_link.mrr; }),
                             series_of(r, "validation Hits@10", [](const EpochRow& e) { return e.valid_link.hits10; })};
    write_text_file(folder + "/link.svg", line_chart("Link prediction on the validation split (filtered)", "epoch",
                                                     "MRR and Hits@10 (filtered)", link, marks));
  }
  if (!log.empty())
    write_text_file(folder + "/loss.svg",
                    line_chart("Training loss", "epoch", "loss per epoch", {{"loss", loss_curve(log)}}));
}

}  // namespace kgsparse
