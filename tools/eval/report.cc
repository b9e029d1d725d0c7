/*
 * Picks the best epoch row, gathers ranks into groups, and renders a filled Report as text, JSON
 * or CSV. group_ranks and best_of prepare data that a Report holds; the three renderers only read
 * it. Each figure travels with a flag saying whether it was measured, and the small figure helpers
 * turn an unmeasured or non-finite one into "n/a", null or an empty cell. The text and JSON
 * reports index epochs by best, so a Report needs at least one row, with best inside the range.
 */
#include "eval/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "common/figure_select.h"
#include "eval/summary.h"
#include "util/display_text.h"
#include "util/format_text.h"
#include "util/json_text.h"

namespace kgsparse {

namespace {

// A figure in text: "n/a" when there is nothing to measure or it is not finite.
std::string text_figure(double x, bool defined, int width, int precision) {
  // The placeholder is padded to the figure's own width, so the columns after it stay aligned.
  if (!defined || !std::isfinite(x)) return format_text("%*s", width, "n/a");
  return format_text("%*.*f", width, precision, x);
}

// A figure in JSON, which has no inf or nan: null when there is nothing to
// measure or it is not finite.
std::string json_figure(double x, bool defined, const char* f = "%.6f") {
  if (!defined || !std::isfinite(x)) return "null";
  return format_text(f, x);
}

// A figure in CSV: empty when there is nothing to measure.
std::string csv_figure(double x, bool defined) {
  // An infinite or NaN figure leaves its cell empty too, so the number of commas in a row never
  // changes.
  if (!defined || !std::isfinite(x)) return "";
  return format_text("%.6f", x);
}

// Each figure has its own has_ check, so one can be null while the others are numbers; the count
// is written in either case.
std::string json_confusion(const Confusion& c) {
  return "{\"accuracy\": " + json_figure(c.accuracy(), c.has_accuracy()) +
         ", \"precision\": " + json_figure(c.precision(), c.has_precision()) +
         ", \"recall\": " + json_figure(c.recall(), c.has_recall()) + ", \"f1\": " + json_figure(c.f1(), c.has_f1()) +
         format_text(", \"count\": %ld}", c.total());
}

std::string json_ranks(const RankSummary& s) {
  // Without ranks every figure is null and the count 0. self_top needs its own flag as well, since
  // a summary can hold ranks without it.
  const bool any = s.count > 0;
  return "{\"mean_rank\": " + json_figure(s.mean_rank, any, "%.3f") + ", \"mrr\": " + json_figure(s.mrr, any) +
         ", \"hits@1\": " + json_figure(s.hits1, any) + ", \"hits@3\": " + json_figure(s.hits3, any) +
         ", \"hits@10\": " + json_figure(s.hits10, any) +
         ", \"self_top\": " + json_figure(s.self_top, any && s.has_self_top) +
         format_text(", \"count\": %ld}", s.count);
}

// A bare null means that the ranking was not done; an object of nulls with count 0 means that it
// was done and had nothing to rank.
std::string json_ranks_or_null(const RankSummary& s, bool defined) { return defined ? json_ranks(s) : "null"; }

// The order must match the header of the per-relation table: validation accuracy, then test
// accuracy, precision and recall. The "all" row uses it too.
std::string confusion_figures(const Confusion& valid, const Confusion& test) {
  return text_figure(valid.accuracy(), valid.has_accuracy(), 9, 4) + " " +
         text_figure(test.accuracy(), test.has_accuracy(), 9, 4) + " " +
         text_figure(test.precision(), test.has_precision(), 9, 4) + " " +
         text_figure(test.recall(), test.has_recall(), 9, 4);
}

// Prints the figures without a check for an empty summary, so text_report skips groups that have
// no ranks. Tests and self top come from the filtered summary, and the raw side shows only mean
// rank, MRR and Hits@10.
std::string rank_line(const std::string& name, const char* side, const RankSummary& raw, const RankSummary& filtered) {
  return format_text("%s %-5s %9.1f %7.4f %7.4f %9.1f %7.4f %7.4f %7.4f %7.4f %6ld %8.4f\n", padded(name, 28).c_str(),
                     side, raw.mean_rank, raw.mrr, raw.hits10, filtered.mean_rank, filtered.mrr, filtered.hits1,
                     filtered.hits3, filtered.hits10, filtered.count, filtered.self_top);
}

}  // namespace

double selected_figure(const EpochRow& e, const std::string& select) {
  // Any name that is neither mrr nor hits10 falls through to validation accuracy, an empty or
  // unknown one included. The flags of the row are not looked at, so the caller must choose a
  // figure that the rows hold.
  const std::optional<Select> figure = select_of(select);
  if (figure == Select::mrr) return e.valid_link.mrr;
  if (figure == Select::hits10) return e.valid_link.hits10;
  return e.valid_accuracy;
}

std::size_t best_of(const std::vector<EpochRow>& rows, const std::string& select) {
  std::size_t best = 0;
  // The strict comparison keeps the earlier row on a tie: figures 0.41, 0.52, 0.52 give index 1.
  for (std::size_t n = 1; n < rows.size(); ++n)
    if (selected_figure(rows[n], select) > selected_figure(rows[best], select)) best = n;
  return best;
}

// ranks[n] must belong to test[n], and a triple's relation must index both relations and
// categories. The result has a fixed layout: index 0 is "all", 1 to 5 are the categories, and the
// relations follow in their given order. summary.cc relies on "all" being first.
std::vector<LinkGroup> group_ranks(const std::vector<IdTriple>& test, const std::vector<Ranks>& ranks,
                                   const std::vector<std::string>& relations,
                                   const std::vector<std::string>& categories) {
  std::vector<LinkGroup> groups;
  auto named = [](std::string name) {
    LinkGroup g;
    g.name = std::move(name);
    return g;
  };
  groups.push_back(named("all"));
  const char* const kinds[] = {"1-1", "1-N", "N-1", "N-N", "none"};
  for (const char* c : kinds) groups.push_back(named(c));
  // This is 6, one for "all" plus five categories, so relation 3 has its group at index 9.
  const std::size_t first_relation = groups.size();
  for (const std::string& r : relations) groups.push_back(named(r));
  for (std::size_t n = 0; n < test.size(); ++n) {
    // Only positives are ranked into groups; negatives in the test split are passed over.
    if (test[n].label != 1) continue;
    const Ranks& k = ranks[n];
    std::size_t category = 1;
    // The search stops before the relations, so a relation that happens to be named "N-N" is not
    // taken for the category. A relation of category "N-1" gives index 3.
    for (std::size_t c = 1; c < first_relation; ++c)
      if (groups[c].name == categories[test[n].relation]) category = c;
    // Each positive enters three groups: all, its category and its relation. The pointers hold
    // because groups no longer grows at this point.
    for (LinkGroup* g : {&groups[0], &groups[category], &groups[first_relation + test[n].relation]}) {
      // The own entity's place is a filtered figure; the raw summaries count it too.
      g->head_raw.add(k.head_raw, k.head_self_top);
      g->head_filtered.add(k.head_filtered, k.head_self_top);
      g->tail_raw.add(k.tail_raw, k.tail_self_top);
      g->tail_filtered.add(k.tail_filtered, k.tail_self_top);
      // The "both" summaries take two ranks per triple, one of the head query and one of the tail
      // query, so they weigh the two sides equally.
      g->both_raw.add(k.head_raw, k.head_self_top);
      g->both_raw.add(k.tail_raw, k.tail_self_top);
      g->both_filtered.add(k.head_filtered, k.head_self_top);
      g->both_filtered.add(k.tail_filtered, k.tail_self_top);
    }
  }
  // Every summary is finished once, after the last rank has been added and before a report reads
  // its figures. Groups that received nothing are finished as well.
  for (LinkGroup& g : groups)
    for (RankSummary* s : {&g.head_raw, &g.head_filtered, &g.tail_raw, &g.tail_filtered, &g.both_raw, &g.both_filtered})
      s->finish();
  return groups;
}

// The validation link figures of an epoch row: MRR, Hits@10, mean rank and
// the share of queries whose top answer is their own entity.
std::string valid_link_figures(const EpochRow& e) {
  // Having been ranked is not enough: with no queries the four columns print n/a rather than the
  // zeros or leftovers of an empty summary.
  const bool any = e.has_valid_link && e.valid_link.count > 0;
  return format_text(" %s ", text_figure(e.valid_link.mrr, any, 10, 4).c_str()) +
         text_figure(e.valid_link.hits10, any, 10, 4) + " " + text_figure(e.valid_link.mean_rank, any, 10, 1) + " " +
         text_figure(e.valid_link.self_top, any && e.valid_link.has_self_top, 10, 4);
}

std::string text_report(const Report& r) {
  // The summary comes first and is empty when there are no rows, so the notes may open the report.
  std::string t = summary_lines(r);
  for (const std::string& note : r.notes) t += "note: " + note + "\n";
  if (!r.classified) t += "\nno triple classification: it needs validation triples to choose its thresholds\n";
  // Either kind of validation figure is reason enough for the table; the accuracy columns then
  // show n/a if only the link figures exist.
  if (r.classified || r.valid_link) {
    // Every column names its split.
    t += format_text("\n%-16s %10s %10s %10s %10s %10s", "model", "valid acc", "test acc", "test prec", "test rec",
                     "test F1");
    if (r.valid_link) t += format_text(" %10s %10s %10s %10s", "valid MRR", "valid H@10", "valid MR", "valid self");
    t += "\n";
    for (std::size_t n = 0; n < r.epochs.size(); ++n) {
      const EpochRow& e = r.epochs[n];
      // The has_ flags of a row start as true, so they cannot tell that classification was left
      // out. Joining them with this flag makes the five columns n/a in that case.
      const bool c = r.classified;
      t += format_text("%-16s %s %s %s %s %s", e.model.c_str(),
                       text_figure(e.valid_accuracy, c && e.has_valid, 10, 4).c_str(),
                       text_figure(e.test_accuracy, c && e.has_test, 10, 4).c_str(),
                       text_figure(e.test_precision, c && e.has_precision, 10, 4).c_str(),
                       text_figure(e.test_recall, c && e.has_recall, 10, 4).c_str(),
                       text_figure(e.test_f1, c && e.has_f1, 10, 4).c_str());
      if (r.valid_link) t += valid_link_figures(e);
      // A single row gets no mark, as there was nothing to choose from.
      t += static_cast<int>(n) == r.best && r.epochs.size() > 1 ? "  best\n" : "\n";
    }
    // Names just the splits whose negatives were made, so figures on the graph's own negatives are
    // not labelled by mistake.
    if (r.classified && (r.valid_negatives_made || r.test_negatives_made))
      t += std::string("accuracy, precision, recall and F1 of ") +
           (r.valid_negatives_made && r.test_negatives_made ? "both splits"
            : r.valid_negatives_made                        ? "the validation split"
                                                            : "the test split") +
           " on made negatives: one per positive, not the graph's own\n";
    // An empty select means that the model was not chosen by a figure. Any other value must be a
    // name that select_of knows, since value() throws on an empty optional.
    if (!r.select.empty()) {
      const std::string figure = ranked_figure_name(select_of(r.select).value());
      t += format_text("\nbest: %s, by %s: %s\n", r.epochs[r.best].model.c_str(), figure.c_str(),
                       r.select_why.c_str());
      // A negative epoch marks the start vectors. The line appears only when other rows competed
      // with them and lost or tied.
      if (r.epochs[r.best].epoch < 0 && r.epochs.size() > 1)
        t += std::string("no trained epoch beat the start vectors: they stay the model (") +
             (r.start_matrices ? "with the start matrices" : "identity matrices") + ")\n";
    }
  }
  if (r.classified) {
    const Classification& c = r.classification;
    t += "\ntriple classification of " + r.epochs[r.best].model + ", per relation:\n";
    t += format_text("%-28s %12s %9s %9s %9s %9s %6s\n", "relation", "threshold", "valid acc", "test acc", "test prec",
                     "test rec", "tests");
    // The vectors of the classification run parallel to relations, so index i must exist in each.
    // A threshold counts as defined here, and only a non-finite one prints n/a.
    for (std::size_t i = 0; i < r.relations.size(); ++i)
      t += format_text("%s %s %s %6ld%s\n", padded(r.relations[i], 28).c_str(),
                       text_figure(c.threshold[i], true, 12, 6).c_str(),
                       confusion_figures(c.valid[i], c.test[i]).c_str(), c.test[i].total(),
                       c.from_validation[i] ? "" : "  (no validation triples: overall threshold)");
    // The overall row has no single threshold; an empty string of the same width holds its column.
    t += format_text("%-28s %12s %s %6ld\n", "all", "", confusion_figures(c.valid_all, c.test_all).c_str(),
                     c.test_all.total());
  }
  if (!r.link) return t;
  // Groups exist even when no positive was ranked, so the check is on their counts and not on the
  // list being empty.
  if (std::none_of(r.link_groups.begin(), r.link_groups.end(), [](const LinkGroup& g) { return g.both_raw.count > 0; }))
    return t + "\nno link prediction: the test split holds no positive triples to rank\n";
  // Three cases: a positive candidates names the sample size, as its figures do not compare with a
  // full ranking; otherwise a positive candidates_given tells that the requested number covered
  // every entity; otherwise nothing is added.
  t += "\nlink prediction of " + r.epochs[r.best].model + " on the test split (ties: " + r.ties +
       (r.candidates > 0 ? "; against " + std::to_string(r.candidates) + " sampled entities per query, not all"
        : r.candidates_given > 0
            ? "; against all entities: --candidates " + std::to_string(r.candidates_given) + " draws every one"
            : "") +
       "):\n";
  t += format_text("%-28s %-5s %9s %7s %7s %9s %7s %7s %7s %7s %6s %8s\n", "group", "side", "raw MR", "MRR", "H@10",
                   "filt MR", "MRR", "H@1", "H@3", "H@10", "tests", "self top");
  for (const LinkGroup& g : r.link_groups) {
    // Categories and relations without test positives are left out of the text, though the JSON
    // report keeps them with count 0.
    if (g.both_raw.count == 0) continue;
    t += rank_line(g.name, "head", g.head_raw, g.head_filtered);
    t += rank_line(g.name, "tail", g.tail_raw, g.tail_filtered);
    t += rank_line(g.name, "both", g.both_raw, g.both_filtered);
  }
  return t + "self top: the share of queries whose top answer (filtered) is the query's own entity, the head of a "
             "tail query or the tail of a head query\n";
}

std::string json_report(const Report& r) {
  std::string j = "{\n  \"notes\": [";
  // The separator goes before every note but the first, so an empty list stays a valid "[]".
  for (std::size_t n = 0; n < r.notes.size(); ++n) j += (n ? ", " : "") + json_quoted(r.notes[n]);
  j += "],\n  \"classified\": " + std::string(r.classified ? "true" : "false") + ",\n  \"epochs\": [\n";
  for (std::size_t n = 0; n < r.epochs.size(); ++n) {
    const EpochRow& e = r.epochs[n];
    // As in the text report, this turns the five classification figures to null when there was no
    // classification, whatever the row's flags say.
    const bool c = r.classified;
    j += format_text("    {\"model\": %s, \"epoch\": %d, ", json_quoted(e.model).c_str(), e.epoch) +
         "\"valid_accuracy\": " + json_figure(e.valid_accuracy, c && e.has_valid) +
         ", \"test_accuracy\": " + json_figure(e.test_accuracy, c && e.has_test) +
         ", \"test_precision\": " + json_figure(e.test_precision, c && e.has_precision) +
         ", \"test_recall\": " + json_figure(e.test_recall, c && e.has_recall) +
         ", \"test_f1\": " + json_figure(e.test_f1, c && e.has_f1) +
         ", \"valid_link\": " + json_ranks_or_null(e.valid_link, e.has_valid_link) + "}" +
         (n + 1 < r.epochs.size() ? "," : "") + "\n";
  }
  // best holds the model's name, not its index, and selected_by is null when no figure was used
  // for the choice.
  j += format_text("  ],\n  \"best\": %s,\n  \"selected_by\": %s,\n  \"selected_why\": %s,\n",
                   json_quoted(r.epochs[r.best].model).c_str(),
                   r.select.empty() ? "null" : json_quoted(r.select).c_str(), json_quoted(r.select_why).c_str());
  // This object is written even without classification, so readers find the same keys in every
  // report.
  j += format_text("  \"classification\": {\n    \"valid\": %s,\n    \"test\": %s,\n    \"relations\": [\n",
                   json_confusion(r.classification.valid_all).c_str(),
                   json_confusion(r.classification.test_all).c_str());
  // Zero here leaves the relations list empty and keeps the loop from indexing classification
  // vectors that may not be filled.
  const std::size_t classified_relations = r.classified ? r.relations.size() : 0;
  // The threshold gets nine significant digits, enough to restore a single-precision value, where
  // six decimals could lose a small one.
  for (std::size_t i = 0; i < classified_relations; ++i)
    j += format_text(
        "      {\"relation\": %s, \"threshold\": %s, \"from_validation\": %s, \"valid\": %s, \"test\": %s}%s\n",
        json_quoted(r.relations[i]).c_str(), json_figure(r.classification.threshold[i], r.classified, "%.9g").c_str(),
        r.classification.from_validation[i] ? "true" : "false", json_confusion(r.classification.valid[i]).c_str(),
        json_confusion(r.classification.test[i]).c_str(), i + 1 < classified_relations ? "," : "");
  j += "    ]\n  }";
  if (r.link) {
    // candidates is a number for a sampled ranking and the string "all" for a full one, so a
    // reader must accept both types. The whole object is absent when link prediction did not run.
    j += ",\n  \"link_prediction\": {\n    \"ties\": " + json_quoted(r.ties) + ",\n    \"candidates\": " +
         (r.candidates > 0 ? std::to_string(r.candidates) : std::string("\"all\"")) + ",\n    \"groups\": [\n";
    for (std::size_t n = 0; n < r.link_groups.size(); ++n) {
      const LinkGroup& g = r.link_groups[n];
      j += format_text("      {\"group\": %s, \"head\": {\"raw\": %s, \"filtered\": %s}, ", json_quoted(g.name).c_str(),
                       json_ranks(g.head_raw).c_str(), json_ranks(g.head_filtered).c_str());
      j += format_text("\"tail\": {\"raw\": %s, \"filtered\": %s}, ", json_ranks(g.tail_raw).c_str(),
                       json_ranks(g.tail_filtered).c_str());
      j += format_text("\"both\": {\"raw\": %s, \"filtered\": %s}}%s\n", json_ranks(g.both_raw).c_str(),
                       json_ranks(g.both_filtered).c_str(), n + 1 < r.link_groups.size() ? "," : "");
    }
    j += "    ]\n  }";
  }
  return j + "\n}\n";
}

// The order of the cells below must follow this header. Each row has all thirteen cells, whether
// or not its figures were measured.
std::string csv_epochs(const Report& r) {
  std::string c =
      "model,epoch,valid_accuracy,test_accuracy,test_precision,test_recall,test_f1,valid_mrr,valid_hits1,valid_hits3,"
      "valid_hits10,valid_mean_rank,valid_self_top\n";
  for (const EpochRow& e : r.epochs) {
    // k empties the five classification cells and l the six link cells; self top needs its own
    // flag besides.
    const bool k = r.classified, l = e.has_valid_link && e.valid_link.count > 0;
    c += format_text("%s,%d,", e.model.c_str(), e.epoch) + csv_figure(e.valid_accuracy, k && e.has_valid) + "," +
         csv_figure(e.test_accuracy, k && e.has_test) + "," + csv_figure(e.test_precision, k && e.has_precision) + "," +
         csv_figure(e.test_recall, k && e.has_recall) + "," + csv_figure(e.test_f1, k && e.has_f1) + "," +
         csv_figure(e.valid_link.mrr, l) + "," + csv_figure(e.valid_link.hits1, l) + "," +
         csv_figure(e.valid_link.hits3, l) + "," + csv_figure(e.valid_link.hits10, l) + "," +
         csv_figure(e.valid_link.mean_rank, l) + "," +
         csv_figure(e.valid_link.self_top, l && e.valid_link.has_self_top) + "\n";
  }
  return c;
}

}  // namespace kgsparse
