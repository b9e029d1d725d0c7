// Entity and relation id files: "name id" records separated by any whitespace.
#pragma once

#include <cstdio>
#include <map>
#include <string>

// Reads records until a scan fails (end of input, a name without an id, or an
// id that is not an integer). A repeated name takes its later id. Returns the
// number of records read, which is the count, whatever the ids are.
int read_id_file(FILE* in, std::map<std::string, int>& ids);
