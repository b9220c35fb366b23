// Validated bounds: bound_on_box of five elementary families on [-1, 1]^2 at
// tol 1e-9, and the cost of one box's Taylor-model range against FLINT arb
// evaluating the same expression directly on the same boxes (plain ball
// arithmetic, the least work any rigorous bound of a box needs).
//
//   build/bench/bench_validated
//
// The counters give the subdivisions of each search (deterministic) and the
// enclosure's width; BM_TaylorRangePerBox and BM_ArbDirectPerBox run over
// the 256 boxes of a 16 x 16 grid of [-1, 1]^2. BM_VerifiedIntegral and
// BM_ArbIntegrate enclose int_0^1 exp(-x^2) dx (verified_integral at its
// defaults against arb's rigorous acb_calc_integrate at the same 128 bits
// and an absolute tolerance of 1e-9, the widths as counters).
// BM_ArbSmoothIntegral/0..10 are arb's rows of bench/python_verified_smooth.py
// (which runs them): the eleven smooth integrals at the width tolerance
// 1e-12, the ends and widths as counters.
#include <acb_calc.h>
#include <acb_hypgeom.h>
#include <arb.h>
#include <arb_hypgeom.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench_main.h"
#include "kernel/pool.h"
#include "validated/bounds.h"
#include "verify/verify.h"

namespace tessaryn {
namespace {

// One family: its expression in a pool and the same function in arb.
struct Family {
  const char* name;
  std::function<ExprId(ExprPool&, ExprId, ExprId)> build;
  std::function<void(arb_t, const arb_t, const arb_t, slong)> arb_eval;
};

ExprId num(ExprPool& p, int v) { return p.integer_i32(v); }

const std::vector<Family>& families() {
  static const std::vector<Family> f = {
      {"exp: exp(x*y) - y*exp(-x)",
       [](ExprPool& p, ExprId x, ExprId y) {
         return p.add({p.func("exp", {p.mul({x, y})}),
                       p.mul({num(p, -1), y, p.func("exp", {p.mul({num(p, -1), x})})})});
       },
       [](arb_t r, const arb_t x, const arb_t y, slong prec) {
         arb_t a, b;
         arb_init(a);
         arb_init(b);
         arb_mul(a, x, y, prec);
         arb_exp(a, a, prec);
         arb_neg(b, x);
         arb_exp(b, b, prec);
         arb_mul(b, b, y, prec);
         arb_sub(r, a, b, prec);
         arb_clear(a);
         arb_clear(b);
       }},
      {"log: log(3 + x + y^2)",
       [](ExprPool& p, ExprId x, ExprId y) {
         return p.func("log", {p.add({num(p, 3), x, p.pow(y, num(p, 2))})});
       },
       [](arb_t r, const arb_t x, const arb_t y, slong prec) {
         arb_t a;
         arb_init(a);
         arb_sqr(a, y, prec);
         arb_add(a, a, x, prec);
         arb_add_ui(a, a, 3, prec);
         arb_log(r, a, prec);
         arb_clear(a);
       }},
      {"trig: sin(x + 2y) cos(xy)",
       [](ExprPool& p, ExprId x, ExprId y) {
         return p.mul({p.func("sin", {p.add({x, p.mul({num(p, 2), y})})}), p.func("cos", {p.mul({x, y})})});
       },
       [](arb_t r, const arb_t x, const arb_t y, slong prec) {
         arb_t a, b;
         arb_init(a);
         arb_init(b);
         arb_mul_2exp_si(a, y, 1);
         arb_add(a, a, x, prec);
         arb_sin(a, a, prec);
         arb_mul(b, x, y, prec);
         arb_cos(b, b, prec);
         arb_mul(r, a, b, prec);
         arb_clear(a);
         arb_clear(b);
       }},
      {"inverse/hyperbolic: atan(xy) + tanh(x - y)",
       [](ExprPool& p, ExprId x, ExprId y) {
         return p.add({p.func("atan", {p.mul({x, y})}), p.func("tanh", {p.add({x, p.mul({num(p, -1), y})})})});
       },
       [](arb_t r, const arb_t x, const arb_t y, slong prec) {
         arb_t a, b;
         arb_init(a);
         arb_init(b);
         arb_mul(a, x, y, prec);
         arb_atan(a, a, prec);
         arb_sub(b, x, y, prec);
         arb_tanh(b, b, prec);
         arb_add(r, a, b, prec);
         arb_clear(a);
         arb_clear(b);
       }},
      {"sqrt/erf/quotient: sqrt(2 + xy) + erf(x)/(2 + y)",
       [](ExprPool& p, ExprId x, ExprId y) {
         return p.add({p.func("sqrt", {p.add({num(p, 2), p.mul({x, y})})}),
                       p.mul({p.func("erf", {x}), p.pow(p.add({num(p, 2), y}), num(p, -1))})});
       },
       [](arb_t r, const arb_t x, const arb_t y, slong prec) {
         arb_t a, b;
         arb_init(a);
         arb_init(b);
         arb_mul(a, x, y, prec);
         arb_add_ui(a, a, 2, prec);
         arb_sqrt(a, a, prec);
         arb_hypgeom_erf(b, x, prec);
         arb_add_ui(r, y, 2, prec);
         arb_div(b, b, r, prec);
         arb_add(r, a, b, prec);
         arb_clear(a);
         arb_clear(b);
       }},
  };
  return f;
}

void BM_BoundOnBox(benchmark::State& state) {
  const Family& fam = families()[static_cast<std::size_t>(state.range(0))];
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  const ExprId e = fam.build(pool, x, y);
  const bounds::BoxTriple box[] = {{x, -1, 1}, {y, -1, 1}};
  bounds::BoundsConfig config;  // order 6, 128 bits, tol 1e-9, 2048 subdivisions
  uint64_t subdivisions = 0;
  double width = 0;
  for (auto _ : state) {
    auto r = bounds::bound_on_box(e, pool, box, config);
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    subdivisions = r->subdivisions;
    width = r->upper_f64() - r->lower_f64();
    benchmark::DoNotOptimize(width);
  }
  state.SetLabel(fam.name);
  state.counters["subdivisions"] = static_cast<double>(subdivisions);
  state.counters["width"] = width;
}
BENCHMARK(BM_BoundOnBox)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The boxes of a 16 x 16 grid of [-1, 1]^2.
std::vector<std::pair<double, double>> grid() {
  std::vector<std::pair<double, double>> corners;
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 16; ++j) corners.emplace_back(-1 + i / 8.0, -1 + j / 8.0);
  }
  return corners;
}

