#include "eval/judgements.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "util/atomic_file.h"

namespace kgsparse {

namespace {

const char* const kHeader = "# kgsparse-eval judgements: ";

std::string line_of(const EpochRow& e) {
  char figures[640];
  std::snprintf(figures, sizeof figures,
                "\t%d\t%.17g\t%.17g\t%.17g\t%.17g\t%.17g\t%d%d%d%d%d\t%.17g\t%.17g\t%.17g\t%.17g\t%.17g\t%ld\t%d",
                e.epoch, e.valid_accuracy, e.test_accuracy, e.test_precision, e.test_recall, e.test_f1, e.has_valid,
                e.has_test, e.has_precision, e.has_recall, e.has_f1, e.valid_link.mrr, e.valid_link.hits1,
                e.valid_link.hits3, e.valid_link.hits10, e.valid_link.mean_rank, e.valid_link.count, e.has_valid_link);
  // The share of own-entity answers came later: the last field, left out
  // while it is not known.
  std::string self_top;
  if (e.valid_link.has_self_top) {
    char text[32];
    std::snprintf(text, sizeof text, "\t%.17g", e.valid_link.self_top);
    self_top = text;
  }
  return e.model + figures + self_top + "\n";
}

// A row as line_of writes it; false for anything else.
bool row_of_line(const std::string& line, EpochRow& e) {
  std::istringstream fields(line);
  std::string model, flags;
  if (!std::getline(fields, model, '\t')) return false;
  e.model = model;
  int has_link = 0;
  fields >> e.epoch >> e.valid_accuracy >> e.test_accuracy >> e.test_precision >> e.test_recall >> e.test_f1 >> flags >>
      e.valid_link.mrr >> e.valid_link.hits1 >> e.valid_link.hits3 >> e.valid_link.hits10 >> e.valid_link.mean_rank >>
      e.valid_link.count >> has_link;
  if (!fields || flags.size() != 5 || flags.find_first_not_of("01") != std::string::npos) return false;
  bool* has[] = {&e.has_valid, &e.has_test, &e.has_precision, &e.has_recall, &e.has_f1};
  for (int n = 0; n < 5; ++n) *has[n] = flags[n] == '1';
  e.has_valid_link = has_link == 1;
  // Rows written before the share of own-entity answers was counted end here.
  e.valid_link.has_self_top = static_cast<bool>(fields >> e.valid_link.self_top);
  if (!e.valid_link.has_self_top) e.valid_link.self_top = 0;
  return true;
}

}  // namespace

std::string judgement_conditions(const std::string& ties, unsigned seed, bool ranked, int candidates) {
  return "ties " + ties + ", seed " + std::to_string(seed) + (ranked ? ", ranked" : ", not ranked") +
         (candidates > 0 ? ", " + std::to_string(candidates) + " sampled candidates" : "");
}

JudgementFile::JudgementFile(std::string path, std::string conditions)
    : path_(std::move(path)), conditions_(std::move(conditions)) {
  std::ifstream in(path_);
  std::string line;
  if (!std::getline(in, line) || line != kHeader + conditions_) return;
  while (std::getline(in, line)) {
    EpochRow row{};
    if (row_of_line(line, row)) rows_.push_back(row);
  }
}

const EpochRow* JudgementFile::find(const std::string& model) const {
  for (const EpochRow& row : rows_)
    if (row.model == model) return &row;
  return nullptr;
}

void JudgementFile::add(const EpochRow& row) {
  rows_.push_back(row);
  added_ = true;
}

void JudgementFile::write() const {
  if (!added_) return;
  std::string text = kHeader + conditions_ + "\n";
  for (const EpochRow& row : rows_) text += line_of(row);
  write_text_file(path_, text);
}

}  // namespace kgsparse
