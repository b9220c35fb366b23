// Upper bounds on the size of an expression once it is multiplied out, for
// the admissions that refuse a result before it is built.
//
// The bounds are computed on the DAG, once per node, never on the tree: a
// DAG of 40 levels e = e * (1 + e) has about 120 nodes, and its tree about
// 2^40 leaves. The generators are every node that is not a number, a sum, a
// product or a power with a positive integer exponent (symbols, function
// calls, powers with other exponents); each stands for itself.
//
// For each node three bounds on its number of terms hold, and the node keeps
// the smallest:
//   - the count bound: the sum of the operands' counts for a sum, their
//     product for a product, C(e + t - 1, t - 1) (and t^e) for a power of a
//     node of t terms;
//   - the box bound: the product over the generators of (degree + 1), with
//     per-generator degree bounds (the maximum over a sum's operands, the
//     sum over a product's, e times the base's for a power);
//   - the simplex bound: C(D + k, k) for the total-degree bound D in k
//     generators.
// Beside them a bound on the bits of every coefficient of the expanded form
// over one common denominator: the log2 of the l1 norm of the numerator
// plus the log2 of the denominator (both submultiplicative).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "kernel/walk.h"

namespace tessaryn::poly {

struct ExpansionBound {
  // Bound on the terms of the expanded form (0 only for the zero number).
  double terms = 1.0;
  // Degree bounds by generator, sorted by generator id; generators of
  // degree 0 are left out.
  std::vector<std::pair<ExprId, double>> degrees;
  // Bound on the total degree.
  double total = 0.0;
  // log2 of the l1 norm of the numerator over the common denominator, and
  // log2 of that denominator.
  double num_bits = 0.0;
  double den_bits = 0.0;

  // Bound on the bits of one coefficient (numerator and denominator).
  double coefficient_bits() const { return num_bits + den_bits; }
};

// The smallest of the box bound and the simplex bound of these degree
// bounds and this total degree (at least 1).
double monomial_bound(std::span<const std::pair<ExprId, double>> degrees, double total);

// The bounds of the nodes of one pool, computed once per node and kept for
// later roots.
class ExpansionBounds {
 public:
  explicit ExpansionBounds(const ExprPool& pool) : pool_(pool) {}
  // The bound of `root`; nothing when the budget stops the walk (the refusal
  // is in the budget's slot).
  std::optional<ExpansionBound> of(ExprId root);
  // The same bound, the budget's refusal (also recorded) when it stops the
  // walk.
  std::expected<ExpansionBound, budget::BudgetError> of_or_stop(ExprId root);

 private:
  const ExprPool& pool_;
  walk::NodeMemo<ExpansionBound> memo_;
};

// The bound of a determinant whose entries have the bounds `entries` (n by
// n, row after row): the count bound is the product over the rows of the
// sum of a row's counts; the degree of a generator is at most the sum over
// the rows of its largest degree in the row (and the same by columns), the
// total degree likewise; the coefficient bits by the same product of l1
// norms. The returned terms are the smallest of the three bounds.
ExpansionBound determinant_bound(std::span<const ExpansionBound> entries, std::size_t n);

}  // namespace tessaryn::poly
