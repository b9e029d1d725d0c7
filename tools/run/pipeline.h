// kgsparse-run: from a folder of labelled triples to an evaluated model in
// one run folder: import, patterns, start vectors, training, evaluation,
// each by its own program. A step that finished is not run again, training
// continues from its checkpoint, and a run folder made with other inputs or
// settings is refused, naming what changed.
#pragma once

#include <string>
#include <vector>

#include "util/shape_limits.h"

struct PipelineOptions {
  std::string input, output, format = "labelled", order;
  int size = kDefaultSize;
  int epochs = 1000;
  int save_every = 100;
  int keep_last = 0;
  unsigned seed = 1;
  int threads = 1;        // of the evaluation and the pre-training
  int train_threads = 1;  // of the trainer
  // The trainer's margin and method, tuned on the validation split of the
  // WordNet benchmark (bench/wordnet_benchmark.sh); the trainer's own
  // defaults are 4 and bern.
  int margin = 3;
  int method = 0;
  double rate = 0.001;
  int batches = 100;
  double theta_min = 0.3;
  std::string kind = "structured";
  bool shared = false;
  int init_epochs = 2000;
  double init_rate = 0.01;
  double init_margin = 4.0;
  std::string init_method = "bern";
  std::string init_distance = "l1";
  bool no_link = false;
};

// The settings that decide the results, as "name value" lines with the
// fingerprint of the input folder's files: a run folder made with other
// lines is another run.
std::vector<std::string> pipeline_settings(const PipelineOptions& o);

// Runs the steps that are not done yet; throws Error naming the step and
// its log when one fails.
void run_pipeline(const PipelineOptions& o, const std::string& programs);

// The folder of the kgsparse programs: that of this program, or the one
// above it (the build tree keeps the tools in tools/).
std::string program_folder(const char* argv0);
