/*
 * Runs one hash through the trainer's inputs in list order, each file continuing from the value
 * before it.
 */
#include "loading/input_fingerprint.h"

#include <cstring>

#include "loading/data_files.h"
#include "util/fnv_hash.h"

namespace kgsparse {

std::uint64_t fingerprint_inputs(const std::string& data_dir) {
  std::uint64_t h = kFnvOffset;
  for (const char* name : data_file::kTrainerInputs) {
    h = fnv1a_file(data_file::path(data_dir, name), h);
    // The name and its closing zero byte mark where one file's bytes end.
    h = fnv1a(name, std::strlen(name) + 1, h);
  }
  return h;
}

}  // namespace kgsparse
