// The C library generator's values for one reader, in the generator's
// order: made when the reader asks for them, or ahead of it on a thread of
// their own, so that the reader does not wait for the generator's lock and
// arithmetic. The thread makes no value that the reader will not take: the
// reader tells it how many it will take at least (allow), and asks for each
// value beyond that only when it needs it, so the generator ends where the
// reader alone would have left it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

namespace kgsparse {

class GeneratorStream {
 public:
  GeneratorStream();
  ~GeneratorStream();
  GeneratorStream(const GeneratorStream&) = delete;
  GeneratorStream& operator=(const GeneratorStream&) = delete;

  // From now on the values are made on a thread of their own; stop (or the
  // end of the stream) joins it. Nothing else may take generator values in
  // between.
  void make_ahead();
  void stop();

  // The reader will take at least count more values than it has taken.
  void allow(std::uint64_t count) {
    if (taken_ + count > allowed_) raise_allowed(taken_ + count);
  }

  // Holds at least count values (count at most kHeldAhead); the reader
  // must take at least that many more.
  void fill_to(std::size_t count) {
    if (held_ < taken_ + std::min<std::size_t>(count, kHeldAhead)) fill_more(count);
  }
  // The next value.
  int take() {
    if (taken_ == held_) fill_to(1);
    const int value = ring_[taken_ & kMask];
    if ((++taken_ & (kPublishEvery - 1)) == 0) taken_shared_.store(taken_, std::memory_order_release);
    return value;
  }
  // The n-th value held (0 for the one take returns next); n < what fill_to held.
  int peek(std::size_t n) const { return ring_[(taken_ + n) & kMask]; }

  static constexpr std::size_t kHeldAhead = 128;

 private:
  void raise_allowed(std::uint64_t allowed);
  void fill_more(std::size_t count);
  void make_values();
  void wait_for(std::uint64_t made);

  static constexpr std::uint64_t kSize = 1 << 16;  // values in the ring
  static constexpr std::uint64_t kMask = kSize - 1;
  static constexpr std::uint64_t kPublishEvery = 64;
  std::unique_ptr<int[]> ring_;
  // The reader's: values taken, and made as far as it has seen.
  std::uint64_t taken_ = 0;
  std::uint64_t held_ = 0;
  std::uint64_t allowed_ = 0;
  // Shared with the thread, each on a cache line of its own.
  alignas(64) std::atomic<std::uint64_t> made_{0};
  alignas(64) std::atomic<std::uint64_t> taken_shared_{0};
  alignas(64) std::atomic<std::uint64_t> allowed_shared_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
  alignas(64) char end_[1] = {};  // nothing after the stream on its last line
};

}  // namespace kgsparse
