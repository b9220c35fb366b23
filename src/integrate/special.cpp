/*
 * Finds antiderivatives in terms of special functions by matching shapes: the integrand is
 * simplified, its factors free of the variable are split off, and the one or two factors left are
 * compared with fixed patterns. Ctx holds the state of one such search and builds candidates that
 * are not yet proved. special_function_antiderivative then simplifies them in order, checks them
 * against the given integrand and answers the first that does not fail. A budget stop met while
 * matching is kept in Ctx and the building runs on, so the caller must look at the stop before it
 * uses a candidate. When nothing is found, method repeats the matching to learn whether an
 * undecided Gaussian sign stood in the way, and reports that as a refusal.
 */
#include "integrate/special.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <tuple>
#include <cstdint>
#include <vector>

#include "budget/budget.h"
#include "eval/tree_f64.h"
#include "kernel/display.h"
#include "kernel/numeric.h"
#include "kernel/walk.h"
#include "simplify/assumptions.h"
#include "simplify/engine.h"
#include "simplify/expanded.h"

namespace tessaryn::integrate::special {
namespace {

// Reductions deeper than this yield no candidate (each level adds a term).
constexpr std::int64_t kMaxReduction = 64;

// Serves one variable and one search: the dependence cache is tied to var, and both stop and
// undecided_gaussian keep the first value they get, so a Ctx reused for another integrand would
// carry over stale answers.
struct Ctx {
  ExprId var;
  ExprPool& pool;
  DependenceCache dep;
  Ctx(ExprId v, ExprPool& p) : var(v), pool(p), dep(v, p) {}

  // The first budget stop met by a simplification, an expansion, a
  // dependence test or an evaluation of the search: once it is set, the
  // simplifications answer their input unchanged, and the search's
  // candidates are not used.
  std::optional<budget::BudgetError> stop;
  // Answering e on a stop lets the nested builders below go on without a test at each step.
  ExprId checked(ExprId e, ExprPool& p) {
    if (stop) return e;
    auto r = rules::simplified_or_stop(e, p);
    if (!r) {
      stop = std::move(r.error());
      return e;
    }
    return *r;
  }
  ExprId expanded(ExprId e) {
    if (stop) return e;
    auto r = simplify::simplify_expanded_or_stop(e, pool);
    if (!r) {
      stop = std::move(r.error());
      return e;
    }
    return r->value;
  }
  // A stop reads as independent, as DependenceCache::depends answers it.
  bool depends(ExprId e) {
    // After a stop, split may file a factor that holds var under the coefficient; the result is
    // wrong but is dropped with the other candidates.
    auto r = dep.depends_or_stop(e);
    if (!r) {
      if (!stop) stop = std::move(r.error());
      return false;
    }
    return *r;
  }
  std::optional<double> number_value(ExprId e, const jit::BindingMap& bindings, const ExprPool& p) {
    auto r = eval::eval_f64_fresh_or_stop(e, bindings, p);
    if (!r) {
      if (!stop) stop = std::move(r.error());
      return std::nullopt;
    }
    return *r;
  }

  ExprId n(std::int64_t v) { return pool.integer_i64(v); }
  ExprId mul(std::vector<ExprId> v) { return pool.mul(std::move(v)); }
  ExprId add(std::vector<ExprId> v) { return pool.add(std::move(v)); }
  ExprId fn(std::string_view name, ExprId a) { return pool.func(name, {a}); }
  // Compares node ids, so it relies on the pool giving equal integers one id. A true zero that the
  // simplifier does not reduce to the integer 0 reads as nonzero, and so does an unsimplified
  // input after a stop.
  bool zero(ExprId e) { return checked(e, pool) == n(0); }
  bool unary(ExprId e, std::string_view name) {
    const ExprData& d = pool.node(e);
    return d.kind() == Kind::Func && d.args().size() == 1 && d.name() == name;
  }
  // The caller must first know that e is an application with an argument, by unary or is_F.
  ExprId arg(ExprId e) { return pool.node(e).args()[0]; }

