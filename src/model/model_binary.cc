/*
 * Saves a model's four tables as one checksummed stream and loads them back. Writing is a single
 * pass: magic, header, then the values, rounded block by block and folded into a running checksum
 * that closes the stream. Reading has two entries over one table reader: the one by path first
 * holds the copy against its text files and answers false where those should be read instead,
 * while the one from a stream has no such fallback and throws. Both fill tables that the caller
 * has already sized.
 */
#include "model/model_binary.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "model/model.h"
#include "util/error.h"
#include "util/fixed6.h"

namespace kgsparse {

namespace {

constexpr char kMagic[] = "kgsparse model 2\n";
constexpr std::size_t kMagicBytes = 32;
constexpr std::size_t kBlockValues = 1 << 16;

// The checksum of the values, in the file's order: each value's 64 bits
// folded in, one step per value, and every step a one-to-one map of the
// sum so far, so that one value changed always changes it.
constexpr std::uint64_t kChecksumStart = 14695981039346656037ULL;

std::uint64_t fold(std::uint64_t h, const double* values, std::size_t count) {
  for (std::size_t v = 0; v < count; ++v) {
    std::uint64_t bits;
    std::memcpy(&bits, values + v, sizeof bits);
    // Multiplying by an odd number can be undone modulo 2^64, and so can the shift and xor after
    // it. The shift brings high bits down, which the product alone, carrying only upwards, would
    // not.
    h = (h ^ bits) * 1099511628211ULL;
    h ^= h >> 29;
  }
  return h;
}

// Writes count values from values, each as its text reads back, into the checksum too.
void write_values(FILE* out, const double* values, std::size_t count, std::uint64_t& checksum) {
  // With count 0 the block is empty, but the loop then never starts, so its step of block.size()
  // is never 0 while it runs. 100000 values go out as 65536 and then 34464.
  std::vector<double> block(std::min(count, kBlockValues));
  for (std::size_t at = 0; at < count; at += block.size()) {
    const std::size_t n = std::min(block.size(), count - at);
    // Rounded before the fold, so that the checksum covers the very bits written, which are the
    // bits a reader folds.
    for (std::size_t v = 0; v < n; ++v) block[v] = fixed6_value(values[at + v]);
    checksum = fold(checksum, block.data(), n);
    std::fwrite(block.data(), sizeof(double), n, out);
  }
}

void write_rows(FILE* out, const double* data, std::size_t rows, std::size_t stride, std::size_t length,
                std::uint64_t& checksum) {
  // Rows without a gap between them go out as one run; otherwise the stride skips what lies beyond
  // length. The checksum takes one value at a time, so both ways give the same sum.
  if (stride == length) return write_values(out, data, rows * length, checksum);
  for (std::size_t r = 0; r < rows; ++r) write_values(out, data + r * stride, length, checksum);
}

bool later(const struct timespec& a, const struct timespec& b) {
  // Equal times are not later: a text stamped at the same nanosecond as the copy still passes.
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

constexpr char kFirstMagic[] = "kgsparse model 1\n";

Error not_binary(const std::string& path) {
  return Error(path + ": not a binary model (a damaged file; remove it to read the text files)");
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Reads count doubles into values; throws Error naming path when the file
// ends early or a value is not finite.
void read_values(FILE* in, const std::string& path, double* values, std::size_t count) {
  if (std::fread(values, sizeof(double), count, in) != count)
    throw Error(path + ": the binary model ends early (a damaged file; remove it to read the text files)");
  // This comes before the checksum is compared, so a NaN or an infinity is an error even where
  // other wrong values would only make read_tables return false.
  for (std::size_t v = 0; v < count; ++v)
    if (!std::isfinite(values[v])) throw Error(path + ": holds a value that is not a finite number");
}

// The four tables and the checksum after the header; whether the values
// are those the checksum was written for.
bool read_tables(FILE* in, const std::string& path, Model& model) {
  // The values land in the model before the checksum is known: after false or a throw the tables
  // hold what the file gave, and the caller must fill them anew.
  read_values(in, path, model.relation2vec.data(), model.relation2vec.count());
  read_values(in, path, model.entity2vec.data(), model.entity2vec.count());
  read_values(in, path, model.A_h.data(), model.A_h.count());
  read_values(in, path, model.A_t.data(), model.A_t.count());
  std::uint64_t written = 0;
  if (std::fread(&written, sizeof written, 1, in) != 1) throw not_binary(path);
  // The same start and the same table order as in write_model_binary, since the sum depends on the
  // order of the values.
  std::uint64_t checksum = kChecksumStart;
  checksum = fold(checksum, model.relation2vec.data(), model.relation2vec.count());
  checksum = fold(checksum, model.entity2vec.data(), model.entity2vec.count());
  checksum = fold(checksum, model.A_h.data(), model.A_h.count());
  checksum = fold(checksum, model.A_t.data(), model.A_t.count());
  return checksum == written;
}

}  // namespace

void write_model_binary(FILE* out, const ModelBinaryShape& shape, const VectorTable& relation2vec,
                        const VectorTable& entity2vec, const MatrixTable& A_h, const MatrixTable& A_t) {
  char magic[kMagicBytes];
  std::memset(magic, ' ', sizeof magic);
  // The terminating zero is left out, so blanks follow the newline up to the 32 bytes.
  std::memcpy(magic, kMagic, sizeof kMagic - 1);
  std::fwrite(magic, 1, sizeof magic, out);
  // The readers take these by position: 0 to 3 are compared with the epoch and the model's shape,
  // 4 to 7 with the sizes of the text files.
  const std::int64_t header[8] = {shape.epoch,         shape.entities,      shape.relations,     shape.size,
                                  shape.text_bytes[0], shape.text_bytes[1], shape.text_bytes[2], shape.text_bytes[3]};
  std::fwrite(header, sizeof header[0], 8, out);
  const std::size_t size = static_cast<std::size_t>(shape.size);
  std::uint64_t checksum = kChecksumStart;
  write_rows(out, relation2vec.data(), shape.relations, relation2vec.dim(), size, checksum);
  write_rows(out, entity2vec.data(), shape.entities, entity2vec.dim(), size, checksum);
  for (const MatrixTable* A : {&A_h, &A_t})
    for (std::int64_t r = 0; r < shape.relations; ++r)
      write_rows(out, (*A)[static_cast<int>(r)][0], size, A->cols(), size, checksum);
  // Last, because it is known only once the values are out; so nothing needs seeking back, and out
  // may be a pipe.
  std::fwrite(&checksum, sizeof checksum, 1, out);
}

bool read_model_binary(const std::string& path, int epoch, const std::array<std::string, 4>& text_paths,
                       Model& model) {
  struct stat copy;
  // The status taken here also serves the time tests and the length test below.
  if (::stat(path.c_str(), &copy) != 0 || !S_ISREG(copy.st_mode)) return false;
  std::int64_t text_bytes[4];
  for (int f = 0; f < 4; ++f) {
    struct stat text;
    if (::stat(text_paths[f].c_str(), &text) != 0) return false;
    // A text written, or changed in any way (its time set back too), since
    // the copy was put in place: the trainer puts the copy in place last.
    if (later(text.st_mtim, copy.st_mtim) || later(text.st_ctim, copy.st_ctim)) return false;
    text_bytes[f] = text.st_size;
  }
  std::unique_ptr<FILE, FileCloser> in(std::fopen(path.c_str(), "rb"));
  if (!in) return false;
  char magic[kMagicBytes];
  std::int64_t header[8];
  if (std::fread(magic, 1, sizeof magic, in.get()) != sizeof magic) throw not_binary(path);
  // A copy of the first layout holds no checksum: the text serves.
  if (std::memcmp(magic, kFirstMagic, sizeof kFirstMagic - 1) == 0) return false;
  if (std::memcmp(magic, kMagic, sizeof kMagic - 1) != 0 || std::fread(header, sizeof header[0], 8, in.get()) != 8)
    throw not_binary(path);
  const std::int64_t size = model.size, entities = model.entities(), relations = model.relations();
  // Another epoch or shape is no damage, only a copy of another model, so the answer is false and
  // the tables stay untouched.
  if (header[0] != epoch || header[1] != entities || header[2] != relations || header[3] != size) return false;
  for (int f = 0; f < 4; ++f)
    if (header[4 + f] != text_bytes[f]) return false;
  // For size 2, 3 entities and 1 relation: (1 + 3) * 2 + 2 * 1 * 2 * 2 = 16 values, hence 32 + 64
  // + 128 + 8 = 232 bytes. The length must match exactly, so a longer file is refused as well,
  // before any table is written.
  const std::int64_t values = (relations + entities) * size + 2 * relations * size * size;
  const std::int64_t expected = static_cast<std::int64_t>(kMagicBytes + sizeof header) + values * 8 + 8;
  if (copy.st_size != expected)
    throw Error(path + ": holds " + std::to_string(copy.st_size) + " bytes, not the " + std::to_string(expected) +
                " of its shape (a damaged file; remove it to read the text files)");
  if (read_tables(in.get(), path, model)) return true;
  warn(path + ": its values are not those its checksum was written for (a damaged or replaced copy): the text "
              "files are read");
  return false;
}

void read_model_binary_stream(FILE* in, const std::string& what, int epoch, Model& model) {
  char magic[kMagicBytes];
  std::int64_t header[8];
  if (std::fread(magic, 1, sizeof magic, in) != sizeof magic || std::memcmp(magic, kMagic, sizeof kMagic - 1) != 0 ||
      std::fread(header, sizeof header[0], 8, in) != 8)
    throw Error(what + ": no binary model");
  // The text sizes in header[4] to header[7] are not looked at, as there are no text files here to
  // hold them against.
  if (header[0] != epoch || header[1] != model.entities() || header[2] != model.relations() || header[3] != model.size)
    throw Error(what + ": a model of epoch " + std::to_string(header[0]) + ", " + std::to_string(header[1]) +
                " entities, " + std::to_string(header[2]) + " relations and size " + std::to_string(header[3]) +
                ", not the one expected");
  if (!read_tables(in, what, model)) throw Error(what + ": the model's values are not those of its checksum");
}

}  // namespace kgsparse
