// Work split over threads by index, for the tools' read-only loops.
#pragma once

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "util/thread_start.h"

namespace kgsparse {

// Runs work(n) for n from 0 to count - 1 on threads, each n on exactly one;
// never more threads than values of n. A thread takes the next n as soon as
// it is free, so that a slow thread (or a slow n) holds the others up as
// little as can be. A thread that cannot start is an Error, thrown once the
// threads started have done their share.
template <class Work>
void parallel_for(long count, int threads, const Work& work) {
  if (count <= 0) return;
  const int used = static_cast<int>(std::max<long>(1, std::min<long>(threads, count)));
  std::atomic<long> next{0};
  std::vector<std::thread> pool;
  pool.reserve(used);
  auto share = [&] {
    for (long n; (n = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(n);
  };
  try {
    for (int w = 0; w < used; ++w) pool.push_back(start_thread(w + 1, used, share));
  } catch (...) {
    for (std::thread& t : pool) t.join();
    throw;
  }
  for (std::thread& t : pool) t.join();
}

}  // namespace kgsparse
