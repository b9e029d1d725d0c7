#include "loading/patterns.h"

#include <cstdlib>
#include <string>

#include "util/error.h"

void shape_pattern_table(PatternTable& table, int rows) {
  table.resize(relation_number);
  for (auto& relation : table) relation.resize(rows);
}

static std::string record_name(const InputFile& in, int j) {
  return in.path() + ": record " + std::to_string(j) + " (relation " + std::to_string(j / matrix_n) +
         ", row " + std::to_string(j % matrix_n) + ")";
}

void read_pattern_file(const InputFile& in, PatternTable& table) {
  const int records = relation_number * matrix_n;
  for (int j = 0; j < records; ++j) {
    std::vector<int>& row = table[j / matrix_n][j % matrix_n];
    if (!scan_token(in, "record", j))
      throw Error(record_name(in, j) + ": the file ends before it; it must hold " +
                  std::to_string(records) + " records");
    int count = std::atoi(buf);
    if (count < 0) throw Error(record_name(in, j) + ": the count " + std::to_string(count) + " is negative");
    // Filled one index at a time, so that a count larger than the file holds
    // is refused without allocating it first.
    row.clear();
    for (int m = 0; m < count; ++m) {
      if (!scan_token(in, "record", j))
        throw Error(record_name(in, j) + ": the file ends after " + std::to_string(m) + " of its " +
                    std::to_string(count) + " indices");
      row.push_back(std::atoi(buf));
    }
  }
}

void check_pattern_indices(const InputFile& in, const PatternTable& table, int relations, int size) {
  for (int r = 0; r < relations && r < relation_number; ++r)
    for (int i = 0; i < size && i < matrix_n; ++i)
      for (int k : table[r][i])
        if (k < 0 || k >= size)
          throw Error(record_name(in, r * matrix_n + i) + ": index " + std::to_string(k) +
                      " is outside 0 to " + std::to_string(size - 1) + " (the vector size)");
}
