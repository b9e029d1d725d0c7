// kgsparse-export: the named embeddings of a trained run, for other tools:
// vectors.tsv and metadata.tsv (the common embedding projector), the
// word2vec text format, and NumPy .npy files of the entity vectors, the
// relation vectors and both matrix sets.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#include "util/option_parser.h"
#include "common/run_folder.h"
#include "export/npy_file.h"
#include "model/model.h"
#include "util/atomic_file.h"
#include "util/error.h"
#include "util/folder_lock.h"

using namespace kgsparse;

namespace {

// Nine significant digits: 0.12345678912 becomes 0.123456789. That rounds a double, so the text
// files are close to the table while the .npy files hold the doubles themselves. The longest
// results, such as -1.23456789e-308, fit well inside the 40 bytes.
std::string number(double x) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", x);
  return text;
}

// Line n of both files belongs to entity n, which is how a reader pairs a vector with its name, so
// the two must be written in step. Neither gets a header line. An empty line serves as the test
// for the first value, which works because number() never returns empty text.
void write_projector(AtomicFile& tsv, AtomicFile& metadata, const std::vector<std::string>& names,
                     const VectorTable& vectors) {
  for (int e = 0; e < vectors.size(); ++e) {
    std::string line;
    for (double x : vectors[e]) {
      if (!line.empty()) line += '\t';
      line += number(x);
    }
    std::fprintf(tsv.get(), "%s\n", line.c_str());
    std::fprintf(metadata.get(), "%s\n", names[e].c_str());
  }
}

// The first line promises the number of rows and of values in a row, so size must equal the row
// length of vectors. Two vectors of size 3 start with "2 3", and each further line is a name and
// three numbers, all parted by single spaces.
void write_word2vec(AtomicFile& out, const std::vector<std::string>& names, const VectorTable& vectors, int size) {
  std::fprintf(out.get(), "%d %d\n", vectors.size(), size);
  for (int e = 0; e < vectors.size(); ++e) {
    std::fputs(names[e].c_str(), out.get());
    for (double x : vectors[e]) std::fprintf(out.get(), " %s", number(x).c_str());
    std::fputc('\n', out.get());
  }
}

// The .npy files hold no names: line n here, counted from 0, names row n of the matching arrays.
void write_names(AtomicFile& out, const std::vector<std::string>& names) {
  for (const std::string& s : names) std::fprintf(out.get(), "%s\n", s.c_str());
}

// Every file of the export is written before any takes its name, and they
// take their names together: a failed export leaves the folder's files of
// the export before.
void write_export(const std::string& output, const LoadedRun& run, const Model& model) {
  std::vector<std::unique_ptr<AtomicFile>> files;
  // The returned reference stays good while later calls grow the vector, because each AtomicFile
  // sits on the heap and only its pointer moves. The name brings its own slash, as it is appended
  // straight to the folder.
  auto file = [&](const char* name) -> AtomicFile& {
    files.push_back(std::make_unique<AtomicFile>(output + name));
    return *files.back();
  };
  const EvalData& d = run.data;
  write_projector(file("/vectors.tsv"), file("/metadata.tsv"), d.entities, model.entity2vec);
  write_word2vec(file("/entities.w2v.txt"), d.entities, model.entity2vec, run.size);
  write_word2vec(file("/relations.w2v.txt"), d.relations, model.relation2vec, run.size);
  // The shapes below must multiply out to the counts passed beside them. With 3 relations of size
  // 50, A_h has shape 3 x 50 x 50, so 7500 doubles.
  const long e = model.entity2vec.size(), r = model.relation2vec.size(), n = run.size;
  write_npy(file("/entity_vectors.npy"), {e, n}, {model.entity2vec.data(), model.entity2vec.count()});
  write_npy(file("/relation_vectors.npy"), {r, n}, {model.relation2vec.data(), model.relation2vec.count()});
  write_npy(file("/A_h.npy"), {r, n, n}, {model.A_h.data(), model.A_h.count()});
  write_npy(file("/A_t.npy"), {r, n, n}, {model.A_t.data(), model.A_t.count()});
  write_names(file("/entities.txt"), d.entities);
  write_names(file("/relations.txt"), d.relations);
  // Plain pointers for commit_all; files still owns the objects and has to outlive that call.
  std::vector<AtomicFile*> all;
  for (const auto& f : files) {
    f->close();
    all.push_back(f.get());
  }
  commit_all(all);
}

int tool_main(int argc, char** argv) {
  std::string run_dir, output;
  int epoch = -1;
  OptionParser parser("kgsparse-export",
                      "Writes the named embeddings of a trained run: vectors.tsv and metadata.tsv\n"
                      "(entities, for the embedding projector), entities.w2v.txt and relations.w2v.txt\n"
                      "(word2vec text), entity_vectors.npy, relation_vectors.npy, A_h.npy and A_t.npy\n"
                      "(numpy.load; the matrices of shape relations x size x size), and the names in\n"
                      "entities.txt and relations.txt, in the order of the rows.");
  parser.add("--run", "run folder (its run.json names the data folder)", &run_dir);
  parser.add("--output", "folder to write, made if missing", &output);
  parser.add("--epoch", "epoch to export (-1: the best of the evaluation, else the last saved)", &epoch, -1,
             2147483647);
  parser.require("--run");
  parser.require("--output");
  parser.parse(argc, argv);
  // With an error code the call reports instead of throwing. The is_directory test also catches a
  // path that exists as something other than a folder, where no error need be set, hence the two
  // endings of the message.
  std::error_code error;
  std::filesystem::create_directories(output, error);
  if (error || !std::filesystem::is_directory(output))
    throw Error(ErrorKind::file, output + ": cannot make the output folder: " + (error ? error.message() : "it is not a folder"));
  // Needs the folder to exist, so it follows create_directories, and it comes before write_export
  // opens its first file there.
  lock_folder_for_life(output);
  Model model;
  LoadedRun run = load_run(model, run_dir, epoch);
  write_export(output, run, model);
  std::cerr << "kgsparse-export: " << run.model_name() << " of " << run_dir << " written to " << output << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  set_program_name("kgsparse-export");
  remove_temporary_files_on_signal();
  return report_errors(tool_main, argc, argv);
}
