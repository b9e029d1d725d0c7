#include "driver/trainer_main.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <new>
#include <string>

#include "driver/arg_pos.h"
#include "driver/settings.h"
#include "loading/globals.h"
#include "loading/patterns.h"
#include "loading/prepare.h"
#include "util/atomic_file.h"
#include "util/error.h"

// Parses a generator seed: a decimal number from 0 to 4294967295.
static bool parse_seed(const char* text, unsigned int& seed) {
  if (*text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || value > 4294967295ULL) return false;
  seed = static_cast<unsigned int>(value);
  return true;
}

int trainer_main(int argc, char** argv, ModelRunner run_model) {
  unsigned int seed = static_cast<unsigned int>(std::time(nullptr));
  int size = 20;
  double rate = 0.001;
  double margin = 4;
  int method = 1;

  shape_pattern_table(sparse_id_r, size);
  shape_pattern_table(sparse_id_l, size);

  int i;
  if ((i = ArgPos("-size", argc, argv)) > 0) size = std::atoi(argv[i + 1]);
  if ((i = ArgPos("-margin", argc, argv)) > 0) margin = std::atoi(argv[i + 1]);
  if ((i = ArgPos("-method", argc, argv)) > 0) method = std::atoi(argv[i + 1]);
  if ((i = ArgPos("-seed", argc, argv)) > 0 && !parse_seed(argv[i + 1], seed)) {
    std::cerr << "kgsparse: error: -seed: '" << argv[i + 1]
              << "' is not a whole number from 0 to 4294967295" << std::endl;
    return 1;
  }
  if (size < 0 || size > 20) {
    std::cerr << "kgsparse: error: -size: " << size
              << " is outside 0 to 20 (the pattern files hold 20 rows per relation)" << std::endl;
    return 1;
  }
  // Nothing draws from the generator before training, so seeding here, after
  // the options, gives the same sequence as seeding first.
  std::srand(seed);
  std::cerr << "kgsparse: seed " << seed << std::endl;

  std::cout << "size = " << size << std::endl;
  std::cout << "learing rate = " << rate << std::endl;
  std::cout << "margin = " << margin << std::endl;
  version = (method == 0) ? "unif" : "bern";
  std::cout << "method = " << version << std::endl;

  remove_temporary_files_on_signal();
  try {
    model_size = size;
    prepare();
    run_model(size, rate, margin, method);
  } catch (const Error& e) {
    std::cerr << "kgsparse: error: " << e.what() << std::endl;
    return 1;
  } catch (const std::bad_alloc&) {
    std::cerr << "kgsparse: error: out of memory" << std::endl;
    return 1;
  }
  return 0;
}
