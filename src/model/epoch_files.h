// The files of a saved epoch, named once: stem, method and epoch
// ("entity2vec.bern12"), the stems in the order the files are written.
#pragma once

#include <array>
#include <optional>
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

// The epoch's digits of a file name that is prefix (stem and method) and
// then one digit or more; nothing for any other name.
inline std::optional<std::string> digits_after(const std::string& file_name, const std::string& prefix) {
  if (file_name.size() == prefix.size() || file_name.rfind(prefix, 0) != 0) return std::nullopt;
  std::string digits = file_name.substr(prefix.size());
  if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return digits;
}

// The method and the epoch's digits of a file name of this stem
// ("entity2vec.bern12": "bern", "12"); nothing for any other name.
struct NameParts {
  std::string method;
  std::string digits;
};
inline std::optional<NameParts> parse(const std::string& file_name, const char* stem) {
  for (const char* method : {"bern", "unif"})
    if (auto digits = digits_after(file_name, stem + std::string(method))) return NameParts{method, *digits};
  return std::nullopt;
}

}  // namespace epoch_file

}  // namespace kgsparse
