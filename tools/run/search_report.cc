/*
 * Turns the record of a search into a padded table, a CSV, a chart and a verdict in sentences.
 * Each is built whole as a string from the same summary, which stays unchanged, and
 * write_search_report then puts them into the folder. Trials must stand in the order of their
 * numbers from 0, since trial 0 is read as the defaults and the winner's number as an index.
 */
#include "run/search_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/epoch_id.h"
#include "eval/svg_plot.h"
#include "util/atomic_file.h"
#include "util/format_text.h"
#include "util/number_text.h"

namespace kgsparse {

namespace {

// An empty text means a rung not reached, while a failed one says so in a word. The caller picks
// the format: four decimals for the table, 17 significant digits for the CSV, enough to read the
// same double back.
std::string figure_text(const TrialRecord& t, std::size_t rung, const char* f) {
  if (rung >= t.figures.size()) return "";
  if (std::isnan(t.figures[rung])) return "failed";
  return format_text(f, t.figures[rung]);
}

// Right-aligns the text; one as wide as the column or wider comes back whole, so the subtraction
// cannot wrap below zero.
std::string pad(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The trial's settings away from the defaults (trial 0), as options.
std::string changed_settings(const SearchSummary& s, const TrialRecord& t) {
  std::string text;
  // Settings are compared by position, so each trial must hold the same options in the same order
  // as trial 0.
  for (std::size_t d = 0; d < t.settings.size(); ++d)
    if (s.trials.empty() || t.settings[d] != s.trials[0].settings[d])
      text += (text.empty() ? "--" : " --") + t.settings[d].first + " " + t.settings[d].second;
  return text.empty() ? "the defaults" : text;
}

// The model a trial's figure at the rung is of, in brackets.
std::string best_model(const TrialRecord& t, std::size_t rung) {
  if (rung >= t.best_epochs.size()) return "";
  return " (" + EpochId::of(t.best_epochs[rung]).in_sentence() + ")";
}

}  // namespace

std::string trials_text(const SearchSummary& s) {
  std::vector<std::string> header{"trial"};
  if (!s.trials.empty())
    for (const auto& [name, value] : s.trials[0].settings) header.push_back(name);
  for (int e : s.rungs) header.push_back(s.select + "@" + std::to_string(e));
  for (const char* name : {"epochs", "modelled_s", "seconds"}) header.push_back(name);
  std::vector<std::vector<std::string>> rows{header};
  for (const TrialRecord& t : s.trials) {
    std::vector<std::string> row{format_text("%03d", t.number)};
    for (const auto& [name, value] : t.settings) row.push_back(value);
    for (std::size_t r = 0; r < s.rungs.size(); ++r) row.push_back(figure_text(t, r, "%.4f"));
    row.push_back(std::to_string(t.epochs));
    row.push_back(format_text("%.1f", t.modelled));
    row.push_back(format_text("%.1f", t.seconds));
    rows.push_back(row);
  }
  // One width for each header cell. A trial with more settings than trial 0 would index past the
  // end, so all trials need the same options.
  std::vector<std::size_t> widths(header.size(), 0);
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  std::string text = "Trials of the search (budget " + s.budget + "), judged by validation " + s.select +
                     " at the end of each rung, of the best model judged so far; the winner is marked *\n";
  for (const auto& row : rows) {
    // The header is ruled out by its address first, as std::stoi would throw on the word trial;
    // for the other rows it reads 007 as 7.
    const bool winner = &row != &rows[0] && std::stoi(row[0]) == s.winner;
    std::string line = winner ? "*" : " ";
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += ' ';
      line += pad(row[c], widths[c]);
    }
    text += line + "\n";
  }
  return text;
}

std::string trials_csv(const SearchSummary& s) {
  std::string text = "trial";
  if (!s.trials.empty())
    for (const auto& [name, value] : s.trials[0].settings) text += "," + name;
  for (int e : s.rungs) text += "," + s.select + "@" + std::to_string(e);
  text += ",epochs,modelled_seconds,seconds,winner\n";
  for (const TrialRecord& t : s.trials) {
    text += std::to_string(t.number);
    for (const auto& [name, value] : t.settings) text += "," + value;
    for (std::size_t r = 0; r < s.rungs.size(); ++r) {
      text += ',';
      text += figure_text(t, r, "%.17g");
    }
    text += std::string(",") + std::to_string(t.epochs) + format_text(",%.3f,%.3f,", t.modelled, t.seconds) +
            (t.number == s.winner ? "1" : "0") + "\n";
  }
  return text;
}

std::string best_figure_svg(const SearchSummary& s) {
  Series best{"best validation " + s.select, {}};
  double spent = 0, top = NAN;
  // The outer loop is the rung, so time adds up through all trials of one rung before the next.
  // Modelled times of 10 and 20 with figures 0.30 and 0.25 give the points (10, 0.30) and (30,
  // 0.30).
  for (std::size_t r = 0; r < s.rungs.size(); ++r)
    for (const TrialRecord& t : s.trials) {
      if (r >= t.figures.size()) continue;
      // Time is added before the figure is looked at, so a failed trial still moves the curve to
      // the right.
      if (r < t.rung_modelled.size()) spent += t.rung_modelled[r];
      if (!std::isnan(t.figures[r]) && (std::isnan(top) || t.figures[r] > top)) top = t.figures[r];
      if (!std::isnan(top)) best.points.push_back({spent, top});
    }
  return line_chart("The search: best validation " + s.select + " so far", "modelled seconds",
                    "validation " + s.select, {best});
}

std::string search_verdict(const SearchSummary& s) {
  std::string text = format_text("%zu trials (budget ", s.trials.size()) + s.budget + "), rungs at epochs";
  for (int e : s.rungs) {
    text += ' ';
    text += std::to_string(e);
  }
  text += ", judged by validation " + s.select + (s.among.empty() ? "" : " " + s.among) + "\n";
  if (s.winner < 0 || s.trials.empty()) return text;
  const TrialRecord& w = s.trials[static_cast<std::size_t>(s.winner)];
  const TrialRecord& d = s.trials[0];
  text += format_text("winner: trial %03d: ", w.number) + changed_settings(s, w) + "\n";
  // The last rung both reached: a winner with 3 figures against defaults cut after 2 gives index
  // 1.
  const std::size_t rung = std::min(w.figures.size(), d.figures.size()) - 1;
  // A failed trial's NaN carries into the difference, and the gain is then left out of the
  // sentence.
  const double gain = w.figures[rung] - d.figures[rung];
  // Epochs count from 0, so a rung of 100 epochs ends at epoch 99.
  text += "by epoch " + std::to_string(s.rungs[rung] - 1) + ", validation " + s.select + " " +
          format_text("%.4f", w.figures[rung]) + best_model(w, rung) + " against the defaults' (trial 000) " +
          (std::isnan(d.figures[rung]) ? std::string("failed")
                                       : format_text("%.4f", d.figures[rung]) + best_model(d, rung)) +
          (std::isnan(gain) ? std::string("") : format_text(": %+.4f", gain)) + "\n";
  return text;
}

void write_search_report(const std::string& folder, const SearchSummary& s) {
  write_text_file(folder + "/trials.txt", trials_text(s));
  write_text_file(folder + "/trials.csv", trials_csv(s));
  write_text_file(folder + "/best.svg", best_figure_svg(s));
  if (s.winner >= 0) write_text_file(folder + "/report.txt", search_verdict(s));
}

}  // namespace kgsparse
