/*
 * Keeps the figures of models already judged in a text file, so that a later evaluation can reuse
 * them. The first line states the conditions and the data the rows hold for, and each further line
 * is one model's row with the fingerprint of its files. The constructor loads the rows, find and
 * add work on them in memory, and nothing reaches the disk until write.
 */
#include "eval/judgements.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "util/atomic_file.h"

namespace kgsparse {

namespace {

const char* const kHeader = "# kgsparse-eval judgements: ";

// Seventeen significant digits bring a double back exactly, so a reused row equals the judged one
// and unchanged rows give the same text again. The five has flags are printed without tabs between
// them, as one field.
std::string line_of(const Judgement& j) {
  const EpochRow& e = j.row;
  char figures[640];
  std::snprintf(figures, sizeof figures,
                "\t%d\t%.17g\t%.17g\t%.17g\t%.17g\t%.17g\t%d%d%d%d%d\t%.17g\t%.17g\t%.17g\t%.17g\t%.17g\t%ld\t%d\t",
                e.epoch, e.valid_accuracy, e.test_accuracy, e.test_precision, e.test_recall, e.test_f1, e.has_valid,
                e.has_test, e.has_precision, e.has_recall, e.has_f1, e.valid_link.mrr, e.valid_link.hits1,
                e.valid_link.hits3, e.valid_link.hits10, e.valid_link.mean_rank, e.valid_link.count, e.has_valid_link);
  // The share of own-entity answers, and whether it is known.
  char self_top[48];
  std::snprintf(self_top, sizeof self_top, "%d\t%.17g\t", e.valid_link.has_self_top, e.valid_link.self_top);
  return e.model + figures + self_top + j.model_key + "\n";
}

// A row as line_of writes it; false for anything else.
bool row_of_line(const std::string& line, Judgement& j) {
  EpochRow& e = j.row;
  std::istringstream fields(line);
  std::string model, flags;
  // The name is read up to the tab, so it may hold spaces; the fields after it are split at white
  // space.
  if (!std::getline(fields, model, '\t')) return false;
  e.model = model;
  int has_link = 0;
  fields >> e.epoch >> e.valid_accuracy >> e.test_accuracy >> e.test_precision >> e.test_recall >> e.test_f1 >> flags >>
      e.valid_link.mrr >> e.valid_link.hits1 >> e.valid_link.hits3 >> e.valid_link.hits10 >> e.valid_link.mean_rank >>
      e.valid_link.count >> has_link >> e.valid_link.has_self_top >> e.valid_link.self_top >> j.model_key;
  if (!fields || flags.size() != 5 || flags.find_first_not_of("01") != std::string::npos) return false;
  // The row's name and number name one model.
  const std::optional<EpochId> id = EpochId::parse(model);
  if (!id || id->number() != e.epoch) return false;
  bool* has[] = {&e.has_valid, &e.has_test, &e.has_precision, &e.has_recall, &e.has_f1};
  // The order is that of line_of: "11010" means validation, test and recall are known, precision
  // and F1 are not.
  for (int n = 0; n < 5; ++n) *has[n] = flags[n] == '1';
  e.has_valid_link = has_link == 1;
  return true;
}

// A file that cannot be opened gives empty text, which differs from what write builds, so the file
// is then made.
std::string text_of(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Whatever changes the figures belongs in this text, or rows judged differently would be taken as
// equal. Ties mean, seed 7, ranked and 500 candidates give "ties mean, seed 7, ranked, 500 sampled
// candidates".
std::string judgement_conditions(const std::string& ties, unsigned seed, bool ranked, int candidates) {
  return "ties " + ties + ", seed " + std::to_string(seed) + (ranked ? ", ranked" : ", not ranked") +
         (candidates > 0 ? ", " + std::to_string(candidates) + " sampled candidates" : "");
}

JudgementFile::JudgementFile(std::string path, std::string conditions, std::string data_key)
    : path_(std::move(path)), conditions_(std::move(conditions)), data_key_(std::move(data_key)) {
  std::ifstream in(path_);
  std::string line;
  // With another header, or no file, the table starts empty, and the next write replaces the old
  // contents.
  if (!std::getline(in, line) || line != header()) return;
  while (std::getline(in, line)) {
    Judgement j{};
    // Lines that do not parse are skipped, and of two rows for one model the later wins.
    if (row_of_line(line, j)) add(j.row, j.model_key);
  }
}

std::string JudgementFile::header() const { return kHeader + conditions_ + "; data " + data_key_; }

// The key must match too, so an epoch whose files have changed is judged again. The pointer leads
// into rows_ and is good only until the next add.
const EpochRow* JudgementFile::find(EpochId model, const std::string& model_key) const {
  for (const Judgement& j : rows_)
    if (j.row.id() == model && j.model_key == model_key) return &j.row;
  return nullptr;
}

void JudgementFile::add(const EpochRow& row, const std::string& model_key) {
  auto same = [&](const Judgement& j) { return j.row.id() == row.id(); };
  rows_.erase(std::remove_if(rows_.begin(), rows_.end(), same), rows_.end());
  rows_.push_back({row, model_key});
}

// Rows that kept turns down are left out of the file but stay in memory. The sort puts the start
// vectors first, and a file that already holds this text is not rewritten.
void JudgementFile::write(const std::function<bool(const EpochRow&)>& kept) const {
  std::vector<Judgement> rows;
  for (const Judgement& j : rows_)
    if (kept(j.row)) rows.push_back(j);
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Judgement& a, const Judgement& b) { return a.row.epoch < b.row.epoch; });
  std::string text = header() + "\n";
  for (const Judgement& j : rows) text += line_of(j);
  if (text != text_of(path_)) write_text_file(path_, text);
}

}  // namespace kgsparse
