#include "model/table_text.h"

void write_vector_rows(ValueWriter& out, const VectorTable& table, int rows, int length) {
  for (int r = 0; r < rows; ++r) {
    std::span<const double> row = table[r];
    for (int i = 0; i < length; ++i) out.value(row[i]);
    out.newline();
  }
}

void write_matrix_rows(ValueWriter& out, const MatrixTable& table, int count, int rows, int cols) {
  for (int r = 0; r < count; ++r)
    for (int k = 0; k < rows; ++k) {
      const double* row = table[r][k];
      for (int i = 0; i < cols; ++i) out.value(row[i]);
      out.newline();
    }
}
