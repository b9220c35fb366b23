#include "calculus/multilimit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "calculus/exact_sign.h"
#include "calculus/limits.h"
#include "eval/tree_f64.h"
#include "kernel/walk.h"
#include "poly/cancel.h"
#include "simplify/engine.h"

namespace tessaryn::multilimit {

std::pair<double, double> path_u_axis(double t) { return {t, 0}; }
std::pair<double, double> path_v_axis(double t) { return {0, t}; }
std::pair<double, double> path_diagonal(double t) { return {t, t}; }
std::pair<double, double> path_antidiagonal(double t) { return {t, -t}; }
std::pair<double, double> path_slope_two(double t) { return {t, t + t}; }
std::pair<double, double> path_slope_three(double t) { return {t, t * 3}; }
std::pair<double, double> path_v_square(double t) { return {t, t * t}; }
std::pair<double, double> path_v_cube(double t) { return {t, t * (t * t)}; }
std::pair<double, double> path_u_square(double t) { return {t * t, t}; }
std::pair<double, double> path_u_cube(double t) { return {t * (t * t), t}; }

const std::array<SamplerPath, 10> kSamplerPaths = {{
    {"v = 0 (the u-axis)", &path_u_axis},
    {"u = 0 (the v-axis)", &path_v_axis},
    {"v = u", &path_diagonal},
    {"v = -u", &path_antidiagonal},
    {"v = 2\xC2\xB7u", &path_slope_two},
    {"v = 3\xC2\xB7u", &path_slope_three},
    {"v = u\xC2\xB2", &path_v_square},
    {"v = u\xC2\xB3", &path_v_cube},
    {"u = v\xC2\xB2", &path_u_square},
    {"u = v\xC2\xB3", &path_u_cube},
}};

namespace {

using Stop = budget::BudgetError;
template <class T>
using OrStop = std::expected<T, Stop>;

// The double value of an expression at (u, v): a value, nothing, or the
// budget's stop.
struct Eval {
  const ExprPool& pool;
  ExprId u, v;
  OrStop<std::optional<double>> operator()(ExprId e, double du, double dv) const {
    jit::BindingMap b;
    b.insert_or_assign(u, du);
    b.insert_or_assign(v, dv);
    return eval::eval_f64_fresh_or_stop(e, b, pool);
  }
};

bool finite(const std::optional<double>& d) { return d && std::isfinite(*d); }

// (numerator, denominator): factors with negative integer powers below;
// the stop of their simplification as the error.
OrStop<std::pair<ExprId, ExprId>> split_fraction(ExprId e, ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() != Kind::Mul) return std::pair{e, pool.integer_i32(1)};
  std::vector<ExprId> num, den;
  for (ExprId f : n.args()) {
    const ExprData& fd = pool.node(f);
    if (fd.kind() == Kind::Pow && pool.kind(fd.exp()) == Kind::Integer && pool.node(fd.exp()).integer().sign() < 0) {
      den.push_back(pool.pow(fd.base(), pool.integer(-pool.node(fd.exp()).integer())));
      continue;
    }
    num.push_back(f);
  }
  const OrStop<ExprId> n_simplified = rules::simplified_or_stop(pool.mul(num), pool);
  if (!n_simplified) return std::unexpected(n_simplified.error());
  const OrStop<ExprId> d_simplified = rules::simplified_or_stop(pool.mul(den), pool);
  if (!d_simplified) return std::unexpected(d_simplified.error());
  return std::pair{*n_simplified, *d_simplified};
}

// Built from u, v and numbers with sums, products and integer powers: no
// node of another kind through sums, products and the bases of powers, each
// shared node looked at once: kAbsent when it is, kFound when it is not,
// kStopped with the refusal when the budget stops the walk.
walk::SearchOutcome other_than_rational_in(ExprId e, ExprId u, ExprId v, const ExprPool& pool) {
  return walk::find_node(
      e, pool,
      [&](ExprId id, const ExprData& n) {
        switch (n.kind()) {
          case Kind::Integer:
          case Kind::Rational:
          case Kind::Add:
          case Kind::Mul: return false;
          case Kind::Symbol: return id != u && id != v;
          case Kind::Pow: return pool.kind(n.exp()) != Kind::Integer;
          default: return true;
        }
      },
      walk::TermsFactorsAndBases{});
}

// Whether every function of e is continuous wherever it is finite (no
// floor, sign, heaviside, piecewise or unknown function): then a finite
// value at a point where the denominators do not vanish is the limit
// there: kAbsent when it is, kFound when a function of another kind is
// there, kStopped with the refusal when the budget stops the walk.
walk::SearchOutcome discontinuous_function_in(ExprId e, const ExprPool& pool) {
  static constexpr std::string_view kContinuous[] = {"exp",  "log",  "sin",  "cos",  "tan",   "sinh", "cosh",
                                                     "tanh", "asin", "acos", "atan", "asinh", "sqrt", "cbrt",
                                                     "abs",  "erf",  "atanh", "acosh"};
  return walk::find_node(e, pool, [&](ExprId, const ExprData& n) {
    if (n.kind() == Kind::Piecewise) return true;
    if (n.kind() != Kind::Func) return false;
    return std::find(std::begin(kContinuous), std::end(kContinuous), n.name()) == std::end(kContinuous);
  });
}

// Whether the polynomial expansion of e in t, which the exact limit along a
// path may form (its series goes through the fraction of e), could pass
// kMaxExpansionBits: a walk over the distinct nodes bounds the degree in t
// and the coefficient width of every sum, product and integer power, other
// nodes counting as constants. A DAG of a few nodes can denote a
// polynomial of degree 2^40 whose products run for minutes between two
// polls. The budget's stop of the walk as the error.
constexpr uint64_t kMaxExpansionBits = uint64_t{1} << 26;

OrStop<bool> too_large_to_expand(ExprId e, ExprId t, const ExprPool& pool) {
  struct Size {
    uint64_t degree = 0;
    uint64_t bits = 1;
  };
  constexpr uint64_t kSat = UINT64_MAX;
  auto add = [](uint64_t a, uint64_t b) { return a > kSat - b ? kSat : a + b; };
  auto mul = [](uint64_t a, uint64_t b) {
    uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? kSat : r;
  };
  auto width = [](uint64_t n) { return n == 0 ? uint64_t{0} : 64 - static_cast<uint64_t>(__builtin_clzll(n)); };
  auto value = [&](ExprId id, const ExprData& n, const walk::NodeMemo<Size>& memo) -> std::optional<Size> {
    Size s;
    if (id == t) {
      s.degree = 1;
      return s;
    }
    switch (n.kind()) {
      case Kind::Integer: s.bits = std::max<uint64_t>(1, mpz_sizeinbase(n.integer().get(), 2)); break;
      case Kind::Rational:
        s.bits = mpz_sizeinbase(n.rational().num_ptr(), 2) + mpz_sizeinbase(n.rational().den_ptr(), 2);
        break;
      case Kind::Add:
        s.bits = 0;
        for (ExprId c : n.args()) {
          s.degree = std::max(s.degree, memo.at(c).degree);
          s.bits = std::max(s.bits, memo.at(c).bits);
        }
        s.bits = add(s.bits, width(n.args().size()));
        break;
      case Kind::Mul:
        s.bits = 0;
        for (ExprId c : n.args()) {
          const Size& f = memo.at(c);
          s.degree = add(s.degree, f.degree);
          s.bits = add(s.bits, add(f.bits, width(f.degree + 1)));
        }
        break;
      case Kind::Pow: {
        const ExprData& x = pool.node(n.exp());
        if (x.kind() != Kind::Integer) break;
        const uint64_t k = x.integer().fits_i64() ? static_cast<uint64_t>(std::llabs(x.integer().to_i64())) : kSat;
        const Size& b = memo.at(n.base());
        s.degree = mul(k, b.degree);
        s.bits = mul(k, add(b.bits, width(b.degree + 1)));
        break;
      }
      default: break;
    }
    return s;
  };
  const walk::Computed<Size> r = walk::post_order_compute<Size>(e, pool, value, walk::TermsFactorsAndBases{});
  if (!r) return std::unexpected(r.error().refusal);
  if (!*r) return false;
  return mul(add((*r)->degree, 1), (*r)->bits) > kMaxExpansionBits;
}

// A sampler path with f restricted to it (u or v replaced by the path).
struct Path {
  const SamplerPath* path;
  ExprId restricted;
};

// The ten paths, or the first stop of the simplifications that restrict g.
OrStop<std::vector<Path>> build_paths(ExprId g, ExprId u, ExprId v, ExprPool& pool) {
  rules::CheckedSimplifier simplified(pool);
  auto r = [&](ExprId var, ExprId value) { return simplified(pool.substitute(g, SubstMap{{var, value}})); };
  auto k = [&](int c) { return simplified(pool.mul({pool.integer_i32(c), u})); };
  const ExprId restricted[10] = {
      r(v, pool.integer_i32(0)),
      r(u, pool.integer_i32(0)),
      r(v, k(1)),
      r(v, k(-1)),
      r(v, k(2)),
      r(v, k(3)),
      r(v, pool.pow(u, pool.integer_i32(2))),
      r(v, pool.pow(u, pool.integer_i32(3))),
      r(u, pool.pow(v, pool.integer_i32(2))),
      r(u, pool.pow(v, pool.integer_i32(3))),
  };
  if (simplified.stop()) return std::unexpected(*simplified.stop());
  std::vector<Path> out;
  for (std::size_t i = 0; i < kSamplerPaths.size(); ++i) out.push_back({&kSamplerPaths[i], restricted[i]});
  return out;
}

// The value of the limit along a path, nothing when it is not found, or
// the budget's stop.
OrStop<std::optional<PathValue>> path_limit(const Path& p, ExprId u, ExprId v, ExprPool& pool, const Eval& ev) {
  const bool mu = pool.contains_free(p.restricted, u), mv = pool.contains_free(p.restricted, v);
  if (mu && mv) return std::nullopt;
  if (!mu && !mv) {
    const auto d = ev(p.restricted, 0, 0);
    if (!d) return std::unexpected(d.error());
    if (!finite(*d)) return std::nullopt;
    return PathValue{std::string(p.path->label), p.restricted, **d};
  }
  const ExprId t = mu ? u : v;
  const OrStop<bool> too_large = too_large_to_expand(p.restricted, t, pool);
  if (!too_large) return std::unexpected(too_large.error());
  if (*too_large) return std::nullopt;
  auto l = limits::limit(p.restricted, t, pool.integer_i32(0), limits::LimitDirection::Plus, pool);
  if (!l) {
    if (const Stop* stop = l.error().budget_refusal()) return std::unexpected(*stop);
    return std::nullopt;
  }
  const auto C = ev(*l, 0, 0);
  if (!C) return std::unexpected(C.error());
  if (!finite(*C)) return std::nullopt;
  std::optional<double> last;
  for (double s : {0.01, 0.001, 0.0001}) {
    auto [du, dv] = p.path->map(s);
    const auto d = ev(p.restricted, du, dv);
    if (!d) return std::unexpected(d.error());
    if (finite(*d)) last = *d;
  }
  if (!last || std::fabs(*last - **C) > (std::fabs(**C) + 1) * 0.01) return std::nullopt;
  return PathValue{std::string(p.path->label), *l, **C};
}

// Whether h, a rational function of u and v, is proved to tend to 0 at the
// origin: as one reduced fraction N/D of integer polynomials, the terms of
// lowest total degree k of D form a definite form (even powers of u and v
// only, coefficients of one sign, both u^k and v^k present: |D| >= c·r^k
// near 0) and every term of N has a total degree above k. The sampled rings
// only suggest a limit; a term that peaks on a thin curve (10^-6 x^4 y /
// (x^8 + y^2) on y = x^4) passes between their points. The budget's stop
// of the conversion to a fraction as the error.
OrStop<bool> proved_to_vanish(ExprId h, ExprId u, ExprId v, const ExprPool& pool) {
  auto rf = cancel::to_multipolys(h, {u, v}, pool);
  if (!rf)
    if (const Stop* stop = rf.error().budget_refusal()) return std::unexpected(*stop);
  if (!rf || rf->second.size() != 2) return false;
  const poly::MultiPoly& N = rf->first.numer;
  const poly::MultiPoly& D = rf->first.denom;
  if (N.is_zero()) return true;
  if (D.is_zero()) return false;
  auto degree_of = [](const poly::Term& t, std::size_t i) -> uint64_t { return i < t.exp.size() ? t.exp[i] : 0; };
  auto total = [&](const poly::Term& t) { return degree_of(t, 0) + degree_of(t, 1); };
  uint64_t k = UINT64_MAX, ord_n = UINT64_MAX;
  for (const poly::Term& t : D.terms) k = std::min(k, total(t));
  for (const poly::Term& t : N.terms) ord_n = std::min(ord_n, total(t));
  if (ord_n <= k) return false;
  int sign = 0;
  bool pure_u = false, pure_v = false;
  for (const poly::Term& t : D.terms) {
    if (total(t) != k) continue;
    const uint64_t a = degree_of(t, 0), b = degree_of(t, 1);
    if (a % 2 != 0 || b % 2 != 0) return false;
    const int s = t.coeff.sign();
    if (sign != 0 && s != sign) return false;
    sign = s;
    pure_u = pure_u || b == 0;
    pure_v = pure_v || a == 0;
  }
  return k == 0 || (pure_u && pure_v);
}

}  // namespace

