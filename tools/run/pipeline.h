// kgsparse-run: from a folder of labelled triples to an evaluated model in
// one run folder: import, patterns, start vectors, training, evaluation,
// each by its own program. A step that finished is not run again, training
// continues from its checkpoint, and a run folder made with other inputs or
// settings is refused, naming what changed. With a patience, training goes
// in stretches, each judged on the validation split, and stops once the
// selected figure stopped improving.
//
// The steps are programs run as child processes (step_process.h), their
// command lines made from the options (pipeline_steps.h); the settings that
// decide the results are recorded in the run folder (recorded_settings.h);
// the data's task picks the defaults and the judging figure (task_rule.h);
// training with a patience goes in stretches (training_stretches.h).
#pragma once

#include <functional>
#include <string>

#include "run/pipeline_options.h"
#include "run/task_rule.h"

namespace kgsparse {

// Runs the steps that are not done yet; throws Error naming the step and
// its log when one fails. given tells which options the command line gave,
// the others take the defaults of the data's task.
void run_pipeline(PipelineOptions o, const std::string& programs, const std::function<bool(const std::string&)>& given);

}  // namespace kgsparse
