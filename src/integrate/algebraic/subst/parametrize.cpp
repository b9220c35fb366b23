/*
 * Integrates expressions with a single radical in x whose radicand is a ratio of linear
 * polynomials or a quadratic, by trading x for a parameter in which the integrand becomes easier
 * to integrate. A route reads the radicand over the rationals, builds x and the root in terms of
 * the new symbol, and lets rewrite replace both in the integrand. The parametrizing and Euler
 * routes then meet in common_tail, which integrates, substitutes back and checks; arcsin_quadratic
 * uses a closed recurrence and the same numeric check. An empty result means the route does not
 * apply, while an error carries a stop that callers must pass on.
 */
#include "integrate/algebraic/subst/parametrize.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "diff/diff.h"
#include "eval/tree_f64.h"
#include "integrate/algebraic/subst/radical_tools.h"
#include "integrate/algebraic/torsion/jacobian_torsion.h"
#include "integrate/algebraic/subst/route_support.h"
#include "integrate/gate.h"
#include "integrate/rational/qx_fraction.h"
#include "integrate/rational/rational.h"
#include "integrate/rational/rootsum_expand.h"
#include "integrate/risch/expr_poly.h"
#include "kernel/id_hash.h"
#include "kernel/walk.h"
#include "simplify/engine.h"