  // For 3·a·x·exp(x) in x this gives coef = 3·a and dependent = {x, exp(x)}. A sum is not opened:
  // x + 1 is one dependent factor. Factors are appended, so dependent must come in empty.
  void split(ExprId e, ExprId& coef, std::vector<ExprId>& dependent) {
    std::vector<ExprId> fre;
    const ExprData& d = pool.node(e);
    if (d.kind() == Kind::Mul) {
      for (ExprId a : d.args()) (depends(a) ? dependent : fre).push_back(a);
    } else if (depends(e)) {
      dependent.push_back(e);
    } else {
      fre.push_back(e);
    }
    coef = fre.empty() ? n(1) : fre.size() == 1 ? fre[0] : mul(fre);
  }

  // (a, b) of a linear argument with a not zero.
  std::optional<std::pair<ExprId, ExprId>> linear(ExprId u) {
    auto ab = linear_coefficients(u, var, pool);
    // The callers divide by the slope or raise it to a negative power, so a zero slope has to be
    // refused here.
    if (!ab || zero(ab->first)) return std::nullopt;
    return ab;
  }

  // Pow(L, -k) with L linear: (c, d, k).
  std::optional<std::tuple<ExprId, ExprId, std::int64_t>> inverse_linear_power(ExprId e) {
    const ExprData& d = pool.node(e);
    if (d.kind() != Kind::Pow) return std::nullopt;
    auto k = build::small_integer(d.exp(), pool);
    // Exponents of 0 and above are no inverse powers. For (2x + 3)^-2 the answer is (2, 3, 2): the
    // exponent is returned with its sign turned.
    if (!k || *k > -1) return std::nullopt;
    auto cd = linear(d.base());
    if (!cd) return std::nullopt;
    return std::tuple{cd->first, cd->second, -*k};
  }

  // A Gaussian exp(A x² + B x + C) whose −A has no sign that the domains of
  // its symbols and the assumptions in force decide: −A, for the refusal.
  std::optional<ExprId> undecided_gaussian;

  // A sufficient test only: false means that positivity was not shown, not that e is zero or
  // negative. The callers therefore ask note_undecided before they treat a false as final.
  bool manifestly_positive(ExprId e) {
    if (assumptions::known_sign(e, pool) == kSignPositive) return true;
    const ExprData& d = pool.node(e);
    switch (d.kind()) {
      case Kind::Integer:
      case Kind::Rational:
      case Kind::Float: {
        auto v = number_value(e, {}, pool);
        return v && *v > 0.0;
      }
      case Kind::Symbol: return d.domain() == Domain::Positive;
      case Kind::Func:
        // exp of a real argument is above zero whatever the argument is, while sqrt needs a
        // positive one because sqrt(0) is 0.
        if (unary(e, "exp")) return true;
        return unary(e, "sqrt") && manifestly_positive(arg(e));
      // The exponent is not looked at, so a^2 with a of unknown sign fails here and can pass only
      // through known_sign above.
      case Kind::Pow: return manifestly_positive(d.base());
      case Kind::Add:
      case Kind::Mul:
        // One operand not shown positive is enough to fail, so a product of two negative factors
        // is not recognised by this branch.
        for (ExprId a : d.args())
          if (!manifestly_positive(a)) return false;
        return true;
      default: return false;
    }
  }

  // (coefficient, degree) of a monomial of degree at most 2.
  std::optional<std::pair<ExprId, int>> monomial(ExprId e) {
    if (!depends(e)) return std::pair{e, 0};
    if (e == var) return std::pair{n(1), 1};
    const ExprData& d = pool.node(e);
    if (d.kind() == Kind::Pow && d.base() == var) {
      auto k = build::small_integer(d.exp(), pool);
      if (k && *k >= 0 && *k <= 2) return std::pair{n(1), static_cast<int>(*k)};
      return std::nullopt;
    }
    if (d.kind() == Kind::Mul) {
      std::vector<ExprId> cs;
      int deg = 0;
      // Coefficients multiply and degrees add: 3·a·x^2 collects {3, a, 1} and degree 2, while
      // x·x^2 reaches degree 3 and is refused. The bound also keeps the degree a valid index into
      // the three buckets of quadratic.
      for (ExprId a : d.args()) {
        auto m = monomial(a);
        if (!m) return std::nullopt;
        cs.push_back(m->first);
        deg += m->second;
      }
      if (deg >= 3) return std::nullopt;
      return std::pair{cs.size() == 1 ? cs[0] : mul(cs), deg};
    }
    return std::nullopt;
  }

