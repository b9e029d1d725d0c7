#include "loading/token_scan.h"

#include "loading/globals.h"

bool scan_token(FILE* in) {
  return std::fscanf(in, "%99999s", buf) == 1;
}
