/*
 * Validates period matrices of complex balls, moves them towards a reduced form by integer
 * symplectic steps, and tests whether they are reduced. In the reduction, midpoints choose each
 * step, ball arithmetic carries it out, and the steps are multiplied into one exact integer
 * matrix. That matrix is applied to the input once at the end, so the returned entries do not
 * carry the radii accumulated in the loop. The half space and reducedness tests answer true only
 * when the balls prove the claim.
 */
#include "theta/siegel.h"

#include <cmath>
#include <utility>

#include "budget/budget.h"
#include "flint/acb/backend.h"
#include "flint/acb/bridge.h"
#include "flint/acb/complex_ops.h"
#include "lattice/quadform.h"
#include "theta/detail.h"

namespace tessaryn {

namespace {

// Compares by value: +0 equals -0, and NaN equals nothing, so a NaN off the diagonal fails the
// symmetry check even against its own copy.
bool same_float(const Float& x, const Float& y) { return mpfr_equal_p(x.get(), y.get()) != 0; }
bool identical(const ComplexBall& x, const ComplexBall& y) {
  return same_float(x.re.mid(), y.re.mid()) && same_float(x.re.rad(), y.re.rad()) &&
         same_float(x.im.mid(), y.im.mid()) && same_float(x.im.rad(), y.im.rad());
}

}  // namespace

namespace acb {

std::expected<void, ThetaError> check_genus(std::size_t g) {
  if (g < 1 || g > kMaxThetaGenus) return std::unexpected(ThetaError(ThetaError::GenusOutOfRange{g, kMaxThetaGenus}));
  return {};
}

}  // namespace acb

std::expected<SiegelMatrix, ThetaError> SiegelMatrix::make(std::size_t g, std::vector<ComplexBall> entries) {
  if (auto ok = acb::check_genus(g); !ok) return std::unexpected(std::move(ok.error()));
  if (entries.size() != g * g)
    return std::unexpected(ThetaError(ThetaError::WrongLength{"period matrix", g * g, entries.size()}));
  // Symmetry means the same midpoint and radius, not mere overlap, since overlapping balls may
  // stand for different numbers. Writing i + 1 < g avoids unsigned wrap-around, and genus 1
  // compares nothing.
  for (std::size_t i = 0; i + 1 < g; ++i)
    for (std::size_t j = i + 1; j < g; ++j)
      if (!identical(entries[i * g + j], entries[j * g + i]))
        return std::unexpected(ThetaError(ThetaError::NotSymmetric{i, j}));
  return SiegelMatrix(g, std::move(entries));
}

std::expected<SiegelMatrix, ThetaError> SiegelMatrix::from_upper_triangle(std::size_t g,
                                                                          const std::vector<ComplexBall>& entries) {
  if (auto ok = acb::check_genus(g); !ok) return std::unexpected(std::move(ok.error()));
  const std::size_t n = g * (g + 1) / 2;
  if (entries.size() != n)
    return std::unexpected(ThetaError(ThetaError::WrongLength{"period matrix upper triangle", n, entries.size()}));
  // Entries come row by row: for g = 3 the six go to (0,0), (0,1), (0,2), (1,1), (1,2), (2,2).
  // Each is mirrored from the same ball, so the symmetry check of make is not needed.
  std::vector<ComplexBall> full(g * g);
  std::size_t k = 0;
  for (std::size_t r = 0; r < g; ++r)
    for (std::size_t c = r; c < g; ++c, ++k) {
      full[r * g + c] = entries[k];
      full[c * g + r] = entries[k];
    }
  return SiegelMatrix(g, std::move(full));
}

SiegelMatrix SiegelMatrix::genus_one(ComplexBall tau) { return SiegelMatrix(1, {std::move(tau)}); }

std::expected<bool, ThetaError> SiegelMatrix::in_siegel_upper_half_space(uint32_t prec) const {
  if (auto ok = acb::check_precision(prec); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = acb::backend_check(); !ok) return std::unexpected(std::move(ok.error()));
  auto t = acb::square_matrix_to_acb_mat(entries_, genus_);
  if (!t) return std::unexpected(std::move(t.error()));
  acb::ArbMat y(genus_, genus_), l(genus_, genus_);
  theta::detail::imag_part(y, t->get());
  // A non-zero result certifies that Im(tau) is positive definite throughout the balls. False can
  // also mean that the balls are too wide or prec too low to decide.
  return arb_mat_cho(l.get(), y.get(), static_cast<slong>(prec)) != 0;
}

namespace acb {

namespace {

using theta::detail::IntSquare;

// The block matrix [[a, b], [c, d]] of g x g integer blocks.
IntSquare blocks(const IntSquare& a, const IntSquare& b, const IntSquare& c, const IntSquare& d) {
  const std::size_t g = a.n;
  IntSquare m;
  m.n = 2 * g;
  m.e.assign(4 * g * g, Integer(0));
  for (std::size_t i = 0; i < g; ++i)
    for (std::size_t j = 0; j < g; ++j) {
      m.at(i, j) = a.at(i, j);
      m.at(i, j + g) = b.at(i, j);
      m.at(i + g, j) = c.at(i, j);
      m.at(i + g, j + g) = d.at(i, j);
    }
  return m;
}

IntSquare zero(std::size_t g) {
  IntSquare z;
  z.n = g;
  z.e.assign(g * g, Integer(0));
  return z;
}

// Drops the radius, so the result may steer a choice but proves nothing.
double mid_d(const arb_struct* x) { return arf_get_d(arb_midref(x), ARF_RND_NEAR); }

// One step of the reduction applied to the current iterate; false when it
// cannot be applied (a singular C tau + D at this precision).
bool apply(AcbMat& cur, IntSquare& total, const IntSquare& step, slong prec) {
  // The action goes into a separate matrix, so a failure leaves cur and total untouched and still
  // matching each other. The new step multiplies total from the left because it acts after the
  // earlier ones.
  AcbMat next(cur.rows(), cur.cols());
  if (!theta::detail::symplectic_action(next.get(), step, cur.get(), prec)) return false;
  theta::detail::symmetrize_upper(next.get());
  cur = std::move(next);
  total = step.mul(total);
  return true;
}

}  // namespace

// Each round runs LLL on Im(tau), then shifts the real part, then tests tau_00. The shift follows
// LLL because the change of basis also alters the real part; an inversion alters Im(tau), so
// another round must follow it. Numerical trouble in a step ends the loop and keeps the steps made
// so far, while a budget stop is returned as an error.
std::expected<SiegelReduction, ThetaError> siegel_reduce(const SiegelMatrix& tau, uint32_t prec) {
  if (auto ok = check_precision(prec); !ok) return std::unexpected(std::move(ok.error()));
  const std::size_t g = tau.genus();
  if (auto ok = check_genus(g); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = backend_check(); !ok) return std::unexpected(std::move(ok.error()));
  auto t0 = square_matrix_to_acb_mat(tau.entries(), g);
  if (!t0) return std::unexpected(std::move(t0.error()));
  const slong p = static_cast<slong>(prec);

  IntSquare total = IntSquare::identity(2 * g);
  AcbMat cur(g, g);
  acb_mat_set(cur.get(), t0->get());
  const Rational delta(99, 100);
  // Each quasi-inversion multiplies det Im(tau) by 1/|tau_00|^2 > 1, so the
  // loop ends; the cap guards against midpoints that stop making progress.
  // Each step's action costs about g^3 products at the working precision:
  // charged that work, a step per 4096 words.
  const uint64_t step_cost = 1 + static_cast<uint64_t>(g * g * g) * (prec / 64 + 1) / 4096;
  // The integer division rounds down, so the leading 1 keeps small cases from being free: g = 4 at
  // 128 bits gives 64 * 3 / 4096 = 0, a cost of 1.
  for (int iter = 0; iter < 1000; ++iter) {
    if (auto s = budget::poll(step_cost); !s) return std::unexpected(ThetaError(std::move(s.error())));
    acb::ArbMat y(g, g);
    theta::detail::imag_part(y, cur.get());
    auto ymid = theta::detail::rational_midpoints(y.get());
    if (!ymid) break;
    auto red = quadform::lll_gram(*ymid, delta);
    if (!red) {
      if (const budget::BudgetError* stop = red.error().budget_refusal()) return std::unexpected(ThetaError(*stop));
      break;
    }
    // lll_gram gives G' = U G U^T; tau -> U tau U^T is the symplectic
    // [[U, 0], [0, U^-T]].
    IntSquare u;
    u.n = g;
    for (const auto& row : red->second)
      for (const auto& x : row) u.e.push_back(x);
    auto uinv = u.unimodular_inverse();
    if (!uinv) break;
    if (!apply(cur, total, blocks(u, zero(g), zero(g), uinv->transpose()), p)) break;
    if (auto s = budget::poll(step_cost); !s) return std::unexpected(ThetaError(std::move(s.error())));
    // Integral shifts of the real part.
    IntSquare s = zero(g);
    bool shift = false;
    for (std::size_t i = 0; i < g; ++i)
      for (std::size_t j = i; j < g; ++j) {
        const double x = mid_d(acb_realref(cur.entry(i, j)));
        // A midpoint that is not finite discards the earlier steps too: the answer is the identity
        // with the input unchanged, not an error.
        if (!std::isfinite(x)) return SiegelReduction{IntSquare::identity(2 * g).e, tau, g};
        // A midpoint of 2.6 rounds to 3, is shifted by -3 and becomes -0.4.
        const double r = std::nearbyint(x);
        if (r != 0) {
          s.at(i, j) = Integer(static_cast<long>(-r));
          // The shift block must be symmetric for [[I, S], [0, I]] to be symplectic.
          s.at(j, i) = s.at(i, j);
          shift = true;
        }
      }
    if (shift && !apply(cur, total, blocks(IntSquare::identity(g), s, zero(g), IntSquare::identity(g)), p)) break;
    const double re = mid_d(acb_realref(cur.entry(0, 0)));
    const double im = mid_d(acb_imagref(cur.entry(0, 0)));
    // The small slack keeps a tau_00 on the unit circle from being inverted again and again
    // through rounding noise.
    if (re * re + im * im >= 1.0 - 1e-12) break;
    // The quasi-inversion in coordinate 0: tau_00 -> -1/tau_00 and so on.
    IntSquare a = IntSquare::identity(g), b = zero(g), c = zero(g), d = IntSquare::identity(g);
    // C tau + D is the identity with row 0 replaced by row 0 of tau, so its determinant is tau_00.
    // In genus 1, 0.5i has squared modulus 0.25 and maps to 2i; the next round sees 4 and stops.
    a.at(0, 0) = Integer(0);
    d.at(0, 0) = Integer(0);
    b.at(0, 0) = Integer(-1);
    c.at(0, 0) = Integer(1);
    if (!apply(cur, total, blocks(a, b, c, d), p)) break;
  }
  // M . tau from the input, as an enclosure.
  AcbMat r(g, g);
  if (!theta::detail::symplectic_action(r.get(), total, t0->get(), p)) {
    // Matrix and entries are reset together, so the returned pair still satisfies M . tau =
    // reduced when the input balls are too wide for the combined action.
    total = IntSquare::identity(2 * g);
    acb_mat_set(r.get(), t0->get());
  }
  // SiegelMatrix::make compares mirrored entries exactly, and balls computed separately for (i, j)
  // and (j, i) can differ in their radii.
  theta::detail::symmetrize_upper(r.get());
  std::vector<ComplexBall> e;
  e.reserve(g * g);
  for (std::size_t i = 0; i < g; ++i)
    for (std::size_t j = 0; j < g; ++j) {
      auto b = to_complex_ball(r.entry(i, j), prec);
      if (!b) return std::unexpected(std::move(b.error()));
      e.push_back(std::move(*b));
    }
  auto reduced = SiegelMatrix::make(g, std::move(e));
  if (!reduced) return std::unexpected(std::move(reduced.error()));
  return SiegelReduction{std::move(total.e), std::move(*reduced), g};
}

// True is a proof for the whole balls; false may only mean that a comparison could not be decided.
// In genus 1 the last loop is empty, leaving the real part, |tau_00| and Im(tau) > 0.
std::expected<bool, ThetaError> siegel_is_reduced(const SiegelMatrix& tau, int64_t tol_exp, uint32_t prec) {
  if (auto ok = check_precision(prec); !ok) return std::unexpected(std::move(ok.error()));
  const std::size_t g = tau.genus();
  if (auto ok = check_genus(g); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = backend_check(); !ok) return std::unexpected(std::move(ok.error()));
  auto t = square_matrix_to_acb_mat(tau.entries(), g);
  if (!t) return std::unexpected(std::move(t.error()));
  const slong p = static_cast<slong>(prec);
  const slong n = static_cast<slong>(g);
  Arb eps, bound, x;
  arb_one(eps.get());
  // The tolerance is eps = 2^tol_exp, with the exponent clamped to +-2^20. With tol_exp = -10 the
  // real part may reach 0.5 + 1/1024.
  arb_mul_2exp_si(eps.get(), eps.get(), static_cast<slong>(std::max<int64_t>(std::min<int64_t>(tol_exp, 1 << 20), -(1 << 20))));
  // |Re tau_ij| <= 1/2 + eps.
  arb_set_d(bound.get(), 0.5);
  arb_add(bound.get(), bound.get(), eps.get(), p);
  for (slong i = 0; i < n; ++i)
    for (slong j = i; j < n; ++j) {
      arb_abs(x.get(), acb_realref(acb_mat_entry(t->get(), i, j)));
      if (!arb_le(x.get(), bound.get())) return false;
    }
  // |tau_00| >= 1 - eps.
  acb_abs(x.get(), acb_mat_entry(t->get(), 0, 0), p);
  arb_one(bound.get());
  arb_sub(bound.get(), bound.get(), eps.get(), p);
  if (!arb_ge(x.get(), bound.get())) return false;
  // Im(tau) = L D L^T LLL-reduced up to eps: |L_ij| <= 1/2 + eps (i > j)
  // and D_i >= (3/4 - eps - L_{i,i-1}^2) D_{i-1} with every D_i > 0.
  acb::ArbMat y(g, g), l(g, g);
  theta::detail::imag_part(y, t->get());
  std::vector<Arb> dd(g);
  for (slong i = 0; i < n; ++i) {
    for (slong j = 0; j <= i; ++j) {
      Arb s;
      // Computes s = y_ij - sum over k < j of L_ik L_jk D_k, which is D_i on the diagonal and L_ij
      // D_j below it. Going row by row, every L and D used is already known. For [[2, 1], [1, 2]]:
      // D_0 = 2, L_10 = 1/2, D_1 = 2 - 1/2 = 3/2.
      arb_set(s.get(), y.entry(static_cast<std::size_t>(i), static_cast<std::size_t>(j)));
      for (slong k = 0; k < j; ++k) {
        arb_mul(x.get(), l.entry(i, k), l.entry(j, k), p);
        arb_mul(x.get(), x.get(), dd[static_cast<std::size_t>(k)].get(), p);
        arb_sub(s.get(), s.get(), x.get(), p);
      }
      if (i == j) {
        // The whole ball must be positive, which also keeps zero out of the later divisions by
        // this pivot.
        if (!arb_is_positive(s.get())) return false;
        arb_swap(dd[static_cast<std::size_t>(i)].get(), s.get());
        arb_one(l.entry(i, i));
      } else {
        arb_div(l.entry(i, j), s.get(), dd[static_cast<std::size_t>(j)].get(), p);
      }
    }
  }
  // The bound held 1 - eps for the tau_00 test, so it is built afresh here.
  arb_set_d(bound.get(), 0.5);
  arb_add(bound.get(), bound.get(), eps.get(), p);
  for (slong i = 1; i < n; ++i) {
    for (slong j = 0; j < i; ++j) {
      arb_abs(x.get(), l.entry(i, j));
      if (!arb_le(x.get(), bound.get())) return false;
    }
    // In the example above the right side is about (3/4 - 1/4) * 2 = 1 for small eps, and D_1 =
    // 3/2 passes. The factor 3/4 is weaker than the 99/100 used by the reduction.
    Arb lov;
    arb_set_d(lov.get(), 0.75);
    arb_sub(lov.get(), lov.get(), eps.get(), p);
    arb_sqr(x.get(), l.entry(i, i - 1), p);
    arb_sub(lov.get(), lov.get(), x.get(), p);
    arb_mul(lov.get(), lov.get(), dd[static_cast<std::size_t>(i - 1)].get(), p);
    if (!arb_ge(dd[static_cast<std::size_t>(i)].get(), lov.get())) return false;
  }
  return true;
}

}  // namespace acb
}  // namespace tessaryn
