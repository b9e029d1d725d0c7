#include "loading/vocabulary.h"

#include "loading/globals.h"
#include "loading/token_scan.h"

int read_id_file(FILE* in, std::map<std::string, int>& ids) {
  int count = 0;
  int id = 0;
  while (scan_token(in) && std::fscanf(in, "%d", &id) == 1) {
    ids[std::string(buf)] = id;
    ++count;
  }
  return count;
}
