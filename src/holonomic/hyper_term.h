// Proper hypergeometric terms F(n, k) = R(n, k) * z^k * w^n * Π Γ(a n + b k + c)^e
// read from expressions, and their shift quotients in ℚ(n)(k).
//
// Zeilberger's algorithm, boundary verdicts and WZ checks work on a summand
// in two index symbols, the outer index n and the summation index k; this
// module turns an expression of the pool into that normal form (HyperTerm)
// and derives the quotients F(n, k+1)/F(n, k) and F(n+s, k)/F(n, k) as
// QnkFrac. It also converts fractions of ℚ(n)(k) back to expressions and
// holds the rational-function reader the sum drivers use on its own. All
// arithmetic is exact.
//
// Limits (each refused where it is met):
//   nesting depth of the parsed expression         64
//   integer power inside a rational function        |e| <= 32
//   integer power of a whole term                   |e| <= 32, and every
//                                                   resulting gamma exponent
//                                                   |e| <= 32
//   constant numbers (numerator and denominator)    4096 bits per step
//   degree of a rational function of n and k        1024 in k and in n
//   size of a rational function of n and k          2^20 bits
//   exponent of an exponential base                 |e| <= 1024
//   shift of a gamma argument in a shift quotient   |m| <= 512
// Refusals are HolonomicError values (errors.h): E-HOLO-001 for a term
// outside the class, E-HOLO-002 for a limit that was reached.
//
// The index symbols are compared by id. Everything is a pure function of
// its arguments plus read access to the pool (nodes are interned only by
// the conversions to expressions and by parse_function's shifted
// arguments), so it runs on any thread, also without the interpreter lock.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "holonomic/errors.h"
#include "holonomic/qnk.h"
#include "kernel/pool.h"

namespace tessaryn::qfield {

using holonomic::HolonomicError;

// Γ(a*n + b*k + c)^e.
struct GammaFactor {
  int64_t a = 0;
  int64_t b = 0;
  Rational c;
  int32_t e = 1;
  friend bool operator==(const GammaFactor&, const GammaFactor&) = default;
};

struct HyperTerm {
  QnkFrac rational = QnkFrac::one();
  std::vector<GammaFactor> gammas;  // in the order the parser met them
  Rational z{1, 1};                 // the base of k
  Rational w{1, 1};                 // the base of n

