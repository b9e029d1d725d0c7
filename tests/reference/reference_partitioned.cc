// Partitioned training written the plain way, on the reference model with
// the graph's own ids and every table in memory: the bucket's triples picked
// from the training triples, each candidate drawn among the bucket's
// entities and redrawn while the corrupted triple is a training triple, the
// batch position named through the bucket's entities, the relations of a
// round combined in bucket order (docs/partitions.md). The
// trainer's partitioned mode must write its bytes.
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "reference/reference_train.h"
#include "util/partition_schedule.h"
#include "util/run_settings.h"

namespace reference {

namespace {

using Vectors = std::vector<std::vector<double>>;
using Matrices = std::vector<std::vector<std::vector<double>>>;

struct Relations {
  Vectors relation2vec;
  Matrices A_h;
  Matrices A_t;
};

// One bucket of the graph: its triples, and its entities' first ids and
// counts, the head partition's first.
struct BucketData {
  std::vector<int> heads, tails, relations;
  std::map<std::pair<int, int>, std::map<int, int>> known;
  int head_first, head_size, tail_first, tail_size;
  int local_count() const { return head_first == tail_first ? head_size : head_size + tail_size; }
  int global(int local) const { return local < head_size ? head_first + local : tail_first + local - head_size; }
};

BucketData bucket_of(const ::kgsparse::Train& loaded, const Partitioning& parts, Bucket b) {
  BucketData d{{}, {}, {}, {}, parts.first(b.head), parts.size(b.head), parts.first(b.tail), parts.size(b.tail)};
  for (std::size_t i = 0; i < loaded.triple_head.size(); ++i) {
    const int h = loaded.triple_head[i], t = loaded.triple_tail[i], r = loaded.triple_relation[i];
    const bool in_partitions = (parts.of(h) == b.head || parts.of(h) == b.tail) &&
                               (parts.of(t) == b.head || parts.of(t) == b.tail);
    // A corrupted triple of the bucket never has its head in the tail
    // partition and its tail in the head partition.
    if (in_partitions && !(b.head != b.tail && parts.of(h) == b.tail && parts.of(t) == b.head)) d.known[{h, r}][t] = 1;
    if (parts.of(h) != b.head || parts.of(t) != b.tail) continue;
    d.heads.push_back(h);
    d.tails.push_back(t);
    d.relations.push_back(r);
  }
  return d;
}

bool known(const BucketData& d, int h, int r, int t) {
  auto pair = d.known.find({h, r});
  return pair != d.known.end() && pair->second.count(t) > 0;
}

double side_threshold(int method, int r) {
  if (method == 0) return 500;
  const double lm = left_mean.count(r) ? left_mean.at(r) : 0.0;
  const double rm = right_mean.count(r) ? right_mean.at(r) : 0.0;
  return (rm * 1000) / (lm + rm);
}

Sample draw(Train& model, const BucketData& d) {
  Sample s;
  s.i = model.rand_max(static_cast<int>(d.heads.size()));
  int c = model.rand_max(d.local_count());
  const int r = d.relations[s.i];
  s.tail_replaced = side_threshold(model.method, r) > std::rand() % 1000;
  for (;;) {
    s.j = d.global(c);
    const bool is_known = s.tail_replaced ? known(d, d.heads[s.i], r, s.j) : known(d, s.j, r, d.tails[s.i]);
    if (!is_known) return s;
    c = model.rand_max(d.local_count());
  }
}

// Trains bucket d of epoch from the relations of the round's start; returns
// its loss.
double train_bucket(Train& model, const BucketData& d, const Relations& start) {
  model.triple_head = d.heads;
  model.triple_tail = d.tails;
  model.triple_relation = d.relations;
  model.relation2vec = start.relation2vec;
  model.A_h = start.A_h;
  model.A_t = start.A_t;
  model.start_training();
  model.epoch_loss = 0;
  const int batchsize = static_cast<int>(d.heads.size() / run_settings.batches);
  for (int batch = 0; batch < run_settings.batches; ++batch) {
    for (int k = 0; k < batchsize; ++k) {
      Sample s = draw(model, d);
      model.train_on(s);
      model.constrain(s, d.global(k));
    }
    model.copy_back();
  }
  return model.epoch_loss;
}

// A round moves each relation that k buckets trained from the round's start
// by the sum of their changes, added in bucket order, over the square root
// of k; one bucket's values stay as it left them.
void combine(const Train& model, const std::vector<int>& relations, const Relations& start, Relations& combined,
             std::vector<int>& taken) {
  std::vector<bool> in_bucket(taken.size(), false);
  for (int r : relations) in_bucket[r] = true;
  for (std::size_t r = 0; r < taken.size(); ++r) {
    if (!in_bucket[r]) continue;
    auto take = [&](double& into, double from, double now) {
      if (taken[r] == 0)
        into = now;
      else if (taken[r] == 1)
        into = (into - from) + (now - from);
      else
        into = into + (now - from);
    };
    for (int i = 0; i < model.relation_dim; ++i)
      take(combined.relation2vec[r][i], start.relation2vec[r][i], model.relation2vec[r][i]);
    for (int k = 0; k < model.entity_dim; ++k)
      for (int i = 0; i < model.relation_dim; ++i) {
        take(combined.A_h[r][k][i], start.A_h[r][k][i], model.A_h[r][k][i]);
        take(combined.A_t[r][k][i], start.A_t[r][k][i], model.A_t[r][k][i]);
      }
    ++taken[r];
  }
}

void scale_changes(const Train& model, const Relations& start, Relations& combined, const std::vector<int>& taken) {
  for (std::size_t r = 0; r < taken.size(); ++r) {
    if (taken[r] < 2) continue;
    const double root = std::sqrt(static_cast<double>(taken[r]));
    for (int i = 0; i < model.relation_dim; ++i)
      combined.relation2vec[r][i] = start.relation2vec[r][i] + combined.relation2vec[r][i] / root;
    for (int k = 0; k < model.entity_dim; ++k)
      for (int i = 0; i < model.relation_dim; ++i) {
        combined.A_h[r][k][i] = start.A_h[r][k][i] + combined.A_h[r][k][i] / root;
        combined.A_t[r][k][i] = start.A_t[r][k][i] + combined.A_t[r][k][i] / root;
      }
  }
}

}  // namespace

void run_partitioned(const ::kgsparse::Train& loaded, int size, double rate, double margin, int method) {
  static Train model;
  model.init(size, rate, margin, method);
  const int parts_count = run_settings.partitions;
  const Partitioning parts(entity_num, parts_count);
  const std::vector<std::vector<Bucket>> rounds = bucket_rounds(parts_count);
  for (int epoch = 0; epoch < run_settings.epochs; ++epoch) {
    double loss = 0;
    for (const std::vector<Bucket>& round : rounds) {
      const Relations start{model.relation2vec, model.A_h, model.A_t};
      Relations combined = start;
      std::vector<int> taken(relation_num, 0);
      for (Bucket b : round) {
        const BucketData d = bucket_of(loaded, parts, b);
        if (d.heads.size() / run_settings.batches == 0) continue;
        // One partition goes on with the run's one sequence.
        if (parts_count > 1) std::srand(bucket_seed(run_settings.seed, epoch, b));
        loss += train_bucket(model, d, start);
        combine(model, d.relations, start, combined, taken);
      }
      scale_changes(model, start, combined, taken);
      model.relation2vec = combined.relation2vec;
      model.A_h = combined.A_h;
      model.A_t = combined.A_t;
      model.start_training();
    }
    std::cout << "epoch:" << epoch << " " << loss << std::endl;
    if (is_saved_epoch(epoch)) model.write_epoch(epoch);
  }
}

}  // namespace reference