void BM_TaylorRangePerBox(benchmark::State& state) {
  const Family& fam = families()[static_cast<std::size_t>(state.range(0))];
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  const ExprId e = fam.build(pool, x, y);
  const auto corners = grid();
  for (auto _ : state) {
    for (const auto& [a, b] : corners) {
      bounds::Box box;
      box.push_back({x, Float(128, a), Float(128, a + 0.125)});
      box.push_back({y, Float(128, b), Float(128, b + 0.125)});
      auto r = bounds::taylor_range(e, pool, box, 6, 128);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetLabel(fam.name);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corners.size()));
}
BENCHMARK(BM_TaylorRangePerBox)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void BM_ArbDirectPerBox(benchmark::State& state) {
  const Family& fam = families()[static_cast<std::size_t>(state.range(0))];
  const auto corners = grid();
  arb_t bx, by, r;
  arb_init(bx);
  arb_init(by);
  arb_init(r);
  for (auto _ : state) {
    for (const auto& [a, b] : corners) {
      arb_set_d(bx, a + 0.0625);
      mag_set_d(arb_radref(bx), 0.0625);
      arb_set_d(by, b + 0.0625);
      mag_set_d(arb_radref(by), 0.0625);
      fam.arb_eval(r, bx, by, 128);
      benchmark::DoNotOptimize(r);
    }
  }
  arb_clear(bx);
  arb_clear(by);
  arb_clear(r);
  state.SetLabel(fam.name);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corners.size()));
}
BENCHMARK(BM_ArbDirectPerBox)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void BM_VerifiedIntegral(benchmark::State& state) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId e = pool.func("exp", {pool.mul({pool.integer_i32(-1), pool.pow(x, pool.integer_i32(2))})});
  bounds::BoundsConfig config;
  config.order = 8;
  config.max_subdivisions = 4096;
  double width = 0;
  for (auto _ : state) {
    auto r = bounds::verified_integral(e, pool, x, 0.0, 1.0, config);
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    width = r->upper_f64() - r->lower_f64();
  }
  state.counters["width"] = width;
}
BENCHMARK(BM_VerifiedIntegral)->Unit(benchmark::kMillisecond);

