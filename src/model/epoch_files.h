// The files of a saved epoch, named once: stem, method and epoch
// ("entity2vec.bern12"), the stems in the order the files are written.
#pragma once

#include <array>
#include <string>

namespace kgsparse {

namespace epoch_file {

inline constexpr char kRelations[] = "relation2vec.";
inline constexpr char kEntities[] = "entity2vec.";
inline constexpr char kHeadMatrices[] = "A_h.";
inline constexpr char kTailMatrices[] = "A_t.";
inline constexpr std::array<const char*, 4> kStems = {kRelations, kEntities, kHeadMatrices, kTailMatrices};
// The binary copy of the four, saved with them by a run that keeps checkpoints.
inline constexpr char kModel[] = "model.";
// Every file saved for an epoch.
inline constexpr std::array<const char*, 5> kSavedStems = {kRelations, kEntities, kHeadMatrices, kTailMatrices, kModel};

// The name of an epoch's file of this stem.
inline std::string name(const char* stem, const std::string& method, int epoch) {
  return stem + method + std::to_string(epoch);
}

}  // namespace epoch_file

}  // namespace kgsparse
