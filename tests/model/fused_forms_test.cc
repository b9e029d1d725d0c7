// Training runs fused forms of the model's functions: scores that keep their
// projections, both steps of a sample in one pass, projections by entity
// component under a mask. Each is held here to the function that defines
// it, bit for bit, on pattern shapes and samples that choose every path.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "model/model_fixture.h"

using namespace kgsparse;

namespace {

struct Shape {
  const char* name;
  int dim;
  // Row i of relation r's side (0 head, 1 tail).
  std::vector<int> (*row)(int r, int side, int i, int dim);
};

std::vector<int> band(int, int side, int i, int dim) {
  std::vector<int> row;
  for (int k = std::max(0, i - 1 - side); k <= std::min(dim - 1, i + 1); ++k) row.push_back(k);
  return row;
}
std::vector<int> wrap(int r, int, int i, int dim) {
  std::vector<int> row;
  for (int n = 0; n < 4 + r; ++n) row.push_back((i + dim - 2 + n) % dim);
  return row;
}
std::vector<int> repeats(int, int side, int i, int dim) { return {i, (i + 3) % dim, i, (i + side + 1) % dim}; }
std::vector<int> unsorted(int r, int side, int i, int dim) {
  std::vector<int> row;
  for (int k = dim - 1; k >= 0; --k)
    if ((k * 7 + i * 3 + r + side) % 3 != 0) row.push_back(k);
  return row;
}
std::vector<int> dense_and_empty(int, int side, int i, int dim) {
  std::vector<int> row;
  if (i % 5 == 4 - side) return row;
  for (int k = 0; k < dim; ++k) row.push_back(k);
  return row;
}

const Shape kShapes[] = {
    {"band", 20, band},      {"band, size 7", 7, band},  {"wrap-around", 20, wrap},
    {"repeats", 9, repeats}, {"unsorted", 13, unsorted}, {"dense and empty rows", 20, dense_and_empty},
};

// (h, t, r) against (h', t', r): distinct entities, a replaced head, an entity
// on both sides of one triple, the replacing entity equal to the kept one.
struct Sample {
  const char* name;
  int h, t, r, h2, t2;
};
const Sample kSamples[] = {
    {"tail replaced", 0, 1, 0, 0, 2},
    {"head replaced", 0, 1, 1, 3, 1},
    {"head is tail", 4, 4, 0, 4, 2},
    {"replacing entity is the head", 0, 1, 1, 0, 0},
    {"corrupted head is the tail", 2, 5, 0, 5, 5},
};

class FusedForms : public GlobalsTest {
 protected:
  // A model of six entities and two relations with values that round
  // differently when summed in another order.
  void make(const Shape& shape) {
    const int dim = shape.dim;
    std::vector<Vector> entities(6, Vector(dim));
    for (Vector& e : entities)
      for (double& x : e) x = value();
    make_model(entities, Vector(dim, 0.0), 2);
    for (int r = 0; r < 2; ++r) {
      for (int i = 0; i < dim; ++i) {
        train.relation2vec[r][i] = value();
        sparse_id_l[r][i] = shape.row(r, 0, i, dim);
        sparse_id_r[r][i] = shape.row(r, 1, i, dim);
      }
      for (int k = 0; k < dim; ++k)
        for (int i = 0; i < dim; ++i) {
          train.A_h[r][k][i] = value();
          train.A_t[r][k][i] = value();
        }
    }
    train.margin = 100.0;  // every sample violates the margin
    train.start_training();
  }

  double value() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return (static_cast<double>((state_ >> 11) % 2000001) - 1e6) / 3e6;
  }

 private:
  std::uint64_t state_ = 99;
};

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The first entry where the working copies differ, or "".
std::string first_difference(const Train& a, const Train& b) {
  auto vectors = [](const char* name, const VectorTable& x, const VectorTable& y) -> std::string {
    for (int r = 0; r < x.size(); ++r)
      for (int i = 0; i < x.dim(); ++i)
        if (!same_bits(x[r][i], y[r][i]))
          return std::string(name) + "[" + std::to_string(r) + "][" + std::to_string(i) + "]";
    return "";
  };
  auto matrices = [](const char* name, const MatrixTable& x, const MatrixTable& y) -> std::string {
    for (int r = 0; r < x.size(); ++r)
      for (int k = 0; k < x.rows(); ++k)
        for (int i = 0; i < x.cols(); ++i)
          if (!same_bits(x[r][k][i], y[r][k][i]))
            return std::string(name) + "[" + std::to_string(r) + "][" + std::to_string(k) + "][" + std::to_string(i) +
                   "]";
    return "";
  };
  for (std::string d : {vectors("entity2vec_work", a.entity2vec_work, b.entity2vec_work),
                        vectors("relation2vec_work", a.relation2vec_work, b.relation2vec_work),
                        matrices("A_h_work", a.A_h_work, b.A_h_work), matrices("A_t_work", a.A_t_work, b.A_t_work)})
    if (!d.empty()) return d;
  return "";
}

