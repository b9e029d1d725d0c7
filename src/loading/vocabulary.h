// Entity and relation id files: "name id" records separated by any whitespace.
#pragma once

#include <map>
#include <string>

#include "loading/token_scan.h"

// Reads records until a scan fails (end of input, a name without an id, or an
// id that is not an integer). A repeated name takes its later id. Returns the
// number of records read, which is the count, whatever the ids are. A scan
// that stops at a name is warned about: the records before it stand.
int read_id_file(const InputFile& in, std::map<std::string, int>& ids);

// Throws Error when an id of the file lies outside 0 to count - 1.
void check_ids(const InputFile& in, const std::map<std::string, int>& ids, int count);
