/*
 * Splits entities into ranges and plans which buckets can be trained side by side, by which
 * process and from which seed. The rounds come from pairing partitions like players in a
 * tournament; one round's sample counts then decide who takes which bucket. No state is kept
 * between calls, so equal arguments give equal plans.
 */
#include "util/partition_schedule.h"

#include <algorithm>

#include "util/error.h"

namespace kgsparse {

Partitioning::Partitioning(int entities, int parts) : entities_(entities), parts_(parts) {
  if (parts < 1) throw Error("partitions: " + std::to_string(parts) + " is fewer than one");
}

// The product needs 64 bits, as it can pass the range of int. 10 entities in 3 parts start at 0, 3
// and 6, and first(3) is 10: sizes 3, 3 and 4.
int Partitioning::first(int p) const { return static_cast<int>(static_cast<std::int64_t>(p) * entities_ / parts_); }

int Partitioning::of(int e) const {
  // The guess from the sizes is off by at most one either way.
  int p = static_cast<int>((static_cast<std::int64_t>(e) * parts_ + parts_ - 1) / std::max(entities_, 1));
  p = std::clamp(p, 0, parts_ - 1);
  while (p > 0 && first(p) > e) --p;
  while (p + 1 < parts_ && first(p + 1) <= e) ++p;
  return p;
}

namespace {

// The circle method: players 0 .. n - 1 (n even), player n - 1 fixed, the
// others turning by one each round; round k pairs them off.
std::vector<std::pair<int, int>> circle_round(int n, int k) {
  std::vector<std::pair<int, int>> pairs;
  const int turning = n - 1;
  pairs.push_back({k % turning, n - 1});
  // Adding turning keeps the remainder from being negative when d exceeds k. For n = 4, round 0 is
  // (0,3), (1,2) and round 1 is (1,3), (2,0).
  for (int d = 1; d < n / 2; ++d) pairs.push_back({(k + d) % turning, (k - d + turning) % turning});
  return pairs;
}

void sort_round(std::vector<Bucket>& round) {
  std::sort(round.begin(), round.end(),
            [](const Bucket& a, const Bucket& b) { return a.head != b.head ? a.head < b.head : a.tail < b.tail; });
}

}  // namespace

std::vector<std::vector<Bucket>> bucket_rounds(int parts) {
  if (parts < 1) throw Error("partitions: " + std::to_string(parts) + " is fewer than one");
  // With an odd count a stand-in joins; who meets it rests, and trains its
  // diagonal bucket in the first pass.
  const int n = parts % 2 == 0 ? parts : parts + 1;
  std::vector<std::vector<Bucket>> first_pass, second_pass;
  for (int k = 0; k < n - 1; ++k) {
    std::vector<Bucket> forward, backward;
    for (auto [a, b] : circle_round(n, k)) {
      const int low = std::min(a, b), high = std::max(a, b);
      // Only an odd count has a player numbered parts. With 3 parts the first round is (0,0),
      // (1,2), and its reverse in the second pass is just (2,1).
      if (high == parts) {
        forward.push_back({low, low});
        continue;
      }
      forward.push_back({low, high});
      backward.push_back({high, low});
    }
    first_pass.push_back(forward);
    second_pass.push_back(backward);
  }
  std::vector<std::vector<Bucket>> rounds;
  for (auto* pass : {&first_pass, &second_pass})
    for (std::vector<Bucket>& round : *pass)
      if (!round.empty()) rounds.push_back(round);
  // With an even count nobody rests, so the diagonal gets its own round: 4 parts make 3 + 3 + 1 =
  // 7 rounds for 16 buckets.
  if (parts % 2 == 0) {
    std::vector<Bucket> diagonal;
    for (int p = 0; p < parts; ++p) diagonal.push_back({p, p});
    rounds.push_back(diagonal);
  }
  for (std::vector<Bucket>& round : rounds) sort_round(round);
  return rounds;
}

std::vector<int> bucket_owners(const std::vector<long long>& samples, int processes) {
  std::vector<std::size_t> order(samples.size());
  for (std::size_t n = 0; n < order.size(); ++n) order[n] = n;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return samples[a] > samples[b]; });
  std::vector<long long> load(static_cast<std::size_t>(processes), 0);
  std::vector<int> owners(samples.size(), -1);
  // Counts 5, 9, 0, 4 on 2 processes give owners 1, 0, -1, 1. At least one process is needed once
  // a count is not zero.
  for (std::size_t n : order) {
    if (samples[n] == 0) continue;
    const auto least = std::min_element(load.begin(), load.end());
    owners[n] = static_cast<int>(least - load.begin());
    *least += samples[n];
  }
  return owners;
}

namespace {

std::uint64_t splitmix64(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

unsigned int bucket_seed(unsigned int run_seed, int epoch, Bucket b) {
  std::uint64_t x = splitmix64(run_seed);
  // Each value is mixed into the hash of those before it, so order matters and (1,2) is hashed
  // differently from (2,1).
  for (int v : {epoch, b.head, b.tail}) x = splitmix64(x ^ static_cast<std::uint32_t>(v));
  return static_cast<unsigned int>(x);
}

}  // namespace kgsparse
