// Starting threads: a thread that the system will not start (too many
// processes, too little address space for its stack) becomes an Error that
// says which thread of how many, and what to ask for instead, once the
// threads already started have been joined.
#pragma once

#include <system_error>
#include <thread>
#include <utility>

#include "util/error.h"

namespace kgsparse {

// The error for thread number (1 for the first) of count that could not
// start, with the system's reason.
Error thread_start_error(int number, int count, const std::system_error& reason);

// Starts a thread running body, as thread number of count; throws
// thread_start_error's Error when the system refuses it.
template <class Body>
std::thread start_thread(int number, int count, Body&& body) {
  try {
    return std::thread(std::forward<Body>(body));
  } catch (const std::system_error& e) {
    throw thread_start_error(number, count, e);
  }
}

}  // namespace kgsparse
