// kgsparse-init: writes entity2vec.bern and relation2vec.bern, the trainer's
// start vectors, by translation-only pre-training on the training triples.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "util/option_parser.h"
#include "common/sampling_method.h"
#include "common/triple_files.h"
#include "init/symmetric_relations.h"
#include "init/translation_model.h"
#include "loading/data_files.h"
#include "util/atomic_file.h"
#include "util/cores.h"
#include "util/error.h"
#include "util/folder_lock.h"
#include "util/shape_limits.h"

using namespace kgsparse;

// Parses the options into o, reads the triples, trains, and only then opens the output files, so a
// failure while reading or training leaves the output folder's files as they were. Errors leave as
// exceptions for the caller to report.
static int tool_main(int argc, char** argv) {
  InitOptions o;
  std::string data, output;
  OptionParser parser("kgsparse-init",
                      "Pre-trains the plain translation model (head + relation close to tail) on the\n"
                      "training triples of a data folder and writes entity2vec.bern and\n"
                      "relation2vec.bern, the trainer's start vectors. The same seed gives the same\n"
                      "files on any number of threads.");
  parser.add("--data", "data folder with entity2id.txt, relation2id.txt and train.txt", &data);
  parser.add("--output", "folder for the vector files (none: the data folder)", &output);
  parser.add("--size", "vector size, the trainer's -size", &o.size, 1, kLargestSize);
  parser.add("--margin", "margin of the ranking loss", &o.margin, 0.0, 1e6);
  parser.add("--rate", "learning rate", &o.rate, 0.0, 1.0);
  parser.add("--epochs", "number of epochs", &o.epochs, 0, 100000000);
  parser.add_choice("--method", "side to corrupt", &o.method, method_words());
  parser.add_choice("--distance", "distance of head + relation from tail", &o.distance, {"l1", "l2"});
  parser.add_choice("--norm", "entity vectors kept in the unit ball, or on the unit sphere", &o.norm,
                    {"ball", "sphere"});
  parser.add("--negatives", "corrupted triples per drawn training triple, one step each", &o.negatives, 1, 1000);
  parser.add_choice("--optimizer", "sgd: a fixed rate; adagrad: the rate over the root of each value's squared steps",
                    &o.optimizer, {"sgd", "adagrad"});
  parser.add("--self-negatives", "share of corrupted triples that are the triple's own other entity", &o.self_negatives,
             0.0, 1.0);
  parser.add("--symmetric",
             "relations with at least this share of their triples also reversed in training are pre-trained as "
             "reflections (head + relation + tail near 0) and get start matrices A_h.start (identity) and A_t.start "
             "(minus identity for them) for the trainer's -start-matrices; 0: none, no matrix files",
             &o.symmetric, 0.0, 1.0);
  parser.add("--hard-negatives",
             "candidates per corrupted triple, of which the one nearest to holding steps (1: as drawn; above 1 "
             "the pre-training runs on one thread)",
             &o.hard_negatives, 1, 1000);
  parser.add("--seed", "generator seed", &o.seed);
  // Set ahead of the parse, so the core count is the default and a --threads value replaces it.
  o.threads = available_cores();
  parser.add("--threads", "threads that train (any count gives the same files)", &o.threads, 1, 4096);
  parser.require("--data");
  parser.parse(argc, argv);
  // Tested before output falls back on data, so that the fallback is a named folder.
  if (data.empty()) throw Error("--data is required (see --help)");
  if (output.empty()) output = data;
  // The settings are logged before any file is read, so a run that fails later still shows what it
  // was given. They go to stderr, like the tool's other messages.
  std::cerr << "kgsparse-init: " << parser.settings() << std::endl;
  TrainingData d = read_training_data(data);
  // The table sizes come from the id files and not from the triples, so an entity or relation that
  // no training triple names still has its vector. d is declared first and so outlives the model.
  TranslationModel model(static_cast<int>(d.entities.size()), static_cast<int>(d.relations.size()), d.train, o);
  auto start = std::chrono::steady_clock::now();
  const double loss = model.train(o.epochs);
  // The lock comes after the training, so a long run does not hold the folder, and before the
  // first output file is opened.
  lock_folder_for_life(output);
  AtomicFile entity_file(data_file::path(output, data_file::kEntityStart)),
      relation_file(data_file::path(output, data_file::kRelationStart));
  write_vectors(entity_file, model.entity);
  write_vectors(relation_file, model.relation);
  // With a share of 0 the matrix files are left out. Otherwise all four files are committed in one
  // call after the last is written, because the matrices fit only the vectors of the same
  // pre-training: a reflected relation needs its minus identity.
  if (o.symmetric > 0) {
    AtomicFile head_file(data_file::path(output, data_file::kHeadMatrixStart)),
        tail_file(data_file::path(output, data_file::kTailMatrixStart));
    write_start_matrices(head_file, tail_file, model.reflected(), o.size);
    commit_all({&entity_file, &relation_file, &head_file, &tail_file});
    // The flags are 0 or 1 per relation, so counting the ones gives the number of reflected
    // relations.
    const long reflected = std::count(model.reflected().begin(), model.reflected().end(), 1);
    std::fprintf(stderr, "kgsparse-init: %ld of %d relations symmetric, pre-trained as reflections\n", reflected,
                 static_cast<int>(model.reflected().size()));
  } else {
    // The removal also suits a folder without matrix files: std::filesystem::remove returns false
    // for a missing file and does not throw.
    commit_all({&entity_file, &relation_file});
    // Start matrices of an earlier pre-training would not match these vectors.
    for (const char* name : {data_file::kHeadMatrixStart, data_file::kTailMatrixStart})
      std::filesystem::remove(data_file::path(output, name));
  }
  // Taken after the files are committed, so the time covers the lock and the writing as well as
  // the training, but not the reading of the triples or the building of the model.
  double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr,
               "kgsparse-init: %d epochs in %.1f s, last loss %g; wrote %s/entity2vec.bern and relation2vec.bern\n",
               o.epochs, t, loss, output.c_str());
  return 0;
}

// The signal handling is set up before tool_main runs, and so before the first temporary file can
// exist.
int main(int argc, char** argv) {
  set_program_name("kgsparse-init");
  remove_temporary_files_on_signal();
  return report_errors(tool_main, argc, argv);
}