  // The neutral term 1.
  static HyperTerm neutral() { return {}; }
  // The product of two terms: rational parts multiplied, gamma lists
  // concatenated, bases multiplied.
  static HyperTerm mul(const HyperTerm& a, const HyperTerm& b);
  // t^d: absent for |d| > 32, for a gamma exponent e*d outside -32..32, for
  // a rational part past the size limits, and for a zero rational part with
  // d < 0. d = 0 gives the term 1 with every gamma exponent 0.
  static std::optional<HyperTerm> pow(const HyperTerm& t, int32_t d);
};

inline constexpr int kMaxDepth = 64;
inline constexpr int32_t kMaxPower = 32;
inline constexpr int64_t kMaxExponential = 1024;
inline constexpr int64_t kMaxGammaShift = 512;
inline constexpr std::size_t kMaxConstantBits = 4096;
inline constexpr int64_t kMaxRationalDegree = 1024;
inline constexpr uint64_t kMaxRationalBits = uint64_t{1} << 20;

// The term of `expr` (depth: 0 at the top).
std::expected<HyperTerm, HolonomicError> parse_term(ExprId expr, ExprId n, ExprId k, ExprPool& pool, int depth = 0);
// `expr` as a rational function of n and k over ℚ; nothing when it is not
// one or one of the limits above refuses it.
std::optional<QnkFrac> parse_rational(ExprId expr, ExprId n, ExprId k, const ExprPool& pool, int depth = 0);
// As parse_rational, but a reading refused only by the degree or size
// limits is an error (E-HOLO-002), and a budget stop the Stopped error,
// rather than nothing.
std::expected<std::optional<QnkFrac>, HolonomicError> parse_rational_checked(ExprId expr, ExprId n, ExprId k,
                                                                             const ExprPool& pool, int depth = 0);

// a*n + b*k + c with integer a, b and rational c.
struct Affine {
  int64_t a = 0;
  int64_t b = 0;
  Rational c;
};
// Nothing when expr is no such form, or when a or b is an integer beyond
// 64 bits; `too_large`, when given, tells the second case.
std::optional<Affine> parse_affine(ExprId expr, ExprId n, ExprId k, const ExprPool& pool, bool* too_large = nullptr);
// As parse_affine, with the budget's stop of the reading as the error
// (HolonomicError's Stopped kind) instead of nothing or a partial form.
std::expected<std::optional<Affine>, HolonomicError> parse_affine_checked(ExprId expr, ExprId n, ExprId k,
                                                                          const ExprPool& pool,
                                                                          bool* too_large = nullptr);

// The value of a constant built from integers and rationals by sums,
// products and integer powers (|e| <= 32), within 4096 bits at every step.
std::optional<Rational> rational_constant(ExprId expr, const ExprPool& pool, int depth = 0);

// The gamma arguments with their exponents of a supported function head:
// gamma(x) = Γ(x), factorial(x) = Γ(x+1), binomial(N, K) =
// Γ(N+1)/(Γ(K+1)·Γ(N−K+1)), pochhammer(x, m) = Γ(x+m)/Γ(x); nothing for any
// other head or arity.
std::optional<std::vector<std::pair<ExprId, int32_t>>> gamma_parts(std::string_view name,
                                                                   std::span<const ExprId> args, ExprPool& pool);
// "function `name/arity` is not part of the proper hypergeometric class
// (supported: …)", the refusal of a head gamma_parts does not know.
std::string unsupported_function_text(std::string_view name, std::size_t arity);

// The gamma factors of a supported function head: gamma(x), factorial(x),
// binomial(N, K), pochhammer(x, m).
std::expected<HyperTerm, HolonomicError> parse_function(std::string_view name, std::span<const ExprId> args,
                                                        ExprId n, ExprId k, ExprPool& pool);

// base^e exactly: 1 for e = 0; refused past |e| = 1024 (E-HOLO-002) and for
// 0 to a negative power (E-HOLO-001).
std::expected<Rational, HolonomicError> rational_pow(const Rational& base, int64_t e);
std::optional<Rational> rational_pow_opt(const Rational& base, int64_t e);
// Numerator and denominator each of at most 4096 bits.
bool within_bit_limit(const Rational& r);
// (slope, intercept) of a RatFn that is a polynomial of degree <= 1
// over a non-zero constant.
std::optional<std::pair<Rational, Rational>> linear_in_n(const RatFn& f);

// a*n + c + b*k as a QnkPoly.
QnkPoly gamma_argument(const GammaFactor& g);
// Γ(x + m)/Γ(x): the rising product for m > 0, the reciprocal falling one
// for m < 0; refused past |m| = 512 and at a pole.
std::expected<QnkFrac, HolonomicError> pochhammer_ratio(const QnkPoly& x, int64_t m);
// F(n, k+1)/F(n, k).
std::expected<QnkFrac, HolonomicError> k_shift_quotient(const HyperTerm& t);
// F(n+s, k)/F(n, k).
std::expected<QnkFrac, HolonomicError> n_shift_quotient(const HyperTerm& t, int64_t s);
// G/F when it is a rational function of n and k: equal bases z and w, and
// gamma factors that cancel up to integer shifts of their arguments
// (Γ(x+m)/Γ(x) rational). Nothing otherwise; the budget's stop (the
// Stopped kind) when it stopped the product.
std::expected<std::optional<QnkFrac>, HolonomicError> term_quotient(const HyperTerm& g, const HyperTerm& f);

// Expressions: the coefficients through ratfn::to_expr in n, times k^j.
ExprId poly_to_expr(ExprPool& pool, ExprId n, ExprId k, const QnkPoly& p);
// num, or num * den^-1 when den is not the constant 1.
ExprId frac_to_expr(ExprPool& pool, ExprId n, ExprId k, const QnkFrac& f);
// The whole term as an expression: R * z^k * w^n * Π gamma(a n + b k + c)^e.
ExprId term_to_expr(ExprPool& pool, ExprId n, ExprId k, const HyperTerm& t);

}  // namespace tessaryn::qfield
