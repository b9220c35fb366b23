/*
 * Integrates f by trying t = g(x), where g is a trigonometric or hyperbolic function, its
 * reciprocal, or an exponential, of a linear argument L = a·x + b. generator_substitution picks L
 * and the kinds to try; reduce_by_generator divides f by g', rewrites the quotient in t and tests
 * it numerically; the result is integrated in t and put back in x. Signs lost when a square root
 * is split are restored by trying several candidates, which must pass the derivative gate and the
 * branch check. A budget stop ends the route as an error, while a kind that fails gives way to the
 * next.
 */
#include "integrate/algebraic/subst/generator_subst.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "budget/budget.h"
#include "eval/tree_f64.h"
#include "integrate/algebraic/subst/radical_tools.h"
#include "integrate/algebraic/subst/route_support.h"
#include "integrate/branch_check.h"
#include "integrate/gate.h"
#include "integrate/rational/qx_fraction.h"
#include "integrate/rational/rational.h"
#include "integrate/rational/rootsum_expand.h"
#include "integrate/risch/expr_poly.h"
#include "kernel/display.h"
#include "kernel/walk.h"
#include "kernel/id_hash.h"
#include "simplify/engine.h"

namespace tessaryn::generator_subst {

using integrate::IntegralResult;
namespace gate = integrate::gate;
using integrate::IntegrationError;
using subst::detail::rebuild;

namespace {

// One row describes one substitution. With a the slope of L, g' is coef_sign·a times the factors
// at L raised to their exponents: for the reciprocal of sin this reads −a·cos(L)·sin(L)^−2. The
// base function is replaced by an expression in t, and the companion is the function whose even
// powers companion_square then expresses in t.
struct KindRow {
  const char* g_name;   // the function of g (g = F(L) or F(L)^-1)
  bool reciprocal;
  int coef_sign;
  struct Factor {
    const char* name;
    int exponent;
  };
  // Where factor_count is 1 the second slot has a null name, so a loop over the factors must stop
  // at factor_count.
  Factor factors[2];
  int factor_count;
  const char* base;       // B
  int v_shape;            // 0: t, 1: t^-1, 2: t·F(L) with F = v_func
  const char* v_func;
  const char* companion;  // C, or nullptr
};

// Indexed by the numeric value of GeneratorKind, so a row must stay at the position of its
// enumerator.
constexpr KindRow kRows[13] = {
    {"tan", false, 1, {{"cos", -2}, {}}, 1, "sin", 2, "cos", "cos"},
    {"tan", true, -1, {{"sin", -2}, {}}, 1, "cos", 2, "sin", "sin"},
    {"sin", false, 1, {{"cos", 1}, {}}, 1, "sin", 0, nullptr, "cos"},
    {"sin", true, -1, {{"cos", 1}, {"sin", -2}}, 2, "sin", 1, nullptr, "cos"},
    {"cos", false, -1, {{"sin", 1}, {}}, 1, "cos", 0, nullptr, "sin"},
    {"cos", true, 1, {{"sin", 1}, {"cos", -2}}, 2, "cos", 1, nullptr, "sin"},
    {"tanh", false, 1, {{"cosh", -2}, {}}, 1, "sinh", 2, "cosh", "cosh"},
    {"tanh", true, -1, {{"sinh", -2}, {}}, 1, "cosh", 2, "sinh", "sinh"},
    {"sinh", false, 1, {{"cosh", 1}, {}}, 1, "sinh", 0, nullptr, "cosh"},
    {"sinh", true, -1, {{"cosh", 1}, {"sinh", -2}}, 2, "sinh", 1, nullptr, "cosh"},
    {"cosh", false, 1, {{"sinh", 1}, {}}, 1, "cosh", 0, nullptr, "sinh"},
    {"cosh", true, -1, {{"sinh", 1}, {"cosh", -2}}, 2, "cosh", 1, nullptr, "sinh"},
    {"exp", false, 1, {{"exp", 1}, {}}, 1, "exp", 0, nullptr, nullptr},
};

const KindRow& row(GeneratorKind k) { return kRows[static_cast<unsigned>(k)]; }

ExprId minus_one(ExprPool& pool) { return pool.integer_i32(-1); }
ExprId num(ExprPool& pool, const Rational& r) { return pool.rational_from_mpq(r.get()); }

bool is_func_of(const ExprData& d, std::string_view name, ExprId arg) {
  return d.kind() == Kind::Func && d.args().size() == 1 && d.args()[0] == arg && d.name() == name;
}

ExprId generator_of(GeneratorKind k, ExprId L, ExprPool& pool) {
  const KindRow& r = row(k);
  const ExprId g = pool.func(r.g_name, {L});
  return r.reciprocal ? pool.pow(g, minus_one(pool)) : g;
}

// Writes the base function of the row in terms of t. For t = tan(L) the base sin(L) becomes
// t·cos(L), which leaves cos(L) behind on purpose: its even powers are removed later by
// rewrite_companion_powers. For t = 1/sin(L) the base becomes t^−1.
ExprId replacement_of(GeneratorKind k, ExprId L, ExprId t, ExprPool& pool) {
  const KindRow& r = row(k);
  if (r.v_shape == 0) return t;
  if (r.v_shape == 1) return pool.pow(t, minus_one(pool));
  return pool.mul({t, pool.func(r.v_func, {L})});
}

bool is_polynomial(ExprId e, ExprId x, const ExprPool& pool) { return poly_rde::qpoly_from_expr(e, x, pool).has_value(); }

}  // namespace

// --- rewriting helpers -------------------------------------------------------------------
ExprId split_tangents(ExprId e, ExprId x, ExprPool& pool) {
  // Writes tan and tanh of an argument containing x as sin/cos and sinh/cosh. The scans below look
  // for sin, cos, sinh, cosh and exp, so a lone tan(x) would otherwise offer no argument to
  // substitute on. A tree beyond the depth limit comes back unchanged, and exponents are not
  // entered.
  if (pool.depth(e) > subst::detail::kMaxWalkDepth) return e;
  return subst::detail::memo_rewrite<ExprId>(e, [&](ExprId id, auto& go) -> ExprId {
    const ExprData& d = pool.node(id);
    ExprId r = id;
    if (d.kind() == Kind::Add || d.kind() == Kind::Mul) {
      std::vector<ExprId> ops;
      for (ExprId a : d.args()) ops.push_back(go(a));
      r = rebuild(d, std::move(ops), pool);
    } else if (d.kind() == Kind::Pow) {
      r = pool.pow(go(d.base()), d.exp());
    } else if (d.kind() == Kind::Func && d.args().size() == 1) {
      const ExprId w = go(d.args()[0]);
      if (d.name() == "tan" && pool.contains_free(w, x))
        r = pool.mul({pool.func("sin", {w}), pool.pow(pool.func("cos", {w}), minus_one(pool))});
      else if (d.name() == "tanh" && pool.contains_free(w, x))
        r = pool.mul({pool.func("sinh", {w}), pool.pow(pool.func("cosh", {w}), minus_one(pool))});
      else
        r = pool.func(d.name(), {w});
    } else if (d.kind() == Kind::Func) {
      std::vector<ExprId> ops;
      for (ExprId a : d.args()) ops.push_back(go(a));
      r = pool.func(d.name(), std::move(ops));
    }
    return r;
  });
}

// Replaces sqrt(E) by X and E^(n/2) by X^n, so E^(−3/2) becomes X^−3. E is matched by node id, not
// by value. X may differ from sqrt(E) in sign, which the caller has to make up for.
ExprId replace_square_root(ExprId e, ExprId E, ExprId X, ExprPool& pool) {
  if (pool.depth(e) > subst::detail::kMaxWalkDepth) return e;
  return subst::detail::memo_rewrite<ExprId>(e, [&](ExprId id, auto& go) -> ExprId {
    const ExprData& d = pool.node(id);
    ExprId r = id;
    if (d.kind() == Kind::Pow) {
      const ExprData& k = pool.node(d.exp());
      if (d.base() == E && k.kind() == Kind::Rational && mpz_cmp_ui(k.rational().den_ptr(), 2) == 0 &&
          mpz_fits_sint_p(k.rational().num_ptr())) {
        r = pool.pow(X, pool.integer_i32(static_cast<int32_t>(mpz_get_si(k.rational().num_ptr()))));
      } else {
        // Other powers keep their exponent as it is, including a power of E whose exponent is not
        // a half or whose numerator does not fit an int; just the base is searched.
        r = pool.pow(go(d.base()), d.exp());
      }
    } else if (d.kind() == Kind::Func && d.name() == "sqrt" && d.args().size() == 1 && d.args()[0] == E) {
      r = X;
    } else if (d.kind() == Kind::Func || d.kind() == Kind::Add || d.kind() == Kind::Mul) {
      std::vector<ExprId> ops;
      for (ExprId a : d.args()) ops.push_back(go(a));
      r = rebuild(d, std::move(ops), pool);
    }
    return r;
  });
}

// --- scans ----------------------------------------------------------------------------------
walk::Search has_nonpolynomial_radical(ExprId e, ExprId x, const ExprPool& pool) {
  // Sums, products and applications are entered, and the bases of powers.
  return walk::find_node(
      e, pool,
      [&](ExprId, const ExprData& d) {
        // A radical counts when its radicand contains x but does not read as a polynomial in x:
        // sqrt(1 + sin(x)) is a hit, sqrt(1 + x²) is not. The same test applies below to powers
        // with a fractional exponent.
        if (d.kind() == Kind::Func) {
          if (!(d.name() == "sqrt" || d.name() == "cbrt") || d.args().size() != 1) return false;
          const ExprId A = d.args()[0];
          return pool.contains_free(A, x) && !is_polynomial(A, x, pool);
        }
        if (d.kind() == Kind::Pow) {
          const ExprData& k = pool.node(d.exp());
          return k.kind() == Kind::Rational && mpz_cmp_ui(k.rational().den_ptr(), 1) != 0 &&
                 pool.contains_free(d.base(), x) && !is_polynomial(d.base(), x, pool);
        }
        return false;
      },
      walk::ArithmeticBases{});
}

void collect_generator_arguments(ExprId e, ExprId x, const ExprPool& pool, std::vector<ExprId>& out) {
  // Seeded from what `out` already holds, so arguments gathered before the call are not added
  // twice. New ones are appended in the order of the walk, which is also the order in which
  // generator_substitution tries them.
  std::unordered_set<ExprId, ExprIdHash> taken(out.begin(), out.end());
  walk::for_each_node(
      e, pool,
      [&](ExprId, const ExprData& d) {
        if (d.kind() != Kind::Func) return;
        const std::string_view n = d.name();
        if (d.args().size() == 1 && (n == "sin" || n == "cos" || n == "exp" || n == "sinh" || n == "cosh") &&
            pool.contains_free(d.args()[0], x) && taken.insert(d.args()[0]).second)
          out.push_back(d.args()[0]);
      },
      walk::ArithmeticChildren{});
}

void functions_of_argument(ExprId e, ExprId L, const ExprPool& pool, std::set<std::string>& out) {
  walk::for_each_node(
      e, pool,
      [&](ExprId, const ExprData& d) {
        if (d.kind() == Kind::Func && d.args().size() == 1 && d.args()[0] == L) {
          const std::string_view n = d.name();
          if (n == "sin" || n == "cos" || n == "sinh" || n == "cosh" || n == "exp") out.emplace(n);
        }
      },
      walk::ArithmeticChildren{});
}

// Gives 165 points from −6 up to about 5.988. The step does not divide 6, so 0 is not sampled; the
// nearest point is about −0.0058.
std::vector<double> sample_grid() {
  std::vector<double> g;
  for (double p = -6.0; p < 6.0; p += 0.0731) g.push_back(p);
  return g;
}

std::expected<ExprId, IntegrationError> back_substitute(ExprId e, ExprId t, ExprId g, ExprPool& pool) {
  return subst::detail::simplified_or_stop(pool.substitute(e, SubstMap{{t, g}}), pool);
}

// --- reduction by one generator ----------------------------------------------------------------
ExprId generator_derivative(GeneratorKind kind, ExprId L, const Rational& a, int32_t n, ExprPool& pool) {
  // Gives g' for n = 1 and 1/g' for n = −1, the two values used here. For t = tan(3x) these are
  // 3·cos(3x)^−2 and (1/3)·cos(3x)^2. The factor exponents scale with n while the coefficient is
  // just kept or inverted, so another n would not give a power of g'.
  const KindRow& r = row(kind);
  Rational c = r.coef_sign < 0 ? -a : a;
  if (n < 1) c = Rational(1, 1) / c;  // a = 0 is a broken invariant (panics)
  std::vector<ExprId> fs{num(pool, c)};
  for (int i = 0; i < r.factor_count; ++i)
    fs.push_back(pool.pow(pool.func(r.factors[i].name, {L}), pool.integer_i32(r.factors[i].exponent * n)));
  return pool.mul(std::move(fs));
}

// The square of the companion function written in t, from the Pythagorean identity of the kind:
// for t = tan(L), cos(L)² = 1/(1 + t²); for t = 1/cos(L), sin(L)² = 1 − t^−2. The first power has
// no such form without choosing a sign, which is why just the square is offered. An exponential
// has no companion.
std::optional<ExprId> companion_square(GeneratorKind kind, ExprId t, ExprPool& pool) {
  const ExprId one = pool.integer_i32(1);
  const ExprId t2 = pool.pow(t, pool.integer_i32(2));
  const ExprId tm2 = pool.pow(t, pool.integer_i32(-2));
  switch (kind) {
    case GeneratorKind::Tan:
    case GeneratorKind::Cot: return pool.pow(pool.add({one, t2}), minus_one(pool));
    case GeneratorKind::Sin:
    case GeneratorKind::Cos: return pool.add({one, build::neg(t2, pool)});
    case GeneratorKind::Csc:
    case GeneratorKind::Sec: return pool.add({one, build::neg(tm2, pool)});
    case GeneratorKind::Tanh: return pool.pow(pool.add({one, build::neg(t2, pool)}), minus_one(pool));
    case GeneratorKind::Coth: return pool.pow(pool.add({t2, build::neg(one, pool)}), minus_one(pool));
    case GeneratorKind::Sinh: return pool.add({one, t2});
    case GeneratorKind::Csch: return pool.add({one, tm2});
    case GeneratorKind::Cosh: return pool.add({t2, build::neg(one, pool)});
    case GeneratorKind::Sech: return pool.add({tm2, build::neg(one, pool)});
    case GeneratorKind::Exp: return std::nullopt;
  }
  return std::nullopt;
}

ExprId rebase_exponentials(ExprId e, ExprId x, ExprId L, const Rational& a, const Rational& b, ExprPool& pool) {
  // Writes exp(M) as a constant times a power of exp(L) when M is linear and its slope is an
  // integer multiple k of a. With L = 2x + 1 and M = 4x + 5, k is 2 and exp(M) = exp(3)·exp(L)².
  // Other exponentials stay as they are; rewrite_companion_powers later refuses them because they
  // still contain x.
  if (pool.depth(e) > subst::detail::kMaxWalkDepth) return e;
  const ExprId eL = pool.func("exp", {L});
  return subst::detail::memo_rewrite<ExprId>(e, [&](ExprId id, auto& go) -> ExprId {
    const ExprData& d = pool.node(id);
    ExprId r = id;
    if (d.kind() == Kind::Func && d.name() == "exp" && d.args().size() == 1) {
      const ExprId M = d.args()[0];
      if (M != L && pool.contains_free(M, x)) {
        auto p = poly_rde::qpoly_from_expr(M, x, pool);
        if (p) {
          RatUniPoly q = qgcd::trimmed(*p);
          if (q.size() == 2) {
            const Rational k = q[1] / a;
            if (k.is_integer() && mpz_fits_sint_p(k.num_ptr())) {
              r = pool.pow(eL, pool.integer_i32(static_cast<int32_t>(mpz_get_si(k.num_ptr()))));
              // The constant left over once k copies of L are taken out of M. At zero no factor
              // exp(0) is built.
              const Rational c = q[0] - k * b;
              if (!c.is_zero()) r = pool.mul({pool.func("exp", {num(pool, c)}), r});
            }
          }
        }
      }
    } else if (d.kind() == Kind::Func || d.kind() == Kind::Add || d.kind() == Kind::Mul) {
      std::vector<ExprId> ops;
      for (ExprId c : d.args()) ops.push_back(go(c));
      r = rebuild(d, std::move(ops), pool);
    } else if (d.kind() == Kind::Pow) {
      r = pool.pow(go(d.base()), go(d.exp()));
    }
    return r;
  });
}

std::optional<ExprId> rewrite_companion_powers(ExprId e, ExprId x, ExprId L, GeneratorKind kind, ExprId t,
                                               ExprPool& pool) {
  // Removes the companion function, the last carrier of x once the base has been replaced. An
  // empty result means that some part containing x has no form in t here, and it passes up through
  // sums, products and powers, so one such part rejects the whole expression.
  if (pool.depth(e) > subst::detail::kMaxWalkDepth) return std::nullopt;
  const char* C = row(kind).companion;
  return subst::detail::memo_rewrite<std::optional<ExprId>>(e, [&](ExprId id, auto& go) -> std::optional<ExprId> {
    std::optional<ExprId> r;
    const ExprData& d = pool.node(id);
    // Parts free of x are kept whole, which includes those already written in t.
    if (!pool.contains_free(id, x)) {
      r = id;
    } else if (id == x) {
      r = std::nullopt;
    } else if (d.kind() == Kind::Add || d.kind() == Kind::Mul) {
      if (auto ops = subst::detail::map_operands(d.args(), go)) r = rebuild(d, std::move(*ops), pool);
    } else if (d.kind() == Kind::Pow) {
      // An exponent that contains x leaves the result empty.
      if (!pool.contains_free(d.exp(), x)) {
        const ExprData& b = pool.node(d.base());
        if (C != nullptr && is_func_of(b, C, L)) {
          auto n = alg_tower::eval_small_int(d.exp(), pool, 8);
          auto sq = companion_square(kind, t, pool);
          // Just even powers can be written through the square: cos(L)^−4 under t = tan(L) becomes
          // (1/(1 + t²))^−2. An odd power would need a square root of unknown sign and is refused.
          if (n && *n % 2 == 0 && sq && *n / 2 >= INT32_MIN && *n / 2 <= INT32_MAX)
            r = pool.pow(*sq, pool.integer_i32(static_cast<int32_t>(*n / 2)));
        } else if (b.kind() == Kind::Mul) {
          auto n = alg_tower::eval_small_int(d.exp(), pool, 8);
          // An integer exponent is spread over the factors, so that (t·cos(L))² reaches cos(L)²
          // and can be rewritten. For a fractional exponent the product is kept together, since
          // (u·v)^(1/2) need not equal u^(1/2)·v^(1/2) when u and v are negative.
          if (n && *n >= INT32_MIN && *n <= INT32_MAX) {
            auto ops = subst::detail::map_operands(b.args(), [&](ExprId fct) { return go(pool.pow(fct, d.exp())); });
            if (ops) r = pool.mul(std::move(*ops));
          } else if (auto m = go(d.base())) {
            r = pool.pow(*m, d.exp());
          }
        } else if (auto m = go(d.base())) {
          r = pool.pow(*m, d.exp());
        }
      }
    } else if (d.kind() == Kind::Func) {
      // A bare companion is an odd power and is refused. Of the other functions containing x, abs,
      // sqrt and cbrt are entered and the rest are refused.
      if (C != nullptr && is_func_of(d, C, L)) {
        r = std::nullopt;
      } else if (d.name() == "abs" || d.name() == "sqrt" || d.name() == "cbrt") {
        if (auto ops = subst::detail::map_operands(d.args(), go)) r = pool.func(d.name(), std::move(*ops));
      }
    }
    return r;
  });
}

void collect_sqrt_radicands(ExprId e, ExprId t, const ExprPool& pool, std::vector<ExprId>& out) {
  // Gathers the distinct radicands under a square root or a half-integer power that depend on t.
  // Distinct means by node id, so equal radicands written differently count twice. Cube roots and
  // other fractional powers are not gathered.
  auto add = [&](ExprId r) {
    if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
  };
  walk::for_each_node(
      e, pool,
      [&](ExprId, const ExprData& d) {
        if (d.kind() == Kind::Pow) {
          const ExprData& k = pool.node(d.exp());
          if (k.kind() == Kind::Rational && mpz_cmp_ui(k.rational().den_ptr(), 2) == 0 &&
              pool.contains_free(d.base(), t))
            add(d.base());
        } else if (d.kind() == Kind::Func) {
          if (d.name() == "sqrt" && d.args().size() == 1 && pool.contains_free(d.args()[0], t)) add(d.args()[0]);
        }
      },
      walk::ArithmeticBases{});
}

std::expected<GeneratorReduction, IntegrationError> reduce_by_generator(ExprId f_s, ExprId f, ExprId x, ExprId L,
                                                                      const Rational& a, GeneratorKind kind, ExprId t,
                                                                      ExprPool& pool) {
  // Builds h(t) with f dx = h(t) dt up to sign. For f = cos(x)·√sin(x) and t = sin(x), dividing by
  // g' = cos(x) leaves √sin(x), so h = √t. The untouched `none` is returned when the kind does not
  // fit; errors are kept for stops and failed simplifications.
  GeneratorReduction none;
  const KindRow& kr = row(kind);
  const ExprId g = generator_of(kind, L, pool);
  const ExprId d = generator_derivative(kind, L, a, 1, pool);
  if (kind == GeneratorKind::Exp) {
    // The constant term of L, needed to split exp(M) correctly. It stays 0 when L does not read as
    // a polynomial.
    Rational b(0, 1);
    if (auto p = poly_rde::qpoly_from_expr(L, x, pool); p && !p->empty()) b = (*p)[0];
    f_s = rebase_exponentials(f_s, x, L, a, b, pool);
  }
  // The quotient f/g', formed by multiplying with the reciprocal derivative. Simplifying before
  // the substitution lets the factors of g' cancel against those of f, which would otherwise
  // remain as odd powers of the companion.
  const auto P = subst::detail::simplified_or_stop(pool.mul({f_s, generator_derivative(kind, L, a, -1, pool)}), pool);
  if (!P) return std::unexpected(P.error());
  const auto P1 = subst::detail::simplified_or_stop(
      pool.substitute(*P, SubstMap{{pool.func(kr.base, {L}), replacement_of(kind, L, t, pool)}}), pool);
  if (!P1) return std::unexpected(P1.error());
  auto Q = rewrite_companion_powers(*P1, x, L, kind, t, pool);
  if (!Q) return none;
  const auto Qs_or_stop = subst::detail::simplified_or_stop(*Q, pool);
  if (!Qs_or_stop) return std::unexpected(Qs_or_stop.error());
  const ExprId Qs = *Qs_or_stop;
  // The proof that the change of variable is complete: an x left over would be treated as a
  // constant by the integration in t.
  if (pool.contains_free(Qs, x)) return none;
  GeneratorReduction out;
  out.generator = g;
  std::vector<ExprId> rad;
  collect_sqrt_radicands(Qs, t, pool, rad);
  // Without a square root depending on t the reduced form goes on unchanged.
  if (rad.empty()) {
    out.tag = 0;
    out.reduced = Qs;
  } else if (rad.size() >= 2) {
    // With two different radicands there is no single root to split, so the kind is given up.
    return none;
  } else {
    // Here √E with E = A/B is turned into a form whose radicand is a squarefree polynomial. For E
    // = 1 + t^−2 we get A = t² + 1 and B = t², and the lines below arrive at X = t·√(t² + 1)/t².
    const ExprId E = rad[0];
    auto fr = ratfn::expr_to_qx_fraction_or_refusal(E, t, pool, rational_integrate::kQxFractionRules);
    if (!fr) {
      if (const budget::BudgetError* stop = fr.error().budget_refusal())
        return std::unexpected(IntegrationError::stopped(*stop));
      return none;
    }
    RatUniPoly A = qgcd::trimmed(fr->num), B = qgcd::trimmed(fr->den);
    if (A.empty() || B.empty()) return none;
    // The gcd, the charged products and the divisions answer a stop as the
    // route's stop.
    auto product = [](const RatUniPoly& u, const RatUniPoly& v) -> std::expected<RatUniPoly, IntegrationError> {
      auto r = qgcd::mul_charged_or_stop(u, v);
      if (!r) return std::unexpected(IntegrationError::stopped(r.error()));
      return qgcd::trimmed(std::move(*r));
    };
    auto quotient = [](const RatUniPoly& u, const RatUniPoly& v) -> std::expected<RatUniPoly, IntegrationError> {
      auto r = qgcd::div_rem_charged_or_stop(u, v);
      if (!r) return std::unexpected(IntegrationError::stopped(r.error()));
      return qgcd::trimmed(std::move(r->first));
    };
    auto gcd = qgcd::gcd_polled_or_stop(A, B);
    if (!gcd) return std::unexpected(IntegrationError::stopped(gcd.error()));
    const RatUniPoly G = std::move(*gcd);
    // Lowest terms come first: a factor shared by A and B would appear squared in A·B and add
    // needless factors to S and B.
    if (G.size() > 1) {
      auto Ag = quotient(A, G);
      if (!Ag) return std::unexpected(Ag.error());
      auto Bg = quotient(B, G);
      if (!Bg) return std::unexpected(Bg.error());
      A = std::move(*Ag);
      B = std::move(*Bg);
    }
    if (A.empty() || B.empty()) return none;
    auto AB = product(A, B);
    if (!AB) return std::unexpected(AB.error());
    // √(A/B) equals √(A·B)/|B|, so one polynomial, A·B, carries the whole radicand.
    const RatUniPoly P1q = std::move(*AB);
    if (P1q.empty()) return none;
    auto sf = rational_integrate::squarefree_decomposition_checked(P1q);
    if (!sf) return std::unexpected(IntegrationError::stopped(sf.error()));
    if (!*sf) return none;
    // P1q = c·S²·R with R squarefree.
    RatUniPoly S = qgcd::one(), R = qgcd::one();
    // A factor of multiplicity m goes into S m/2 times, rounded down, and once into R when m is
    // odd. Multiplicity 5 puts two copies in S and one in R.
    for (const auto& fac : **sf) {
      // Bounds the number of products built for one factor.
      if (fac.multiplicity > 64) return none;
      for (uint64_t i = 0; i < fac.multiplicity / 2; ++i) {
        auto next = product(S, fac.poly);
        if (!next) return std::unexpected(next.error());
        S = std::move(*next);
      }
      if (fac.multiplicity % 2 == 1) {
        auto next = product(R, fac.poly);
        if (!next) return std::unexpected(next.error());
        R = std::move(*next);
      }
    }
    auto S2 = product(S, S);
    if (!S2) return std::unexpected(S2.error());
    auto S2R = product(*S2, R);
    if (!S2R) return std::unexpected(S2R.error());
    if (S2R->empty() || S2R->back().is_zero()) return none;
    // The factors rebuild A·B just up to a constant. That constant goes into R, under the root, so
    // no square root of a number has to be taken and its sign is kept.
    const Rational c = P1q.back() / S2R->back();
    R = qgcd::scale(R, c);
    auto S2Rc = product(*S2, R);
    if (!S2Rc) return std::unexpected(S2Rc.error());
    // An exact check of S²·R = A·B, so that a wrong split cannot reach the integrator.
    if (!qgcd::equal(*S2Rc, P1q)) return none;
    const bool s_one = S.size() == 1 && S[0] == Rational(1, 1);
    const bool b_one = B.size() == 1 && B[0] == Rational(1, 1);
    // With S = 1 and B = 1 the radicand is already a squarefree polynomial and nothing needs
    // replacing.
    if (s_one && b_one) {
      out.tag = 0;
      out.reduced = Qs;
    } else {
      const ExprId Se = qgcd::to_expr(S, t, pool), Be = qgcd::to_expr(B, t, pool);
      // X = S·√R/B drops the absolute values of √E = |S|·√R/|B|. The two therefore agree up to the
      // sign of S·B, which can change from one interval to the next.
      const ExprId X = pool.mul({Se, pool.func("sqrt", {qgcd::to_expr(R, t, pool)}),
                                 pool.pow(Be, minus_one(pool))});
      rules::CheckedSimplifier simp(pool);
      out.reduced = simp(replace_square_root(Qs, E, X, pool));
      // X/√E is 1 or −1 wherever it is defined. It is later offered as a factor of the
      // antiderivative to undo the replacement above.
      out.correction = simp(pool.mul({X, pool.pow(pool.func("sqrt", {E}), minus_one(pool))}));
      // Carries the same sign as X/√E but without a root: in the example S·B = t³, negative
      // exactly where t is.
      out.sign_base = simp(pool.mul({Se, Be}));
      // One test after the three simplifications covers a stop in each of them.
      if (simp.stop()) return std::unexpected(IntegrationError::stopped(*simp.stop()));
      out.tag = 1;
      out.sign_flag = 1;
    }
  }
  // The numeric check of |f| = |h(g)·g'| on the grid.
  unsigned counted = 0;
  auto value = [&](ExprId e, ExprId var, double p) -> std::expected<std::optional<double>, IntegrationError> {
    auto v = jit::eval_univariate_or_stop(e, var, pool, p);
    if (!v) return std::unexpected(IntegrationError::stopped(v.error()));
    return *v;
  };
  // The original f is used, not f_s, so the test also covers the tangent and exponential rewriting
  // done before. The reduced form is evaluated at the value of g, as the substitution demands.
  for (double p : sample_grid()) {
    const auto e1 = value(f, x, p);
    if (!e1) return std::unexpected(e1.error());
    const auto e2 = value(g, x, p);
    if (!e2) return std::unexpected(e2.error());
    const auto e3 = value(d, x, p);
    if (!e3) return std::unexpected(e3.error());
    const std::optional<double>&v1 = *e1, &v2 = *e2, &v3 = *e3;
    if (!v1 || !v2 || !v3) continue;
    const auto e4 = value(out.reduced, t, *v2);
    if (!e4) return std::unexpected(e4.error());
    const std::optional<double>& v4 = *e4;
    if (!v4) continue;
    // Points where f nearly vanishes say little about a match and would count too easily, so they
    // are passed over along with non-finite values.
    if (std::fabs(*v1) < 1e-9 || !std::isfinite(*v1) || !std::isfinite(*v4 * *v3)) continue;
    // Absolute values are compared because the split root may have the wrong sign on some
    // intervals, which the candidates settle later. The tolerance is relative for large |f| and
    // about 1e-6 near zero; a single mismatch rejects the kind.
    if (std::fabs(std::fabs(*v1) - std::fabs(*v4 * *v3)) > 1e-6 * (std::fabs(*v1) + 1)) return none;
    ++counted;
  }
  // Fewer than six usable points are taken as no evidence, so a function that is rarely real on
  // the grid is declined.
  if (counted < 6) return none;
  return out;
}

// --- the route ------------------------------------------------------------------------------------
std::optional<IntegralResult> generator_substitution(ExprId f, ExprId x, ExprPool& pool) {
  const ExprId t = subst::detail::real_symbol(pool, "$gensubst_t$");
  // The reduced integral is taken over this same symbol t, so the first test keeps the route from
  // applying to its own output.
  if (x == t || subst::detail::too_deep_or_nested(f, pool)) return std::nullopt;
  const walk::Search radical = has_nonpolynomial_radical(f, x, pool);
  // Just a completed search without a hit declines here; the budget test that follows deals with a
  // search that was cut short.
  if (radical == walk::Search::kAbsent) return std::nullopt;
  if (auto b = subst::detail::budget_stop()) return std::unexpected(*b);
  const auto f_s_or_stop = subst::detail::simplified_or_stop(split_tangents(f, x, pool), pool);
  if (!f_s_or_stop) return std::unexpected(f_s_or_stop.error());
  const ExprId f_s = *f_s_or_stop;
  const std::vector<double> grid = sample_grid();
  // Whether f is finite at p (the domain test of the gate's plans too): a
  // stop of the evaluation is kept, the point read as outside, and answered.
  std::optional<budget::BudgetError> domain_stop;
  auto finite = [&](double p) {
    if (domain_stop) return false;
    const auto v = jit::eval_univariate_or_stop(f, x, pool, p);
    if (!v) {
      domain_stop = v.error();
      return false;
    }
    return *v && std::isfinite(**v);
  };
  // The grid points where f itself is finite. Candidates are ranked by how many of these they also
  // cover, with n_fin as the full score.
  std::vector<double> count_points;
  for (double p : grid)
    if (finite(p)) count_points.push_back(p);
  if (domain_stop) return std::unexpected(IntegrationError::stopped(*domain_stop));
  const std::size_t n_fin = count_points.size();
  std::vector<ExprId> args;
  collect_generator_arguments(f_s, x, pool, args);
  if (args.empty()) return std::nullopt;

  // `best` holds the accepted antiderivative and its coverage across all kinds; `message` holds
  // the latest failure and is used just when nothing was accepted.
  std::optional<std::pair<ExprId, std::size_t>> best;
  std::optional<std::string> message;
  unsigned attempts = 0;
  bool stop = false;
  for (ExprId L : args) {
    if (stop) break;
    auto p = poly_rde::qpoly_from_expr(L, x, pool);
    if (!p) continue;
    const RatUniPoly lp = qgcd::trimmed(*p);
    // L must be linear with a nonzero slope: the derivative table takes L' as the constant a, and
    // generator_derivative divides by it.
    if (lp.size() != 2 || lp[1].is_zero()) continue;
    const Rational a = lp[1];
    std::set<std::string> names;
    functions_of_argument(f_s, L, pool, names);
    std::vector<GeneratorKind> kinds;
    using K = GeneratorKind;
    // The order matters twice: attempts are capped, and of two results with equal coverage the
    // earlier one is kept. sin and cos share one list because either can be the base or the
    // companion.
    if (names.contains("sin") || names.contains("cos")) kinds.insert(kinds.end(), {K::Tan, K::Cot, K::Cos, K::Sin, K::Sec, K::Csc});
    if (names.contains("sinh") || names.contains("cosh"))
      kinds.insert(kinds.end(), {K::Tanh, K::Coth, K::Cosh, K::Sinh, K::Sech, K::Csch});
    if (names.contains("exp")) kinds.push_back(K::Exp);
    for (GeneratorKind kind : kinds) {
      if (auto b = subst::detail::budget_stop()) return std::unexpected(*b);
      const auto r_or_stop = reduce_by_generator(f_s, f, x, L, a, kind, t, pool);
      if (!r_or_stop) return std::unexpected(r_or_stop.error());
      const GeneratorReduction& r = *r_or_stop;
      // A kind that did not reduce is not counted as an attempt, so it does not use up the limit.
      if (r.tag == 2) continue;
      std::optional<std::string> failure;
      auto nested = subst::detail::integrate_under(r.reduced, t, RootSumPolicy::Refuse, pool);
      if (nested.budget) return std::unexpected(*nested.budget);
      // A failure of the nested integral is noted and not returned, so the remaining kinds still
      // get their turn. This holds for a non-elementary verdict too, which is not passed on as one
      // about f.
      if (nested.error) {
        const IntegrationError& e = *nested.error;
        if (e.kind() == IntegrationError::Kind::NonElementary)
          failure = "the reduced integral ∫h(t) dt was reported non-elementary (" + e.get_if<IntegrationError::NonElementary>()->reason +
                    "); that is a statement about t and is not imported";
        else
          failure = "the reduced integral ∫h(t) dt declined: " + e.message();
      } else if (const auto has_root_sum = rootsum_expand::contains_root_sum_or_stop(nested.value->value, pool);
                 !has_root_sum) {
        return std::unexpected(IntegrationError::stopped(has_root_sum.error()));
      } else if (*has_root_sum) {
        failure = "the reduced integral needs an unevaluable RootSum";
      } else {
        const auto Fx_or_stop = back_substitute(nested.value->value, t, r.generator, pool);
        if (!Fx_or_stop) return std::unexpected(Fx_or_stop.error());
        const ExprId Fx = *Fx_or_stop;
        // The plain result comes first. Where a root was split, its derivative may be f on some
        // intervals and −f on others, and the further candidates multiply it by a factor of 1 or
        // −1 that can repair this.
        std::vector<ExprId> candidates{Fx};
        // Fx times a back-substituted factor, simplified.
        auto times_factor = [&](ExprId factor) -> std::expected<ExprId, IntegrationError> {
          auto back = back_substitute(factor, t, r.generator, pool);
          if (!back) return back;
          return subst::detail::simplified_or_stop(pool.mul({Fx, *back}), pool);
        };
        if (r.tag == 1) {
          auto c = times_factor(r.correction);
          if (!c) return std::unexpected(c.error());
          candidates.push_back(*c);
        }
        if (r.sign_flag != 0) {
          // s/√(s²) is the sign of s, constant between its zeros, so multiplying by it does not
          // disturb the derivative inside an interval.
          const ExprId sign = pool.mul({r.sign_base, pool.pow(pool.func("sqrt", {pool.pow(r.sign_base, pool.integer_i32(2))}),
                                                              minus_one(pool))});
          auto c = times_factor(sign);
          if (!c) return std::unexpected(c.error());
          candidates.push_back(*c);
        }
        const gate::SamplePlan plan = subst::detail::interval_plan(grid, finite);
        // Building the plan may call `finite`, which reports a stop as a point outside the domain;
        // a plan made that way must not be used.
        if (domain_stop) return std::unexpected(IntegrationError::stopped(*domain_stop));
        std::optional<std::pair<ExprId, std::size_t>> choice;
        for (ExprId F : candidates) {
          if (auto b = subst::detail::budget_stop()) return std::unexpected(*b);
          const gate::GateVerdict v =
              gate::verify_antiderivative(F, gate::GateTarget{f, {}}, x, plan, gate::rationalizing_config(), pool);
          // The gate calls `finite` again through the plan, so this is tested before its verdict
          // is read: a stop would have made good points look excluded.
          if (domain_stop) return std::unexpected(IntegrationError::stopped(*domain_stop));
          if (const auto* stopped = std::get_if<gate::Stopped>(&v))
            return std::unexpected(IntegrationError::stopped(stopped->refusal));
          if (!gate::passed(v)) continue;
          const auto branch = branch_check::check_real_branch_or_stop(F, f, x, pool);
          if (!branch) return std::unexpected(IntegrationError::stopped(branch.error()));
          // A finding of the branch check rejects the candidate even though its derivative passed.
          if (*branch) continue;
          // Counts where F is finite among the points where f is. A candidate can pass the gate
          // and still be undefined on part of the domain of f.
          std::size_t nF = 0;
          for (double q : count_points) {
            const auto v2 = jit::eval_univariate_or_stop(F, x, pool, q);
            if (!v2) return std::unexpected(IntegrationError::stopped(v2.error()));
            if (*v2 && std::isfinite(**v2)) ++nF;
          }
          // The strict comparison keeps the earlier candidate on a tie, so the plain result wins
          // over one with a sign factor of equal coverage.
          if (!choice || nF > choice->second) choice = std::pair{F, nF};
        }
        if (!choice) {
          failure = "no back-substituted candidate for t = " + display::message_text(pool, r.generator) + " passed the gate";
        } else {
          if (!best || choice->second > best->second) best = choice;
          // Full coverage cannot be beaten, so the search over kinds and arguments ends.
          if (choice->second >= n_fin) stop = true;
        }
      }
      if (failure) message = std::move(failure);
      // Reached once for each kind that was reduced and integrated in t, whether it succeeded or
      // not; these nested integrations are what kMaxAttempts limits.
      ++attempts;
      if (attempts >= kMaxAttempts) stop = true;
      if (stop) break;
    }
  }
  // An accepted result outranks failures noted for other kinds.
  if (best) {
    Derived d;
    d.log.steps.push_back(RewriteStep{"generator_substitution", f, best->first, {}});
    d.value = best->first;
    return d;
  }
  // No message means that no kind reduced f, so the route does not apply and answers nothing.
  // Otherwise the last failure is reported as not implemented.
  if (!message) return std::nullopt;
  return std::unexpected(
      IntegrationError::not_implemented("generator substitution t = g(x) reduced the integrand, but " + *message));
}

}  // namespace tessaryn::generator_subst
