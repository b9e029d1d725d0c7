/*
 * Words the error for a refused thread, such as "cannot start thread 3 of 8: " and the system's
 * reason.
 */
#include "util/thread_start.h"

#include <string>

namespace kgsparse {

Error thread_start_error(int number, int count, const std::system_error& reason) {
  return Error("cannot start thread " + std::to_string(number) + " of " + std::to_string(count) + ": " +
               reason.code().message() + " (a process or memory limit; ask for fewer threads)");
}

}  // namespace kgsparse
