// The filter in front of the pre-training's redraw test: it never turns a
// training triple away, and it sends few others on to the hashed set.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <tuple>

#include "init/known_filter.h"

using namespace kgsparse;

namespace {

struct Shape {
  const char* name;
  int entities, relations, triples;
};

TEST(KnownFilter, KeepsEveryInsertedTripleAndPassesFewOthers) {
  const Shape shapes[] = {
      {"a handful", 40, 2, 12},
      {"many relations, few entities", 300, 200, 5000},
      {"a benchmark's shape", 15000, 240, 100000},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    // A fixed seed gives the same triples on every run, so the bound below cannot fail by chance.
    std::mt19937 draw(3);
    std::set<std::tuple<int, int, int>> inserted;
    KnownFilter filter;
    filter.reserve(s.triples);
    for (int n = 0; n < s.triples; ++n) {
      const int h = static_cast<int>(draw() % s.entities), r = static_cast<int>(draw() % s.relations),
                t = static_cast<int>(draw() % s.entities);
      inserted.insert({h, r, t});
      filter.insert(h, r, t);
    }
    // A false negative would let a training triple pass as unknown, so not one is tolerated here.
    for (const auto& [h, r, t] : inserted) ASSERT_TRUE(filter.may_contain(h, r, t)) << h << " " << r << " " << t;
    int others = 0, passed = 0;
    for (int h = 0; h < s.entities && others < 200000; ++h)
      for (int t = 0; t < s.entities && others < 200000; t += 7) {
        // One relation is probed per pair, in turn: with 2 relations, h 3 and t 7 give 10 % 2 = 0.
        const int r = (h + t) % s.relations;
        if (inserted.count({h, r, t}) != 0) continue;
        ++others;
        passed += filter.may_contain(h, r, t);
      }
    // At most one in ten may pass wrongly, so 200000 others allow up to 20000.
    EXPECT_LE(passed * 10, others) << passed << " of " << others << " others passed";
  }
}

}  // namespace
