// The names of a query or a scored triple, read against a run's data: every
// name must be one of its entities or relations, and every entity one that
// the training triples name, since the model never trained the others. A
// line's faults are said together, and a query whose words stand in the
// other order is reminded of the order.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "common/model_files.h"
#include "eval/predictor.h"

namespace kgsparse {

class QueryNames {
 public:
  explicit QueryNames(const EvalData& data);

  // (head, relation, tail) by ids; throws Error at where naming every
  // unknown or untrained name.
  IdTriple triple(const std::string& head, const std::string& relation, const std::string& tail,
                  const std::string& where) const;

  // "tails HEAD RELATION" or "heads RELATION TAIL".
  Query query(const std::string& kind, const std::string& a, const std::string& b, const std::string& where) const;

 private:
  // The faults of an entity and of a relation name, "" for none.
  std::string entity_fault(const std::string& name) const;
  std::string relation_fault(const std::string& name) const;

  std::unordered_map<std::string, int> entities_, relations_;
  std::vector<char> trained_;  // by entity id: named by a training triple
};

}  // namespace kgsparse
