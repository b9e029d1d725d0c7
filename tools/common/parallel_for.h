// Work split over threads by index, for the tools' read-only loops.
#pragma once

#include <thread>
#include <vector>

namespace kgsparse {

// Runs work(n) for n from 0 to count - 1 on threads, each n on exactly one.
template <class Work>
void parallel_for(long count, int threads, const Work& work) {
  std::vector<std::thread> pool;
  for (int w = 0; w < threads; ++w)
    pool.emplace_back([=, &work] {
      for (long n = w; n < count; n += threads) work(n);
    });
  for (std::thread& t : pool) t.join();
}

}  // namespace kgsparse
