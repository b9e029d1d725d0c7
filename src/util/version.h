// The version that every program answers --version with: the project's, as
// the build sets it.
#pragma once

namespace kgsparse {

#ifndef KGSPARSE_VERSION
#define KGSPARSE_VERSION "unknown"
#endif

inline constexpr const char* kKgsparseVersion = KGSPARSE_VERSION;

}  // namespace kgsparse
