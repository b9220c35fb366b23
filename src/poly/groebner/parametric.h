// Gröbner bases over the field ℚ(a_1, …, a_m) of rational functions of
// named parameters.
//
//   ParamPoly          an integer polynomial in the parameters;
//   ParamRatFn         a reduced quotient of two of them (an element of ℚ(params));
//   ParametricGbPoly   a polynomial in the ring variables with ParamRatFn
//                      coefficients;
//   ParametricGroebnerBasis
//                      the generic reduced basis over ℚ(params) together with
//                      its conditions: the irreducible parameter polynomials
//                      whose vanishing marks the points where the generic
//                      computation divided by zero or met a pole.
//
// A parameter point is regular when no condition vanishes there; at a
// regular point the basis specialises coefficient by coefficient to the
// reduced basis over ℚ of the specialised generators. The conditions are
// collected as the computation goes: every leading coefficient divided out
// when an element is made monic or when a reducer is used contributes the
// irreducible factors of its numerator and denominator, and so do the
// denominators of the input. They may therefore list more factors than a
// minimal description of the degeneracy locus needs; every point off them
// is still a point where the basis is correct.
//
// Term vectors are kept ascending in the natural order of exponent vectors
// (first differing slot decides). Gcd, exact division and factorisation of
// parameter polynomials go through FLINT's multivariate integer polynomials
// (through poly::MultiPoly); every call checks for a zero operand first.
// The Buchberger loop, the reductions and long powerings poll the calling
// thread's budget and answer the budget's refusal, never a partial basis.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "poly/groebner/gbpoly.h"
#include "poly/groebner/reduce.h"
#include "poly/multipoly.h"

namespace tessaryn::groebner {

// An integer polynomial in nvars parameters: terms ascending by their
// exponent vectors, each vector exactly nvars long, no zero coefficient.
// The head coefficient is that of the greatest vector (the last term).
struct ParamPoly {
  std::vector<poly::Term> terms;
  std::size_t nvars = 0;

  static ParamPoly variable(std::size_t i, std::size_t n);
  static ParamPoly constant(const Integer& c, std::size_t n);

  bool is_zero() const noexcept { return terms.empty(); }
  bool is_constant() const noexcept;
  bool is_one() const noexcept;
  const Integer& head() const noexcept { return terms.back().coeff; }

  static ParamPoly add(const ParamPoly& a, const ParamPoly& b);
  static ParamPoly neg(const ParamPoly& a);
  static ParamPoly mul(const ParamPoly& a, const ParamPoly& b);
  // The non-negative gcd of the coefficients (0 for zero).
  static Integer content(const ParamPoly& p);
  // p / (content · sign of the head): positive head, content 1.
  static ParamPoly primitive_part(const ParamPoly& p);
  // The gcd including the integer content, positive head; gcd(0, b) is the
  // primitive part of b; the constant 1 when FLINT fails.
  static ParamPoly gcd_with_content(const ParamPoly& a, const ParamPoly& b);
  // The exact quotient a / b, nothing when b is zero or does not divide a.
  static std::optional<ParamPoly> div_exact(const ParamPoly& a, const ParamPoly& b);
  // The distinct irreducible factors of positive degree over ℤ, each
  // primitive with a positive head; empty for zero and constants; the
  // budget's stop of the factorisation as the error.
  static std::expected<std::vector<ParamPoly>, budget::BudgetError> irreducible_factors(const ParamPoly& p);
  // The value at a rational point (one entry per parameter).
  static Rational eval(const ParamPoly& p, std::span<const Rational> point);

  // The order of condition lists: term by term ascending (vector, then
  // coefficient), a list that runs out first is smaller, then nvars.
  friend std::strong_ordering operator<=>(const ParamPoly& a, const ParamPoly& b);
  friend bool operator==(const ParamPoly& a, const ParamPoly& b);
};

// num/den in lowest terms: no common factor of positive degree, no common
// integer factor but ±1, positive head of den; zero is 0/1.
struct ParamRatFn {
  ParamPoly num, den;

  static ParamRatFn one(std::size_t n);
  static ParamRatFn zero(std::size_t n);
  static ParamRatFn from_rational(const Rational& q, std::size_t n);
  static ParamRatFn from_poly(ParamPoly p);
  bool is_zero() const noexcept { return num.is_zero(); }
  bool is_one() const noexcept { return num.is_one() && den.is_one(); }
  std::size_t nparams() const noexcept { return den.nvars; }

