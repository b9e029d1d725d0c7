// The trainer's control flow above the model: options, settings lines,
// loading, then the model's run.
#pragma once

namespace kgsparse {

// Sizes, initialises and trains a model with the size, the learning rate, the
// margin and the method; called once, after loading.
using ModelRunner = void (*)(int size, double rate, double margin, int method);

// Reads the options, seeds the generator, prints the settings, loads the data
// folder and calls run_model. Returns the exit status: 0 after training, 1
// after an error (printed as "kgsparse: error: ...").
int trainer_main(int argc, char** argv, ModelRunner run_model);

}  // namespace kgsparse
