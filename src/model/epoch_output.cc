#include <cstdio>
#include <string>

#include "driver/settings.h"
#include "model/train.h"

static void write_row(FILE* out, const Vector& row, int length) {
  for (int i = 0; i < length; ++i) std::fprintf(out, "%.6lf\t", row[i]);
  std::fprintf(out, "\n");
}

void Train::write_epoch(int e) {
  std::string suffix = version + std::to_string(e);
  FILE* relation_file = std::fopen(("relation2vec." + suffix).c_str(), "w");
  FILE* entity_file = std::fopen(("entity2vec." + suffix).c_str(), "w");
  FILE* head_file = std::fopen(("A_h." + suffix).c_str(), "w");
  FILE* tail_file = std::fopen(("A_t." + suffix).c_str(), "w");

  for (int r = 0; r < relation_num; ++r) write_row(relation_file, relation2vec[r], relation_dim);
  for (int e2 = 0; e2 < entity_num; ++e2) write_row(entity_file, entity2vec[e2], entity_dim);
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
