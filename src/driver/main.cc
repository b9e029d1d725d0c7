// kgsparse: trains the sparse transfer-matrix embedding on ../data and writes
// the model after every epoch into the working folder.
#include "driver/trainer_main.h"
#include "model/partitioned_training.h"
#include "model/train.h"

using namespace kgsparse;

static void run_model(const RunSettings& s) {
  if (s.partitions > 0)
    train_partitioned(s);
  else {
    train.settings = s;
    train.run(s.size, s.rate, s.margin, s.method);
  }
}

int main(int argc, char** argv) { return trainer_main(argc, argv, run_model); }
