// Stop points for the tests that stop a program between any two of its
// writes: every rename of a finished file and every removal of a saved one
// passes one. With KGSPARSE_STOP_AT_WRITE=PROGRAM:N[:SIGNAL] in the
// environment, the program of that name (its program_name) ends by
// SIGNAL (KILL, the default, INT, TERM, or STOP: a process that hangs) at
// its Nth stop point, before that write: the state a stop at that instant
// leaves. Without it, a stop point does nothing.
#pragma once

namespace kgsparse {

void stop_point();

}  // namespace kgsparse
