/*
 * Draws a line chart as one SVG string. It first finds the range of all points and levels, widens
 * the y range to whole tick steps, and then maps data to pixels with two small functions that all
 * drawing uses. Later elements cover earlier ones, so the background and grid come first, then the
 * frame, the series with their legend rows, and last the marks.
 */
#include "eval/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kgsparse {

namespace {

// The right margin is wide because the legend stands in it. The plot itself is 470 by 320.
constexpr double kWidth = 720, kHeight = 420, kLeft = 80, kRight = 170, kTop = 40, kBottom = 60;
const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd"};

// Works character by character, so the ampersands it adds are not escaped again. Quotes stay as
// they are: this suits text between tags, not attribute values.
std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

// Round tick steps: 1, 2 or 5 times a power of ten, about five per axis.
double tick_step(double span) {
  // A span of 7 gives raw 1.4 and power 1, so the step is 2. A span of 0.3 gives raw 0.06 and
  // power 0.01, where 5 falls short and 10 makes the step 0.1. The span must be positive for the
  // logarithm.
  double raw = span / 5;
  double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= raw) return m * power;
  return 10 * power;
}

std::string number(double v) {
  char text[32];
  // Repeated adding of a step can leave something like 1e-17 where zero is meant; it is printed as
  // 0.
  std::snprintf(text, sizeof text, "%g", std::fabs(v) < 1e-12 ? 0.0 : v);
  return text;
}

}  // namespace