TEST_F(FusedForms, TrainKbStepsAsCalcSumAndGradient) {
  for (bool l1 : {true, false})
    for (const Shape& shape : kShapes)
      for (const Sample& s : kSamples) {
        const std::string where = std::string(shape.name) + ", " + s.name + (l1 ? ", L1" : ", L2");
        L1_flag = l1;
        make(shape);
        // Two earlier samples' steps in the working copies, so that the
        // working copies differ from the current set.
        train.gradient(1, 3, 0, 1, 4, 0);
        train.gradient(5, 2, 1, 0, 2, 1);
        Train defined = train;
        train.train_kb(s.h, s.t, s.r, s.h2, s.t2, s.r);

        double sum1 = defined.calc_sum(s.h, s.t, s.r, 1);
        double sum2 = defined.calc_sum(s.h2, s.t2, s.r, 1);
        ASSERT_TRUE(defined.margin + sum1 > sum2) << where;
        defined.epoch_loss = ((defined.margin + sum1) - sum2) + defined.epoch_loss;
        defined.gradient(s.h, s.t, s.r, s.h2, s.t2, s.r);

        EXPECT_TRUE(same_bits(train.epoch_loss, defined.epoch_loss)) << "train_kb's loss against calc_sum: " << where;
        const std::string d = first_difference(train, defined);
        EXPECT_EQ(d, "") << "train_kb against gradient: " << d << " differs, " << where;
      }
}

TEST_F(FusedForms, ProjectionConstraintOnEveryPathAsRowByRow) {
  for (const Shape& shape : kShapes) {
    make(shape);
    SidePattern chosen = side_pattern_of(sparse_id_l[0], shape.dim, shape.dim);
    SidePattern by_terms = chosen;
    by_terms.mask.project_by_component = false;
    ASSERT_TRUE(by_terms.terms.usable) << shape.name;
    for (const auto& [path, views] : {std::pair{"the chosen path", &chosen}, std::pair{"the terms", &by_terms}})
      for (int e = 0; e < 6; ++e) {
        make(shape);
        // Long vectors, so that the constraint takes passes.
        for (double& x : train.entity2vec_work[e]) x *= 40.0;
        Train plain = train;
        train.norm(train.entity2vec_work[e], train.A_h_work[0], sparse_id_l[0], views);
        plain.norm(plain.entity2vec_work[e], plain.A_h_work[0], sparse_id_l[0]);
        const std::string d = first_difference(train, plain);
        EXPECT_EQ(d, "") << "norm by " << path << " against norm row by row: " << d << " differs, " << shape.name
                         << ", entity " << e;
      }
  }
}

// A sample's writes in a head part and a tail part, against the whole: the
// same bits wherever no entity is on both sides and the batch position is
// not on the tail side; the other samples stay whole.
TEST_F(FusedForms, SidePartsWriteAsTheWholeSample) {
  struct Case {
    const char* name;
    int h, t, r, j;
    bool tail_replaced;
    int k;  // batch position
    bool in_parts;
  };
  const Case kCases[] = {
      {"tail replaced, position apart", 0, 1, 0, 2, true, 3, true},
      {"head replaced, position apart", 0, 1, 1, 3, false, 4, true},
      {"tail replaced, position is the head", 0, 1, 0, 2, true, 0, true},
      {"head replaced, position is the replacing head", 0, 1, 1, 3, false, 3, true},
      {"head replaced, position is the kept head", 2, 1, 0, 3, false, 2, true},
      {"position is the tail", 0, 1, 0, 2, true, 1, false},
      {"position is the replacing tail", 0, 1, 1, 2, true, 2, false},
      {"head is tail", 4, 4, 0, 2, true, 3, false},
  };
  for (bool l1 : {true, false})
    for (const Shape& shape : kShapes)
      for (const Case& c : kCases) {
        const std::string where = std::string(shape.name) + ", " + c.name + (l1 ? ", L1" : ", L2");
        L1_flag = l1;
        make(shape);
        // Long vectors, so that the clamps and the projection constraints act.
        for (int e = 0; e < 6; ++e)
          for (double& x : train.entity2vec_work[e]) x *= 3.0;
        train.gradient(1, 3, 0, 1, 4, 0);
        train.add(c.h, c.t, c.r);
        const kgsparse::Sample sample{
            static_cast<int>(train.triple_head.size()) - 1, c.j, c.tail_replaced, c.h, c.t, c.r};
        ASSERT_EQ(train.splits_by_side(sample, c.k), c.in_parts) << where;
        if (!c.in_parts) continue;

        Train parts = train;
        train.train_on(sample);
        train.apply_constraints(sample, c.k);

        // The residuals of both triples on the current set, as the scores give them.
        const int h_b = c.tail_replaced ? c.h : c.j;
        const int t_b = c.tail_replaced ? c.j : c.t;
        std::vector<double> residuals(2 * shape.dim);
        std::vector<double> head(shape.dim), tail(shape.dim);
        for (int n = 0; n < 2; ++n) {
          parts.project_entity(n == 0 ? c.h : h_b, c.r, false, head.data());
          parts.project_entity(n == 0 ? c.t : t_b, c.r, true, tail.data());
          for (int i = 0; i < shape.dim; ++i)
            residuals[n * shape.dim + i] = (tail[i] - head[i]) - parts.relation2vec[c.r][i];
        }
        std::vector<double> factors;
        for (Train::Side side : {Train::Side::head, Train::Side::tail}) {
          parts.step_side(sample, side, residuals.data(), residuals.data() + shape.dim, factors);
          parts.apply_side_constraints(sample, c.k, side);
        }
        const std::string d = first_difference(parts, train);
        EXPECT_EQ(d, "") << "head part, then tail part, against the whole: " << d << " differs, " << where;
      }
}

}  // namespace
