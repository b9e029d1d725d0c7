// The rows of the epoch table that kgsparse-eval has judged before, kept in
// a file at full precision: a model found there is not judged again, and
// the figures read back are the bits that were judged. The file holds the
// conditions it was judged under (ties, seed, link prediction or not); a
// file of other conditions is not used.
#pragma once

#include <string>
#include <vector>

#include "eval/report.h"

namespace kgsparse {

// The conditions kgsparse-eval judges under, as the file names them.
std::string judgement_conditions(const std::string& ties, unsigned seed, bool ranked, int candidates = 0);

class JudgementFile {
 public:
  // Reads path when it exists and was written under these conditions.
  JudgementFile(std::string path, std::string conditions);

  // The row judged before for the model ("epoch 19", "start vectors"), or null.
  const EpochRow* find(const std::string& model) const;
  const std::vector<EpochRow>& rows() const { return rows_; }
  void add(const EpochRow& row);
  // Writes the file anew when rows were added.
  void write() const;

 private:
  std::string path_;
  std::string conditions_;
  std::vector<EpochRow> rows_;
  bool added_ = false;
};

}  // namespace kgsparse
