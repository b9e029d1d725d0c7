// An exact ranking as kgsparse-eval-mpi's first process hands it to the
// others: the settings, the model with its patterns, the queries and the
// known positives, in the machine's byte order. The reader checks every
// count and id against what the bytes hold and the model's shape, so that
// a short or malformed message is an error that says where it went wrong,
// never a read past its end or a ranking of ids the model does not have.
#pragma once

#include <vector>

#include "common/triple_files.h"
#include "eval/link_prediction.h"
#include "model/model.h"

namespace kgsparse {

struct RankingJob {
  int entities = 0;  // the candidates: entity ids 0 to entities - 1
  TiePolicy ties = TiePolicy::mean;
  int threads = 1;
  Model model;
  std::vector<IdTriple> test;
  KnownPositives known{std::vector<KnownPositives::Entry>(), std::vector<KnownPositives::Entry>()};
};

std::vector<char> ranking_message(const Model& model, const std::vector<IdTriple>& test, const KnownPositives& known,
                                  int entities, TiePolicy ties, int threads);

// Throws Error ("the first process's ranking: byte B: ...") when the bytes
// are not such a message, whole.
RankingJob read_ranking_message(const std::vector<char>& bytes);

}  // namespace kgsparse
