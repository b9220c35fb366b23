/*
 * Evaluates modular and elliptic functions by handing complex balls to FLINT at a working
 * precision w. A public function picks a kernel, operate checks tau, and run_precision calls the
 * kernel once or at growing w. Inside the kernel the inputs are converted, the FLINT call runs
 * through acb::fill_balls, and the outputs are converted back in order. Failures travel up as
 * ThetaError values, and a kernel error ends the accuracy loop at once. The input balls stay the
 * same at each w, so only rounding error shrinks, not the uncertainty already in tau or z.
 */
#include "theta/modular.h"

#include <acb_elliptic.h>
#include <acb_modular.h>

#include <algorithm>
#include <utility>

#include "budget/budget.h"
#include "flint/acb/backend.h"
#include "flint/acb/bridge.h"
#include "flint/acb/complex_ops.h"
#include "flint/acb/isolated_balls.h"

namespace tessaryn::theta {

namespace {

using Balls = std::vector<ComplexBall>;

// count^2 * precision from which acb_modular_eisenstein runs isolated (about
// a tenth of a second of work).
constexpr double kIsolatedEisensteinWork = 1.0e8;
using Result = std::expected<Balls, ThetaError>;

ThetaError tau_error(const std::string& name) { return ThetaError(ThetaError::TauNotInUpperHalfPlane{name}); }

// The outputs of one FLINT call, in order, at working precision w.
Result collect(std::span<acb::Acb> outs, uint32_t w) {
  // Order matters because callers identify results by position; the first ball that fails to
  // convert discards the whole list.
  Balls r;
  r.reserve(outs.size());
  for (auto& o : outs) {
    auto b = acb::to_complex_ball(o.get(), w);
    if (!b) return std::unexpected(std::move(b.error()));
    r.push_back(std::move(*b));
  }
  return r;
}

// Runs one FLINT evaluation at working precision w into `outs`, in a child
// process from kIsolatedPrecision on (a stop kills it and is answered as the
// budget's refusal), then collects the balls.
template <std::size_t N>
Result evaluate(std::array<acb::Acb, N>& outs, uint32_t w, const std::function<void()>& compute) {
  std::array<acb_ptr, N> ptrs;
  // These pointers refer into outs, which must stay alive and in place during the run. The compute
  // callback should store results only through them, since other writes made in a child process
  // would not reach the caller.
  for (std::size_t i = 0; i < N; ++i) ptrs[i] = outs[i].get();
  if (auto run = acb::fill_balls(ptrs, w >= acb::kIsolatedPrecision, compute); !run)
    return std::unexpected(ThetaError(std::move(run.error())));
  return collect(outs, w);
}

// The backend check comes before the conversion. Kernels with two inputs call this for the first
// one and convert the second directly, the check being done by then.
std::expected<acb::Acb, ThetaError> to_flint(const ComplexBall& z) {
  if (auto ok = acb::backend_check(); !ok) return std::unexpected(std::move(ok.error()));
  return acb::from_complex_ball(z);
}

// The operation around a kernel of tau (and maybe z): tau check, precision
// check, then one evaluation or the accuracy loop.
Result operate(const std::string& name, const ComplexBall& tau, Precision precision, const Kernel& kernel) {
  // A tau that cannot be converted keeps its own error, while a tau not certainly in the upper
  // half plane gets the named one. This runs once, outside the accuracy loop, because tau does not
  // depend on w.
  auto pos = check_tau(tau);
  if (!pos) return std::unexpected(std::move(pos.error()));
  if (!*pos) return std::unexpected(tau_error(name));
  return run_precision(name, precision, kernel);
}

// The selector must agree with the wrappers below: 0 eta, 1 j, 2 lambda, and 3 reaches Delta
// through the default case. Capturing by reference works because evaluate runs the callback before
// it returns.
Result modular_kernel(int selector, const ComplexBall& tau, uint32_t w) {
  auto t = to_flint(tau);
  if (!t) return std::unexpected(std::move(t.error()));
  std::array<acb::Acb, 1> out;
  const slong p = static_cast<slong>(w);
  return evaluate(out, w, [&] {
    switch (selector) {
      case 0: acb_modular_eta(out[0].get(), t->get(), p); break;
      case 1: acb_modular_j(out[0].get(), t->get(), p); break;
      case 2: acb_modular_lambda(out[0].get(), t->get(), p); break;
      default: acb_modular_delta(out[0].get(), t->get(), p); break;
    }
  });
}

// Same scheme as modular_kernel with z added: 0 p, 1 p', 2 zeta, and 3 reaches sigma through the
// default case. z is not checked against the lattice here.
Result elliptic_kernel(int selector, const ComplexBall& z, const ComplexBall& tau,
                       uint32_t w) {
  auto zz = to_flint(z);
  if (!zz) return std::unexpected(std::move(zz.error()));
  auto t = acb::from_complex_ball(tau);
  if (!t) return std::unexpected(std::move(t.error()));
  std::array<acb::Acb, 1> out;
  const slong p = static_cast<slong>(w);
  return evaluate(out, w, [&] {
    switch (selector) {
      case 0: acb_elliptic_p(out[0].get(), zz->get(), t->get(), p); break;
      case 1: acb_elliptic_p_prime(out[0].get(), zz->get(), t->get(), p); break;
      case 2: acb_elliptic_zeta(out[0].get(), zz->get(), t->get(), p); break;
      default: acb_elliptic_sigma(out[0].get(), zz->get(), t->get(), p); break;
    }
  });
}

// Needs a successful list to hold at least one ball; the two selector kernels return exactly one.
std::expected<ComplexBall, ThetaError> single(Result r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move((*r)[0]);
}

// N must not exceed the length of the list, as no bound is checked. Callers use the same N as the
// output array of their kernel.
template <std::size_t N>
std::expected<std::array<ComplexBall, N>, ThetaError> fixed(Result r) {
  if (!r) return std::unexpected(std::move(r.error()));
  std::array<ComplexBall, N> a;
  for (std::size_t i = 0; i < N; ++i) a[i] = std::move((*r)[i]);
  return a;
}

std::expected<ComplexBall, ThetaError> tau_function(const char* name, int selector, const ComplexBall& tau,
                                                    Precision precision) {
  return single(operate(name, tau, precision, [&](uint32_t w) { return modular_kernel(selector, tau, w); }));
}

std::expected<ComplexBall, ThetaError> z_tau_function(const char* name, int selector, const ComplexBall& z,
                                                      const ComplexBall& tau, Precision precision) {
  return single(
      operate(name, tau, precision, [&](uint32_t w) { return elliptic_kernel(selector, z, tau, w); }));
}

}  // namespace

// At least 32 bits plus 32 guard bits: t = 10 starts at 64, t = 100 at 132. Clamping before the
// addition keeps the sum within 2^20 and free of wraparound.
uint32_t accuracy_start(uint32_t t) { return std::min<uint32_t>(std::max<uint32_t>(t, 32), 1048544) + 32; }
// t = 40 gives 768 + 256 = 1024 and t = 100 gives 1600 + 256 = 1856, limited to 2^20. The product
// is taken in 64 bits so a large t cannot wrap, and the cap is never below accuracy_start(t).
uint32_t accuracy_cap(uint32_t t) {
  const uint64_t s = std::max<uint64_t>(uint64_t{16} * t, 768);
  return static_cast<uint32_t>(std::min<uint64_t>(s, 1048320) + 256);
}

// In Bits mode the kernel runs once and its balls are returned however wide they are. In
// AccurateTo mode w doubles up to the cap: for t = 100 it takes the values 132, 264, 528, 1056 and
// 1856.
Result run_precision(const std::string& name, Precision precision, const Kernel& kernel, const PreCheck& pre) {
  if (auto ok = acb::check_precision(precision.value); !ok) return std::unexpected(std::move(ok.error()));
  if (precision.kind == Precision::Kind::Bits) {
    if (pre)
      if (auto ok = pre(precision.value); !ok) return std::unexpected(std::move(ok.error()));
    return kernel(precision.value);
  }
  const uint32_t t = precision.value;
  const uint32_t cap = accuracy_cap(t);
  uint32_t w = accuracy_start(t);
  for (;;) {
    if (pre)
      if (auto ok = pre(w); !ok) return std::unexpected(std::move(ok.error()));
    auto r = kernel(w);
    if (!r) return r;
    const bool finite = !any_not_finite(*r);
    // The least accurate ball decides, so one poor component sends the whole list to the next
    // precision.
    const int64_t acc = worst_accuracy_bits(*r);
    if (finite && acc >= static_cast<int64_t>(t)) return r;
    // Accuracy bits are reported only for finite results; otherwise the error carries no achieved
    // value.
    std::optional<int64_t> achieved = finite ? std::optional<int64_t>(acc) : std::nullopt;
    // Tested after the evaluation, so the cap itself is still tried. The clamp below makes w land
    // exactly on the cap, which ends the loop.
    if (w >= cap) return std::unexpected(ThetaError(ThetaError::AccuracyNotReached{achieved, name, t, w}));
    // A stop between precision steps is answered as the budget's refusal.
    if (auto s = budget::poll(); !s) return std::unexpected(ThetaError(std::move(s.error())));
    w = std::min<uint32_t>(w * 2, cap);
  }
}

// True only if the whole ball Im(tau) lies above zero: 0.1 with radius 0.2 gives false although
// its midpoint is positive. False therefore means not proved, not that tau lies below the axis.
std::expected<bool, ThetaError> check_tau(const ComplexBall& tau) {
  auto t = to_flint(tau);
  if (!t) return std::unexpected(std::move(t.error()));
  return arb_is_positive(acb_imagref(t->get())) != 0;
}

// The name ends up in error values and the number selects the case in modular_kernel, so the two
// must be changed together.
std::expected<ComplexBall, ThetaError> dedekind_eta(const ComplexBall& tau, Precision precision) {
  return tau_function("eta", 0, tau, precision);
}
std::expected<ComplexBall, ThetaError> j_invariant(const ComplexBall& tau, Precision precision) {
  return tau_function("j", 1, tau, precision);
}
std::expected<ComplexBall, ThetaError> modular_lambda(const ComplexBall& tau, Precision precision) {
  return tau_function("lambda", 2, tau, precision);
}
std::expected<ComplexBall, ThetaError> modular_discriminant(const ComplexBall& tau, Precision precision) {
  return tau_function("Delta", 3, tau, precision);
}

std::expected<std::vector<ComplexBall>, ThetaError> eisenstein_series(const ComplexBall& tau, uint64_t count,
                                                                      Precision precision) {
  if (count == 0) return Balls{};
  // FLINT makes count balls at once; more than the cap could not be
  // allocated, and is refused before anything else is looked at.
  if (count > kMaxEisensteinCount)
    return std::unexpected(ThetaError(ThetaError::WrongLength{"Eisenstein series count (at most 1048576)",
                                                              kMaxEisensteinCount, count}));
  // The count limit above must come first: it holds this product to at most 2^20 * 192 bytes, so
  // it cannot overflow.
  if (auto ok = budget::check_alloc_bytes(count * 96 * 2); !ok) {
    budget::record_refusal(ok.error());
    return std::unexpected(ThetaError(std::move(ok.error())));
  }
  return operate("Eisenstein series", tau, precision, [&](uint32_t w) -> Result {
    auto t = to_flint(tau);
    if (!t) return std::unexpected(std::move(t.error()));
    acb::AcbVec v(count);
    // The series come from a recurrence of about count^2 products: isolated
    // when that work or the precision is large.
    std::vector<acb_ptr> ptrs(count);
    for (uint64_t k = 0; k < count; ++k) ptrs[k] = v.at(k);
    // With count = 1000 the work term reaches the threshold at w = 100; with count = 100 only at w
    // = 10000.
    const bool isolate =
        w >= acb::kIsolatedPrecision || static_cast<double>(count) * static_cast<double>(count) * w >= kIsolatedEisensteinWork;
    if (auto run = acb::fill_balls(ptrs, isolate, [&] {
          acb_modular_eisenstein(v.data(), t->get(), static_cast<slong>(count), static_cast<slong>(w));
        });
        !run)
      return std::unexpected(ThetaError(std::move(run.error())));
    // FLINT gives G_2k = sum' (m + n tau)^-2k = 2 zeta(2k) E_2k; normalise.
    acb::Arb zeta;
    // Runs after fill_balls has delivered the series, in the calling process, hence its own poll
    // at k = 63, 127 and so on.
    for (uint64_t k = 0; k < count; ++k) {
      if ((k & 63) == 63)
        if (auto s = budget::poll(); !s) return std::unexpected(ThetaError(std::move(s.error())));
      // Index k holds weight 2k + 4, so k = 0 divides by 2 zeta(4) to give E_4 and k = 1 by 2
      // zeta(6) to give E_6. Eight extra bits keep the rounding of zeta below that of the
      // division, and the doubling is exact.
      arb_zeta_ui(zeta.get(), 2 * k + 4, static_cast<slong>(w) + 8);
      arb_mul_2exp_si(zeta.get(), zeta.get(), 1);
      acb_div_arb(v.at(k), v.at(k), zeta.get(), static_cast<slong>(w));
    }
    return acb::vec_to_complex_balls(v.data(), count, w);
  });
}

// Only tau is checked up front; z is converted inside the kernel. In AccurateTo mode all four
// values must reach the target together.
std::expected<std::array<ComplexBall, 4>, ThetaError> jacobi_theta(const ComplexBall& z, const ComplexBall& tau,
                                                                   Precision precision) {
  return fixed<4>(operate("Jacobi theta", tau, precision, [&](uint32_t w) -> Result {
    auto zz = to_flint(z);
    if (!zz) return std::unexpected(std::move(zz.error()));
    auto t = acb::from_complex_ball(tau);
    if (!t) return std::unexpected(std::move(t.error()));
    std::array<acb::Acb, 4> out;
    return evaluate(out, w, [&] {
      acb_modular_theta(out[0].get(), out[1].get(), out[2].get(), out[3].get(), zz->get(), t->get(),
                        static_cast<slong>(w));
    });
  }));
}

// Builds z as an exact zero with zero radii, so the precision chosen for it adds no error. The
// clamp only keeps the Float precision in a valid range. The first value encloses theta_1(0) = 0.
std::expected<std::array<ComplexBall, 4>, ThetaError> jacobi_theta_null(const ComplexBall& tau, Precision precision) {
  const uint32_t p = tau.re.prec();
  const mpfr_prec_t bits = std::clamp<mpfr_prec_t>(p, 64, acb::kMaxPrecision);
  ComplexBall z{ArbBall(Float(bits, 0.0), Float(bits, 0.0), p), ArbBall(Float(bits, 0.0), Float(bits, 0.0), p), p};
  return jacobi_theta(z, tau, precision);
}

// p has poles at the lattice points, so a z ball containing one cannot give a finite enclosure.
// Bits mode returns that ball as it is, while AccurateTo climbs to the cap and then refuses
// without an achieved accuracy. The same holds for p' and zeta.
std::expected<ComplexBall, ThetaError> weierstrass_p(const ComplexBall& z, const ComplexBall& tau,
                                                     Precision precision) {
  return z_tau_function("weierstrass_p", 0, z, tau, precision);
}
std::expected<ComplexBall, ThetaError> weierstrass_p_prime(const ComplexBall& z, const ComplexBall& tau,
                                                           Precision precision) {
  return z_tau_function("weierstrass_p_prime", 1, z, tau, precision);
}
std::expected<ComplexBall, ThetaError> weierstrass_zeta(const ComplexBall& z, const ComplexBall& tau,
                                                        Precision precision) {
  return z_tau_function("weierstrass_zeta", 2, z, tau, precision);
}
// Sigma is entire, so unlike the three functions above it has no poles for z to meet.
std::expected<ComplexBall, ThetaError> weierstrass_sigma(const ComplexBall& z, const ComplexBall& tau,
                                                         Precision precision) {
  return z_tau_function("weierstrass_sigma", 3, z, tau, precision);
}

std::expected<std::array<ComplexBall, 2>, ThetaError> weierstrass_invariants(const ComplexBall& tau,
                                                                             Precision precision) {
  return fixed<2>(operate("weierstrass_invariants", tau, precision, [&](uint32_t w) -> Result {
    auto t = to_flint(tau);
    if (!t) return std::unexpected(std::move(t.error()));
    std::array<acb::Acb, 2> out;
    return evaluate(out, w,
                    [&] { acb_elliptic_invariants(out[0].get(), out[1].get(), t->get(), static_cast<slong>(w)); });
  }));
}

// The cubic has no x^2 term, so the three exact roots sum to zero and the sum of the returned
// balls must contain zero. Their order is the one FLINT writes them in; they are not sorted.
std::expected<std::array<ComplexBall, 3>, ThetaError> weierstrass_roots(const ComplexBall& tau, Precision precision) {
  return fixed<3>(operate("weierstrass_roots", tau, precision, [&](uint32_t w) -> Result {
    auto t = to_flint(tau);
    if (!t) return std::unexpected(std::move(t.error()));
    std::array<acb::Acb, 3> out;
    return evaluate(out, w, [&] {
      acb_elliptic_roots(out[0].get(), out[1].get(), out[2].get(), t->get(), static_cast<slong>(w));
    });
  }));
}

}  // namespace tessaryn::theta
