// A sample's writes in two parts, by side, for the batches on several
// threads: the head part writes the head matrix and the entities on the
// head side, the tail part the relation vector, the tail matrix and the
// entities on the tail side; both clamp and constrain the entity of the
// sample's batch position k, the head part first. Run in that order they
// give every row and matrix the operations of the whole sample, in the
// same order, when no entity stands on both sides (the steps go by
// step_pair, side after side) and k is not on the tail side: each object's
// operations then all fall in one part, except k's, whose head constraint
// comes before its tail constraint in the whole sample too. So the
// relation's two matrices may be written by two workers at once, one
// sample apart.
#include "model/train.h"
#include "util/scratch_row.h"

namespace kgsparse {

bool Train::splits_by_side(const Sample& s, int k) const {
  const int h = s.h;
  const int t = s.t;
  const int r = s.r;
  const int h_b = s.tail_replaced ? h : s.j;
  const int t_b = s.tail_replaced ? s.j : t;
  return steps_by_pair(h, t, h_b, t_b, r) && k != t_b && k != t;
}

void Train::step_side(const Sample& s, Side side, const double* residual_a, const double* residual_b,
                      std::vector<double>& factors) {
  const int h = s.h;
  const int t = s.t;
  step_pair(h, t, s.tail_replaced ? h : s.j, s.tail_replaced ? s.j : t, s.r, residual_a, residual_b, factors,
            side == Side::head, side == Side::tail);
}

// The constraints of apply_constraints that fall in one part. The head
// part clamps h, j when it replaced the head, and k when it is none of
// them, then constrains the projections of h, j and k through the head
// matrix; the tail part clamps the relation vector, t and j when it
// replaced the tail, then constrains the projections of t, j and k through
// the tail matrix. Each part projects its own vectors together first, as
// apply_constraints does, and uses those lengths until one of its
// constraints runs passes; k's tail constraint projects afresh.
void Train::apply_side_constraints(const Sample& s, int k, Side side) {
  const int r = s.r;
  const int j = s.j;
  const bool tail_side = side == Side::tail;
  const int own = tail_side ? s.t : s.h;
  const bool j_here = s.tail_replaced == tail_side;
  const bool k_apart = k != s.h && k != s.t && k != j;
  if (tail_side) norm(relation2vec_work[r]);
  norm(entity2vec_work[own]);
  if (j_here) norm(entity2vec_work[j]);
  const bool k_projected = !tail_side && k_apart;
  if (k_projected) norm(entity2vec_work[k]);

  MatrixView A = tail_side ? A_t_work[r] : A_h_work[r];
  const PatternRows& P = tail_side ? sparse_id_r[r] : sparse_id_l[r];
  const SidePattern* views = tail_side ? &tail_pattern_[r] : &head_pattern_[r];
  ScratchRow rows[3] = {ScratchRow(relation_dim), ScratchRow(relation_dim), ScratchRow(relation_dim)};
  const double* vectors[3] = {entity2vec_work[own].data()};
  double* out[3] = {rows[0].data()};
  int count = 1;
  const int j_row = j_here ? count : -1;
  if (j_here) {
    vectors[count] = entity2vec_work[j].data();
    out[count++] = rows[j_row].data();
  }
  const int k_row = k_projected ? count : -1;
  if (k_projected) {
    vectors[count] = entity2vec_work[k].data();
    out[count++] = rows[k_row].data();
  }
  project_side(vectors, count, A, P, views, relation_dim, out);

  bool as_projected = true;
  auto constrain_projection = [&](int e, int projected) {
    const bool passes = as_projected && projected >= 0
                            ? norm_from(squared_length(rows[projected].data()), entity2vec_work[e], A, P, views)
                            : norm(entity2vec_work[e], A, P, views);
    as_projected = as_projected && !passes;
  };
  constrain_projection(own, 0);
  if (j_here) constrain_projection(j, j_row);
  if (!tail_side && !k_apart) norm(entity2vec_work[k]);
  constrain_projection(k, k_row);
}

void Train::copy_back_side(int r, Side side) {
  if (side == Side::tail) relation2vec.copy_row(relation2vec_work, r);
  copy_back_matrix(r, side);
}

}  // namespace kgsparse
