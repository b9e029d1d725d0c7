#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/table_text.h"
#include "util/worker_pool.h"

using namespace kgsparse;

namespace {

// The text that write(out) hands to a ValueWriter.
template <class Write>
std::string text_of(Write write) {
  char* bytes = nullptr;
  std::size_t size = 0;
  FILE* memory = open_memstream(&bytes, &size);
  {
    ValueWriter out(memory);
    write(out);
  }
  std::fclose(memory);
  std::string text(bytes, size);
  std::free(bytes);
  return text;
}

// Values of every length: small, negative zero, long integer parts.
double value_at(long n) {
  switch (n % 5) {
    case 0:
      return -0.0;
    case 1:
      return 1e300 / static_cast<double>(n);
    case 2:
      return -static_cast<double>(n) / 7.0;
    case 3:
      return 1e-7 * static_cast<double>(n);
    default:
      return static_cast<double>(n) * 12345.678901;
  }
}

// Tables of more lines than one round of blocks on each pool, so that
// blocks end mid-table, rounds repeat and the last round is ragged.
TEST(TableText, WorkersWriteTheBytesOfOneThread) {
  VectorTable vectors(2500, 3);
  for (int r = 0; r < vectors.size(); ++r)
    for (int i = 0; i < 3; ++i) vectors[r][i] = value_at(3L * r + i);
  MatrixTable matrices;
  matrices.assign_identity(9, 130, 2);
  for (int r = 0; r < 9; ++r)
    for (int k = 0; k < 130; ++k) matrices[r][k][1] = value_at(130L * r + k);

  const std::string vector_text = text_of([&](ValueWriter& out) { write_vector_rows(out, vectors, 2500, 3); });
  const std::string matrix_text = text_of([&](ValueWriter& out) { write_matrix_rows(out, matrices, 9, 130, 2); });
  ASSERT_EQ(std::count(vector_text.begin(), vector_text.end(), '\n'), 2500);
  ASSERT_EQ(std::count(matrix_text.begin(), matrix_text.end(), '\n'), 9 * 130);
  for (int threads : {1, 2, 3, 8}) {
    WorkerPool pool(threads);
    SCOPED_TRACE(threads);
    EXPECT_EQ(text_of([&](ValueWriter& out) { write_vector_rows(out, vectors, 2500, 3, &pool); }), vector_text);
    EXPECT_EQ(text_of([&](ValueWriter& out) { write_matrix_rows(out, matrices, 9, 130, 2, &pool); }), matrix_text);
    // The first rows only, and none.
    EXPECT_EQ(text_of([&](ValueWriter& out) { write_vector_rows(out, vectors, 1, 3, &pool); }),
              vector_text.substr(0, vector_text.find('\n') + 1));
    EXPECT_EQ(text_of([&](ValueWriter& out) { write_vector_rows(out, vectors, 0, 3, &pool); }), "");
  }
}

}  // namespace
