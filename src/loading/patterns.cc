#include "loading/patterns.h"

#include <cstdlib>

#include "loading/token_scan.h"

void shape_pattern_table(PatternTable& table, int rows) {
  table.resize(relation_number);
  for (auto& relation : table) relation.resize(rows);
}

void read_pattern_file(FILE* in, PatternTable& table) {
  for (int j = 0; j < relation_number * matrix_n; ++j) {
    std::vector<int>& row = table[j / matrix_n][j % matrix_n];
    scan_token(in);
    row.resize(std::atoi(buf));
    for (int& k : row) {
      scan_token(in);
      k = std::atoi(buf);
    }
  }
}
