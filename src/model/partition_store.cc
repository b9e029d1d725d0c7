/*
 * Keeps a partitioned training run on disk as flat binary files in one folder: the triples grouped
 * by bucket, partition rows by generation, bucket results by round, and one round record. Each
 * format opens with its own eight-byte magic and a small header, which the readers compare with
 * this run's partitioning, relation count or vector size before they hand data back. Writers go
 * through AtomicFile; readers open the file anew on each call. The bucket offsets are the one
 * piece of state that changes after construction: write_buckets or open_buckets has to fill them
 * before bucket_triples or read_bucket is called.
 */
#include "model/partition_store.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "util/atomic_file.h"
#include "util/error.h"

namespace kgsparse {

namespace {

// The zero byte is spelled out so that each array is exactly eight bytes, all of which are written
// and compared. The four differ, so a file of one kind is refused when read as another.
constexpr char kBucketMagic[8] = {'K', 'G', 'S', 'B', 'K', 'T', '1', '\0'};
constexpr char kPartitionMagic[8] = {'K', 'G', 'S', 'P', 'R', 'T', '1', '\0'};
constexpr char kRecordMagic[8] = {'K', 'G', 'S', 'R', 'N', 'D', '1', '\0'};
constexpr char kResultMagic[8] = {'K', 'G', 'S', 'R', 'E', 'S', '1', '\0'};

// Closes files that were opened for reading, where the result of fclose carries no lost data.
// unique_ptr doesn't call it for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using ReadFile = std::unique_ptr<FILE, FileCloser>;

ReadFile open_for_reading(const std::string& path) {
  ReadFile f(std::fopen(path.c_str(), "rb"));
  if (!f) throw Error(ErrorKind::file, path + ": cannot open: " + std::strerror(errno));
  return f;
}

// A short write is handed to file.check() to report. The test for zero bytes keeps the possibly
// null data pointer of an empty vector or span away from fwrite.
void write_bytes(const AtomicFile& file, const void* data, std::size_t bytes) {
  if (bytes > 0 && std::fwrite(data, 1, bytes, file.get()) != bytes) file.check();
}

// Fills data completely or throws, so callers never go on with half a value. Asking for zero bytes
// succeeds without touching the file.
void read_bytes(FILE* f, const std::string& path, void* data, std::size_t bytes) {
  if (bytes > 0 && std::fread(data, 1, bytes, f) != bytes)
    throw Error(ErrorKind::file, path + ": cannot read: the file ends early or cannot be read");
}

// Each value goes out as four bytes in the order of the list, which read_ints relies on to give
// the header back by index.
void write_ints(const AtomicFile& file, std::initializer_list<std::int32_t> values) {
  for (std::int32_t v : values) write_bytes(file, &v, sizeof v);
}

std::vector<std::int32_t> read_ints(FILE* f, const std::string& path, int count) {
  std::vector<std::int32_t> values(static_cast<std::size_t>(count));
  read_bytes(f, path, values.data(), values.size() * sizeof(std::int32_t));
  return values;
}

// The bytes of the open file f from where it stands to its end.
std::int64_t bytes_left(FILE* f, const std::string& path) {
  // The size is found by seeking to the end, and the position is then put back, because callers go
  // on reading from where they stood.
  const off_t at = ftello(f);
  if (at < 0 || fseeko(f, 0, SEEK_END) != 0)
    throw Error(ErrorKind::file, path + ": cannot read: " + std::strerror(errno));
  const off_t end = ftello(f);
  if (end < at || fseeko(f, at, SEEK_SET) != 0)
    throw Error(ErrorKind::file, path + ": cannot read: " + std::strerror(errno));
  return static_cast<std::int64_t>(end - at);
}

// Taking the array by reference to its eight elements makes a magic of another length fail to
// compile. A file shorter than eight bytes fails in read_bytes as a file error, a wrong magic as a
// state error.
void check_magic(FILE* f, const std::string& path, const char (&magic)[8]) {
  char found[8];
  read_bytes(f, path, found, sizeof found);
  if (std::memcmp(found, magic, sizeof found) != 0)
    throw Error(ErrorKind::state, path + ": not a file of a partitioned run");
}

}  // namespace

PartitionStore::PartitionStore(std::string folder, Partitioning partitioning, int relations, int size)
    : folder_(std::move(folder)), partitioning_(partitioning), relations_(relations), size_(size) {
  // With an error code, create_directories reports failure without throwing, so the message can
  // name the folder. A folder that is already there is no error.
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (error || !std::filesystem::is_directory(folder_))
    throw Error(folder_ +
                ": cannot make the partitions' folder: " + (error ? error.message() : "it exists and is not a folder"));
}

std::string PartitionStore::buckets_path() const { return folder_ + "/buckets"; }

// The generation is part of the name, so writing a new one leaves the older rows in place until
// they are removed. remove_partitions parses this same form, so the two must change together.
std::string PartitionStore::partition_path(int p, std::int64_t g) const {
  return folder_ + "/entities." + std::to_string(p) + "." + std::to_string(g);
}

std::string PartitionStore::record_path() const { return folder_ + "/round"; }

// The three lists must be equally long, and the ids must be ones the partitioning knows. It also
// leaves begins_ filled, so the buckets can be read afterwards without open_buckets.
void PartitionStore::write_buckets(std::span<const int> heads, std::span<const int> relations,
                                   std::span<const int> tails) {
  const int parts = partitioning_.parts();
  const std::size_t buckets = static_cast<std::size_t>(parts) * parts;
  // Counting, then placing each triple at its bucket's next index, keeps
  // the file order within a bucket.
  std::vector<int> bucket_of(heads.size());
  // Counts go one slot to the right, so the running sum turns them into starts. With 2 partitions
  // and triples in buckets 0, 2, 0, 3 the counts are {0, 2, 0, 1, 1} and the sums {0, 2, 2, 3, 4}:
  // bucket 1 is empty, and the triples land at 0, 2, 1 and 3.
  begins_.assign(buckets + 1, 0);
  for (std::size_t i = 0; i < heads.size(); ++i) {
    bucket_of[i] = partitioning_.of(heads[i]) * parts + partitioning_.of(tails[i]);
    ++begins_[bucket_of[i] + 1];
  }
  for (std::size_t b = 0; b < buckets; ++b) begins_[b + 1] += begins_[b];
  // A copy, since placing advances these indices while begins_ must keep the starts. The last
  // entry is the total and starts no bucket, so it is left out.
  std::vector<std::int64_t> next(begins_.begin(), begins_.end() - 1);
  std::vector<BucketTriple> placed(heads.size());
  for (std::size_t i = 0; i < heads.size(); ++i) placed[next[bucket_of[i]]++] = {heads[i], relations[i], tails[i]};

  AtomicFile file(buckets_path());
  write_bytes(file, kBucketMagic, sizeof kBucketMagic);
  write_ints(file, {parts, partitioning_.entities(), relations_});
  write_bytes(file, begins_.data(), begins_.size() * sizeof(std::int64_t));
  // The triples are written as one block of memory, so the struct may hold nothing but its three
  // ints: padding or a new field would change the file's layout.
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
  // The partition count must be known to match before the offsets are read, as it decides how many
  // of them there are.
  if (header[0] != parts || header[1] != partitioning_.entities() || header[2] != relations_)
    throw Error(path + ": holds " + std::to_string(header[0]) + " partitions of " + std::to_string(header[1]) +
                " entities and " + std::to_string(header[2]) + " relations, this run " + std::to_string(parts) +
                " of " + std::to_string(partitioning_.entities()) + " and " + std::to_string(relations_));
  begins_.assign(static_cast<std::size_t>(parts) * parts + 1, 0);
  read_bytes(f.get(), path, begins_.data(), begins_.size() * sizeof(std::int64_t));
  // Offsets that never fall, together with the check below that they start at 0 and end at the
  // triple count, put every bucket's range inside the file. Four triples, for example, leave 48
  // bytes, so the last offset must be 4.
  for (std::size_t b = 0; b + 1 < begins_.size(); ++b)
    if (begins_[b] < 0 || begins_[b + 1] < begins_[b]) throw Error(path + ": the buckets' offsets are out of order");
  const std::int64_t left = bytes_left(f.get(), path);
  if (begins_.front() != 0 || left % static_cast<std::int64_t>(sizeof(BucketTriple)) != 0 ||
      begins_.back() != left / static_cast<std::int64_t>(sizeof(BucketTriple)))
    throw Error(ErrorKind::state, path + ": the buckets' offsets do not count the triples the file holds");
}

// Buckets are numbered row by row, head partition first, as write_buckets numbers them: with 3
// partitions, bucket (1, 2) is 1 * 3 + 2 = 5.
std::int64_t PartitionStore::bucket_triples(Bucket b) const {
  const std::size_t at = static_cast<std::size_t>(b.head) * partitioning_.parts() + b.tail;
  return begins_[at + 1] - begins_[at];
}

std::vector<BucketTriple> PartitionStore::read_bucket(Bucket b) const {
  const std::string path = buckets_path();
  ReadFile f = open_for_reading(path);
  const std::size_t at = static_cast<std::size_t>(b.head) * partitioning_.parts() + b.tail;
  // The triples start after the magic, three ints and the offsets. With 2 partitions that is 8 +
  // 12 + 5 * 8 = 60 bytes, so a bucket that begins at triple 2 is read from byte 60 + 2 * 12 = 84.
  const long header =
      static_cast<long>(sizeof kBucketMagic + 3 * sizeof(std::int32_t) + begins_.size() * sizeof(std::int64_t));
  std::vector<BucketTriple> triples(static_cast<std::size_t>(bucket_triples(b)));
  if (fseeko(f.get(), header + begins_[at] * static_cast<off_t>(sizeof(BucketTriple)), SEEK_SET) != 0)
    throw Error(ErrorKind::file, path + ": cannot read: " + std::strerror(errno));
  read_bytes(f.get(), path, triples.data(), triples.size() * sizeof(BucketTriple));
  // The range test comes first, so partitioning_.of is not asked about an id outside the entities.
  const auto in = [&](int e, int p) { return e >= 0 && e < partitioning_.entities() && partitioning_.of(e) == p; };
  for (const BucketTriple& x : triples)
    if (!in(x.head, b.head) || !in(x.tail, b.tail) || x.relation < 0 || x.relation >= relations_)
      throw Error(ErrorKind::state, path + ": a triple of bucket (" + std::to_string(b.head) + ", " +
                                        std::to_string(b.tail) + ") lies outside its partitions or relations");
  return triples;
}

// A partition's rows are written often (every round) and superseded soon:
// left to the system to write out, most never reach the disk. A process
// that stops loses nothing; a machine that stops may lose rows that the
// last records name, which a continue finds short or missing and refuses.
void PartitionStore::write_partition(int p, std::int64_t g, std::span<const double> rows) const {
  AtomicFile file(partition_path(p, g), AtomicFile::Sync::left_to_system);
  write_bytes(file, kPartitionMagic, sizeof kPartitionMagic);
  // The generation is not in the header, so the file's name alone tells which one it holds.
  write_ints(file, {partitioning_.parts(), p, partitioning_.first(p), partitioning_.size(p), size_});
  // The caller must pass size(p) * size_ values, the number read_partition will ask for; fewer
  // make that read fail.
  write_bytes(file, rows.data(), rows.size_bytes());
  file.check();
  file.finish();
}

void PartitionStore::read_partition(int p, std::int64_t g, std::span<double> rows) const {
  const std::string path = partition_path(p, g);
  ReadFile f = open_for_reading(path);
  check_magic(f.get(), path, kPartitionMagic);
  const std::vector<std::int32_t> header = read_ints(f.get(), path, 5);
  if (header[0] != partitioning_.parts() || header[1] != p || header[2] != partitioning_.first(p) ||
      header[3] != partitioning_.size(p) || header[4] != size_)
    throw Error(ErrorKind::state,
                path + ": holds another partition or size than this run's partition " + std::to_string(p));
  // The span has to match exactly, since its length decides how many bytes are read.
  if (rows.size() != static_cast<std::size_t>(partitioning_.size(p)) * size_)
    throw Error(path + ": the rows asked for are not the partition's");
  read_bytes(f.get(), path, rows.data(), rows.size_bytes());
}

// keep needs one entry for each partition. Paths are collected first and removed after the walk,
// because it is unspecified whether a directory iterator notices changes made under it. Failed
// removals are passed over, so a leftover file stays until a later call.
void PartitionStore::remove_partitions(const std::vector<std::int64_t>& keep, bool newer_too) const {
  namespace fs = std::filesystem;
  std::error_code error;
  std::vector<fs::path> gone;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("entities.", 0) != 0) continue;
    // entities.P.G, or a temporary file beside one.
    int p = -1;
    long long g = -1;
    int end = 0;
    // %n stores how many characters were read and doesn't count towards the 2, so comparing it
    // with the name's length rejects anything trailing: "entities.1.7" ends at 12 of 12,
    // "entities.1.7.tmp" at 12 of 16. The bounds on p guard the index into keep.
    const bool plain = std::sscanf(name.c_str(), "entities.%d.%lld%n", &p, &g, &end) == 2 &&
                       end == static_cast<int>(name.size()) && p >= 0 && p < partitioning_.parts();
    // With keep[p] at 7, generation 6 goes, 7 stays, and 8 goes only with newer_too. Names that
    // aren't plain, including those of partitions this run doesn't have, also go only with
    // newer_too.
    if (plain ? g < keep[p] || (newer_too && g > keep[p]) : newer_too) gone.push_back(entry.path());
  }
  for (const fs::path& path : gone) fs::remove(path, error);
}

