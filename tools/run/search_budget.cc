#include "run/search_budget.h"

#include <cctype>
#include <cmath>

#include "util/error.h"
#include "util/number_text.h"

namespace kgsparse {

namespace {

// The seconds of a time such as "1h30m": numbers each followed by h, m or s,
// the units in that order and each once; false when it is no time.
bool parse_time(const std::string& text, double& seconds) {
  const char units[] = {'h', 'm', 's'};
  const double scale[] = {3600, 60, 1};
  std::size_t at = 0;
  int next_unit = 0;
  seconds = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) ++end;
    if (end == at || end == text.size()) return false;
    double number = 0;
    if (!parse_real(text.substr(at, end - at), number)) return false;
    int unit = next_unit;
    while (unit < 3 && units[unit] != text[end]) ++unit;
    if (unit == 3) return false;
    seconds += number * scale[unit];
    next_unit = unit + 1;
    at = end + 1;
  }
  return next_unit > 0;
}

}  // namespace

SearchBudget parse_search_budget(const std::string& text) {
  SearchBudget budget;
  budget.text = text;
  long long trials = 0;
  if (parse_whole(text, 1, 100000, trials)) {
    budget.trials = static_cast<int>(trials);
    return budget;
  }
  double seconds = 0;
  if (!parse_time(text, seconds))
    throw Error("--search " + text +
                ": neither a number of trials (1 to 100000) nor a time such as 90s, 30m or 1h30m");
  if (!(seconds > 0) || seconds > 7 * 24 * 3600)
    throw Error("--search " + text + ": a time more than 0 and at most a week (168h)");
  budget.seconds = seconds;
  return budget;
}

// The rates below are this machine's, one trial a thread, measured on the
// small dense benchmark (5216 triples) beside other work: the trainer's
// epoch at about 6 microseconds a training triple at size 100, growing
// with the matrices' entries; the pre-training at 0.7 microseconds a
// training or corrupted triple, little of it by size; the ranking at 5
// nanoseconds a query, entity and 100 components; and a few tenths of a
// second for each program that a run starts.
double epoch_seconds(const GraphShape& g, const TrialWork& w) {
  const double size = w.size / 100.0;
  return g.triples * 6.0e-6 * (0.25 + 0.75 * size * size) / kReferenceCores;
}

double pretraining_seconds(const GraphShape& g, const TrialWork& w) {
  const double per_epoch = g.triples * (w.init_negatives + 1.0) * 0.7e-6 * (0.75 + 0.25 * w.size / 100.0);
  return w.init_epochs * per_epoch / kReferenceCores;
}

double judgement_seconds(const GraphShape& g, const TrialWork& w) {
  const double size = w.size / 100.0;
  const double projections = 2.0 * g.relations * g.entities * size * size * 2.0e-6;
  const double ranking = w.ranked ? 2.0 * g.valid * g.entities * size * 5.0e-9 : 2.0 * g.valid * size * 1.0e-6;
  return (projections + ranking + 0.3) / kReferenceCores;
}

double start_seconds(const GraphShape& g) { return (0.6 + (g.triples + g.entities) * 2.0e-6) / kReferenceCores; }

}  // namespace kgsparse
