/*
 * Hashes a file block by block, carrying h from one to the next, so the block size does not affect
 * the result.
 */
#include "util/fnv_hash.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>

#include "util/error.h"

namespace kgsparse {

std::uint64_t fnv1a_file(const std::string& path, std::uint64_t h) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw file_error(path, "cannot open");
  // The last read usually falls short and fails, but gcount() still lets its bytes in.
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) h = fnv1a(block, static_cast<std::size_t>(in.gcount()), h);
  return h;
}

std::string fingerprint_file(const std::string& path) {
  char text[32];
  std::snprintf(text, sizeof text, "%016" PRIx64, fnv1a_file(path, kFnvOffset));
  return text;
}

}  // namespace kgsparse
