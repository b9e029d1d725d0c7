#include "model/sampler.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "loading/globals.h"
#include "model/own_entity_negatives.h"
#include "util/values_ahead.h"

namespace kgsparse {

namespace {

constexpr double kUniformThreshold = 500;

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

int product_below(int first, int second, int x) {
  std::uint32_t a = static_cast<std::uint32_t>(first);
  std::uint32_t b = static_cast<std::uint32_t>(second);
  // The product wraps like a 32-bit int would, without signed overflow.
  std::int32_t p = static_cast<std::int32_t>(a * b);
  int res = p % x;
  while (res < 0) res += x;
  return res;
}

double expected_values_per_sample(const TrainingTriples& triples, int method) {
  const std::vector<int>& triple_head = triples.triple_head;
  const std::vector<int>& triple_tail = triples.triple_tail;
  const std::vector<int>& triple_relation = triples.triple_relation;
  const auto& known_triples = triples.known_triples;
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

void Sampler::start(const TrainingTriples& triples, int method, double own_entity_share) {
  heads_ = triples.triple_head;
  tails_ = triples.triple_tail;
  relations_ = triples.triple_relation;
  if (known_list != nullptr)
    known_set_.build(*known_list);
  else
    known_set_.build(triples.known_triples);
  own_entity_share_ = own_entity_share;
  side_threshold_.clear();
  for (int r = 0; r < relation_num; ++r) side_threshold_.push_back(side_threshold(method, r));
}

Sampler::PendingSample Sampler::start_draw(ValuesAhead& values) {
  PendingSample p;
  p.i = draw_below(values, static_cast<int>(heads_.size()));
  // The triple's entries arrive while the entity and the side are drawn.
  __builtin_prefetch(&heads_[p.i]);
  __builtin_prefetch(&tails_[p.i]);
  __builtin_prefetch(&relations_[p.i]);
  p.j = draw_below(values, entity_num);
  p.u = values.take() % 1000;
  return p;
}

Sample Sampler::finish_draw(const PendingSample& p, ValuesAhead& values) {
  const int h = heads_[p.i];
  const int t = tails_[p.i];
  const int r = relations_[p.i];
  Sample s{p.i, p.j, false, h, t, r};
  // A NaN threshold compares false: the head is replaced.
  s.tail_replaced = side_threshold_[r] > p.u;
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

[[gnu::noipa]] void Sampler::prefetch_redraw_slot(const PendingSample& p) const {
  const int r = relations_[p.i];
  if (side_threshold_[r] > p.u)
    known_set_.prefetch(heads_[p.i], r, p.j);
  else
    known_set_.prefetch(p.j, r, tails_[p.i]);
}

Sample Sampler::draw_sample() {
  ValuesAhead none;
  return finish_draw(start_draw(none), none);
}

// The values of the samples to come are taken ahead, never more than the
// samples still to draw take without a redraw (five each), so the
// generator ends where draw_sample would leave it. Guessing that no redraw
// comes in between, the sampler asks for the triple of a sample some way
// ahead, and nearer ahead, once that triple has arrived, for the slot of
// its redraw test; a redraw only makes the guesses after it miss.
void Sampler::draw_samples(std::span<Sample> out) {
  constexpr std::size_t kValuesPerSample = 5;
  constexpr std::size_t kTripleAhead = 12;
  constexpr std::size_t kSlotAhead = 6;
  static_assert((kTripleAhead + 1) * kValuesPerSample <= ValuesAhead::kCapacity);
  const int triples = static_cast<int>(heads_.size());
  ValuesAhead values;
  for (std::size_t n = 0; n < out.size(); ++n) {
    const std::size_t left = out.size() - n;
    values.fill_to(std::min(left, kTripleAhead + 1) * kValuesPerSample);
    if (kTripleAhead < left) {
      const std::size_t at = kTripleAhead * kValuesPerSample;
      const int i = product_below(values.peek(at), values.peek(at + 1), triples);
      __builtin_prefetch(&heads_[i]);
      __builtin_prefetch(&tails_[i]);
      __builtin_prefetch(&relations_[i]);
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