  // (A, B, C) of a quadratic with A not zero.
  std::optional<std::array<ExprId, 3>> quadratic(ExprId q) {
    // Expansion comes first because monomial does not open sums: (x + 1)^2 is recognised only as
    // x^2 + 2x + 1.
    const ExprId e = expanded(q);
    std::vector<ExprId> terms;
    if (auto t = pool.sum_operands(e)) terms = *t;
    else terms = {e};
    std::vector<ExprId> g[3];
    for (ExprId t : terms) {
      auto m = monomial(t);
      if (!m) return std::nullopt;
      g[m->second].push_back(m->first);
    }
    std::array<ExprId, 3> out{};
    // Buckets are indexed by degree, the answer by descending degree: for 3x^2 + a·x + 5 the
    // buckets are {5}, {a}, {3} and out is {3, a, 5}. An empty bucket is a zero coefficient.
    for (int i = 0; i < 3; ++i) out[2 - i] = checked(g[i].empty() ? n(0) : add(g[i]), pool);
    // A vanishing leading term would make the later divisions by 2A meaningless; such an argument
    // is linear or constant.
    if (zero(out[0])) return std::nullopt;
    return out;
  }

  // Builds sqrt(pi/D)/2, the factor before erf(sqrt(D)·x) in the integral of exp(-D·x^2); D = 4
  // gives sqrt(pi)/4. D must be positive, which the callers establish first.
  ExprId half_sqrt_pi_over(ExprId D) {
    return checked(
        mul({pool.rational_i32(1, 2),
             checked(
                 fn("sqrt", checked(mul({pool.pi(), checked(build::recip(D, pool), pool)}), pool)),
                 pool)}),
        pool);
  }

  // For F, the name of the integral of F(u)/u, then the name and sign of F'. The entry for cos is
  // Ci with (sin, -1), since cos' = -sin. The derivative names are keys of the table too, so a
  // chain of derivatives does not leave it.
  std::optional<std::pair<std::string_view, std::pair<std::string_view, int>>> table(std::string_view F) {
    if (F == "sin") return std::pair{"Si", std::pair{"cos", 1}};
    if (F == "cos") return std::pair{"Ci", std::pair{"sin", -1}};
    if (F == "exp") return std::pair{"Ei", std::pair{"exp", 1}};
    if (F == "sinh") return std::pair{"Shi", std::pair{"cosh", 1}};
    if (F == "cosh") return std::pair{"Chi", std::pair{"sinh", 1}};
    return std::nullopt;
  }

  // An antiderivative of F(u)/u^k in u, built from k = 1 upwards.
  std::optional<ExprId> inverse_power(std::string_view F, ExprId u, std::int64_t k) {
    if (k < 1 || k > kMaxReduction) return std::nullopt;
    // The names and signs along the chain F, F', F'', ...
    std::vector<std::string_view> names{F};
    std::vector<int> signs;
    for (std::int64_t i = 1; i < k; ++i) {
      auto t = table(names.back());
      if (!t) return std::nullopt;
      names.push_back(t->second.first);
      signs.push_back(t->second.second);
    }
    auto last = table(names.back());
    if (!last) return std::nullopt;
    // R_1 of the innermost name, then R_j = -F_j(u) u^(1-j)/(j-1) + sigma/(j-1) R_(j-1).
    ExprId R = fn(last->first, u);
    // Integration by parts, run from the innermost derivative outwards. For sin and k = 3 the
    // names are sin, cos, sin and the signs 1, -1, and R starts as Si(u). Then j = 2 gives
    // -cos(u)/u - Si(u), and j = 3 gives -sin(u)/(2u^2) + (-cos(u)/u - Si(u))/2. The index k - j
    // runs from k - 2 down to 0, within the k - 1 signs.
    for (std::int64_t j = 2; j <= k; ++j) {
      const std::size_t at = static_cast<std::size_t>(k - j);
      const ExprId w = build::recip(n(j - 1), pool);
      R = add({mul({n(-1), w, fn(names[at], u), pool.pow(u, n(1 - j))}), mul({n(signs[at]), w, R})});
    }
    return R;
  }

