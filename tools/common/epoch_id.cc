/*
 * Reads a model's name back into its identity by the exact spellings name() gives; text with
 * another prefix, number or spelling yields nullopt, not an error.
 */
#include "common/epoch_id.h"

#include "util/number_text.h"

namespace kgsparse {

std::optional<EpochId> EpochId::parse(const std::string& name) {
  if (name == "start vectors") return start_vectors();
  const std::string prefix = "epoch ";
  long long number = 0;
  if (name.rfind(prefix, 0) != 0 || !parse_whole(name.substr(prefix.size()), 0, 2147483647, number))
    return std::nullopt;
  // One spelling per epoch: "epoch 012" names no model.
  if (name != prefix + std::to_string(number)) return std::nullopt;
  return of(static_cast<int>(number));
}

}  // namespace kgsparse
