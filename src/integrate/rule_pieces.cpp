// Pieces of the rule integrator that do not depend on its recursion: the
// trigonometric rules (reciprocal squares, linearisation of products and
// powers), the reduction formulas of secant and cosecant powers, the
// polynomial-times-trig and inverse-trig integrations by parts, the
// Weierstrass substitution and the splits of factor lists by dependence.
#include <map>
#include <unordered_map>

#include "budget/budget.h"
#include "diff/diff.h"
#include "integrate/check.h"
#include "integrate/engine.h"
#include "kernel/walk.h"
#include "simplify/engine.h"
#include "simplify/expanded.h"

namespace tessaryn::integrate {
namespace {

// Per-thread marker, raised and lowered by InverseTrigByPartsScope and read through
// inverse_trig_by_parts_active. Work on one thread does not see a scope opened on another.
thread_local bool t_inverse_trig_by_parts_active = false;

ExprId num(ExprPool& p, int v) { return p.integer_i32(v); }
ExprId fn(ExprPool& p, std::string_view name, ExprId a) { return p.func(name, {a}); }

bool is_unary(const ExprPool& pool, ExprId e, std::string_view name) {
  const ExprData& d = pool.node(e);
  return d.kind() == Kind::Func && d.args().size() == 1 && d.name() == name;
}

ExprId rational_node(ExprPool& p, const Rational& q) { return p.rational_from_parts(q.num(), q.den()); }

// The sign of the leading numeric coefficient of a (simplified) argument:
// a number's own sign, the sign of the variable's coefficient when that is a
// number, else the sign of a numeric factor of a product; +1 otherwise.
int leading_sign(ExprId w, ExprId var, ExprPool& pool) {
  // Zero means either "not a number" or the number zero. Neither decides the sign, so the search
  // goes on, and a plain 0 ends at the final +1.
  auto number_sign = [&](ExprId e) -> int {
    const ExprData& d = pool.node(e);
    if (d.kind() == Kind::Integer) return d.integer().sign();
    if (d.kind() == Kind::Rational) return d.rational().sign();
    return 0;
  };
  if (int s = number_sign(w)) return s;
  if (auto ab = linear_coefficients(w, var, pool)) {
    if (int s = number_sign(ab->first)) return s;
    // The coefficient is symbolic, so its own factors are searched next. With w = −2·a·x + b the
    // coefficient −2·a yields −1 through its factor −2, while a coefficient that is itself a sum
    // falls through to +1.
    w = ab->first;
  }
  const ExprData& d = pool.node(w);
  if (d.kind() == Kind::Mul)
    for (ExprId f : d.ids())
      if (int s = number_sign(f)) return s;
  return 1;
}

// w = a·var + b collected term by term (a sum may hold several multiples
// of var, as x + (−1)·a·x does), rebuilt as a single multiple plus the rest:
// the form integrate_trig_term reads. w unchanged when it is not linear. The
// budget's stop of the simplifications is the error.
std::expected<ExprId, budget::BudgetError> collect_linear(ExprId w, ExprId var, ExprPool& pool) {
  if (pool.kind(w) != Kind::Add) return w;
  // a gathers the coefficients of var and b the terms free of it. For x + c·x + 3 they become {1,
  // c} and {3}, and the result is (1 + c)·x + 3.
  std::vector<ExprId> a, b;
  for (ExprId t : pool.node(w).ids()) {
    if (!pool.contains_free(t, var)) {
      b.push_back(t);
      continue;
    }
    if (t == var) {
      a.push_back(num(pool, 1));
      continue;
    }
    // A term that depends on var but is neither var nor a product, such as x² or sin(x), makes the
    // sum nonlinear, and the input goes back as it came.
    if (pool.kind(t) != Kind::Mul) return w;
    std::vector<ExprId> rest;
    bool seen = false;
    for (ExprId f : pool.node(t).ids()) {
      // Only the first occurrence of var is taken out. A second one stays in rest, where the test
      // on c below finds it and rejects the term as nonlinear.
      if (f == var && !seen) seen = true;
      else rest.push_back(f);
    }
    const ExprId c = rest.empty() ? num(pool, 1) : rest.size() == 1 ? rest[0] : pool.mul(rest);
    if (!seen || pool.contains_free(c, var)) return w;
    a.push_back(c);
  }
  // With fewer than two multiples there is nothing to merge, so the id of w is kept and no
  // simplification is spent.
  if (a.size() < 2) return w;
  // The coefficient sum may simplify to zero, as for x + (−1)·x. The product with var is then
  // 0·var, which is left to the closing simplification.
  const auto ca = rules::simplified_or_stop(pool.add(a), pool);
  if (!ca) return std::unexpected(ca.error());
  std::vector<ExprId> parts{pool.mul({*ca, var})};
  parts.insert(parts.end(), b.begin(), b.end());
  return rules::simplified_or_stop(pool.add(parts), pool);
}

// A trig entry of a product: sin(v) or cos(v) with v linear in var.
struct TrigEntry {
  // False means cosine; there is no third case, because trig_entry rejects every other function
  // name.
  bool is_sin;
  ExprId arg;
};

// Matches a bare sine or cosine only. Powers are unwrapped by linearize_trig_product, which passes
// the base here and repeats the entry.
std::optional<TrigEntry> trig_entry(ExprId f, ExprId var, ExprPool& pool) {
  const bool s = is_unary(pool, f, "sin");
  if (!s && !is_unary(pool, f, "cos")) return std::nullopt;
  const ExprId v = pool.node(f).args()[0];
  if (!linear_coefficients(v, var, pool)) return std::nullopt;
  return TrigEntry{s, v};
}

}  // namespace

// ---------------------------------------------------------------------------

ExprId integrate_trig_term(ExprId k, bool is_sin, ExprId w, ExprId var, ExprPool& pool) {
  // For w = a·var + b the chain rule leaves a factor 1/a: k = 3 with sin(2x + 1) gives
  // −3·(1/2)·cos(2x + 1). Where linear_coefficients gives nothing, w is taken as free of var and
  // the answer is k·f(w)·var, so a w that depends on var nonlinearly must not be passed in.
  if (auto ab = linear_coefficients(w, var, pool)) {
    if (is_sin) return pool.mul({num(pool, -1), k, build::recip(ab->first, pool), fn(pool, "cos", w)});
    return pool.mul({k, build::recip(ab->first, pool), fn(pool, "sin", w)});
  }
  return pool.mul({k, fn(pool, is_sin ? "sin" : "cos", w), var});
}

// An empty optional means that the rule does not apply, while the error carries a budget stop;
// callers have to keep the two apart. The product is first turned into a sum of single sines and
// cosines, and each of these is then integrated by integrate_trig_term.
MaybeAntiderivative linearize_trig_product(ExprId expr, ExprId var, ExprPool& pool, std::size_t max_entries) {
  const ExprData& d = pool.node(expr);
  if (d.kind() != Kind::Mul && d.kind() != Kind::Pow) return std::optional<ExprId>{};
  std::vector<ExprId> factors;
  if (d.kind() == Kind::Mul) factors.assign(d.ids().begin(), d.ids().end());
  else factors.push_back(expr);
  std::vector<ExprId> coefficient;
  std::vector<TrigEntry> entries;
  for (ExprId f : factors) {
    // Factors free of var take no part in the linearisation; they are multiplied back onto each
    // term at the end.
    if (!pool.contains_free(f, var)) {
      coefficient.push_back(f);
      continue;
    }
    if (auto t = trig_entry(f, var, pool)) {
      entries.push_back(*t);
    } else {
      const ExprData& fd = pool.node(f);
      if (fd.kind() != Kind::Pow) return std::optional<ExprId>{};
      const auto n = build::small_integer(fd.exp(), pool);
      auto t2 = trig_entry(fd.base(), var, pool);
      // The exponent is compared with max_entries before any entry is pushed, so a huge power is
      // refused without being unrolled. Zero, negative and non-integer exponents are refused too.
      if (!n || *n < 1 || static_cast<std::uint64_t>(*n) > max_entries || !t2) return std::optional<ExprId>{};
      // cos(x)^3 becomes three equal entries. The loop may run one past the limit, which is what
      // lets the size test after it notice the excess.
      for (std::int64_t i = 0; i < *n && entries.size() <= max_entries; ++i) entries.push_back(*t2);
    }
    if (entries.size() > max_entries) return std::optional<ExprId>{};
  }
  // A product needs two entries to be linearised; a lone sine or cosine with a coefficient is
  // declined.
  if (entries.size() < 2) return std::optional<ExprId>{};

  // Terms q·kind(w) keyed by (kind, w); arguments are kept with a
  // non-negative leading coefficient (cos(-w) = cos(w), sin(-w) = -sin(w)),
  // so equal terms meet and merge.
  using Key = std::pair<bool, ExprId>;
  // The running sum starts as 1·cos(0), the empty product, and is multiplied by one entry per
  // round. For sin(x)·cos(x) the first round gives ½sin(x) − ½sin(−x) = sin(x), and the second
  // gives ½sin(2x) + ½sin(0), whose last term is dropped. Each round can double the number of
  // terms, hence the limit on entries.
  std::map<Key, Rational> terms{{Key{false, num(pool, 0)}, Rational(1, 1)}};
  const Rational half(1, 2);
  for (const TrigEntry& e : entries) {
    if (auto s = budget::poll(); !s) return std::unexpected(IntegrationError::stopped(s.error()));
    std::map<Key, Rational> next;
    // w simplified and collected (collect_linear), or the stop.
    auto collected = [&](ExprId w) -> std::expected<ExprId, budget::BudgetError> {
      const auto ws = rules::simplified_or_stop(w, pool);
      if (!ws) return std::unexpected(ws.error());
      return collect_linear(*ws, var, pool);
    };
    // Adds q·sin(w0) or q·cos(w0) to the next sum. The argument is simplified before it is tested,
    // so that x + (−1)·x can show up as the integer 0 and the zero sine be dropped; a zero cosine
    // is kept, since it is the constant part.
    auto put = [&](bool is_sin, ExprId w0, Rational q) -> budget::CheckResult {
      auto w = collected(w0);
      if (!w) return std::unexpected(w.error());
      const ExprData& wd = pool.node(*w);
      if (wd.kind() == Kind::Integer && wd.integer().is_zero() && is_sin) return {};  // sin(0) = 0
      if (leading_sign(*w, var, pool) < 0) {
        // The negated argument is simplified and collected again because the map compares ids:
        // only the same normal form lands in the same slot. A sine flips its weight, so −½·sin(−x)
        // is stored as +½·sin(x); a cosine keeps its weight.
        w = collected(pool.mul({num(pool, -1), *w}));
        if (!w) return std::unexpected(w.error());
        if (is_sin) q = -q;
      }
      Rational& slot = next[Key{is_sin, *w}];
      slot += q;
      return {};
    };
    for (const auto& [key, k] : terms) {
      const auto [w_sin, w] = key;
      const ExprId sum = pool.add({w, e.arg});
      const ExprId dif = pool.add({w, pool.mul({num(pool, -1), e.arg})});
      const Rational h = k * half;
      // Each product gives two terms. The second is put only if the first succeeded, and the first
      // result is tested first below, so the stop that is reported is the one that came first.
      budget::CheckResult first, second;
      if (!w_sin && !e.is_sin) {  // cos·cos = ½cos(w−v) + ½cos(w+v)
        first = put(false, dif, h);
        if (first) second = put(false, sum, h);
      } else if (w_sin && e.is_sin) {  // sin·sin = ½cos(w−v) − ½cos(w+v)
        first = put(false, dif, h);
        if (first) second = put(false, sum, -h);
      } else if (w_sin) {  // sin(w)·cos(v) = ½sin(w+v) + ½sin(w−v)
        first = put(true, sum, h);
        if (first) second = put(true, dif, h);
      } else {  // cos(w)·sin(v) = ½sin(w+v) − ½sin(w−v)
        first = put(true, sum, h);
        if (first) second = put(true, dif, -h);
      }
      if (!first) return std::unexpected(IntegrationError::stopped(first.error()));
      if (!second) return std::unexpected(IntegrationError::stopped(second.error()));
    }
    terms.clear();
    // Terms that cancelled are removed here, so later rounds do not expand them again.
    for (auto& [key, q] : next)
      if (!q.is_zero()) terms.emplace(key, q);
  }
  const ExprId c = coefficient.empty() ? num(pool, 1) : coefficient.size() == 1 ? coefficient[0] : pool.mul(coefficient);
  std::vector<ExprId> parts;
  for (const auto& [key, q] : terms) {
    const ExprId k = pool.mul({c, rational_node(pool, q)});
    parts.push_back(integrate_trig_term(k, key.first, key.second, var, pool));
  }
  // No term is left when everything cancelled. The integrand is then zero and 0 is an
  // antiderivative of it.
  if (parts.empty()) return num(pool, 0);
  return parts.size() == 1 ? parts[0] : pool.add(parts);
}

// Reads a single power node, so a square with a constant factor in front does not match. The
// argument has to be linear in var, and its coefficient a divides the result: cos(2x + 1)^(−2)
// gives tan(2x + 1)·(1/2).
std::optional<ExprId> trig_reciprocal_square(ExprId expr, ExprId var, ExprPool& pool) {
  const ExprData& d = pool.node(expr);
  if (d.kind() != Kind::Pow) return std::nullopt;
  const auto k = build::small_integer(d.exp(), pool);
  if (!k) return std::nullopt;
  const ExprData& td = pool.node(d.base());
  if (td.kind() != Kind::Func || td.args().size() != 1) return std::nullopt;
  const ExprId u = td.args()[0];
  const auto ab = linear_coefficients(u, var, pool);
  if (!ab) return std::nullopt;
  const ExprId a = ab->first;
  if (td.name() == "cos" && *k == -2) return pool.mul({fn(pool, "tan", u), build::recip(a, pool)});
  // The antiderivative is −cot(u)/a, written with cosine over sine.
  if (td.name() == "sin" && *k == -2)
    return pool.mul({num(pool, -1), build::recip(a, pool), fn(pool, "cos", u), build::recip(fn(pool, "sin", u), pool)});
  // Uses tan² = 1/cos² − 1: the first part integrates to tan(u)/a and the −1 to −var, which
  // carries no factor 1/a.
  if (td.name() == "tan" && *k == 2)
    return pool.add({pool.mul({fn(pool, "tan", u), build::recip(a, pool)}), pool.mul({num(pool, -1), var})});
  return std::nullopt;
}

// Tries the reciprocal squares first, then the linearisation, and checks each candidate against
// expr. Any verdict other than Failed accepts it. A failed square does not end the search, whereas
// a failed linearisation gives no answer.
MaybeRuleAnswer trig_rules(ExprId expr, ExprId var, ExprPool& pool) {
  // The check answers the budget's stop when it cuts the check short.
  if (auto F = trig_reciprocal_square(expr, var, pool)) {
    const auto verdict = antiderivative_verdict_or_stop(*F, expr, var, pool);
    if (!verdict) return std::unexpected(IntegrationError::stopped(verdict.error()));
    if (*verdict != Verdict::Failed) return RuleAnswer{"int_trig_reciprocal_sq", *F};
  }
  if (auto s = budget::poll(); !s) return std::unexpected(IntegrationError::stopped(s.error()));
  const MaybeAntiderivative F = linearize_trig_product(expr, var, pool);
  if (!F) return std::unexpected(F.error());
  if (!*F) return std::optional<RuleAnswer>{};
  const auto verdict = antiderivative_verdict_or_stop(**F, expr, var, pool);
  if (!verdict) return std::unexpected(IntegrationError::stopped(verdict.error()));
  if (*verdict != Verdict::Failed) return RuleAnswer{"int_trig_linearize", **F};
  return std::optional<RuleAnswer>{};
}

// Antiderivative of 1/sin(u)^n with respect to u, so a factor 1/a for u = a·var + b is left to the
// caller. n must be at least 1: the recursion lowers it by two and stops only at 1 or 2. For n = 3
// the result is −½·cos(u)·sin(u)^(−2) + ½·log((1 − cos(u))/sin(u)).
ExprId csc_power_antiderivative(ExprId u, std::int64_t n, ExprPool& pool) {
  const ExprId s = fn(pool, "sin", u), c = fn(pool, "cos", u);
  if (n == 1)
    return fn(pool, "log", pool.mul({pool.add({num(pool, 1), pool.mul({num(pool, -1), c})}), build::recip(s, pool)}));
  if (n == 2) return pool.mul({num(pool, -1), c, build::recip(s, pool)});
  const ExprId c1 = pool.rational_from_parts(Integer(-1), Integer(n - 1));
  const ExprId c2 = pool.rational_from_parts(Integer(n - 2), Integer(n - 1));
  return pool.add({pool.mul({c1, c, pool.pow(s, pool.integer_i64(1 - n))}),
                   pool.mul({c2, csc_power_antiderivative(u, n - 2, pool)})});
}

// The counterpart for 1/cos(u)^n, with the same need for n ≥ 1 and the same missing factor 1/a.
// For n = 4 it gives (1/3)·sin(u)·cos(u)^(−3) + (2/3)·sin(u)/cos(u).
ExprId sec_power_antiderivative(ExprId u, std::int64_t n, ExprPool& pool) {
  const ExprId s = fn(pool, "sin", u), c = fn(pool, "cos", u);
  if (n == 1) return fn(pool, "log", pool.mul({pool.add({num(pool, 1), s}), build::recip(c, pool)}));
  if (n == 2) return pool.mul({s, build::recip(c, pool)});
  const ExprId c1 = pool.rational_from_parts(Integer(1), Integer(n - 1));
  const ExprId c2 = pool.rational_from_parts(Integer(n - 2), Integer(n - 1));
  return pool.add({pool.mul({c1, s, pool.pow(c, pool.integer_i64(1 - n))}),
                   pool.mul({c2, sec_power_antiderivative(u, n - 2, pool)})});
}

// ∫P sin(u) = −P cos(u)/a + (1/a)∫P′ cos(u); ∫P cos(u) = P sin(u)/a − (1/a)∫P′ sin(u).
MaybeAntiderivative poly_trig_by_parts(ExprId P, bool is_sin, ExprId u, ExprId var, ExprPool& pool) {
  const auto ab = linear_coefficients(u, var, pool);
  if (!ab) return std::optional<ExprId>{};
  const ExprId a = ab->first;
  // Each round lowers the degree of P by one; 4096 rounds bound the work on
  // a polynomial of huge degree (a budget stop also ends it).
  struct Round {
    ExprId P;
    bool is_sin;
  };
  // The rounds are stored going down and combined in a second loop, so a high degree costs no call
  // depth. For x²·sin(x) they are (x², sin), (2x, cos), (2, sin).
  std::vector<Round> rounds;
  ExprId p = P;
  bool s = is_sin;
  for (;;) {
    if (rounds.size() >= 4096) return std::optional<ExprId>{};
    if (auto stop = budget::poll(); !stop) return std::unexpected(IntegrationError::stopped(stop.error()));
    rounds.push_back({p, s});
    // Tested after the push, so the constant polynomial still gets its round; its integral is just
    // P·V and starts the way back. A P that is not a polynomial may never get here, and then the
    // round limit ends the loop.
    if (!pool.contains_free(p, var)) break;
    const auto ps = diff_impl::simplified_derivative_or_stop(p, var, pool);
    if (!ps) return std::unexpected(IntegrationError::stopped(ps.error()));
    // A derivative that could not be formed declines the rule; only a budget stop is an error.
    if (!*ps) return std::optional<ExprId>{};
    p = **ps;
    s = !s;
  }
  // From the last round back: R_i = P_i·V_i ± (1/a)·R_{i+1}.
  std::optional<ExprId> R;
  // Continuing x²·sin(x): the last round gives −2cos(x), the middle one 2x·sin(x) + 2cos(x), and
  // the first −x²·cos(x) + 2x·sin(x) + 2cos(x).
  for (auto it = rounds.rbegin(); it != rounds.rend(); ++it) {
    const ExprId V = it->is_sin ? pool.mul({num(pool, -1), build::recip(a, pool), fn(pool, "cos", u)})
                                : pool.mul({build::recip(a, pool), fn(pool, "sin", u)});
    const ExprId first = pool.mul({it->P, V});
    if (!R) {
      R = first;
      continue;
    }
    const ExprId term = pool.mul({build::recip(a, pool), *R});
    // The sign depends on the function of this round, not of the one after it: plus for sine,
    // minus for cosine.
    R = it->is_sin ? pool.add({first, term}) : pool.add({first, pool.mul({num(pool, -1), term})});
  }
  return R;
}

// --- inverse trigonometric functions by parts ------------------------------------

std::optional<std::pair<std::string_view, std::int64_t>> inverse_trig_power(ExprId f, ExprId var,
                                                                               const ExprPool& pool) {
  // The argument must be var itself, so atan(2·x) does not match. The name comes back as a view,
  // not a copy, and must not outlive the text behind it.
  auto inverse_of_var = [&](ExprId g) -> std::optional<std::string_view> {
    const ExprData& d = pool.node(g);
    if (d.kind() != Kind::Func || d.args().size() != 1 || d.args()[0] != var || !is_inverse_trig_name(d.name()))
      return std::nullopt;
    return d.name();
  };
  // A bare function counts as power 1. Otherwise only a positive integer power is accepted, as
  // inverse_trig_by_parts counts the exponent down to zero.
  if (auto n = inverse_of_var(f)) return std::pair{*n, std::int64_t{1}};
  const ExprData& d = pool.node(f);
  if (d.kind() != Kind::Pow) return std::nullopt;
  const auto m = build::small_integer(d.exp(), pool);
  if (!m || *m < 1) return std::nullopt;
  if (auto n = inverse_of_var(d.base())) return std::pair{*n, *m};
  return std::nullopt;
}

// Gives the derivative with respect to var of the named function applied to var. A name not listed
// here yields nothing, which makes inverse_trig_by_parts decline.
std::optional<ExprId> inverse_trig_derivative(std::string_view name, ExprId var, ExprPool& pool) {
  const ExprId s = pool.pow(var, num(pool, 2));
  const ExprId one_minus = pool.add({num(pool, 1), pool.mul({num(pool, -1), s})});
  if (name == "atan") return build::recip(pool.add({num(pool, 1), s}), pool);
  if (name == "asin") return build::recip(fn(pool, "sqrt", one_minus), pool);
  if (name == "acos") return pool.mul({num(pool, -1), build::recip(fn(pool, "sqrt", one_minus), pool)});
  if (name == "asinh") return build::recip(fn(pool, "sqrt", pool.add({s, num(pool, 1)})), pool);
  if (name == "acosh") return build::recip(fn(pool, "sqrt", pool.add({s, num(pool, -1)})), pool);
  if (name == "atanh") return build::recip(one_minus, pool);
  return std::nullopt;
}

// Integrates a top-level sum term by term, all or nothing: one term without an antiderivative
// discards the parts already found.
MaybeAntiderivative integrate_termwise(ExprId P, ExprId var, ExprPool& pool) {
  // A term the engine refuses makes nothing; a term it stopped on, the stop.
  auto integral = [&](ExprId t) -> MaybeAntiderivative {
    auto r = integrate_nested(t, var, pool);
    if (!r) {
      // A budget refusal must stay an error. Turned into an empty answer, it would read as "no
      // antiderivative found" and the caller would carry on.
      if (r.error().budget_refusal()) return std::unexpected(r.error());
      return std::optional<ExprId>{};
    }
    return r->value;
  };
  const ExprData& d = pool.node(P);
  if (d.kind() == Kind::Add) {
    std::vector<ExprId> parts;
    const std::vector<ExprId> terms(d.ids().begin(), d.ids().end());
    for (ExprId t : terms) {
      MaybeAntiderivative r = integral(t);
      if (!r || !*r) return r;
      parts.push_back(**r);
    }
    return pool.add(parts);
  }
  return integral(P);
}

MaybeAntiderivative inverse_trig_by_parts(ExprId P, std::string_view name, std::int64_t m, ExprId var,
                                          ExprPool& pool) {
  // The recursion ends here: once the inverse function is used up, only the remaining factor P has
  // to be integrated.
  if (m <= 0) return integrate_termwise(P, var, pool);
  // With V = ∫P and D the derivative of F, ∫P·F^m = V·F^m − m·∫V·D·F^(m−1). For P = 1 and atan
  // with m = 1, V is x, the next integrand is x/(1 + x²), and the result is x·atan(x) minus its
  // integral.
  const auto D = inverse_trig_derivative(name, var, pool);
  if (!D) return std::optional<ExprId>{};
  const MaybeAntiderivative Vr = integrate_termwise(P, var, pool);
  if (!Vr || !*Vr) return Vr;
  // The simplifications answer a partial form when they stop: the stop.
  const auto Vs = rules::simplified_or_stop(**Vr, pool);
  if (!Vs) return std::unexpected(IntegrationError::stopped(Vs.error()));
  const ExprId V = *Vs;
  // V·D becomes the P of the next level. It is expanded because integrate_termwise splits only a
  // sum at the top.
  const auto next_or_stop = simplify::simplify_expanded_or_stop(pool.mul({V, *D}), pool);
  if (!next_or_stop) return std::unexpected(IntegrationError::stopped(next_or_stop.error()));
  const ExprId next = next_or_stop->value;
  const MaybeAntiderivative W = inverse_trig_by_parts(next, name, m - 1, var, pool);
  // Without the inner integral the first part is useless, so an empty answer or a stop is passed
  // up unchanged through every level.
  if (!W || !*W) return W;
  const ExprId F = fn(pool, name, var);
  const ExprId Fm = m == 1 ? F : pool.pow(F, pool.integer_i64(m));
  return pool.add({pool.mul({V, Fm}), pool.mul({pool.integer_i64(-m), **W})});
}

bool inverse_trig_by_parts_active() { return t_inverse_trig_by_parts_active; }

// Tying the flag to an object's lifetime lowers it on every way out of the enclosing block, early
// returns included.
InverseTrigByPartsScope::InverseTrigByPartsScope() { t_inverse_trig_by_parts_active = true; }
InverseTrigByPartsScope::~InverseTrigByPartsScope() { t_inverse_trig_by_parts_active = false; }

// --- the Weierstrass substitution ----------------------------------------------------

walk::SearchOutcome find_trig_of_var(ExprId e, ExprId var, const ExprPool& pool) {
  // The argument has to be var itself: sin(x) is found, sin(2·x) is not. This is the same
  // condition under which weierstrass_substitute can replace a function.
  return walk::find_node(
      e, pool,
      [&](ExprId, const ExprData& d) {
        return d.kind() == Kind::Func && d.args().size() == 1 && d.args()[0] == var &&
               (d.name() == "sin" || d.name() == "cos" || d.name() == "tan");
      },
      walk::ArithmeticChildren{});
}

bool contains_trig_of_var(ExprId e, ExprId var, const ExprPool& pool) {
  // A stop reads as false, the refusal left pending.
  return find_trig_of_var(e, var, pool) == walk::Search::kFound;
}

// Looks for a sum containing sin, cos or tan of var under a negative integer power, such as (2 +
// cos(x))^(−1). A bare sin(x)^(−1) does not count, because its base is not a sum.
walk::SearchOutcome has_trig_denominator(ExprId e, ExprId var, const ExprPool& pool) {
  // The stop of a search inside the search, which ends the outer one.
  std::optional<budget::BudgetError> inner;
  const walk::SearchOutcome found = walk::find_node(
      e, pool,
      [&](ExprId, const ExprData& d) {
        if (d.kind() != Kind::Pow) return false;
        auto k = build::small_integer(d.exp(), pool);
        ExprId S = d.base();
        // (S^m)^k is S^(m·k): a nested integer power counts as one.
        if (k && pool.node(S).kind() == Kind::Pow) {
          const auto m = build::small_integer(pool.node(S).exp(), pool);
          std::int64_t mk = 0;
          if (!m || __builtin_mul_overflow(*m, *k, &mk)) return false;
          k = mk;
          S = pool.node(S).base();
        }
        if (!k || *k >= 0 || pool.node(S).kind() != Kind::Add) return false;
        const walk::SearchOutcome trig = find_trig_of_var(S, var, pool);
        if (const budget::BudgetError* stop = trig.stop()) {
          // The predicate can answer only true or false, so the stop is kept in inner and true is
          // returned merely to end the outer walk.
          inner = *stop;
          return true;
        }
        return trig == walk::Search::kFound;
      },
      walk::ArithmeticChildren{});
  // Must come before found is returned, since after an inner stop found would report a match that
  // was never established.
  if (inner) return walk::SearchOutcome(*inner);
  return found;
}

walk::Computed<ExprId> weierstrass_substitute(ExprId e, ExprId var, ExprId t, ExprPool& pool) {
  // t stands for tan(var/2), which makes sin = 2t/(1 + t²), cos = (1 − t²)/(1 + t²) and tan =
  // 2t/(1 − t²). Only the expression is rewritten; the factor 2/(1 + t²) that replaces the
  // differential is not included.
  const ExprId t2 = pool.pow(t, num(pool, 2));
  const ExprId one_plus = build::recip(pool.add({num(pool, 1), t2}), pool);
  auto is_trig_of_var = [&](const ExprData& d) {
    return d.kind() == Kind::Func && d.args().size() == 1 && d.args()[0] == var;
  };
  // Bottom-up: sums, products and powers with an exponent free of var are
  // rebuilt from their rewritten operands; sin, cos and tan of var are
  // replaced; what is free of var stays; anything else fails.
  auto operands = [&](ExprId id, const ExprData& d) -> std::vector<ExprId> {
    // These nodes are settled without their operands. The list returned here has to cover each
    // child that the rewrite below reads with memo.at, so the two must be changed together.
    if (!pool.contains_free(id, var) || id == var || is_trig_of_var(d)) return {};
    // Last operand first: the order in which the rewrites are interned
    // fixes their ids, and so the operand order of the sums built on them.
    if (d.kind() == Kind::Add || d.kind() == Kind::Mul) return {d.ids().rbegin(), d.ids().rend()};
    if (d.kind() == Kind::Pow && !pool.contains_free(d.exp(), var)) return {d.base()};
    return {};
  };
  return walk::post_order_compute<ExprId>(
      e, pool,
      [&](ExprId id, const ExprData& d, const walk::NodeMemo<ExprId>& memo) -> std::optional<ExprId> {
        // Comes first so that constants such as sin(a) or a symbolic factor pass through
        // untouched.
        if (!pool.contains_free(id, var)) return id;
        // A bare var would become 2·atan(t), which is not rational in t, so an integrand such as
        // x·sin(x) is refused.
        if (id == var) return std::nullopt;
        if (is_trig_of_var(d)) {
          if (d.name() == "sin") return pool.mul({num(pool, 2), t, one_plus});
          if (d.name() == "cos") return pool.mul({pool.add({num(pool, 1), pool.mul({num(pool, -1), t2})}), one_plus});
          if (d.name() == "tan")
            return pool.mul(
                {num(pool, 2), t, build::recip(pool.add({num(pool, 1), pool.mul({num(pool, -1), t2})}), pool)});
          // Reached by other one-argument functions of var, such as exp(x); the substitution has
          // no rational form for them here.
          return std::nullopt;
        }
        if (d.kind() == Kind::Add || d.kind() == Kind::Mul) {
          std::vector<ExprId> rebuilt;
          // The operands are put back in their original order, although they were visited last to
          // first.
          for (ExprId c : d.ids()) rebuilt.push_back(memo.at(c));
          return d.kind() == Kind::Add ? pool.add(rebuilt) : pool.mul(rebuilt);
        }
        if (d.kind() == Kind::Pow && !pool.contains_free(d.exp(), var)) return pool.pow(memo.at(d.base()), d.exp());
        // Left over are functions of anything but var itself, such as sin(2·x), and powers with
        // var in the exponent. One such node makes the whole substitution fail.
        return std::nullopt;
      },
      operands);
}

}  // namespace tessaryn::integrate
