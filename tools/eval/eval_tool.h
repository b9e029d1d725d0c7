// kgsparse-eval's command line and run, for its main and for
// kgsparse-eval-mpi's first process.
#pragma once

namespace kgsparse {

// Reads the options and evaluates; returns the exit status, throws Error.
int eval_tool_main(int argc, char** argv);

}  // namespace kgsparse
