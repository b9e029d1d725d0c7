/*
 * Refuses training data that the training loop could not handle, before it starts. The batch size
 * is tested first, and the search for pairs that leave nothing to draw runs only when a batch
 * holds at least one sample. The triples come from the record passed in, but entity_num, the name
 * maps and right_entity are globals, so loading must have filled them.
 */
#include "loading/training_checks.h"

#include <set>

#include "loading/batch_rule.h"
#include "loading/globals.h"
#include "loading/training_triples.h"
#include "util/error.h"

namespace kgsparse {

namespace {

// Searches the map by value, a linear walk that is acceptable because it runs just for the text of
// an error. When several names share the id, the first in name order is given.
std::string name_of(const std::map<std::string, int>& ids, int id) {
  for (const auto& [name, value] : ids)
    if (value == id) return "'" + name + "'";
  return "id " + std::to_string(id);
}

void check_batch_size(const TrainingTriples& train, const std::string& path, int batches) {
  std::size_t triples = train.triple_head.size();
  std::size_t batch = static_cast<std::size_t>(samples_per_batch(static_cast<long>(triples), batches));
  if (batch == 0)
    warn(path + ": " + std::to_string(triples) + " triples are fewer than the " + std::to_string(batches) +
         " batches of an epoch: every batch is empty and nothing is trained");
  // Unlisted names enter entity2id with id 0 without raising entity_num, so triples can exist
  // while the entity count is still 0.
  if (batch > 0 && entity_num == 0)
    throw Error(path + ": " + std::to_string(triples) + " triples but no entity: the entity id file lists none");
  if (!batches_fit(static_cast<long>(triples), entity_num, batches))
    throw Error(path + ": " + std::to_string(triples) + " triples make batches of " + std::to_string(batch) +
                " samples, more than the " + std::to_string(entity_num) +
                " entities (each sample also constrains the entity at its batch position)");
}

void check_redraw_can_end(const TrainingTriples& train, const std::string& path) {
  const std::string all = "every one of the " + std::to_string(entity_num) + " entities";
  for (const auto& [pair, tails] : train.known_triples)
    if (static_cast<long>(tails.size()) >= entity_num)
      throw Error(path + ": (head " + name_of(entity2id, pair.first) + ", relation " +
                  name_of(relation2id, pair.second) + ") has " + all +
                  " as a known tail: no corrupted tail can be drawn for it");
  for (const auto& [r, by_tail] : right_entity)
    for (const auto& [t, heads] : by_tail) {
      // The list has one head per triple, repeats included, so a list shorter than entity_num
      // cannot cover all entities and needs no set. With 3 entities, heads 0, 0, 1 pass on to the
      // set, which counts 2 and raises no error.
      if (static_cast<long>(heads.size()) < entity_num) continue;
      if (static_cast<long>(std::set<int>(heads.begin(), heads.end()).size()) >= entity_num)
        throw Error(path + ": (relation " + name_of(relation2id, r) + ", tail " + name_of(entity2id, t) + ") has " +
                    all + " as a known head: no corrupted head can be drawn for it");
    }
}

}  // namespace

void check_training_data(const TrainingTriples& train, const std::string& train_path, int batches) {
  check_batch_size(train, train_path, batches);
  // Without a sample nothing is ever redrawn.
  if (train.triple_head.size() / static_cast<std::size_t>(batches) > 0) check_redraw_can_end(train, train_path);
}

}  // namespace kgsparse
