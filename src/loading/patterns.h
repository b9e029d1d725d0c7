// Sparse pattern files: a record per row of every relation, each a count c
// followed by c entity-component indices, every token read with atoi.
#pragma once

#include <string>
#include <vector>

#include "loading/globals.h"  // PatternTable
#include "loading/token_scan.h"

namespace kgsparse {

// An index written beyond the int range: atoi's value stands in the table,
// the text is kept for the message should training read its row.
struct WideIndex {
  int record;
  std::string text;
};

// Gives a table its shape: relations of rows empty lists each.
void shape_pattern_table(PatternTable& table, int relations, int rows);

// Fills the rows of an already shaped table in file order: with R rows to a
// relation, record j is row j % R of relation j / R. Tokens after the last record are not
// read. Throws Error for a file of fewer complete records, or a count that
// is negative or beyond the int range. Returns the indices written beyond
// the int range.
std::vector<WideIndex> read_pattern_file(const InputFile& in, PatternTable& table);

// Throws Error when a row that training reads (relations below relations,
// rows below size) holds an index outside 0 to size - 1, or one of wide.
void check_pattern_indices(const InputFile& in, const PatternTable& table, const std::vector<WideIndex>& wide,
                           int relations, int size);

}  // namespace kgsparse
