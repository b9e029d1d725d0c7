#include "model/partitioned_training.h"

#include <malloc.h>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "loading/globals.h"
#include "model/bucket_exchange.h"
#include "model/checkpoint.h"
#include "model/epoch_files.h"
#include "model/partition_store.h"
#include "model/round_spread.h"
#include "model/table_text.h"
#include "model/train.h"
#include "util/atomic_file.h"
#include "util/error.h"
#include "util/number_text.h"
#include "util/progress.h"
#include "util/random.h"
#include "util/side_task.h"
#include "util/value_writer.h"
#include "util/worker_pool.h"

namespace kgsparse {

namespace {

// The relations' parameters: what every bucket of a round starts from and
// what the round's buckets leave when combined.
struct RelationTables {
  VectorTable relation2vec;
  MatrixTable A_h;
  MatrixTable A_t;
};

RelationTables relation_tables_of(const Train& t) { return {t.relation2vec, t.A_h, t.A_t}; }

// A bucket's entities: partition head's, then (another) partition tail's.
struct LocalEntities {
  int head_first;  // global id of local 0
  int head_size;
  int tail_first;  // global id of local tail_offset
  int tail_size;
  int tail_offset;  // 0 for a diagonal bucket
  int count() const { return tail_offset == 0 ? head_size : head_size + tail_size; }
};

LocalEntities local_entities(const Partitioning& parts, Bucket b) {
  LocalEntities l{parts.first(b.head), parts.size(b.head), parts.first(b.tail), parts.size(b.tail), 0};
  if (b.tail != b.head) l.tail_offset = l.head_size;
  return l;
}

std::string bucket_name(Bucket b) { return "bucket (" + std::to_string(b.head) + ", " + std::to_string(b.tail) + ")"; }

// The bucket's triples in local ids, as the redraw test's set takes them.
std::vector<std::array<int, 3>> local_triples(const std::vector<BucketTriple>& triples, const LocalEntities& l) {
  std::vector<std::array<int, 3>> local;
  local.reserve(triples.size());
  for (const BucketTriple& x : triples)
    local.push_back({x.head - l.head_first, x.relation, x.tail - l.tail_first + l.tail_offset});
  return local;
}

// The training triples among a bucket's entities that a corrupted triple of
// the bucket can be, in local ids, for the redraw test: the bucket's own and,
// for two partitions, those of the two diagonal buckets (a replaced tail from
// the head partition makes a triple of (head, head), a replaced head from
// the tail partition one of (tail, tail)).
std::vector<std::array<int, 3>> redraw_triples(const PartitionStore& store, Bucket b, const LocalEntities& l,
                                               const std::vector<std::array<int, 3>>& own) {
  std::vector<std::array<int, 3>> known = own;
  if (l.tail_offset == 0) return known;
  for (Bucket d : {Bucket{b.head, b.head}, Bucket{b.tail, b.tail}}) {
    const int shift = d.head == b.head ? l.head_first : l.tail_first - l.tail_offset;
    for (const BucketTriple& x : store.read_bucket(d)) known.push_back({x.head - shift, x.relation, x.tail - shift});
  }
  return known;
}

// Refuses a bucket that the sampler could not train: batches larger than
// its entities, or a side whose redraw could not end (known, the bucket's
// redraw triples, names every one of its entities).
void check_bucket(Bucket b, std::size_t triples, const std::vector<std::array<int, 3>>& known, const LocalEntities& l,
                  int batches) {
  const long batch = static_cast<long>(triples) / batches;
  if (batch == 0) return;
  if (batch > l.count())
    throw Error(bucket_name(b) + ": " + std::to_string(triples) + " triples make batches of " + std::to_string(batch) +
                " samples, more than its " + std::to_string(l.count()) +
                " entities; give fewer -partitions or more -batches");
  auto check_side = [&](auto key, auto other, const char* what) {
    std::vector<std::array<int, 3>> sorted = known;
    std::sort(sorted.begin(), sorted.end(),
              [&](const auto& x, const auto& y) { return key(x) != key(y) ? key(x) < key(y) : other(x) < other(y); });
    sorted.erase(std::unique(sorted.begin(), sorted.end(),
                             [&](const auto& x, const auto& y) { return key(x) == key(y) && other(x) == other(y); }),
                 sorted.end());
    for (std::size_t i = 0, n = 0; i < sorted.size(); ++i) {
      n = (i > 0 && key(sorted[i]) == key(sorted[i - 1])) ? n + 1 : 1;
      if (static_cast<long>(n) >= l.count())
        throw Error(bucket_name(b) + ": every entity of its partitions is a known " + what +
                    " for one of its triples: no corrupted triple can be drawn for it");
    }
  };
  using T = std::array<int, 3>;
  check_side([](const T& x) { return std::pair(x[0], x[1]); }, [](const T& x) { return x[2]; }, "tail");
  check_side([](const T& x) { return std::pair(x[1], x[2]); }, [](const T& x) { return x[0]; }, "head");
}

// A bucket's result as every process takes it: its loss, its relations'
// count and ids, then each relation's vector, head and tail matrix.
using BucketResult = std::vector<double>;

// What a bucket trains on, read from the store: its triples and the redraw
// test's triples in local ids, and its partitions' rows.
struct BucketInputs {
  std::vector<std::array<int, 3>> triples;
  std::vector<std::array<int, 3>> known;
  VectorTable rows;
};

class PartitionedRun {
 public:
  // started_before: the partitions' folder stood before this run (read on
  // the first process).
  PartitionedRun(const RunSettings& s, Train& t, RoundSpread& spread, bool started_before)
      : started_before_(started_before),
        settings_(s),
        train_(t),
        spread_(spread),
        entities_(entity_num),
        store_(s.output_dir + "kgsparse.partitions", Partitioning(entity_num, s.partitions), relation_num, s.size),
        rounds_(bucket_rounds(s.partitions)),
        exchange_(sparse_id_l, sparse_id_r, s.size, s.size),
        seed_(s.seed),
        generations_(static_cast<std::size_t>(s.partitions), 0) {}

