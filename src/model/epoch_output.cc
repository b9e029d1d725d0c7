#include <cstdio>
#include <string>

#include "driver/settings.h"
#include "model/train.h"
#include "util/atomic_file.h"

static void write_row(FILE* out, const Vector& row, int length) {
  for (int i = 0; i < length; ++i) std::fprintf(out, "%.6lf\t", row[i]);
  std::fprintf(out, "\n");
}

// The four files are written under temporary names and take their final
// names together, once all four are complete: a failure leaves none of the
// epoch's files behind, and earlier epochs' files stay as they were.
void Train::write_epoch(int e) {
  std::string suffix = version + std::to_string(e);
  AtomicFile relation_file(output_dir + "relation2vec." + suffix);
  AtomicFile entity_file(output_dir + "entity2vec." + suffix);
  AtomicFile head_file(output_dir + "A_h." + suffix);
  AtomicFile tail_file(output_dir + "A_t." + suffix);

  for (int r = 0; r < relation_num; ++r) write_row(relation_file.get(), relation2vec[r], relation_dim);
  relation_file.check();
  for (int e2 = 0; e2 < entity_num; ++e2) write_row(entity_file.get(), entity2vec[e2], entity_dim);
  entity_file.check();
  for (int r = 0; r < relation_num; ++r) {
    for (int k = 0; k < entity_dim; ++k) {
      for (int i = 0; i < relation_dim; ++i) {
        std::fprintf(head_file.get(), "%.6lf\t", A_h[r][k][i]);
        std::fprintf(tail_file.get(), "%.6lf\t", A_t[r][k][i]);
      }
      std::fprintf(head_file.get(), "\n");
      std::fprintf(tail_file.get(), "\n");
    }
    head_file.check();
    tail_file.check();
  }

  for (AtomicFile* file : {&relation_file, &entity_file, &head_file, &tail_file}) file->close();
  commit_all({&relation_file, &entity_file, &head_file, &tail_file});
}
