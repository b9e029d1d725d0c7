// What kgsparse-eval reports, as text tables or as JSON.
#pragma once

#include <string>
#include <vector>

#include "common/epoch_id.h"
#include "eval/classification.h"
#include "eval/link_prediction.h"

namespace kgsparse {

struct EpochRow {
  std::string model;  // "epoch 99" or "start vectors": id().name()
  int epoch;          // -1 for the start vectors
  double valid_accuracy, test_accuracy, test_precision, test_recall, test_f1;
  // Which of them had anything to measure.
  bool has_valid = true, has_test = true, has_precision = true, has_recall = true, has_f1 = true;
  // Link prediction of the validation positives, filtered, heads and tails together.
  RankSummary valid_link;
  bool has_valid_link = false;

  EpochId id() const { return EpochId::of(epoch); }
};

struct LinkGroup {
  std::string name;  // "all", a category or a relation
  RankSummary head_raw, head_filtered, tail_raw, tail_filtered, both_raw, both_filtered;
};

struct Report {
  std::vector<std::string> notes;  // generated negatives, relations without validation triples
  bool valid_negatives_made = false, test_negatives_made = false;  // one per positive, by the evaluation
  std::vector<EpochRow> epochs;
  int best = 0;             // index into epochs: the best by the selected figure
  std::string select;       // "accuracy", "mrr" or "hits10"; empty: the last model, nothing to select by
  std::string select_why;   // why that figure
  bool valid_link = false;  // the epochs were ranked on the validation split
  bool start_matrices = false;  // the start vectors were judged with the data folder's start matrices
  std::vector<std::string> relations;
  bool classified = true;         // false without validation triples
  Classification classification;  // of the best model
  bool link = false;
  std::string ties;
  int candidates = 0;  // sampled candidates per query and side; 0: every entity
  int candidates_given = 0;  // a --candidates at or above the other entities, which draws them all
  std::vector<LinkGroup> link_groups;  // all, then categories, then relations
};

// A row's figure that the best model is selected by ("accuracy", "mrr" or
// "hits10"); higher is better.
double selected_figure(const EpochRow& e, const std::string& select);

// The index of the best of rows by the figure: the first of equally good
// ones; 0 for none.
std::size_t best_of(const std::vector<EpochRow>& rows, const std::string& select);

// Groups the ranks by all, by category and by relation.
std::vector<LinkGroup> group_ranks(const std::vector<IdTriple>& test, const std::vector<Ranks>& ranks,
                                   const std::vector<std::string>& relations,
                                   const std::vector<std::string>& categories);

std::string text_report(const Report& r);
std::string json_report(const Report& r);
std::string csv_epochs(const Report& r);

}  // namespace kgsparse
