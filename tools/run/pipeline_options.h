// The options of kgsparse-run, with their defaults: those of triple
// classification (the link-prediction ones are set by the task rule,
// run/task_rule.h).
#pragma once

#include <string>

#include "common/sampling_method.h"
#include "util/shape_limits.h"

namespace kgsparse {

struct PipelineOptions {
  std::string input, output, format = "labelled", order;
  std::string spaces_to;   // the import's: what spaces in tab-separated names become
  bool header = false;     // the import's: the first line of each file is a header
  bool no_header = false;  // the first line is a triple, even if it looks like a header
  int size = kDefaultSize;
  int epochs = 1000;
  int save_every = 100;
  int keep_last = 0;
  // Without --keep-last: after the evaluation, only the epochs that a choice
  // of this run or of a longer one needs are kept (--keep-last 0: all).
  bool keep_needed = false;
  unsigned seed = 1;
  int threads = 1;        // of the evaluation and the pre-training
  int train_threads = 0;  // of the trainer; 0: its own default
  // The trainer's margin and method, tuned on the validation split of the
  // WordNet benchmark (bench/wordnet_benchmark.sh); the trainer's own
  // defaults are 4 and bern.
  int margin = 3;  // a whole number, as the trainer takes it
  int method = 0;  // the trainer's: 0 unif, 1 bern
  double rate = 0.001;
  int batches = 100;
  double self_negatives = 0;  // the trainer's -self-negatives, given only when not 0
  int partitions = 0;         // the trainer's -partitions, given only when not 0
  double theta_min = 0.3;
  std::string kind = "structured";
  bool shared = false;
  int init_epochs = 2000;
  double init_rate = 0.01;
  double init_margin = 4.0;
  std::string init_method = "bern";
  std::string init_distance = "l1";
  std::string init_norm = "ball";
  int init_negatives = 1;
  std::string init_optimizer = "sgd";
  double init_self_negatives = 0;  // the pre-training's --self-negatives
  // The pre-training's --symmetric: reflected relations and start matrices,
  // which the trainer then starts from (-start-matrices); 0: none.
  double init_symmetric = 0;
  // The pre-training's --hard-negatives: candidates per corrupted triple,
  // the nearest steps; 1: as drawn.
  int init_hard_negatives = 1;
  bool no_link = false;
  int candidates = 0;  // link prediction against this many sampled entities; 0: all
  // The figure that picks the best model: auto, accuracy, mrr or hits10.
  std::string select = "auto";
  int patience = 0;    // judgements without a better figure before training stops; 0: never
  int eval_every = 0;  // epochs between judgements while training (0: --save-every)
  // A trial of a search: training ends with its last epoch judged on the
  // validation split, and no evaluation follows.
  bool judge_last = false;
  std::string command;  // the command line that runs the pipeline, which also continues it
};

}  // namespace kgsparse
