// Asking for memory ahead of its use.
#pragma once

#include <span>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace kgsparse {

// Calls ask(line) for every cache line of a row, its last byte's included.
template <class Ask>
inline void ask_for_lines(std::span<const double> row, Ask ask) {
  const char* first = reinterpret_cast<const char*>(row.data());
  const char* last = reinterpret_cast<const char*>(row.data() + row.size());
  for (const char* p = first; p < last; p += 64) ask(p);
  if (!row.empty()) ask(last - 1);
}

// Asks for the cache lines of a row ahead of its use; changes nothing else.
inline void prefetch(std::span<const double> row) {
  ask_for_lines(row, [](const char* p) { __builtin_prefetch(p); });
}

#if defined(__x86_64__)
// Whether the core asks for lines for writing with an instruction of its
// own: older x86-64 cores lack it, and those prefetch for reading.
inline const bool kPrefetchesForWrite = [] {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(0x80000001, &a, &b, &c, &d) != 0 && (c & bit_PRFCHW) != 0;
}();
#endif

// Asks for one cache line for writing. (The compiler writes its own
// prefetch for writing as one for reading unless the build targets such
// cores only.)
inline void prefetch_line_for_write(const char* p) {
#if defined(__x86_64__)
  if (kPrefetchesForWrite)
    asm volatile("prefetchw %0" : : "m"(*p));
  else
    __builtin_prefetch(p);
#else
  __builtin_prefetch(p, 1);
#endif
}

// The same as prefetch for a row that is about to be written: its lines
// come for writing, so that a row last written on another core moves
// here once instead of being read first and then taken over.
inline void prefetch_for_write(std::span<const double> row) { ask_for_lines(row, prefetch_line_for_write); }

}  // namespace kgsparse
