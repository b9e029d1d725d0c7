// run.json: what a run folder knows of itself (the data folder and its
// files' fingerprints, the settings, the epochs saved, the best epoch once
// evaluated). Flat JSON, one key per line, in the order the keys were first
// set; a reader of this layout and nothing more.
#pragma once

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "util/run_files.h"

namespace kgsparse {

// The folder of the run.json that folder names: folder itself, or its
// model/ (a folder made by kgsparse-run).
std::string run_folder_of(const std::string& folder);

class RunRecord;

// The data folder a run's record names: as written when absolute, else
// relative to the run's folder (where run.json is).
std::string data_folder_of(const RunRecord& record, const std::string& run_folder);

// Throws Error, naming the file, when a file of the data folder differs
// from the fingerprint the record keeps of it (a moved run folder beside
// other data, a copy whose original changed).
void check_data_fingerprints(const RunRecord& record, const std::string& run_folder, const std::string& data);

class RunRecord {
 public:
  void set_string(const std::string& key, const std::string& value);
  void set_number(const std::string& key, double value);
  void set_integers(const std::string& key, const std::vector<long>& values);
  // Takes the key out, when it is there.
  void remove(const std::string& key);

  bool has(const std::string& key) const;
  // The keys in the order they were first set.
  std::vector<std::string> keys() const;
  // Throw Error naming the file and key when the key is missing or of another kind.
  std::string string_of(const std::string& key) const;
  double number_of(const std::string& key) const;
  // A whole number from lo to hi; Error naming the file and key otherwise.
  int whole_of(const std::string& key, int lo = 0, int hi = std::numeric_limits<int>::max()) const;
  std::vector<long> integers_of(const std::string& key) const;

  // Writes the record atomically.
  void write(const std::string& path) const;
  // Reads a record written by write; throws Error naming path otherwise.
  static RunRecord read(const std::string& path);

 private:
  void set_raw(const std::string& key, const std::string& json);
  const std::string& raw(const std::string& key) const;
  std::vector<std::pair<std::string, std::string>> fields_;  // key, JSON text of the value
  std::string path_ = run_file::kRecord;
};

}  // namespace kgsparse
