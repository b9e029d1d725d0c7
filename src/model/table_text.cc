#include "model/table_text.h"

#include <functional>
#include <vector>

#include "util/worker_pool.h"

namespace kgsparse {

namespace {

template <class Out>
void vector_line(Out& out, const VectorTable& table, int r, int length) {
  std::span<const double> row = table[r];
  for (int i = 0; i < length; ++i) out.value(row[i]);
  out.newline();
}

// Line n is row n % rows of matrix n / rows.
template <class Out>
void matrix_line(Out& out, const MatrixTable& table, long n, int rows, int cols) {
  const double* row = table[static_cast<int>(n / rows)][static_cast<int>(n % rows)];
  for (int i = 0; i < cols; ++i) out.value(row[i]);
  out.newline();
}

constexpr long kBlockLines = 512;  // lines a worker formats at a time

// Lines 0 to lines - 1, as line(text, n) formats them: each round gives
// every worker a block of its own, then writes the round's blocks in order,
// so that memory holds one round's text only.
void write_lines(ValueWriter& out, long lines, WorkerPool& pool, const std::function<void(ValueText&, long)>& line) {
  const int workers = pool.size();
  std::vector<ValueText> blocks(workers);
  for (long first = 0; first < lines; first += kBlockLines * workers) {
    pool.run([&](int worker) {
      ValueText& text = blocks[worker];
      text.clear();
      const long begin = first + kBlockLines * worker;
      const long end = std::min(lines, begin + kBlockLines);
      for (long n = begin; n < end; ++n) line(text, n);
    });
    for (ValueText& text : blocks) out.text(text.data(), text.size());
  }
}

}  // namespace

void write_vector_rows(ValueWriter& out, const VectorTable& table, int rows, int length) {
  for (int r = 0; r < rows; ++r) vector_line(out, table, r, length);
}

void write_matrix_rows(ValueWriter& out, const MatrixTable& table, int count, int rows, int cols) {
  const long lines = static_cast<long>(count) * rows;
  for (long n = 0; n < lines; ++n) matrix_line(out, table, n, rows, cols);
}

void write_vector_rows(ValueWriter& out, const VectorTable& table, int rows, int length, WorkerPool* pool) {
  if (pool == nullptr || pool->size() == 1) return write_vector_rows(out, table, rows, length);
  write_lines(out, rows, *pool,
              [&](ValueText& text, long n) { vector_line(text, table, static_cast<int>(n), length); });
}

void write_matrix_rows(ValueWriter& out, const MatrixTable& table, int count, int rows, int cols, WorkerPool* pool) {
  if (pool == nullptr || pool->size() == 1) return write_matrix_rows(out, table, count, rows, cols);
  write_lines(out, static_cast<long>(count) * rows, *pool,
              [&](ValueText& text, long n) { matrix_line(text, table, n, rows, cols); });
}

}  // namespace kgsparse
