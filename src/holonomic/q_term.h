// q-hypergeometric terms in two indices and their shift quotients in
// Q(q)(q^n)(q^k) (q_field.h), with the error family of q-creative
// telescoping.
//
// A term is F(n, k) = R * w_k^k * w_n^n * prod (q^u; q^d)_v^e * q^E(n, k)
// with R in Q(q)(q^n)(q^k), w_k and w_n in Q(q), u and v integer-affine in
// n and k, and E a polynomial of degree <= 2 in n and k with rational
// coefficients; (x; y)_v = prod_{j=0}^{v-1} (1 - x y^j). The parser reads
// products and integer powers of qbinomial(N, K), qpochhammer(u, d, v),
// q^E, w^(a n + b k + c) and rational functions of q, q^n and q^k.
//
// Limits (each refused where it is met): nesting depth 64; integer powers
// |e| <= 32 (also the accumulated power of a factor and of the exponent
// under nested powers); linear-form components |c| <= 2^20; constant bases
// to |e| <= 1024; at most 64 explicit factors per shift of a q-Pochhammer.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error_catalog/error_catalog.h"
#include "holonomic/q_field.h"
#include "kernel/pool.h"

namespace tessaryn::qzeil {

using qfield::QnkFrac;
using qfield::QnkPoly;
using qfield::QqnkFrac;
using qfield::QqnkPoly;

// In code order E-HOLO-020 ... E-HOLO-024, then the budget's stop.
enum class QHolonomicErrorKind : uint8_t {
  NotQHypergeometric,
  SearchExhausted,
  VerificationFailed,
  InvalidInput,
  Unsupported,
  Stopped
};

}  // namespace tessaryn::qzeil

template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::qzeil::QHolonomicErrorKind> {
  static constexpr std::string_view codes[] = {"E-HOLO-020", "E-HOLO-021", "E-HOLO-022", "E-HOLO-023", "E-HOLO-024", ""};
};

namespace tessaryn::qzeil {

// "q-holonomic: not a q-hypergeometric term: {detail}" and the others;
// Stopped carries the budget's refusal (its own code and message).
class QHolonomicError : public error_catalog::StopCodedError<QHolonomicErrorKind, budget::BudgetError> {
 public:
  using StopCodedError::StopCodedError;

  static QHolonomicError not_q(std::string d) { return QHolonomicError(Kind::NotQHypergeometric, std::move(d)); }
  static QHolonomicError exhausted(std::string d) { return QHolonomicError(Kind::SearchExhausted, std::move(d)); }
  static QHolonomicError verification(std::string d) { return QHolonomicError(Kind::VerificationFailed, std::move(d)); }
  static QHolonomicError invalid(std::string d) { return QHolonomicError(Kind::InvalidInput, std::move(d)); }
  static QHolonomicError unsupported(std::string d) { return QHolonomicError(Kind::Unsupported, std::move(d)); }
  static QHolonomicError stopped(budget::BudgetError stop) { return QHolonomicError(std::move(stop)); }
  // The budget stop of Stopped; nullptr for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept { return carried_stop(); }

