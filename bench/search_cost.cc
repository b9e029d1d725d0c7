// The search's cost model beside trials measured here. For each run folder
// of a trial (kgsparse-run --judge-last on one thread, as bench/search_cost.sh
// makes them), the modelled seconds of its steps on one core of the
// reference machine (the model's reference seconds times its cores: there
// the trials run one a core) beside the seconds the run's logs/times.txt
// measured, and their ratio.
//
// Usage: kgsparse_bench_search_cost RUN...
//   RUN/wall.txt, when there, holds the run's wall seconds and its
//   processor seconds (its steps' too): the steps' times are scaled by
//   their ratio, the share of a core the run had on a busy machine, and
//   what the steps' times leave of the run counts as its start
//   (processes, import, patterns).
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "run/search_budget.h"

using namespace kgsparse;

namespace {

// "name value" lines of logs/settings.txt.
std::map<std::string, std::string> settings_of(const std::string& run) {
  std::map<std::string, std::string> settings;
  std::ifstream in(run + "/logs/settings.txt");
  for (std::string line; std::getline(in, line);) {
    const std::size_t space = line.find(' ');
    if (space != std::string::npos) settings[line.substr(0, space)] = line.substr(space + 1);
  }
  return settings;
}

// Seconds by kind of step ("training", "judging", ...), summed.
std::map<std::string, double> times_of(const std::string& run) {
  std::map<std::string, double> times;
  std::ifstream in(run + "/logs/times.txt");
  for (std::string line; std::getline(in, line);) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string label = line.substr(0, line.find(' ') < tab ? line.find(' ') : tab);
    times[label] += std::stod(line.substr(tab + 1));
  }
  return times;
}

// The wall and processor seconds of the run; -1 when not known.
std::pair<double, double> seconds_in(const std::string& path) {
  std::ifstream in(path);
  double wall = -1, processor = -1;
  if (!(in >> wall >> processor)) return {-1, -1};
  return {wall, processor};
}

void row(const char* what, double modelled, double measured) {
  std::printf("  %-14s %10.2f %10.2f %8.2f\n", what, modelled, measured, modelled > 0 ? measured / modelled : 0.0);
}

void report(const std::string& run) {
  const GraphShape g = graph_shape(run + "/data");
  std::map<std::string, std::string> s = settings_of(run);
  TrialWork w;
  w.size = std::stoi(s["size"]);
  w.init_epochs = std::stoi(s["init-epochs"]);
  w.init_negatives = s.count("init-negatives") ? std::stoi(s["init-negatives"]) : 1;
  w.ranked = s["no-link"] != "on";
  w.theta_min = std::stod(s["theta-min"]);
  w.batches = std::stoi(s["batches"]);
  w.margin = std::stod(s["margin"]);
  w.init_margin = std::stod(s["init-margin"]);
  w.init_hard_negatives = s.count("init-hard-negatives") ? std::stoi(s["init-hard-negatives"]) : 1;
  const int epochs = std::stoi(s["epochs"]);
  const double cores = kReferenceCores;
  const double start = start_seconds(g) * cores, pre = pretraining_seconds(g, w) * cores,
               train = epochs * epoch_seconds(g, w) * cores, judge = judgement_seconds(g, w) * cores;
  std::map<std::string, double> t = times_of(run);
  const auto [wall, processor] = seconds_in(run + "/wall.txt");
  // The share of a core the run had.
  const double share = wall > 0 && processor > 0 ? processor / wall : 1;
  for (auto& [label, seconds] : t) seconds *= share;
  const double steps = t["pre-training"] + t["training"] + t["judging"];
  std::printf(
      "%s: %ld triples, %ld entities, %ld relations, %ld validation; size %d (matrix entries kept %.3f), "
      "%d pre-training epochs, %d negatives of %d candidates, %d epochs of %d batches\n",
      run.c_str(), g.triples, g.entities, g.relations, g.valid, w.size, matrix_share(g, w), w.init_epochs,
      w.init_negatives, w.init_hard_negatives, epochs, w.batches);
  std::printf("  wall %.1f s, processor %.1f s: the steps' times scaled by %.2f\n", wall, processor, share);
  std::printf("  %-14s %10s %10s %8s\n", "one core, s", "modelled", "measured", "ratio");
  row("start", start, wall >= 0 ? wall * share - steps : t["import"] + t["patterns"]);
  row("pre-training", pre, t["pre-training"]);
  row("training", train, t["training"]);
  row("judgement", judge, t["judging"]);
  row("trial", start + pre + train + judge, wall >= 0 ? wall * share : steps + t["import"] + t["patterns"]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kgsparse_bench_search_cost RUN...\n");
    return 2;
  }
  for (int n = 1; n < argc; ++n) report(argv[n]);
  return 0;
}
