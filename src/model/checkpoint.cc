/*
 * Stores a training state as one file and reads it back: a text header, the raw bytes of the four
 * parameter tables, and an end line with a checksum of all that precedes it. Writer and reader
 * share the field names, the table order and the trailer's fixed length, so a change to one needs
 * the same change in the other. The reader tests the start line, trailer and checksum before it
 * parses the header, then holds the header's counts against the bytes present before it allocates
 * tables.
 */
#include "model/checkpoint.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "util/atomic_file.h"
#include "util/error.h"
#include "util/fnv_hash.h"
#include "util/shape_limits.h"

namespace kgsparse {

Checkpoint resume_point;

namespace {

// Written as the first line and compared in full by both readers, so changing this text makes
// existing checkpoints unreadable.
constexpr char kMagic[] = "kgsparse checkpoint 1\n";

std::string header_text(const Checkpoint& c) {
  char line[160];
  std::string text = kMagic;
  auto add = [&](const char* key, const std::string& value) { text += std::string(key) + " " + value + "\n"; };
  add("epoch", std::to_string(c.epoch));
  add("seed", std::to_string(c.seed));
  add("random_values", std::to_string(c.random_values));
  add("size", std::to_string(c.size));
  // Hexadecimal floating point keeps the bits of the double, so strtod gives back the same value;
  // a short decimal form could round it and alter a resumed run.
  std::snprintf(line, sizeof line, "%a", c.rate);
  add("rate", line);
  std::snprintf(line, sizeof line, "%a", c.margin);
  add("margin", line);
  add("method", std::to_string(c.method));
  add("save_every", std::to_string(c.save_every));
  add("batches", std::to_string(c.batches));
  add("epochs", std::to_string(c.epochs));
  add("keep_last", std::to_string(c.keep_last));
  // Written just when set: the reader takes the key's presence as true and does not look at the
  // value. Without the line, the field keeps its default.
  if (c.start_matrices) add("start_matrices", "1");
  if (c.self_negatives != 0) {
    std::snprintf(line, sizeof line, "%a", c.self_negatives);
    add("self_negatives", line);
  }
  add("data", c.data_dir);
  add("relation_num", std::to_string(c.relation_num));
  add("entity_num", std::to_string(c.entity_num));
  std::snprintf(line, sizeof line, "%016" PRIx64, c.inputs);
  add("inputs", line);
  std::string saved;
  for (int e : c.saved) {
    if (!saved.empty()) saved += ' ';
    saved += std::to_string(e);
  }
  add("saved", saved);
  // This line marks where text ends and binary begins; the first parameter byte follows its
  // newline directly.
  return text + "parameters\n";
}

// Writes bytes to the file and adds them to the running checksum.
void put(AtomicFile& file, const char* bytes, std::size_t n, std::uint64_t& h) {
  // An empty table adds nothing to the file or the checksum, and its data pointer is not passed
  // on.
  if (n == 0) return;
  std::fwrite(bytes, 1, n, file.get());
  h = fnv1a(bytes, n, h);
}

template <class Table>
void put_table(AtomicFile& file, const Table& table, std::uint64_t& h) {
  // The doubles go out in the machine's own representation, so the file suits machines that share
  // its byte order and double format.
  put(file, reinterpret_cast<const char*>(table.data()), table.count() * sizeof(double), h);
}

[[noreturn]] void damaged(const std::string& path, const std::string& why) {
  throw Error(path + ": not a usable checkpoint: " + why);
}

// The header's "key value" lines into c; keys it does not know are skipped.
void read_header(const std::string& text, Checkpoint& c) {
  std::istringstream header(text);
  for (std::string line; std::getline(header, line);) {
    // Fields are split at whitespace, except for the data folder, which takes the rest of the line
    // after the 5 characters of "data " so that a path with spaces survives.
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "epoch")
      fields >> c.epoch;
    else if (key == "seed")
      fields >> c.seed;
    else if (key == "random_values")
      fields >> c.random_values;
    else if (key == "size")
      fields >> c.size;
    else if (key == "rate") {
      // Read as a string and passed to strtod, because extracting a double from a stream does not
      // dependably accept the hexadecimal form.
      std::string v;
      fields >> v;
      c.rate = std::strtod(v.c_str(), nullptr);
    } else if (key == "margin") {
      std::string v;
      fields >> v;
      c.margin = std::strtod(v.c_str(), nullptr);
    } else if (key == "method")
      fields >> c.method;
    else if (key == "save_every")
      fields >> c.save_every;
    else if (key == "batches")
      fields >> c.batches;
    else if (key == "epochs")
      fields >> c.epochs;
    else if (key == "keep_last")
      fields >> c.keep_last;
    else if (key == "start_matrices")
      c.start_matrices = true;
    else if (key == "self_negatives") {
      std::string v;
      fields >> v;
      c.self_negatives = std::strtod(v.c_str(), nullptr);
    }
    else if (key == "data")
      c.data_dir = line.size() > 5 ? line.substr(5) : "";
    else if (key == "relation_num")
      fields >> c.relation_num;
    else if (key == "entity_num")
      fields >> c.entity_num;
    else if (key == "inputs") {
      std::string v;
      fields >> v;
      c.inputs = std::strtoull(v.c_str(), nullptr, 16);
    } else if (key == "saved")
      for (int e; fields >> e;) c.saved.push_back(e);
  }
}

}  // namespace

