// The folder src/validated holds validated numerics: Taylor models on the unit box with rigorous
// rules for the elementary functions, the expression-to-model evaluator, compiled natural interval
// extensions, bounds on boxes by two Moore–Skelboe searches (`bound_on_box`, `enclose_on_box`) with
// their stop scope, the bounds support probe behind the primitives' taylor_model capability.
//
// Taylor models: a function on a box as a polynomial with ball coefficients
// in normalised variables plus a remainder ball.
//
// A box variable x_i is written x_i = c_i + h_i * t_i with t_i in [-1, 1]; a
// model M = (P, R) encloses f on the box when f(c + h*t) lies in P(t) + R for
// every t in the unit box [-1, 1]^nvars. Monomials are kept in the
// lexicographic order of their exponent vectors (first exponent first; the
// constant monomial comes first), and no kept monomial has a total degree
// above the model's order. Models are values: every operation returns a new
// model and leaves its operands as they were.
//
// Size. A model of order N in n variables has at most C(N + n, n)
// monomials and a product is quadratic in that number; the bounding entry
// points admit a request only when C(N + n, n) <= kMaxModelMonomials
// (`admit_model_size`). Products and compositions poll the stop scope of
// validated/stop.h, and every operation charges its work there as budget
// steps (validated::charge_work); a model whose computation was stopped has
// the indeterminate remainder (it still encloses everything).
//
// Inside a product each coefficient accumulates its terms with the
// midpoints rounded to nearest and every rounding error and radius term
// added to the radius rounded upward (in doubles with a safety factor when
// all parts are of moderate size, else in MPFR): never wider than a padded
// ball product followed by a padded sum, and as rigorous.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ball/ball.h"
#include "ball/validated_error.h"
#include "kernel/numbers.h"

namespace tessaryn {

class TaylorModel {
 public:
  // The model with no monomials and remainder 0 +/- 0.
  static TaylorModel zero(uint64_t nvars, uint64_t order, uint32_t prec);
  // The constant model of `c` (remainder 0 +/- 0).
  static TaylorModel constant(const ArbBall& c, uint64_t nvars, uint64_t order, uint32_t prec);
  // Box variable i: from_float(centre) + from_float(half_width) * t_i; at
  // order 0 the linear part goes into the remainder (symmetric(half_width)).
  // i >= nvars is a broken invariant.
  static TaylorModel variable(uint64_t i, const Float& centre, const Float& half_width, uint64_t nvars,
                              uint64_t order, uint32_t prec);

  uint64_t nvars() const noexcept { return nvars_; }
  uint64_t order() const noexcept { return order_; }
  uint32_t prec() const noexcept { return prec_; }
  const ArbBall& remainder() const noexcept { return remainder_; }
  void set_remainder(ArbBall r) { remainder_ = std::move(r); }

  // The monomials, in lexicographic order.
  std::size_t size() const noexcept { return coefs_.size(); }
  std::span<const uint32_t> exponents(std::size_t k) const noexcept {
    return {exps_.data() + k * nvars_, static_cast<std::size_t>(nvars_)};
  }
  const ArbBall& coefficient(std::size_t k) const noexcept { return coefs_[k]; }
  // The coefficient of the exponent vector `e` (length nvars), or null.
  const ArbBall* find(std::span<const uint32_t> e) const noexcept;
  // The coefficient of the constant monomial, or null.
  const ArbBall* constant_term() const noexcept;
  // Sets (or inserts) the coefficient of `e`.
  void set_coefficient(std::span<const uint32_t> e, ArbBall c);

  // Sums and differences (no truncation; nvars, order and precision of the
  // first operand).
  TaylorModel add(const TaylorModel& b) const;
  TaylorModel sub(const TaylorModel& b) const;
  TaylorModel neg() const;
  TaylorModel add_constant(const ArbBall& c) const;
  TaylorModel scale(const ArbBall& c) const;
  // The product truncated at min of the orders; the terms above it go into
  // the remainder (0 +/- |c| when some exponent is 0 or odd, [0, c] when all
  // are even and positive), and the remainder gets T + BA*RB + BB*RA + RA*RB.
  TaylorModel mul(const TaylorModel& b) const;
  // this * reciprocal(b), the reciprocal by taylor::reciprocal_rule
  // (validated/rules.h), whose refusals pass through.
  std::expected<TaylorModel, ValidatedError> div(const TaylorModel& b) const;
  // Binary powering from the lowest bit; n = 0 is the constant model 1.
  TaylorModel pow_u32(uint32_t n) const;
  // A ball enclosing the polynomial part over the unit box: constants as
  // they are, monomials with an odd exponent as 0 +/- mag_upper(c), the rest
  // (all exponents even) as the hull of 0 and c.
  ArbBall bound_polynomial() const;
  // The polynomial bound plus the remainder: an enclosure of the model's
  // values over the box.
  ArbBall range() const;
  // Sum of c_k * this^k for k = 0 .. order (Horner), plus [-r, r] in the
  // remainder. Fewer than order + 1 coefficients is a broken invariant.
  TaylorModel compose_univariate(std::span<const ArbBall> c, const Float& r) const;

