// Exact conversions between the library's balls (ArbBall, ComplexBall, MPFR
// floats) and FLINT's ball layer (arf, arb, acb, acb_mat), and owning
// wrappers of FLINT's ball objects (arf, arb, acb, acb vectors, arb and acb
// matrices).
//
// This header includes FLINT's ball headers: include it only from the .cpp
// files that call FLINT's ball functions, never from a widely included
// header (and never together with LLVM).
//
// Floats move without rounding or not at all: a float whose exponent (of its
// integer mantissa) lies outside -2^28 ..= 2^28 or whose mantissa has more
// than 2^24 bits is refused, which the ball conversions report as
// E-THETA-012. Non-finite parts never fail: NaN or infinite parts going into
// FLINT become indeterminate FLINT balls, and a non-finite FLINT ball comes
// out as an indeterminate ball (0 +/- inf). Radii are stored as absolute
// values. The working precision given to the conversions out of FLINT is
// taken as it is; callers check it.
//
// Callers run acb::backend_check() (flint/acb/backend.h) before converting.
#pragma once

#include <acb.h>
#include <acb_mat.h>
#include <arb.h>
#include <arb_mat.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "ball/ball.h"
#include "flint/acb/theta_error.h"
#include "flint/thread_cleanup.h"
#include "kernel/numbers.h"

namespace tessaryn::acb {

// Bounds of an exactly movable float: |exponent| <= 2^28, mantissa bits
// <= 2^24.
inline constexpr int64_t kMaxExponentMagnitude = int64_t{1} << 28;
inline constexpr uint64_t kMaxMantissaBits = uint64_t{1} << 24;

// --- owned FLINT objects ------------------------------------------------------

// A FLINT float, initialised to 0 and released when dropped.
class Arf {
 public:
  Arf() noexcept {
    flint::register_thread_cleanup();
    arf_init(v_);
  }
  ~Arf() { arf_clear(v_); }
  Arf(Arf&& o) noexcept {
    arf_init(v_);
    arf_swap(v_, o.v_);
  }
  Arf& operator=(Arf&& o) noexcept {
    arf_swap(v_, o.v_);
    return *this;
  }
  Arf(const Arf&) = delete;
  Arf& operator=(const Arf&) = delete;

  arf_ptr get() noexcept { return v_; }
  arf_srcptr get() const noexcept { return v_; }

 private:
  arf_t v_;
};

// A FLINT real ball, initialised to 0 +/- 0 and released when dropped.
class Arb {
 public:
  Arb() noexcept {
    flint::register_thread_cleanup();
    arb_init(v_);
  }
  ~Arb() { arb_clear(v_); }
  Arb(Arb&& o) noexcept {
    arb_init(v_);
    arb_swap(v_, o.v_);
  }
  Arb& operator=(Arb&& o) noexcept {
    arb_swap(v_, o.v_);
    return *this;
  }
  Arb(const Arb&) = delete;
  Arb& operator=(const Arb&) = delete;

  arb_ptr get() noexcept { return v_; }
  arb_srcptr get() const noexcept { return v_; }

 private:
  arb_t v_;
};

// A FLINT complex ball, initialised to 0 and released when dropped.
class Acb {
 public:
  Acb() noexcept {
    flint::register_thread_cleanup();
    acb_init(v_);
  }
  ~Acb() { acb_clear(v_); }
  Acb(Acb&& o) noexcept {
    acb_init(v_);
    acb_swap(v_, o.v_);
  }
  Acb& operator=(Acb&& o) noexcept {
    acb_swap(v_, o.v_);
    return *this;
  }
  Acb(const Acb&) = delete;
  Acb& operator=(const Acb&) = delete;

  acb_ptr get() noexcept { return v_; }
  acb_srcptr get() const noexcept { return v_; }

 private:
  acb_t v_;
};

// A vector of n FLINT complex balls (no allocation for n = 0).
class AcbVec {
 public:
  AcbVec() noexcept = default;
  // Panics when n does not fit a signed 64-bit count.
  explicit AcbVec(std::size_t n);
  ~AcbVec();
  AcbVec(AcbVec&& o) noexcept : p_(o.p_), n_(o.n_) {
    o.p_ = nullptr;
    o.n_ = 0;
  }
  AcbVec& operator=(AcbVec&& o) noexcept;
  AcbVec(const AcbVec&) = delete;
  AcbVec& operator=(const AcbVec&) = delete;

  std::size_t size() const noexcept { return static_cast<std::size_t>(n_); }
  bool empty() const noexcept { return n_ == 0; }
  // nullptr for an empty vector.
  acb_ptr data() noexcept { return p_; }
  acb_srcptr data() const noexcept { return p_; }
  // Element i; panics when i is out of range.
  acb_ptr at(std::size_t i);
  acb_srcptr at(std::size_t i) const;

