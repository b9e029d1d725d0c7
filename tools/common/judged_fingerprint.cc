/*
 * Chains FNV-1a over names, sizes and file bytes into one 64-bit value and returns it as hex text.
 * Each fingerprint starts from kFnvOffset and hands the running hash from step to step, so the
 * order of the files is part of the result.
 */
#include "common/judged_fingerprint.h"

#include <cinttypes>
#include <cstdio>
#include <initializer_list>

#include "common/model_files.h"
#include "loading/data_files.h"
#include "model/epoch_files.h"
#include "util/fnv_hash.h"

namespace kgsparse {

namespace {

// FNV-1a over each file's name and bytes, in the order given.
std::uint64_t hash_files(const std::string& folder, std::initializer_list<std::string> names, std::uint64_t h) {
  for (const std::string& name : names) {
    // The extra byte is the terminating zero, which marks where the name ends and the file's bytes
    // begin.
    h = fnv1a(name.c_str(), name.size() + 1, h);
    h = fnv1a_file(folder + "/" + name, h);
  }
  return h;
}

std::string hex_of(std::uint64_t h) {
  char text[32];
  // Zero padding keeps the text 16 digits wide: 255 gives 00000000000000ff.
  std::snprintf(text, sizeof text, "%016" PRIx64, h);
  return text;
}

}  // namespace

std::string epoch_fingerprint(const std::string& folder, const std::string& method, int epoch) {
  // Named by the stems alone: the same model saved as another epoch is the same model.
  std::uint64_t h = kFnvOffset;
  for (const char* stem : epoch_file::kStems) {
    h = fnv1a(stem, std::char_traits<char>::length(stem) + 1, h);
    h = fnv1a_file(folder + "/" + epoch_file::name(stem, method, epoch), h);
  }
  return hex_of(h);
}

std::string start_vectors_fingerprint(const std::string& data_dir, int size) {
  const std::string at = "size " + std::to_string(size);
  // The size goes in first, so the same start files taken at another size hash differently.
  const std::uint64_t h = fnv1a(at.c_str(), at.size() + 1, kFnvOffset);
  const std::uint64_t vectors = hash_files(data_dir, {data_file::kEntityStart, data_file::kRelationStart}, h);
  if (!holds_start_matrices(data_dir)) return hex_of(vectors);
  return hex_of(hash_files(data_dir, {data_file::kHeadMatrixStart, data_file::kTailMatrixStart}, vectors));
}

std::string judged_data_fingerprint(const std::string& data_dir) {
  return hex_of(hash_files(data_dir,
                           {data_file::kEntityIds, data_file::kRelationIds, data_file::kTrain, data_file::kValid,
                            data_file::kTest, data_file::kHeadPatterns, data_file::kTailPatterns},
                           kFnvOffset));
}

}  // namespace kgsparse