namespace tessaryn::parametrize {

using integrate::IntegralResult;
namespace gate = integrate::gate;

namespace {


// name is set as soon as the node is a one-argument function, even when the answer is false, so
// callers may use it after a true result. It is a view into the name of the pool's node.
bool is_half_or_third_root(const ExprData& d, std::string_view& name) {
  if (d.kind() != Kind::Func || d.args().size() != 1) return false;
  name = d.name();
  return name == "sqrt" || name == "cbrt";
}

// An Integer node's value as a machine integer.
std::optional<int64_t> int64_of(const ExprData& d) {
  if (d.kind() != Kind::Integer || !d.integer().fits_i64()) return std::nullopt;
  return mpz_get_si(d.integer().get());
}

// The integer m·p/q when it is one and fits 32 bits.
std::optional<int32_t> scaled_exponent(int64_t m, int64_t p, int64_t q) {
  // The product is formed in 128 bits, so two 64-bit factors cannot overflow before the division.
  // A cube root (m = 3) raised to p/q = 2/3 gives exponent 2, while p/q = 1/2 leaves 3 % 2 = 1 and
  // is refused, because it is not a whole power of that root.
  if (q == 0) return std::nullopt;
  __int128 num = static_cast<__int128>(m) * p;
  if (num % q != 0) return std::nullopt;
  const __int128 k = num / q;
  if (k < INT32_MIN || k > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(k);
}

// How a power of the radicand is written after the change of variable: as s^(n·p/q) for Parameter,
// as y^(2p/q) for Euler, and as (amp·root)^(2p/q) for Amplitude, where the square root is split
// into a constant and a varying factor.
enum class RewriteKind { Parameter, Euler, Amplitude };

// The inputs of one rewrite. The radicand is the ratio A/B of coefficient lists, x is the variable
// being replaced and xt its image. Of the fields set to 0, those that belong to other kinds stay
// 0, so radicand_power must read the ones of its own kind.
struct RewriteContext {
  RewriteKind kind;
  RatUniPoly A, B;
  ExprId x;
  uint64_t n = 0;
  ExprId s = 0;     // parameter
  ExprId y = 0;     // Euler root
  ExprId amp = 0;   // amplitude
  ExprId root = 0;  // amplitude root
  ExprId xt = 0;
  // The budget's refusal when it stopped the reading of a radicand.
  mutable std::optional<budget::BudgetError> stop = std::nullopt;
};

// Turns base^(p/q) into a whole power of the new root, provided base equals A/B as a rational
// function and not just as an expression. With Euler and R^(-3/2) the exponent is 2·(-3)/2 = -3,
// giving y^(-3). A foreign base or a fractional exponent gives nothing, which makes the whole
// rewrite fail.
std::optional<ExprId> radicand_power(const RewriteContext& c, ExprId base, int64_t p, int64_t q, ExprPool& pool) {
  const auto radicand = is_radicand_or_stop(base, c.A, c.B, c.x, pool);
  if (!radicand) {
    // The context is passed as const but stop is mutable: the callbacks can return just an
    // optional, so the refusal travels here and rewrite turns it into an error. The first refusal
    // is kept.
    if (!c.stop) c.stop = radicand.error();
    return std::nullopt;
  }
  if (!*radicand) return std::nullopt;
  switch (c.kind) {
    case RewriteKind::Parameter: {
      // The index is unsigned and scaled_exponent takes a signed value, so the range is checked
      // before the cast.
      if (c.n > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
      auto k = scaled_exponent(static_cast<int64_t>(c.n), p, q);
      if (!k) return std::nullopt;
      return pool.pow(c.s, pool.integer_i32(*k));
    }
    case RewriteKind::Euler: {
      auto k = scaled_exponent(2, p, q);
      if (!k) return std::nullopt;
      return pool.pow(c.y, pool.integer_i32(*k));
    }
    case RewriteKind::Amplitude: {
      auto k = scaled_exponent(2, p, q);
      if (!k) return std::nullopt;
      const ExprId kk = pool.integer_i32(*k);
      return pool.mul({pool.pow(c.amp, kk), pool.pow(c.root, kk)});
    }
  }
  return std::nullopt;
}

// Replaces x by xt and powers of the radicand by powers of the new root, bottom up. A node that
// depends on x and fits no case, such as sin(x) or x^x, leaves r empty, and that emptiness spreads
// to its parents. Too deep an expression is declined before the walk starts.
RewriteOrStop rewrite(const RewriteContext& c, ExprId f, ExprPool& pool) {
  if (pool.depth(f) > subst::detail::kMaxWalkDepth) return std::nullopt;
  auto out = subst::detail::memo_rewrite<std::optional<ExprId>>(f, [&](ExprId e, auto& go) -> std::optional<ExprId> {
    std::optional<ExprId> r;
    // Once a refusal is recorded, further nodes come back empty without work; the check after the
    // walk tells this apart from an integrand that does not fit.
    if (c.stop) return r;
    const ExprData& d = pool.node(e);
    std::string_view name;
    if (e == c.x) {
      r = c.xt;
    } else if (!pool.contains_free(e, c.x)) {
      // This test has to come before the cases by kind: a constant such as sqrt(2) is kept as it
      // is, while the radical case below would reject it for not being the radicand.
      r = e;
    } else if (d.kind() == Kind::Add || d.kind() == Kind::Mul) {
      if (auto ops = subst::detail::map_operands(d.args(), go)) r = subst::detail::rebuild(d, std::move(*ops), pool);
    } else if (d.kind() == Kind::Pow) {
      const ExprData& k = pool.node(d.exp());
      if (k.kind() == Kind::Integer) {
        if (auto b = go(d.base())) {
          // Amplitude spreads the power over the factors, so (amp·s)^2 becomes amp^2·s^2.
          // reduce_even_powers matches powers whose base is s itself and would miss an s inside a
          // product.
          r = c.kind == RewriteKind::Amplitude ? pow_distribute(*b, k.integer(), pool) : pool.pow(*b, d.exp());
        }
      } else if (k.kind() == Kind::Rational && mpz_fits_slong_p(k.rational().num_ptr()) &&
                 mpz_fits_slong_p(k.rational().den_ptr())) {
        // The exponent is read as a machine integer pair, which the two fits tests above permit; a
        // larger numerator or denominator leaves r empty and the rewrite declines.
        r = radicand_power(c, d.base(), mpz_get_si(k.rational().num_ptr()), mpz_get_si(k.rational().den_ptr()),
                           pool);
      }
    } else if (is_half_or_third_root(d, name)) {
      // A cube root is accepted just for Parameter. The other two kinds stand for a square root,
      // and 2·1/3 is not a whole exponent.
      if (name == "sqrt") r = radicand_power(c, d.args()[0], 1, 2, pool);
      else if (c.kind == RewriteKind::Parameter) r = radicand_power(c, d.args()[0], 1, 3, pool);
    }
    return r;
  });
  // The refusal is looked at before the result, since an empty result after a stop would otherwise
  // read as "does not fit".
  if (c.stop) return std::unexpected(*c.stop);
  return out;
}

// Folds a budget refusal into the empty result, for the entry points that return a bare optional.
// Callers that must tell the two apart use the _or_stop forms.
std::optional<ExprId> plain(const RewriteOrStop& r) { return r ? *r : std::nullopt; }

// --- the quadratic under a square root -------------------------------------------
struct Quadratic {
  // The radicand as it stands in f; the routes use this expression when they substitute the
  // parameter back, so the answer shows the user's own radical.
  ExprId R = 0;
  // Coefficients of R from the constant term up, with the leading zeros trimmed.
  RatUniPoly N;
  // R = a·x² + b·x + c, so 3 + 2x - x² is stored as N = {3, 2, -1} with a = -1, b = 2 and c = 3.
  Rational a, b, c;
};

// The quadratic under the one square root of f, nothing, or the budget's
// refusal when it stops the search or the reading.
std::expected<std::optional<Quadratic>, integrate::IntegrationError> quadratic(ExprId f, ExprId x, const ExprPool& pool) {
  const auto found = single_radical_or_stop(f, x, pool);
  if (!found) return std::unexpected(integrate::IntegrationError::stopped(found.error()));
  const std::optional<Radical>& rad = *found;
  if (!rad || rad->index != 2) return std::nullopt;
  auto fr = ratfn::expr_to_qx_fraction_or_refusal(rad->radicand, x, pool, rational_integrate::kQxFractionRules);
  if (!fr) {
    if (const budget::BudgetError* stop = fr.error().budget_refusal())
      return std::unexpected(integrate::IntegrationError::stopped(*stop));
    return std::nullopt;
  }
  RatUniPoly N = qgcd::trimmed(fr->num), D = qgcd::trimmed(fr->den);
  // Requires a constant denominator and degree exactly two: three coefficients remain after
  // trimming. Linear radicands are left to genus0_parametrize.
  if (D.size() != 1 || N.size() != 3) return std::nullopt;
  Quadratic q;
  q.R = rad->radicand;
  q.c = N[0];
  q.b = N[1];
  q.a = N[2];
  q.N = std::move(N);
  return q;
}

ExprId num(ExprPool& pool, const Rational& r) { return pool.rational_from_mpq(r.get()); }
ExprId sqrt_of(ExprPool& pool, ExprId e) { return pool.func("sqrt", {e}); }

IntegralResult solved(std::string_view tag, ExprId f, ExprId F) {
  Derived d;
  d.log.steps.push_back(RewriteStep{tag, f, F, {}});
  d.value = F;
  return d;
}

// Which check common_tail runs on the finished antiderivative. RealLine tests it as it is;
// TorsionForm first tries a form normalized on y² = R and may hand that form back in its place.
enum class Verify { RealLine, TorsionForm };

// The logarithms of an antiderivative in the parameter are of real
// functions of it that can be negative on part of the line (log(t - c) from
// the rational integrator). Writing log(u) as log(u^2)/2 keeps the answer
// real there after the parameter goes back to the radical, with the same
// derivative. A budget stop of the walk is the error.
std::expected<ExprId, integrate::IntegrationError> real_logarithms(ExprId e, ExprPool& pool) {
  SubstMap map;
  // A logarithm is recorded and not entered; the operands of other nodes are
  // met last first, the order in which the replacements are interned.
  const walk::WalkedOutcome walked = walk::for_each_node(
      e, pool,
      [&](ExprId id, const ExprData& d) {
        if (d.kind() == Kind::Func && d.name() == "log" && d.args().size() == 1) {
          const ExprId u = d.args()[0];
          map.emplace(id, pool.mul({pool.rational_i32(1, 2), pool.func("log", {pool.pow(u, pool.integer_i32(2))})}));
          return false;
        }
        return true;
      },
      [](ExprId, const ExprData& d) { return walk::last_first(d.ids()); });
  if (const budget::BudgetError* stop = walked.stop()) return std::unexpected(integrate::IntegrationError::stopped(*stop));
  return map.empty() ? e : pool.substitute(e, map);
}

// The common tail: x'(t), h = g·x', the nested integration, root sums,
// back-substitution and verification.
std::optional<IntegralResult> common_tail(std::string_view tag, ExprId f, ExprId x, ExprId R, ExprId g, ExprId xt,
                                          ExprId t, const SubstMap& back, const SubstMap* second_back,
                                          bool by_terms, Verify verify, ExprPool& pool) {
  // The integrand in t is g·x'(t), so the derivative of the substitution is needed first. A
  // refusal of the budget goes out as an error, and another failure to differentiate just means
  // that the route gives no answer.
  auto dx = diff_impl::diff(xt, t, pool);
  if (!dx) {
    if (const budget::BudgetError* stop = dx.error().budget_refusal())
      return std::unexpected(integrate::IntegrationError::stopped(*stop));
    return std::nullopt;
  }
  const auto dxs = subst::detail::simplified_or_stop(dx->value, pool);
  if (!dxs) return std::unexpected(dxs.error());
  const auto h_or_stop = subst::detail::simplified_or_stop(pool.mul({g, *dxs}), pool);
  if (!h_or_stop) return std::unexpected(h_or_stop.error());
  const ExprId h = *h_or_stop;
  // If x survives the rewriting and simplification, h is not a function of t alone, and
  // integrating in t would wrongly treat x as a constant.
  if (pool.contains_free(h, x)) return std::nullopt;
  ExprId H = 0;
  if (by_terms) {
    std::expected<std::optional<ExprId>, integrate::IntegrationError> got;
    {
      // integrate_by_terms takes its root-sum policy from rootsum_policy::current(), so it has to
      // run inside this scope. The other branch passes the same policy as an argument. The inner
      // braces end the scope before the result is examined.
      rootsum_policy::Scope scope(RootSumPolicy::ClosedFormRootsOnly);
      got = integrate_by_terms(h, t, pool);
    }
    if (!got) return std::unexpected(got.error());
    if (!*got) return std::nullopt;
    H = **got;
  } else {
    auto nested = subst::detail::integrate_under(h, t, RootSumPolicy::ClosedFormRootsOnly, pool);
    if (nested.budget) return std::unexpected(*nested.budget);
    if (!nested.value) return std::nullopt;
    H = nested.value->value;
  }
  const auto expanded = expand_rootsums(H, pool);
  if (!expanded) return std::unexpected(expanded.error());
  // A root sum that could not be expanded ends the route here, before the parameter is replaced.
  const auto [ok, He] = *expanded;
  if (!ok) return std::nullopt;
  // The logarithms are squared while still written in t. After the substitution their arguments
  // contain the radical.
  const auto real = real_logarithms(He, pool);
  if (!real) return std::unexpected(real.error());
  ExprId F = pool.substitute(*real, back);
  // The second map is applied after the first because the first can bring in the symbols it
  // replaces: in genus0_euler_general, t goes to an expression in sigma, and sigma then goes to
  // sqrt(a).
  if (second_back != nullptr) F = pool.substitute(F, *second_back);
  const auto Fs = subst::detail::simplified_or_stop(F, pool);
  if (!Fs) return std::unexpected(Fs.error());
  F = *Fs;
  // A parameter left in the answer would have no meaning to the caller, so the route gives up.
  if (pool.contains_free(F, t)) return std::nullopt;
  bool accepted = false;
  if (verify == Verify::RealLine) {
    const auto v = verify_on_real_line_or_stop(F, f, R, x, pool);
    if (!v) return std::unexpected(integrate::IntegrationError::stopped(v.error()));
    accepted = *v;
  } else {
    const auto v = verify_with_torsion_form_or_stop(F, f, R, x, pool);
    if (!v) return std::unexpected(integrate::IntegrationError::stopped(v.error()));
    accepted = v->first;
    // The check may have settled on another form of F, and that is the form it tested, so the
    // result must be taken from it. When nothing was accepted the next line discards it.
    F = v->second;
  }
  if (!accepted) return std::nullopt;
  return solved(tag, f, F);
}

}  // namespace

// --- radicals ---------------------------------------------------------------------------
walk::WalkedOutcome collect_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<Radical>& list) {
  // Functions other than sqrt and cbrt are not looked into.
  std::vector<std::pair<uint64_t, ExprId>> roots;
  // The roots found before a budget stop are still appended, so the list may be partial; the
  // caller has to look at the outcome before using it.
  walk::WalkedOutcome walked = subst::detail::collect_roots(e, x, pool, false, roots);
  for (const auto& [index, radicand] : roots) list.push_back({index, radicand});
  return walked;
}

// An empty result here means either that there is not exactly one radical or that the budget ran
// out.
std::optional<Radical> single_radical(ExprId f, ExprId x, const ExprPool& pool) {
  auto r = single_radical_or_stop(f, x, pool);
  return r ? *r : std::nullopt;
}

std::expected<std::optional<Radical>, budget::BudgetError> single_radical_or_stop(ExprId f, ExprId x,
                                                                                  const ExprPool& pool) {
  std::vector<Radical> list;
  if (const walk::WalkedOutcome walked = collect_radicals(f, x, pool, list); walked.stop())
    return std::unexpected(*walked.stop());
  // Repeated occurrences of the same radical count once, so x·sqrt(x+1) + sqrt(x+1) has a single
  // one. No radical at all, or two different ones, gives an empty result, because one parameter is
  // meant to remove one root.
  std::vector<Radical> distinct;
  for (const Radical& r : list)
    if (std::find(distinct.begin(), distinct.end(), r) == distinct.end()) distinct.push_back(r);
  if (distinct.size() != 1) return std::nullopt;
  return distinct[0];
}

bool is_radicand(ExprId e, std::span<const Rational> A, std::span<const Rational> B, ExprId x, const ExprPool& pool) {
  auto r = is_radicand_or_stop(e, A, B, x, pool);
  return r && *r;
}

// Decides whether e equals A/B by cross-multiplying, n·B = A·d, which needs no common lowest
// terms. For e = (2x+2)/2 against A = x+1 and B = 1, both products are 2x+2. An e that cannot be
// read as a rational function in x is simply not the radicand.
std::expected<bool, budget::BudgetError> is_radicand_or_stop(ExprId e, std::span<const Rational> A,
                                                             std::span<const Rational> B, ExprId x,
                                                             const ExprPool& pool) {
  auto fr = ratfn::expr_to_qx_fraction_or_refusal(e, x, pool, rational_integrate::kQxFractionRules);
  if (!fr) {
    if (const budget::BudgetError* stop = fr.error().budget_refusal()) return std::unexpected(*stop);
    return false;
  }
  RatUniPoly n = qgcd::trimmed(fr->num), d = qgcd::trimmed(fr->den);
  // A constant is not accepted as the radicand, even where it would equal A/B, since there is then
  // nothing to solve for x.
  if (n.size() <= 1 && d.size() <= 1) return false;
  const auto nB = qgcd::mul_charged_or_stop(n, B);
  if (!nB) return std::unexpected(nB.error());
  const auto Ad = qgcd::mul_charged_or_stop(A, d);
  if (!Ad) return std::unexpected(Ad.error());
  return qgcd::equal(qgcd::trimmed(*nB), qgcd::trimmed(*Ad));
}

// --- rewriters ------------------------------------------------------------------------------
std::optional<ExprId> rewrite_in_parameter(ExprId f, ExprId x, std::span<const Rational> N,
                                           std::span<const Rational> D, uint64_t n, ExprId s, ExprId xs,
                                           ExprPool& pool) {
  return plain(rewrite_in_parameter_or_stop(f, x, N, D, n, s, xs, pool));
}

// n is the index of the radical, s stands for (N/D)^(1/n) and xs is x written in s. The caller
// must have solved N/D = s^n for xs; the rewrite takes that relation on trust and does not check
// it.
RewriteOrStop rewrite_in_parameter_or_stop(ExprId f, ExprId x, std::span<const Rational> N,
                                           std::span<const Rational> D, uint64_t n, ExprId s, ExprId xs,
                                           ExprPool& pool) {
  RewriteContext c{RewriteKind::Parameter, RatUniPoly(N.begin(), N.end()), RatUniPoly(D.begin(), D.end()), x};
  c.n = n;
  c.s = s;
  c.xt = xs;
  return rewrite(c, f, pool);
}

std::optional<ExprId> rewrite_euler(ExprId f, ExprId x, std::span<const Rational> N, ExprId y, ExprId xt,
                                    ExprPool& pool) {
  return plain(rewrite_euler_or_stop(f, x, N, y, xt, pool));
}

RewriteOrStop rewrite_euler_or_stop(ExprId f, ExprId x, std::span<const Rational> N, ExprId y, ExprId xt,
                                    ExprPool& pool) {
  // Euler and Amplitude work with a polynomial radicand, hence the denominator 1.
  RewriteContext c{RewriteKind::Euler, RatUniPoly(N.begin(), N.end()), qgcd::one(), x};
  c.y = y;
  c.xt = xt;
  return rewrite(c, f, pool);
}

std::optional<ExprId> rewrite_amplitude(ExprId f, ExprId x, std::span<const Rational> N, ExprId amp, ExprId root,
                                        ExprId xt, ExprPool& pool) {
  return plain(rewrite_amplitude_or_stop(f, x, N, amp, root, xt, pool));
}

RewriteOrStop rewrite_amplitude_or_stop(ExprId f, ExprId x, std::span<const Rational> N, ExprId amp, ExprId root,
                                        ExprId xt, ExprPool& pool) {
  RewriteContext c{RewriteKind::Amplitude, RatUniPoly(N.begin(), N.end()), qgcd::one(), x};
  c.amp = amp;
  c.root = root;
  c.xt = xt;
  return rewrite(c, f, pool);
}

// Raises a product to an integer power factor by factor, and folds (b^j)^k into b^(j·k), so
// (u·v^(-1))^2 becomes u^2·v^(-2). Both rules rely on integer exponents: with fractional ones,
// (b^2)^(1/2) = b fails for negative b. Nested products are handled by the recursion.
ExprId pow_distribute(ExprId e, const Integer& k, ExprPool& pool) {
  if (k.is_one()) return e;
  const ExprData& d = pool.node(e);
  if (d.kind() == Kind::Mul) {
    std::vector<ExprId> fs;
    for (ExprId a : d.args()) fs.push_back(pow_distribute(a, k, pool));
    return pool.mul(std::move(fs));
  }
  if (d.kind() == Kind::Pow && pool.kind(d.exp()) == Kind::Integer) {
    Integer j;
    mpz_mul(j.get(), pool.node(d.exp()).integer().get(), k.get());
    return pool.pow(d.base(), pool.integer(std::move(j)));
  }
  return pool.pow(e, pool.integer(k));
}

// Uses s² = R to turn s^(2m) into R^m, so s^4 becomes R^2 and s^(-2) becomes R^(-1). Odd powers
// and a bare s are left alone, which lets arcsin_quadratic see by the surviving s that its form
// does not apply. An expression beyond the depth limit comes back unchanged.
ExprId reduce_even_powers(ExprId e, ExprId s, ExprId R, ExprPool& pool) {
  if (pool.depth(e) > subst::detail::kMaxWalkDepth) return e;
  return subst::detail::memo_rewrite<ExprId>(e, [&](ExprId id, auto& go) -> ExprId {
    const ExprData& d = pool.node(id);
    ExprId r = id;
    if (d.kind() == Kind::Add || d.kind() == Kind::Mul || d.kind() == Kind::Func) {
      std::vector<ExprId> ops;
      for (ExprId a : d.args()) ops.push_back(go(a));
      r = subst::detail::rebuild(d, std::move(ops), pool);
    } else if (d.kind() == Kind::Pow) {
      if (d.base() != s) {
        // Only the base is rewritten for other powers; an s inside an exponent stays and is caught
        // by the caller's test for s.
        r = pool.pow(go(d.base()), d.exp());
      } else if (auto k = int64_of(pool.node(d.exp())); k && *k % 2 == 0 && *k / 2 >= INT32_MIN &&
                                                          *k / 2 <= INT32_MAX) {
        r = pool.pow(R, pool.integer_i32(static_cast<int32_t>(*k / 2)));
      }
    }
    return r;
  });
}

ExprId affine_in(ExprPool& pool, ExprId Q, const Rational& c1, const Rational& c0) {
  return pool.add({pool.mul({num(pool, c1), Q}), num(pool, c0)});
}

// --- scans -----------------------------------------------------------------------------------
std::vector<ExprId> temp_scan_operands(const ExprPool& pool, ExprId e, bool& found) {
  const ExprData& d = pool.node(e);
  if (d.kind() == Kind::Symbol) {
    const std::string_view n = d.name();
    if (n.size() > 5 && (n.starts_with("$euler") || n.starts_with("$param"))) found = true;
    return {};
  }
  // Every child: the operands of arithmetic nodes, but also the branches of
  // Piecewise, the parts of a RootSum, the argument of BigO and the bodies of
  // predicates and quantifiers, where a left-over symbol is just as wrong.
  return {d.ids().begin(), d.ids().end()};
}

std::expected<bool, budget::BudgetError> has_temp_symbol_or_stop(ExprId e, const ExprPool& pool,
                                                                 std::unordered_set<ExprId, ExprIdHash>& visited) {
  // The visited set is the caller's, shared by its scans of several
  // expressions: an occurrence of a node it holds is not entered.
  const walk::OccurrencesOutcome r = walk::for_each_occurrence(
      e, pool, walk::kNoOccurrenceCap,
      [&](ExprId id, const ExprData&) {
        // The symbol's own node enters the set before it is reported, so a later scan with the
        // same set would skip it and answer false. A caller that shares the set has to act on the
        // first true.
        if (!visited.insert(id).second) return walk::Step::kSkip;
        bool found = false;
        (void)temp_scan_operands(pool, id, found);
        return found ? walk::Step::kEnd : walk::Step::kDescend;
      });
  if (const budget::BudgetError* stop = r.stop()) return std::unexpected(*stop);
  // No cap is set, so with a stop ruled out an incomplete walk means that the scan ended early on
  // a temporary symbol.
  return r != walk::Occurrences::kComplete;
}

// --- verification ------------------------------------------------------------------------------
ExprId cbrt_to_power(ExprId e, ExprPool& pool) {
  if (pool.depth(e) > subst::detail::kMaxWalkDepth) return e;
  // Writes cbrt(u) as u^(1/3) throughout, so that F, f and R go into the numeric check with one
  // spelling of the cube root. Nodes without a change below them keep their id instead of being
  // rebuilt.
  return subst::detail::memo_rewrite<ExprId>(e, [&](ExprId id, auto& go) -> ExprId {
    const ExprData& d = pool.node(id);
    ExprId r = id;
    if (d.kind() == Kind::Func && d.name() == "cbrt" && d.args().size() == 1) {
      r = pool.pow(go(d.args()[0]), pool.rational_i32(1, 3));
    } else if (d.kind() == Kind::Add || d.kind() == Kind::Mul || d.kind() == Kind::Func) {
      std::vector<ExprId> ops;
      bool changed = false;
      for (ExprId a : d.args()) {
        ops.push_back(go(a));
        changed = changed || ops.back() != a;
      }
      if (changed) r = subst::detail::rebuild(d, std::move(ops), pool);
    } else if (d.kind() == Kind::Pow) {
      const ExprId b = go(d.base()), k = go(d.exp());
      if (b != d.base() || k != d.exp()) r = pool.pow(b, k);
    }
    return r;
  });
}

// Checks F' = f at real points where the radical is defined. It scans an interval for runs of good
// points, picks sample points and boxes inside the longest runs, and leaves the verdict to the
// gate. False can also mean that too few usable points were found, so it does not prove F wrong.
std::expected<bool, budget::BudgetError> verify_on_real_line_or_stop(ExprId F, ExprId f, ExprId R, ExprId x,
                                                                     ExprPool& pool) {
  {
    std::unordered_set<ExprId, ExprIdHash> visited;
    const auto temp = has_temp_symbol_or_stop(F, pool, visited);
    if (!temp) return std::unexpected(temp.error());
    // A leftover parameter rules F out at once; there is no value to give it in an evaluation over
    // x.
    if (*temp) return false;
  }
  const ExprId Fp = cbrt_to_power(F, pool), fp = cbrt_to_power(f, pool), Rp = cbrt_to_power(R, pool);
  // Whether t is a sample point: R > 0.001 and |f| < 1e6 there, or the
  // budget's stop of an evaluation.
  auto good_or_stop = [&, fp, Rp](double t) -> std::expected<bool, budget::BudgetError> {
    const auto r = jit::eval_univariate_or_stop(Rp, x, pool, t);
    if (!r) return std::unexpected(r.error());
    // The margin above zero keeps samples off the branch points of the radical, and the bound on f
    // below keeps them away from poles. A missing or non-finite value marks the point as bad and
    // does not count as an error.
    if (!*r || !std::isfinite(**r) || !(**r > 0.001)) return false;
    const auto v = jit::eval_univariate_or_stop(fp, x, pool, t);
    if (!v) return std::unexpected(v.error());
    return *v && std::isfinite(**v) && std::fabs(**v) < 1e6;
  };
  std::vector<double> best_points;
  std::vector<gate::Box> best_boxes;
  bool have_best = false;
  // The narrow window is tried first: L = 6 gives a step of 12/480 = 0.025. The wide one, L = 60
  // with step 0.25, runs just when fewer than four points were found, for instance when the
  // radicand is positive only far from 0.
  for (const double L : {6.0, 60.0}) {
    if (auto c = budget::poll(); !c) return std::unexpected(c.error());
    const double h = 2 * L / 480;
    std::vector<std::vector<double>> runs;
    std::vector<double> run;
    for (int i = 0; i <= 480; ++i) {
      const double t = h * i - L;
      const auto sample = good_or_stop(t);
      if (!sample) return std::unexpected(sample.error());
      if (*sample) {
        run.push_back(t);
      } else if (!run.empty()) {
        runs.push_back(std::move(run));
        // A moved-from vector is valid but its contents are unspecified, so it has to be cleared
        // before the next run is collected.
        run.clear();
      }
    }
    if (!run.empty()) runs.push_back(std::move(run));
    // The longest runs come first, and the stable sort keeps runs of equal length from left to
    // right, so the choice of points is reproducible.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });
    std::vector<double> points;
    std::vector<gate::Box> boxes;
    for (std::size_t r = 0; r < runs.size() && r < 3; ++r) {
      const auto& p = runs[r];
      const std::size_t n = p.size();
      if (n < 3) continue;
      for (std::size_t j = 1; j <= 4; ++j) {
        // Takes points at about 1/5 to 4/5 of the run, away from its ends. A full run of 481
        // samples on [-6, 6] gives the indices 96, 192, 288 and 384, that is -3.6, -1.2, 1.2 and
        // 3.6. A run of three gives 0, 1, 1, 2, and the repeated point is dropped by the distance
        // test.
        const double c = p[std::min(j * n / 5, n - 1)];
        bool near = false;
        for (double q : points) near = near || std::fabs(q - c) < 1e-9;
        if (!near) points.push_back(c);
      }
      // The box leaves out a sixth of the run at both ends: for 481 samples it is [p[80], p[400]]
      // = [-4, 4]. Boxes no wider than four steps are discarded, so very short runs supply points
      // but no box.
      const gate::Box b{p[n / 6], p[n - 1 - n / 6]};
      if (b.hi - b.lo > 4 * h) boxes.push_back(b);
    }
    // The second window replaces the first only if it has strictly more points; boxes and points
    // are replaced together, so they come from the same scan.
    if (!have_best || points.size() > best_points.size()) {
      best_points = std::move(points);
      best_boxes = std::move(boxes);
      have_best = true;
    }
    if (best_points.size() >= 4) break;
  }
  // One agreeing point is too little evidence, so the answer is declined instead of being accepted
  // on it.
  if (best_points.size() < 2) return false;
  gate::SamplePlan plan;
  plan.points = best_points;
  // The gate gets the same domain test as the scan. The test holds references to x and the pool,
  // which is fine because the plan is local and is used before this function returns.
  plan.in_domain_or_stop = good_or_stop;
  for (const gate::Box& b : best_boxes)
    if (b.lo < b.hi && std::isfinite(b.lo) && std::isfinite(b.hi)) plan.boxes.push_back(b);
  const gate::GateVerdict v =
      gate::verify_antiderivative(Fp, gate::GateTarget{fp, {}}, x, plan, gate::genus_zero_config(), pool);
  if (const auto* stopped = std::get_if<gate::Stopped>(&v)) return std::unexpected(stopped->refusal);
  return gate::passed(v);
}

// Returns whether a form passed together with the form that was tested, so the caller must keep
// the returned expression and not its own F. If the normalized form fails, the original still gets
// its chance; if the two are the same node, one check is enough.
std::expected<std::pair<bool, ExprId>, budget::BudgetError> verify_with_torsion_form_or_stop(ExprId F, ExprId f,
                                                                                              ExprId R, ExprId x,
                                                                                              ExprPool& pool) {
  // F on the curve y² = R first; that form is kept when it differs and
  // verifies.
  const std::expected<ExprId, budget::BudgetError> normal = jacobian_torsion::normalize_on_curve(F, R, x, pool);
  if (!normal) return std::unexpected(normal.error());
  const auto G = rules::simplified_or_stop(*normal, pool);
  if (!G) return std::unexpected(G.error());
  if (*G != F) {
    const auto on_curve = verify_on_real_line_or_stop(*G, f, R, x, pool);
    if (!on_curve) return std::unexpected(on_curve.error());
    if (*on_curve) return std::pair{true, *G};
  }
  const auto as_is = verify_on_real_line_or_stop(F, f, R, x, pool);
  if (!as_is) return std::unexpected(as_is.error());
  return std::pair{*as_is, F};
}


// --- helpers of the routes ------------------------------------------------------------------------
std::expected<std::optional<ExprId>, integrate::IntegrationError> integrate_by_terms(ExprId h, ExprId t,
                                                                                     ExprPool& pool) {
  std::vector<ExprId> terms;
  if (pool.kind(h) == Kind::Add) terms.assign(pool.node(h).args().begin(), pool.node(h).args().end());
  else terms.push_back(h);
  std::vector<ExprId> out;
  for (ExprId term : terms) {
    if (auto b = subst::detail::budget_stop()) return std::unexpected(*b);
    std::vector<ExprId> factors;
    if (pool.kind(term) == Kind::Mul) factors.assign(pool.node(term).args().begin(), pool.node(term).args().end());
    else factors.push_back(term);
    auto [deps, consts] = partition_by_free_symbol(factors, t, pool);
    // A term without t integrates to itself times t, so the constant c becomes c·t.
    if (deps.empty()) {
      consts.push_back(t);
      out.push_back(pool.mul(std::move(consts)));
      continue;
    }
    const ExprId P = deps.size() == 1 ? deps[0] : pool.mul(deps);
    auto fr = ratfn::expr_to_qx_fraction_or_refusal(P, t, pool, rational_integrate::kQxFractionRules);
    if (!fr) {
      if (const budget::BudgetError* stop = fr.error().budget_refusal())
        return std::unexpected(integrate::IntegrationError::stopped(*stop));
      return std::nullopt;
    }
    const RatUniPoly n = qgcd::trimmed(fr->num), d = qgcd::trimmed(fr->den);
    // The factor is rebuilt as one numerator over one denominator, so the nested integrator gets a
    // plain rational function whatever shape the rewriting left behind.
    const ExprId rf = pool.mul({qgcd::to_expr(n, t, pool),
                                pool.pow(qgcd::to_expr(d, t, pool), pool.integer_i32(-1))});
    auto nested = subst::detail::integrate_under(rf, t, rootsum_policy::current(), pool);
    if (nested.budget) return std::unexpected(*nested.budget);
    if (!nested.value) return std::nullopt;
    consts.push_back(nested.value->value);
    out.push_back(pool.mul(std::move(consts)));
  }
  return out.size() == 1 ? out[0] : pool.add(std::move(out));
}

// Sums c_k·J_k, where J_k is the integral of w^k/s and s = sqrt(rho - w²). The table starts with
// J_0 = asin(w/sqrt(rho)) and J_1 = -s, then uses J_k = -w^(k-1)·s/k + rho·(k-1)/k·J_(k-2). For k
// = 2 this is -w·s/2 + (rho/2)·J_0. The table has K + 1 entries, so the caller must bound the
// powers.
ExprId arcsin_antiderivative(const std::vector<std::pair<uint64_t, ExprId>>& coefficients, ExprId w, ExprId s,
                             const Rational& rho, ExprPool& pool) {
  uint64_t K = 0;
  for (const auto& [k, c] : coefficients) K = std::max(K, k);
  std::vector<ExprId> J(K + 1);
  J[0] = pool.func("asin", {pool.mul({w, pool.pow(sqrt_of(pool, num(pool, rho)), pool.integer_i32(-1))})});
  if (K >= 1) J[1] = pool.mul({pool.integer_i32(-1), s});
  for (uint64_t k = 2; k <= K; ++k) {
    const Rational kk(static_cast<long>(k), 1);
    J[k] = pool.add({pool.mul({num(pool, Rational(-1, static_cast<long>(k))),
                               pool.pow(w, pool.integer_i64(static_cast<int64_t>(k - 1))), s}),
                     pool.mul({num(pool, rho * Rational(static_cast<long>(k - 1), static_cast<long>(k))), J[k - 2]})});
  }
  std::vector<ExprId> terms;
  for (const auto& [k, c] : coefficients) terms.push_back(pool.mul({c, J[k]}));
  // With no coefficients the integrand was zero, and 0 is an antiderivative of it.
  if (terms.empty()) return pool.integer_i32(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

// The flag tells whether the expression may be used: true with e itself when there is no root sum,
// true with the expanded form, or false with e when a root sum could not be written out.
std::expected<std::pair<bool, ExprId>, integrate::IntegrationError> expand_rootsums(ExprId e, ExprPool& pool) {
  const auto has = rootsum_expand::contains_root_sum_or_stop(e, pool);
  if (!has) return std::unexpected(integrate::IntegrationError::stopped(has.error()));
  if (!*has) return std::pair{true, e};
  const auto e1 = rootsum_expand::expand_root_sums_or_stop(e, pool);
  if (!e1) return std::unexpected(integrate::IntegrationError::stopped(e1.error()));
  if (!*e1) return std::pair{false, e};
  auto r = subst::detail::simplified_or_stop(**e1, pool);
  if (!r) return std::unexpected(r.error());
  // The result is simplified again after each of the two passes, so collecting like terms starts
  // from reduced square-root powers.
  r = subst::detail::simplified_or_stop(rootsum_expand::reduce_sqrt_powers(*r, pool), pool);
  if (!r) return std::unexpected(r.error());
  r = subst::detail::simplified_or_stop(rootsum_expand::collect_like_terms(*r, pool), pool);
  if (!r) return std::unexpected(r.error());
  return std::pair{true, *r};
}

// --- the routes -----------------------------------------------------------------------------------
std::optional<IntegralResult> genus0_parametrize(ExprId f, ExprId x, ExprPool& pool) {
  if (subst::detail::too_deep_or_nested(f, pool)) return std::nullopt;
  if (auto b = subst::detail::budget_stop()) return std::unexpected(*b);
  const auto found = single_radical_or_stop(f, x, pool);
  if (!found) return std::unexpected(integrate::IntegrationError::stopped(found.error()));
  const std::optional<Radical>& rad = *found;
  if (!rad || rad->index < 2 || rad->index > kMaxRadicalIndex) return std::nullopt;
  auto fr = ratfn::expr_to_qx_fraction_or_refusal(rad->radicand, x, pool, rational_integrate::kQxFractionRules);
  if (!fr) {
    if (const budget::BudgetError* stop = fr.error().budget_refusal())
      return std::unexpected(integrate::IntegrationError::stopped(*stop));
    return std::nullopt;
  }
  const RatUniPoly N = qgcd::trimmed(fr->num), D = qgcd::trimmed(fr->den);
  // Both parts may have degree one at most, and at least one must depend on x; a zero numerator is
  // turned away as well.
  if (N.empty() || D.empty() || N.size() > 2 || D.size() > 2 || (N.size() < 2 && D.size() < 2)) return std::nullopt;
  const Rational a0 = N[0], a1 = N.size() > 1 ? N[1] : Rational(0, 1);
  const Rational b0 = D[0], b1 = D.size() > 1 ? D[1] : Rational(0, 1);
  // A constant ratio (a1 b0 = a0 b1) has no inverse.
  if ((a1 * b0 - a0 * b1).is_zero()) return std::nullopt;
  const ExprId s = subst::detail::real_symbol(pool, "$param_s$");
  const ExprId Q = pool.pow(s, pool.integer_i64(static_cast<int64_t>(rad->index)));
  // Solving s^n·(b1·x + b0) = a1·x + a0 for x gives (a0 - b0·Q)/(b1·Q - a1) with Q = s^n. For x +
  // 1 this is (1 - Q)/(-1) = Q - 1.
  const ExprId xs = pool.mul({affine_in(pool, Q, -b0, a0), pool.pow(affine_in(pool, Q, b1, -a1), pool.integer_i32(-1))});
  const auto rewritten = rewrite_in_parameter_or_stop(f, x, N, D, rad->index, s, xs, pool);
  if (!rewritten) return std::unexpected(integrate::IntegrationError::stopped(rewritten.error()));
  const std::optional<ExprId>& g = *rewritten;
  if (!g) return std::nullopt;
  const SubstMap back{{s, pool.pow(rad->radicand, pool.rational_i32(1, static_cast<int32_t>(rad->index)))}};
  return common_tail("algebraic_genus0_parametrize", f, x, rad->radicand, *g, xs, s, back, nullptr, false,
                     Verify::RealLine, pool);
}

// Covers a quadratic that opens downwards. Completing the square gives R = A·(rho - w²) with w = x
// - x0, so sqrt(R) = amp·s with amp = sqrt(A) and s = sqrt(rho - w²). The integral is then
// assembled from arcsin_antiderivative without a nested integration.
std::optional<IntegralResult> arcsin_quadratic(ExprId f, ExprId x, ExprPool& pool) {
  if (subst::detail::too_deep_or_nested(f, pool)) return std::nullopt;
  if (auto b = subst::detail::budget_stop()) return std::unexpected(*b);
  const auto read = quadratic(f, x, pool);
  if (!read) return std::unexpected(read.error());
  const std::optional<Quadratic>& q = *read;
  if (!q) return std::nullopt;
  const Rational &c0 = q->c, &c1 = q->b, &c2 = q->a;
  if (c2.sign() >= 0) return std::nullopt;
  const Rational A = -c2;
  // For R = 3 + 2x - x² these lines give A = 1, x0 = -2/(-2) = 1 and rho = (3 + 1)/1 = 4, that is
  // R = 4 - (x - 1)².
  const Rational x0 = -c1 / (Rational(2, 1) * c2);
  const Rational rho = (c0 - c1 * c1 / (Rational(4, 1) * c2)) / A;
  // With rho at or below zero, R is not positive for any real x, so there is no interval on which
  // to integrate.
  if (rho.sign() <= 0) return std::nullopt;
  const ExprId w = subst::detail::real_symbol(pool, "$arcsin_w$");
  const ExprId s = subst::detail::real_symbol(pool, "$arcsin_s$");
  const ExprId amp = subst::detail::real_symbol(pool, "$arcsin_amp$");
  const auto rewritten = rewrite_amplitude_or_stop(f, x, q->N, amp, s, pool.add({w, num(pool, x0)}), pool);
  if (!rewritten) return std::unexpected(integrate::IntegrationError::stopped(rewritten.error()));
  const std::optional<ExprId>& g = *rewritten;
  if (!g) return std::nullopt;
  // arcsin_antiderivative expects the integrand in the form h/s, so h is g·s. For f = sqrt(R) this
  // gives amp·s², which the next step turns into amp·(rho - w²), a polynomial in w.
  auto hs = subst::detail::simplified_or_stop(pool.mul({*g, s}), pool);
  if (!hs) return std::unexpected(hs.error());
  hs = subst::detail::simplified_or_stop(
      reduce_even_powers(*hs, s,
                         pool.add({num(pool, rho), pool.mul({pool.integer_i32(-1), pool.pow(w, pool.integer_i32(2))})}),
                         pool),
      pool);
  if (!hs) return std::unexpected(hs.error());
  const ExprId h = *hs;
  // A remaining s is an odd power that could not be reduced. This happens for x + sqrt(R), where
  // the rational part x gets multiplied by s.
  if (pool.contains_free(h, s)) return std::nullopt;
  auto C = radical_subst::coefficients_in(h, w, pool);
  // h must be a polynomial in w of limited degree; the last key of the map is its highest power
  // and fixes the size of the table of J_k.
  if (!C || C->empty() || C->rbegin()->first > kMaxArcsinPower) return std::nullopt;
  std::vector<std::pair<uint64_t, ExprId>> coeffs;
  for (const auto& [k, c] : *C) {
    const auto cs = subst::detail::simplified_or_stop(c, pool);
    if (!cs) return std::unexpected(cs.error());
    // Coefficients that cancel exactly are dropped, so they do not add empty terms or lengthen the
    // recurrence.
    if (!gate::is_exact_zero(*cs, pool)) coeffs.emplace_back(k, *cs);
  }
  const ExprId G = arcsin_antiderivative(coeffs, w, s, rho, pool);
  // The substitution undoes the scaling: w returns to x - x0, amp to sqrt(A), and s to
  // sqrt(R)/sqrt(A), so that amp·s is sqrt(R) again.
  const ExprId sqA = sqrt_of(pool, num(pool, A));
  const SubstMap back{{w, pool.add({x, num(pool, -x0)})},
                      {amp, sqA},
                      {s, pool.mul({sqrt_of(pool, q->R), pool.pow(sqA, pool.integer_i32(-1))})}};
  const auto F_or_stop = subst::detail::simplified_or_stop(pool.substitute(G, back), pool);
  if (!F_or_stop) return std::unexpected(F_or_stop.error());
  const ExprId F = *F_or_stop;
  const auto ok_or_stop = verify_on_real_line_or_stop(F, f, q->R, x, pool);
  if (!ok_or_stop) return std::unexpected(integrate::IntegrationError::stopped(ok_or_stop.error()));
  if (!*ok_or_stop) return std::nullopt;
  return solved("algebraic_arcsin_quadratic", f, F);
}

// Applies when a or c is the square of a rational number, so that x and sqrt(R) are both rational
// in t with rational coefficients. The case of a is tried first; if neither is a square the route
// declines, and the two routes below cover further quadratics.
std::optional<IntegralResult> genus0_euler(ExprId f, ExprId x, ExprPool& pool) {
  if (subst::detail::too_deep_or_nested(f, pool)) return std::nullopt;
  if (auto b = subst::detail::budget_stop()) return std::unexpected(*b);
  const auto read = quadratic(f, x, pool);
  if (!read) return std::unexpected(read.error());
  const std::optional<Quadratic>& q = *read;
  if (!q) return std::nullopt;
  const ExprId t = subst::detail::real_symbol(pool, "$euler_t$");
  const ExprId t2 = pool.pow(t, pool.integer_i32(2));
  const ExprId sq = sqrt_of(pool, q->R);
  ExprId xt = 0, yt = 0;
  SubstMap back;
  if (auto r = radical_subst::rational_sqrt(q->a)) {
    // √R = t − r·x.
    xt = pool.mul({pool.add({t2, num(pool, -q->c)}),
                   pool.pow(pool.add({pool.mul({num(pool, Rational(2, 1) * *r), t}), num(pool, q->b)}),
                            pool.integer_i32(-1))});
    const auto y = subst::detail::simplified_or_stop(pool.add({t, pool.mul({num(pool, -*r), xt})}), pool);
    if (!y) return std::unexpected(y.error());
    yt = *y;
    back = SubstMap{{t, pool.add({sq, pool.mul({num(pool, *r), x})})}};
  } else if (auto qq = radical_subst::rational_sqrt(q->c)) {
    // √R = x·t + q.
    xt = pool.mul({pool.add({pool.mul({num(pool, Rational(2, 1) * *qq), t}), num(pool, -q->b)}),
                   pool.pow(pool.add({num(pool, q->a), pool.mul({pool.integer_i32(-1), t2})}), pool.integer_i32(-1))});
    const auto y = subst::detail::simplified_or_stop(pool.add({pool.mul({xt, t}), num(pool, *qq)}), pool);
    if (!y) return std::unexpected(y.error());
    yt = *y;
    back = SubstMap{{t, pool.mul({pool.add({sq, num(pool, -*qq)}), pool.pow(x, pool.integer_i32(-1))})}};
  } else {
    return std::nullopt;
  }
  const auto rewritten = rewrite_euler_or_stop(f, x, q->N, yt, xt, pool);
  if (!rewritten) return std::unexpected(integrate::IntegrationError::stopped(rewritten.error()));
  const std::optional<ExprId>& g = *rewritten;
  if (!g) return std::nullopt;
  return common_tail("algebraic_genus0_euler", f, x, q->R, *g, xt, t, back, nullptr, false, Verify::TorsionForm,
                     pool);
}

// Takes a quadratic with a > 0 even if sqrt(a) is irrational. The symbol sigma stands for sqrt(a)
// throughout the integration, so the rational functions in t keep rational coefficients; its value
// is put in at the very end.
std::optional<IntegralResult> genus0_euler_general(ExprId f, ExprId x, ExprPool& pool) {
  if (subst::detail::too_deep_or_nested(f, pool)) return std::nullopt;
  if (auto b = subst::detail::budget_stop()) return std::unexpected(*b);
  const auto read = quadratic(f, x, pool);
  if (!read) return std::unexpected(read.error());
  const std::optional<Quadratic>& q = *read;
  if (!q || q->a.sign() <= 0) return std::nullopt;
  // Writes R/a as (x + hh)² + m. For 2x² + 4x + 4, hh = 4/4 = 1 and m = 2 - 16/16 = 1, which
  // matches 2·((x + 1)² + 1).
  const Rational hh = q->b / (Rational(2, 1) * q->a);
  const Rational m = q->c / q->a - q->b * q->b / (Rational(4, 1) * q->a * q->a);
  const ExprId t = subst::detail::real_symbol(pool, "$euler_t$");
  const ExprId sigma = subst::detail::real_symbol(pool, "$euler_sqrt_a$");
  const ExprId t2 = pool.pow(t, pool.integer_i32(2));
  const ExprId inv2t = pool.pow(pool.mul({pool.integer_i32(2), t}), pool.integer_i32(-1));
  // With t = (x + hh) + sqrt(R)/sigma, the product of t and its conjugate is -m. That gives x + hh
  // = (t² - m)/(2t), and for sqrt(R)/sigma the matching (t² + m)/(2t), which is st.
  const auto xt_or_stop =
      subst::detail::simplified_or_stop(pool.add({pool.mul({pool.add({t2, num(pool, -m)}), inv2t}), num(pool, -hh)}), pool);
  if (!xt_or_stop) return std::unexpected(xt_or_stop.error());
  const ExprId xt = *xt_or_stop;
  const ExprId st = pool.mul({pool.add({t2, num(pool, m)}), inv2t});
  const auto rewritten = rewrite_amplitude_or_stop(f, x, q->N, sigma, st, xt, pool);
  if (!rewritten) return std::unexpected(integrate::IntegrationError::stopped(rewritten.error()));
  const std::optional<ExprId>& g = *rewritten;
  if (!g) return std::nullopt;
  // This map still contains sigma, so it must be applied before back2. Integration by terms is
  // requested because sigma appears as a constant factor in the terms.
  const SubstMap back{{t, pool.add({x, num(pool, hh), pool.mul({sqrt_of(pool, q->R), pool.pow(sigma, pool.integer_i32(-1))})})}};
  const SubstMap back2{{sigma, sqrt_of(pool, num(pool, q->a))}};
  return common_tail("algebraic_genus0_euler_general", f, x, q->R, *g, xt, t, back, &back2, true,
                     Verify::TorsionForm, pool);
}

// Uses a rational point (x0, y0) on y² = R and the lines through it: the slope t fixes the second
// intersection, so x and y become rational in t. This reaches cases such as 2x² - 1, where neither
// a = 2 nor c = -1 is a rational square but (1, 1) lies on the curve.
std::optional<IntegralResult> genus0_euler_conic_point(ExprId f, ExprId x, ExprPool& pool) {
  if (subst::detail::too_deep_or_nested(f, pool)) return std::nullopt;
  if (auto b = subst::detail::budget_stop()) return std::unexpected(*b);
  const auto read = quadratic(f, x, pool);
  if (!read) return std::unexpected(read.error());
  const std::optional<Quadratic>& q = *read;
  if (!q) return std::nullopt;
  const Rational delta = q->b * q->b - Rational(4, 1) * q->a * q->c;
  // With a zero discriminant R is a constant times a square, and the curve falls apart into lines
  // instead of being a conic.
  if (delta.is_zero()) return std::nullopt;
  auto pt = radical_subst::conic_rational_point(q->a, q->b, q->c, delta);
  if (!pt) return std::nullopt;
  const auto& [x0, y0] = *pt;
  const ExprId t = subst::detail::real_symbol(pool, "$euler_t$");
  const ExprId t2 = pool.pow(t, pool.integer_i32(2));
  // Putting y = y0 + t·(x - x0) into y² = R and removing the known root x0 gives x = (x0·t² -
  // 2·y0·t + a·x0 + b)/(t² - a). For 2x² - 1 and the point (1, 1), t = 0 gives x = 2/(-2) = -1,
  // where R is 1 and y = y0 = 1 as expected.
  const auto xt_or_stop = subst::detail::simplified_or_stop(
      pool.mul({pool.add({pool.mul({num(pool, x0), t2}), num(pool, q->a * x0 + q->b),
                          pool.mul({num(pool, Rational(-2, 1) * y0), t})}),
                pool.pow(pool.add({t2, num(pool, -q->a)}), pool.integer_i32(-1))}),
      pool);
  if (!xt_or_stop) return std::unexpected(xt_or_stop.error());
  const ExprId xt = *xt_or_stop;
  const auto yt_or_stop =
      subst::detail::simplified_or_stop(pool.add({num(pool, y0), pool.mul({t, pool.add({xt, num(pool, -x0)})})}), pool);
  if (!yt_or_stop) return std::unexpected(yt_or_stop.error());
  const ExprId yt = *yt_or_stop;
  // The slope of the line through (x0, y0) and (x, sqrt(R)), which undoes the substitution.
  const SubstMap back{{t, pool.mul({pool.add({sqrt_of(pool, q->R), num(pool, -y0)}),
                                    pool.pow(pool.add({x, num(pool, -x0)}), pool.integer_i32(-1))})}};
  const auto rewritten = rewrite_euler_or_stop(f, x, q->N, yt, xt, pool);
  if (!rewritten) return std::unexpected(integrate::IntegrationError::stopped(rewritten.error()));
  const std::optional<ExprId>& g = *rewritten;
  if (!g) return std::nullopt;
  return common_tail("algebraic_genus0_euler_conic_point", f, x, q->R, *g, xt, t, back, nullptr, false,
                     Verify::TorsionForm, pool);
}

}  // namespace tessaryn::parametrize
