// Contiguous storage for the model's parameters. A VectorTable holds rows of
// one length in one block, so that table[e][i] is component i of row e; a
// MatrixTable holds one matrix per relation, so that A[r][k][i] is the entry
// of relation r in row k (an entity component) and column i (a component of
// the relation space). Both are stored in full, row-major.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "util/huge_page_allocator.h"

namespace kgsparse {

// The storage of every table.
using TableStorage = std::vector<double, HugePageAllocator<double>>;

class VectorTable {
 public:
  VectorTable() = default;
  VectorTable(int rows, int dim, double value = 0.0) { assign(rows, dim, value); }

  void assign(int rows, int dim, double value) {
    rows_ = rows;
    dim_ = dim;
    data_.assign(static_cast<std::size_t>(rows) * dim, value);
  }
  int size() const { return rows_; }
  int dim() const { return dim_; }
  std::span<double> operator[](int row) { return {data_.data() + offset(row), static_cast<std::size_t>(dim_)}; }
  std::span<const double> operator[](int row) const {
    return {data_.data() + offset(row), static_cast<std::size_t>(dim_)};
  }
  double* data() { return data_.data(); }
  const double* data() const { return data_.data(); }
  std::size_t count() const { return data_.size(); }
  // Copies row `row` of other (of the same shape) over this table's row.
  void copy_row(const VectorTable& other, int row) {
    std::copy_n(other.data_.data() + offset(row), dim_, data_.data() + offset(row));
  }
  bool operator==(const VectorTable&) const = default;

 private:
  std::size_t offset(int row) const { return static_cast<std::size_t>(row) * dim_; }
  int rows_ = 0;
  int dim_ = 0;
  TableStorage data_;
};

// One relation's matrix inside a MatrixTable: rows of cols entries.
class MatrixView {
 public:
  MatrixView(double* base, int cols) : base_(base), cols_(cols) {}
  double* operator[](int k) const { return base_ + static_cast<std::size_t>(k) * cols_; }
  // Column i: entry [k][i] stands at column(i)[k * stride()].
  double* column(int i) const { return base_ + i; }
  std::size_t stride() const { return static_cast<std::size_t>(cols_); }

 private:
  double* base_;
  int cols_;
};

class ConstMatrixView {
 public:
  ConstMatrixView(const double* base, int cols) : base_(base), cols_(cols) {}
  // The same matrix, read only.
  ConstMatrixView(const MatrixView& m) : base_(m.column(0)), cols_(static_cast<int>(m.stride())) {}
  const double* operator[](int k) const { return base_ + static_cast<std::size_t>(k) * cols_; }
  const double* column(int i) const { return base_ + i; }
  std::size_t stride() const { return static_cast<std::size_t>(cols_); }

 private:
  const double* base_;
  int cols_;
};

class MatrixTable {
 public:
  // Gives every one of count matrices rows x cols entries, the identity where
  // row and column agree and 0 elsewhere.
  void assign_identity(int count, int rows, int cols) {
    count_ = count;
    rows_ = rows;
    cols_ = cols;
    data_.assign(static_cast<std::size_t>(count) * rows * cols, 0.0);
    for (int r = 0; r < count; ++r)
      for (int k = 0; k < rows; ++k)
        for (int i = 0; i < cols; ++i) (*this)[r][k][i] = (i == k) ? 1.0 : 0.0;
  }
  int size() const { return count_; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  double* data() { return data_.data(); }
  const double* data() const { return data_.data(); }
  std::size_t count() const { return data_.size(); }
  MatrixView operator[](int r) { return {data_.data() + offset(r), cols_}; }
  ConstMatrixView operator[](int r) const { return {data_.data() + offset(r), cols_}; }
  // Shapes this table as other's matrices turned over (cols x rows), each
  // filled by transpose().
  void assign_transposed(const MatrixTable& other) {
    count_ = other.count_;
    rows_ = other.cols_;
    cols_ = other.rows_;
    data_.assign(other.data_.size(), 0.0);
    for (int r = 0; r < count_; ++r) transpose(other, r);
  }
  // Matrix r of other turned over: entry [i][k] here is [k][i] there.
  void transpose(const MatrixTable& other, int r) {
    const double* from = other.data_.data() + other.offset(r);
    double* to = data_.data() + offset(r);
    for (int k = 0; k < cols_; ++k)
      for (int i = 0; i < rows_; ++i)
        to[static_cast<std::size_t>(i) * cols_ + k] = from[static_cast<std::size_t>(k) * rows_ + i];
  }
  bool operator==(const MatrixTable&) const = default;

 private:
  std::size_t offset(int r) const { return static_cast<std::size_t>(r) * rows_ * cols_; }
  int count_ = 0;
  int rows_ = 0;
  int cols_ = 0;
  TableStorage data_;
};

}  // namespace kgsparse
