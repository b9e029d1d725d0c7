// The text of the model's tables: one line per vector, or per matrix row,
// of tab-separated values as ValueWriter writes them. The epoch files and
// the start vector files are written this way.
#pragma once

#include "model/tables.h"
#include "util/value_writer.h"

namespace kgsparse {

class WorkerPool;

// The first length values of rows 0 to rows - 1, a line each.
void write_vector_rows(ValueWriter& out, const VectorTable& table, int rows, int length);

// The first cols values of rows 0 to rows - 1 of matrices 0 to count - 1, a
// line each, matrix after matrix.
void write_matrix_rows(ValueWriter& out, const MatrixTable& table, int count, int rows, int cols);

// The same text, formatted on the pool's workers a block of lines each at a
// time and written in order; without a pool, on this thread.
void write_vector_rows(ValueWriter& out, const VectorTable& table, int rows, int length, WorkerPool* pool);
void write_matrix_rows(ValueWriter& out, const MatrixTable& table, int count, int rows, int cols, WorkerPool* pool);

}  // namespace kgsparse
