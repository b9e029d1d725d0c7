// The evaluation's plots: an SVG line chart of the series it is given, the
// start vectors' level dashed and the chosen epoch marked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "eval/svg_plot.h"
#include "support/fixture.h"

using namespace kgsparse;

namespace {

TEST(SvgPlot, DrawsTheSeriesItWasGiven) {
  std::string svg =
      line_chart("Loss & more", "epoch", "loss", {{"train", {{0, 10}, {1, 5}, {2, 2.5}}}, {"other", {{0, 1}}}});
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
  EXPECT_NE(svg.find("Loss &amp; more"), std::string::npos);
  EXPECT_NE(svg.find(">train</text>"), std::string::npos);
  EXPECT_NE(svg.find(">other</text>"), std::string::npos);
  // Three points of the first series: x 0 at the left edge (80), x 2 at the right (550).
  std::size_t line = svg.find("<polyline");
  std::string points = svg.substr(svg.find("points=\"", line) + 8);
  points = points.substr(0, points.find('"'));
  EXPECT_EQ(std::count(points.begin(), points.end(), ','), 3);
  EXPECT_EQ(points.rfind("80.0,", 0), 0u);
  EXPECT_NE(points.find(" 550.0,"), std::string::npos);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

// The y coordinate of the first dashed line of an SVG.
double first_dashed_y(const std::string& svg) {
  const std::size_t at = svg.find("stroke-dasharray=\"6 4\"");
  const std::size_t line = svg.rfind("<line", at);
  double x1 = 0, y1 = 0;
  std::sscanf(svg.c_str() + line, "<line x1=\"%lf\" y1=\"%lf\"", &x1, &y1);
  return y1;
}

TEST(SvgPlot, StartLevelsAreDashedAndTheChosenEpochIsMarked) {
  // Points from 0.5 to 0.9, the start vectors' level below them at 0.1:
  // the axis reaches down to it, from 0 to 1 over y 360 to 40, so the
  // level stands at 40 + 320 * 0.9.
  Series s{"validation MRR", {{9, 0.5}, {19, 0.9}}};
  s.has_level = true;
  s.level = 0.1;
  ChartMarks marks;
  marks.has_x = true;
  marks.x = 9;
  marks.x_label = "chosen: epoch 9";
  marks.level_name = "start vectors";
  const std::string svg = line_chart("Link", "epoch", "MRR", {s}, marks);
  EXPECT_NEAR(first_dashed_y(svg), 328.0, 0.05) << svg;
  EXPECT_TRUE(has(svg, ">start vectors</text>")) << svg;
  // The vertical mark at x 9, the left edge of the plot (80).
  EXPECT_TRUE(has(svg, "<line x1=\"80.0\" y1=\"40.0\" x2=\"80.0\" y2=\"360.0\" stroke=\"#000\"")) << svg;
  EXPECT_TRUE(has(svg, ">chosen: epoch 9</text>")) << svg;
  // The start vectors chosen: no line, the words.
  marks.has_x = false;
  marks.x_label = "chosen: the start vectors (dashed)";
  const std::string start = line_chart("Link", "epoch", "MRR", {s}, marks);
  EXPECT_FALSE(has(start, "stroke=\"#000\"")) << start;
  EXPECT_TRUE(has(start, ">chosen: the start vectors (dashed)</text>")) << start;
  // Without marks, the chart is as before: no dashes.
  EXPECT_FALSE(has(line_chart("Link", "epoch", "MRR", {{"a", {{0, 1}, {1, 2}}}}), "dasharray"));
}

}  // namespace
