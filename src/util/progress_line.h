// Where a program shows its updating progress line: standard error when it
// is a terminal, or the terminal (or the pipe of a caller that follows the
// progress) that a pipeline running the program as a step hands down as
// descriptor KGSPARSE_PROGRESS_FD (the step's standard error then being its
// log); nowhere otherwise.
#pragma once

#include <cstdio>

namespace kgsparse {

// The stream for the progress line, or null when there is none.
FILE* progress_stream();

// The variable that names the descriptor, for the pipeline that sets it.
inline constexpr const char* kProgressFdVariable = "KGSPARSE_PROGRESS_FD";

}  // namespace kgsparse
