#include "loading/input_fingerprint.h"

#include <cstring>

#include "util/fnv_hash.h"

std::uint64_t fingerprint_inputs(const std::string& data_dir) {
  std::uint64_t h = kFnvOffset;
  for (const char* name : {"entity2id.txt", "relation2id.txt", "train.txt", "set_num_l.txt", "set_num_r.txt",
                           "entity2vec.bern", "relation2vec.bern"}) {
    h = fnv1a_file(data_dir + "/" + name, h);
    h = fnv1a(name, std::strlen(name) + 1, h);
  }
  return h;
}
