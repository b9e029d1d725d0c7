/*
 * Trains entity and relation vectors, with two projection matrices per relation, on triples and
 * corrupted copies of them under a margin loss. Distances and gradients read the current set,
 * while gradient steps and constraints write to the working copies, which copy_back makes current
 * at a batch's end. The order is fixed: init builds the current set, start_training copies it, and
 * then the epochs run and write their files. Random draws come in a set sequence, so moving one
 * changes the samples that follow.
 */
#include "reference/reference_train.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "driver/prepare.h"
#include "model/start_vectors.h"
#include "util/random.h"
#include "util/run_settings.h"
#include "util/vector_math.h"

using namespace kgsparse;

namespace reference {

void Train::add(int head, int tail, int relation) {
  triple_head.push_back(head);
  triple_relation.push_back(relation);
  triple_tail.push_back(tail);
  known_triples[std::make_pair(head, relation)][tail] = 1;
}

void Train::init(int size, double rate_in, double margin_in, int method_in) {
  entity_dim = size;
  relation_dim = size;
  rate = rate_in;
  margin = margin_in;
  method = method_in;

  A_h.resize(relation_num);
  A_t.resize(relation_num);
  for (int r = 0; r < relation_num; ++r) {
    A_h[r].resize(entity_dim);
    A_t[r].resize(entity_dim);
    for (int k = 0; k < entity_dim; ++k) {
      A_h[r][k].assign(relation_dim, 0.0);
      A_t[r][k].assign(relation_dim, 0.0);
      for (int i = 0; i < relation_dim; ++i) {
        // Each matrix starts as the identity, so before training a projection returns component i
        // of the entity wherever the pattern row for i lists i.
        A_h[r][k][i] = (i == k) ? 1.0 : 0.0;
        A_t[r][k][i] = (i == k) ? 1.0 : 0.0;
      }
    }
  }

  relation2vec.assign(relation_num, std::vector<double>(relation_dim, 0.0));
  entity2vec.assign(entity_num, std::vector<double>(entity_dim, 0.0));
  for (int r = 0; r < relation_num; ++r)
    for (int i = 0; i < relation_dim; ++i) relation2vec[r][i] = randn(0.0, 1.0 / relation_dim, -1.0, 1.0);

  InputFile entity_file(run_settings.data_dir + "/entity2vec.bern");
  StartVectorReader entities(entity_file, static_cast<long>(entity_num) * entity_dim);
  for (int e = 0; e < entity_num; ++e) {
    entities.read(entity2vec[e]);
    norm(entity2vec[e]);
  }
  entities.finish();

  InputFile relation_file(run_settings.data_dir + "/relation2vec.bern");
  StartVectorReader relations(relation_file, static_cast<long>(relation_num) * relation_dim);
  for (int r = 0; r < relation_num; ++r) relations.read(relation2vec[r]);
  relations.finish();
}

void Train::run(int size, double rate_in, double margin_in, int method_in) {
  init(size, rate_in, margin_in, method_in);
  bfgs();
}

void Train::norm(std::vector<double>& a) {
  double x = vec_len(a);
  if (x > 1.0)
    for (double& v : a) v = v / x;
}

// Only entries listed in the pattern rows of rel take part, added in list order because another
// order can round differently. A projected tail of 0.5, head of 0.2 and relation of 0.1 with s = 1
// leave d = 0.2, which adds 0.2 under L1_flag and 0.04 otherwise.
double Train::calc_sum(int e1, int e2, int rel, int s) {
  std::vector<double> head(relation_dim, 0.0);
  std::vector<double> tail(relation_dim, 0.0);
  for (int i = 0; i < relation_dim; ++i) {
    for (int k : sparse_id_l[rel][i]) head[i] = entity2vec[e1][k] * A_h[rel][k][i] + head[i];
    for (int k : sparse_id_r[rel][i]) tail[i] = entity2vec[e2][k] * A_t[rel][k][i] + tail[i];
  }
  double sum = 0.0;
  for (int i = 0; i < relation_dim; ++i) {
    double d = (tail[i] - head[i]) - relation2vec[rel][i] * static_cast<double>(s);
    if (L1_flag)
      sum = std::fabs(d) + sum;
    else
      sum = sqr(d) + sum;
  }
  return sum;
}

void Train::train_kb(int e1_a, int e2_a, int rel_a, int e1_b, int e2_b, int rel_b) {
  double sum1 = calc_sum(e1_a, e2_a, rel_a, 1);
  double sum2 = calc_sum(e1_b, e2_b, rel_b, 1);
  if (margin + sum1 > sum2) {
    epoch_loss = ((margin + sum1) - sum2) + epoch_loss;
    gradient(e1_a, e2_a, rel_a, e1_b, e2_b, rel_b);
  }
}

void Train::gradient(int e1_a, int e2_a, int rel_a, int e1_b, int e2_b, int rel_b) {
  gradient_one(e1_a, e2_a, rel_a, -1, 1);
  gradient_one(e1_b, e2_b, rel_b, 1, 1);
}

// Every factor comes from the current set; only the working copies change, so
// no update here sees the result of another.
void Train::gradient_one(int e1, int e2, int rel, int d, int m) {
  for (int i = 0; i < relation_dim; ++i) {
    double head = 0.0;
    double tail = 0.0;
    for (int k : sparse_id_l[rel][i]) head = entity2vec[e1][k] * A_h[rel][k][i] + head;
    for (int k : sparse_id_r[rel][i]) tail = entity2vec[e2][k] * A_t[rel][k][i] + tail;

    double x = 2 * ((tail - head) - relation2vec[rel][i]);
    if (L1_flag) x = (x > 0) ? 1.0 : -1.0;
    // For d = -1, rate 0.01 and x = 1, f is -0.01: the projected head moves up, the projected tail
    // moves down and the relation gains 0.01, all of which shrink a positive residual. With d = 1
    // the same terms push it up.
    double f = (static_cast<double>(d) * rate) * x;

    for (int k : sparse_id_l[rel][i]) {
      A_h_work[rel][k][i] = A_h_work[rel][k][i] - entity2vec[e1][k] * f;
      entity2vec_work[e1][k] = entity2vec_work[e1][k] - A_h[rel][k][i] * f;
    }
    for (int k : sparse_id_r[rel][i]) {
      A_t_work[rel][k][i] = entity2vec[e2][k] * f + A_t_work[rel][k][i];
      entity2vec_work[e2][k] = A_t[rel][k][i] * f + entity2vec_work[e2][k];
    }
    relation2vec_work[rel][i] = relation2vec_work[rel][i] - (static_cast<double>(d * m) * rate) * x;
  }
}

// Component i of e projected through A: the sum over P[i], in list order.
static double project(const std::vector<double>& e, const std::vector<std::vector<double>>& A,
                      const std::vector<int>& row, int i) {
  double p = 0.0;
  for (int k : row) p = e[k] * A[k][i] + p;
  return p;
}

void Train::norm(std::vector<double>& e, std::vector<std::vector<double>>& A, const std::vector<std::vector<int>>& P) {
  for (;;) {
    double length = 0.0;
    for (int i = 0; i < relation_dim; ++i) length = sqr(project(e, A, P[i], i)) + length;
    // Written as a negated test so that a NaN length also ends the loop.
    if (!(length > 1.0)) return;

    for (int i = 0; i < relation_dim; ++i) {
      // The projection is computed afresh for each component because the steps for earlier ones
      // may have changed e. For a single entry with e 2, A 1 and rate 0.1, p is 2 and s is 0.4; A
      // becomes 0.2, e becomes 1.92 and the projection falls to 0.384.
      double p = project(e, A, P[i], i);
      double s = rate * (p + p);
      for (int k : P[i]) {
        A[k][i] = A[k][i] - e[k] * s;
        e[k] = e[k] - A[k][i] * s;  // uses the entry just written
      }
    }
  }
}

namespace {
constexpr double kUniformThreshold = 500;
}  // namespace

int Train::rand_max(int x) {
  std::uint32_t a = static_cast<std::uint32_t>(std::rand());
  std::uint32_t b = static_cast<std::uint32_t>(std::rand());
  // The product wraps like a 32-bit int would, without signed overflow.
  std::int32_t p = static_cast<std::int32_t>(a * b);
  // The remainder takes the sign of p: a wrapped product of -7 with x = 5 gives -2, which the loop
  // lifts to 3. x must be above 0.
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
  // With means 3 on the right and 1 on the left the result is 750, so the tail is replaced in
  // about 750 of 1000 draws. Two zero means give 0 / 0, which is NaN.
  return (rm * 1000) / (lm + rm);
}

// The draws run in the order triple, entity, side, then redraws, and a rand_max call takes two
// generator values. The redraws need at least one entity that forms no known triple with the kept
// pair, or they do not end.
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

// The plain clamps of h, t and j come before the projected ones, which change an entity and the
// relation's shared matrix together. A later call can move a projection that an earlier one
// brought inside the ball, so the order affects the result.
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
  // Integer division drops the remainder: 1050 triples in 100 batches give 10 samples each, 1000
  // an epoch. Since constrain also uses the batch position as an entity index, the batch size must
  // not exceed entity_num.
  int batchsize = static_cast<int>(triple_head.size() / run_settings.batches);
  epoch_loss = 0;
  for (int batch = 0; batch < run_settings.batches; ++batch) {
    for (int k = 0; k < batchsize; ++k) train_sample(k);
    copy_back();
  }
  std::cout << "epoch:" << epoch << " " << epoch_loss << std::endl;
  write_epoch(epoch);
}

