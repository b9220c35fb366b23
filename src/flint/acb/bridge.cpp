/*
 * Moves numbers between MPFR-based balls and FLINT's ball types, and manages the lifetime of the
 * FLINT vectors and matrices that hold them. Two float routines, one for each direction, do the
 * real work: they split a number into integer mantissa and exponent and refuse it when either is
 * too large. The real-ball, complex-ball, vector and matrix conversions are built on one another
 * above them, so a refusal at the bottom travels up as an exponent error and the partly filled
 * result is released by its destructor. Non-finite balls are caught before the float routines see
 * them and become indeterminate balls instead of errors.
 */
#include "flint/acb/bridge.h"

#include <flint/fmpz.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "base/panic.h"
#include "flint/fmpz_bridge.h"

namespace tessaryn::acb {

namespace {

constexpr uint64_t kMaxSlong = static_cast<uint64_t>(std::numeric_limits<slong>::max());

// Compares as unsigned, so n = 2^63 panics here instead of turning into a negative count in the
// cast. `what` begins the panic message.
slong checked_count(std::size_t n, const char* what) {
  if (static_cast<uint64_t>(n) > kMaxSlong) panic(std::string(what) + " does not fit a signed 64-bit count");
  return static_cast<slong>(n);
}

// 0 +/- inf with both floats at max(prec, 53) bits.
ArbBall indeterminate_part(uint32_t prec) {
  const mpfr_prec_t bits = std::max<mpfr_prec_t>(prec, 53);
  Float rad(bits);
  mpfr_set_inf(rad.get(), 1);
  return ArbBall(Float(bits), std::move(rad), prec);
}

// The ball conversions report a refused float through this error; `what` names the part that could
// not be moved.
ThetaError exponent_error(const char* what) { return ThetaError(ThetaError::ExponentOutOfRange{what}); }

}  // namespace

// --- owned objects ------------------------------------------------------------

AcbVec::AcbVec(std::size_t n) : n_(checked_count(n, "complex ball vector length")) {
  flint::register_thread_cleanup();
  // An empty vector keeps p_ null. The destructor tests for that, and a moved-from vector is left
  // in the same state.
  if (n_ > 0) p_ = _acb_vec_init(n_);
}

AcbVec::~AcbVec() {
  if (p_ != nullptr) _acb_vec_clear(p_, n_);
}

// Swapping hands the old contents to `o`, whose destructor frees them later, so nothing is
// released here and self-move changes nothing.
AcbVec& AcbVec::operator=(AcbVec&& o) noexcept {
  std::swap(p_, o.p_);
  std::swap(n_, o.n_);
  return *this;
}

acb_ptr AcbVec::at(std::size_t i) {
  if (i >= size()) panic("complex ball vector index out of range");
  return p_ + i;
}

acb_srcptr AcbVec::at(std::size_t i) const {
  if (i >= size()) panic("complex ball vector index out of range");
  return p_ + i;
}

ArbMat::ArbMat(std::size_t rows, std::size_t cols) {
  // Both counts are checked before arb_mat_init, so a panic leaves no half-built matrix behind.
  const slong r = checked_count(rows, "ball matrix row count"), c = checked_count(cols, "ball matrix column count");
  flint::register_thread_cleanup();
  arb_mat_init(m_, r, c);
}

ArbMat::~ArbMat() { arb_mat_clear(m_); }

ArbMat::ArbMat(ArbMat&& o) noexcept {
  // The swap needs two initialised matrices. Starting from 0 x 0 also leaves `o` as a valid empty
  // matrix that its destructor can clear.
  arb_mat_init(m_, 0, 0);
  arb_mat_swap(m_, o.m_);
}

ArbMat& ArbMat::operator=(ArbMat&& o) noexcept {
  arb_mat_swap(m_, o.m_);
  return *this;
}

arb_ptr ArbMat::entry(std::size_t r, std::size_t c) {
  if (r >= rows() || c >= cols()) panic("ball matrix entry index out of range");
  return arb_mat_entry(m_, static_cast<slong>(r), static_cast<slong>(c));
}

// Casting away const reuses the bounds check of the other overload; nothing is written, and the
// caller gets a const pointer back.
arb_srcptr ArbMat::entry(std::size_t r, std::size_t c) const { return const_cast<ArbMat*>(this)->entry(r, c); }

AcbMat::AcbMat(std::size_t rows, std::size_t cols)
    : rows_(checked_count(rows, "ball matrix row count")), cols_(checked_count(cols, "ball matrix column count")) {
  flint::register_thread_cleanup();
  acb_mat_init(m_, rows_, cols_);
}

AcbMat::~AcbMat() { acb_mat_clear(m_); }

AcbMat::AcbMat(AcbMat&& o) noexcept : rows_(0), cols_(0) {
  acb_mat_init(m_, 0, 0);
  acb_mat_swap(m_, o.m_);
  // rows_ and cols_ are kept apart from the FLINT struct and serve the bounds checks in entry(),
  // so they must move together with m_.
  std::swap(rows_, o.rows_);
  std::swap(cols_, o.cols_);
}

AcbMat& AcbMat::operator=(AcbMat&& o) noexcept {
  acb_mat_swap(m_, o.m_);
  std::swap(rows_, o.rows_);
  std::swap(cols_, o.cols_);
  return *this;
}

acb_ptr AcbMat::entry(std::size_t r, std::size_t c) {
  if (r >= rows() || c >= cols()) panic("ball matrix entry index out of range");
  return acb_mat_entry_ptr(m_, static_cast<slong>(r), static_cast<slong>(c));
}

acb_srcptr AcbMat::entry(std::size_t r, std::size_t c) const {
  return const_cast<AcbMat*>(this)->entry(r, c);
}

// --- floats -------------------------------------------------------------------

std::optional<Float> float_from_arf(arf_srcptr x) {
  // The mantissa/exponent split is defined for finite floats only.
  if (!arf_is_finite(x)) return std::nullopt;
  // Checked before splitting so that a huge mantissa is not copied first.
  if (static_cast<uint64_t>(arf_bits(x)) > kMaxMantissaBits) return std::nullopt;
  flint::ScopedFmpz m, e;
  arf_get_fmpz_2exp(m.get(), e.get(), x);
  // The exponent is an arbitrary-size integer, so it must be known to fit an slong before it is
  // read as one and compared with the bounds.
  if (!fmpz_fits_si(e.get())) return std::nullopt;
  const slong exp = fmpz_get_si(e.get());
  if (exp < -kMaxExponentMagnitude || exp > kMaxExponentMagnitude) return std::nullopt;
  const uint64_t bits = fmpz_bits(m.get());
  if (bits > kMaxMantissaBits) return std::nullopt;
  Integer mantissa;
  fmpz_get_mpz(mantissa.get(), m.get());
  // A zero has a 0-bit mantissa, hence the floor of 2. For 12 = 3 * 2^2 the mantissa 3 needs 2
  // bits: the float is set to 3, then scaled by 2^2.
  Float f(static_cast<mpfr_prec_t>(std::max<uint64_t>(bits, 2)));
  // Both steps are exact: the precision holds the mantissa and the exponent
  // stays far inside MPFR's range.
  mpfr_set_z(f.get(), mantissa.get(), MPFR_RNDN);
  mpfr_mul_2si(f.get(), f.get(), exp, MPFR_RNDN);
  return f;
}

bool float_to_arf(const Float& f, arf_ptr out) {
  if (f.is_nan() || f.is_inf()) return false;
  // Zero is handled apart because mpfr_get_z_2exp gives it the smallest exponent of MPFR's range,
  // which the bound below would refuse. The sign of a negative zero is dropped.
  if (f.is_zero()) {
    arf_set_d(out, 0.0);
    return true;
  }
  // The integer mantissa of an MPFR float has exactly its precision's bits.
  if (static_cast<uint64_t>(f.precision()) > kMaxMantissaBits) return false;
  Integer mantissa;
  // The exponent belongs to the full-width mantissa, so it depends on the precision: 1.0 at 53
  // bits splits into 2^52 and -52.
  const mpfr_exp_t exp = mpfr_get_z_2exp(mantissa.get(), f.get());
  if (exp < -kMaxExponentMagnitude || exp > kMaxExponentMagnitude) return false;
  flint::ScopedFmpz m, e;
  fmpz_set_mpz(m.get(), mantissa.get());
  fmpz_set_si(e.get(), exp);
  arf_set_fmpz_2exp(out, m.get(), e.get());
  return true;
}

std::optional<Float> arb_radius_to_float(arb_srcptr x) {
  if (!arb_is_finite(x)) return std::nullopt;
  Arb r;
  // Puts the radius into the midpoint of a fresh ball, so float_from_arf can convert it like any
  // other float.
  arb_get_rad_arb(r.get(), x);
  return float_from_arf(arb_midref(r.get()));
}

std::optional<Arb> real_ball_to_arb(const Float& mid, const Float& rad) {
  Arb b;
  // The midpoint is converted first, so a NaN or infinite midpoint gives nothing even when the
  // radius is +inf. Callers that want an indeterminate ball for it must test beforehand.
  if (!float_to_arf(mid, arb_midref(b.get()))) return std::nullopt;
  if (rad.is_zero()) return b;
  if (rad.is_inf() && !rad.sign_bit()) {
    arb_indeterminate(b.get());
    return b;
  }
  Arf r;
  // A NaN or -inf radius gets this far and is refused by float_to_arf.
  if (!float_to_arf(rad, r.get())) return std::nullopt;
  arb_add_error_arf(b.get(), r.get());
  return b;
}

// --- balls --------------------------------------------------------------------

std::expected<ArbBall, ThetaError> arb_to_real_ball(arb_srcptr x, uint32_t prec) {
  if (!arb_is_finite(x)) return indeterminate_part(prec);
  // The midpoint is tried before the radius, so when both are out of bounds the error names the
  // midpoint.
  std::optional<Float> mid = float_from_arf(arb_midref(x));
  if (!mid) return std::unexpected(exponent_error("midpoint"));
  std::optional<Float> rad = arb_radius_to_float(x);
  if (!rad) return std::unexpected(exponent_error("radius"));
  mpfr_abs(rad->get(), rad->get(), MPFR_RNDN);
  return ArbBall(std::move(*mid), std::move(*rad), prec);
}

std::expected<Acb, ThetaError> from_complex_ball(const ComplexBall& z) {
  Acb out;
  // Converts one part into dst, which is left untouched when the conversion fails. The swap avoids
  // copying the mantissa.
  auto part = [](const ArbBall& p, arb_ptr dst) {
    if (!p.is_finite()) {
      arb_indeterminate(dst);
      return true;
    }
    std::optional<Arb> b = real_ball_to_arb(p.mid(), p.rad());
    if (!b) return false;
    arb_swap(dst, b->get());
    return true;
  };
  if (!part(z.re, acb_realref(out.get())) || !part(z.im, acb_imagref(out.get()))) {
    return std::unexpected(exponent_error("midpoint or radius"));
  }
  return out;
}

std::expected<ComplexBall, ThetaError> to_complex_ball(acb_srcptr z, uint32_t prec) {
  // One non-finite part makes both parts indeterminate, so a finite real part is not kept beside
  // an infinite imaginary one.
  if (!acb_is_finite(z)) return ComplexBall{indeterminate_part(prec), indeterminate_part(prec), prec};
  auto re = arb_to_real_ball(acb_realref(z), prec);
  if (!re) return std::unexpected(std::move(re.error()));
  auto im = arb_to_real_ball(acb_imagref(z), prec);
  if (!im) return std::unexpected(std::move(im.error()));
  return ComplexBall{std::move(*re), std::move(*im), prec};
}

// --- lists, vectors and matrices -----------------------------------------------

std::expected<AcbVec, ThetaError> complex_balls_to_vec(std::span<const ComplexBall> balls) {
  AcbVec v(balls.size());
  for (std::size_t i = 0; i < balls.size(); ++i) {
    auto b = from_complex_ball(balls[i]);
    // The first ball that fails ends the conversion; the vector's destructor releases the elements
    // already stored.
    if (!b) return std::unexpected(std::move(b.error()));
    acb_swap(v.at(i), b->get());
  }
  return v;
}

std::expected<std::vector<ComplexBall>, ThetaError> vec_to_complex_balls(acb_srcptr v, std::size_t n,
                                                                         uint32_t prec) {
  std::vector<ComplexBall> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto b = to_complex_ball(v + i, prec);
    if (!b) return std::unexpected(std::move(b.error()));
    out.push_back(std::move(*b));
  }
  return out;
}

std::expected<AcbMat, ThetaError> square_matrix_to_acb_mat(std::span<const ComplexBall> entries, std::size_t g) {
  std::size_t cells = 0;
  // The product is checked for overflow because g = 2^32 would wrap g*g to 0 and let an empty list
  // pass as a full matrix.
  if (__builtin_mul_overflow(g, g, &cells) || entries.size() != cells) {
    panic("square_matrix_to_acb_mat: the entry list does not hold g*g balls");
  }
  AcbMat m(g, g);
  for (std::size_t r = 0; r < g; ++r) {
    for (std::size_t c = 0; c < g; ++c) {
      // Row-major index: with g = 3, row 1 and column 2 read entries[5].
      auto b = from_complex_ball(entries[r * g + c]);
      if (!b) return std::unexpected(std::move(b.error()));
      acb_swap(m.entry(r, c), b->get());
    }
  }
  return m;
}

}  // namespace tessaryn::acb
