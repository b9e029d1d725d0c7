// The option finder of the command line.
#pragma once

namespace kgsparse {

// Returns the first position from 1 on whose argument equals str, or -1. When
// that position is the last one, no value follows: prints "Argument missing
// for STR" on standard output and exits with status 1.
int ArgPos(const char* str, int argc, char** argv);

}  // namespace kgsparse
