// kgsparse_bench_epochs: times the trainer's epochs on a data folder, phase
// by phase, for the trainer and for the plain reference model.
//
//   kgsparse_bench_epochs DATA [--model trainer|reference] [--epochs N]
//                         [--size N] [--method N] [--seed N] [--threads N|default] [--untimed]
//
// The epochs run exactly as in training (same draws, same files, written to
// a scratch folder): first N whole epochs through the model's own epoch
// loop (on --threads threads), one clock each; then N more one sample at a
// time with clocks around each call, split into sampling (draws and
// redraws), score and gradient, the ten constraints, copy-back at batch
// ends, and the epoch's files. On several threads the whole epochs are
// split as well, by the parts of the batch loop: the draws and the plans of
// the writes (each on a thread of its own, beside the rest), the scores
// and writes on the workers, the loss, copy-back, and the loop's waits for
// the draws or plans. The split by call runs on one thread and without
// the loop's draw-ahead and prefetches, so it shows where the work is, not
// how fast the loop runs; the clocks cost a little time of their own.
// --untimed runs only the first N epochs, without clocks, for instruction
// counts (bench/instructions.sh).
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "driver/prepare.h"
#include "loading/globals.h"
#include "loading/patterns.h"
#include "model/train.h"
#include "reference/reference_train.h"
#include "util/cores.h"
#include "util/error.h"
#include "util/run_settings.h"

using namespace kgsparse;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string data;
  std::string model = "trainer";
  int epochs = 3;
  int size = 20;
  int method = 1;
  int threads = 1;
  bool fit_threads = false;
  std::string threads_text;
  unsigned seed = 1;
  bool untimed = false;
};

struct Phases {
  double sampling = 0, learning = 0, constraints = 0, copy_back = 0, files = 0;
  double total() const { return sampling + learning + constraints + copy_back + files; }
};

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A sample of either model: the trainer draws by its sampler, the reference
// by itself.
Sample draw_sample(Train& model) { return model.sampler.draw_sample(); }
Sample draw_sample(reference::Train& model) { return model.draw_sample(); }

// One epoch of Model, as its train_epoch runs it, with clocks between phases.
template <class Model>
Phases timed_epoch(Model& model, int epoch) {
  Phases p;
  int batchsize = static_cast<int>(model.triple_head.size() / run_settings.batches);
  model.epoch_loss = 0;
  for (int batch = 0; batch < run_settings.batches; ++batch) {
    for (int k = 0; k < batchsize; ++k) {
      Clock::time_point t0 = Clock::now();
      auto s = draw_sample(model);
      Clock::time_point t1 = Clock::now();
      model.train_on(s);
      Clock::time_point t2 = Clock::now();
      model.constrain(s, k);
      Clock::time_point t3 = Clock::now();
      p.sampling += seconds(t0, t1);
      p.learning += seconds(t1, t2);
      p.constraints += seconds(t2, t3);
    }
    Clock::time_point t0 = Clock::now();
    model.copy_back();
    p.copy_back += seconds(t0, Clock::now());
  }
  Clock::time_point t0 = Clock::now();
  std::cout << "epoch:" << epoch << " " << model.epoch_loss << std::endl;
  model.write_epoch(epoch);
  p.files += seconds(t0, Clock::now());
  return p;
}