  // D = −A of a Gaussian, kept when its sign is undecided (neither positive
  // nor negative nor zero for all admissible values).
  void note_undecided(ExprId D) {
    if (undecided_gaussian) return;
    const Sign sg = assumptions::known_sign(D, pool);
    // A sign known to be negative or zero leaves no note, so method then answers nothing instead
    // of a refusal.
    if (sg == kSignUnknown) undecided_gaussian = D;
  }

  ExprId gaussian_moment(ExprId E, ExprId A, ExprId D, std::int64_t k) {
    const ExprId twoA_inv = build::recip(mul({n(2), A}), pool);
    ExprId I = mul({checked(mul({E, build::recip(fn("exp", mul({A, pool.pow(var, n(2))})), pool)}), pool),
                    half_sqrt_pi_over(D),
                    fn("erf", checked(mul({checked(fn("sqrt", D), pool), var}), pool))});
    // Each step uses I_j = x^(j-1)·E/(2A) - (j-1)/(2A)·I_(j-2), starting from I_0, so only an even
    // k is reached. With A = -1, C = 0 and k = 2 the result is -x·E/2 + I_0/2.
    for (std::int64_t j = 2; j <= k; j += 2)
      I = add({mul({pool.pow(var, n(j - 1)), E, twoA_inv}), mul({n(1 - j), twoA_inv, I})});
    return I;
  }

