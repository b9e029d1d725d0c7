// The budget of a search: a number of trials ("12") or a time ("90s",
// "30m", "1h30m"). A time becomes a number of trials up front, through a
// fixed cost model of the graph and the default settings, so that what the
// search does never depends on the speed of the machine or its threads:
// the seconds are those of a reference machine running the trials on
// kReferenceCores cores.
#pragma once

#include <string>
#include <vector>

#include "common/relation_stats.h"

namespace kgsparse {

struct SearchBudget {
  int trials = 0;      // a number of trials; 0 when the budget is a time
  double seconds = 0;  // a time, in reference seconds
  std::string text;    // as given
};

// Parses a budget; throws Error naming what is wrong. A number alone counts
// trials (1 to 100000); a time is one or more of a number and a unit h, m
// or s, in that order ("1h30m", "90s", "2.5m"), more than 0 and at most a
// week.
SearchBudget parse_search_budget(const std::string& text);

// The shape of the graph that the cost model needs.
struct GraphShape {
  long triples = 0, entities = 0, relations = 0, valid = 0;
  // Per relation, of the training triples: its distinct heads and tails
  // decide how many entries its matrices keep.
  std::vector<RelationStats> stats;
};

// The shape of a data folder's graph (its ids, training and validation
// triples).
GraphShape graph_shape(const std::string& data);

// The work of a trial, as the cost model counts it.
struct TrialWork {
  int size = 100;          // vector size
  int init_epochs = 200;   // epochs of the pre-training
  int init_negatives = 1;  // corrupted triples per sample of the pre-training
  bool ranked = true;      // the judgements rank the validation triples among all entities
  double theta_min = 0.3;  // the patterns' sparse degree of the most connected side
  int batches = 100;       // the trainer's batches an epoch
  double margin = 4;       // the trainer's: the larger, the more samples violate it and train
  double init_margin = 4;  // the pre-training's, likewise
  int init_hard_negatives = 1;  // candidates per corrupted triple of the pre-training, each one more distance
};

// The share of a size x size matrix's entries that the patterns keep, over
// the training triples (each counts its relation's head and tail matrix),
// as the pattern maker keeps them: 1 - theta of each side, at least the
// diagonal.
double matrix_share(const GraphShape& g, const TrialWork& w);

inline constexpr int kReferenceCores = 8;

// Modelled reference seconds of one trainer epoch, of the pre-training, of
// one judgement on the validation split, and of starting one run of a
// trial (the processes and the import).
double epoch_seconds(const GraphShape& g, const TrialWork& w);
double pretraining_seconds(const GraphShape& g, const TrialWork& w);
double judgement_seconds(const GraphShape& g, const TrialWork& w);
double start_seconds(const GraphShape& g);

}  // namespace kgsparse
