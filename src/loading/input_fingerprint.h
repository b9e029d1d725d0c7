// The fingerprint of a data folder's input files, which a checkpoint keeps so
// that a resumed run is refused on other inputs.
#pragma once

#include <cstdint>
#include <string>

namespace kgsparse {

// FNV-1a over the bytes of the seven input files of data_dir, in a fixed
// order; throws Error when one cannot be read.
std::uint64_t fingerprint_inputs(const std::string& data_dir);

}  // namespace kgsparse