  void set_up();
  void run();

 private:
  void start_run();
  void continue_run();
  // Writes the record of the rounds done (the first process alone) and
  // drops the partition files it no longer names.
  void commit(double epoch_loss) const;
  double train_round(int epoch, const std::vector<Bucket>& round);
  // This process's buckets of the round, in their travelling form: those
  // they left before a stop, and the others trained now, one after another.
  // The next bucket's inputs are read, and the last one's rows and result
  // written, while a bucket trains; all are written when this returns.
  void own_results(int epoch, const std::vector<Bucket>& round, const std::vector<int>& owners,
                   const RelationTables& start, std::vector<std::vector<double>>& results);
  BucketInputs read_inputs(Bucket b) const;
  // Writes bucket b's trained rows as its partitions' next generation and,
  // with more than one partition, its result, before it drops its
  // partitions' rows of before.
  // The rows' table then goes to the spare ones.
  void write_outputs(Bucket b, VectorTable& rows, const std::vector<double>& result,
                     const std::vector<std::int64_t>& generations, std::int64_t rounds_done) const;
  // Whether buckets commit one by one: with one partition the bucket goes
  // on with the run's one sequence of the generator, which its result does
  // not keep, and the round's record alone commits.
  bool buckets_commit() const { return store_.partitioning().parts() > 1; }
  // Trains bucket b from the round's start; its rows are left in the
  // trainer's entity table.
  BucketResult train_bucket(int epoch, Bucket b, BucketInputs inputs, const RelationTables& start);
  BucketResult result_of(double loss, const std::vector<int>& relations) const;
  void take_result(const BucketResult& result, const RelationTables& start, RelationTables& combined,
                   std::vector<int>& taken) const;
  void scale_changes(const RelationTables& start, RelationTables& combined, const std::vector<int>& taken) const;
  void save_epoch(int epoch) const;
  // run.json of a run into an output folder that keeps its state, as the
  // plain run writes it: the tools load a partitioned run's model by it.
  void write_run_record(int epoch) const;
  long long samples_of(Bucket b) const { return store_.bucket_triples(b) / settings_.batches * settings_.batches; }
  unsigned long samples_per_epoch() const;