  static ParamRatFn fix_sign(ParamPoly num, ParamPoly den);
  static ParamRatFn normalize(ParamPoly num, ParamPoly den);
  static ParamRatFn add(const ParamRatFn& a, const ParamRatFn& b);
  static ParamRatFn mul(const ParamRatFn& a, const ParamRatFn& b);
  static ParamRatFn neg(const ParamRatFn& a);
  static std::optional<ParamRatFn> inverse(const ParamRatFn& a);
  static std::optional<ParamRatFn> checked_div(const ParamRatFn& a, const ParamRatFn& b);
  // The value at a point, nothing when the denominator vanishes there.
  static std::optional<Rational> eval_at(const ParamRatFn& r, std::span<const Rational> point);

  friend bool operator==(const ParamRatFn& a, const ParamRatFn& b) { return a.num == b.num && a.den == b.den; }
};

// (a/g, b/g) for g = gcd_with_content(a, b), or copies when g is 1, when a
// or b is 1, or when a division is not exact.
std::pair<ParamPoly, ParamPoly> cancel_common_factor(const ParamPoly& a, const ParamPoly& b);

struct ParamTerm {
  Exponents exp;
  ParamRatFn coeff;
};

class ParametricGbPoly {
 public:
  std::vector<ParamTerm> terms;  // ascending vectors, no zero coefficient
  std::size_t nvars = 0;
  std::size_t nparams = 0;

  ParametricGbPoly() = default;
  ParametricGbPoly(std::size_t nv, std::size_t np) : nvars(nv), nparams(np) {}

  bool is_zero() const noexcept { return terms.empty(); }

  // Conversion of `expr` over the ring variables `vars` and the parameters
  // `params` (ids compared; a ring variable wins over a parameter). Failure
  // texts:
  //   "free symbol '<name>' is neither a ring variable nor a parameter"
  //   "negative exponent <e> on a ring variable; only the coefficient field
  //    Q(params) admits denominators"
  //   "function '<name>' is not a polynomial"
  //   "symbolic or non-integer exponent"
  //   "negative exponent on zero"
  //   "non-finite float <text> has no exact rational value"
  //   "unsupported expression node"
  //   the E-POLY-004 text followed by " (E-POLY-004)" when the degree bound
  //   reaches 2^32.
  // The texts are the failure's `message`, with no refusal. A numeric power
  // is admitted against the budget (its coefficient bits) before it is
  // expanded; that refusal, and a stop of the budget during the walk, is the
  // failure's `refusal` (also recorded on the thread), its text the
  // refusal's message. The walk uses an explicit stack.
  static std::expected<ParametricGbPoly, ArithFailure> from_expr(ExprId expr, std::span<const ExprId> vars,
                                                                 std::span<const ExprId> params, const ExprPool& pool);
  // The saturating upper bound of the total degree in vars and params.
  static uint64_t degree_bound(ExprId expr, std::span<const ExprId> vars, std::span<const ExprId> params,
                               const ExprPool& pool);

  static ParametricGbPoly constant(const ParamRatFn& c, std::size_t nvars, std::size_t nparams);
  static ParametricGbPoly add(const ParametricGbPoly& a, const ParametricGbPoly& b);
  static ParametricGbPoly neg(const ParametricGbPoly& p);
  static ParametricGbPoly mul(const ParametricGbPoly& a, const ParametricGbPoly& b);
  // Every term (v, k) becomes (v + m, k·c).
  static ParametricGbPoly scale_shift(const ParametricGbPoly& p, std::span<const uint32_t> m, const ParamRatFn& c);
  static std::optional<ParamRatFn> as_constant(const ParametricGbPoly& p);
  // The greatest term under `order` (nothing for zero).
  const ParamTerm* leading_term(MonomialOrder order) const noexcept;
  // The GbPoly at a parameter point, nothing at a pole of a coefficient.
  static std::optional<GbPoly> specialize(const ParametricGbPoly& p, std::span<const Rational> point);
  // Appends `extra` zero slots to every vector.
  static ParametricGbPoly widen(const ParametricGbPoly& p, std::size_t extra);

