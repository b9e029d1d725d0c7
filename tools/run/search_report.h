// What a search keeps in its folder: every trial's settings, figures,
// epochs and time as a table (trials.txt, trials.csv), the best figure over
// the search's modelled time (best.svg), and the verdict (report.txt).
// Every byte but the measured seconds follows from the command and the
// seed.
#pragma once

#include <string>
#include <vector>

#include "run/search_space.h"

namespace kgsparse {

struct TrialRecord {
  int number = 0;
  TrialSettings settings;       // every dimension's value
  std::vector<double> figures;  // at the end of each rung it reached, the validation figure of its best
                                // judged model so far (NaN: it failed)
  std::vector<int> best_epochs;  // that model's epoch at each rung (-1: the start vectors)
  int epochs = 0;               // the epochs it trained to
  std::vector<double> rung_modelled;  // the modelled seconds of each rung it reached
  double modelled = 0;                // their sum
  double seconds = 0;           // its measured wall seconds
};

struct SearchSummary {
  std::string budget;        // as given
  std::string select;        // the figure: "mrr", "accuracy", "hits10"
  std::vector<int> rungs;    // each rung's epochs
  std::vector<TrialRecord> trials;
  int winner = -1;           // a trial number; -1 while the search goes on
  std::string among;         // which trials the figure ranks among, said after it; empty: all
};

// The table of trials as text and as CSV (a header line, then a trial a
// line; figures at full precision, empty for a rung not reached).
std::string trials_text(const SearchSummary& s);
std::string trials_csv(const SearchSummary& s);

// The best figure so far against the modelled seconds so far, rung by rung
// and trial by trial, as an SVG chart.
std::string best_figure_svg(const SearchSummary& s);

// The verdict: the winning settings (those away from the defaults, trial
// 0) and by how much the winner beat the defaults at the last rung both
// reached.
std::string search_verdict(const SearchSummary& s);

// Writes trials.txt, trials.csv, best.svg and, once there is a winner,
// report.txt into the search folder.
void write_search_report(const std::string& folder, const SearchSummary& s);

}  // namespace kgsparse
