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
};

// An SVG line chart of the series on shared axes, with ticks, labels and a
// legend.
std::string line_chart(const std::string& title, const std::string& x_label, const std::string& y_label,
                       const std::vector<Series>& series);

}  // namespace kgsparse
