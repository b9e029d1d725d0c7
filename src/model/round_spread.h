// How the buckets of a round are spread over the processes of a
// partitioned run. One process (this default) trains them all; kgsparse-mpi
// spreads them over its MPI processes, which share the partition store's
// folder. Results never depend on the spread: every process combines every
// bucket's result in bucket order.
#pragma once

#include <vector>

namespace kgsparse {

class RoundSpread {
 public:
  virtual ~RoundSpread() = default;
  // This process, from 0, and the count of them.
  virtual int rank() const { return 0; }
  virtual int processes() const { return 1; }
  // Hands the result that process owner holds in result to every process:
  // on the others, result is replaced by it.
  virtual void share(int owner, std::vector<double>& result) {
    (void)owner;
    (void)result;
  }
  // Returns once every process has come here.
  virtual void wait_for_all() {}
};

}  // namespace kgsparse
