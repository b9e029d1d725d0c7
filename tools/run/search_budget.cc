#include "run/search_budget.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>

#include "common/triple_files.h"
#include "loading/data_files.h"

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

long lines_in(const std::string& path) {
  std::ifstream in(path);
  long lines = 0;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) ++lines;
  return lines;
}

// The share of a side's entries that its pattern keeps, as the pattern
// maker rounds and bounds them.
double side_share(long linked, long most, const TrialWork& w) {
  const double n = w.size;
  const double theta = most > 0 ? 1.0 - (1.0 - w.theta_min) * static_cast<double>(linked) / most : 1.0;
  return std::clamp(std::round((1.0 - theta) * n * n), n, n * n) / (n * n);
}

}  // namespace

GraphShape graph_shape(const std::string& data) {
  GraphShape g;
  g.triples = lines_in(data_file::path(data, data_file::kTrain));
  g.entities = lines_in(data_file::path(data, data_file::kEntityIds));
  g.relations = lines_in(data_file::path(data, data_file::kRelationIds));
  g.valid = lines_in(data_file::path(data, data_file::kValid));
  const TrainingData d = read_training_data(data);
  g.stats = relation_stats(d.train, static_cast<int>(d.relations.size()));
  return g;
}

double matrix_share(const GraphShape& g, const TrialWork& w) {
  long most = 0, triples = 0;
  for (const RelationStats& s : g.stats) most = std::max({most, s.heads, s.tails});
  double kept = 0;
  for (const RelationStats& s : g.stats) {
    kept += s.triples * (side_share(s.heads, most, w) + side_share(s.tails, most, w)) / 2;
    triples += s.triples;
  }
  return triples > 0 ? kept / triples : 1.0;
}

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
    throw Error("--search " + text + ": neither a number of trials (1 to 100000) nor a time such as 90s, 30m or 1h30m");
  if (!(seconds > 0) || seconds > 7 * 24 * 3600)
    throw Error("--search " + text + ": a time more than 0 and at most a week (168h)");
  budget.seconds = seconds;
  return budget;
}

// The rates below are this machine's on one core, one trial a thread,
// fitted to trials of UMLS, WN18 and FB15k-237 at sizes 50, 100 and 200
// (bench/search_cost.sh prints them beside the measured seconds), each
// step's seconds scaled to the share of a core it had beside other work.
// Sizes count in hundreds of components.
namespace rate {
// The trainer: each sample a fixed part and a part per kept entry of its
// relation's matrices, and more once the tables it trains (entity vectors
// and their working copy, every relation's head and tail matrices)
// outgrow the caches (15 MB of second level, 32 MB of third); each batch
// writes back the matrices of the relations it touched.
constexpr double kSample = 1.35e-6, kSampleEntry = 6.82e-6, kSampleMissed = 11.4e-6;
constexpr double kBatchMatrix = 4.37e-6;
constexpr double kCacheBytes = 47.0 * 1024 * 1024;
// The pre-training: each training triple and each of its corrupted ones.
constexpr double kPositive = 0.226e-6, kNegative = 0.269e-6;
// Each hard-negative candidate beyond the first: its distance, on a row
// seldom in the cache, and the test that it makes no training triple
// (bench/search_cost.sh on FB15k-237, 20 pre-training epochs of 10
// negatives: 53.9 s with 10 candidates against 11.6 s with one, which the
// model makes 15.9 s).
constexpr double kHardCandidate = 0.12e-6;
// A judgement: a fixed part, the projection of every entity through the
// kept entries of every relation's matrices, and each query against each
// entity (per 100 components); without ranking, each query alone.
constexpr double kJudgement = 0.022, kProjectionEntry = 1.69e-10, kPair = 9.15e-9, kUnranked = 1.0e-6;
// Starting a run: its processes, the import and the patterns.
constexpr double kStart = 0.1, kStartTriple = 4.2e-6;
}  // namespace rate

namespace {
// How much more the pre-training works at a margin than at 4, the margin
// the rates were measured at: a corrupted triple beyond the margin costs no
// update. Measured on 27 UMLS trials and FB15k-237: about half at 2, twice
// at 10.
double margin_factor(double margin) { return std::clamp(0.25 + 0.1875 * margin, 0.25, 2.5); }

// The same for the trainer, which measured no cheaper below 4 (UMLS) and
// one and a half (UMLS) to three times (FB15k-237) as dear at 8.
double trainer_margin_factor(double margin) { return std::max(1.0, margin_factor(margin)); }
}  // namespace

double epoch_seconds(const GraphShape& g, const TrialWork& w) {
  const double size = w.size / 100.0;
  const double batches = std::max(w.batches, 1);
  // The relations a batch touches: all of them, or one a sample at most.
  const double touched = std::min(static_cast<double>(g.relations), std::max(g.triples / batches, 1.0));
  const double table_bytes =
      (2.0 * g.entities * w.size + 2.0 * g.relations * static_cast<double>(w.size) * w.size) * sizeof(double);
  const double missed = std::max(0.0, 1.0 - rate::kCacheBytes / table_bytes);
  const double updates =
      g.triples * (rate::kSampleEntry * matrix_share(g, w) * size * size + rate::kSampleMissed * missed) +
      batches * rate::kBatchMatrix * touched * size * size;
  return (g.triples * rate::kSample + updates * trainer_margin_factor(w.margin)) / kReferenceCores;
}

double pretraining_seconds(const GraphShape& g, const TrialWork& w) {
  const double size = 0.59 + 0.41 * w.size / 100.0;
  const double per_epoch = g.triples * (rate::kPositive + rate::kNegative * w.init_negatives) * size;
  // The candidates are measured whether or not the sample then steps.
  const double candidates = g.triples * w.init_negatives * (w.init_hard_negatives - 1) * rate::kHardCandidate * size;
  return w.init_epochs * (per_epoch * margin_factor(w.init_margin) + candidates) / kReferenceCores;
}

double judgement_seconds(const GraphShape& g, const TrialWork& w) {
  const double size = w.size / 100.0;
  const double queries = 2.0 * g.valid;
  const double projections = 2.0 * g.relations * g.entities * matrix_share(g, w) * w.size * w.size;
  const double ranking = w.ranked ? queries * g.entities * size * rate::kPair : queries * size * rate::kUnranked;
  return (rate::kJudgement + projections * rate::kProjectionEntry + ranking) / kReferenceCores;
}

double start_seconds(const GraphShape& g) { return (rate::kStart + g.triples * rate::kStartTriple) / kReferenceCores; }

}  // namespace kgsparse
