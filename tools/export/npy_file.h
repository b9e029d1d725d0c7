// NumPy .npy files (format 1.0) of little-endian doubles: the magic, a
// header dictionary padded to 64 bytes, then the values in C order. One
// numpy.load call reads them.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace kgsparse {

class AtomicFile;

// Writes values with the given shape (their product is values.size()) into
// out, which the caller closes and commits.
void write_npy(AtomicFile& out, const std::vector<long>& shape, std::span<const double> values);

// Reads a file written by write_npy: its shape and values; throws Error
// naming path for anything else.
std::vector<double> read_npy(const std::string& path, std::vector<long>& shape);

}  // namespace kgsparse
