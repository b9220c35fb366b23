// Elements (A + B y)/D of the hyperelliptic function field y^2 = P(x) over
// Q(x), and the normal form of expressions with one square root of P:
// every maximal sub-expression that lies in Q(x)[sqrt P] is rewritten as
// A/D + (B/D) sqrt(P) around one shared sqrt(P) node.
#pragma once

#include <cstdint>
#include <optional>

#include "kernel/pool.h"
#include "poly/qpoly.h"

namespace tessaryn {

// (A + B y)/D with y^2 = P. normalize() makes D monic and removes the
// common factor of A, B and D.
struct FunctionFieldElement {
  // The largest degree of A, B or D a result may have; beyond it the
  // operations answer nothing.
  static constexpr int64_t kMaxDegree = 64;

  RatUniPoly A;
  RatUniPoly B;
  RatUniPoly D{Rational(1, 1)};

  static FunctionFieldElement one();
  static FunctionFieldElement normalize(FunctionFieldElement e);
  int64_t degree() const;  // the largest degree of A, B, D (0 for constants)
  bool is_zero() const { return A.empty() && B.empty(); }

  static FunctionFieldElement add(const FunctionFieldElement& a, const FunctionFieldElement& b);
  static FunctionFieldElement mul(const FunctionFieldElement& a, const FunctionFieldElement& b, const RatUniPoly& P);
  // Nothing for zero.
  static std::optional<FunctionFieldElement> inverse(const FunctionFieldElement& a, const RatUniPoly& P);
  // a^k for any integer k (k < 0 through the inverse); nothing when
  // max(degree, 1) |k| exceeds kMaxDegree, for zero to a negative power,
  // or when a product exceeds kMaxDegree.
  static std::optional<FunctionFieldElement> pow(const FunctionFieldElement& a, int64_t k, const RatUniPoly& P);
};

namespace sqrt_normal_form {

// decompose and rewrite recurse along the expression; deeper expressions
// are left as they are.
inline constexpr uint32_t kMaxDepth = 256;

// The entry: expr with every root of `radicand` (sqrt(Q), Q^(1/2) with Q
// equal to the radicand as a polynomial in x) replaced by one node and the
// normalisable parts rewritten. Unchanged when the radicand is not a
// non-constant polynomial in x over Q.
ExprId normalize(ExprId expr, ExprId radicand, ExprId x, ExprPool& pool);
ExprId canonical_sqrt(ExprId expr, const RatUniPoly& P, ExprId x, ExprId root, ExprPool& pool);
ExprId rewrite(ExprId expr, ExprId root, const RatUniPoly& P, ExprId x, ExprPool& pool);
std::optional<FunctionFieldElement> decompose(ExprId expr, ExprId root, const RatUniPoly& P, ExprId x,
                                              ExprPool& pool);

}  // namespace sqrt_normal_form
}  // namespace tessaryn
