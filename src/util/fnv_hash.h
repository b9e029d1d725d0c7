// FNV-1a, 64 bits: the checksum of checkpoints and the fingerprint of input
// files. Not a defence against tampering, only against damage and mix-ups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kgsparse {

inline constexpr std::uint64_t kFnvOffset = 14695981039346656037ULL;

inline std::uint64_t fnv1a(const char* bytes, std::size_t n, std::uint64_t h) {
  for (std::size_t i = 0; i < n; ++i) {
    h ^= static_cast<unsigned char>(bytes[i]);
    h *= 1099511628211ULL;
  }
  return h;
}

// Continues h over the bytes of the file at path; throws Error when it
// cannot be read.
std::uint64_t fnv1a_file(const std::string& path, std::uint64_t h);

// FNV-1a over the bytes of one file, as 16 hex digits; throws Error when it
// cannot be read.
std::string fingerprint_file(const std::string& path);

}  // namespace kgsparse