  // NotFinite(label) when a coefficient's or the remainder's midpoint or
  // radius is NaN or infinite.
  std::expected<void, ValidatedError> check_finite(const char* label) const;
  // The expansion point x0 (a copy of the constant coefficient's midpoint,
  // or 0 at prec) and the centred model this - from_float(x0).
  struct Split;
  Split split_expansion_point() const;

  // The monomial count C(order + nvars, nvars), saturated at UINT64_MAX.
  static uint64_t monomial_bound(uint64_t nvars, uint64_t order) noexcept;

 private:
  TaylorModel(uint64_t nvars, uint64_t order, uint32_t prec);
  void add_constant_in_place(const ArbBall& c);
  // out = a * b (the value of a.mul(b)) over out's storage; out is neither
  // a nor b.
  // `spare`, when given, is a ball the product may use as its temporary;
  // `b_bound`, when given, holds b.bound_polynomial() once it is made (the
  // product makes it when it needs it and it is empty).
  static void mul_into(TaylorModel& out, const TaylorModel& a, const TaylorModel& b, ArbBall* spare = nullptr,
                       std::optional<ArbBall>* b_bound = nullptr);
  // this = this * t in place, the model mul_into gives, for a Horner step
  // whose argument t is univariate with the monomials 1 and t only, this
  // univariate with the monomials 1 .. t^m and not a plain constant, and
  // both within the double-radius path of the product; false (this
  // untouched) otherwise. `spare` is a temporary, `rem` the ball the new
  // remainder is built in (it gets the old one's storage back), `t_bound`
  // holds t.bound_polynomial() once made.
  bool horner_step(const TaylorModel& t, ArbBall& spare, ArbBall& rem, std::optional<ArbBall>& t_bound);
  // bound_polynomial() written over out's storage.
  void bound_polynomial_into(ArbBall& out) const;
  // out = src.scale(c) over out's storage; out is not src.
  static void scale_into(TaylorModel& out, const TaylorModel& src, const ArbBall& c);
  // Coefficient slot k of a model being rebuilt: an existing ball reset to
  // 0 +/- 0 at p, or a new one.
  ArbBall& slot(std::size_t k, uint32_t p);

  uint64_t nvars_ = 0;
  uint64_t order_ = 0;
  uint32_t prec_ = 53;
  std::vector<uint32_t> exps_;  // size() rows of nvars exponents
  std::vector<ArbBall> coefs_;
  ArbBall remainder_;
};

struct TaylorModel::Split {
  Float x0;
  TaylorModel centred;
};

namespace taylor {

// The most monomials a model may have in a bounding request.
inline constexpr uint64_t kMaxModelMonomials = 16384;
// The largest Taylor order the bounding entry points admit.
inline constexpr uint64_t kMaxOrder = 24;

// InvalidRequest when a model of `order` in `nvars` variables could have
// more than kMaxModelMonomials monomials.
std::expected<void, ValidatedError> admit_model_size(uint64_t nvars, uint64_t order);

// abs of a model: the model itself when its padded range lies at or above
// 0, its negation at or below 0, else DomainViolation "abs over a box whose
// enclosure straddles zero is not smooth".
std::expected<TaylorModel, ValidatedError> abs_rule(const TaylorModel& m);

// The integral of a one-variable model over t in [-1, 1] (the caller scales
// by the half-width); InvalidRequest "integrate_normalized_1d requires a
// univariate Taylor model" for any other number of variables.
std::expected<ArbBall, ValidatedError> integrate_normalized_1d(const TaylorModel& m);

// Support of the rules.
// y when y is present and y < x, else x.
const Float& min_float(const Float& x, const std::optional<Float>& y);
// J_m(x0) for m = first, first + 1, ..., first + count - 1 (x0 first set
// at point_prec bits; each value computed at prec + 32 bits), each as
// from_float at prec, appended to `out`.
void bessel_values(int64_t first, uint32_t count, const Float& x0, uint32_t point_prec, uint32_t prec,
                   std::vector<ArbBall>& out);

}  // namespace taylor

}  // namespace tessaryn
