// Sampling helpers of the simplifier tests: the complex value of an
// expression at a point (principal branches, written here independently of
// the library's evaluators), random points that satisfy stated facts, and
// random expressions.
#pragma once

#include <cmath>
#include <complex>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "kernel/pool.h"

namespace tessaryn::sampling {

using C = std::complex<double>;
using Point = std::map<ExprId, C>;

inline bool finite(C v) { return std::isfinite(v.real()) && std::isfinite(v.imag()); }

inline C principal_pow(C b, C e) {
  if (b == C(0, 0)) {
    if (e.imag() == 0 && e.real() > 0) return 0;
    return C(NAN, NAN);
  }
  return std::exp(e * std::log(b));
}

// Set by value() when an intermediate result left the range in which
// doubles can be trusted (beyond 1e150, or non-zero below 1e-150): the
// point says nothing then. Undefined operations (x/0, log 0, 0^0) give NaN.
inline thread_local bool out_of_range = false;

inline std::optional<C> value_node(const ExprPool& pool, ExprId id, const Point& pt);

inline std::optional<C> value(const ExprPool& pool, ExprId id, const Point& pt) {
  std::optional<C> v = value_node(pool, id, pt);
  if (v && finite(*v)) {
    const double m = std::abs(*v);
    if (m > 1e150 || (m != 0 && m < 1e-150)) out_of_range = true;
  } else if (v && (std::isinf(v->real()) || std::isinf(v->imag()))) {
    out_of_range = true;  // an overflow (exact poles give NaN)
  }
  return v;
}

inline std::optional<C> value_node(const ExprPool& pool, ExprId id, const Point& pt) {
  const ExprData& n = pool.node(id);
  switch (n.kind()) {
    case Kind::Symbol: {
      if (n.name() == "I" && n.domain() == Domain::Complex) return C(0, 1);
      if (n.name() == "pi") return C(M_PI, 0);
      auto it = pt.find(id);
      if (it == pt.end()) return std::nullopt;
      return it->second;
    }
    case Kind::Integer: return C(n.integer().to_i64(), 0);
    case Kind::Rational:
      return C(static_cast<double>(n.rational().num().to_i64()) / static_cast<double>(n.rational().den().to_i64()), 0);
    case Kind::Float: return C(n.flt().to_double(), 0);
    case Kind::Add: {
      C s = 0;
      for (ExprId a : n.args()) {
        auto v = value(pool, a, pt);
        if (!v) return std::nullopt;
        s += *v;
      }
      return s;
    }
    case Kind::Mul: {
      C s = 1;
      for (ExprId a : n.args()) {
        auto v = value(pool, a, pt);
        if (!v) return std::nullopt;
        s *= *v;
      }
      return s;
    }
    case Kind::Pow: {
      auto b = value(pool, n.base(), pt);
      if (!b) return std::nullopt;
      const ExprData& e = pool.node(n.exp());
      if (e.kind() == Kind::Integer && e.integer().fits_i64() && std::abs(e.integer().to_i64()) < 64) {
        const int64_t k = e.integer().to_i64();
        if (k < 0 && *b == C(0, 0)) return C(NAN, NAN);  // a pole
        if (k == 0) return *b == C(0, 0) ? C(NAN, NAN) : C(1, 0);
        C r = 1;
        for (int64_t i = 0; i < std::abs(k); ++i) r *= *b;
        return k < 0 ? C(1, 0) / r : r;
      }
      auto x = value(pool, n.exp(), pt);
      if (!x) return std::nullopt;
      return principal_pow(*b, *x);
    }
    case Kind::Func: {
      if (n.args().size() != 1) return std::nullopt;
      auto a = value(pool, n.args()[0], pt);
      if (!a) return std::nullopt;
      const C z = *a;
      const std::string_view f = n.name();
      if (f == "exp") return std::exp(z);
      if (f == "log") return z == C(0, 0) ? C(NAN, NAN) : std::log(z);
      if (f == "sqrt") return std::sqrt(z);
      if (f == "cbrt") return z == C(0, 0) ? C(0, 0) : std::exp(std::log(z) / 3.0);
      if (f == "abs") return C(std::abs(z), 0);
      if (f == "sin") return std::sin(z);
      if (f == "cos") return std::cos(z);
      if (f == "sinh") return std::sinh(z);
      if (f == "cosh") return std::cosh(z);
      if (f == "tanh") return std::tanh(z);
      if (f == "atan") return std::atan(z);
      if (f == "asinh") return std::asinh(z);
      if (f == "erf" && z.imag() == 0) return C(std::erf(z.real()), 0);
      if (f == "erfc" && z.imag() == 0) return C(std::erfc(z.real()), 0);
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

// A constraint on one real symbol: lo < x < hi (or x == eq), x != 0.
struct Constraint {
  double lo = -4, hi = 4;
  bool lo_open = true, hi_open = true;
  std::optional<double> eq;
  bool nonzero = false;
};

// A random value for a symbol of `domain` under `c`.
inline C draw(std::mt19937_64& rng, Domain domain, const Constraint& c) {
  if (c.eq) return C(*c.eq, 0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  auto in_range = [&](double lo, double hi) {
    for (int i = 0; i < 100; ++i) {
      double v = lo + (hi - lo) * u(rng);
      // End points now and then, when they are allowed.
      if (i == 0 && u(rng) < 0.1 && !c.lo_open && lo == c.lo) v = lo;
      if (v == lo && c.lo_open) continue;
      if (v == hi && c.hi_open) continue;
      if (c.nonzero && v == 0) continue;
      return v;
    }
    return 0.5 * (lo + hi);
  };
  switch (domain) {
    case Domain::Complex: return C(in_range(-3, 3), in_range(-3, 3));
    case Domain::Positive: return C(in_range(std::max(c.lo, 1e-3), c.hi), 0);
    case Domain::NonNegative: {
      if (!c.lo_open || c.lo > 0 || u(rng) > 0.2) return C(in_range(std::max(c.lo, 0.0), c.hi), 0);
      return C(0, 0);
    }
    case Domain::NonZero: {  // any non-zero complex number
      const C v(in_range(-3, 3), in_range(-3, 3));
      return v == C(0, 0) ? C(0.25, -0.5) : v;
    }
    case Domain::Integer: {
      for (int i = 0; i < 100; ++i) {
        const double v = std::floor(in_range(c.lo, c.hi + 1));
        const bool ok = (c.lo_open ? v > c.lo : v >= c.lo) && (c.hi_open ? v < c.hi : v <= c.hi) && !(c.nonzero && v == 0);
        if (ok) return C(v, 0);
      }
      return C(NAN, 0);
    }
    default: return C(in_range(c.lo, c.hi), 0);
  }
}

}  // namespace tessaryn::sampling
