// The words between a trainer that pauses after each stretch of epochs
// (-pause-fd) and the program that drives it, on one stream socket. The
// trainer says "paused E" after the stretch's last epoch E is saved, and
// sends that epoch's model (the binary copy's layout); the driver answers
// "continue N" (train on to N epochs) or "stop" (end as a run of the
// epochs so far would). A closed socket is a stop.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace kgsparse {

namespace pause_word {
inline constexpr char kPaused[] = "paused";
inline constexpr char kContinue[] = "continue";
inline constexpr char kStop[] = "stop";
}  // namespace pause_word

// Whether fd is an open stream socket.
bool is_stream_socket(int fd);

// Sends text whole on the socket fd; false when the other side has gone
// (no SIGPIPE either way).
bool send_text(int fd, const std::string& text);

// One line from the socket fd without its newline, read a byte at a time so
// that nothing after it is taken; nullopt at the end of the stream or on
// an error.
std::optional<std::string> receive_line(int fd);

// A stream that writes to the socket fd (without SIGPIPE), for the model
// that follows "paused"; close it with fclose, which says by EOF whether
// everything went.
FILE* open_send_stream(int fd);

// "continue N" read as N (at least 1), or nullopt for any other line.
std::optional<int> continue_count(const std::string& line);

}  // namespace kgsparse
