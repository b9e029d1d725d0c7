// The rows of the epoch table that kgsparse-eval has judged before, kept in
// a file at full precision: a model found there is not judged again, and
// the figures read back are the bits that were judged. Each row is kept
// with the fingerprint of the model files it judged, and the file with its
// conditions (ties, seed, link prediction or not, candidates) and the
// fingerprint of the data judged on: a row of other model files is judged
// anew, a file of other conditions or data is not used.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "eval/report.h"

namespace kgsparse {

// The conditions kgsparse-eval judges under, as the file names them.
std::string judgement_conditions(const std::string& ties, unsigned seed, bool ranked, int candidates = 0);

// A row and the fingerprint of the model files it judged.
struct Judgement {
  EpochRow row;
  std::string model_key;
};

class JudgementFile {
 public:
  // Reads path when it exists and was written under these conditions, on
  // data of this fingerprint.
  JudgementFile(std::string path, std::string conditions, std::string data_key);

  // The row judged before for the model of these files, or null.
  const EpochRow* find(EpochId model, const std::string& model_key) const;
  const std::vector<Judgement>& rows() const { return rows_; }
  // Adds the row, in place of one of the same model.
  void add(const EpochRow& row, const std::string& model_key);
  // Writes the file anew, when its text changes: the rows of the models
  // that kept says are still there, in epoch order (the start vectors
  // first), so that the file holds what judging the run's models afresh
  // would write.
  void write(const std::function<bool(const EpochRow&)>& kept) const;

 private:
  std::string header() const;

  std::string path_;
  std::string conditions_;
  std::string data_key_;
  std::vector<Judgement> rows_;
};

}  // namespace kgsparse
