// kgsparse_reference: the trainer's command line driving the plain reference
// model, for the differential tests and the benchmark's baseline.
#include "driver/trainer_main.h"
#include "model/train.h"
#include "reference/reference_train.h"

using namespace kgsparse;

static void run_model(const RunSettings& s) {
  if (s.partitions > 0)
    reference::run_partitioned(train, s.size, s.rate, s.margin, s.method);
  else
    reference::run(train, s.size, s.rate, s.margin, s.method);
}

int main(int argc, char** argv) { return trainer_main(argc, argv, run_model); }