  friend bool operator==(const QHolonomicError&, const QHolonomicError&) = default;
};

// The stop check of the q-code: a budget refusal (pending on the thread or
// polled now, else recorded by the q-field division or the field meter)
// becomes stopped_error; size and tick stops are not errors here.
std::optional<QHolonomicError> stop_check();
// Records e as the thread's pending budget refusal (unless one is pending
// already) and returns the pending refusal as the Stopped error.
QHolonomicError stopped_error(const budget::BudgetError& e);

inline constexpr int kMaxQDepth = 64;
inline constexpr int64_t kMaxQPower = 32;
inline constexpr int64_t kMaxFormComponent = int64_t{1} << 20;
inline constexpr int64_t kMaxBasePower = 1024;
inline constexpr int64_t kMaxShiftFactors = 64;

// a_n n + a_k k + c.
struct LinearForm {
  int64_t n = 0;
  int64_t k = 0;
  int64_t c = 0;
  friend bool operator==(const LinearForm&, const LinearForm&) = default;
};

// The coefficients of k^2, n k, n^2, k, n and 1.
struct QuadExponent {
  std::array<Rational, 6> r{};
  bool is_constant() const;
  static QuadExponent constant(Rational c);
  static QuadExponent add(const QuadExponent& a, const QuadExponent& b);
  // Nothing when the product has degree above 2.
  static std::optional<QuadExponent> mul(const QuadExponent& a, const QuadExponent& b);
  // E(n0, k0) exactly.
  Rational at(int64_t n0, int64_t k0) const;
};

// The zero form: all six coefficients 0 (the start of a sum).
QuadExponent md_zero_linear_form();

// (q^u; q^d)_v raised to `power`.
struct QPochFactor {
  LinearForm u;
  int64_t d = 1;
  LinearForm v;
  int32_t power = 1;
  friend bool operator==(const QPochFactor&, const QPochFactor&) = default;
};

struct QTerm {
  QqnkFrac R = QqnkFrac::one();
  RatFn wk = RatFn::one();
  RatFn wn = RatFn::one();
  std::vector<QPochFactor> factors;
  QuadExponent E;

  static QTerm one() { return {}; }
  // F(n, k + 1)/F(n, k) and F(n + a, k)/F(n, k).
  std::expected<QqnkFrac, QHolonomicError> shift_k_quotient() const;
  std::expected<QqnkFrac, QHolonomicError> shift_n_quotient(int64_t a) const;
};

struct QContext {
  ExprPool& pool;
  ExprId q, n, k;
};

std::expected<QTerm, QHolonomicError> parse_qterm(ExprId expr, const QContext& cx, int depth = 0);
// The element of Q(q)(q^n)(q^k) an expression denotes, or nothing.
std::optional<QqnkFrac> q_frac_from_expr(ExprId expr, const QContext& cx, int depth = 0);
std::optional<QuadExponent> quad_from_expr(ExprId expr, const QContext& cx, int depth = 0);
std::optional<LinearForm> linear_from_expr(ExprId expr, const QContext& cx);
// An expression in q only, as a RatFn in q.
std::optional<RatFn> q_rat_from_expr(ExprId expr, const QContext& cx, int depth = 0);
// RatFn::pow within the parser's bound: nothing for w = 0 (e != 0) or
// |e| > kMaxBasePower.
std::optional<RatFn> uni_pow(const RatFn& w, int64_t e);

// The value of (q^u; q^d)_v at the integers (n0, k0) as a RatFn in q,
// by qfield::q_pochhammer(u(n0, k0), d, v(n0, k0)): the finite product for
// v >= 0, the reciprocal product prod_{j=1}^{-v} 1/(1 - q^(u - d j)) for
// v < 0; nothing at a pole, past the length or exponent limits, or when a
// form overflows.
std::optional<RatFn> qpochhammer_value(const QPochFactor& f, int64_t n0, int64_t k0);
// F(n0, k0) in Q(q); nothing at a pole; an error for an exponent past the
// dense limit or a product longer than the evaluation limit.
std::expected<std::optional<RatFn>, QHolonomicError> qterm_value(const QTerm& t, int64_t n0, int64_t k0);

// Expressions: the element of Q(q)(N) as sum c_i(q) q^(i n); of
// Q(q)(N)(K) as num * den^-1.
ExprId qn_poly_to_expr(ExprPool& pool, ExprId q, ExprId n, const QnkPoly& p);
ExprId qn_frac_to_expr(ExprPool& pool, ExprId q, ExprId n, const QnkFrac& f);
ExprId qqnk_poly_to_expr(ExprPool& pool, ExprId q, ExprId n, ExprId k, const QqnkPoly& p);
ExprId qqnk_frac_to_expr(ExprPool& pool, ExprId q, ExprId n, ExprId k, const QqnkFrac& f);

}  // namespace tessaryn::qzeil
