// kgsparse-patterns: writes set_num_l.txt and set_num_r.txt for a data folder
// from its training triples, and prints the degree of every matrix.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "util/option_parser.h"
#include "common/triple_files.h"
#include "loading/data_files.h"
#include "patterns/pattern_maker.h"
#include "util/atomic_file.h"
#include "util/error.h"
#include "util/folder_lock.h"
#include "util/shape_limits.h"

using namespace kgsparse;

static int tool_main(int argc, char** argv) {
  PatternOptions o;
  std::string data, output;
  // Options are bound by address, so the values set in PatternOptions are what the parser starts
  // from.
  OptionParser parser("kgsparse-patterns",
                      "Writes the sparse pattern files set_num_l.txt (head side) and set_num_r.txt\n"
                      "(tail side) from the training triples of a data folder. The sparse degree of a\n"
                      "side is theta = 1 - (1 - theta_min) * N / N*, N its distinct entities (or pairs\n"
                      "with --shared) and N* the largest N; a matrix keeps about (1 - theta) size^2\n"
                      "entries, at least its diagonal. theta_min 0.3 leaves the most connected side\n"
                      "70 % of its entries, so that even it stays sparse.");
  parser.add("--data", "data folder with entity2id.txt, relation2id.txt and train.txt", &data);
  parser.add("--output", "folder for the pattern files (none: the data folder)", &output);
  parser.add("--size", "vector size the patterns are for", &o.size, 1, kLargestSize);
  parser.add("--theta-min", "sparse degree of the most connected side", &o.theta_min, 0.0, 1.0);
  parser.add_choice("--kind", "band around the diagonal, or entries drawn at random", &o.kind,
                    {"structured", "unstructured"});
  parser.add_flag("--shared", "one pattern per relation from its distinct (head, tail) pairs", &o.shared);
  parser.add("--seed", "generator seed for unstructured patterns", &o.seed);
  parser.require("--data");
  parser.parse(argc, argv);
  // Also stops an empty value, which would otherwise become the output folder in the next step.
  if (data.empty()) throw Error("--data is required (see --help)");
  if (output.empty()) output = data;
  std::cerr << "kgsparse-patterns: " << parser.settings() << std::endl;
  TrainingData d = read_training_data(data);
  PatternTable heads, tails;
  // The table goes to standard output while the settings and the closing message go to standard
  // error, so the table can be redirected by itself. The patterns are complete in memory before
  // the output folder is touched.
  make_patterns(d, o, heads, tails, stdout);
  // Locked before the two files are opened, and held while they are written and committed.
  lock_folder_for_life(output);
  AtomicFile head_file(data_file::path(output, data_file::kHeadPatterns)),
      tail_file(data_file::path(output, data_file::kTailPatterns));
  // Each call closes its file but does not commit it.
  write_pattern_file(head_file, heads);
  write_pattern_file(tail_file, tails);
  // Committed together, once both are fully written: the head and tail patterns come from the same
  // triples and options and belong together. An error while writing either one leaves this step
  // unreached.
  commit_all({&head_file, &tail_file});
  std::cerr << "kgsparse-patterns: wrote " << output << "/set_num_l.txt and set_num_r.txt" << std::endl;
  return 0;
}

int main(int argc, char** argv) {
  set_program_name("kgsparse-patterns");
  // Set up before tool_main opens any output, so that an interrupted run is covered from the
  // start.
  remove_temporary_files_on_signal();
  return report_errors(tool_main, argc, argv);
}