  bool started_before_;
  const RunSettings& settings_;
  Train& train_;
  RoundSpread& spread_;
  int entities_;  // of the graph; entity_num is the bucket's while it trains
  PartitionStore store_;
  std::vector<std::vector<Bucket>> rounds_;
  BucketExchange exchange_;
  int most_threads_ = 1;                   // that a bucket trained on
  unsigned int seed_;                      // of the run, or of the run continued
  std::vector<std::int64_t> generations_;  // per partition: of its current rows
  std::int64_t rounds_done_ = 0;
  double epoch_loss_ = 0;  // of the rounds of the current epoch done when the run started
  SideTask reader_;        // the next bucket's inputs
  SideTask writer_;        // the last bucket's rows and result
  // Tables of rows written out, for the next bucket's rows to be read into:
  // the same memory from bucket to bucket.
  mutable std::mutex spare_mutex_;
  mutable std::vector<VectorTable> spare_rows_;
};

void PartitionedRun::set_up() {
  if (settings_.partitions > entities_)
    throw Error("-partitions: " + std::to_string(settings_.partitions) + " partitions of " + std::to_string(entities_) +
                " entities: give at most one partition per entity");
  // What the first process finds decides for all: a record continues, a
  // run stopped before its first record starts again.
  std::vector<double> decision{0};
  if (spread_.rank() == 0 && settings_.resume) {
    std::error_code error;
    decision[0] = std::filesystem::exists(store_.record_path(), error) ? 1 : started_before_ ? 0 : -1;
  }
  spread_.share(0, decision);
  if (decision[0] < 0)
    throw Error(ErrorKind::state, store_.record_path() + ": no partitioned run to continue (-resume)");
  if (decision[0] > 0)
    continue_run();
  else
    start_run();
  // From here on the tables of the whole graph stay on disk.
  train_.entity2vec = VectorTable();
  train_.known_triples.clear();
  for (std::vector<int>* list : {&train_.triple_head, &train_.triple_tail, &train_.triple_relation})
    std::vector<int>().swap(*list);
  left_entity.clear();
  right_entity.clear();
}

// The first process writes the store and the record of no round done; the
// others read what it wrote.
void PartitionedRun::start_run() {
  train_.init(settings_.size, settings_.rate, settings_.margin, settings_.method);
  const Partitioning& parts = store_.partitioning();
  if (spread_.rank() == 0) {
    remove_stale_temporary_files(store_.folder());
    store_.remove_bucket_results(std::numeric_limits<std::int64_t>::max(), true);
    store_.write_buckets(train_.triple_head, train_.triple_relation, train_.triple_tail);
    for (const std::vector<Bucket>& round : rounds_)
      for (Bucket b : round) {
        const LocalEntities l = local_entities(parts, b);
        const std::vector<std::array<int, 3>> own = local_triples(store_.read_bucket(b), l);
        check_bucket(b, own.size(), redraw_triples(store_, b, l, own), l, settings_.batches);
      }
    for (int p = 0; p < parts.parts(); ++p) {
      const std::size_t begin = static_cast<std::size_t>(parts.first(p)) * settings_.size;
      const std::size_t count = static_cast<std::size_t>(parts.size(p)) * settings_.size;
      store_.write_partition(p, 0, {train_.entity2vec.data() + begin, count});
    }
    // Rows of another run that stood in the folder go.
    store_.remove_partitions(generations_, true);
    commit(0);
  }
  spread_.wait_for_all();
  if (spread_.rank() != 0) store_.open_buckets();
}

// Every process takes up the last committed round; the first removes what
// an uncommitted round left, before any process writes again.
void PartitionedRun::continue_run() {
  RoundRecord r = store_.read_record();
  store_.open_buckets();
  const std::string path = store_.record_path();
  std::error_code error;
  auto differs = [&](const std::string& what, const std::string& then, const std::string& now) {
    throw Error(ErrorKind::state, path + ": the run was made with " + what + " " + then + ", this run has " + now);
  };
  if ((r.method == 0) != (settings_.method == 0))
    differs("-method", std::to_string(r.method), std::to_string(settings_.method));
  if (r.batches != settings_.batches) differs("-batches", std::to_string(r.batches), std::to_string(settings_.batches));
  if (r.save_every != settings_.save_every)
    differs("-save-every", std::to_string(r.save_every), std::to_string(settings_.save_every));
  if (r.rate != settings_.rate) differs("-rate", format_double(r.rate), format_double(settings_.rate));
  if (r.margin != settings_.margin) differs("-margin", format_double(r.margin), format_double(settings_.margin));
  if (r.inputs != 0 && settings_.inputs != 0 && r.inputs != settings_.inputs)
    throw Error(ErrorKind::state,
                path + ": the input files in " + settings_.data_dir + " differ from those of the run");
  const std::int64_t rounds = static_cast<std::int64_t>(rounds_.size()) * settings_.epochs;
  if (r.rounds_done >= rounds)
    throw Error(ErrorKind::state, path + ": the run already ended after " + std::to_string(r.rounds_done) +
                                      " rounds; give a larger -epochs");
  seed_ = r.seed;
  rounds_done_ = r.rounds_done;
  epoch_loss_ = r.epoch_loss;
  generations_ = r.generations;
  train_.entity_dim = train_.relation_dim = settings_.size;
  train_.rate = settings_.rate;
  train_.margin = r.margin;
  train_.method = r.method;
  train_.relation2vec = std::move(r.relation2vec);
  train_.A_h = std::move(r.A_h);
  train_.A_t = std::move(r.A_t);
  // One partition goes on with the run's one sequence.
  restore_generator(seed_, r.random_values);
  if (spread_.rank() == 0) {
    // The buckets of the round under way that left their results have
    // their partitions' rows of after the round.
    std::vector<std::int64_t> current = generations_;
    if (buckets_commit())
      for (Bucket b : rounds_[static_cast<std::size_t>(rounds_done_) % rounds_.size()])
        if (std::filesystem::exists(store_.bucket_result_path(rounds_done_, b), error))
          current[b.head] = current[b.tail] = rounds_done_ + 1;
    store_.remove_partitions(current, true);
    store_.remove_bucket_results(rounds_done_, true);
    remove_stale_temporary_files(store_.folder());
  }
  spread_.wait_for_all();
}

void PartitionedRun::commit(double epoch_loss) const {
  if (spread_.rank() != 0) return;
  RoundRecord r;
  r.size = settings_.size;
  r.method = train_.method;
  r.batches = settings_.batches;
  r.save_every = settings_.save_every;
  r.seed = seed_;
  r.rate = train_.rate;
  r.margin = train_.margin;
  r.inputs = settings_.inputs;
  r.rounds_done = rounds_done_;
  r.epoch_loss = epoch_loss;
  // Only one partition's run goes on with one sequence; with more, each
  // bucket reseeds, and the count says nothing (0, so that the record is
  // the same on any number of processes).
  r.random_values = store_.partitioning().parts() == 1 ? random_values_taken() : 0;
  r.generations = generations_;
  r.relation2vec = train_.relation2vec;
  r.A_h = train_.A_h;
  r.A_t = train_.A_t;
  store_.write_record(r);
  store_.remove_partitions(generations_, false);
  store_.remove_bucket_results(rounds_done_, false);
}

unsigned long PartitionedRun::samples_per_epoch() const {
  unsigned long samples = 0;
  for (const std::vector<Bucket>& round : rounds_)
    for (Bucket b : round) samples += static_cast<unsigned long>(samples_of(b));
  return samples;
}

// Round after round from the first not done; each round commits, and the
// last of an epoch writes the epoch's line and files before it does.
void PartitionedRun::run() {
  const bool first = spread_.rank() == 0;
  const std::int64_t per_epoch = static_cast<std::int64_t>(rounds_.size());
  const int first_epoch = static_cast<int>(rounds_done_ / per_epoch);
  Progress progress(first_epoch, settings_.epochs, samples_per_epoch());
  for (int epoch = first_epoch; epoch < settings_.epochs; ++epoch) {
    double loss = epoch == first_epoch ? epoch_loss_ : 0;
    for (std::int64_t k = rounds_done_ % per_epoch; k < per_epoch; ++k) {
      loss += train_round(epoch, rounds_[k]);
      ++rounds_done_;
      // No process starts a round before the one before has committed: the
      // rows a bucket drops are then those the record no longer names.
      if (k + 1 < per_epoch) {
        commit(loss);
        spread_.wait_for_all();
        continue;
      }
      train_.epoch_loss = loss;
      if (first) std::cout << "epoch:" << epoch << " " << loss << std::endl;
      if (first && settings_.saves_epoch(epoch)) save_epoch(epoch);
      commit(0);
      spread_.wait_for_all();
      if (first && settings_.saves_epoch(epoch)) write_run_record(epoch);
    }
    if (first) progress.epoch_done(epoch, loss);
  }
  entity_num = entities_;
  if (first) progress.finish(settings_.output_dir.empty() ? "the working folder" : settings_.output_dir, most_threads_);
}

// Each process trains its buckets of the round; then every process takes
// every bucket's result, in bucket order.
double PartitionedRun::train_round(int epoch, const std::vector<Bucket>& round) {
  const RelationTables start = relation_tables_of(train_);
  std::vector<long long> samples;
  for (Bucket b : round) samples.push_back(samples_of(b));
  const std::vector<int> owners = bucket_owners(samples, spread_.processes());
  std::vector<std::vector<double>> results(round.size());
  own_results(epoch, round, owners, start, results);

  RelationTables combined = start;
  std::vector<int> taken(static_cast<std::size_t>(relation_num), 0);
  double loss = 0;
  for (std::size_t n = 0; n < round.size(); ++n) {
    if (owners[n] < 0) continue;
    spread_.share(owners[n], results[n]);
    const BucketResult whole = exchange_.unpack(results[n], start.A_h, start.A_t);
    loss += whole[0];
    take_result(whole, start, combined, taken);
    generations_[round[n].head] = generations_[round[n].tail] = rounds_done_ + 1;
  }
  scale_changes(start, combined, taken);
  train_.relation2vec = std::move(combined.relation2vec);
  train_.A_h = std::move(combined.A_h);
  train_.A_t = std::move(combined.A_t);
  return loss;
}

void PartitionedRun::own_results(int epoch, const std::vector<Bucket>& round, const std::vector<int>& owners,
                                 const RelationTables& start, std::vector<std::vector<double>>& results) {
  std::vector<std::size_t> to_train;
  for (std::size_t n = 0; n < round.size(); ++n) {
    if (owners[n] != spread_.rank()) continue;
    if (buckets_commit()) results[n] = store_.read_bucket_result(rounds_done_, round[n]);
    if (results[n].empty()) to_train.push_back(n);
  }
  BucketInputs next;
  // An error here leaves neither task at work on what goes out of scope.
  struct Settle {
    SideTask& reader;
    SideTask& writer;
    ~Settle() {
      reader.settle();
      writer.settle();
    }
  } settle{reader_, writer_};
  auto read_next = [&](std::size_t i) {
    if (i < to_train.size()) reader_.start([this, &next, b = round[to_train[i]]] { next = read_inputs(b); });
  };
  read_next(0);
  for (std::size_t i = 0; i < to_train.size(); ++i) {
    reader_.wait();
    BucketInputs inputs = std::move(next);
    read_next(i + 1);
    const Bucket b = round[to_train[i]];
    std::vector<double>& result = results[to_train[i]];
    result = exchange_.pack(train_bucket(epoch, b, std::move(inputs), start));
    writer_.wait();
    writer_.start([this, b, &result, rows = std::move(train_.entity2vec), generations = generations_,
                   rounds_done = rounds_done_]() mutable { write_outputs(b, rows, result, generations, rounds_done); });
  }
  writer_.wait();
}

BucketInputs PartitionedRun::read_inputs(Bucket b) const {
  const LocalEntities l = local_entities(store_.partitioning(), b);
  BucketInputs in;
  in.triples = local_triples(store_.read_bucket(b), l);
  in.known = redraw_triples(store_, b, l, in.triples);
  const int size = settings_.size;
  {
    const std::lock_guard<std::mutex> lock(spare_mutex_);
    if (!spare_rows_.empty()) {
      in.rows = std::move(spare_rows_.back());
      spare_rows_.pop_back();
    }
  }
  in.rows.assign(l.count(), size, 0.0);
  store_.read_partition(b.head, generations_[b.head], {in.rows.data(), static_cast<std::size_t>(l.head_size) * size});
  if (l.tail_offset != 0)
    store_.read_partition(b.tail, generations_[b.tail],
                          {in.rows[l.tail_offset].data(), static_cast<std::size_t>(l.tail_size) * size});
  return in;
}

void PartitionedRun::write_outputs(Bucket b, VectorTable& rows, const std::vector<double>& result,
                                   const std::vector<std::int64_t>& generations, std::int64_t rounds_done) const {
  const LocalEntities l = local_entities(store_.partitioning(), b);
  const std::size_t size = static_cast<std::size_t>(settings_.size);
  store_.write_partition(b.head, rounds_done + 1, {rows.data(), l.head_size * size});
  if (l.tail_offset != 0)
    store_.write_partition(b.tail, rounds_done + 1, {rows[l.tail_offset].data(), l.tail_size * size});
  {
    const std::lock_guard<std::mutex> lock(spare_mutex_);
    spare_rows_.push_back(std::move(rows));
  }
  if (!buckets_commit()) return;
  store_.write_bucket_result(rounds_done, b, result);
  store_.remove_partition(b.head, generations[b.head]);
  if (b.tail != b.head) store_.remove_partition(b.tail, generations[b.tail]);
}

BucketResult PartitionedRun::train_bucket(int epoch, Bucket b, BucketInputs inputs, const RelationTables& start) {
  const LocalEntities l = local_entities(store_.partitioning(), b);
  const std::vector<std::array<int, 3>>& triples = inputs.triples;
  std::vector<int> relations;
  train_.triple_head.clear();
  train_.triple_tail.clear();
  train_.triple_relation.clear();
  for (const auto& [h, r, t] : triples) {
    train_.triple_head.push_back(h);
    train_.triple_relation.push_back(r);
    train_.triple_tail.push_back(t);
    relations.push_back(r);
  }
  std::sort(relations.begin(), relations.end());
  relations.erase(std::unique(relations.begin(), relations.end()), relations.end());

  entity_num = l.count();
  train_.entity2vec = std::move(inputs.rows);
  train_.relation2vec = start.relation2vec;
  train_.A_h = start.A_h;
  train_.A_t = start.A_t;
  // The sampler draws among the bucket's entities as the plain one draws
  // among the graph's.
  train_.sampler.known_list = &inputs.known;
  // One partition: the bucket is the graph, and goes on with the run's one
  // sequence of the generator, as the plain run does.
  if (store_.partitioning().parts() > 1) seed_generator(bucket_seed(seed_, epoch, b));

  train_.start_next_bucket();
  train_.epoch_loss = 0;
  train_.train_loaded_batches();
  train_.sampler.known_list = nullptr;
  most_threads_ = std::max(most_threads_, train_.training_threads());
  return result_of(train_.epoch_loss, relations);
}

BucketResult PartitionedRun::result_of(double loss, const std::vector<int>& relations) const {
  const Train& t = train_;
  const std::size_t matrix = static_cast<std::size_t>(t.entity_dim) * t.relation_dim;
  BucketResult result{loss, static_cast<double>(relations.size())};
  result.reserve(2 + relations.size() * (1 + t.relation_dim + 2 * matrix));
  result.insert(result.end(), relations.begin(), relations.end());
  for (int r : relations) {
    result.insert(result.end(), t.relation2vec[r].begin(), t.relation2vec[r].end());
    result.insert(result.end(), t.A_h[r][0], t.A_h[r][0] + matrix);
    result.insert(result.end(), t.A_t[r][0], t.A_t[r][0] + matrix);
  }
  return result;
}

// Takes a bucket's relation values into the round's combination: a
// relation's first bucket (in bucket order) gives its values; from its
// second on, combined holds the sum of the buckets' changes from the round's
// start, added in bucket order.
void PartitionedRun::take_result(const BucketResult& result, const RelationTables& start, RelationTables& combined,
                                 std::vector<int>& taken) const {
  const Train& t = train_;
  const std::size_t matrix = static_cast<std::size_t>(t.entity_dim) * t.relation_dim;
  const std::size_t count = static_cast<std::size_t>(result[1]);
  const double* values = result.data() + 2 + count;
  for (std::size_t n = 0; n < count; ++n) {
    const int r = static_cast<int>(result[2 + n]);
    auto take = [&](double* into, const double* from, std::size_t length) {
      if (taken[r] == 0)
        std::copy(values, values + length, into);
      else if (taken[r] == 1)
        for (std::size_t x = 0; x < length; ++x) into[x] = (into[x] - from[x]) + (values[x] - from[x]);
      else
        for (std::size_t x = 0; x < length; ++x) into[x] = into[x] + (values[x] - from[x]);
      values += length;
    };
    take(combined.relation2vec[r].data(), start.relation2vec[r].data(), static_cast<std::size_t>(t.relation_dim));
    take(combined.A_h[r][0], start.A_h[r][0], matrix);
    take(combined.A_t[r][0], start.A_t[r][0], matrix);
    ++taken[r];
  }
}

// A relation that k > 1 buckets trained moves from the round's start by the
// sum of their changes over the square root of k: between the mean of the
// changes (a k-fold slower relation than the plain trainer's, that loses
// quality) and their sum (k buckets' steps from one point, that diverged).
void PartitionedRun::scale_changes(const RelationTables& start, RelationTables& combined,
                                   const std::vector<int>& taken) const {
  const Train& t = train_;
  const std::size_t matrix = static_cast<std::size_t>(t.entity_dim) * t.relation_dim;
  for (int r = 0; r < relation_num; ++r) {
    if (taken[r] < 2) continue;
    const double root = std::sqrt(static_cast<double>(taken[r]));
    auto scale = [&](double* values, const double* from, std::size_t length) {
      for (std::size_t x = 0; x < length; ++x) values[x] = from[x] + values[x] / root;
    };
    scale(combined.relation2vec[r].data(), start.relation2vec[r].data(), static_cast<std::size_t>(t.relation_dim));
    scale(combined.A_h[r][0], start.A_h[r][0], matrix);
    scale(combined.A_t[r][0], start.A_t[r][0], matrix);
  }
}

void PartitionedRun::write_run_record(int epoch) const {
  if (settings_.output_dir.empty() || !settings_.checkpoint) return;
  Checkpoint c;
  set_checkpoint_header(c, epoch, settings_);
  c.seed = seed_;
  c.method = train_.method;
  c.inputs = settings_.inputs;
  for (int e = 0; e <= epoch; ++e)
    if (settings_.saves_epoch(e)) c.saved.push_back(e);
  train_.saver().write_run_record(c, settings_, train_.training_threads());
}

// The four files of the epoch; the entity file partition after partition,
// its text formatted on the run's threads, as the plain run's is.
void PartitionedRun::save_epoch(int epoch) const {
  const Train& t = train_;
  WorkerPool pool(std::max(1, settings_.threads));
  auto path = [&](const char* stem) { return settings_.output_dir + epoch_file::name(stem, version, epoch); };
  AtomicFile relation_file(path(epoch_file::kRelations));
  AtomicFile entity_file(path(epoch_file::kEntities));
  AtomicFile head_file(path(epoch_file::kHeadMatrices));
  AtomicFile tail_file(path(epoch_file::kTailMatrices));
  {
    ValueWriter out(relation_file.get());
    write_vector_rows(out, t.relation2vec, relation_num, t.relation_dim);
  }
  {
    ValueWriter out(entity_file.get());
    const Partitioning& parts = store_.partitioning();
    for (int p = 0; p < parts.parts(); ++p) {
      VectorTable rows(parts.size(p), t.entity_dim);
      store_.read_partition(p, generations_[p], {rows.data(), rows.count()});
      write_vector_rows(out, rows, rows.size(), t.entity_dim, &pool);
    }
  }
  {
    ValueWriter out(head_file.get());
    write_matrix_rows(out, t.A_h, relation_num, t.entity_dim, t.relation_dim);
  }
  {
    ValueWriter out(tail_file.get());
    write_matrix_rows(out, t.A_t, relation_num, t.entity_dim, t.relation_dim);
  }
  for (AtomicFile* f : {&relation_file, &entity_file, &head_file, &tail_file}) {
    f->check();
    f->close();
  }
  commit_all({&relation_file, &entity_file, &head_file, &tail_file});
}

}  // namespace

void train_partitioned(const RunSettings& s, RoundSpread& spread) {
  // The names were for reading the training file: the buckets and the
  // files hold ids.
  std::map<std::string, int>().swap(entity2id);
  // Their many small blocks go back to the system now, not after loading's
  // peak, which the start vectors and the buckets make next.
  malloc_trim(0);
  // The tables made and dropped bucket after bucket (results, relation
  // tables of every round) go back to the system when dropped, rather than
  // staying with the allocator in pieces: without this the peak of a small
  // graph's run grew with its buckets.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  std::error_code error;
  const bool started_before = std::filesystem::exists(s.output_dir + "kgsparse.partitions", error);
  train.settings = s;
  PartitionedRun run(s, train, spread, started_before);
  run.set_up();
  run.run();
}

void train_partitioned(const RunSettings& s) {
  RoundSpread one;
  train_partitioned(s, one);
}

}  // namespace kgsparse