template <class Model>
void bench(Model& model, const Options& o) {
  model.init(o.size, 0.001, 4.0, o.method);
  model.start_training();
  long samples = static_cast<long>(model.triple_head.size() / run_settings.batches) * run_settings.batches;
  if (o.untimed) {
    for (int e = 0; e < o.epochs; ++e) model.train_epoch(e);
    return;
  }
  // Whole epochs as training runs them, one clock per epoch; on several
  // threads the batches clock their parts as well, a few clocks per batch.
  Train::ThreadedClocks threaded;
  if constexpr (requires { model.threaded_clocks; }) {
    if (model.training_threads() > 1) model.threaded_clocks = &threaded;
  }
  double whole = 0;
  double fastest = 0;
  // The trainer saves an epoch beside the next one, as its loop does.
  if constexpr (requires { model.saver(); }) model.saver().save_beside_training(true);
  for (int e = 0; e < o.epochs; ++e) {
    Clock::time_point t0 = Clock::now();
    model.train_epoch(e);
    double took = seconds(t0, Clock::now());
    whole += took;
    if (e == 0 || took < fastest) fastest = took;
  }
  if constexpr (requires { model.saver(); }) {
    Clock::time_point t0 = Clock::now();
    model.saver().finish_saving();
    whole += seconds(t0, Clock::now());
    model.saver().save_beside_training(false);
  }
  if constexpr (requires { model.threaded_clocks; }) model.threaded_clocks = nullptr;
  Phases sum;
  for (int e = o.epochs; e < 2 * o.epochs; ++e) {
    Phases p = timed_epoch(model, e);
    std::fprintf(stderr, "epoch %d: %.3f s\n", e, p.total());
    sum.sampling += p.sampling;
    sum.learning += p.learning;
    sum.constraints += p.constraints;
    sum.copy_back += p.copy_back;
    sum.files += p.files;
  }
  double n = o.epochs;
  double total = sum.total() / n;
  auto line = [&](const char* name, double s) {
    std::printf("  %-18s %8.4f s  %5.1f %%\n", name, s / n, 100 * s / n / total);
  };
  std::printf("model %s, %ld samples per epoch, %d epochs whole, then %d timed by phase\n", o.model.c_str(), samples,
              o.epochs, o.epochs);
  line("sampling", sum.sampling);
  line("score + gradient", sum.learning);
  line("constraints", sum.constraints);
  line("copy-back", sum.copy_back);
  line("file output", sum.files);
  std::printf("  %-18s %8.4f s per epoch, %.0f samples/s\n", "sum of phases", total, samples / total);
  std::printf("  %-18s %8.4f s per epoch, %.0f samples/s (train_epoch, no phase clocks)\n", "epoch", whole / n,
              samples / (whole / n));
  std::printf("  %-18s %8.4f s per epoch, %.0f samples/s (the machine's noise only ever adds time)\n", "fastest epoch",
              fastest, samples / fastest);
  if constexpr (requires { model.threaded_clocks; }) {
    if (model.training_threads() > 1) {
      std::printf("  the whole epochs on %d threads, by part:\n", model.training_threads());
      auto part = [&](const char* name, double s) { std::printf("    %-34s %8.4f s per epoch\n", name, s / n); };
      part("drawing (a thread of its own)", threaded.drawing);
      part("planning (a thread of its own)", threaded.planning);
      part("scores, writes and copy-back", threaded.scores_and_writes);
      part("loss", threaded.loss);
      part("waiting for draws or plans", threaded.waiting_for_draws);
      const double loop = threaded.scores_and_writes + threaded.loss + threaded.waiting_for_draws;
      part("the rest (first draws, saves)", whole - loop);
    }
  }
}

[[noreturn]] void usage_error(const std::string& what) {
  std::fprintf(stderr, "kgsparse_bench_epochs: error: %s\n", what.c_str());
  std::exit(1);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int a = 1; a < argc; ++a) {
    std::string arg = argv[a];
    auto value = [&]() -> std::string {
      if (a + 1 >= argc) usage_error(arg + ": missing value");
      return argv[++a];
    };
    if (arg == "--model")
      o.model = value();
    else if (arg == "--epochs")
      o.epochs = std::atoi(value().c_str());
    else if (arg == "--size")
      o.size = std::atoi(value().c_str());
    else if (arg == "--method")
      o.method = std::atoi(value().c_str());
    else if (arg == "--seed")
      o.seed = static_cast<unsigned>(std::strtoul(value().c_str(), nullptr, 10));
    else if (arg == "--threads" && (o.threads_text = value()) == "default")
      o.fit_threads = true;  // the trainer's own count, as with no -threads
    else if (arg == "--threads")
      o.threads = std::atoi(o.threads_text.c_str());
    else if (arg == "--untimed")
      o.untimed = true;
    else if (o.data.empty() && arg[0] != '-')
      o.data = arg;
    else
      usage_error("unknown argument " + arg);
  }
  if (o.data.empty()) usage_error("usage: kgsparse_bench_epochs DATA [--model trainer|reference] [--epochs N]");
  if (o.model != "trainer" && o.model != "reference") usage_error("--model: trainer or reference");
  if (o.epochs < 1) usage_error("--epochs: at least 1");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  namespace fs = std::filesystem;
  fs::path scratch = fs::temp_directory_path() / ("kgsparse-bench-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  run_settings.data_dir = o.data;
  run_settings.output_dir = scratch.string() + "/";
  run_settings.size = o.size;
  run_settings.threads = o.fit_threads ? default_training_threads() : o.threads;
  run_settings.fit_threads = o.fit_threads;
  version = o.method == 0 ? "unif" : "bern";
  std::srand(o.seed);
  int status = 0;
  try {
    std::streambuf* console = std::cout.rdbuf(nullptr);  // loading's and the epochs' lines
    prepare();
    std::cout.rdbuf(console);
    std::cout.setstate(std::ios::badbit);
    if (o.model == "trainer") {
      train.settings = run_settings;
      bench(train, o);
    } else {
      static reference::Train model;
      model.known_triples = train.known_triples;
      model.triple_head = train.triple_head;
      model.triple_tail = train.triple_tail;
      model.triple_relation = train.triple_relation;
      bench(model, o);
    }
  } catch (const Error& e) {
    std::fprintf(stderr, "kgsparse_bench_epochs: error: %s\n", e.what());
    status = 1;
  }
  fs::remove_all(scratch);
  return status;
}
