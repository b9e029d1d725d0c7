#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "model/train.h"

namespace {
constexpr int kEpochs = 1000;
constexpr int kBatches = 100;
constexpr double kUniformThreshold = 500;
}  // namespace

int Train::rand_max(int x) {
  std::uint32_t a = static_cast<std::uint32_t>(std::rand());
  std::uint32_t b = static_cast<std::uint32_t>(std::rand());
  // The product wraps like a 32-bit int would, without signed overflow.
  std::int32_t p = static_cast<std::int32_t>(a * b);
  int res = p % x;
  while (res < 0) res += x;
  return res;
}

// True when (head, relation, tail) is a training triple; adds no entry.
static bool is_known(const Train& model, int head, int relation, int tail) {
  auto pair = model.known_triples.find(std::make_pair(head, relation));
  return pair != model.known_triples.end() && pair->second.count(tail) > 0;
}

// The tail-side threshold on a scale of 1000; a relation missing from a mean
// table counts as 0 there.
static double side_threshold(int method, int r) {
  if (method == 0) return kUniformThreshold;
  auto left = left_mean.find(r);
  auto right = right_mean.find(r);
  double lm = left == left_mean.end() ? 0.0 : left->second;
  double rm = right == right_mean.end() ? 0.0 : right->second;
  return (rm * 1000) / (lm + rm);
}

Sample Train::draw_sample() {
  Sample s;
  s.i = rand_max(static_cast<int>(triple_head.size()));
  s.j = rand_max(entity_num);
  int h = triple_head[s.i];
  int t = triple_tail[s.i];
  int r = triple_relation[s.i];
  // A NaN threshold compares false: the head is replaced.
  s.tail_replaced = side_threshold(method, r) > std::rand() % 1000;
  if (s.tail_replaced) {
    while (is_known(*this, h, r, s.j)) s.j = rand_max(entity_num);
  } else {
    while (is_known(*this, s.j, r, t)) s.j = rand_max(entity_num);
  }
  return s;
}

void Train::train_sample(int k) {
  Sample s = draw_sample();
  train_on(s);
  constrain(s, k);
}

void Train::train_on(const Sample& s) {
  int h = triple_head[s.i];
  int t = triple_tail[s.i];
  int r = triple_relation[s.i];
  if (s.tail_replaced)
    train_kb(h, t, r, h, s.j, r);
  else
    train_kb(h, t, r, s.j, t, r);
}

void Train::constrain(const Sample& s, int k) {
  int h = triple_head[s.i];
  int t = triple_tail[s.i];
  int r = triple_relation[s.i];
  int j = s.j;
  norm(relation2vec_work[r]);
  norm(entity2vec_work[h]);
  norm(entity2vec_work[t]);
  norm(entity2vec_work[j]);
  norm(entity2vec_work[h], A_h_work[r], sparse_id_l[r]);
  norm(entity2vec_work[t], A_t_work[r], sparse_id_r[r]);
  if (s.tail_replaced)
    norm(entity2vec_work[j], A_t_work[r], sparse_id_r[r]);
  else
    norm(entity2vec_work[j], A_h_work[r], sparse_id_l[r]);
  // The batch position k names an entity as well.
  norm(entity2vec_work[k]);
  norm(entity2vec_work[k], A_h_work[r], sparse_id_l[r]);
  norm(entity2vec_work[k], A_t_work[r], sparse_id_r[r]);
}

void Train::copy_back() {
  relation2vec = relation2vec_work;
  entity2vec = entity2vec_work;
  A_h = A_h_work;
  A_t = A_t_work;
}

void Train::start_training() {
  relation2vec_work = relation2vec;
  entity2vec_work = entity2vec;
  A_h_work = A_h;
  A_t_work = A_t;
}

void Train::train_epoch(int epoch) {
  int batchsize = static_cast<int>(triple_head.size() / kBatches);
  epoch_loss = 0;
  for (int batch = 0; batch < kBatches; ++batch) {
    for (int k = 0; k < batchsize; ++k) train_sample(k);
    copy_back();
  }
  std::cout << "epoch:" << epoch << " " << epoch_loss << std::endl;
  write_epoch(epoch);
}

void Train::bfgs() {
  start_training();
  for (int epoch = 0; epoch < kEpochs; ++epoch) train_epoch(epoch);
}
