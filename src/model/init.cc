#include <filesystem>

#include "loading/data_files.h"
#include "model/checkpoint.h"
#include "model/start_vectors.h"
#include "model/train.h"
#include "util/error.h"
#include "util/random.h"
#include "util/vector_math.h"

namespace kgsparse {

// The model record of the run: loading fills its triple store, the model
// does the rest.
Train train;

void Train::init(int size, double rate_in, double margin_in, int method_in) {
  entity_dim = size;
  relation_dim = size;
  rate = rate_in;
  margin = margin_in;
  method = method_in;

  A_h.assign_identity(relation_num, entity_dim, relation_dim);
  A_t.assign_identity(relation_num, entity_dim, relation_dim);
  relation2vec.assign(relation_num, relation_dim, 0.0);
  entity2vec.assign(entity_num, entity_dim, 0.0);
  for (int r = 0; r < relation_num; ++r)
    for (int i = 0; i < relation_dim; ++i) relation2vec[r][i] = randn(0.0, 1.0 / relation_dim, -1.0, 1.0);

  InputFile entity_file(data_file::path(settings.data_dir, data_file::kEntityStart));
  StartVectorReader entities(entity_file, static_cast<long>(entity_num) * entity_dim);
  for (int e = 0; e < entity_num; ++e) {
    entities.read(entity2vec[e]);
    norm(entity2vec[e]);
  }
  entities.finish();

  InputFile relation_file(data_file::path(settings.data_dir, data_file::kRelationStart));
  StartVectorReader relations(relation_file, static_cast<long>(relation_num) * relation_dim);
  for (int r = 0; r < relation_num; ++r) relations.read(relation2vec[r]);
  relations.finish();
  if (settings.start_matrices) read_start_matrices();
}

void Train::read_start_matrices() {
  for (auto [name, table] :
       {std::pair{data_file::kHeadMatrixStart, &A_h}, std::pair{data_file::kTailMatrixStart, &A_t}}) {
    InputFile file(data_file::path(settings.data_dir, name));
    StartVectorReader rows(file, static_cast<long>(relation_num) * entity_dim * relation_dim);
    for (int r = 0; r < relation_num; ++r)
      for (int k = 0; k < entity_dim; ++k) rows.read(std::span<double>((*table)[r][k], relation_dim));
    rows.finish();
  }
}

void Train::run(int size, double rate_in, double margin_in, int method_in) {
  if (settings.resume && resume_point.epoch >= 0) {
    resume(resume_point, rate_in);
  } else {
    // A continue before the first saved epoch is the run again from its seed.
    if (settings.checkpoint && !settings.resume) saver_->write_start_checkpoint(settings);
    init(size, rate_in, margin_in, method_in);
  }
  bfgs();
}

void Train::resume(Checkpoint& c, double rate_in) {
  if (c.relation_num != relation_num || c.entity_num != entity_num)
    throw Error(settings.checkpoint_path() + ": the checkpoint holds " + std::to_string(c.relation_num) +
                " relations and " + std::to_string(c.entity_num) + " entities, the data " +
                std::to_string(relation_num) + " and " + std::to_string(entity_num));
  entity_dim = c.size;
  relation_dim = c.size;
  rate = rate_in;
  margin = c.margin;
  method = c.method;
  // The generator values a run of this data can have taken, replayed
  // below: the relation vectors' draws (two values a try, a try accepted
  // about once in size / 1.25) and, per sample, its draws and redraws.
  // At least their fewest, and at most ten times what they take on
  // average, with room to spare: a count outside is no checkpoint of this
  // data, and replaying it could take hours.
  const double samples = static_cast<double>(triple_head.size() / settings.batches) * settings.batches;
  const double components = static_cast<double>(relation_num) * c.size;
  const double epochs = c.epoch + 1.0;
  const double least = 2 * components + 5 * samples * epochs;
  const double most =
      components * (16.0 * c.size + 128) + 10 * expected_values_per_sample(*this, method) * samples * epochs + 65536;
  const double claimed = static_cast<double>(c.random_values);
  if (claimed < least || claimed > most)
    throw Error(settings.checkpoint_path() + ": the checkpoint claims " + std::to_string(c.random_values) +
                " generator values, " + (claimed < least ? "fewer" : "more") + " than " + std::to_string(c.epoch + 1) +
                " epochs of this data can take");
  relation2vec = std::move(c.relation2vec);
  entity2vec = std::move(c.entity2vec);
  A_h = std::move(c.A_h);
  A_t = std::move(c.A_t);
  saver_->continue_from(c);
  first_epoch_ = c.epoch + 1;
  restore_generator(c.seed, c.random_values);
  resumed_ = std::move(c);
  resumed_.epochs = settings.epochs;
  resumed_.keep_last = settings.keep_last;
}

void Train::norm(std::span<double> a) { clamp_to_unit_ball(a); }

}  // namespace kgsparse