OrStop<Verdict> multilimit(ExprId f, ExprId x, ExprId y, ExprId a, ExprId b, ExprPool& pool) {
  Verdict undecided;
  if (x == y) return undecided;
  const ExprId u = pool.symbol("__ml_u", Domain::Real), v = pool.symbol("__ml_v", Domain::Real);
  // f at (a + u, b + v); the first stop of its simplifications ends the call.
  rules::CheckedSimplifier simplified(pool);
  const ExprId at_u = simplified(pool.add({a, u}));
  const ExprId at_v = simplified(pool.add({b, v}));
  const ExprId g = simplified(pool.substitute(f, SubstMap{{x, at_u}, {y, at_v}}));
  if (simplified.stop()) return std::unexpected(*simplified.stop());
  const Eval ev{pool, u, v};
  // Regularity test.
  const OrStop<std::pair<ExprId, ExprId>> fraction = split_fraction(g, pool);
  if (!fraction) return std::unexpected(fraction.error());
  const ExprId D = fraction->second;
  // (A value at the point whose exact numbers are too large to fold has no
  // double either: the regularity test does not apply.)
  const ExprId at_point = pool.substitute(g, SubstMap{{u, pool.integer_i32(0)}, {v, pool.integer_i32(0)}});
  // Regular at the point: a denominator proved non-zero there (10^-15 is).
  auto regular_denominator = [&]() -> OrStop<bool> {
    const OrStop<bool> huge = limits::folds_huge_numbers_or_stop(at_point, pool);
    if (!huge) return std::unexpected(huge.error());
    if (*huge) return false;
    const OrStop<ExprId> d0 =
        rules::simplified_or_stop(pool.substitute(D, SubstMap{{u, pool.integer_i32(0)}, {v, pool.integer_i32(0)}}), pool);
    if (!d0) return std::unexpected(d0.error());
    const OrStop<zero_test::ZeroVerdict> verdict = exact_sign::constant_verdict_or_stop(*d0, pool);
    if (!verdict) return std::unexpected(verdict.error());
    return *verdict == zero_test::ZeroVerdict::NonZero;
  };
  // A jump of size 10^-7 (floor, sign) passes the ring samples: the value
  // at the point is taken only for functions continuous there.
  const auto d = ev(D, 0, 0);
  if (!d) return std::unexpected(d.error());
  bool regular = finite(*d);
  if (regular) {
    const OrStop<bool> r = regular_denominator();
    if (!r) return std::unexpected(r.error());
    regular = *r;
  }
  if (regular) {
    const walk::SearchOutcome jump = discontinuous_function_in(g, pool);
    if (const Stop* stop = jump.stop()) return std::unexpected(*stop);
    regular = jump == walk::Search::kAbsent;
  }
  if (regular) {
    const OrStop<ExprId> P_expr =
        rules::simplified_or_stop(pool.substitute(g, SubstMap{{u, pool.integer_i32(0)}, {v, pool.integer_i32(0)}}), pool);
    if (!P_expr) return std::unexpected(P_expr.error());
    const auto P = ev(*P_expr, 0, 0);
    if (!P) return std::unexpected(P.error());
    if (!pool.contains_free(*P_expr, u) && !pool.contains_free(*P_expr, v) && finite(*P)) {
      static const double rings[3][5][2] = {
          {{0.06, 0.08}, {-0.08, 0.06}, {0.05, -0.0866}, {-0.0707, -0.0707}, {0.1, 0.01}},
          {{0.006, 0.008}, {-0.008, 0.006}, {0.005, -0.00866}, {-0.00707, -0.00707}, {0.01, 0.001}},
          {{0.0006, 0.0008}, {-0.0008, 0.0006}, {0.0005, -0.000866}, {-0.000707, -0.000707}, {0.001, 0.0001}}};
      double m[3] = {0, 0, 0};
      bool ok = true;
      for (int r = 0; r < 3 && ok; ++r)
        for (auto& pt : rings[r]) {
          const auto val = ev(g, pt[0], pt[1]);
          if (!val) return std::unexpected(val.error());
          if (!finite(*val)) {
            ok = false;
            break;
          }
          m[r] = std::max(m[r], std::fabs(**val - **P));
        }
      if (ok && m[1] <= m[0] + 1e-12 && m[2] <= m[1] + 1e-12 && m[2] <= (std::fabs(**P) + 1) * 1e-6)
        return Verdict{Verdict::Status::Value, *P_expr, std::nullopt, std::nullopt};
    }
  }
  // Paths, first pass.
  const OrStop<std::vector<Path>> paths = build_paths(g, u, v, pool);
  if (!paths) return std::unexpected(paths.error());
  std::vector<PathValue> got;
  for (const Path& p : *paths) {
    const OrStop<std::optional<PathValue>> found = path_limit(p, u, v, pool, ev);
    if (!found) return std::unexpected(found.error());
    const std::optional<PathValue>& r = *found;
    if (!r) continue;
    // Two constant path values differ when their difference is proved
    // non-zero (a value 5·10^-7 is not the value 0), agree when it is proved
    // zero, and leave the limit undecided otherwise unless their doubles are
    // clearly apart. Values with parameters are compared at the parameters'
    // sample values.
    for (const PathValue& earlier : got) {
      const bool apart = std::fabs(earlier.value_numeric - r->value_numeric) > 1e-4;
      const OrStop<ExprId> d =
          rules::simplified_or_stop(pool.add({earlier.value, pool.mul({pool.integer_i32(-1), r->value})}), pool);
      if (!d) return std::unexpected(d.error());
      if (!exact_sign::is_constant(*d, pool)) {
        if (apart) return Verdict{Verdict::Status::Dne, 0, earlier, *r};
        continue;
      }
      const OrStop<zero_test::ZeroVerdict> z = exact_sign::constant_verdict_or_stop(*d, pool);
      if (!z) return std::unexpected(z.error());
      if (*z == zero_test::ZeroVerdict::Zero) continue;
      if (*z == zero_test::ZeroVerdict::NonZero || apart) return Verdict{Verdict::Status::Dne, 0, earlier, *r};
      return undecided;
    }
    got.push_back(*r);
  }
  if (got.size() < 3) return undecided;
  const PathValue L = got.front();
  // Radial confirmation for rational functions.
  const walk::SearchOutcome other = other_than_rational_in(g, u, v, pool);
  if (const Stop* stop = other.stop()) return std::unexpected(*stop);
  if (other != walk::Search::kAbsent) return undecided;
  const OrStop<ExprId> h = rules::simplified_or_stop(pool.add({g, pool.mul({pool.integer_i32(-1), L.value})}), pool);
  if (!h) return std::unexpected(h.error());
  const OrStop<std::pair<ExprId, ExprId>> h_fraction = split_fraction(*h, pool);
  if (!h_fraction) return std::unexpected(h_fraction.error());
  const ExprId Dh = h_fraction->second;
  double first = 0, prev = 0, maxm = 0, last = 0;
  int i = 0;
  for (double r : {0.5, 0.125, 0.03125, 0.0078125, 0.001953125, 0.00048828125, 0.0001220703125}) {
    double M = 0;
    for (int k = 0; k < 720; ++k) {
      const double th = 2 * M_PI * k / 720;
      const double du = r * std::cos(th), dv = r * std::sin(th);
      const auto dd = ev(Dh, du, dv);
      if (!dd) return std::unexpected(dd.error());
      const auto hv = ev(*h, du, dv);
      if (!hv) return std::unexpected(hv.error());
      if (!finite(*dd) || std::fabs(**dd) <= 1e-9 || !finite(*hv)) return undecided;
      M = std::max(M, std::fabs(**hv));
    }
    if (i > 0 && M > 1.05 * prev + 1e-12) return undecided;
    if (i == 0) first = M;
    prev = M;
    maxm = std::max(maxm, M);
    last = M;
    ++i;
  }
  if (last < 0.01 && last < 0.05 * first + 1e-12 && last < 0.5 * maxm + 1e-12) {
    const OrStop<bool> vanishes = proved_to_vanish(*h, u, v, pool);
    if (!vanishes) return std::unexpected(vanishes.error());
    if (*vanishes) return Verdict{Verdict::Status::Value, L.value, std::nullopt, std::nullopt};
  }
  return undecided;
}

}  // namespace tessaryn::multilimit
