/*
 * Keeps two accounts of the time steps take: a text log that grows by a line per step, and sums by
 * kind held in memory for the closing summary. Both use the labels of kKinds, whose rows also set
 * the order of the summary. A new step name needs a row there, since summary() walks only those
 * rows.
 */
#include "run/step_times.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "util/atomic_file.h"

namespace kgsparse {

namespace {

// The kinds of step in the pipeline's order, by step name and label.
constexpr const char* kKinds[][2] = {{"import", "import"},     {"patterns", "patterns"}, {"init", "pre-training"},
                                     {"train", "training"},    {"judge", "judging"},     {"evaluate", "evaluation"}};

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string StepTimes::kind_of(const std::string& step) {
  for (const auto& kind : kKinds)
    if (step == kind[0]) return kind[1];
  return step;
}

void StepTimes::add(const std::string& step, const std::string& what, double seconds) {
  const std::string label = kind_of(step);
  char line[64];
  std::snprintf(line, sizeof line, "\t%.3f s\n", seconds);
  // The file is written whole, old text first, giving a line such as "training to epoch 19", a tab
  // and "8.100 s".
  write_text_file(path_, file_text(path_) + label + (what.empty() ? "" : " " + what) + line);
  for (Kind& k : kinds_)
    if (k.label == label) {
      k.seconds += seconds;
      ++k.count;
      return;
    }
  kinds_.push_back({label, seconds, 1});
}

std::string StepTimes::summary() const {
  std::string text;
  double total = 0;
  for (const auto& kind : kKinds)
    for (const Kind& k : kinds_) {
      // Matching by label puts the sums in pipeline order, whatever order the steps were added in.
      if (k.label != kind[1]) continue;
      total += k.seconds;
      text += (text.empty() ? "" : ", ") + k.label + " " + seconds_text(k.seconds);
      // Judged training goes in stretches, of one trainer run or of one each.
      if (k.label == "training" && k.count > 1) text += " (" + std::to_string(k.count) + " stretches)";
      if (k.label == "judging")
        text += " (" + std::to_string(k.count) + (k.count == 1 ? " judgement)" : " judgements)");
    }
  return text.empty() ? text : text + "; " + seconds_text(total) + " in all";
}

}  // namespace kgsparse
