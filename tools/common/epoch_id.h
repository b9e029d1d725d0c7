// Which model of a run a tool means: one of its epochs, or the start
// vectors, which come before every epoch. The files of a run write the
// start vectors' number as -1 and their name as "start vectors"; a model is
// found by its identity, never by the words a report prints.
#pragma once

#include <compare>
#include <optional>
#include <string>

namespace kgsparse {

class EpochId {
 public:
  static EpochId start_vectors() { return EpochId(-1); }
  // The epoch of that number; -1 (or any number below 0) the start vectors.
  static EpochId of(int number) { return EpochId(number < 0 ? -1 : number); }

  bool is_start() const { return number_ < 0; }
  // The epoch's number; -1 for the start vectors.
  int number() const { return number_; }

  // "epoch 12" or "start vectors", as the reports and the judgements name it.
  std::string name() const { return is_start() ? "start vectors" : std::string("epoch ") + std::to_string(number_); }
  // "epoch 12" or "the start vectors", inside a sentence.
  std::string in_sentence() const { return is_start() ? std::string("the ") + name() : name(); }
  // The identity of a name(); nothing for any other text.
  static std::optional<EpochId> parse(const std::string& name);

  friend bool operator==(EpochId, EpochId) = default;
  friend auto operator<=>(EpochId, EpochId) = default;

 private:
  explicit EpochId(int number) : number_(number) {}
  int number_;
};

}  // namespace kgsparse