std::string line_chart(const std::string& title, const std::string& x_label, const std::string& y_label,
                       const std::vector<Series>& series, const ChartMarks& marks) {
  // The range starts inside out, so the first point sets both ends.
  double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
  for (const Series& s : series) {
    for (auto [x, y] : s.points) {
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
    // A level widens the y range so that its dashed line fits in the plot; an infinite one would
    // ruin the scale and is ignored.
    if (s.has_level && std::isfinite(s.level)) y0 = std::min(y0, s.level), y1 = std::max(y1, s.level);
  }
  // Without points x0 is still above x1, and the axes fall back to 0 to 1.
  if (!(x0 <= x1)) x0 = 0, x1 = 1, y0 = 0, y1 = 1;
  // A range of no width would divide by zero in px, py and the tick step. One point at y 3 gets an
  // axis around 2 to 4.
  if (x1 == x0) x1 = x0 + 1;
  if (y1 == y0) y1 = y0 + 1, y0 = y0 - 1;
  double ystep = tick_step(y1 - y0), xstep = tick_step(x1 - x0);
  // Rounds outwards to whole steps: 0.12 to 0.47 has step 0.1 and becomes 0.1 to 0.5. The x range
  // is not rounded, so the lines reach both edges of the plot.
  y0 = std::floor(y0 / ystep) * ystep;
  y1 = std::ceil(y1 / ystep) * ystep;
  const double pw = kWidth - kLeft - kRight, ph = kHeight - kTop - kBottom;
  auto px = [&](double x) { return kLeft + (x - x0) / (x1 - x0) * pw; };
  // SVG counts y downwards, hence the subtraction: y0 lands at 360 and y1 at 40.
  auto py = [&](double y) { return kTop + ph - (y - y0) / (y1 - y0) * ph; };

  char buf[512];
  std::string svg;
  std::snprintf(
      buf, sizeof buf,
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%g\" height=\"%g\" viewBox=\"0 0 %g %g\" "
      "font-family=\"sans-serif\" font-size=\"12\">\n<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
      kWidth, kHeight, kWidth, kHeight);
  svg += buf;
  std::snprintf(buf, sizeof buf, "<text x=\"%g\" y=\"24\" font-size=\"15\" text-anchor=\"middle\">%s</text>\n",
                kLeft + pw / 2, escape(title).c_str());
  svg += buf;
  // The half step of slack keeps the top grid line when rounding errors add up.
  for (double y = y0; y <= y1 + ystep / 2; y += ystep) {
    std::snprintf(buf, sizeof buf,
                  "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>\n"
                  "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n",
                  kLeft, py(y), kLeft + pw, py(y), kLeft - 6, py(y) + 4, number(y).c_str());
    svg += buf;
  }
  // Starts at the first multiple of the step inside the range: 3 to 99 has step 20 and ticks at
  // 20, 40, 60 and 80. The slack is tiny because a further tick would lie outside the plot.
  for (double x = std::ceil(x0 / xstep) * xstep; x <= x1 + xstep / 1e6; x += xstep) {
    std::snprintf(buf, sizeof buf,
                  "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#888\"/>\n"
                  "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n",
                  px(x), kTop + ph, px(x), kTop + ph + 5, px(x), kTop + ph + 20, number(x).c_str());
    svg += buf;
  }
  std::snprintf(buf, sizeof buf,
                "<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"none\" stroke=\"#444\"/>\n"
                "<text x=\"%g\" y=\"%g\" text-anchor=\"middle\">%s</text>\n"
                "<text transform=\"translate(%g %g) rotate(-90)\" text-anchor=\"middle\">%s</text>\n",
                kLeft, kTop, pw, ph, kLeft + pw / 2, kHeight - 18, escape(x_label).c_str(), 24.0, kTop + ph / 2,
                escape(y_label).c_str());
  svg += buf;
  for (std::size_t s = 0; s < series.size(); ++s) {
    // Colours repeat from the sixth series on.
    const char* colour = kColours[s % 5];
    std::string path;
    for (auto [x, y] : series[s].points) {
      std::snprintf(buf, sizeof buf, "%s%.1f,%.1f", path.empty() ? "" : " ", px(x), py(y));
      path += buf;
    }
    std::snprintf(buf, sizeof buf, "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"2\" points=\"", colour);
    svg += buf + path + "\"/>\n";
    // Dots are drawn for up to 40 points; more would crowd the line.
    if (series[s].points.size() <= 40)
      for (auto [x, y] : series[s].points) {
        std::snprintf(buf, sizeof buf, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3\" fill=\"%s\"/>\n", px(x), py(y), colour);
        svg += buf;
      }
    // Legend rows are 20 apart, starting at 52.
    double ly = kTop + 12 + 20.0 * s;
    std::snprintf(buf, sizeof buf,
                  "<line x1=\"%g\" y1=\"%g\" x2=\"%g\" y2=\"%g\" stroke=\"%s\" stroke-width=\"2\"/>\n"
                  "<text x=\"%g\" y=\"%g\">%s</text>\n",
                  kLeft + pw + 12, ly, kLeft + pw + 36, ly, colour, kLeft + pw + 42, ly + 4,
                  escape(series[s].name).c_str());
    svg += buf;
    if (series[s].has_level && std::isfinite(series[s].level)) {
      std::snprintf(buf, sizeof buf,
                    "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"1.5\" "
                    "stroke-dasharray=\"6 4\"/>\n",
                    kLeft, py(series[s].level), kLeft + pw, py(series[s].level), colour);
      svg += buf;
    }
  }
  if (!marks.level_name.empty()) {
    // Takes the row after the last series, in grey, as the one entry explains the dashed levels of
    // every colour.
    const double ly = kTop + 12 + 20.0 * static_cast<double>(series.size());
    std::snprintf(buf, sizeof buf,
                  "<line x1=\"%g\" y1=\"%g\" x2=\"%g\" y2=\"%g\" stroke=\"#444\" stroke-width=\"1.5\" "
                  "stroke-dasharray=\"6 4\"/>\n<text x=\"%g\" y=\"%g\">%s</text>\n",
                  kLeft + pw + 12, ly, kLeft + pw + 36, ly, kLeft + pw + 42, ly + 4, escape(marks.level_name).c_str());
    svg += buf;
  }
  // A mark outside the x range gets no line, but its label is still written at the top left by the
  // branch below.
  if (marks.has_x && marks.x >= x0 && marks.x <= x1) {
    // The label inside the plot, on the side of the line with more room.
    const bool left_half = px(marks.x) < kLeft + pw / 2;
    std::snprintf(buf, sizeof buf,
                  "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#000\" stroke-width=\"1\" "
                  "stroke-dasharray=\"2 3\"/>\n<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"%s\">%s</text>\n",
                  px(marks.x), kTop, px(marks.x), kTop + ph, px(marks.x) + (left_half ? 4 : -4), kTop + 14,
                  left_half ? "start" : "end", escape(marks.x_label).c_str());
    svg += buf;
  } else if (!marks.x_label.empty()) {
    std::snprintf(buf, sizeof buf, "<text x=\"%.1f\" y=\"%.1f\">%s</text>\n", kLeft + 4, kTop + 14,
                  escape(marks.x_label).c_str());
    svg += buf;
  }
  return svg + "</svg>\n";
}

}  // namespace kgsparse