  // Expects a simplified integrand. The order of the pushes matters, because the caller takes the
  // first candidate that its check does not fail.
  std::vector<ExprId> candidates(ExprId s) {
    std::vector<ExprId> out;
    ExprId coef = 0;
    std::vector<ExprId> dv;
    split(s, coef, dv);
    auto is_F = [&](ExprId e) {
      const ExprData& d = pool.node(e);
      return d.kind() == Kind::Func && d.args().size() == 1 && table(d.name()).has_value();
    };
    if (dv.size() == 2) {
      // Both assignments of the two factors are tried, since the function may stand before or
      // after the power.
      for (int o = 0; o < 2; ++o) {
        const ExprId Fe = dv[o], P = dv[1 - o];
        if (is_F(Fe)) {
          auto ab = linear(arg(Fe));
          auto cdk = inverse_linear_power(P);
          if (ab && cdk) {
            auto [a, b] = *ab;
            auto [c, d, k] = *cdk;
            const std::string_view name = pool.node(Fe).name();
            // delta is zero when a·x + b and c·x + d are proportional. Then c·x + d = (c/a)·u and
            // dx = du/a, which gives the factor a^(k-1)·c^(-k). For sin(2x + 2)/(x + 1)^2, delta =
            // 2·1 - 2·1 = 0 and the factor is 2.
            const ExprId delta = add({mul({a, d}), mul({n(-1), b, c})});
            if (zero(delta)) {
              if (auto R = inverse_power(name, arg(Fe), k))
                out.push_back(mul({coef, pool.pow(a, n(k - 1)), pool.pow(c, n(-k)), *R}));
            } else if (name == "exp" && zero(d)) {
              // With d = 0 the shift b can still be taken out of exp as the factor exp(b): exp(2x
              // + 3)/x gives exp(3)·Ei(2x). The other functions of the table have no such one-term
              // rule.
              if (auto R = inverse_power("exp", checked(mul({a, var}), pool), k))
                out.push_back(mul({coef, fn("exp", b), pool.pow(a, n(k - 1)), pool.pow(c, n(-k)), *R}));
            }
          }
        }
        // x^k * exp(Q), k even >= 2, Q = A x^2 + C.
        if (unary(Fe, "exp")) {
          std::optional<std::int64_t> k;
          if (P == var) k = 1;
          else if (pool.node(P).kind() == Kind::Pow && pool.node(P).base() == var)
            k = build::small_integer(pool.node(P).exp(), pool);
          auto q = quadratic(arg(Fe));
          // The linear coefficient must vanish because the reduction in gaussian_moment has no
          // term for it. The upper bound on k limits the number of terms built.
          if (k && *k >= 2 && *k % 2 == 0 && *k <= kMaxReduction && q && zero((*q)[1])) {
            const ExprId D = checked(mul({n(-1), (*q)[0]}), pool);
            if (manifestly_positive(D)) out.push_back(mul({coef, gaussian_moment(Fe, (*q)[0], D, *k)}));
            else note_undecided(D);
          }
        }
        // log(x)/(c x + d), d not zero.
        if (unary(Fe, "log") && arg(Fe) == var) {
          auto cdk = inverse_linear_power(P);
          if (cdk && std::get<2>(*cdk) == 1 && !zero(std::get<1>(*cdk))) {
            auto [c, d, k] = *cdk;
            // With kx = (c/d)·x, the derivative of log(x)·log(1 + kx) leaves an extra log(1 +
            // kx)/x, which dilog(-kx) cancels when dilog'(z) = -log(1 - z)/z. The division by d is
            // why d = 0 was excluded.
            const ExprId kx =
                checked(mul({checked(mul({c, build::recip(d, pool)}), pool), var}), pool);
            out.push_back(mul({coef, build::recip(c, pool),
                               add({mul({Fe, fn("log", add({n(1), kx}))}), fn("dilog", mul({n(-1), kx}))})}));
          }
        }
      }
    }
    if (dv.size() == 1) {
      const ExprId e = dv[0];
      auto float_gaussian = [&](ExprId E) { return float_gaussian_candidate(E, var, pool); };
      const ExprData& d = pool.node(e);
      // 1/log(u), u linear.
      if (d.kind() == Kind::Pow && d.exp() == n(-1) && unary(d.base(), "log")) {
        // With u = a·x + b, dx = du/a, hence the factor 1/a before li(u).
        if (auto ab = linear(arg(d.base())))
          out.push_back(mul({coef, build::recip(ab->first, pool), fn("li", arg(d.base()))}));
      }
      // exp(A x^2 + B x + C) with -A manifestly positive.
      if (unary(e, "exp")) {
        if (auto q = quadratic(arg(e))) {
          auto [A, B, C] = *q;
          const ExprId D = checked(mul({n(-1), A}), pool);
          if (!manifestly_positive(D)) note_undecided(D);
          if (manifestly_positive(D)) {
            // Completes the square as A·(x + h)^2 + k. For -x^2 + 2x + 3, h = 2/(-2) = -1 and k =
            // 3 + 1 = 4, so the candidate is exp(4)·sqrt(pi)/2·erf(x - 1).
            const ExprId h =
                checked(mul({B, build::recip(checked(mul({n(2), A}), pool), pool)}), pool);
            const ExprId k = checked(add({C, mul({n(-1), A, pool.pow(h, n(2))})}), pool);
            out.push_back(mul({coef, fn("exp", k), half_sqrt_pi_over(D),
                               fn("erf", checked(mul({checked(fn("sqrt", D), pool),
                                                                checked(add({var, h}), pool)}),
                                                           pool))}));
          }
        }
        // Pushed after the exact form, so the rounded one is reached only when the exact one is
        // absent or fails its check.
        if (auto G = float_gaussian(arg(e))) out.push_back(mul({coef, *G}));
      }
      // sin(A x^2), cos(A x^2).
      if (unary(e, "sin") || unary(e, "cos")) {
        auto q = quadratic(arg(e));
        if (q && zero((*q)[1]) && zero((*q)[2]) && !depends((*q)[0])) {
          // The sign of A picks the form below, so A must evaluate to a finite nonzero number with
          // no symbol bound.
          auto Av = number_value((*q)[0], {}, pool);
          if (Av && std::isfinite(*Av) && *Av != 0.0) {
            const bool negative = *Av < 0;
            // The square root needs a positive number, so the sign of A is taken out: sin is odd
            // and keeps it as a factor, cos is even and drops it. For sin(-2x^2), A1 = 2, sq =
            // sqrt(4/pi) and the sign is -1.
            const ExprId A1 = negative ? checked(mul({n(-1), (*q)[0]}), pool) : (*q)[0];
            const ExprId sq = checked(fn("sqrt", mul({n(2), A1, build::recip(pool.pi(), pool)})), pool);
            const bool is_sin = unary(e, "sin");
            const int sign = is_sin && negative ? -1 : 1;
            out.push_back(
                mul({coef, n(sign), build::recip(sq, pool), fn(is_sin ? "fresnels" : "fresnelc", mul({sq, var}))}));
          }
        }
      }
    }
    return out;
  }
};

}  // namespace

std::optional<ExprId> float_gaussian_candidate(ExprId E, ExprId var, ExprPool& pool) {
  // A·var² + B·var + C with numeric coefficients, summed in doubles.
  double A = 0.0, B = 0.0, C = 0.0;
  std::vector<ExprId> terms;
  // Takes the sum as it stands, with no expansion: a product such as -(x + 1)^2 yields no
  // candidate.
  if (pool.kind(E) == Kind::Add) terms.assign(pool.node(E).ids().begin(), pool.node(E).ids().end());
  else terms.push_back(E);
  auto number = [&](ExprId t) -> std::optional<double> {
    const Kind k = pool.kind(t);
    if (k != Kind::Integer && k != Kind::Rational && k != Kind::Float) return std::nullopt;
    return eval_const::node_to_f64(pool, t);
  };
  // Zero means neither var nor var^2 itself; it does not mean that the term is free of var.
  auto degree = [&](ExprId t) -> int {
    if (t == var) return 1;
    const ExprData& d = pool.node(t);
    if (d.kind() == Kind::Pow && d.base() == var && pool.kind(d.exp()) == Kind::Integer &&
        pool.node(d.exp()).integer() == Integer(2))
      return 2;
    return 0;
  };
  for (ExprId t : terms) {
    // A term without var must be a numeric literal; a symbolic constant ends the attempt.
    if (!pool.contains_free(t, var)) {
      auto v = number(t);
      if (!v) return std::nullopt;
      C += *v;
      continue;
    }
    double c = 1.0;
    int deg = degree(t);
    if (deg == 0) {
      // Past a bare var or var^2, just a product of two factors is read, with the literal on
      // either side: -2·x adds -2 to B. Repeated degrees add up.
      if (pool.kind(t) != Kind::Mul || pool.node(t).ids().size() != 2) return std::nullopt;
      const ExprId f0 = pool.node(t).ids()[0], f1 = pool.node(t).ids()[1];
      auto v0 = number(f0), v1 = number(f1);
      if (v0 && degree(f1) != 0) c = *v0, deg = degree(f1);
      else if (v1 && degree(f0) != 0) c = *v1, deg = degree(f0);
      else return std::nullopt;
    }
    (deg == 2 ? A : B) += c;
  }
  if (!std::isfinite(A) || A == 0.0 || !(A < 0.0)) return std::nullopt;
  // For A = -4, B = 8, C = 0: h = -1, k = 0 + 4 = 4, r = 2 and K = exp(4)·sqrt(pi)/4.
  const double h = B / (2.0 * A);
  const double k = C - A * h * h;
  const double r = std::sqrt(-A);
  const double K = std::exp(k) * 1.7724538509055159 / (2.0 * r);
  // A large k overflows exp to infinity, and a tiny A can do the same to h; neither may enter a
  // Float node of the answer.
  if (!std::isfinite(h) || !std::isfinite(k) || !std::isfinite(K)) return std::nullopt;
  ExprId w = var;
  // A zero shift and a unit scale are left out, so exp(-x^2) gives K·erf(x) with no rounded 0 or 1
  // inside.
  if (h != 0.0) w = pool.add({var, pool.float_f64(53, h)});
  if (r != 1.0) w = pool.mul({pool.float_f64(53, r), w});
  return pool.mul({pool.float_f64(53, K), pool.func("erf", {w})});
}

namespace {

}  // namespace

MaybeAntiderivative special_function_antiderivative(ExprId f, ExprId var, ExprPool& pool) {
  // A stop is the stop error, so the caller reports the budget's refusal
  // rather than the absence of a special-function form.
  if (auto s = budget::poll(); !s) return std::unexpected(IntegrationError::stopped(s.error()));
  Ctx cx(var, pool);
  const ExprId s = cx.checked(f, cx.pool);
  const std::vector<ExprId> candidates = cx.candidates(s);
  // This test must come before the loop: after a stop the zero and dependence tests no longer mean
  // what they say.
  if (cx.stop) return std::unexpected(IntegrationError::stopped(*cx.stop));
  for (ExprId G : candidates) {
    // A simplification or check cut short by the budget: the stop, not an
    // unchecked form.
    const auto F = rules::simplified_or_stop(G, cx.pool);
    if (!F) return std::unexpected(IntegrationError::stopped(F.error()));
    // The check is made against f as given, not against the simplified s that the matching used.
    // Only Verdict::Failed moves on to the next candidate.
    const auto verdict = check_antiderivative_or_stop(*F, f, var, pool);
    if (!verdict) return std::unexpected(IntegrationError::stopped(verdict.error()));
    if (*verdict != Verdict::Failed) return *F;
  }
  // An empty value, not an error: the search ran to its end and found no form.
  return std::optional<ExprId>{};
}

MaybeDerived try_special_function_integral(ExprId f, ExprId var, ExprPool& pool) {
  const MaybeAntiderivative F = special_function_antiderivative(f, var, pool);
  if (!F) return std::unexpected(F.error());
  if (!*F) return std::optional<Derived>{};
  Derived d;
  d.log.steps.push_back(RewriteStep{"special_function_integral", f, **F, {}});
  d.value = **F;
  return d;
}

// The repeated matching needs its own Ctx, because the one that noted the undecided sign ended
// with the first search. Its candidates are thrown away; they have already failed the check.
std::optional<IntegralResult> method(ExprId expr, ExprId var, ExprPool& pool) {
  MaybeDerived found = try_special_function_integral(expr, var, pool);
  if (!found) return IntegralResult(std::unexpected(found.error()));
  if (*found) return IntegralResult(std::move(**found));
  // A search cut short by the budget answers the stop, not "no special
  // function".
  if (auto s = budget::poll(); !s) return IntegralResult(std::unexpected(IntegrationError::stopped(s.error())));
  // A Gaussian whose sign decides the form: say so.
  Ctx cx(var, pool);
  (void)cx.candidates(cx.checked(expr, pool));
  if (cx.stop) return IntegralResult(std::unexpected(IntegrationError::stopped(*cx.stop)));
  // Without a note there is nothing to explain, and nullopt says that this method has no answer.
  if (!cx.undecided_gaussian) return std::nullopt;
  const ExprId D = *cx.undecided_gaussian;
  return IntegralResult(std::unexpected(IntegrationError::not_implemented(fmt::format(
      "the integrand holds a Gaussian exp(A·{0}² + B·{0} + C) with -A = {1}: its antiderivative is an error "
      "function only where {1} > 0 (an imaginary error function where {1} < 0, a polynomial where {1} = 0), and the "
      "sign of {1} is not decided by the domains of its symbols and the assumptions in force, so the form of the "
      "antiderivative is unknown",
      display::message_text(pool, var), display::message_text(pool, D)))));
}

// The reason is ignored: whatever proved the integrand non-elementary, the same search and check
// decide the answer.
MaybeDerived for_non_elementary(ExprId expr, ExprId var, const std::string&, ExprPool& pool) {
  return try_special_function_integral(expr, var, pool);
}

}  // namespace tessaryn::integrate::special
