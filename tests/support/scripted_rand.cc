#include "support/scripted_rand.h"

#include <dlfcn.h>

#include <deque>

namespace {
std::deque<int>& script() {
  static std::deque<int> values;
  return values;
}
}  // namespace

void script_rand(const std::vector<int>& values) {
  script().assign(values.begin(), values.end());
}

std::size_t scripted_rand_left() { return script().size(); }

// Interposes the C library's rand for every caller in this test binary.
extern "C" int rand(void) {
  if (!script().empty()) {
    int value = script().front();
    script().pop_front();
    return value;
  }
  using RandFn = int (*)(void);
  static RandFn libc_rand = reinterpret_cast<RandFn>(dlsym(RTLD_NEXT, "rand"));
  return libc_rand();
}