void PartitionStore::remove_partition(int p, std::int64_t g) const {
  std::error_code error;
  // The error code keeps this from throwing for a file system error, and a file that is already
  // gone isn't one.
  std::filesystem::remove(partition_path(p, g), error);
}

std::string PartitionStore::bucket_result_path(std::int64_t round, Bucket b) const {
  return folder_ + "/result." + std::to_string(round) + "." + std::to_string(b.head) + "." + std::to_string(b.tail);
}

// The result needs at least one value: read_bucket_result uses an empty list for "no result" and
// refuses a stored count of 0.
void PartitionStore::write_bucket_result(std::int64_t round, Bucket b, std::span<const double> result) const {
  AtomicFile file(bucket_result_path(round, b));
  const std::int64_t count = static_cast<std::int64_t>(result.size());
  write_bytes(file, kResultMagic, sizeof kResultMagic);
  write_ints(file, {partitioning_.parts(), b.head, b.tail});
  write_bytes(file, &round, sizeof round);
  write_bytes(file, &count, sizeof count);
  write_bytes(file, result.data(), result.size_bytes());
  file.check();
  file.finish();
}

std::vector<double> PartitionStore::read_bucket_result(std::int64_t round, Bucket b) const {
  const std::string path = bucket_result_path(round, b);
  std::error_code error;
  // No file is an ordinary answer here, meaning the bucket left no result, so it is told apart
  // from a file that exists but can't be read, which throws.
  if (!std::filesystem::exists(path, error)) return {};
  ReadFile f = open_for_reading(path);
  check_magic(f.get(), path, kResultMagic);
  const std::vector<std::int32_t> header = read_ints(f.get(), path, 3);
  std::int64_t at = -1, count = -1;
  read_bytes(f.get(), path, &at, sizeof at);
  read_bytes(f.get(), path, &count, sizeof count);
  if (header[0] != partitioning_.parts() || header[1] != b.head || header[2] != b.tail || at != round || count < 1)
    throw Error(ErrorKind::state, path + ": holds the result of another bucket or round");
  // The count is compared with the bytes really present before the vector is made, so a damaged
  // count can't ask for a huge allocation.
  const std::int64_t left = bytes_left(f.get(), path);
  constexpr std::int64_t kValue = sizeof(double);
  if (left % kValue != 0 || count != left / kValue)
    throw Error(ErrorKind::file, path + ": the result's count is not the values the file holds");
  std::vector<double> result(static_cast<std::size_t>(count));
  read_bytes(f.get(), path, result.data(), result.size() * sizeof(double));
  return result;
}

