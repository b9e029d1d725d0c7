#pragma once
// The wait of an MPI program for a request of the other processes: it
// never hangs past a stated time-out, after which the whole job ends.

#include <mpi.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

namespace kgsparse {

// Waits for request; past limit_seconds says on standard error, as
// program's error line, what process rank waited for, and ends the job.
inline void wait_or_end_job(MPI_Request& request, const std::string& what, const char* program, int rank,
                            double limit_seconds) {
  const auto start = std::chrono::steady_clock::now();
  for (long tries = 0;; ++tries) {
    int done = 0;
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    if (done) return;
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
    if (waited.count() > limit_seconds) {
      std::cerr << program << ": error: process " << rank << " waited for " << what << ": no answer within "
                << limit_seconds << " s (KGSPARSE_MPI_TIMEOUT); the job ends" << std::endl;
      MPI_Abort(MPI_COMM_WORLD, 1);
    }
    if (tries < 1000)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace kgsparse
