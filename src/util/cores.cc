/*
 * Counts the cores open to the process, from its affinity mask or else from the hardware, and
 * derives the training threads from that.
 */
#include "util/cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace kgsparse {

int available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
  // hardware_concurrency may return 0 when the count is unknown.
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int default_training_threads() {
  const int cores = available_cores();
  // 3 cores give 3 threads, 4 give 3, 11 give 10 and 12 give 10.
  return cores >= 12 ? cores - 2 : cores >= 4 ? cores - 1 : cores;
}

}  // namespace kgsparse
