#include "theta/riemann.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <cmath>
#include <optional>
#include <utility>

#include "budget/budget.h"
#include "flint/acb/backend.h"
#include "flint/acb/bridge.h"
#include "flint/acb/complex_ops.h"
#include "flint/acb/services.h"
#include "flint/fmpz_bridge.h"
#include "lattice/quadform.h"
#include "theta/detail.h"

namespace tessaryn {

namespace {

using Balls = std::vector<ComplexBall>;
using acb::ArbMat;
using theta::detail::IntSquare;

uint64_t pack(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  uint64_t ab = 0;
  for (uint8_t x : a) ab = 2 * ab + (x != 0 ? 1 : 0);
  for (uint8_t x : b) ab = 2 * ab + (x != 0 ? 1 : 0);
  return ab;
}

// Part of the tail bound: exp(-pi eps R^2) with eps = 7/8.
constexpr double kEps = 0.875;

// Every value indeterminate (the sum could not be bounded).
Balls indeterminate_values(std::size_t count, uint32_t w) {
  Balls r(count);
  for (auto& b : r) {
    b.re = ArbBall::indeterminate(w);
    b.im = ArbBall::indeterminate(w);
    b.prec = w;
  }
  return r;
}

// The theta sums for the characteristics a in `as` (all b), at working
// precision w; values in index order for those a (2^g per a).
std::expected<Balls, ThetaError> theta_sums(std::span<const ComplexBall> z, const SiegelMatrix& tau,
                                            std::span<const uint32_t> as, uint32_t w) {
  if (auto ok = acb::backend_check(); !ok) return std::unexpected(std::move(ok.error()));
  const std::size_t g = tau.genus();
  const std::size_t nb = std::size_t{1} << g;
  auto zv = acb::complex_balls_to_vec(z);
  if (!zv) return std::unexpected(std::move(zv.error()));
  auto t = acb::square_matrix_to_acb_mat(tau.entries(), g);
  if (!t) return std::unexpected(std::move(t.error()));
  const slong wp = static_cast<slong>(w) + 24 + 2 * static_cast<slong>(g);
  const std::size_t out_count = as.size() * nb;

  // Renumber the lattice by an exact LLL reduction of Im(tau): v = U^T u
  // turns the form Y into Y' = U Y U^T, tau into U tau U^T and z into U z.
  ArbMat y(g, g);
  theta::detail::imag_part(y, t->get());
  IntSquare u = IntSquare::identity(g);
  if (auto ymid = theta::detail::rational_midpoints(y.get())) {
    if (auto red = quadform::lll_gram(*ymid, Rational(3, 4))) {
      u.e.clear();
      for (const auto& row : red->second)
        for (const auto& x : row) u.e.push_back(x);
    } else if (const budget::BudgetError* stop = red.error().budget_refusal()) {
      return std::unexpected(ThetaError(*stop));
    }
  } else {
    return indeterminate_values(out_count, w);
  }
  auto uinv_t = u.transpose().unimodular_inverse();  // W^-1 with W = U^T
  if (!uinv_t) return indeterminate_values(out_count, w);
  acb::AcbMat tp(g, g);
  theta::detail::congruence(tp.get(), u, t->get(), wp);
  acb::AcbVec zp(g);
  {
    flint::ScopedFmpz f;
    for (std::size_t i = 0; i < g; ++i) {
      acb_zero(zp.at(i));
      for (std::size_t j = 0; j < g; ++j) {
        fmpz_set_mpz(f.get(), u.at(i, j).get());
        acb_addmul_fmpz(zp.at(i), zv->at(j), f.get(), wp);
      }
    }
  }

  // Rigorous data of the reduced form: Y', its inverse, the smallest
  // eigenvalue bound lambda >= 1 / ||Y'^-1||_F, the centre c = -Y'^-1 y'
  // and the size exp(pi y'^T Y'^-1 y') of the largest terms.
  ArbMat yp(g, g), ypinv(g, g);
  theta::detail::imag_part(yp, tp.get());
  if (arb_mat_spd_inv(ypinv.get(), yp.get(), wp) == 0) return indeterminate_values(out_count, w);
  acb::Arb fro, lambda, size, tmp;
  arb_mat_frobenius_norm(fro.get(), ypinv.get(), wp);
  arb_inv(lambda.get(), fro.get(), wp);
  std::vector<acb::Arb> yv(g), c(g);
  for (std::size_t i = 0; i < g; ++i) arb_set(yv[i].get(), acb_imagref(zp.at(i)));
  arb_zero(size.get());
  for (std::size_t i = 0; i < g; ++i) {
    arb_zero(c[i].get());
    for (std::size_t j = 0; j < g; ++j) {
      arb_mul(tmp.get(), ypinv.entry(i, j), yv[j].get(), wp);
      arb_sub(c[i].get(), c[i].get(), tmp.get(), wp);
    }
    arb_submul(size.get(), c[i].get(), yv[i].get(), wp);  // y^T Y^-1 y = -c . y
  }
  arb_const_pi(tmp.get(), wp);
  arb_mul(size.get(), size.get(), tmp.get(), wp);
  // The largest terms have size 2^(pi y^T Y^-1 y / log 2). When that
  // exponent is beyond what moves between FLINT and MPFR, so is the sum (for
  // |Im z| large against Im tau): refused now, before any point is counted.
  {
    acb::Arb bits;
    arb_const_log2(tmp.get(), wp);
    arb_div(bits.get(), size.get(), tmp.get(), wp);
    if (arb_is_finite(bits.get()) &&
        arf_cmpabs_2exp_si(arb_midref(bits.get()), 28) >= 0)
      return std::unexpected(ThetaError(ThetaError::ExponentOutOfRange{"theta value"}));
  }
  arb_exp(size.get(), size.get(), wp);
  // lambda as a double lower bound, and the factor (1 + 1/sqrt((1-eps) lambda))^g.
  double lam = 0;
  {
    acb::Arf lo;
    arb_get_lbound_arf(lo.get(), lambda.get(), 64);
    lam = arf_get_d(lo.get(), ARF_RND_DOWN);
  }
  if (!(lam > 0) || !std::isfinite(lam)) return indeterminate_values(out_count, w);
  const double per_axis = 1.0 + 1.0 / std::sqrt((1.0 - kEps) * lam);
  const double r2 = ((static_cast<double>(w) + 12.0) * std::log(2.0) + static_cast<double>(g) * std::log(per_axis)) /
                    (M_PI * kEps);

  // Double data for the enumeration, with margins that cover the balls:
  // points with Q(v - c) <= R^2 for any Y' and c in their balls satisfy
  // Q_mid(v - c_mid) <= Re^2.
  std::vector<double> ym(g * g), cm(g);
  double dy = 0, trace = 0, dc = 0;
  for (std::size_t i = 0; i < g; ++i) {
    for (std::size_t j = 0; j < g; ++j) {
      arb_ptr x = yp.entry(i, j);
      ym[i * g + j] = arf_get_d(arb_midref(x), ARF_RND_NEAR);
      dy += std::pow(mag_get_d(arb_radref(x)) + std::fabs(ym[i * g + j]) * 0x1p-52, 2);
    }
    trace += ym[i * g + i];
    cm[i] = arf_get_d(arb_midref(c[i].get()), ARF_RND_NEAR);
    if (!std::isfinite(cm[i])) return indeterminate_values(out_count, w);
    dc += std::pow(mag_get_d(arb_radref(c[i].get())) + std::fabs(cm[i]) * 0x1p-52 + 1e-300, 2);
  }
  const double rho = std::sqrt(dy) / lam;
  if (!(rho < 0.5)) return indeterminate_values(out_count, w);
  const double re = (std::sqrt(r2 / (1.0 - rho)) + std::sqrt(std::max(trace, 0.0)) * std::sqrt(dc)) * (1 + 1e-9) + 1e-9;
  const double re2 = re * re;
  // Q(x) = sum_i q_ii (x_i + sum_{j>i} q_ij x_j)^2 from the midpoint.
  std::vector<double> q(g * g, 0.0);
  {
    std::vector<double> a = ym;
    for (std::size_t i = 0; i < g; ++i) {
      for (std::size_t j = i; j < g; ++j) q[i * g + j] = a[i * g + j];
      for (std::size_t j = 0; j < i; ++j) {
        const double qji = q[j * g + i];
        q[i * g + i] -= q[j * g + j] * qji * qji;
      }
      if (!(q[i * g + i] > 0)) return indeterminate_values(out_count, w);
      for (std::size_t j = i + 1; j < g; ++j) {
        double s = a[i * g + j];
        for (std::size_t k = 0; k < i; ++k) s -= q[k * g + k] * q[k * g + i] * q[k * g + j];
        q[i * g + j] = s / q[i * g + i];
      }
    }
  }
  // Admission of the point count: the box of the recursion bounds it.
  double box = 1;
  for (std::size_t i = 0; i < g; ++i) box *= 2 * re / std::sqrt(q[i * g + i]) + 1;
  const double admitted = box * static_cast<double>(as.size());
  if (!(admitted < 1e15)) {
    constexpr uint64_t kMaxPoints = 1000000000000000ULL;
    const budget::BudgetError refusal(budget::BudgetError::Steps{
        kMaxPoints, std::isfinite(admitted) && admitted < 1.8e19 ? static_cast<uint64_t>(admitted) : UINT64_MAX});
    budget::record_refusal(refusal);
    return std::unexpected(ThetaError(refusal));
  }
  if (auto s = budget::poll(static_cast<uint64_t>(admitted / 64) + 1); !s)
    return std::unexpected(ThetaError(std::move(s.error())));

  // Constant ratios along coordinate 0: exp(2 pi i tau'_00).
  acb::Acb q00, e, d, term, x;
  acb_mul_2exp_si(q00.get(), acb_mat_entry(tp.get(), 0, 0), 1);
  acb_exp_pi_i(q00.get(), q00.get(), wp);

  Balls out;
  out.reserve(out_count);
  std::vector<acb::Acb> sums(nb);
  std::vector<long> two_w(g), nvec(g);
  std::vector<double> xw(g);
  uint64_t polled = 0;
  // The stop met by the poll of the sum, which then ends.
  std::optional<budget::BudgetError> stop;
  for (uint32_t a : as) {
    // s = W^-1 a: the lattice points are u = (2m + s)/2 for m in Z^g.
    std::vector<long> s(g);
    for (std::size_t i = 0; i < g; ++i) {
      long acc = 0;
      for (std::size_t j = 0; j < g; ++j)
        if ((a >> (g - 1 - j)) & 1u) acc += mpz_get_si(uinv_t->at(i, j).get());
      s[i] = ((acc % 2) + 2) % 2;
    }
    for (auto& sm : sums) acb_zero(sm.get());
    // Recursive Fincke-Pohst from coordinate g-1 down to 0, in half-units:
    // x_i = u_i - c_i with u_i in Z + s_i/2.
    std::vector<double> partial(g + 1, 0.0), centre(g, 0.0);
    std::vector<long> lo_i(g), hi_i(g), cur(g);
    auto bounds = [&](std::size_t i) {
      double ctr = cm[i];
      for (std::size_t j = i + 1; j < g; ++j) ctr -= q[i * g + j] * xw[j];
      centre[i] = ctr;
      const double rem = re2 - partial[i + 1];
      const double rad = rem > 0 ? std::sqrt(rem / q[i * g + i]) : -1;
      // u = (2m + s)/2 within [ctr - rad, ctr + rad].
      const double half = static_cast<double>(s[i]) / 2;
      lo_i[i] = static_cast<long>(std::ceil(ctr - rad - half));
      hi_i[i] = static_cast<long>(std::floor(ctr + rad - half));
    };
    auto add_line = [&](std::size_t) {
      // The line of coordinate 0 at the other coordinates fixed: first term
      // and first ratio by exponentials, the rest by the recurrence.
      const long m0 = lo_i[0];
      two_w[0] = 2 * m0 + s[0];
      // E = pi i (u^T tau' u / 4 + u^T z') with u = 2w.
      acb_zero(e.get());
      for (std::size_t i = 0; i < g; ++i)
        for (std::size_t j = 0; j < g; ++j) {
          acb_mul_si(x.get(), acb_mat_entry(tp.get(), static_cast<slong>(i), static_cast<slong>(j)),
                     two_w[i] * two_w[j], wp);
          acb_mul_2exp_si(x.get(), x.get(), -2);
          acb_add(e.get(), e.get(), x.get(), wp);
        }
      for (std::size_t i = 0; i < g; ++i) {
        acb_mul_si(x.get(), zp.at(i), two_w[i], wp);
        acb_add(e.get(), e.get(), x.get(), wp);
      }
      acb_exp_pi_i(term.get(), e.get(), wp);
      // Ratio E(u + 2 e_0) - E(u) = pi i ((tau' u)_0 + tau'_00 + 2 z'_0).
      acb_set(x.get(), acb_mat_entry(tp.get(), 0, 0));
      for (std::size_t j = 0; j < g; ++j) acb_addmul_si(x.get(), acb_mat_entry(tp.get(), 0, static_cast<slong>(j)), two_w[j], wp);
      acb_addmul_si(x.get(), zp.at(0), 2, wp);
      acb_exp_pi_i(d.get(), x.get(), wp);
      for (long m = m0; m <= hi_i[0]; ++m) {
        two_w[0] = 2 * m + s[0];
        // n = (W u - a)/2 with W = U^T: the sign (-1)^(n . b).
        uint32_t nbits = 0;
        for (std::size_t i = 0; i < g; ++i) {
          long acc = 0;
          for (std::size_t j = 0; j < g; ++j) acc += mpz_get_si(u.at(j, i).get()) * two_w[j];
          const long ai = (a >> (g - 1 - i)) & 1u;
          nvec[i] = (acc - ai) / 2;
          if ((nvec[i] & 1) != 0) nbits |= 1u << (g - 1 - i);
        }
        for (std::size_t b = 0; b < nb; ++b) {
          if ((std::popcount(nbits & static_cast<uint32_t>(b)) & 1) != 0)
            acb_sub(sums[b].get(), sums[b].get(), term.get(), wp);
          else
            acb_add(sums[b].get(), sums[b].get(), term.get(), wp);
        }
        acb_mul(term.get(), term.get(), d.get(), wp);
        acb_mul(d.get(), d.get(), q00.get(), wp);
        if ((++polled & 255) == 0)
          if (auto r = budget::poll(256); !r) stop = std::move(r.error());
        if (stop) return;
      }
    };
    // Depth-first over coordinates g-1 .. 1 (g <= 6 levels); coordinate 0
    // is summed as whole lines.
    std::function<void(std::size_t)> descend = [&](std::size_t level) {
      bounds(level);
      if (level == 0) {
        if (lo_i[0] <= hi_i[0]) add_line(0);
        return;
      }
      for (long m = lo_i[level]; m <= hi_i[level] && !stop; ++m) {
        two_w[level] = 2 * m + s[level];
        const double uval = static_cast<double>(two_w[level]) / 2;
        const double dx = uval - centre[level];
        partial[level] = partial[level + 1] + q[level * g + level] * dx * dx;
        xw[level] = uval - cm[level];
        descend(level - 1);
      }
    };
    descend(g - 1);
    if (stop) return std::unexpected(ThetaError(std::move(*stop)));
    // The left-out points: size * exp(-pi eps R^2) * per_axis^g, on every b.
    acb::Arb tail, f;
    // exp(-pi (7/8) R^2) with R^2 the double r2 taken exactly.
    arb_set_d(f.get(), r2);
    arb_mul_ui(f.get(), f.get(), 7, wp);
    arb_mul_2exp_si(f.get(), f.get(), -3);
    arb_const_pi(tail.get(), wp);
    arb_mul(tail.get(), tail.get(), f.get(), wp);
    arb_neg(tail.get(), tail.get());
    arb_exp(tail.get(), tail.get(), wp);
    arb_set_d(f.get(), 1.0 - kEps);
    arb_mul(f.get(), f.get(), lambda.get(), wp);
    arb_rsqrt(f.get(), f.get(), wp);
    arb_add_ui(f.get(), f.get(), 1, wp);
    arb_pow_ui(f.get(), f.get(), g, wp);
    arb_mul(tail.get(), tail.get(), f.get(), wp);
    arb_mul(tail.get(), tail.get(), size.get(), wp);
    acb::Arf up;
    arb_get_ubound_arf(up.get(), tail.get(), wp);
    for (std::size_t b = 0; b < nb; ++b) {
      // i^(a . b)
      const int k = std::popcount(a & static_cast<uint32_t>(b)) & 3;
      acb_mul_onei(x.get(), sums[b].get());
      if (k == 1) acb_set(sums[b].get(), x.get());
      if (k == 2) acb_neg(sums[b].get(), sums[b].get());
      if (k == 3) acb_neg(sums[b].get(), x.get());
      arb_add_error_arf(acb_realref(sums[b].get()), up.get());
      arb_add_error_arf(acb_imagref(sums[b].get()), up.get());
      auto v = acb::to_complex_ball(sums[b].get(), w);
      if (!v) {
        return std::unexpected(std::move(v.error()));
      }
      out.push_back(std::move(*v));
    }
  }
  return out;
}

}  // namespace

std::expected<const ComplexBall*, ThetaError> ThetaValues::get_characteristic(std::span<const uint8_t> a,
                                                                              std::span<const uint8_t> b) const {
  if (a.size() != genus_) return std::unexpected(ThetaError(ThetaError::WrongLength{"theta characteristic", genus_, a.size()}));
  if (b.size() != a.size())
    return std::unexpected(ThetaError(ThetaError::WrongLength{"theta characteristic halves", a.size(), b.size()}));
  if (auto ok = acb::check_genus(a.size()); !ok) return std::unexpected(std::move(ok.error()));
  const uint64_t ab = pack(a, b);
  if (ab >= values_.size()) return std::unexpected(ThetaError(ThetaError::CharacteristicOutOfRange{ab, values_.size()}));
  return &values_[ab];
}

std::expected<uint64_t, ThetaError> theta_characteristic_index(std::span<const uint8_t> a,
                                                               std::span<const uint8_t> b) {
  if (a.size() != b.size())
    return std::unexpected(ThetaError(ThetaError::WrongLength{"theta characteristic halves", a.size(), b.size()}));
  if (auto ok = acb::check_genus(a.size()); !ok) return std::unexpected(std::move(ok.error()));
  return pack(a, b);
}

namespace {
std::expected<void, ThetaError> check_ab(uint64_t ab, std::size_t g) {
  if (auto ok = acb::check_genus(g); !ok) return ok;
  if ((ab >> (2 * g)) != 0) return std::unexpected(ThetaError(ThetaError::CharacteristicOutOfRange{ab, g}));
  return {};
}
}  // namespace

std::expected<bool, ThetaError> theta_characteristic_is_even(uint64_t ab, std::size_t g) {
  if (auto ok = check_ab(ab, g); !ok) return std::unexpected(std::move(ok.error()));
  const uint64_t mask = (uint64_t{1} << g) - 1;
  return (std::popcount((ab >> g) & ab & mask) % 2) == 0;
}

namespace acb {

bool riemann_theta_available() noexcept { return true; }

std::expected<std::pair<std::vector<bool>, std::vector<bool>>, ThetaError> theta_characteristic_bits(uint64_t ab,
                                                                                                   std::size_t g) {
  if (auto ok = check_ab(ab, g); !ok) return std::unexpected(std::move(ok.error()));
  std::vector<bool> a(g), b(g);
  for (std::size_t k = 0; k < g; ++k) {
    a[k] = ((ab >> (2 * g - 1 - k)) & 1) != 0;
    b[k] = ((ab >> (g - 1 - k)) & 1) != 0;
  }
  return std::pair{std::move(a), std::move(b)};
}

namespace {

std::expected<Balls, ThetaError> theta_driver(const char* name, std::span<const ComplexBall> z,
                                              const SiegelMatrix& tau, theta::Precision precision,
                                              std::vector<uint32_t> as, bool square, std::optional<uint64_t> one) {
  const std::size_t g = tau.genus();
  if (auto ok = check_genus(g); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = check_precision(precision.value); !ok) return std::unexpected(std::move(ok.error()));
  if (z.size() != g) return std::unexpected(ThetaError(ThetaError::WrongLength{"theta argument z", g, z.size()}));
  // A NaN, an infinity or an indeterminate ball in z, or in a tau whose
  // imaginary part passed the Siegel check, bounds nothing: every value
  // would come back with an infinite radius.
  const auto finite = [](const ComplexBall& b) { return b.is_finite(); };
  if (!std::all_of(z.begin(), z.end(), finite)) return std::unexpected(ThetaError(ThetaError::Unbounded{name}));
  auto pre = [&](uint32_t w) -> std::expected<void, ThetaError> {
    auto ok = tau.in_siegel_upper_half_space(w);
    if (!ok) return std::unexpected(std::move(ok.error()));
    if (!*ok) return std::unexpected(ThetaError(ThetaError::NotPositiveDefinite{g, w}));
    if (!std::all_of(tau.entries().begin(), tau.entries().end(), finite))
      return std::unexpected(ThetaError(ThetaError::Unbounded{name}));
    return {};
  };
  auto kernel = [&](uint32_t w) -> std::expected<Balls, ThetaError> {
    auto r = theta_sums(z, tau, as, w);
    if (!r) return r;
    if (one) {
      const std::size_t b = static_cast<std::size_t>(*one & ((uint64_t{1} << g) - 1));
      Balls single;
      single.push_back(std::move((*r)[b]));
      return single;
    }
    if (square)
      for (auto& v : *r) {
        auto s = ball::acb_binary_op(ball::BinaryCode::kMul, v, v, w);
        if (!s) return std::unexpected(std::move(s.error()));
        v = std::move(*s);
      }
    return r;
  };
  return theta::run_precision(name, precision, kernel, pre);
}

std::vector<uint32_t> all_a(std::size_t g) {
  std::vector<uint32_t> as(std::size_t{1} << g);
  for (std::size_t i = 0; i < as.size(); ++i) as[i] = static_cast<uint32_t>(i);
  return as;
}

}  // namespace

std::expected<ThetaValues, ThetaError> riemann_theta(std::span<const ComplexBall> z, const SiegelMatrix& tau,
                                                     theta::Precision precision) {
  auto r = theta_driver("riemann_theta", z, tau, precision, all_a(tau.genus()), false, std::nullopt);
  if (!r) return std::unexpected(std::move(r.error()));
  return ThetaValues(std::move(*r), tau.genus(), false);
}

std::expected<ThetaValues, ThetaError> riemann_theta_squared(std::span<const ComplexBall> z, const SiegelMatrix& tau,
                                                             theta::Precision precision) {
  auto r = theta_driver("riemann_theta_squared", z, tau, precision, all_a(tau.genus()), true, std::nullopt);
  if (!r) return std::unexpected(std::move(r.error()));
  return ThetaValues(std::move(*r), tau.genus(), true);
}

std::expected<ComplexBall, ThetaError> riemann_theta_characteristic(std::span<const ComplexBall> z,
                                                                    const SiegelMatrix& tau, uint64_t ab,
                                                                    theta::Precision precision) {
  const std::size_t g = tau.genus();
  if (auto ok = check_ab(ab, g); !ok) return std::unexpected(std::move(ok.error()));
  auto r = theta_driver("riemann_theta_characteristic", z, tau, precision, {static_cast<uint32_t>(ab >> g)}, false,
                        ab);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move((*r)[0]);
}

}  // namespace acb
}  // namespace tessaryn
