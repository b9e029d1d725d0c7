// The extent of the pattern files and the bounds of the vector size, for the
// trainer and every tool: the one place where these numbers stand.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kgsparse {

// The pattern files hold rows for at least 11 relations, 20 rows each (one
// per relation-space component); a graph of more relations or a larger size
// makes them hold more, in the same layout.
inline constexpr int kPatternRelationsAtLeast = 11;
inline constexpr int kPatternRowsAtLeast = 20;
// The vector size of a run that does not choose one.
inline constexpr int kDefaultSize = 20;
// No size above this is taken: size x size must fit an int. Memory sets the
// real bound (training_bytes).
inline constexpr int kLargestSize = 46340;

// Relations whose rows the pattern files hold, for a graph of `relations`.
inline int pattern_file_relations(int relations) { return std::max(kPatternRelationsAtLeast, relations); }
// Rows per relation in the pattern files, for vectors of `size` components.
inline int pattern_file_rows(int size) { return std::max(kPatternRowsAtLeast, size); }

// The bytes that the model's tables take in training: eight sets of
// matrices (current, working, turned over and the copy an epoch is saved
// from, for either side), four of vectors, the pattern tables and their
// masks.
std::uint64_t training_bytes(std::uint64_t relations, std::uint64_t entities, std::uint64_t size);

// The machine's physical memory in bytes (0 when it cannot be told).
std::uint64_t physical_memory_bytes();

}  // namespace kgsparse
