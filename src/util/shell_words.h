// A command line written back as a shell reads it: each word quoted where
// the shell would split or expand it, so that it can be pasted to repeat
// the command.
#pragma once

#include <string>

namespace kgsparse {

std::string shell_words(int argc, char** argv);

}  // namespace kgsparse
