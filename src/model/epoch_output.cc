#include "model/epoch_output.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "loading/globals.h"
#include "model/epoch_files.h"
#include "model/model_binary.h"
#include "model/table_text.h"
#include "model/train.h"
#include "util/atomic_file.h"
#include "util/value_writer.h"
#include "util/worker_pool.h"

namespace kgsparse {

namespace {

// Closes the files, each on the disk first, side by side so that the waits
// for the disk overlap: on the pool's workers when one is given, else on
// threads of their own. The first file's failure, in the given order, is
// the one reported.
void close_all(const std::vector<AtomicFile*>& files, WorkerPool* pool) {
  std::vector<std::exception_ptr> failed(files.size());
  auto close = [&](std::size_t f) {
    try {
      files[f]->close();
    } catch (...) {
      failed[f] = std::current_exception();
    }
  };
  if (pool != nullptr && pool->size() > 1) {
    pool->run([&](int worker) {
      for (std::size_t f = worker; f < files.size(); f += pool->size()) close(f);
    });
  } else {
    std::vector<std::jthread> others;
    others.reserve(files.size());
    for (std::size_t f = 1; f < files.size(); ++f) {
      try {
        others.emplace_back(close, f);
      } catch (const std::system_error&) {
        close(f);  // no thread to be had: this one closes the file
      }
    }
    close(0);
  }
  for (const std::exception_ptr& failure : failed)
    if (failure) std::rethrow_exception(failure);
}

// The bytes written to a file so far.
std::int64_t bytes_written(const AtomicFile& file) {
  std::fflush(file.get());
  return static_cast<std::int64_t>(ftello(file.get()));
}

}  // namespace

// The four files are written under temporary names and take their final
// names together, once all four are complete: a failure leaves none of the
// epoch's files behind, and earlier epochs' files stay as they were.
void write_epoch_files(int e, const ParameterTables& set, const RunSettings& settings, WorkerPool* pool) {
  const int entity_dim = set.entity_dim;
  const int relation_dim = set.relation_dim;
  auto path = [&](const char* stem) { return settings.output_dir + epoch_file::name(stem, version, e); };
  AtomicFile relation_file(path(epoch_file::kRelations));
  AtomicFile entity_file(path(epoch_file::kEntities));
  AtomicFile head_file(path(epoch_file::kHeadMatrices));
  AtomicFile tail_file(path(epoch_file::kTailMatrices));

  {
    ValueWriter out(relation_file.get());
    write_vector_rows(out, set.relation2vec, relation_num, relation_dim, pool);
  }
  relation_file.check();
  {
    ValueWriter out(entity_file.get());
    write_vector_rows(out, set.entity2vec, entity_num, entity_dim, pool);
  }
  entity_file.check();
  {
    ValueWriter out(head_file.get());
    write_matrix_rows(out, set.A_h, relation_num, entity_dim, relation_dim, pool);
  }
  head_file.check();
  {
    ValueWriter out(tail_file.get());
    write_matrix_rows(out, set.A_t, relation_num, entity_dim, relation_dim, pool);
  }
  tail_file.check();

  std::vector<AtomicFile*> files = {&relation_file, &entity_file, &head_file, &tail_file};
  // A run into an output folder saves the binary copy with them, the model
  // the tools load; the working folder keeps the four files alone.
  std::unique_ptr<AtomicFile> binary;
  if (settings.checkpoint && !settings.output_dir.empty()) {
    binary = std::make_unique<AtomicFile>(path(epoch_file::kModel));
    ModelBinaryShape shape;
    shape.epoch = e;
    shape.entities = entity_num;
    shape.relations = relation_num;
    shape.size = relation_dim;
    for (std::size_t f = 0; f < 4; ++f) shape.text_bytes[f] = bytes_written(*files[f]);
    write_model_binary(binary->get(), shape, set.relation2vec, set.entity2vec, set.A_h, set.A_t);
    binary->check();
    files.push_back(binary.get());
  }
  close_all(files, pool);
  commit_all(files);
}

void Train::write_epoch(int e, WorkerPool* pool) const {
  write_epoch_files(e, {relation2vec, entity2vec, A_h, A_t, entity_dim, relation_dim}, settings, pool);
}

}  // namespace kgsparse
