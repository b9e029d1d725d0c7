// The exact ranking spread over the processes of an MPI job: the first
// process hands the model, the queries and the known positives of each
// ranking to every process; each counts the candidates of its partition of
// the entities (N contiguous ranges, process k the k-th), the counts are
// added over the processes in process order, and the ranks come from the
// sums: whole numbers, so every figure has the bits of one process's
// ranking. An error in any process ends the job, and so does a wait for
// another longer than KGSPARSE_MPI_TIMEOUT seconds (3600 unless set).
// For kgsparse-eval-mpi, and for kgsparse-mpi's evaluations under
// kgsparse-run.
#pragma once

#include <vector>

#include "eval/link_prediction.h"

namespace kgsparse {

// This process's place in the job, read once MPI is started.
void join_spread_ranking();

// The first process's exact ranking (for set_exact_ranking): handed to
// all, ranked by all. Throws Error when another process could not read it;
// the others have then left the ranking loop.
std::vector<Ranks> spread_ranking(const Model& model, const std::vector<IdTriple>& test, const KnownPositives& known,
                                  int entities, TiePolicy ties, int threads);

// On the first process: whether the others left their ranking loop (a
// ranking one could not read).
bool others_left_ranking();
// On the first process, after its evaluation: hands the others the end of
// their ranking loop, unless they have left it.
void end_spread_ranking();

// The other processes: each ranking handed, read, ranked, until the end;
// 1 when one could not be read (by this process or another), else 0.
// triples, when given, counts the triples this process ranked (each a
// query of its head and one of its tail).
int rank_what_comes(long* triples = nullptr);

}  // namespace kgsparse