 private:
  acb_ptr p_ = nullptr;
  slong n_ = 0;
};

// A rows x cols FLINT real ball matrix, entries 0 +/- 0, released when
// dropped. Counts that do not fit a signed 64-bit integer and entry indices
// out of range are broken invariants.
class ArbMat {
 public:
  ArbMat(std::size_t rows, std::size_t cols);
  ~ArbMat();
  ArbMat(ArbMat&& o) noexcept;
  ArbMat& operator=(ArbMat&& o) noexcept;
  ArbMat(const ArbMat&) = delete;
  ArbMat& operator=(const ArbMat&) = delete;

  std::size_t rows() const noexcept { return static_cast<std::size_t>(arb_mat_nrows(m_)); }
  std::size_t cols() const noexcept { return static_cast<std::size_t>(arb_mat_ncols(m_)); }
  arb_mat_struct* get() noexcept { return m_; }
  const arb_mat_struct* get() const noexcept { return m_; }
  arb_ptr entry(std::size_t r, std::size_t c);
  arb_srcptr entry(std::size_t r, std::size_t c) const;

 private:
  arb_mat_t m_;
};

// A rows x cols FLINT complex ball matrix, entries 0, released when
// dropped. Counts that do not fit a signed 64-bit integer and entry indices
// out of range are broken invariants.
class AcbMat {
 public:
  AcbMat(std::size_t rows, std::size_t cols);
  ~AcbMat();
  AcbMat(AcbMat&& o) noexcept;
  AcbMat& operator=(AcbMat&& o) noexcept;
  AcbMat(const AcbMat&) = delete;
  AcbMat& operator=(const AcbMat&) = delete;

  std::size_t rows() const noexcept { return static_cast<std::size_t>(rows_); }
  std::size_t cols() const noexcept { return static_cast<std::size_t>(cols_); }
  acb_mat_struct* get() noexcept { return m_; }
  const acb_mat_struct* get() const noexcept { return m_; }
  acb_ptr entry(std::size_t r, std::size_t c);
  acb_srcptr entry(std::size_t r, std::size_t c) const;

 private:
  acb_mat_t m_;
  slong rows_;
  slong cols_;
};

// --- floats -------------------------------------------------------------------

// The FLINT float x as an MPFR float with exactly as many bits as its
// mantissa needs (at least 2); nothing when x is not finite or cannot move
// exactly.
std::optional<Float> float_from_arf(arf_srcptr x);
// Sets `out` to the MPFR float f exactly; false (out unspecified) when f is
// NaN or infinite or cannot move exactly.
bool float_to_arf(const Float& f, arf_ptr out);
// The radius of a finite FLINT real ball; nothing when the ball is not
// finite or the radius cannot move exactly.
std::optional<Float> arb_radius_to_float(arb_srcptr x);
// The FLINT real ball mid +/- rad: exact for a zero radius, indeterminate
// for a radius of +inf, otherwise the radius rounded up to FLINT's
// magnitude format; nothing when a float cannot move exactly.
std::optional<Arb> real_ball_to_arb(const Float& mid, const Float& rad);

// --- balls --------------------------------------------------------------------

// A FLINT real ball as an ArbBall of working precision prec (0 +/- inf at
// max(prec, 53) bits when the ball is not finite); E-THETA-012 naming
// "midpoint" or "radius" when a part cannot move exactly.
std::expected<ArbBall, ThetaError> arb_to_real_ball(arb_srcptr x, uint32_t prec);
// A ComplexBall as a FLINT complex ball (parts with a NaN or infinite float
// become indeterminate); E-THETA-012 naming "midpoint or radius".
std::expected<Acb, ThetaError> from_complex_ball(const ComplexBall& z);
// A FLINT complex ball as a ComplexBall of working precision prec: both
// parts indeterminate when the ball is not finite; else the real part, then
// the imaginary part, through arb_to_real_ball.
std::expected<ComplexBall, ThetaError> to_complex_ball(acb_srcptr z, uint32_t prec);

// --- lists, vectors and matrices -----------------------------------------------

// The balls in order as a FLINT vector (an empty one for an empty list).
std::expected<AcbVec, ThetaError> complex_balls_to_vec(std::span<const ComplexBall> balls);
// The n balls of the FLINT vector v in order, at working precision prec;
// the vector stays the caller's.
std::expected<std::vector<ComplexBall>, ThetaError> vec_to_complex_balls(acb_srcptr v, std::size_t n,
                                                                         uint32_t prec);
// The g x g FLINT matrix of g*g balls in row-major order; a list of any
// other length is a broken invariant of the caller.
std::expected<AcbMat, ThetaError> square_matrix_to_acb_mat(std::span<const ComplexBall> entries, std::size_t g);

}  // namespace tessaryn::acb
