#include "eval/spread_ranking.h"

#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "eval/ranking_message.h"
#include "model/model.h"
#include "util/error.h"
#include "util/mpi_wait.h"

namespace kgsparse {

namespace {

int rank = 0, processes = 1;
double limit_seconds = 3600;
bool others_ended = false;  // the others left: a ranking they could not read

void wait_for(MPI_Request& request, const char* what) {
  wait_or_end_job(request, what, "kgsparse-eval", rank, limit_seconds);
}

// The first process's bytes to all, in pieces that an int counts.
void share(std::vector<char>& bytes) {
  long long count = static_cast<long long>(bytes.size());
  MPI_Request request;
  MPI_Ibcast(&count, 1, MPI_LONG_LONG, 0, MPI_COMM_WORLD, &request);
  wait_for(request, "the first process's ranking");
  if (count < 0) {
    std::cerr << "kgsparse-eval: error: process " << rank << ": the first process's ranking: a length of " << count
              << " bytes" << std::endl;
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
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

// This process's part of a ranking, its counts added to the others'.
std::vector<Ranks> rank_part(const Model& model, const std::vector<IdTriple>& test, const KnownPositives& known,
                             int entities, TiePolicy ties, int threads) {
  CandidateSpread spread;
  spread.ranges.push_back({static_cast<long>(entities) * rank / processes,
                           static_cast<long>(entities) * (rank + 1) / processes});
  spread.add_all = add_all;
  return rank_triples(model, test, known, entities, ties, threads, nullptr, spread);
}

// An error line in one write, so that the lines of several processes on
// mpirun's standard error do not run into each other.
void say(const std::string& error) {
  const std::string line = "kgsparse-eval: error: " + error + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Whether every process could read the ranking handed to it: the first
// process that could not, or -1 when all could. Every process asks, so that
// a message one cannot read ends the ranking on all of them alike, none
// left waiting for the others' counts.
int first_unreadable(bool readable) {
  int first = readable ? processes : rank;
  MPI_Request request;
  MPI_Iallreduce(MPI_IN_PLACE, &first, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD, &request);
  wait_for(request, "the other processes' reading of the ranking");
  return first == processes ? -1 : first;
}

}  // namespace

void join_spread_ranking() {
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &processes);
  const char* limit = std::getenv("KGSPARSE_MPI_TIMEOUT");
  if (limit != nullptr && std::atof(limit) > 0) limit_seconds = std::atof(limit);
  others_ended = false;
}

std::vector<Ranks> spread_ranking(const Model& model, const std::vector<IdTriple>& test, const KnownPositives& known,
                                  int entities, TiePolicy ties, int threads) {
  std::vector<char> bytes = ranking_message(model, test, known, entities, ties, threads);
  // The tests cut the message short to see every process refuse it.
  if (const char* cut = std::getenv("KGSPARSE_CUT_RANKING_AT"); cut != nullptr)
    bytes.resize(std::min(bytes.size(), std::max<std::size_t>(1, std::atol(cut))));
  share(bytes);
  if (const int process = first_unreadable(true); process >= 0) {
    others_ended = true;
    throw Error("process " + std::to_string(process) + " could not read the ranking handed to it");
  }
  return rank_part(model, test, known, entities, ties, threads);
}

int rank_what_comes(long* triples) {
  for (;;) {
    std::vector<char> bytes;
    share(bytes);
    if (bytes.empty()) return 0;
    RankingJob job;
    bool readable = true;
    try {
      job = read_ranking_message(bytes);
    } catch (const Error& e) {
      say("process " + std::to_string(rank) + ": " + e.what());
      readable = false;
    }
    if (const int process = first_unreadable(readable); process >= 0) {
      if (readable)
        say("process " + std::to_string(rank) + ": process " + std::to_string(process) +
            " could not read the ranking handed to it");
      return 1;
    }
    rank_part(job.model, job.test, job.known, job.entities, job.ties, job.threads);
    if (triples != nullptr) *triples += static_cast<long>(job.test.size());
  }
}


bool others_left_ranking() { return others_ended; }

void end_spread_ranking() {
  if (others_ended) return;
  std::vector<char> end;
  share(end);
}

}  // namespace kgsparse
