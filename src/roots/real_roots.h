// Exact isolation of the real roots of a univariate integer polynomial, and
// the refinement of one isolating interval to a floating-point ball.
//
// Every distinct real root comes back as an interval with rational
// endpoints that contains it and no other root, or as a point [r, r] when
// the root is the rational r and was hit exactly. Positive roots are found
// by the continued-fraction variant of the Descartes method (Moebius
// transformations steered by Descartes' rule of signs, with integer shifts);
// negative roots are the positive roots of p(-x). All arithmetic is exact.
//
// Nothing is ever reported as all the roots when it is not: integer shifts
// reach every root however far out (the sign search runs up to a bound on
// the positive roots, and a lower bound on them gives the shift when the
// search finds none), and a search that stops on the budget, or on the
// ceiling of 500,000 tasks, fails with Stopped and leaves the refusal (for
// the ceiling a step refusal) in the thread's pending slot.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "ball/ball.h"
#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "flint/poly.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "poly/errors.h"

namespace tessaryn::real_roots {

using flint::FlintPoly;

// lo <= hi, both in lowest terms. lo = hi: the root is exactly that
// rational. lo < hi: exactly one root lies strictly between them and
// neither end is a root, except that an end may be a root that the same
// result lists as a point interval. The open intervals of one result are
// pairwise disjoint; neighbours may share an end.
struct RootInterval {
  Rational lo;
  Rational hi;
  bool is_point() const noexcept { return lo == hi; }
};

// The kinds of a RealRootError and their payloads, in kind order.
struct RealRootErrorFields {
  // E-ROOT-001, E-ROOT-002, then Stopped: the search stopped before every
  // root was isolated (a budget refusal, passed on with its own code and
  // text; the refusal is in the thread's pending slot).
  enum class Kind : uint8_t { NotAPolynomial = 0, ZeroPolynomial = 1, Stopped = 2 };

  // The conversion's refusal; its message fills the form.
  struct NotAPolynomial {
    poly::ConversionError conversion;
    auto fields() const { return std::tuple(conversion.message()); }
    bool operator==(const NotAPolynomial&) const = default;
  };
  struct ZeroPolynomial {
    bool operator==(const ZeroPolynomial&) const = default;
  };
  using Payload = std::variant<NotAPolynomial, ZeroPolynomial, budget::BudgetError>;
};

// code() is "E-ROOT-001", "E-ROOT-002", or the refusal's E-BUDGET code;
// message() "not a polynomial: " + the conversion's message, "zero
// polynomial has infinitely many roots (E-ROOT-002)", or the refusal's
// message.
class RealRootError : public error_catalog::FieldedError<RealRootErrorFields> {
 public:
  using FieldedError::FieldedError;
  // The refusal of a stopped search, else null.
  const budget::BudgetError* budget_refusal() const noexcept { return get_if<budget::BudgetError>(); }
};

}  // namespace tessaryn::real_roots

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::real_roots::RealRootError::Kind> {
  static constexpr std::string_view codes[] = {"E-ROOT-001", "E-ROOT-002", ""};
};

namespace tessaryn::real_roots {

// The task ceiling of one positive-root isolation.
inline constexpr uint64_t kMaxTasks = 500000;

// The expression as a polynomial in `var` (rational coefficients are
// cleared by the lcm of their denominators), then isolate().
std::expected<std::vector<RootInterval>, RealRootError> real_roots(ExprId poly, ExprId var, const ExprPool& pool);
// Sorted by lo; fails with ZeroPolynomial, or Stopped.
std::expected<std::vector<RootInterval>, RealRootError> isolate(const FlintPoly& p);
// A ball of precision max(prec, 53) enclosing the root of p in the interval,
// narrowed by bisection to width 2^-prec (at most 2 prec + 4 halvings, 4096
// from prec 2046 on). Never fails.
ArbBall refine(const FlintPoly& p, const RootInterval& interval, uint32_t prec);

// The positive roots of q (a root at 0 is tolerated), in discovery order.
std::expected<std::vector<RootInterval>, RealRootError> isolate_positive(const FlintPoly& q);

// Primitive, leading coefficient positive; gcd(a, 0) is the primitive part
// of a.
FlintPoly int_poly_gcd(const FlintPoly& a, const FlintPoly& b);
// Divided by the gcd of its coefficients (unchanged when that is 0 or 1).
FlintPoly primitive_part(const FlintPoly& q);
// q(x + 1); the refusal of a budget stop (also recorded).
std::expected<FlintPoly, budget::BudgetError> taylor_shift_one(FlintPoly q);
// v^n q(u/v) for v > 0 (n = deg q): the sign of q(u/v).
Integer eval_homogeneous(const FlintPoly& q, const Integer& u, const Integer& v);
// q(t) (Horner).
Integer eval_at_int(const FlintPoly& q, uint64_t t);
// q(-x).
FlintPoly reflect(const FlintPoly& q);
// A ball of precision prec enclosing [lo, hi]: the midpoint is (lo + hi)/2
// truncated to a double, the radius the larger distance to an end rounded
// up to a double (0 for a point); midpoint 0 and radius +inf when the
// midpoint is not a finite double.
ArbBall interval_to_ball(const Rational& lo, const Rational& hi, uint32_t prec);

// An exponent e with every positive root of q below 2^e (q non-zero with
// q(0) != 0); nothing when q has no sign change and so no positive root.
std::optional<int64_t> positive_root_bound_log2(const FlintPoly& q);

}  // namespace tessaryn::real_roots
