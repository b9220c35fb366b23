// Double-precision values of the primitives: the C library (or, for the
// special functions, a direct arb call at 53 bits) against the registry, on
// the same inputs in the same run.
//
//   direct/<f>  the C library function itself
//   entry/<f>   through the implementer found once in the registry (what the
//               evaluators do: they resolve the name when they compile)
//   byname/<f>  a registry look-up by name for every value
//   arb/<f>     arb at 53 bits, for the functions without a C counterpart
//
// The functions of two and three arguments (the incomplete elliptic
// integrals) are measured through the implementer only, on a grid of
// argument tuples inside their real domains.
#include <arb.h>
#include <arb_hypgeom.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "startup/startup.h"
#include "primitive/primitive.h"

namespace {

using tessaryn::PrimitiveFunction;
using tessaryn::PrimitiveRegistry;

std::vector<double> inputs(double lo, double hi) {
  std::vector<double> v(1024);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = lo + (hi - lo) * (static_cast<double>(i) + 0.5) / v.size();
  return v;
}

// Points spread evenly in log scale over [lo, hi] (0 < lo < hi).
std::vector<double> log_inputs(double lo, double hi) {
  std::vector<double> v(1024);
  const double a = std::log(lo), b = std::log(hi);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::exp(a + (b - a) * (static_cast<double>(i) + 0.5) / v.size());
  return v;
}

struct Fn {
  const char* name;
  double lo, hi;
  double (*direct)(double);  // nullptr: no C library counterpart
  void (*arb_fn)(arb_t, const arb_t, slong);  // nullptr: no arb call benchmarked
};

void arb_si(arb_t r, const arb_t x, slong p) { arb_hypgeom_si(r, x, p); }
void arb_ei(arb_t r, const arb_t x, slong p) { arb_hypgeom_ei(r, x, p); }
void arb_ci(arb_t r, const arb_t x, slong p) { arb_hypgeom_ci(r, x, p); }
void arb_li2(arb_t r, const arb_t x, slong p) { arb_polylog_si(r, 2, x, p); }
void arb_lw(arb_t r, const arb_t x, slong p) { arb_lambertw(r, x, 0, p); }
void arb_fs(arb_t r, const arb_t x, slong p) {
  arb_t c;
  arb_init(c);
  arb_hypgeom_fresnel(r, c, x, 1, p);
  arb_clear(c);
}
void arb_bj0(arb_t r, const arb_t x, slong p) {
  arb_t nu;
  arb_init(nu);
  arb_hypgeom_bessel_j(r, nu, x, p);
  arb_clear(nu);
}

const Fn kFns[] = {
    {"sin", -10, 10, [](double x) { return std::sin(x); }, nullptr},
    {"cos", -10, 10, [](double x) { return std::cos(x); }, nullptr},
    {"exp", -10, 10, [](double x) { return std::exp(x); }, nullptr},
    {"log", 0.01, 100, [](double x) { return std::log(x); }, nullptr},
    {"sqrt", 0.01, 100, [](double x) { return std::sqrt(x); }, nullptr},
    {"tan", -1.5, 1.5, [](double x) { return std::tan(x); }, nullptr},
    {"sinh", -5, 5, [](double x) { return std::sinh(x); }, nullptr},
    {"cosh", -5, 5, [](double x) { return std::cosh(x); }, nullptr},
    {"tanh", -5, 5, [](double x) { return std::tanh(x); }, nullptr},
    {"asin", -0.99, 0.99, [](double x) { return std::asin(x); }, nullptr},
    {"acos", -0.99, 0.99, [](double x) { return std::acos(x); }, nullptr},
    {"atan", -10, 10, [](double x) { return std::atan(x); }, nullptr},
    {"asinh", -10, 10, [](double x) { return std::asinh(x); }, nullptr},
    {"acosh", 1, 10, [](double x) { return std::acosh(x); }, nullptr},
    {"atanh", -0.99, 0.99, [](double x) { return std::atanh(x); }, nullptr},
    {"erf", -3, 3, [](double x) { return std::erf(x); }, nullptr},
    {"erfc", -3, 3, [](double x) { return std::erfc(x); }, nullptr},
    {"abs", -10, 10, [](double x) { return std::fabs(x); }, nullptr},
    {"floor", -10, 10, [](double x) { return std::floor(x); }, nullptr},
    {"ceil", -10, 10, [](double x) { return std::ceil(x); }, nullptr},
    {"round", -10, 10, [](double x) { return std::round(x); }, nullptr},
    {"gamma", 0.1, 20, [](double x) { return std::tgamma(x); }, arb_gamma},
    {"digamma", 0.1, 20, nullptr, arb_digamma},
    {"bessel_j0", -20, 20, nullptr, arb_bj0},
    {"lambert_w", -0.3, 20, nullptr, arb_lw},
    {"Ei", -20, 40, nullptr, arb_ei},
    {"Si", -20, 20, nullptr, arb_si},
    {"Ci", 0.1, 20, nullptr, arb_ci},
    {"dilog", -10, 1, nullptr, arb_li2},
    {"fresnels", -5, 5, nullptr, arb_fs},
    {"EllipticK", -5, 0.99, nullptr, nullptr},
    {"EllipticE", -5, 0.99, nullptr, nullptr},
    {"trigamma", 0.1, 20, nullptr, nullptr},
    {"Shi", -40, 40, nullptr, nullptr},
    {"Chi", 0.1, 40, nullptr, nullptr},
    {"lambert_w/large", 1e10, 1e300, nullptr, nullptr},
    {"gamma/negative", -170, -0.1, nullptr, nullptr},
};

// A function of several arguments and the ranges its argument tuples are
// drawn from (a 1024-point pseudo-random grid, the same in every run).
struct MultiFn {
  const char* label;
  const char* name;
  std::vector<std::pair<double, double>> ranges;
};

const MultiFn kMultiFns[] = {
    {"EllipticE/2", "EllipticE", {{-1.5, 1.5}, {-5, 0.99}}},
    {"EllipticF", "EllipticF", {{-1.5, 1.5}, {-5, 0.99}}},
    {"EllipticF/wide", "EllipticF", {{-20, 20}, {-5, 0.99}}},
    {"EllipticPi", "EllipticPi", {{-5, 0.9}, {-1.5, 1.5}, {-5, 0.99}}},
};

std::vector<std::vector<double>> tuples(const MultiFn& fn) {
  std::vector<std::vector<double>> out(1024);
  uint64_t state = 0x9e3779b97f4a7c15u;
  for (auto& t : out) {
    for (const auto& [lo, hi] : fn.ranges) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      const double u = static_cast<double>(state >> 11) * 0x1p-53;
      t.push_back(lo + (hi - lo) * u);
    }
  }
  return out;
}

