#pragma once
// Reading a pipe or socket whole: a read cut by a signal goes on.

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace kgsparse {

// Reads size bytes into data; false at the end of the stream or on an error.
inline bool read_all(int fd, void* data, std::size_t size) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace kgsparse
