// What a run folder of kgsparse-run serves, told where it could surprise:
// the evaluation files that run.json names, which the evaluation's
// recorded choice rewrites, and a run that holds more epochs than asked.
#pragma once

#include <string>

namespace kgsparse {

// Names the run's evaluation folder and the trainer's console log in the
// run.json of the model folder (model/run.json: "../evaluation",
// "../logs/train.log"), for an evaluation that records its choice.
void name_evaluation_files(const std::string& model);

// Says on standard error, when the run holds epochs past those asked for
// (last, the last trained, beyond epochs - 1), that it keeps them and that
// the evaluation judges them too.
void say_when_beyond(const std::string& number, int last, int epochs);

}  // namespace kgsparse
