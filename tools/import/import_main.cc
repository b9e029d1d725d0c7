// kgsparse-import: writes the trainer's id and triple files from labelled
// or numbered triples, and prints what it found.
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "util/option_parser.h"
#include "import/importer.h"
#include "import/unseen_entities.h"
#include "util/atomic_file.h"
#include "util/error.h"

using namespace kgsparse;

// Options are checked first, then the whole input is read, and only then is the output folder
// touched. A bad option or a malformed input therefore ends the run with the old data still in
// place.
static int tool_main(int argc, char** argv) {
  ImportOptions o;
  OptionParser parser("kgsparse-import",
                      "Writes entity2id.txt, relation2id.txt, train.txt, valid.txt and test.txt for the\n"
                      "trainer from labelled triples (train.txt, valid.txt or dev.txt, test.txt; valid\n"
                      "and test may carry a fourth column 1 or -1) or from numbered files\n"
                      "(entity2id.txt and relation2id.txt, train2id.txt, valid2id.txt, test2id.txt with\n"
                      "a count line, negatives in valid_neg2id.txt and test_neg2id.txt). Prints a\n"
                      "summary table.");
  parser.add("--input", "folder of the triples to import", &o.input);
  parser.add("--output", "data folder to write", &o.output);
  parser.add_choice("--format", "layout of the input", &o.format, {"labelled", "numbered"});
  parser.add("--order", "column order, a permutation of hrt (none: hrt labelled, htr numbered)", &o.order);
  parser.add("--spaces-to", "what spaces in tab-separated names become (none: such names are refused)", &o.spaces_to);
  parser.add_flag("--header", "the first line of each labelled file is a header, not a triple", &o.header);
  parser.require("--input");
  parser.require("--output");
  parser.parse(argc, argv);
  // Both become the start of paths by plain appending, so an empty value would point at the root
  // of the file system.
  if (o.input.empty() || o.output.empty()) throw Error("--input and --output are required (see --help)");
  if (o.spaces_to.find_first_of(" \t\n\v\f\r") != std::string::npos)
    throw Error("--spaces-to: '" + o.spaces_to + "' holds whitespace, which would split the names again");
  // Compares what the paths lead to, not their spelling, so "data" and "./data" count as the same.
  // An output folder that does not exist yet sets the error code and yields false, which lets the
  // import go on.
  std::error_code same_error;
  if (std::filesystem::equivalent(o.input, o.output, same_error))
    throw Error("--output " + o.output + " is the input folder: the import would overwrite what it reads");
  std::cerr << "kgsparse-import: " << parser.settings() << std::endl;
  ImportedData data = import_data(o);
  // Tested before write_data_folder, so that an empty import cannot replace a filled folder.
  if (data.train.empty()) throw Error(o.input + ": no training triple to import");
  write_data_folder(data, o.output);
  // The table alone goes to stdout; the settings and the closing line go to stderr, so the table
  // can be redirected by itself.
  std::fputs(summary_table(data).c_str(), stdout);
  if (const std::string note = unseen_note(count_unseen(data)); !note.empty()) warn(note);
  std::cerr << "kgsparse-import: " << data.entities.size() << " entities, " << data.relations.size() << " relations, "
            << data.train.size() << " training, " << data.valid.size() << " validation and " << data.test.size()
            << " test triples written to " << o.output << std::endl;
  return 0;
}

// The signal handling is set up before tool_main can open any temporary file.
int main(int argc, char** argv) {
  set_program_name("kgsparse-import");
  remove_temporary_files_on_signal();
  return report_errors(tool_main, argc, argv);
}
