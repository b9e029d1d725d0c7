/*
 * Moves text lines and bulk data over a stream socket, hiding short writes and interrupted calls
 * from the caller. Sending, whether direct or through a stdio stream, goes through one loop;
 * receiving stops exactly at a newline, so lines and raw data can share the socket.
 */
#include "util/pause_channel.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "util/number_text.h"

namespace kgsparse {

bool is_stream_socket(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
  int type = 0;
  socklen_t length = sizeof type;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

namespace {

bool send_bytes(int fd, const char* data, std::size_t size) {
  // send may take only part of the data, so the loop goes on from the first unsent byte.
  while (size > 0) {
    const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

ssize_t write_to_socket(void* cookie, const char* data, std::size_t size) {
  const int fd = *static_cast<int*>(cookie);
  return send_bytes(fd, data, size) ? static_cast<ssize_t>(size) : -1;
}

int close_socket_stream(void* cookie) {
  delete static_cast<int*>(cookie);
  return 0;
}

}  // namespace

bool send_text(int fd, const std::string& text) { return send_bytes(fd, text.data(), text.size()); }

std::optional<std::string> receive_line(int fd) {
  std::string line;
  for (;;) {
    char c = 0;
    const ssize_t got = recv(fd, &c, 1, 0);
    if (got < 0 && errno == EINTR) continue;
    // A line cut off before its newline is dropped, not returned.
    if (got <= 0) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
}

FILE* open_send_stream(int fd) {
  cookie_io_functions_t calls{};
  calls.write = write_to_socket;
  calls.close = close_socket_stream;
  // The stream owns this copy of the descriptor number and frees it on fclose; the socket itself
  // stays open.
  int* cookie = new int(fd);
  FILE* stream = fopencookie(cookie, "w", calls);
  if (stream == nullptr) delete cookie;
  return stream;
}

std::optional<int> continue_count(const std::string& line) {
  const std::string word = std::string(pause_word::kContinue) + " ";
  if (line.rfind(word, 0) != 0) return std::nullopt;
  long long n = 0;
  // The upper bound keeps the cast to int exact.
  if (!parse_whole(line.substr(word.size()), 1, 1000000000LL, n)) return std::nullopt;
  return static_cast<int>(n);
}

}  // namespace kgsparse
