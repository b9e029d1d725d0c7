// The sampler: a training triple, a replacing entity and a side from the
// generator, the entity redrawn while the corrupted triple is a training
// triple. Every draw takes its values in one fixed order, so the
// generator's state when training starts fixes every sample.
#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "model/own_entity_negatives.h"
#include "model/train.h"
#include "util/random.h"
#include "util/run_settings.h"
#include "util/values_ahead.h"

namespace kgsparse {

namespace {

constexpr double kUniformThreshold = 500;

// The wrapped 32-bit product of two generator values, reduced to 0 .. x - 1.
int product_below(int first, int second, int x) {
  std::uint32_t a = static_cast<std::uint32_t>(first);
  std::uint32_t b = static_cast<std::uint32_t>(second);
  // The product wraps like a 32-bit int would, without signed overflow.
  std::int32_t p = static_cast<std::int32_t>(a * b);
  int res = p % x;
  while (res < 0) res += x;
  return res;
}

int draw_below(ValuesAhead& values, int x) {
  const int a = values.take();
  const int b = values.take();
  return product_below(a, b, x);
}

// The tail-side threshold on a scale of 1000; a relation missing from a mean
// table counts as 0 there.
double side_threshold(int method, int r) {
  if (method == 0) return kUniformThreshold;
  auto left = left_mean.find(r);
  auto right = right_mean.find(r);
  double lm = left == left_mean.end() ? 0.0 : left->second;
  double rm = right == right_mean.end() ? 0.0 : right->second;
  return (rm * 1000) / (lm + rm);
}

}  // namespace

int Train::rand_max(int x) {
  const int a = next_random();
  const int b = next_random();
  return product_below(a, b, x);
}

double Train::expected_values_per_sample() const {
  if (triple_head.empty() || entity_num == 0) return 5;
  // The known tails of each (head, relation) are known_triples' own; the
  // known heads of each (relation, tail) are counted from it.
  std::map<std::pair<int, int>, long> heads;
  for (const auto& [head_relation, tails] : known_triples)
    for (const auto& [t, one] : tails) ++heads[{head_relation.second, t}];
  // A side that knows every entity would redraw without end: counted as if
  // one entity were left.
  auto redraws = [&](std::size_t known) {
    const double share = std::min(static_cast<double>(known), entity_num - 1.0) / entity_num;
    return share / (1 - share);
  };
  double sum = 0;
  for (std::size_t i = 0; i < triple_head.size(); ++i) {
    const int h = triple_head[i], r = triple_relation[i], t = triple_tail[i];
    const double tail_share = std::clamp(side_threshold(method, r), 0.0, 1000.0) / 1000;
    sum += tail_share * redraws(known_triples.at({h, r}).size()) + (1 - tail_share) * redraws(heads.at({r, t}));
  }
  return 5 + 2 * sum / static_cast<double>(triple_head.size());
}

void Train::start_sampling() {
  if (known_list != nullptr)
    known_set_.build(*known_list);
  else
    known_set_.build(known_triples);
  own_entity_share_ = run_settings.self_negatives;
  side_threshold_.clear();
  for (int r = 0; r < relation_num; ++r) side_threshold_.push_back(side_threshold(method, r));
}

Train::PendingSample Train::start_draw(ValuesAhead& values) {
  PendingSample p;
  p.i = draw_below(values, static_cast<int>(triple_head.size()));
  // The triple's entries arrive while the entity and the side are drawn.
  __builtin_prefetch(&triple_head[p.i]);
  __builtin_prefetch(&triple_tail[p.i]);
  __builtin_prefetch(&triple_relation[p.i]);
  p.j = draw_below(values, entity_num);
  p.u = values.take() % 1000;
  return p;
}

Sample Train::finish_draw(const PendingSample& p, ValuesAhead& values) {
  const int h = triple_head[p.i];
  const int t = triple_tail[p.i];
  const int r = triple_relation[p.i];
  Sample s{p.i, p.j, false, h, t, r};
  // A NaN threshold compares false: the head is replaced.
  s.tail_replaced = side_threshold_[r] > p.u;
  if (corruption.on) return finish_draw_in_ranges(s, values);
  if (s.tail_replaced) {
    while (known_set_.contains(h, r, s.j)) s.j = draw_below(values, entity_num);
  } else {
    while (known_set_.contains(s.j, r, t)) s.j = draw_below(values, entity_num);
  }
  // After the redraws, so that the draws stay the plain sampler's; an own
  // entity that makes a training triple leaves the drawn one.
  if (takes_own_entity(own_entity_share_, p.i, p.j, p.u)) {
    const int own = s.tail_replaced ? h : t;
    if (!known_set_.contains(s.tail_replaced ? h : own, r, s.tail_replaced ? own : t)) s.j = own;
  }
  return s;
}

// The same draws, each candidate taken into the replaced side's range.
Sample Train::finish_draw_in_ranges(Sample s, ValuesAhead& values) {
  const int first = s.tail_replaced ? corruption.tail_first : corruption.head_first;
  const int size = s.tail_replaced ? corruption.tail_size : corruption.head_size;
  s.j = first + s.j % size;
  if (s.tail_replaced) {
    while (known_set_.contains(s.h, s.r, s.j)) s.j = first + draw_below(values, entity_num) % size;
  } else {
    while (known_set_.contains(s.j, s.r, s.t)) s.j = first + draw_below(values, entity_num) % size;
  }
  return s;
}

[[gnu::noipa]] void Train::prefetch_redraw_slot(const PendingSample& p) const {
  const int r = triple_relation[p.i];
  if (side_threshold_[r] > p.u)
    known_set_.prefetch(triple_head[p.i], r, p.j);
  else
    known_set_.prefetch(p.j, r, triple_tail[p.i]);
}

Sample Train::draw_sample() {
  ValuesAhead none;
  return finish_draw(start_draw(none), none);
}

// The values of the samples to come are taken ahead, never more than the
// samples still to draw take without a redraw (five each), so the
// generator ends where draw_sample would leave it. Guessing that no redraw
// comes in between, the sampler asks for the triple of a sample some way
// ahead, and nearer ahead, once that triple has arrived, for the slot of
// its redraw test; a redraw only makes the guesses after it miss.
void Train::draw_samples(std::span<Sample> out) {
  constexpr std::size_t kValuesPerSample = 5;
  constexpr std::size_t kTripleAhead = 12;
  constexpr std::size_t kSlotAhead = 6;
  static_assert((kTripleAhead + 1) * kValuesPerSample <= ValuesAhead::kCapacity);
  const int triples = static_cast<int>(triple_head.size());
  ValuesAhead values;
  for (std::size_t n = 0; n < out.size(); ++n) {
    const std::size_t left = out.size() - n;
    values.fill_to(std::min(left, kTripleAhead + 1) * kValuesPerSample);
    if (kTripleAhead < left) {
      const std::size_t at = kTripleAhead * kValuesPerSample;
      const int i = product_below(values.peek(at), values.peek(at + 1), triples);
      __builtin_prefetch(&triple_head[i]);
      __builtin_prefetch(&triple_tail[i]);
      __builtin_prefetch(&triple_relation[i]);
    }
    if (kSlotAhead < left) {
      const std::size_t at = kSlotAhead * kValuesPerSample;
      const int i = product_below(values.peek(at), values.peek(at + 1), triples);
      const int j = product_below(values.peek(at + 2), values.peek(at + 3), entity_num);
      prefetch_redraw_slot({i, j, values.peek(at + 4) % 1000});
    }
    out[n] = finish_draw(start_draw(values), values);
  }
}

}  // namespace kgsparse
