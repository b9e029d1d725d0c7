#include "loading/vocabulary.h"

#include <cstdio>

#include "loading/globals.h"
#include "util/error.h"

int read_id_file(const InputFile& in, std::map<std::string, int>& ids) {
  int count = 0;
  int id = 0;
  while (scan_token(in, "record", count + 1L)) {
    if (std::fscanf(in.get(), "%d", &id) != 1) {
      in.check_read();
      warn(in.path() + ": record " + std::to_string(count + 1) + ": '" + buf +
           "' has no id after it; reading stopped there, the " + std::to_string(count) +
           " records before it stand");
      break;
    }
    if (count == 0 && std::string(buf).rfind("\xEF\xBB\xBF", 0) == 0)
      warn(in.path() + ": the first name begins with a UTF-8 byte order mark, which stays part of it "
           "(save the file without one)");
    ids[std::string(buf)] = id;
    ++count;
  }
  return count;
}

void check_ids(const InputFile& in, const std::map<std::string, int>& ids, int count) {
  for (const auto& [name, id] : ids)
    if (id < 0 || id >= count)
      throw Error(in.path() + ": '" + name + "' has id " + std::to_string(id) +
                  ", outside 0 to " + std::to_string(count - 1) + " (the file holds " +
                  std::to_string(count) + " records)");
}
