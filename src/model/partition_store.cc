#include "model/partition_store.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "util/atomic_file.h"
#include "util/error.h"

namespace kgsparse {

namespace {

constexpr char kBucketMagic[8] = {'K', 'G', 'S', 'B', 'K', 'T', '1', '\0'};
constexpr char kPartitionMagic[8] = {'K', 'G', 'S', 'P', 'R', 'T', '1', '\0'};

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using ReadFile = std::unique_ptr<FILE, FileCloser>;

ReadFile open_for_reading(const std::string& path) {
  ReadFile f(std::fopen(path.c_str(), "rb"));
  if (!f) throw Error(ErrorKind::file, path + ": cannot open: " + std::strerror(errno));
  return f;
}

void write_bytes(const AtomicFile& file, const void* data, std::size_t bytes) {
  if (bytes > 0 && std::fwrite(data, 1, bytes, file.get()) != bytes) file.check();
}

void read_bytes(FILE* f, const std::string& path, void* data, std::size_t bytes) {
  if (bytes > 0 && std::fread(data, 1, bytes, f) != bytes)
    throw Error(ErrorKind::file, path + ": cannot read: the file ends early or cannot be read");
}

void write_ints(const AtomicFile& file, std::initializer_list<std::int32_t> values) {
  for (std::int32_t v : values) write_bytes(file, &v, sizeof v);
}

std::vector<std::int32_t> read_ints(FILE* f, const std::string& path, int count) {
  std::vector<std::int32_t> values(static_cast<std::size_t>(count));
  read_bytes(f, path, values.data(), values.size() * sizeof(std::int32_t));
  return values;
}

void check_magic(FILE* f, const std::string& path, const char (&magic)[8]) {
  char found[8];
  read_bytes(f, path, found, sizeof found);
  if (std::memcmp(found, magic, sizeof found) != 0)
    throw Error(ErrorKind::state, path + ": not a file of a partitioned run");
}

}  // namespace

PartitionStore::PartitionStore(std::string folder, Partitioning partitioning, int relations, int size)
    : folder_(std::move(folder)), partitioning_(partitioning), relations_(relations), size_(size) {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (error || !std::filesystem::is_directory(folder_))
    throw Error(folder_ +
                ": cannot make the partitions' folder: " + (error ? error.message() : "it exists and is not a folder"));
}

std::string PartitionStore::buckets_path() const { return folder_ + "/buckets"; }

std::string PartitionStore::partition_path(int p) const { return folder_ + "/entities." + std::to_string(p); }

void PartitionStore::write_buckets(std::span<const int> heads, std::span<const int> relations,
                                   std::span<const int> tails) {
  const int parts = partitioning_.parts();
  const std::size_t buckets = static_cast<std::size_t>(parts) * parts;
  // Counting, then placing each triple at its bucket's next index, keeps
  // the file order within a bucket.
  std::vector<int> bucket_of(heads.size());
  begins_.assign(buckets + 1, 0);
  for (std::size_t i = 0; i < heads.size(); ++i) {
    bucket_of[i] = partitioning_.of(heads[i]) * parts + partitioning_.of(tails[i]);
    ++begins_[bucket_of[i] + 1];
  }
  for (std::size_t b = 0; b < buckets; ++b) begins_[b + 1] += begins_[b];
  std::vector<std::int64_t> next(begins_.begin(), begins_.end() - 1);
  std::vector<BucketTriple> placed(heads.size());
  for (std::size_t i = 0; i < heads.size(); ++i) placed[next[bucket_of[i]]++] = {heads[i], relations[i], tails[i]};

  AtomicFile file(buckets_path());
  write_bytes(file, kBucketMagic, sizeof kBucketMagic);
  write_ints(file, {parts, partitioning_.entities(), relations_});
  write_bytes(file, begins_.data(), begins_.size() * sizeof(std::int64_t));
  static_assert(sizeof(BucketTriple) == 3 * sizeof(std::int32_t));
  write_bytes(file, placed.data(), placed.size() * sizeof(BucketTriple));
  file.check();
  file.finish();
}

void PartitionStore::open_buckets() {
  const std::string path = buckets_path();
  ReadFile f = open_for_reading(path);
  check_magic(f.get(), path, kBucketMagic);
  const std::vector<std::int32_t> header = read_ints(f.get(), path, 3);
  const int parts = partitioning_.parts();
  if (header[0] != parts || header[1] != partitioning_.entities() || header[2] != relations_)
    throw Error(path + ": holds " + std::to_string(header[0]) + " partitions of " + std::to_string(header[1]) +
                " entities and " + std::to_string(header[2]) + " relations, this run " + std::to_string(parts) +
                " of " + std::to_string(partitioning_.entities()) + " and " + std::to_string(relations_));
  begins_.assign(static_cast<std::size_t>(parts) * parts + 1, 0);
  read_bytes(f.get(), path, begins_.data(), begins_.size() * sizeof(std::int64_t));
  for (std::size_t b = 0; b + 1 < begins_.size(); ++b)
    if (begins_[b] < 0 || begins_[b + 1] < begins_[b]) throw Error(path + ": the buckets' offsets are out of order");
}

std::int64_t PartitionStore::bucket_triples(Bucket b) const {
  const std::size_t at = static_cast<std::size_t>(b.head) * partitioning_.parts() + b.tail;
  return begins_[at + 1] - begins_[at];
}

std::vector<BucketTriple> PartitionStore::read_bucket(Bucket b) const {
  const std::string path = buckets_path();
  ReadFile f = open_for_reading(path);
  const std::size_t at = static_cast<std::size_t>(b.head) * partitioning_.parts() + b.tail;
  const long header =
      static_cast<long>(sizeof kBucketMagic + 3 * sizeof(std::int32_t) + begins_.size() * sizeof(std::int64_t));
  std::vector<BucketTriple> triples(static_cast<std::size_t>(bucket_triples(b)));
  if (fseeko(f.get(), header + begins_[at] * static_cast<off_t>(sizeof(BucketTriple)), SEEK_SET) != 0)
    throw Error(ErrorKind::file, path + ": cannot read: " + std::strerror(errno));
  read_bytes(f.get(), path, triples.data(), triples.size() * sizeof(BucketTriple));
  return triples;
}

void PartitionStore::write_partition(int p, std::span<const double> rows) const {
  AtomicFile file(partition_path(p));
  write_bytes(file, kPartitionMagic, sizeof kPartitionMagic);
  write_ints(file, {partitioning_.parts(), p, partitioning_.first(p), partitioning_.size(p), size_});
  write_bytes(file, rows.data(), rows.size_bytes());
  file.check();
  file.finish();
}

void PartitionStore::read_partition(int p, std::span<double> rows) const {
  const std::string path = partition_path(p);
  ReadFile f = open_for_reading(path);
  check_magic(f.get(), path, kPartitionMagic);
  const std::vector<std::int32_t> header = read_ints(f.get(), path, 5);
  if (header[0] != partitioning_.parts() || header[1] != p || header[2] != partitioning_.first(p) ||
      header[3] != partitioning_.size(p) || header[4] != size_)
    throw Error(path + ": holds another partition or size than this run's partition " + std::to_string(p));
  if (rows.size() != static_cast<std::size_t>(partitioning_.size(p)) * size_)
    throw Error(path + ": the rows asked for are not the partition's");
  read_bytes(f.get(), path, rows.data(), rows.size_bytes());
}

}  // namespace kgsparse
