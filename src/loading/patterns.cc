#include "loading/patterns.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "util/error.h"

namespace kgsparse {

void shape_pattern_table(PatternTable& table, int relations, int rows) {
  table.resize(relations);
  for (auto& relation : table) relation.resize(rows);
}

// The rows of each relation in a shaped table.
static int rows_of(const PatternTable& table) { return table.empty() ? 0 : static_cast<int>(table[0].size()); }

static std::string record_name(const InputFile& in, int j, int rows) {
  return in.path() + ": record " + std::to_string(j) + " (relation " + std::to_string(j / rows) + ", row " +
         std::to_string(j % rows) + ")";
}

// atoi's value (the C library's: strtol narrowed), and whether the number the token starts with lies beyond
// the int range, where atoi's value is not the number written.
static int atoi_of(const char* token, bool& wide) {
  errno = 0;
  long v = std::strtol(token, nullptr, 10);  // atoi is this, narrowed to int
  wide = errno == ERANGE || v < INT_MIN || v > INT_MAX;
  return static_cast<int>(v);
}

// The number a token starts with, as written: its sign and digits.
static std::string number_text(const char* token) {
  std::string s(token);
  std::size_t start = s.find_first_not_of(" \t\n\v\f\r");
  std::size_t end = s.find_first_not_of("0123456789", start + (s[start] == '-' || s[start] == '+'));
  return s.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<WideIndex> read_pattern_file(const InputFile& in, PatternTable& table) {
  std::vector<WideIndex> wide_indices;
  const int rows = rows_of(table);
  const int records = static_cast<int>(table.size()) * rows;
  auto record_name = [&](int j) { return kgsparse::record_name(in, j, rows); };
  for (int j = 0; j < records; ++j) {
    std::vector<int>& row = table[j / rows][j % rows];
    if (!scan_token(in, "record", j))
      throw Error(record_name(j) + ": the file ends before it; it must hold " + std::to_string(records) +
                  " records");
    bool wide = false;
    int count = atoi_of(buf, wide);
    if (wide) throw Error(record_name(j) + ": the count " + number_text(buf) + " is beyond the int range");
    if (count < 0) throw Error(record_name(j) + ": the count " + std::to_string(count) + " is negative");
    // Filled one index at a time, so that a count larger than the file holds
    // is refused without allocating it first.
    row.clear();
    for (int m = 0; m < count; ++m) {
      if (!scan_token(in, "record", j))
        throw Error(record_name(j) + ": the file ends after " + std::to_string(m) + " of its " +
                    std::to_string(count) + " indices");
      row.push_back(atoi_of(buf, wide));
      if (wide) wide_indices.push_back({j, number_text(buf)});
    }
  }
  return wide_indices;
}

void check_pattern_indices(const InputFile& in, const PatternTable& table, const std::vector<WideIndex>& wide,
                           int relations, int size) {
  const int rows = rows_of(table);
  const int table_relations = static_cast<int>(table.size());
  for (const WideIndex& w : wide)
    if (w.record / rows < relations && w.record % rows < size)
      throw Error(record_name(in, w.record, rows) + ": index " + w.text + " is outside 0 to " + std::to_string(size - 1) +
                  " (the vector size)");
  for (int r = 0; r < relations && r < table_relations; ++r)
    for (int i = 0; i < size && i < rows; ++i)
      for (int k : table[r][i])
        if (k < 0 || k >= size)
          throw Error(record_name(in, r * rows + i, rows) + ": index " + std::to_string(k) + " is outside 0 to " +
                      std::to_string(size - 1) + " (the vector size)");
}

}  // namespace kgsparse