void Train::bfgs() {
  start_training();
  for (int epoch = 0; epoch < run_settings.epochs; ++epoch) train_epoch(epoch);
}

static void write_row(FILE* out, const std::vector<double>& row, int length) {
  for (int i = 0; i < length; ++i) std::fprintf(out, "%.6lf\t", row[i]);
  std::fprintf(out, "\n");
}

void Train::write_epoch(int e) {
  // With version bern and epoch 3 the names end in bern3. output_dir is joined without a
  // separator, so it has to bring its own.
  std::string suffix = version + std::to_string(e);
  FILE* relation_file = std::fopen((run_settings.output_dir + "relation2vec." + suffix).c_str(), "w");
  FILE* entity_file = std::fopen((run_settings.output_dir + "entity2vec." + suffix).c_str(), "w");
  FILE* head_file = std::fopen((run_settings.output_dir + "A_h." + suffix).c_str(), "w");
  FILE* tail_file = std::fopen((run_settings.output_dir + "A_t." + suffix).c_str(), "w");
  for (int r = 0; r < relation_num; ++r) write_row(relation_file, relation2vec[r], relation_dim);
  for (int e2 = 0; e2 < entity_num; ++e2) write_row(entity_file, entity2vec[e2], entity_dim);
  // Row k of relation r lands on line r * entity_dim + k, counted from 0, in both files, with
  // nothing between relations.
  for (int r = 0; r < relation_num; ++r) {
    for (int k = 0; k < entity_dim; ++k) {
      for (int i = 0; i < relation_dim; ++i) {
        std::fprintf(head_file, "%.6lf\t", A_h[r][k][i]);
        std::fprintf(tail_file, "%.6lf\t", A_t[r][k][i]);
      }
      std::fprintf(head_file, "\n");
      std::fprintf(tail_file, "\n");
    }
  }
  std::fclose(relation_file);
  std::fclose(entity_file);
  std::fclose(head_file);
  std::fclose(tail_file);
}

void run(const ::Train& loaded, int size, double rate, double margin, int method) {
  // The static model outlives the call, but init rebuilds its parameters and the assignments
  // replace its triples, so nothing learned in one call carries into the next.
  static Train model;
  model.known_triples = loaded.known_triples;
  model.triple_head = loaded.triple_head;
  model.triple_tail = loaded.triple_tail;
  model.triple_relation = loaded.triple_relation;
  model.run(size, rate, margin, method);
}

}  // namespace reference
