// Sparse pattern files: relation_number x matrix_n records, each a count c
// followed by c entity-component indices, every token read with atoi.
#pragma once

#include <cstdio>

#include "loading/globals.h"

// Gives a table the driver's shape: 11 relations of rows empty lists.
void shape_pattern_table(PatternTable& table, int rows);

// Fills the rows of an already shaped table in file order: record j is row
// j % matrix_n of relation j / matrix_n. Tokens after the last record are not
// read.
void read_pattern_file(FILE* in, PatternTable& table);
