/*
 * Condenses a Report into its opening lines: the chosen model, why it was chosen, and one line of
 * figures. Small helpers each build one phrase or return an empty string when their figures are
 * absent, and the phrases are joined in an order that depends on the task.
 */
#include "eval/summary.h"
#include "common/figure_select.h"
#include "util/format_text.h"

#include <cstdio>

namespace kgsparse {

namespace {

// The test link figures of the best model, heads and tails together,
// filtered; empty when nothing was ranked.
std::string test_link(const Report& r) {
  // Group 0 is "all", which group_ranks puts first.
  if (!r.link || r.link_groups.empty() || r.link_groups[0].both_filtered.count == 0) return "";
  const RankSummary& s = r.link_groups[0].both_filtered;
  return format_text("test MRR %.4f, Hits@1 %.4f, Hits@10 %.4f, mean rank %.2f (filtered)", s.mrr, s.hits1, s.hits10,
                     s.mean_rank);
}

std::string test_accuracy(const Report& r) {
  if (!r.classified) return "";
  const EpochRow& best = r.epochs[r.best];
  return format_text("test accuracy %.4f", best.test_accuracy) + (r.test_negatives_made ? " on made negatives" : "");
}

std::string validation(const Report& r) {
  const EpochRow& best = r.epochs[r.best];
  std::string v;
  if (r.classified)
    v = format_text("validation accuracy %.4f", best.valid_accuracy) +
        (r.valid_negatives_made ? " on made negatives" : "");
  // Both phrases may be present; the comma is added only after an accuracy.
  if (best.has_valid_link)
    v += (v.empty() ? "" : ", ") +
         format_text("validation MRR %.4f, Hits@10 %.4f", best.valid_link.mrr, best.valid_link.hits10);
  return v;
}

std::string joined(std::initializer_list<std::string> parts) {
  std::string text;
  // Empty phrases are skipped, so "a", "", "b" gives "a; b" with no stray separator.
  for (const std::string& p : parts)
    if (!p.empty()) text += (text.empty() ? "" : "; ") + p;
  return text;
}

}  // namespace

// Made negatives do not count: classification run on them still leaves link prediction as the
// task.
bool classification_task(const Report& r) { return r.classified && !r.valid_negatives_made; }

std::string summary_figures(const Report& r) {
  if (classification_task(r)) return joined({test_accuracy(r), test_link(r), validation(r)});
  return joined({test_link(r), validation(r), test_accuracy(r)});
}

std::string summary_lines(const Report& r) {
  // Must come before the lookups of r.epochs[r.best] here and in the helpers.
  if (r.epochs.empty()) return "";
  const std::string figures = summary_figures(r);
  const std::string chosen = r.select.empty() ? std::string("the last model given")
                                              : std::string("best by validation ") +
                                                    figure_name(select_of(r.select).value());
  // The figures line is dropped when empty; the blank line at the end sets off what follows.
  return "chosen model: " + r.epochs[r.best].model + " (" + chosen + ")" +
         (figures.empty() ? "" : "\n" + figures) + "\n\n";
}

}  // namespace kgsparse
