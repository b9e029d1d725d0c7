/*
 * Turns training triples into sparsity patterns, from counts to rows to text. pattern_degrees
 * makes a theta and a list of row sizes for both sides of each relation, pattern_rows turns one
 * such list into component indices, and write_pattern_file prints the result. make_patterns ties
 * the first two together and reports each matrix on a table. Unstructured rows draw from the
 * global C generator, so the order of the pattern_rows calls is part of what a seed reproduces.
 */
#include "patterns/pattern_maker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "common/relation_stats.h"
#include "util/atomic_file.h"
#include "util/display_text.h"
#include "util/shape_limits.h"

namespace kgsparse {

namespace {

// Spreads keep entries over n rows as evenly as possible, each at least 1.
std::vector<int> spread(long keep, int n) {
  std::vector<int> sizes(n);
  // Differences of the rounded-down running total, so the sizes add up to exactly keep: 10 over 4
  // rows has totals 2, 5, 7, 10 and gives 2, 3, 2, 3.
  for (int i = 0; i < n; ++i) sizes[i] = static_cast<int>((i + 1) * keep / n - i * keep / n);
  return sizes;
}

SideDegree degree_of(long linked, long most, const PatternOptions& o) {
  SideDegree d;
  d.linked = linked;
  // Falls linearly from 1 for a side that links nothing to theta_min for the side with the largest
  // count. With no triples at all most is 0, and the division is avoided.
  d.theta = most > 0 ? 1.0 - (1.0 - o.theta_min) * static_cast<double>(linked) / static_cast<double>(most) : 1.0;
  long n = o.size;
  long keep = std::lround((1.0 - d.theta) * static_cast<double>(n * n));
  // The lower bound n gives each row room for its diagonal entry; the upper bound n * n keeps a
  // row from exceeding n, which pattern_rows relies on.
  d.row_sizes = spread(std::clamp(keep, n, n * n), o.size);
  return d;
}

}  // namespace

std::vector<std::vector<SideDegree>> pattern_degrees(const std::vector<IdTriple>& train, int relations,
                                                     const PatternOptions& o) {
  std::vector<RelationStats> stats = relation_stats(train, relations);
  long most = 0;
  for (const RelationStats& s : stats) most = std::max(most, o.shared ? s.pairs : std::max(s.heads, s.tails));
  const int held = pattern_file_relations(relations);
  std::vector<std::vector<SideDegree>> degrees(held);
  for (int r = 0; r < held; ++r) {
    long heads = r < relations ? (o.shared ? stats[r].pairs : stats[r].heads) : 0;
    long tails = r < relations ? (o.shared ? stats[r].pairs : stats[r].tails) : 0;
    degrees[r] = {degree_of(heads, most, o), degree_of(tails, most, o)};
  }
  return degrees;
}

std::vector<std::vector<int>> pattern_rows(const SideDegree& degree, const PatternOptions& o) {
  const int n = o.size;
  std::vector<std::vector<int>> rows(pattern_file_rows(n));
  for (int i = 0; i < n; ++i) {
    int w = degree.row_sizes[i];
    std::vector<int>& row = rows[i];
    if (o.kind == "structured") {
      // An even width has its spare entry on the right: w = 4 at i = 5 covers 4 to 7. At i = 0 the
      // start is clamped to 0, so the row keeps its width and still holds i.
      int start = std::clamp(i - (w - 1) / 2, 0, n - w);
      for (int k = start; k < start + w; ++k) row.push_back(k);
    } else {
      // Starting from i guarantees the diagonal; the set drops repeated draws, and the loop ends
      // because w is at most n.
      std::set<int> chosen{i};
      while (static_cast<int>(chosen.size()) < w) chosen.insert(std::rand() % n);
      row.assign(chosen.begin(), chosen.end());
    }
  }
  return rows;
}

void write_pattern_file(AtomicFile& out, const PatternTable& table) {
  for (const auto& relation : table)
    for (const auto& row : relation) {
      // An empty row still gets its record, a lone 0, so the number of lines per relation stays
      // fixed.
      std::fprintf(out.get(), "%zu", row.size());
      for (int k : row) std::fprintf(out.get(), " %d", k);
      std::fputc('\n', out.get());
    }
  out.close();
}

void make_patterns(const TrainingData& data, const PatternOptions& options, PatternTable& heads, PatternTable& tails,
                   std::FILE* table) {
  const std::vector<std::string>& relations = data.relations;
  auto degrees = pattern_degrees(data.train, static_cast<int>(relations.size()), options);
  std::srand(options.seed);
  const int held = static_cast<int>(degrees.size());
  heads.assign(held, {});
  tails.assign(held, {});
  std::fprintf(table, "%-28s %-5s %8s %7s %8s  %s\n", "relation", "side", "linked", "theta", "entries", "per row");
  for (int r = 0; r < held; ++r) {
    heads[r] = pattern_rows(degrees[r][0], options);
    // Copied rather than drawn again: a second random draw with the same sizes would give the tail
    // side another pattern.
    tails[r] = options.shared ? heads[r] : pattern_rows(degrees[r][1], options);
    for (int side = 0; side < 2; ++side) {
      const SideDegree& d = degrees[r][side];
      std::string rows;
      long entries = 0;
      for (int w : d.row_sizes) {
        if (!rows.empty()) rows += ' ';
        rows += std::to_string(w);
        entries += w;
      }
      std::string name = r < static_cast<int>(relations.size()) ? relations[r] : "(unused " + std::to_string(r) + ")";
      std::fprintf(table, "%s %-5s %8ld %7.4f %8ld  %s\n", padded(name, 28).c_str(), side == 0 ? "head" : "tail",
                   d.linked, d.theta, entries, rows.c_str());
    }
  }
}

}  // namespace kgsparse