void PartitionStore::remove_bucket_results(std::int64_t round, bool temporary_too) const {
  namespace fs = std::filesystem;
  std::error_code error;
  std::vector<fs::path> gone;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("result.", 0) != 0) continue;
    long long g = -1;
    int p = -1, q = -1, end = 0;
    const bool plain = std::sscanf(name.c_str(), "result.%lld.%d.%d%n", &g, &p, &q, &end) == 3 &&
                       end == static_cast<int>(name.size());
    // Results of this round and later ones stay, since a continue may still read them: with round
    // 12, "result.11.0.3" goes and "result.12.0.3" stays.
    if (plain ? g < round : temporary_too) gone.push_back(entry.path());
  }
  for (const fs::path& path : gone) fs::remove(path, error);
}

namespace {

void write_doubles(const AtomicFile& file, const double* values, std::size_t count) {
  write_bytes(file, values, count * sizeof(double));
}

// The bytes are copied as they lie in memory, so T must be a plain value type, and its width
// becomes part of the file format.
template <typename T>
void write_value(const AtomicFile& file, T value) {
  write_bytes(file, &value, sizeof value);
}

// T has to be named at the call and must be the type that was written at this place; another width
// would shift everything after it.
template <typename T>
T read_value(FILE* f, const std::string& path) {
  T value{};
  read_bytes(f, path, &value, sizeof value);
  return value;
}

}  // namespace

