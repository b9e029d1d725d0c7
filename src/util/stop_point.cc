/*
 * Counts the calls of stop_point and raises the chosen signal at one of them. The environment is
 * read once, at the first call, so program_name must give the final name by then.
 */
#include "util/stop_point.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>

#include "util/error.h"

namespace kgsparse {

namespace {

struct StopAt {
  long write = 0;  // 0: never
  int signal = SIGKILL;
};

StopAt read_stop_at() {
  StopAt at;
  const char* text = std::getenv("KGSPARSE_STOP_AT_WRITE");
  if (text == nullptr) return at;
  const std::string value = text;
  const std::size_t colon = value.find(':');
  if (colon == std::string::npos || value.substr(0, colon) != program_name()) return at;
  const std::string rest = value.substr(colon + 1);
  const std::size_t second = rest.find(':');
  // Text that is not a number gives 0, which never stops. "NAME:3:INT" gives write 3 and SIGINT.
  at.write = std::atol(rest.substr(0, second).c_str());
  const std::string name = second == std::string::npos ? "KILL" : rest.substr(second + 1);
  at.signal = name == "INT" ? SIGINT : name == "TERM" ? SIGTERM : name == "STOP" ? SIGSTOP : SIGKILL;
  return at;
}

}  // namespace

void stop_point() {
  static const StopAt at = read_stop_at();
  static std::atomic<long> passed{0};
  if (at.write <= 0) return;
  // The atomic increment gives each calling thread a different number, so just one of them raises
  // the signal.
  if (++passed == at.write) std::raise(at.signal);
}

}  // namespace kgsparse