int gauss(acb_ptr out, const acb_t z, void*, slong order, slong prec) {
  if (order > 1) flint_abort();
  acb_mul(out, z, z, prec);
  acb_neg(out, out);
  acb_exp(out, out, prec);
  return 0;
}

void BM_ArbIntegrate(benchmark::State& state) {
  acb_t a, b, r;
  acb_init(a);
  acb_init(b);
  acb_init(r);
  acb_zero(a);
  acb_one(b);
  mag_t tol;
  mag_init(tol);
  mag_set_d(tol, 1e-9);
  acb_calc_integrate_opt_t opt;
  acb_calc_integrate_opt_init(opt);
  for (auto _ : state) {
    acb_calc_integrate(r, gauss, nullptr, a, b, 30, tol, opt, 128);
    benchmark::DoNotOptimize(r);
  }
  state.counters["width"] = 2 * mag_get_d(arb_radref(acb_realref(r)));
  mag_clear(tol);
  acb_clear(a);
  acb_clear(b);
  acb_clear(r);
}
BENCHMARK(BM_ArbIntegrate)->Unit(benchmark::kMillisecond);

// The eleven smooth integrals of bench/python_verified_smooth.py in arb, at
// 128 bits with an absolute tolerance of 1e-12 on the width (arb's
// tolerance bounds the radius: 0.5e-12) and a relative goal of 53 bits, so
// that the absolute one decides. An integrand evaluated with
// order != 0 must be holomorphic on the ball: the branch-cut functions take
// their analytic variants, and atan(z)/z (its power series with a tail bound
// for |z| < 1/2) is refused where z could reach the cuts |Im z| >= 1.
using ArbIntegrand = int (*)(acb_ptr, const acb_t, void*, slong, slong);