void write_checkpoint(const std::string& path, const Checkpoint& c) {
  AtomicFile file(path);
  // The checksum starts from this offset and is carried through each put, so it equals one pass
  // over the joined bytes, which is how read_checkpoint computes it.
  std::uint64_t h = kFnvOffset;
  std::string text = header_text(c);
  put(file, text.data(), text.size(), h);
  put_table(file, c.relation2vec, h);
  put_table(file, c.entity2vec, h);
  put_table(file, c.A_h, h);
  put_table(file, c.A_t, h);
  char end[64];
  // Written past put, so neither the end line nor the newline before it enters the checksum. The
  // 16 padded digits give the trailer a fixed length, which the reader relies on.
  int n = std::snprintf(end, sizeof end, "\nend %016" PRIx64 "\n", h);
  std::fwrite(end, 1, static_cast<std::size_t>(n), file.get());
  file.finish();
}

// Reads just the top of the file to learn the epoch; it tests neither checksum nor parameters, so
// a result here does not mean that read_checkpoint will accept the file.
int checkpoint_epoch(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line + "\n" != kMagic)
    throw Error(path + ": not a usable checkpoint: it does not start as one");
  // The space in "epoch " keeps the "epochs" line from matching, and stopping at the parameters
  // line keeps the search out of the binary data.
  while (std::getline(in, line) && line != "parameters")
    if (line.rfind("epoch ", 0) == 0) return std::atoi(line.c_str() + 6);
  throw Error(path + ": not a usable checkpoint: it names no epoch");
}

Checkpoint read_checkpoint(const std::string& path) {
  std::error_code error;
  if (std::filesystem::exists(path, error) && !std::filesystem::is_regular_file(path, error))
    throw Error(ErrorKind::file, path + ": cannot open the checkpoint to resume from: it is not a regular file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw file_error(path, "cannot open the checkpoint to resume from");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.compare(0, std::strlen(kMagic), kMagic) != 0) damaged(path, "it does not start as one");
  // Searched from the back, because the parameter bytes may happen to contain the same text. The
  // trailer is 5 + 16 + 1 = 22 bytes and must reach exactly to the end of the file, so a cut or
  // extended file fails here.
  std::size_t end = bytes.rfind("\nend ");
  if (end == std::string::npos || bytes.size() != end + 5 + 16 + 1) damaged(path, "it has no end line (truncated?)");
  std::uint64_t stored = std::strtoull(bytes.substr(end + 5, 16).c_str(), nullptr, 16);
  if (stored != fnv1a(bytes.data(), end, kFnvOffset)) damaged(path, "its checksum does not match (damaged)");

  Checkpoint c;
  std::size_t body = bytes.find("parameters\n");
  read_header(bytes.substr(std::strlen(kMagic), body - std::strlen(kMagic)), c);
  // Negative counts must be refused before the conversions to unsigned below, which would turn
  // them into huge values. Epoch -1 is allowed: it marks a checkpoint without parameters.
  if (c.size < 0 || c.size > kLargestSize || c.relation_num < 0 || c.entity_num < 0 || c.epoch < -1 ||
      c.save_every < 1 || c.batches < 1 || c.epochs < 0 || c.keep_last < 0)
    damaged(path, "its header is out of range");
  // The counts decide the allocation: check them against the bytes first.
  const std::uint64_t size = static_cast<std::uint64_t>(c.size);
  // Two vector tables and two matrices per relation. With 3 relations, 5 entities and size 2 that
  // is (3 + 5) * 2 + 2 * 3 * 4 = 40 doubles, or 320 bytes.
  const std::uint64_t values = c.epoch < 0 ? 0
                                           : (static_cast<std::uint64_t>(c.relation_num) + c.entity_num) * size +
                                                 2 * static_cast<std::uint64_t>(c.relation_num) * size * size;
  if (body == std::string::npos) damaged(path, "it has no parameters line");
  std::size_t at = body + std::strlen("parameters\n");
  // The first test keeps end - at from wrapping around, as both are unsigned; the remainder test
  // catches a stray part of a double that the division would drop.
  if (at > end || values != (end - at) / sizeof(double) || (end - at) % sizeof(double) != 0)
    damaged(path, "its parameters do not fit its header");
  if (c.epoch < 0) return c;
  c.relation2vec.assign(c.relation_num, c.size, 0.0);
  c.entity2vec.assign(c.entity_num, c.size, 0.0);
  // The identity merely gives the tables their shape here; the copy below overwrites it.
  c.A_h.assign_identity(c.relation_num, c.size, c.size);
  c.A_t.assign_identity(c.relation_num, c.size, c.size);
  // The order has to match the put_table calls in write_checkpoint, since nothing in the file
  // separates the tables.
  for (auto [data, n] :
       {std::pair{c.relation2vec.data(), c.relation2vec.count()}, std::pair{c.entity2vec.data(), c.entity2vec.count()},
        std::pair{c.A_h.data(), c.A_h.count()}, std::pair{c.A_t.data(), c.A_t.count()}}) {
    // Copied with memcpy because the header's length varies, so the doubles need not start at an
    // aligned address.
    std::memcpy(data, bytes.data() + at, n * sizeof(double));
    at += n * sizeof(double);
  }
  return c;
}

}  // namespace kgsparse
