// The trainer's control flow above the model: options, settings lines,
// loading, then the model's run.
#pragma once

#include "util/run_settings.h"

namespace kgsparse {

// Sizes, initialises and trains a model with the run's settings (its size,
// learning rate, margin and method); called once, after loading.
using ModelRunner = void (*)(const RunSettings& settings);

// Reads the options, seeds the generator, prints the settings, loads the data
// folder and calls run_model. Returns the exit status: 0 after training, 1
// after an error (printed as "kgsparse: error: ...").
int trainer_main(int argc, char** argv, ModelRunner run_model);

// Makes trainer_main's run one of several processes of a partitioned run
// whose first process prepares and locks the output folder: this one only
// writes into it (kgsparse-mpi's other processes).
void follow_the_first_process();

// Puts the trainer's state (the loading tables, the settings, the model
// record, the checkpoint read, the folder locks) back as it stands before a
// first run, for another trainer_main in the same process.
void reset_trainer_state();

}  // namespace kgsparse
