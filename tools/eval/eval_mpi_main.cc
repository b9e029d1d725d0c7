// kgsparse-eval-mpi: kgsparse-eval with its exact ranking spread over MPI
// processes,
//   mpirun -np N kgsparse-eval-mpi OPTIONS (kgsparse-eval's)
// The first process runs the evaluation as kgsparse-eval does. For each
// exact ranking it hands the model, the queries and the known positives to
// every process; each counts the candidates of its partition of the
// entities (N contiguous ranges, process k the k-th), the counts are added
// over the processes in process order, and the ranks come from the sums:
// whole numbers, so every figure has the bits of one process's
// evaluation. `--candidates N` ranks on the first process, as kgsparse-eval
// does. Only the first process reads the files and writes; an error in any
// process ends the job, and so does a wait for another longer than
// KGSPARSE_MPI_TIMEOUT seconds (3600 unless set).
#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "eval/eval_tool.h"
#include "eval/link_prediction.h"
#include "model/model.h"
#include "util/atomic_file.h"
#include "util/error.h"
#include "util/mpi_wait.h"

using namespace kgsparse;

namespace {

int rank = 0, processes = 1;
double limit_seconds = 3600;

void wait_for(MPI_Request& request, const char* what) {
  wait_or_end_job(request, what, "kgsparse-eval", rank, limit_seconds);
}

// The first process's bytes to all, in pieces that an int counts.
void share(std::vector<char>& bytes) {
  long long count = static_cast<long long>(bytes.size());
  MPI_Request request;
  MPI_Ibcast(&count, 1, MPI_LONG_LONG, 0, MPI_COMM_WORLD, &request);
  wait_for(request, "the first process's ranking");
  bytes.resize(static_cast<std::size_t>(count));
  constexpr long long kPiece = 1 << 30;
  for (long long at = 0; at < count; at += kPiece) {
    MPI_Ibcast(bytes.data() + at, static_cast<int>(std::min(kPiece, count - at)), MPI_CHAR, 0, MPI_COMM_WORLD,
               &request);
    wait_for(request, "the first process's ranking");
  }
}

// Every process's counts added into each one's, in process order.
void add_all(std::vector<long>& counts) {
  constexpr std::size_t kPiece = 1 << 28;
  for (std::size_t at = 0; at < counts.size(); at += kPiece) {
    MPI_Request request;
    MPI_Iallreduce(MPI_IN_PLACE, counts.data() + at, static_cast<int>(std::min(kPiece, counts.size() - at)), MPI_LONG,
                   MPI_SUM, MPI_COMM_WORLD, &request);
    wait_for(request, "the other processes' counts");
  }
}

struct Writer {
  std::vector<char> bytes;
  template <class T>
  void put(const T* values, std::size_t count) {
    const char* from = reinterpret_cast<const char*>(values);
    bytes.insert(bytes.end(), from, from + count * sizeof(T));
  }
  template <class T>
  void put(T value) {
    put(&value, 1);
  }
};

struct Reader {
  const std::vector<char>& bytes;
  std::size_t at = 0;
  template <class T>
  void get(T* values, std::size_t count) {
    std::memcpy(values, bytes.data() + at, count * sizeof(T));
    at += count * sizeof(T);
  }
  template <class T>
  T get() {
    T value{};
    get(&value, 1);
    return value;
  }
};

// A ranking as the first process hands it: the settings, the model, the
// queries and the known positives. Empty: the end of the evaluation.
std::vector<char> ranking_bytes(const Model& model, const std::vector<IdTriple>& test, const KnownPositives& known,
                                int entities, TiePolicy ties, int threads) {
  Writer w;
  w.put(entities), w.put(static_cast<int>(ties)), w.put(threads);
  w.put(model.size), w.put(model.entities()), w.put(model.relations());
  w.put(model.relation2vec.data(), model.relation2vec.count());
  w.put(model.entity2vec.data(), model.entity2vec.count());
  w.put(model.A_h.data(), model.A_h.count());
  w.put(model.A_t.data(), model.A_t.count());
  for (const std::vector<PatternRows>* side : {&model.patterns->head, &model.patterns->tail}) {
    w.put(side->size());
    for (const PatternRows& rows : *side) {
      w.put(rows.size());
      for (const std::vector<int>& row : rows) w.put(row.size()), w.put(row.data(), row.size());
    }
  }
  w.put(test.size()), w.put(test.data(), test.size());
  for (const std::vector<KnownPositives::Entry>* side : {&known.by_head(), &known.by_tail()})
    w.put(side->size()), w.put(side->data(), side->size());
  return std::move(w.bytes);
}

// This process's part of a ranking, its counts added to the others'.
std::vector<Ranks> rank_part(const Model& model, const std::vector<IdTriple>& test, const KnownPositives& known,
                             int entities, TiePolicy ties, int threads) {
  CandidateSpread spread;
  spread.ranges.push_back({static_cast<long>(entities) * rank / processes,
                           static_cast<long>(entities) * (rank + 1) / processes});
  spread.add_all = add_all;
  return rank_triples(model, test, known, entities, ties, threads, nullptr, spread);
}

// The first process's exact ranking: handed to all, ranked by all.
std::vector<Ranks> spread_ranking(const Model& model, const std::vector<IdTriple>& test, const KnownPositives& known,
                                  int entities, TiePolicy ties, int threads) {
  std::vector<char> bytes = ranking_bytes(model, test, known, entities, ties, threads);
  share(bytes);
  return rank_part(model, test, known, entities, ties, threads);
}

// The other processes: each ranking handed, ranked, until the end.
void rank_what_comes() {
  for (;;) {
    std::vector<char> bytes;
    share(bytes);
    if (bytes.empty()) return;
    Reader r{bytes};
    const int entities = r.get<int>(), ties = r.get<int>(), threads = r.get<int>();
    const int size = r.get<int>(), entity_rows = r.get<int>(), relations = r.get<int>();
    auto patterns = std::make_shared<SparsePatterns>();
    Model model;
    model.assign(entity_rows, relations, size, patterns);
    r.get(model.relation2vec.data(), model.relation2vec.count());
    r.get(model.entity2vec.data(), model.entity2vec.count());
    r.get(model.A_h.data(), model.A_h.count());
    r.get(model.A_t.data(), model.A_t.count());
    for (std::vector<PatternRows>* side : {&patterns->head, &patterns->tail}) {
      side->resize(r.get<std::size_t>());
      for (PatternRows& rows : *side) {
        rows.resize(r.get<std::size_t>());
        for (std::vector<int>& row : rows) row.resize(r.get<std::size_t>()), r.get(row.data(), row.size());
      }
    }
    std::vector<IdTriple> test(r.get<std::size_t>());
    r.get(test.data(), test.size());
    std::vector<KnownPositives::Entry> by_head(r.get<std::size_t>());
    r.get(by_head.data(), by_head.size());
    std::vector<KnownPositives::Entry> by_tail(r.get<std::size_t>());
    r.get(by_tail.data(), by_tail.size());
    const KnownPositives known(std::move(by_head), std::move(by_tail));
    rank_part(model, test, known, entities, static_cast<TiePolicy>(ties), threads);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &processes);
  const char* limit = std::getenv("KGSPARSE_MPI_TIMEOUT");
  if (limit != nullptr && std::atof(limit) > 0) limit_seconds = std::atof(limit);
  set_program_name("kgsparse-eval");
  if (rank != 0) {
    rank_what_comes();
    MPI_Finalize();
    return 0;
  }
  remove_temporary_files_on_signal();
  set_exact_ranking(spread_ranking);
  const int status = report_errors(eval_tool_main, argc, argv);
  // The others wait for the next ranking: an error ends them, the end
  // hands them none.
  if (status != 0 && processes > 1) MPI_Abort(MPI_COMM_WORLD, status);
  std::vector<char> end;
  share(end);
  MPI_Finalize();
  return status;
}
