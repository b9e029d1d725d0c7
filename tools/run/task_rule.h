// The task of a run folder's data and what follows from it: the settings
// that suit it, the figure that judges the epochs, and whether a patience
// can stop anything.
#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "run/pipeline_options.h"

namespace kgsparse {

// What a data folder asks of a model: triple classification when its
// validation split holds labelled negatives, link prediction otherwise.
enum class Task { classification, link_prediction };
Task task_of(const std::string& data);
// How the console names a task: "triple classification", "link prediction".
const char* task_name(Task task);

// An option that link prediction sets when the command line did not give
// it: its name and its value as the command line writes them, and the
// setting it decides.
struct TaskDefault {
  const char* option;
  const char* value;
  std::variant<int PipelineOptions::*, double PipelineOptions::*, std::string PipelineOptions::*> field;
};

// The defaults of link prediction, chosen on the validation splits of the
// link-prediction benchmarks (bench/link_prediction.sh), in the order that
// --help and the README list them.
const std::vector<TaskDefault>& link_prediction_defaults();

// The same as one command line: "--size 100 --margin 4 ...".
std::string link_prediction_defaults_text();

// The settings that suit the task, for every option that given(name) says
// the command line did not give: the defaults of PipelineOptions are those
// of classification.
void apply_task_defaults(PipelineOptions& o, Task task, const std::function<bool(const std::string&)>& given);

// Whether a split file holds positives (three fields, or a label 1) and
// labelled negatives.
struct SplitLabels {
  bool positives = false, negatives = false;
};
SplitLabels labels_of(const std::string& path);

// The figure that judges the epochs: --select, or by the task.
std::string judged_by(const PipelineOptions& o, Task task);

// A patience needs validation triples to judge by, and saved epochs to keep
// the best of: without the first it is dropped with a warning, and a
// --keep-last that would delete the best epoch first is refused.
void fit_patience(PipelineOptions& o, const std::string& data);

}  // namespace kgsparse
