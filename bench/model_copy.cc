// kgsparse_bench_model_copy: times the binary copy of an epoch at a shape:
// writing it (each value rounded as its text reads back, the checksum
// folded in), loading it as the tools do (the status of the text files it
// stands for, the values, the checksum), and, beside them, a plain read of
// the same bytes, so that the difference is the cost of the checks.
//
//   kgsparse_bench_model_copy [ENTITIES [RELATIONS [SIZE [FOLDER]]]]
//
// Defaults: the Wikidata5M shape at size 50 (4,594,485 entities, 822
// relations; 1.9 GB of values). FOLDER (default: a fresh temporary folder)
// holds the copy and four stand-ins of its text files while it runs.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/model_binary.h"

using namespace kgsparse;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int entities = argc > 1 ? std::atoi(argv[1]) : 4594485;
  const int relations = argc > 2 ? std::atoi(argv[2]) : 822;
  const int size = argc > 3 ? std::atoi(argv[3]) : 50;
  std::string folder = argc > 4 ? argv[4] : "";
  bool made = false;
  if (folder.empty()) {
    char name[] = "/tmp/kgsparse-bench-XXXXXX";
    if (mkdtemp(name) == nullptr) return std::perror("mkdtemp"), 1;
    folder = name;
    made = true;
  }
  Model model;
  model.assign(entities, relations, size, nullptr);
  auto fill = [](double* values, std::size_t count) {
    for (std::size_t v = 0; v < count; ++v) values[v] = static_cast<double>(v % 2001) * 1e-4 - 0.1;
  };
  fill(model.entity2vec.data(), model.entity2vec.count());
  fill(model.relation2vec.data(), model.relation2vec.count());
  // Stand-ins of the text files, in place before the copy as the trainer puts them.
  std::array<std::string, 4> texts;
  ModelBinaryShape shape{7, entities, relations, size, {}};
  for (int f = 0; f < 4; ++f) {
    texts[f] = folder + "/text" + std::to_string(f);
    FILE* out = std::fopen(texts[f].c_str(), "w");
    std::fputc('x', out);
    std::fclose(out);
    shape.text_bytes[f] = 1;
  }
  const std::string copy = folder + "/model.bern7";
  auto start = std::chrono::steady_clock::now();
  FILE* out = std::fopen(copy.c_str(), "wb");
  write_model_binary(out, shape, model.relation2vec, model.entity2vec, model.A_h, model.A_t);
  std::fclose(out);
  const double write_time = seconds_since(start);
  const double bytes = static_cast<double>(std::filesystem::file_size(copy));

  start = std::chrono::steady_clock::now();
  FILE* in = std::fopen(copy.c_str(), "rb");
  std::vector<char> block(1 << 20);
  while (std::fread(block.data(), 1, block.size(), in) == block.size()) {
  }
  std::fclose(in);
  const double plain_time = seconds_since(start);

  Model loaded;
  loaded.assign(entities, relations, size, nullptr);
  start = std::chrono::steady_clock::now();
  const bool served = read_model_binary(copy, 7, texts, loaded);
  const double load_time = seconds_since(start);

  std::printf("shape: %d entities, %d relations, size %d: %.2f GB\n", entities, relations, size, bytes / 1e9);
  std::printf("write: %.2f s\nplain read of the bytes: %.2f s\nload with the checks: %.2f s (%s)\n", write_time,
              plain_time, load_time, served ? "served" : "NOT served");
  if (made) std::filesystem::remove_all(folder);
  return served ? 0 : 1;
}
