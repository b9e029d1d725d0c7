/*
 * Works out how many bytes the training tables take and how many the machine has, so that the two
 * can be compared. A memory figure of 0 means unknown, not none.
 */
#include "util/shape_limits.h"

#include <unistd.h>

namespace kgsparse {

std::uint64_t training_bytes(std::uint64_t relations, std::uint64_t entities, std::uint64_t size) {
  // One relation at size 20 gives 8 * 1 * 20 * 20 * 8 = 25600 bytes.
  const std::uint64_t matrices = 8 * relations * size * size * sizeof(double);
  const std::uint64_t vectors = 4 * (relations + entities) * size * sizeof(double);
  // The minimum extent counts here too: one relation at size 10 still takes 2 * 11 * 20 = 440
  // rows.
  const std::uint64_t rows = 2 * static_cast<std::uint64_t>(pattern_file_relations(static_cast<int>(relations))) *
                             static_cast<std::uint64_t>(pattern_file_rows(static_cast<int>(size)));
  const std::uint64_t patterns = rows * 3 * sizeof(void*) + 2 * relations * size * size;
  return matrices + vectors + patterns;
}

std::uint64_t physical_memory_bytes() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
}

}  // namespace kgsparse
