// Line charts as self-contained SVG files: no dependency, readable in any
// browser.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kgsparse {

struct Series {
  std::string name;
  std::vector<std::pair<double, double>> points;  // (x, y), in x order
  // A level drawn dashed across the chart in the series' colour (the
  // figure of the start vectors, say), when has_level.
  bool has_level = false;
  double level = 0;
};

// What a chart marks besides its series: a dashed vertical line at x with
// a label (the best epoch), and the legend's words for the dashed levels.
struct ChartMarks {
  bool has_x = false;
  double x = 0;
  std::string x_label;     // at the top of the vertical line, or of the chart without one
  std::string level_name;  // "start vectors": the legend's entry for the dashed levels
};

// An SVG line chart of the series on shared axes, with ticks, labels and a
// legend.
std::string line_chart(const std::string& title, const std::string& x_label, const std::string& y_label,
                       const std::vector<Series>& series, const ChartMarks& marks = {});

}  // namespace kgsparse
