// Work split over threads by index, for the tools' read-only loops.
#pragma once

#include <algorithm>
#include <thread>
#include <vector>

#include "util/thread_start.h"

namespace kgsparse {

// Runs work(n) for n from 0 to count - 1 on threads, each n on exactly one;
// never more threads than values of n. A thread that cannot start is an
// Error, thrown once the threads started have done their share.
template <class Work>
void parallel_for(long count, int threads, const Work& work) {
  if (count <= 0) return;
  const int used = static_cast<int>(std::max<long>(1, std::min<long>(threads, count)));
  std::vector<std::thread> pool;
  pool.reserve(used);
  auto share = [=, &work](int w) {
    for (long n = w; n < count; n += used) work(n);
  };
  try {
    for (int w = 0; w < used; ++w) pool.push_back(start_thread(w + 1, used, [=] { share(w); }));
  } catch (...) {
    for (std::thread& t : pool) t.join();
    throw;
  }
  for (std::thread& t : pool) t.join();
}

}  // namespace kgsparse
