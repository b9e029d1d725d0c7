#include <cstdio>

#include "loading/prepare.h"
#include "model/train.h"
#include "util/random.h"
#include "util/vector_math.h"

// Reads up to count numbers into v[0..count-1]. A failed read stores nothing,
// and a token that is not a number makes every later read fail too.
static void read_numbers(FILE* in, Vector& v) {
  for (double& x : v) std::fscanf(in, "%lf", &x);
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
        A_h[r][k][i] = (i == k) ? 1.0 : 0.0;
        A_t[r][k][i] = (i == k) ? 1.0 : 0.0;
      }
    }
  }

  relation2vec.assign(relation_num, Vector(relation_dim, 0.0));
  entity2vec.assign(entity_num, Vector(entity_dim, 0.0));
  for (int r = 0; r < relation_num; ++r)
    for (int i = 0; i < relation_dim; ++i)
      relation2vec[r][i] = randn(0.0, 1.0 / relation_dim, -1.0, 1.0);

  FILE* entity_file = std::fopen((data_dir + "/entity2vec.bern").c_str(), "r");
  for (int e = 0; e < entity_num; ++e) {
    read_numbers(entity_file, entity2vec[e]);
    norm(entity2vec[e]);
  }
  std::fclose(entity_file);

  FILE* relation_file = std::fopen((data_dir + "/relation2vec.bern").c_str(), "r");
  for (int r = 0; r < relation_num; ++r) read_numbers(relation_file, relation2vec[r]);
  std::fclose(relation_file);
}

void Train::run(int size, double rate_in, double margin_in, int method_in) {
  init(size, rate_in, margin_in, method_in);
  bfgs();
}

void Train::norm(Vector& a) {
  double x = vec_len(a);
  if (x > 1.0)
    for (double& v : a) v = v / x;
}
