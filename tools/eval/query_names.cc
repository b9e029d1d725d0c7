/*
 * Turns names into ids for a Predictor, refusing those the data or the training triples do not
 * hold. The constructor builds the name tables, entity_fault and relation_fault word what is wrong
 * with one name, and triple and query gather these words into a single Error before they look up
 * an id.
 */
#include "eval/query_names.h"

#include "util/error.h"

namespace kgsparse {

namespace {

// Faults arrive as "" when there is none; these are skipped, so no stray separator appears.
std::string joined(const std::vector<std::string>& faults) {
  std::string text;
  for (const std::string& f : faults)
    if (!f.empty()) text += (text.empty() ? "" : "; ") + f;
  return text;
}

}  // namespace

QueryNames::QueryNames(const EvalData& data) : trained_(data.entities.size(), 0) {
  // emplace keeps the first entry, so a name listed twice stands for its lower id.
  for (std::size_t n = 0; n < data.entities.size(); ++n) entities_.emplace(data.entities[n], static_cast<int>(n));
  for (std::size_t n = 0; n < data.relations.size(); ++n) relations_.emplace(data.relations[n], static_cast<int>(n));
  // Only the training split marks an entity; one found just in valid or test stays refused.
  for (const IdTriple& t : data.train) trained_[t.head] = trained_[t.tail] = 1;
}

std::string QueryNames::entity_fault(const std::string& name) const {
  const auto it = entities_.find(name);
  if (it == entities_.end()) return "'" + name + "' is no entity of the run's data";
  if (!trained_[it->second])
    return "entity '" + name + "' stands in no training triple: the model never trained it, and its answers would "
           "come from untrained start values";
  return "";
}

std::string QueryNames::relation_fault(const std::string& name) const {
  return relations_.count(name) ? "" : "'" + name + "' is no relation of the run's data";
}

IdTriple QueryNames::triple(const std::string& head, const std::string& relation, const std::string& tail,
                            const std::string& where) const {
  // All three names are checked before any at() below, which therefore cannot meet an unknown
  // name.
  const std::string faults = joined({entity_fault(head), relation_fault(relation), entity_fault(tail)});
  if (!faults.empty()) throw Error(where + ": " + faults);
  return {entities_.at(head), relations_.at(relation), entities_.at(tail)};
}

Query QueryNames::query(const std::string& kind, const std::string& a, const std::string& b,
                        const std::string& where) const {
  if (kind != "tails" && kind != "heads") throw Error(where + ": '" + kind + "' is neither tails nor heads");
  const bool tails = kind == "tails";
  const std::string& entity = tails ? a : b;
  const std::string& relation = tails ? b : a;
  // The faults follow the order in which the words were given.
  const std::string faults = joined({tails ? entity_fault(entity) : relation_fault(relation),
                                     tails ? relation_fault(relation) : entity_fault(entity)});
  if (faults.empty())
    return tails ? Query::tails_of(entities_.at(entity), relations_.at(relation))
                 : Query::heads_of(relations_.at(relation), entities_.at(entity));
  // The two words the other way round would make a query.
  const bool swapped = entities_.count(relation) && relations_.count(entity);
  throw Error(where + ": " + faults +
              (swapped ? std::string("; the order is ") + (tails ? "'tails HEAD RELATION'" : "'heads RELATION TAIL'") +
                             ": " + kind + " " + b + " " + a + "?"
                       : ""));
}

}  // namespace kgsparse