  // The full normal form of p modulo `list`; every non-unit leading
  // coefficient of a reducer used is recorded in `conds`.
  static GbResult<ParametricGbPoly> normal_form(const ParametricGbPoly& p, std::span<const ParametricGbPoly> list,
                                                MonomialOrder order, std::vector<ParamPoly>& conds);
  static ParametricGbPoly make_monic(const ParametricGbPoly& p, MonomialOrder order, std::vector<ParamPoly>& conds);
};

struct ParamGroebnerError {
  enum class Kind : uint8_t { NoGenerators, ShapeMismatch, WrongValueCount, DegeneratePoint, Budget };
  Kind kind = Kind::NoGenerators;
  std::size_t expected_vars = 0, expected_params = 0, got_vars = 0, got_params = 0;  // ShapeMismatch
  std::size_t expected = 0, got = 0;                                                 // WrongValueCount
  std::vector<ParamPoly> vanishing;                                                  // DegeneratePoint
  std::optional<budget::BudgetError> budget;                                         // Budget

  // "E-PARAMGB-001" … "E-PARAMGB-004" (the budget's code for Budget).
  std::string code() const;
  // The display texts.
  std::string message() const;
  // The budget stop of Budget; nothing for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept {
    return kind == Kind::Budget && budget ? &*budget : nullptr;
  }
  static ParamGroebnerError degenerate(std::vector<ParamPoly> v) {
    ParamGroebnerError e;
    e.kind = Kind::DegeneratePoint;
    e.vanishing = std::move(v);
    return e;
  }
  static ParamGroebnerError wrong_count(std::size_t expected, std::size_t got) {
    ParamGroebnerError e;
    e.kind = Kind::WrongValueCount;
    e.expected = expected;
    e.got = got;
    return e;
  }
  static ParamGroebnerError stopped(const budget::BudgetError& b) {
    ParamGroebnerError e;
    e.kind = Kind::Budget;
    e.budget = b;
    return e;
  }
};

}  // namespace tessaryn::groebner

// The codes of the kinds, in the order of the kind enum; Budget has the
// budget's code.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::groebner::ParamGroebnerError::Kind> {
  static constexpr std::string_view codes[] = {"E-PARAMGB-001", "E-PARAMGB-002", "E-PARAMGB-003", "E-PARAMGB-004",
                                               ""};
};

namespace tessaryn::groebner {

template <class T>
using ParamGbResult = std::expected<T, ParamGroebnerError>;

struct ParametricGroebnerBasis {
  std::vector<ParametricGbPoly> basis;
  std::vector<ParamPoly> conditions;
  std::vector<ParametricGbPoly> generators;
  std::vector<std::size_t> eliminated;
  std::size_t nvars = 0;
  std::size_t nparams = 0;
  MonomialOrder order;

  static ParamGbResult<ParametricGroebnerBasis> compute(std::vector<ParametricGbPoly> polys, MonomialOrder order);
  // The normal form modulo the basis (conditions of the reduction dropped).
  static GbResult<ParametricGbPoly> reduce(const ParametricGroebnerBasis& b, const ParametricGbPoly& p);
  static GbResult<bool> contains(const ParametricGroebnerBasis& b, const ParametricGbPoly& p);
  static GbResult<bool> contains_ideal(const ParametricGroebnerBasis& self, const ParametricGroebnerBasis& other);
  static GbResult<bool> equals_ideal(const ParametricGroebnerBasis& self, const ParametricGroebnerBasis& other);
  static bool is_regular_at(const ParametricGroebnerBasis& b, std::span<const Rational> point);
  static std::vector<ParamPoly> vanishing_conditions(const ParametricGroebnerBasis& b,
                                                     std::span<const Rational> point);
  static ParamGbResult<std::vector<GbPoly>> specialize(const ParametricGroebnerBasis& b,
                                                       std::span<const Rational> point);
  // Off the locus as specialize; on it, the specialised basis is returned
  // only when it generates the same ideal as the specialised generators
  // (both compared through reduced bases over ℚ).
  static ParamGbResult<std::vector<GbPoly>> specialize_verified(const ParametricGroebnerBasis& b,
                                                                std::span<const Rational> point);
  static ParametricGroebnerBasis eliminate(const ParametricGroebnerBasis& b, std::span<const std::size_t> positions);
  // The same basis over nvars + k ring variables (zero slots appended).
  static ParametricGroebnerBasis widen(const ParametricGroebnerBasis& b, std::size_t k);

  static void record_condition(std::vector<ParamPoly>& conds, const ParamRatFn& c);
  // The distinct irreducible factors of the recorded conditions, ascending;
  // the budget's stop of a factorisation as the error.
  static std::expected<std::vector<ParamPoly>, budget::BudgetError> finish_conditions(
      const std::vector<ParamPoly>& conds);
};

}  // namespace tessaryn::groebner
