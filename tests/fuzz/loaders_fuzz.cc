// libFuzzer target for the readers of the data folder. The first byte picks
// the reader, the rest is the file's content. Refusals (Error) are expected;
// a crash, a hang or a sanitizer report is a fault.
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "loading/globals.h"
#include "loading/patterns.h"
#include "loading/token_scan.h"
#include "loading/training_checks.h"
#include "loading/triples.h"
#include "loading/vocabulary.h"
#include "model/start_vectors.h"
#include "model/train.h"
#include "util/error.h"

using namespace kgsparse;

namespace {

void reset() {
  reset_loading_globals();
  train = Train();
}

void read_all(int reader, const InputFile& in) {
  switch (reader) {
    case 0: {
      WideIds wide;
      entity_num = read_id_file(in, entity2id, &wide);
      check_ids(in, entity2id, entity_num, wide);
      break;
    }
    case 1: {
      entity2id = {{"a", 0}, {"b", 1}, {"c", 2}};
      entity_num = 3;
      relation2id = {{"r", 0}};
      relation_num = 1;
      std::ostringstream notices;
      read_training_triples(in, train, notices);
      compute_relation_means();
      check_training_data(train, in.path(), 100);
      break;
    }
    case 2: {
      std::vector<WideIndex> wide = read_pattern_file(in, sparse_id_l);
      check_pattern_indices(in, sparse_id_l, wide, relation_number, matrix_n);
      break;
    }
    default: {
      std::vector<std::vector<double>> rows(4, std::vector<double>(5, 0.0));
      StartVectorReader reader(in, 20);
      for (auto& row : rows) reader.read(row);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  FILE* file = fmemopen(text.data(), text.size(), "r");
  if (file == nullptr) return 0;
  reset();
  try {
    InputFile in(file, "fuzz input");
    read_all(data[0] % 4, in);
  } catch (const Error&) {
  }
  return 0;
}
