// Asking for memory ahead of its use.
#pragma once

#include <span>

// Asks for the cache lines of a row ahead of its use; changes nothing else.
inline void prefetch(std::span<const double> row) {
  const char* first = reinterpret_cast<const char*>(row.data());
  const char* last = reinterpret_cast<const char*>(row.data() + row.size());
  for (const char* p = first; p < last; p += 64) __builtin_prefetch(p);
  if (!row.empty()) __builtin_prefetch(last - 1);
}
