#include <string>

#include "model/table_text.h"
#include "model/train.h"
#include "util/atomic_file.h"
#include "util/run_settings.h"
#include "util/value_writer.h"

// The four files are written under temporary names and take their final
// names together, once all four are complete: a failure leaves none of the
// epoch's files behind, and earlier epochs' files stay as they were.
void Train::write_epoch(int e) {
  std::string suffix = version + std::to_string(e);
  AtomicFile relation_file(run_settings.output_dir + "relation2vec." + suffix);
  AtomicFile entity_file(run_settings.output_dir + "entity2vec." + suffix);
  AtomicFile head_file(run_settings.output_dir + "A_h." + suffix);
  AtomicFile tail_file(run_settings.output_dir + "A_t." + suffix);

  {
    ValueWriter out(relation_file.get());
    write_vector_rows(out, relation2vec, relation_num, relation_dim);
  }
  relation_file.check();
  {
    ValueWriter out(entity_file.get());
    write_vector_rows(out, entity2vec, entity_num, entity_dim);
  }
  entity_file.check();
  {
    ValueWriter out(head_file.get());
    write_matrix_rows(out, A_h, relation_num, entity_dim, relation_dim);
  }
  head_file.check();
  {
    ValueWriter out(tail_file.get());
    write_matrix_rows(out, A_t, relation_num, entity_dim, relation_dim);
  }
  tail_file.check();

  for (AtomicFile* file : {&relation_file, &entity_file, &head_file, &tail_file}) file->close();
  commit_all({&relation_file, &entity_file, &head_file, &tail_file});
}
