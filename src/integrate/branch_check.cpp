#include "integrate/branch_check.h"

#include <fmt/format.h>

#include <charconv>
#include <expected>
#include <cmath>
#include <numbers>
#include <string_view>
#include <vector>

#include "diff/diff.h"
#include "integrate/check.h"
#include "eval/complex_walk.h"
#include "kernel/display.h"
#include "kernel/numeric.h"
#include "kernel/walk.h"
#include "simplify/engine.h"

namespace tessaryn::branch_check {
namespace {

using C = ComplexValue;
using OptC = std::optional<ComplexValue>;

bool finite(C z) { return std::isfinite(z.re) && std::isfinite(z.im); }

// A finite real part and a finite imaginary part other than +0 and -0.
bool non_real(C z) { return std::isfinite(z.re) && std::isfinite(z.im) && z.im != 0.0; }

C add(C a, C b) { return {a.re + b.re, a.im + b.im}; }
C sub(C a, C b) { return {a.re - b.re, a.im - b.im}; }
C mul(C a, C b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
C times_i(C a) { return {-a.im, a.re}; }
C times_minus_i(C a) { return {a.im, -a.re}; }
C reciprocal(C a) {
  const double d = a.re * a.re + a.im * a.im;
  return {a.re / d, -a.im / d};
}

C complex_exp(C z) {
  const double m = std::exp(z.re);
  if (z.im == 0.0) return {m, 0.0};
  return {m * std::cos(z.im), m * std::sin(z.im)};
}

// Whether z lies on the negative real axis up to the cut tolerance (but not
// exactly on it, where the value from above is taken).
bool near_cut(C z) { return z.im != 0.0 && z.re < 0.0 && std::fabs(z.im) <= std::fabs(z.re) * kCutTolerance; }

C complex_sin(C z) {
  if (z.im == 0.0) return {std::sin(z.re), 0.0};
  return {std::sin(z.re) * std::cosh(z.im), std::cos(z.re) * std::sinh(z.im)};
}

C complex_cos(C z) {
  if (z.im == 0.0) return {std::cos(z.re), 0.0};
  return {std::cos(z.re) * std::cosh(z.im), -std::sin(z.re) * std::sinh(z.im)};
}

C complex_sinh(C z) {
  if (z.im == 0.0) return {std::sinh(z.re), 0.0};
  return {std::sinh(z.re) * std::cos(z.im), std::cosh(z.re) * std::sin(z.im)};
}

C complex_cosh(C z) {
  if (z.im == 0.0) return {std::cosh(z.re), 0.0};
  return {std::cosh(z.re) * std::cos(z.im), std::sinh(z.re) * std::sin(z.im)};
}

// tan(a + ib) = (sin 2a + i sinh 2b) / (cos 2a + cosh 2b). Far from the real
// axis cosh 2b overflows while the value tends to i * sign(b).
C complex_tan(C z) {
  if (z.im == 0.0) return {std::tan(z.re), 0.0};
  const double d = std::cos(2.0 * z.re) + std::cosh(2.0 * z.im);
  if (std::isinf(d)) return {0.0, std::copysign(1.0, z.im)};
  return {std::sin(2.0 * z.re) / d, std::sinh(2.0 * z.im) / d};
}

// tanh(a + ib) = (sinh 2a + i sin 2b) / (cosh 2a + cos 2b), tending to
// sign(a) far from the imaginary axis.
C complex_tanh(C z) {
  if (z.im == 0.0) return {std::tanh(z.re), 0.0};
  const double d = std::cosh(2.0 * z.re) + std::cos(2.0 * z.im);
  if (std::isinf(d)) return {std::copysign(1.0, z.re), 0.0};
  return {std::sinh(2.0 * z.re) / d, std::sin(2.0 * z.im) / d};
}

// atan z = (i/2) (log(1 - iz) - log(1 + iz)).
OptC complex_atan(C z) {
  if (z.im == 0.0) return C{std::atan(z.re), 0.0};
  const C iz = times_i(z);
  const OptC a = complex_log(sub({1.0, 0.0}, iz));
  const OptC b = complex_log(add({1.0, 0.0}, iz));
  if (!a || !b) return std::nullopt;
  const C d = sub(*a, *b);
  return C{-d.im / 2.0, d.re / 2.0};
}

// sqrt(1 - z^2).
OptC cofactor(C z) { return complex_sqrt(sub({1.0, 0.0}, mul(z, z))); }

// asin z = -i log(iz + sqrt(1 - z^2)).
OptC complex_asin(C z) {
  if (z.im == 0.0 && std::fabs(z.re) <= 1.0) return C{std::asin(z.re), 0.0};
  const OptC s = cofactor(z);
  if (!s) return std::nullopt;
  const OptC l = complex_log(add(times_i(z), *s));
  if (!l) return std::nullopt;
  return times_minus_i(*l);
}

// acos z = -i log(z + i sqrt(1 - z^2)).
OptC complex_acos(C z) {
  if (z.im == 0.0 && std::fabs(z.re) <= 1.0) return C{std::acos(z.re), 0.0};
  const OptC s = cofactor(z);
  if (!s) return std::nullopt;
  const OptC l = complex_log(add(z, times_i(*s)));
  if (!l) return std::nullopt;
  return times_minus_i(*l);
}

OptC apply_function(std::string_view name, C z) {
  if (name == "exp") return complex_exp(z);
  if (name == "log") return complex_log(z);
  if (name == "sqrt") return complex_sqrt(z);
  if (name == "sin") return complex_sin(z);
  if (name == "cos") return complex_cos(z);
  if (name == "tan") return complex_tan(z);
  if (name == "sinh") return complex_sinh(z);
  if (name == "cosh") return complex_cosh(z);
  if (name == "tanh") return complex_tanh(z);
  if (name == "atan") return complex_atan(z);
  if (name == "asin") return complex_asin(z);
  if (name == "acos") return complex_acos(z);
  return std::nullopt;
}

bool known_function(std::string_view name) {
  static constexpr std::string_view kNames[] = {"exp",  "log",  "sqrt", "sin",  "cos",  "tan",
                                                "sinh", "cosh", "tanh", "atan", "asin", "acos"};
  for (std::string_view n : kNames) {
    if (n == name) return true;
  }
  return false;
}

// Functions that are real at every real argument at which they are defined.
bool real_on_real_axis(std::string_view name) {
  static constexpr std::string_view kNames[] = {"exp",  "sin",  "cos",  "tan", "atan",
                                                "sinh", "cosh", "tanh", "asinh"};
  for (std::string_view n : kNames) {
    if (n == name) return true;
  }
  return false;
}

// The rules of the shared complex walk (eval/complex_walk.h) for this
// check: the variable bound to x, "I" and "pi" known, the functions of
// apply_function, powers by complex_pow, positions deeper than
// kMaxEvalDepth refused; every refusal is the same "no value".
struct NoValue {};

class Rules {
 public:
  using Value = C;
  using Error = NoValue;

  Rules(ExprId var, double x, const ExprPool& pool, Memo& memo) : var_(var), x_(x), pool_(pool), memo_(memo) {}

  std::optional<NoValue> enter(uint32_t depth) const {
    if (depth > kMaxEvalDepth) return NoValue{};
    return std::nullopt;
  }
  const C* memo_find(ExprId id) const {
    auto it = memo_.find(id);
    return it == memo_.end() ? nullptr : &it->second;
  }
  void memo_store(ExprId id, const C& v) { memo_.emplace(id, v); }
  std::optional<C> bound(ExprId id) const {
    if (id == var_) return C{x_, 0.0};
    return std::nullopt;
  }
  std::expected<C, NoValue> leaf(ExprId id, const ExprData& n) const {
    switch (n.kind()) {
      case Kind::Symbol:
        if (pool_.is_imaginary_unit(id)) return C{0.0, 1.0};
        if (pool_.is_pi_symbol(id)) return C{std::numbers::pi, 0.0};
        return std::unexpected(NoValue{});
      case Kind::Integer:
      case Kind::Rational:
      case Kind::Float: {
        const std::optional<double> v = eval_const::node_to_f64(pool_, id);
        if (!v) return std::unexpected(NoValue{});
        return C{*v, 0.0};
      }
      default:
        return std::unexpected(NoValue{});
    }
  }
  std::optional<NoValue> accept_func(const ExprData& n) const {
    if (n.args().size() != 1 || !known_function(n.name())) return NoValue{};
    return std::nullopt;
  }
  std::expected<C, NoValue> func(const ExprData& n, const C& z) const { return some(apply_function(n.name(), z)); }
  std::expected<C, NoValue> pow(const ExprData&, const C& b, const C& p) const { return some(complex_pow(b, p)); }

 private:
  static std::expected<C, NoValue> some(const OptC& v) {
    if (!v) return std::unexpected(NoValue{});
    return *v;
  }
  ExprId var_;
  double x_;
  const ExprPool& pool_;
  Memo& memo_;
};

// The shortest decimal text that reads back to v, never in exponent form.
std::string plain_decimal(double v) {
  char buf[512];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

}  // namespace

std::expected<bool, budget::BudgetError> may_leave_real_branch_or_stop(ExprId e, const ExprPool& pool) {
  // Numbers, real symbols, sums, products, integer powers and functions real
  // on the real axis keep a real value real; any other node may not.
  const walk::SearchOutcome found = walk::find_node(
      e, pool,
      [&](ExprId id, const ExprData& n) {
        switch (n.kind()) {
          case Kind::Symbol: return pool.is_imaginary_unit(id);
          case Kind::Integer:
          case Kind::Rational:
          case Kind::Float:
          case Kind::Add:
          case Kind::Mul: return false;
          case Kind::Pow: return pool.kind(n.exp()) != Kind::Integer;
          case Kind::Func: return !real_on_real_axis(n.name());
          default: return true;
        }
      },
      walk::ArithmeticBases{});
  if (const budget::BudgetError* stop = found.stop()) return std::unexpected(*stop);
  return found == walk::Search::kFound;
}

bool may_leave_real_branch(ExprId e, const ExprPool& pool) {
  // A stop reads as false (the walk left the refusal in the pending slot):
  // check_real_branch then answers nothing, which is what it answers on a
  // stop.
  return may_leave_real_branch_or_stop(e, pool).value_or(false);
}

std::optional<ComplexValue> eval_complex(ExprId e, ExprId var, double x, const ExprPool& pool, Memo& memo,
                                         uint32_t depth) {
  Rules rules(var, x, pool, memo);
  std::expected<C, NoValue> v = complex_eval::complex_walk(e, pool, rules, depth);
  if (!v) return std::nullopt;
  return *v;
}

std::optional<ComplexValue> eval_complex_at(ExprId e, ExprId var, const ExprPool& pool, double x) {
  Memo memo;
  return eval_complex(e, var, x, pool, memo, 0);
}

std::optional<Sample> sample_point(ExprId expr, ExprId var, const ExprPool& pool, double x) {
  const OptC v = eval_complex_at(expr, var, pool, x);
  if (!v || !non_real(*v)) return std::nullopt;
  return Sample{x, v->re, v->im};
}

std::expected<std::optional<double>, budget::BudgetError> check_real_branch_or_stop(ExprId F, ExprId f, ExprId var,
                                                                                    ExprPool& pool) {
  const auto leaves = may_leave_real_branch_or_stop(f, pool);
  if (!leaves) return std::unexpected(leaves.error());
  if (!*leaves) return std::nullopt;
  std::vector<Sample> samples;
  for (double x : kSamplePoints) {
    if (std::optional<Sample> s = sample_point(f, var, pool, x)) samples.push_back(*s);
  }
  if (samples.empty()) return std::nullopt;

  const auto dFs = diff_impl::simplified_derivative_or_stop(F, var, pool);
  if (!dFs) return std::unexpected(dFs.error());
  if (!*dFs) return std::nullopt;
  const ExprId dF = **dFs;

  for (const Sample& s : samples) {
    const OptC g = eval_complex_at(dF, var, pool, s.x);
    if (!g || !finite(*g)) continue;
    const double distance = std::hypot(g->re - s.re, g->im - s.im);
    if (distance > (std::hypot(s.re, s.im) + 1.0) * 1e-6) return s.x;
  }
  return std::nullopt;
}

std::optional<double> check_real_branch(ExprId F, ExprId f, ExprId var, ExprPool& pool) {
  // A stop answers nothing, the refusal left pending.
  return check_real_branch_or_stop(F, f, var, pool).value_or(std::nullopt);
}

std::expected<std::optional<std::string>, budget::BudgetError> check_interval(double lo, double hi, ExprId F, ExprId f,
                                                                              ExprId var, const ExprPool& pool) {
  const double width = hi - lo;
  if (!(width > 0.0) || !std::isfinite(width)) return std::nullopt;
  const auto leaves = may_leave_real_branch_or_stop(f, pool);
  if (!leaves) return std::unexpected(leaves.error());
  if (!*leaves) return std::nullopt;

  constexpr int kPoints = kGridSteps + 1;
  const double h = width * 0.001953125;
  std::vector<double> grid(kPoints);
  for (int i = 0; i < kPoints; ++i) grid[i] = lo + h * i;

  std::vector<OptC> fv(kPoints);
  bool any_non_real = false;
  for (int i = 0; i < kPoints; ++i) {
    fv[i] = eval_complex_at(f, var, pool, grid[i]);
    if (fv[i] && non_real(*fv[i])) any_non_real = true;
  }
  if (!any_non_real) return std::nullopt;

  std::vector<OptC> Fv(kPoints);
  int evaluated = 0;
  for (int i = 0; i < kPoints; ++i) {
    Fv[i] = eval_complex_at(F, var, pool, grid[i]);
    if (Fv[i]) ++evaluated;
  }
  if (4 * evaluated < 3 * kPoints) {
    return fmt::format(
        "the integrand is not real on part of [{}, {}], and the antiderivative could not be evaluated there "
        "on the principal branch at enough points to establish that it is continuous, so the "
        "fundamental-theorem difference F(b) - F(a) is not known to be the integral",
        plain_decimal(lo), plain_decimal(hi));
  }

  for (int i = 0; i < kGridSteps; ++i) {
    if (!Fv[i] || !Fv[i + 1]) continue;
    const double jump = std::hypot(Fv[i + 1]->re - Fv[i]->re, Fv[i + 1]->im - Fv[i]->im);
    double m = 0.0;
    for (const OptC& v : {fv[i], fv[i + 1]}) {
      if (v && finite(*v)) m = std::max(m, std::hypot(v->re, v->im));
    }
    if (jump > 50.0 * h * (m + 1.0) + 1e-6) {
      return fmt::format(
          "the antiderivative jumps by {} between {} = {:.6f} and {:.6f} on the non-real branch of the "
          "integrand, so it is not continuous on [{}, {}] and the fundamental-theorem difference "
          "F(b) - F(a) is not the integral",
          display::exponent_text(jump, 3), display::message_text(pool, var), grid[i], grid[i + 1], plain_decimal(lo),
          plain_decimal(hi));
    }
  }
  return std::nullopt;
}

std::optional<ComplexValue> complex_log(ComplexValue z) {
  if (z.re == 0.0 && z.im == 0.0) return std::nullopt;
  if (z.im == 0.0) {
    if (z.re > 0.0) return C{std::log(z.re), 0.0};
    if (z.re < 0.0) return C{std::log(-z.re), std::numbers::pi};
  }
  if (near_cut(z)) return std::nullopt;
  return C{std::log(std::hypot(z.re, z.im)), std::atan2(z.im, z.re)};
}

std::optional<ComplexValue> complex_sqrt(ComplexValue z) {
  if (z.im == 0.0) {
    if (z.re >= 0.0) return C{std::sqrt(z.re), 0.0};
    if (z.re < 0.0) return C{0.0, std::sqrt(-z.re)};
  }
  if (near_cut(z)) return std::nullopt;
  const OptC l = complex_log(z);
  if (!l) return std::nullopt;
  return complex_exp({l->re * 0.5, l->im * 0.5});
}

std::optional<ComplexValue> complex_pow(ComplexValue z, ComplexValue w) {
  const double p = w.re;
  if (w.im == 0.0 && std::isfinite(p) && std::trunc(p) == p && std::fabs(p) <= 1024.0) {
    if (z.im == 0.0) return C{std::pow(z.re, p), 0.0};
    C base = p < 0.0 ? reciprocal(z) : z;
    auto n = static_cast<uint32_t>(std::fabs(p));
    C acc{1.0, 0.0};
    while (n != 0) {
      if (n & 1u) acc = mul(acc, base);
      n >>= 1;
      if (n != 0) base = mul(base, base);
    }
    return acc;
  }
  if (z.re == 0.0 && z.im == 0.0) {
    if (w.im == 0.0 && p > 0.0) return C{0.0, 0.0};
    return std::nullopt;
  }
  if (z.im == 0.0 && z.re > 0.0 && w.im == 0.0) return C{std::pow(z.re, p), 0.0};
  const OptC l = complex_log(z);
  if (!l) return std::nullopt;
  return complex_exp(mul(w, *l));
}

namespace {

// Real up to rounding relative to the value itself: a small value such as
// i·1e-13 (the reciprocal of a large real times a square root of a negative
// number) is not real.
bool real_value(C v) { return finite(v) && (v.im == 0.0 || std::fabs(v.im) <= 1e-12 * std::fabs(v.re)); }

// e with asinh, acosh and atanh written through logarithms and square roots
// on their principal branches (asinh u = log(u + sqrt(u^2 + 1)), acosh u =
// log(u + sqrt(u + 1)·sqrt(u - 1)), atanh u = (log(1 + u) - log(1 - u))/2),
// so the complex evaluator can take them. The budget's stop of the rewrite is
// the error.
std::expected<ExprId, budget::BudgetError> inverse_hyperbolic_as_logs(ExprId e, ExprPool& pool) {
  const ExprId one = pool.integer_i32(1), minus = pool.integer_i32(-1);
  auto rebuilt = [](const ExprData& d) {
    return d.kind() == Kind::Add || d.kind() == Kind::Mul || d.kind() == Kind::Pow ||
           (d.kind() == Kind::Func && d.args().size() == 1);
  };
  const auto r = walk::post_order_compute<ExprId>(
      e, pool,
      [&](ExprId id, const ExprData& d, const walk::NodeMemo<ExprId>& memo) -> std::optional<ExprId> {
        if (!rebuilt(d)) return id;
        std::vector<ExprId> kids;
        for (ExprId c : d.ids()) kids.push_back(memo.at(c));
        switch (d.kind()) {
          case Kind::Add: return pool.add(kids);
          case Kind::Mul: return pool.mul(kids);
          case Kind::Pow: return pool.pow(kids[0], kids[1]);
          default: break;
        }
        const ExprId u = kids[0];
        if (d.name() == "asinh")
          return pool.func("log",
                           {pool.add({u, pool.func("sqrt", {pool.add({pool.pow(u, pool.integer_i32(2)), one})})})});
        if (d.name() == "acosh") {
          const ExprId root = pool.mul({pool.func("sqrt", {pool.add({u, one})}), pool.func("sqrt", {pool.add({u, minus})})});
          return pool.func("log", {pool.add({u, root})});
        }
        if (d.name() == "atanh")
          return pool.mul({pool.rational_i32(1, 2),
                           pool.add({pool.func("log", {pool.add({one, u})}),
                                     pool.mul({minus, pool.func("log", {pool.add({one, pool.mul({minus, u})})})})})});
        return u == d.args()[0] ? id : pool.func(d.name(), {u});
      },
      [&](ExprId, const ExprData& d) { return rebuilt(d) ? walk::last_first(d.ids()) : std::vector<ExprId>{}; });
  if (!r) return std::unexpected(r.error().refusal);
  return r->value_or(e);
}

// The symbols of F and f other than var take sample values (by their
// domains, as the antiderivative check binds them); each assignment comes
// with the sample points at which f is real and finite under it.
struct Probe {
  SubstMap values;
  std::vector<double> points;
};

// The budget's stop of the walks, the admissibility tests or the rewrite is
// the error.
std::expected<std::vector<Probe>, budget::BudgetError> probes(ExprId F, ExprId f, ExprId var, ExprPool& pool) {
  std::vector<ExprId> extra;
  if (auto r = integrate::append_parameters_or_stop(F, var, pool, extra); !r) return std::unexpected(r.error());
  if (auto r = integrate::append_parameters_or_stop(f, var, pool, extra); !r) return std::unexpected(r.error());
  const auto assignments = integrate::parameter_assignments_or_stop(extra, pool, true);
  if (!assignments) return std::unexpected(assignments.error());
  std::vector<Probe> out;
  for (const auto& assignment : *assignments) {
    Probe p;
    for (const auto& [sym, v] : assignment)
      p.values.emplace(sym, pool.rational_from_parts(Integer(static_cast<long>(std::lround(v * 10000))), Integer(10000)));
    const auto fl = inverse_hyperbolic_as_logs(f, pool);
    if (!fl) return std::unexpected(fl.error());
    const ExprId fs = p.values.empty() ? *fl : pool.substitute(*fl, p.values);
    // A variable declared positive (or non-negative) is sampled where it
    // lives only.
    const Domain dom = pool.node(var).domain();
    for (double x : kSamplePoints) {
      if ((dom == Domain::Positive || dom == Domain::NonNegative) && x < 0.0) continue;
      const OptC v = eval_complex_at(fs, var, pool, x);
      if (v && real_value(*v)) p.points.push_back(x);
    }
    if (!p.points.empty()) out.push_back(std::move(p));
  }
  return out;
}

// Rebuilds F bottom-up with the logarithms, acosh and atanh that are not
// real at some probe point written in real form.
class RealLogRewriter {
 public:
  RealLogRewriter(ExprId var, const std::vector<Probe>& probes, ExprPool& pool)
      : var_(var), probes_(probes), pool_(pool) {}

  bool changed = false;
  // The first budget stop met by the rewrite.
  std::optional<budget::BudgetError> stop;

  template <class Visit>
  void each_value(ExprId e, Visit visit) {
    // A stopped rewrite visits nothing; its stop is kept.
    if (stop) return;
    const auto l = inverse_hyperbolic_as_logs(e, pool_);
    if (!l) {
      stop = l.error();
      return;
    }
    for (const Probe& p : probes_) {
      const ExprId es = p.values.empty() ? *l : pool_.substitute(*l, p.values);
      for (double x : p.points)
        if (const OptC v = eval_complex_at(es, var_, pool_, x)) visit(*v);
    }
  }

  // log(u) in real form: log(-u) when u is negative at every probe point
  // where it is real, (1/2)·log(u^2) when it has both signs there, log(u)
  // otherwise.
  ExprId log_of(ExprId u) {
    int negative = 0, positive = 0;
    each_value(u, [&](C v) {
      if (real_value(v)) (v.re < 0.0 ? negative : positive) += 1;
    });
    if (negative == 0) return pool_.func("log", {u});
    changed = true;
    if (positive == 0) {
      auto negated = rules::simplified_or_stop(pool_.mul({pool_.integer_i32(-1), u}), pool_);
      if (!negated) {
        if (!stop) stop = negated.error();
        return pool_.func("log", {u});
      }
      return pool_.func("log", {*negated});
    }
    return pool_.mul({pool_.rational_i32(1, 2), pool_.func("log", {pool_.pow(u, pool_.integer_i32(2))})});
  }

  bool non_real_somewhere(ExprId node) {
    bool found = false;
    each_value(node, [&](C v) { found = found || (finite(v) && !real_value(v)); });
    return found;
  }

  // The rewrite, or the budget's stop met by it.
  std::expected<ExprId, budget::BudgetError> rebuild(ExprId e) {
    // Sums, products, powers and applications of one argument that depend
    // on var are rebuilt; everything else stays as it is.
    auto rebuilt = [&](ExprId id, const ExprData& d) {
      return (d.kind() == Kind::Add || d.kind() == Kind::Mul || d.kind() == Kind::Pow ||
              (d.kind() == Kind::Func && d.args().size() == 1)) &&
             pool_.contains_free(id, var_);
    };
    const auto r = walk::post_order_compute<ExprId>(
        e, pool_, memo_,
        [&](ExprId id, const ExprData& d, const walk::NodeMemo<ExprId>& memo) -> std::optional<ExprId> {
          if (!rebuilt(id, d)) return id;
          std::vector<ExprId> kids;
          for (ExprId c : d.ids()) kids.push_back(memo.at(c));
          switch (d.kind()) {
            case Kind::Add: return pool_.add(kids);
            case Kind::Mul: return pool_.mul(kids);
            case Kind::Pow: return pool_.pow(kids[0], kids[1]);
            default: break;
          }
          const ExprId u = kids[0];
          const std::string_view name = d.name();
          const ExprId one = pool_.integer_i32(1), minus = pool_.integer_i32(-1);
          if (name == "log") return log_of(u);
          if (name == "acosh" && non_real_somewhere(pool_.func("acosh", {u}))) {
            // acosh(u) = log(u + sqrt(u^2 - 1)) up to a constant where u < -1.
            changed = true;
            const ExprId root = pool_.func("sqrt", {pool_.add({pool_.pow(u, pool_.integer_i32(2)), minus})});
            return log_of(pool_.add({u, root}));
          }
          if (name == "atanh" && non_real_somewhere(pool_.func("atanh", {u}))) {
            // atanh(u) = (log(1 + u) - log(1 - u))/2 up to a constant where |u| > 1.
            changed = true;
            const ExprId a = log_of(pool_.add({one, u}));
            const ExprId b = log_of(pool_.add({one, pool_.mul({minus, u})}));
            return pool_.mul({pool_.rational_i32(1, 2), pool_.add({a, pool_.mul({minus, b})})});
          }
          return u == d.args()[0] ? id : pool_.func(name, {u});
        },
        [&](ExprId id, const ExprData& d) {
          return rebuilt(id, d) ? walk::last_first(d.ids()) : std::vector<ExprId>{};
        });
    if (!r) return std::unexpected(r.error().refusal);
    if (stop) return std::unexpected(*stop);
    return r->value_or(e);
  }

 private:
  ExprId var_;
  const std::vector<Probe>& probes_;
  ExprPool& pool_;
  walk::NodeMemo<ExprId> memo_;
};

}  // namespace

std::expected<std::optional<double>, budget::BudgetError> find_non_real_antiderivative_or_stop(ExprId F, ExprId f,
                                                                                              ExprId var,
                                                                                              ExprPool& pool) {
  const auto Fl = inverse_hyperbolic_as_logs(F, pool);
  if (!Fl) return std::unexpected(Fl.error());
  const auto ps = probes(F, f, var, pool);
  if (!ps) return std::unexpected(ps.error());
  for (const Probe& p : *ps) {
    const ExprId Fs = p.values.empty() ? *Fl : pool.substitute(*Fl, p.values);
    for (double x : p.points) {
      const OptC v = eval_complex_at(Fs, var, pool, x);
      if (v && finite(*v) && std::fabs(v->im) > 1e-9 * (std::fabs(v->re) + 1.0)) return x;
    }
  }
  return std::nullopt;
}

std::optional<double> find_non_real_antiderivative(ExprId F, ExprId f, ExprId var, ExprPool& pool) {
  // A stop answers nothing, the refusal left pending.
  return find_non_real_antiderivative_or_stop(F, f, var, pool).value_or(std::nullopt);
}

std::expected<std::optional<ExprId>, budget::BudgetError> real_logarithm_form_or_stop(ExprId F, ExprId f, ExprId var,
                                                                                     ExprPool& pool) {
  const auto ps = probes(F, f, var, pool);
  if (!ps) return std::unexpected(ps.error());
  if (ps->empty()) return std::nullopt;
  RealLogRewriter w(var, *ps, pool);
  const auto r = w.rebuild(F);
  if (!r) return std::unexpected(r.error());
  if (!w.changed || *r == F) return std::nullopt;
  return *r;
}

std::optional<ExprId> real_logarithm_form(ExprId F, ExprId f, ExprId var, ExprPool& pool) {
  // A stop answers nothing, the refusal left pending.
  return real_logarithm_form_or_stop(F, f, var, pool).value_or(std::nullopt);
}

}  // namespace tessaryn::branch_check