int smooth_integrand(acb_ptr out, const acb_t z, void* param, slong order, slong prec) {
  const int which = static_cast<int>(reinterpret_cast<intptr_t>(param));
  const int analytic = order != 0;
  acb_t t, u;
  acb_init(t);
  acb_init(u);
  switch (which) {
    case 0:  // exp(-x^2)
      acb_mul(t, z, z, prec);
      acb_neg(t, t);
      acb_exp(out, t, prec);
      break;
    case 1:  // sin(x)/x
      acb_sinc(out, z, prec);
      break;
    case 2:  // 1/(1 + 25 x^2)
      acb_mul(t, z, z, prec);
      acb_mul_ui(t, t, 25, prec);
      acb_add_ui(t, t, 1, prec);
      acb_inv(out, t, prec);
      break;
    case 3:  // exp(x) cos(x)
      acb_exp(t, z, prec);
      acb_cos(u, z, prec);
      acb_mul(out, t, u, prec);
      break;
    case 4:  // exp(sin x)
      acb_sin(t, z, prec);
      acb_exp(out, t, prec);
      break;
    case 5:  // x sin(30 x)
      acb_mul_ui(t, z, 30, prec);
      acb_sin(t, t, prec);
      acb_mul(out, t, z, prec);
      break;
    case 6:  // sqrt(x)
      acb_sqrt_analytic(out, z, analytic, prec);
      break;
    case 7:  // log(1 + x)/(1 + x^2)
      acb_add_ui(t, z, 1, prec);
      acb_log_analytic(t, t, analytic, prec);
      acb_mul(u, z, z, prec);
      acb_add_ui(u, u, 1, prec);
      acb_div(out, t, u, prec);
      break;
    case 8: {  // atan(x)/x
      arb_t m;
      arb_init(m);
      arb_abs(m, acb_imagref(z));
      arb_sub_ui(m, m, 1, prec);
      const bool near_cut = !arb_is_negative(m);
      arb_clear(m);
      if (near_cut) {
        acb_indeterminate(out);
        break;
      }
      mag_t r;
      mag_init(r);
      acb_get_mag(r, z);
      if (mag_cmp_2exp_si(r, -1) >= 0) {
        acb_atan(t, z, prec);
        acb_div(out, t, z, prec);
      } else {
        // |z| < 1/2: sum_{k<K} (-z^2)^k/(2k+1), the tail below
        // |z|^(2K)/(1 - |z|^2) <= 2 |z|^(2K).
        const slong K = prec / 2 + 4;
        acb_mul(u, z, z, prec);
        acb_neg(u, u);
        acb_one(out);
        acb_div_ui(out, out, static_cast<ulong>(2 * K - 1), prec);
        for (slong k = K - 2; k >= 0; --k) {
          acb_mul(out, out, u, prec);
          acb_one(t);
          acb_div_ui(t, t, static_cast<ulong>(2 * k + 1), prec);
          acb_add(out, out, t, prec);
        }
        mag_pow_ui(r, r, static_cast<ulong>(2 * K));
        mag_mul_2exp_si(r, r, 1);
        acb_add_error_mag(out, r);
      }
      mag_clear(r);
      break;
    }
    case 9:  // 1/sqrt(1 + x^4)
      acb_pow_ui(t, z, 4, prec);
      acb_add_ui(t, t, 1, prec);
      acb_rsqrt_analytic(out, t, analytic, prec);
      break;
    default:  // cos(x)^2 exp(-x/3)
      acb_cos(t, z, prec);
      acb_mul(t, t, t, prec);
      acb_div_si(u, z, -3, prec);
      acb_exp(u, u, prec);
      acb_mul(out, t, u, prec);
      break;
  }
  acb_clear(t);
  acb_clear(u);
  return 0;
}

constexpr double kSmoothEnds[11][2] = {{0, 1}, {0, 1}, {-1, 1}, {0, 1}, {0, 3}, {0, 1},
                                       {0, 1}, {0, 1}, {0, 1},  {0, 1}, {0, 3}};

void BM_ArbSmoothIntegral(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  acb_t a, b, r;
  acb_init(a);
  acb_init(b);
  acb_init(r);
  acb_set_d(a, kSmoothEnds[which][0]);
  acb_set_d(b, kSmoothEnds[which][1]);
  mag_t tol;
  mag_init(tol);
  mag_set_d(tol, 0.5e-12);  // a radius: our tolerance bounds the width
  acb_calc_integrate_opt_t opt;
  acb_calc_integrate_opt_init(opt);
  for (auto _ : state) {
    acb_calc_integrate(r, smooth_integrand, reinterpret_cast<void*>(static_cast<intptr_t>(which)), a, b, 53, tol,
                       opt, 128);
    benchmark::DoNotOptimize(r);
  }
  state.counters["lower"] = arf_get_d(arb_midref(acb_realref(r)), ARF_RND_DOWN) -
                            mag_get_d(arb_radref(acb_realref(r)));
  state.counters["upper"] = arf_get_d(arb_midref(acb_realref(r)), ARF_RND_UP) +
                            mag_get_d(arb_radref(acb_realref(r)));
  state.counters["width"] = 2 * mag_get_d(arb_radref(acb_realref(r)));
  mag_clear(tol);
  acb_clear(a);
  acb_clear(b);
  acb_clear(r);
}
BENCHMARK(BM_ArbSmoothIntegral)->DenseRange(0, 10)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tessaryn

TESSARYN_BENCHMARK_MAIN();
