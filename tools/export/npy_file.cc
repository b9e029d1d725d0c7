/*
 * Converts arrays of doubles to and from NumPy's binary layout. Writing builds the header text
 * from the shape, puts the fixed ten-byte prefix before it and appends the values as raw memory.
 * Reading loads the whole file and checks prefix, header and size in that order, each check making
 * the next access possible. It looks for the exact spelling that header_of produces, so the two
 * have to change together.
 */
#include "export/npy_file.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "util/atomic_file.h"
#include "util/error.h"

namespace kgsparse {

static_assert(std::endian::native == std::endian::little, "the values are written as the machine holds them");

namespace {

// Six bytes and a closing NUL that does not belong to the file, so the uses below give the length
// 6.
constexpr char kMagic[] = "\x93NUMPY";

// A tuple of one needs its comma in Python: {5} becomes (5,) while {3, 4} becomes (3,4).
std::string header_of(const std::vector<long>& shape) {
  std::string dims;
  for (long d : shape) dims += std::to_string(d) + ",";
  if (shape.size() > 1) dims.pop_back();
  std::string header = "{'descr': '<f8', 'fortran_order': False, 'shape': (" + dims + "), }";
  // Magic (6), version (2) and length (2) before it; the whole a multiple of 64, closed by a newline.
  while ((10 + header.size() + 1) % 64 != 0) header += ' ';
  // The newline counts towards the stored length. Shape {3, 4} gives 58 characters, 59 spaces and
  // this newline: 118, and with the 10 bytes before them 128.
  return header + "\n";
}

}  // namespace

void write_npy(AtomicFile& out, const std::vector<long>& shape, std::span<const double> values) {
  const std::string header = header_of(shape);
  std::fwrite(kMagic, 1, 6, out.get());
  // Version 1.0, then the length with its low byte first: 118 is stored as 118, 0.
  const unsigned char version_and_length[4] = {1, 0, static_cast<unsigned char>(header.size() & 0xff),
                                               static_cast<unsigned char>(header.size() >> 8)};
  std::fwrite(version_and_length, 1, 4, out.get());
  std::fwrite(header.data(), 1, header.size(), out.get());
  if (!values.empty()) std::fwrite(values.data(), sizeof(double), values.size(), out.get());
}

std::vector<double> read_npy(const std::string& path, std::vector<long>& shape) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw file_error(path, "cannot open");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 10 || bytes.compare(0, 6, kMagic, 6) != 0 || bytes[6] != 1)
    throw Error(path + ": not a .npy file of version 1");
  // Through unsigned char, since a plain char of 0x80 or more may be negative and would set all
  // the higher bits of the length.
  const std::size_t length = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
  if (bytes.size() < 10 + length) throw Error(path + ": truncated header");
  const std::string header = bytes.substr(10, length);
  if (header.find("'descr': '<f8'") == std::string::npos || header.find("'fortran_order': False") == std::string::npos)
    throw Error(path + ": not little-endian doubles in C order");
  const std::size_t open = header.find("'shape': (");
  const std::size_t close = header.find(')', open);
  if (open == std::string::npos || close == std::string::npos) throw Error(path + ": no shape");
  shape.clear();
  long count = 1;
  // The 10 is the length of the text searched for, up to and including the parenthesis.
  std::string dims = header.substr(open + 10, close - open - 10);
  // Blank pieces are skipped, so "5," gives one dimension and not two. An empty shape leaves count
  // at 1, a single value.
  for (std::size_t at = 0; at < dims.size();) {
    std::size_t next = dims.find(',', at);
    std::string d = dims.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (d.find_first_not_of(' ') != std::string::npos) {
      shape.push_back(std::stol(d));
      count *= shape.back();
    }
    if (next == std::string::npos) break;
    at = next + 1;
  }
  // An exact match: surplus bytes are refused as well as missing ones.
  if (bytes.size() != 10 + length + count * sizeof(double)) throw Error(path + ": the values do not fit the shape");
  std::vector<double> values(count);
  if (count > 0) std::memcpy(values.data(), bytes.data() + 10 + length, count * sizeof(double));
  return values;
}

}  // namespace kgsparse
