// kgsparse-import: a data folder for the trainer from the layouts people
// have: labelled benchmark triples or the numbered files of other toolkits.
#pragma once

#include <string>
#include <vector>

#include "common/triple_files.h"

namespace kgsparse {

struct ImportOptions {
  std::string input;
  std::string output;
  std::string format = "labelled";  // or "numbered"
  std::string order;                // empty: hrt for labelled, htr for numbered
  std::string spaces_to;            // what spaces in tab-separated names become; empty: refused
  bool header = false;              // the first line of each labelled file is a header
};

struct ImportedData {
  std::vector<std::string> entities;
  std::vector<std::string> relations;
  std::vector<IdTriple> train;
  std::vector<IdTriple> valid;
  std::vector<IdTriple> test;
  bool labelled = false;  // valid or test carry labels
};

// Reads the input folder; throws Error naming the file and line of what the
// trainer cannot take (a malformed line, a bad label, an over-long name or one
// holding a NUL byte).
ImportedData import_data(const ImportOptions& options);

// Writes entity2id.txt, relation2id.txt, train.txt, valid.txt and test.txt.
void write_data_folder(const ImportedData& data, const std::string& folder);

// The summary table: counts, repeats, unseen entities, and per relation its
// triples, distinct heads and tails, means and category.
std::string summary_table(const ImportedData& data);

}  // namespace kgsparse
