// Proper hypergeometric terms in an outer index n and m >= 1 bound indices,
//
//   F = R(n, x) * w^n * z_1^x_1 * ... * z_m^x_m * Π Γ(a_0 n + a_1 x_1 + ... + a_m x_m + d)^e,
//
// read from expressions, and their exact shift quotients F(x_i + s)/F as
// unreduced fractions (md_poly.h). Also the error of multi-index
// telescoping, Telescoping2dError (E-HOLO-040 .. E-HOLO-042).
//
// Limits, each refused where it is met: nesting depth 64; integer powers
// |e| <= 32 at every level, and every gamma exponent of a term |e| <= 32
// after the powers are multiplied out (so nested powers cannot build a
// product to the 1024th); a power of a rational function of total degree
// at most 64 in numerator and denominator; rational constants of at most 4096 bits; exponential exponents
// |e| <= 1024; gamma argument shifts |t| <= 512 in a quotient.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error_catalog/error_catalog.h"
#include "holonomic/errors.h"
#include "holonomic/md_poly.h"
#include "kernel/pool.h"

namespace tessaryn::telescoping2d {

// In code order E-HOLO-040 .. E-HOLO-042, then the budget's stop.
enum class Telescoping2dErrorKind : uint8_t { NotHypergeometric, SearchExhausted, InvalidInput, Stopped };

}  // namespace tessaryn::telescoping2d

template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::telescoping2d::Telescoping2dErrorKind> {
  static constexpr std::string_view codes[] = {"E-HOLO-040", "E-HOLO-041", "E-HOLO-042", ""};
};

namespace tessaryn::telescoping2d {

// "telescoping2d: not a proper hypergeometric term: {detail}" and the
// others; Stopped carries the budget's refusal (its own code and message).
class Telescoping2dError : public error_catalog::StopCodedError<Telescoping2dErrorKind, budget::BudgetError> {
 public:
  using StopCodedError::StopCodedError;

  static Telescoping2dError not_hypergeometric(std::string m) {
    return Telescoping2dError(Kind::NotHypergeometric, std::move(m));
  }
  static Telescoping2dError exhausted(std::string m) { return Telescoping2dError(Kind::SearchExhausted, std::move(m)); }
  static Telescoping2dError invalid(std::string m) { return Telescoping2dError(Kind::InvalidInput, std::move(m)); }
  static Telescoping2dError stopped(budget::BudgetError stop) { return Telescoping2dError(std::move(stop)); }
  // The budget stop of Stopped; nullptr for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept { return carried_stop(); }
  // A HolonomicError of the shared helpers: not-in-class stays
  // NotHypergeometric, invalid input InvalidInput, a budget stop Stopped,
  // anything else is SearchExhausted; the detail is kept.
  static Telescoping2dError from(const holonomic::HolonomicError& e);
  // A parser refusal (holonomic::refusal): variant 0 NotHypergeometric,
  // otherwise SearchExhausted.
  static Telescoping2dError from(const holonomic::ParserRefusal& r);

  friend bool operator==(const Telescoping2dError&, const Telescoping2dError&) = default;
};

inline constexpr int kMdMaxDepth = 64;
inline constexpr int32_t kMdMaxPower = 32;
// The largest total degree of a numerator or denominator that a power builds.
inline constexpr uint64_t kMdMaxPowerDegree = 64;
inline constexpr int64_t kMdMaxGammaShift = 512;

// a_0 n + a_1 x_1 + ... + a_m x_m + c.
struct MdAffine {
  std::vector<int64_t> a;  // m + 1 coefficients, n first
  Rational c;

  // Nothing when e is no such form, or when a coefficient a_v is an
  // integer beyond 64 bits; `too_large`, when given, tells the second case.
  static std::optional<MdAffine> from_expr(ExprId e, ExprId n, std::span<const ExprId> xs, const ExprPool& pool,
                                           bool* too_large = nullptr);
  // As from_expr, with the budget's refusal when the reading was stopped
  // (its poll at the start, a product's charge or a power's poll) instead
  // of nothing or a partial form.
  static std::expected<std::optional<MdAffine>, budget::BudgetError> from_expr_checked(
      ExprId e, ExprId n, std::span<const ExprId> xs, const ExprPool& pool, bool* too_large = nullptr);
  // c + sum a_v x_v over m + 1 variables.
  MdPoly to_poly() const;
  friend bool operator==(const MdAffine&, const MdAffine&) = default;
};

struct MdGammaFactor {
  MdAffine arg;
  int32_t e = 1;
  friend bool operator==(const MdGammaFactor&, const MdGammaFactor&) = default;
};

struct MdTerm {
  std::size_t m = 0;
  Rational w{1, 1};
  std::vector<Rational> z;
  std::vector<MdGammaFactor> gammas;
  MdFrac R;

  // The neutral term with rational part 1 over m + 1 variables.
  static MdTerm neutral(std::size_t m);
  static MdTerm mul(const MdTerm& a, const MdTerm& b);
  // t^e: nothing for |e| > 32, for a gamma exponent whose product with e
  // leaves -32 .. 32, for a rational part whose power would pass total
  // degree 64, and for a zero rational part with e < 0.
  static std::optional<MdTerm> pow(const MdTerm& t, int32_t e);

  static std::expected<MdTerm, Telescoping2dError> parse(ExprId e, ExprId n, std::span<const ExprId> xs,
                                                         ExprPool& pool, int depth = 0);
  static std::expected<MdTerm, Telescoping2dError> from_function(std::string_view name, std::span<const ExprId> args,
                                                                 ExprId n, std::span<const ExprId> xs,
                                                                 ExprPool& pool);
  // F(x_i + s)/F(x) (i = 0 for n), unreduced.
  static std::expected<MdFrac, Telescoping2dError> shift_quotient(const MdTerm& t, std::size_t i, int64_t s);
};

// The term of a bare gamma product over m bound indices: the given factors,
// in their order, and every other part neutral (z all 1, w = 1, R = 1/1 over
// m + 1 variables).
MdTerm md_term_with_factors(std::size_t m, std::vector<MdGammaFactor> factors);

// A rational function of n and the bound indices, unreduced; nothing for
// anything else (or past the limits above).
std::optional<MdFrac> frac_from_expr(ExprId e, ExprId n, std::span<const ExprId> xs, const ExprPool& pool,
                                     int depth = 0);
// The same reading, the budget's refusal when a product's charge or a
// power's poll stops it.
std::expected<std::optional<MdFrac>, budget::BudgetError> frac_from_expr_or_stop(ExprId e, ExprId n,
                                                                                std::span<const ExprId> xs,
                                                                                const ExprPool& pool, int depth = 0);

// Exact powers with the error texts of this family.
std::expected<Rational, Telescoping2dError> rational_pow(const Rational& r, int64_t e);

}  // namespace tessaryn::telescoping2d
