// How many threads a run can have.
#pragma once

namespace kgsparse {

// The cores this process may run on (its CPU affinity, which taskset and
// container limits narrow), at least 1.
int available_cores();

// The trainer's default thread count: the cores less those that the
// drawer and the planner of the batches need beside the training threads,
// one of 4 to 11 cores, two of 12 or more. With every core training they
// take turns with the training threads, and a training thread put aside
// holds up the ones that wait for its writes.
int default_training_threads();

}  // namespace kgsparse
