/*
 * Scans the arguments by exact match, so the first of two equal options wins and a prefix never
 * matches.
 */
#include "driver/arg_pos.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kgsparse {

int ArgPos(const char* str, int argc, char** argv) {
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(str, argv[a]) == 0) {
      if (a == argc - 1) {
        std::printf("Argument missing for %s\n", str);
        std::exit(1);
      }
      return a;
    }
  }
  return -1;
}

}  // namespace kgsparse
