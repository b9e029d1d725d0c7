#include "init/generator_stream.h"

#include <algorithm>
#include <chrono>

#include "util/random.h"
#include "util/thread_start.h"
#include "util/worker_pool.h"

namespace kgsparse {

GeneratorStream::GeneratorStream() : ring_(new int[kSize]) {}

GeneratorStream::~GeneratorStream() { stop(); }

void GeneratorStream::make_ahead() {
  if (thread_.joinable()) return;
  made_.store(held_, std::memory_order_relaxed);
  taken_shared_.store(taken_, std::memory_order_relaxed);
  allowed_shared_.store(std::max(allowed_, held_), std::memory_order_relaxed);
  stop_.store(false, std::memory_order_relaxed);
  thread_ = kgsparse::start_thread(1, 1, [this] { make_values(); });
}

void GeneratorStream::stop() {
  if (!thread_.joinable()) return;
  stop_.store(true, std::memory_order_release);
  thread_.join();
  held_ = made_.load(std::memory_order_acquire);  // made, so the reader takes them
}

void GeneratorStream::raise_allowed(std::uint64_t allowed) {
  allowed_ = allowed;
  if (thread_.joinable()) allowed_shared_.store(allowed_, std::memory_order_release);
}

void GeneratorStream::fill_more(std::size_t count) {
  const std::uint64_t want = taken_ + std::min(count, kHeldAhead);
  if (held_ >= want) return;
  if (!thread_.joinable()) {
    for (; held_ < want; ++held_) ring_[held_ & kMask] = next_random();
    return;
  }
  allow(want - taken_);
  held_ = made_.load(std::memory_order_acquire);
  if (held_ < want) wait_for(want);
}

void GeneratorStream::wait_for(std::uint64_t made) {
  taken_shared_.store(taken_, std::memory_order_release);  // room in the ring
  for (int spins = 0;; ++spins) {
    held_ = made_.load(std::memory_order_acquire);
    if (held_ >= made) return;
    pause_or_yield(spins);
  }
}

// Fills the ring up to what the reader allows, as it takes. At that limit
// the reader asks for more soon (a redraw) or is near its end, and is
// answered at once for a while; with the ring full it has values for more
// than a short sleep.
void GeneratorStream::make_values() {
  constexpr std::uint64_t kRound = 256;
  constexpr int kSpinsAtLimit = 4096;
  std::uint64_t made = made_.load(std::memory_order_relaxed);
  for (int idle = 0; !stop_.load(std::memory_order_acquire);) {
    const std::uint64_t allowed = allowed_shared_.load(std::memory_order_acquire);
    const std::uint64_t limit = std::min(allowed, taken_shared_.load(std::memory_order_acquire) + kSize);
    if (made < limit) {
      const std::uint64_t end = std::min(limit, made + kRound);
      for (; made < end; ++made) ring_[made & kMask] = next_random();
      made_.store(made, std::memory_order_release);
      idle = 0;
    } else if (made >= allowed && ++idle < kSpinsAtLimit) {
      pause_or_yield(idle);
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
}

}  // namespace kgsparse