void register_all() {
  const PrimitiveRegistry& reg = PrimitiveRegistry::global_lookup();
  for (const MultiFn& fn : kMultiFns) {
    const PrimitiveFunction* f = reg.find(fn.name);
    benchmark::RegisterBenchmark((std::string("entry/") + fn.label).c_str(),
                                 [ts = tuples(fn), f](benchmark::State& s) {
                                   for (auto _ : s) {
                                     double acc = 0;
                                     for (const auto& t : ts) acc += f->numeric_f64(t).value_or(0.0);
                                     benchmark::DoNotOptimize(acc);
                                   }
                                   s.SetItemsProcessed(s.iterations() * ts.size());
                                 });
  }
  for (const Fn& fn : kFns) {
    // "name/variant" measures name on another range.
    const std::string_view label = fn.name;
    const std::string base(label.substr(0, label.find('/')));
    const std::vector<double> xs = fn.lo > 0 && fn.hi / fn.lo > 1e6 ? log_inputs(fn.lo, fn.hi) : inputs(fn.lo, fn.hi);
    if (fn.direct != nullptr) {
      benchmark::RegisterBenchmark((std::string("direct/") + fn.name).c_str(), [xs, fn](benchmark::State& s) {
        for (auto _ : s) {
          double acc = 0;
          for (double x : xs) acc += fn.direct(x);
          benchmark::DoNotOptimize(acc);
        }
        s.SetItemsProcessed(s.iterations() * xs.size());
      });
    }
    const PrimitiveFunction* f = reg.find(base);
    benchmark::RegisterBenchmark((std::string("entry/") + fn.name).c_str(), [xs, f](benchmark::State& s) {
      for (auto _ : s) {
        double acc = 0;
        for (const double& x : xs) acc += f->numeric_f64(std::span<const double>(&x, 1)).value_or(0.0);
        benchmark::DoNotOptimize(acc);
      }
      s.SetItemsProcessed(s.iterations() * xs.size());
    });
    const std::string name = base;
    benchmark::RegisterBenchmark((std::string("byname/") + fn.name).c_str(), [xs, name, &reg](benchmark::State& s) {
      for (auto _ : s) {
        double acc = 0;
        for (const double& x : xs) acc += reg.numeric_f64(name, std::span<const double>(&x, 1)).value_or(0.0);
        benchmark::DoNotOptimize(acc);
      }
      s.SetItemsProcessed(s.iterations() * xs.size());
    });
    if (fn.arb_fn != nullptr) {
      benchmark::RegisterBenchmark((std::string("arb/") + fn.name).c_str(), [xs, fn](benchmark::State& s) {
        arb_t a, r;
        arb_init(a);
        arb_init(r);
        for (auto _ : s) {
          for (double x : xs) {
            arb_set_d(a, x);
            fn.arb_fn(r, a, 53);
            benchmark::DoNotOptimize(arf_get_d(arb_midref(r), ARF_RND_NEAR));
          }
        }
        arb_clear(a);
        arb_clear(r);
        s.SetItemsProcessed(s.iterations() * xs.size());
      });
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  tessaryn::install_layers();
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  flint_cleanup();
  return 0;
}
