#include "model/epoch_saver.h"

#include <cstdio>
#include <filesystem>

#include "loading/data_files.h"
#include "loading/globals.h"
#include "loading/input_fingerprint.h"
#include "model/epoch_files.h"
#include "util/atomic_file.h"
#include "util/fnv_hash.h"
#include "util/random.h"
#include "util/run_files.h"
#include "util/run_record.h"
#include "util/worker_pool.h"

namespace kgsparse {

namespace {

// Deletes the files of epoch e in output_dir, where they exist.
void remove_epoch_files(const std::string& output_dir, int e) {
  for (const char* stem : epoch_file::kSavedStems)
    remove_committed_file(output_dir + epoch_file::name(stem, version, e));
}

}  // namespace

EpochSaver::EpochSaver() = default;
EpochSaver::~EpochSaver() = default;

void EpochSaver::save_beside_training(bool on) {
  if (running_) {
    // Turning off after a failure elsewhere: the save ends first, its own
    // failure giving way to the one already on its way.
    writer_->wait();
    running_ = false;
    failure_ = nullptr;
  }
  if (on && writer_ == nullptr) writer_ = std::make_unique<BackgroundTask>();
  if (!on) writer_.reset();
}

void EpochSaver::finish_saving() {
  if (!running_) return;
  writer_->wait();
  running_ = false;
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void set_checkpoint_header(Checkpoint& c, int epoch, const RunSettings& settings) {
  c.epoch = epoch;
  c.seed = settings.seed;
  c.random_values = random_values_taken();
  c.size = settings.size;
  c.rate = settings.rate;
  c.margin = settings.margin;
  c.method = settings.method;
  c.save_every = settings.save_every;
  c.batches = settings.batches;
  c.epochs = settings.epochs;
  c.keep_last = settings.keep_last;
  c.self_negatives = settings.self_negatives;
  c.start_matrices = settings.start_matrices;
  c.data_dir = settings.data_dir;
  c.relation_num = relation_num;
  c.entity_num = entity_num;
}

void EpochSaver::save_epoch(int epoch, const ParameterTables& set, const RunSettings& settings, int threads,
                            WorkerPool* pool) {
  finish_saving();
  Checkpoint& c = epoch_;
  set_checkpoint_header(c, epoch, settings);
  c.relation2vec = set.relation2vec;
  c.entity2vec = set.entity2vec;
  c.A_h = set.A_h;
  c.A_t = set.A_t;
  entity_dim_ = set.entity_dim;
  relation_dim_ = set.relation_dim;
  settings_ = settings;
  threads_ = threads;
  if (writer_ == nullptr) {
    store_saved_epoch(pool);
    return;
  }
  running_ = true;
  writer_->start([this] {
    try {
      store_saved_epoch(nullptr);
    } catch (...) {
      failure_ = std::current_exception();
    }
  });
}

// Files first, then the files that -keep-last lets go, then the checkpoint
// that lists what is kept: a run stopped anywhere in between resumes from
// the previous checkpoint and ends with the same files.
void EpochSaver::store_saved_epoch(WorkerPool* pool) {
  Checkpoint& c = epoch_;
  const RunSettings& settings = settings_;
  write_epoch_files(c.epoch, {c.relation2vec, c.entity2vec, c.A_h, c.A_t, entity_dim_, relation_dim_}, settings, pool);
  saved_epochs_.push_back(c.epoch);
  while (settings.keep_last > 0 && static_cast<int>(saved_epochs_.size()) > settings.keep_last) {
    remove_epoch_files(settings.output_dir, saved_epochs_.front());
    saved_epochs_.erase(saved_epochs_.begin());
  }
  if (!settings.checkpoint) return;
  c.inputs = inputs_of(settings);
  c.saved = saved_epochs_;
  write_checkpoint(settings.checkpoint_path(), c);
  // Said from the moment the checkpoint stands, also while run.json is
  // still being written.
  set_interrupt_note("\nkgsparse: interrupted; the checkpoint " + settings.checkpoint_path() + " holds epoch " +
                     std::to_string(c.epoch) + "; continue with:\n  " + settings.resume_command + "\n");
  write_run_record(c, settings, threads_);
}

std::uint64_t EpochSaver::inputs_of(const RunSettings& settings) {
  if (inputs_ == 0) inputs_ = settings.inputs != 0 ? settings.inputs : fingerprint_inputs(settings.data_dir);
  return inputs_;
}

void EpochSaver::write_start_checkpoint(const RunSettings& settings) {
  Checkpoint c;
  set_checkpoint_header(c, -1, settings);
  c.inputs = inputs_of(settings);
  write_checkpoint(settings.checkpoint_path(), c);
  set_interrupt_note("\nkgsparse: interrupted before the first saved epoch; the checkpoint " +
                     settings.checkpoint_path() + " starts the run again; continue with:\n  " +
                     settings.resume_command + "\n");
}

void EpochSaver::continue_from(const Checkpoint& c) {
  saved_epochs_ = c.saved;
  inputs_ = c.inputs;
}

void EpochSaver::continue_to(int epochs, const RunSettings& settings, int threads) {
  if (!settings.checkpoint) return;
  // The header of the checkpoint just written, as a continued run reads it back.
  epoch_.epochs = epochs;
  write_run_record(epoch_, settings, threads);
}

// run.json beside the checkpoint: what the run is, for the tools.
void EpochSaver::write_run_record(const Checkpoint& c, const RunSettings& settings, int threads) const {
  RunRecord r;
  // The data folder relative to the run's folder, so that the two can move
  // together; the fingerprints below tell a moved folder from other data.
  std::error_code error;
  std::filesystem::path data = std::filesystem::absolute(settings.data_dir, error).lexically_normal();
  std::filesystem::path here =
      std::filesystem::absolute(settings.output_dir.empty() ? "." : settings.output_dir, error).lexically_normal();
  std::filesystem::path relative = data.lexically_relative(here);
  r.set_string("data", error ? settings.data_dir : relative.empty() ? data.string() : relative.string());
  char inputs[32];
  std::snprintf(inputs, sizeof inputs, "%016llx", static_cast<unsigned long long>(c.inputs));
  r.set_string("inputs", inputs);
  if (file_fingerprints_.empty())
    for (const char* name : data_file::kTrainerInputs)
      file_fingerprints_.push_back({name, fingerprint_file(data_file::path(settings.data_dir, name))});
  for (const auto& [name, fingerprint] : file_fingerprints_)
    r.set_string(std::string("fingerprint ") + name, fingerprint);
  r.set_number("size", c.size);
  r.set_number("margin", c.margin);
  r.set_string("method", version);
  r.set_number("rate", c.rate);
  r.set_number("batches", c.batches);
  r.set_number("seed", c.seed);
  r.set_number("threads", threads);
  r.set_number("epochs", c.epochs);
  r.set_number("save_every", c.save_every);
  r.set_number("keep_last", c.keep_last);
  if (c.self_negatives != 0) r.set_number("self_negatives", c.self_negatives);
  if (c.start_matrices) r.set_string("start_matrices", "on");
  r.set_number("last_epoch", c.epoch);
  r.set_integers("saved", std::vector<long>(c.saved.begin(), c.saved.end()));
  r.write(settings.output_dir + run_file::kRecord);
}

}  // namespace kgsparse
