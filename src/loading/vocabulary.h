// Entity and relation id files: "name id" records separated by any whitespace.
#pragma once

#include <map>
#include <string>

#include "loading/token_scan.h"

namespace kgsparse {

// Names whose id was written beyond the int range -> the id as written.
using WideIds = std::map<std::string, std::string>;

// Reads records until a scan fails (end of input, a name without an id, or an
// id that is not an integer). A repeated name takes its later id. Returns the
// number of records read, which is the count, whatever the ids are. A scan
// that stops at a name is warned about: the records before it stand.
// Where wide is given, it takes the names whose (last) id was written
// beyond the int range, with that id as written: %d keeps only its low bits.
int read_id_file(const InputFile& in, std::map<std::string, int>& ids, WideIds* wide = nullptr);

// Throws Error when an id of the file lies outside 0 to count - 1, or was
// written beyond the int range (wide).
void check_ids(const InputFile& in, const std::map<std::string, int>& ids, int count, const WideIds& wide = {});

}  // namespace kgsparse
