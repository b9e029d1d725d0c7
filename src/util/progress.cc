/*
 * Times a run from the object's construction and reports its speed and remaining time. Each
 * finished epoch raises a count that both the updating line and the final summary divide by, so
 * epoch_done must be called once per epoch and finish last.
 */
#include "util/progress.h"

#include <cstdio>

#include "util/progress_line.h"

namespace kgsparse {

namespace {

std::string duration(double seconds) {
  char text[32];
  // Rounding comes before the split, so 59.6 seconds read "1m00s"; 3725 seconds read "1h02m".
  long s = static_cast<long>(seconds + 0.5);
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ldh%02ldm", s / 3600, s / 60 % 60);
  else
    std::snprintf(text, sizeof text, "%ldm%02lds", s / 60, s % 60);
  return text;
}

}  // namespace

Progress::Progress(int first_epoch, int epochs, unsigned long samples_per_epoch)
    : first_(first_epoch),
      epochs_(epochs),
      samples_(samples_per_epoch),
      line_(progress_stream()),
      start_(std::chrono::steady_clock::now()) {}

double Progress::elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::epoch_done(int epoch, double loss) {
  // Counted even without a progress stream, since finish needs the number.
  ++done_;
  if (line_ == nullptr) return;
  double t = elapsed();
  // The average over this run's epochs, times those still to come, gives the time left.
  double per_epoch = t / done_;
  std::fprintf(line_, "\r\033[Kkgsparse: epoch %d (%d to %d)  %.0f samples/s  loss %g  elapsed %s  left %s", epoch,
               first_, epochs_ - 1, t > 0 ? done_ * samples_ / t : 0.0, loss, duration(t).c_str(),
               duration(per_epoch * (epochs_ - 1 - epoch)).c_str());
  std::fflush(line_);
}

void Progress::finish(const std::string& where, int threads) {
  double t = elapsed();
  if (line_ != nullptr && done_ > 0) {
    // The updating line has no newline of its own, so this ends it before the summary.
    std::fputc('\n', line_);
    std::fflush(line_);
  }
  std::fprintf(stderr, "kgsparse: %d epochs (%d to %d) in %.1f s on %d thread%s, %.0f samples/s; files in %s\n", done_,
               first_, epochs_ - 1, t, threads, threads == 1 ? "" : "s", t > 0 ? done_ * samples_ / t : 0.0,
               where.c_str());
}

}  // namespace kgsparse
