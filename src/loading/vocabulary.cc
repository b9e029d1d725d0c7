/*
 * Fills a name-to-id map from a file of records, then holds the ids against the number of records
 * read. Reading accepts an id of any size, and the range test is left to check_ids, which needs
 * the count that read_id_file returned.
 */
#include "loading/vocabulary.h"

#include <climits>
#include <cstdio>

#include "loading/globals.h"
#include "util/error.h"

namespace kgsparse {

int read_id_file(const InputFile& in, std::map<std::string, int>& ids, WideIds* wide) {
  int count = 0;
  long id = 0;
  while (scan_token(in, "record", count + 1L)) {
    // "%ld" reads the characters "%d" reads; "%d" then keeps the low bits.
    if (std::fscanf(in.get(), "%ld", &id) != 1) {
      in.check_read();
      warn(in.path() + ": record " + std::to_string(count + 1) + ": '" + buf +
           "' has no id after it; reading stopped there, the " + std::to_string(count) + " records before it stand");
      break;
    }
    // The number scan leaves buf alone, so it still holds the name of this record.
    if (count == 0 && std::string(buf).rfind("\xEF\xBB\xBF", 0) == 0)
      warn(in.path() +
           ": the first name begins with a UTF-8 byte order mark, which stays part of it "
           "(save the file without one)");
    // A repeated name overwrites its id but still counts as a record: "a 0 b 1 a 2" gives two
    // entries and a count of 3, so id 2 is in range.
    ids[std::string(buf)] = static_cast<int>(id);
    if (wide != nullptr) {
      if (id < INT_MIN || id > INT_MAX)
        (*wide)[buf] = id == LONG_MAX || id == LONG_MIN ? std::string(id < 0 ? "-" : "") + "(more than 19 digits)"
                                                        : std::to_string(id);
      else
        wide->erase(buf);
    }
    ++count;
  }
  return count;
}

void check_ids(const InputFile& in, const std::map<std::string, int>& ids, int count, const WideIds& wide) {
  // These go first because the map holds just their low bits, which may look valid: 4294967297 is
  // stored as 1.
  for (const auto& [name, id] : wide)
    throw Error(in.path() + ": '" + name + "' has id " + id + ", outside 0 to " + std::to_string(count - 1) +
                " (the file holds " + std::to_string(count) + " records)");
  for (const auto& [name, id] : ids)
    if (id < 0 || id >= count)
      throw Error(in.path() + ": '" + name + "' has id " + std::to_string(id) + ", outside 0 to " +
                  std::to_string(count - 1) + " (the file holds " + std::to_string(count) + " records)");
}

}  // namespace kgsparse