// Fields carry no tags, so their order and types must match read_record exactly. The lengths of
// the generations and the three tables aren't stored either: they must fit this store's partition
// count, relation count and vector size.
void PartitionStore::write_record(const RoundRecord& r) const {
  AtomicFile file(record_path());
  write_bytes(file, kRecordMagic, sizeof kRecordMagic);
  write_ints(file,
             {partitioning_.parts(), partitioning_.entities(), relations_, r.size, r.method, r.batches, r.save_every});
  write_value(file, r.seed);
  write_value(file, r.rate);
  write_value(file, r.margin);
  write_value(file, r.inputs);
  write_value(file, r.rounds_done);
  write_value(file, r.epoch_loss);
  write_value(file, r.random_values);
  write_bytes(file, r.generations.data(), r.generations.size() * sizeof(std::int64_t));
  write_doubles(file, r.relation2vec.data(), r.relation2vec.count());
  write_doubles(file, r.A_h.data(), r.A_h.count());
  write_doubles(file, r.A_t.data(), r.A_t.count());
  file.check();
  file.finish();
}

RoundRecord PartitionStore::read_record() const {
  const std::string path = record_path();
  ReadFile f = open_for_reading(path);
  check_magic(f.get(), path, kRecordMagic);
  const std::vector<std::int32_t> header = read_ints(f.get(), path, 7);
  // Only the settings that decide the layout of the rest are compared here. The others, such as
  // the method, seed and rate, are returned for the caller to compare.
  if (header[0] != partitioning_.parts() || header[1] != partitioning_.entities() || header[2] != relations_ ||
      header[3] != size_)
    throw Error(ErrorKind::state, path + ": the run was made with " + std::to_string(header[0]) + " partitions of " +
                                      std::to_string(header[1]) + " entities, " + std::to_string(header[2]) +
                                      " relations and size " + std::to_string(header[3]) + ", this run has " +
                                      std::to_string(partitioning_.parts()) + ", " +
                                      std::to_string(partitioning_.entities()) + ", " + std::to_string(relations_) +
                                      " and " + std::to_string(size_));
  RoundRecord r;
  r.size = header[3];
  r.method = header[4];
  r.batches = header[5];
  r.save_every = header[6];
  r.seed = read_value<std::uint32_t>(f.get(), path);
  r.rate = read_value<double>(f.get(), path);
  r.margin = read_value<double>(f.get(), path);
  r.inputs = read_value<std::uint64_t>(f.get(), path);
  r.rounds_done = read_value<std::int64_t>(f.get(), path);
  r.epoch_loss = read_value<double>(f.get(), path);
  r.random_values = read_value<std::uint64_t>(f.get(), path);
  // One generation per partition, as many as the header check has confirmed. With 5 rounds done,
  // {5, 4} passes the test below, while {6, 4} is refused because no sixth round was committed.
  r.generations.resize(static_cast<std::size_t>(partitioning_.parts()));
  read_bytes(f.get(), path, r.generations.data(), r.generations.size() * sizeof(std::int64_t));
  // A partition's rows are of the round that last trained it.
  for (std::int64_t g : r.generations)
    if (r.rounds_done < 0 || g < 0 || g > r.rounds_done)
      throw Error(ErrorKind::state, path + ": a round record of " + std::to_string(r.rounds_done) +
                                        " rounds done names rows of generation " + std::to_string(g));
  // Gives the tables their shape, so that count() yields the number of values to read; the zeros
  // and identities are then overwritten from the file.
  r.relation2vec.assign(relations_, size_, 0.0);
  r.A_h.assign_identity(relations_, size_, size_);
  r.A_t.assign_identity(relations_, size_, size_);
  read_bytes(f.get(), path, r.relation2vec.data(), r.relation2vec.count() * sizeof(double));
  read_bytes(f.get(), path, r.A_h.data(), r.A_h.count() * sizeof(double));
  read_bytes(f.get(), path, r.A_t.data(), r.A_t.count() * sizeof(double));
  return r;
}

}  // namespace kgsparse
