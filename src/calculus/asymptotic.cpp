/*
 * Rewrites f in t = 1/var, splits off a power t^k, expands the bounded rest as a series about t =
 * 0 and turns each coefficient back into a term in var. When that yields nothing usable, a
 * logarithm is peeled as K·log(var) plus a series, or one log(var) or exp factor is taken out of a
 * product and the remaining factors are expanded. Candidate terms then pass a numeric gate against
 * the simplified f, which may shorten the list. A budget stop travels separately from "no answer"
 * at each stage, so it has to be looked at before an empty result is taken to mean the method does
 * not apply.
 */
#include "calculus/asymptotic.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "budget/budget.h"
#include "calculus/exact_sign.h"
#include "calculus/series.h"
#include "error_catalog/error_catalog.h"
#include "eval/tree_f64.h"
#include "kernel/stack_guard.h"
#include "kernel/walk.h"
#include "simplify/engine.h"

namespace tessaryn::asymptotic {

std::string_view code(const AsymptoticError& e) noexcept { return e.code(); }

std::string message(const AsymptoticError& e) { return e.message(); }

namespace {

using AK = AsymptoticErrorKind;

AsymptoticError of(AK kind) { return AsymptoticError(kind); }

// Reads a number only from a literal node. Nothing is evaluated, so a constant such as sqrt(4)
// that was left unsimplified gives nothing, and callers must treat nothing as "not known" rather
// than "not rational".
std::optional<Rational> exact(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() == Kind::Integer) return Rational(n.integer());
  if (n.kind() == Kind::Rational) return Rational(n.rational().num(), n.rational().den());
  return std::nullopt;
}

// The finite double value of e at var = v, nothing without one, or the
// double evaluator's budget stop as its refusal.
std::expected<std::optional<double>, budget::BudgetError> at_or_stop(ExprId e, ExprId var, double v,
                                                                     const ExprPool& pool) {
  jit::BindingMap b;
  b.insert_or_assign(var, v);
  const std::expected<std::optional<double>, budget::BudgetError> r = eval::eval_f64_fresh_or_stop(e, b, pool);
  if (!r) return std::unexpected(r.error());
  // Infinity and NaN are folded into "no value", so callers can compare the double without testing
  // it again.
  if (*r && std::isfinite(**r)) return *r;
  return std::nullopt;
}

std::expected<std::optional<double>, budget::BudgetError> near_zero_or_stop(ExprId e, ExprId t,
                                                                            const ExprPool& pool) {
  // t = 1e-6 corresponds to var = 1e6, the last gate point. It is a sample close to the limit, not
  // the limit itself.
  return at_or_stop(e, t, 1e-6, pool);
}

using Terms = std::vector<std::pair<int64_t, ExprId>>;

// The terms c·var^(−e) of t^k·r, r expanded in t about 0 to m terms, where
// t = 1/var.
std::expected<Terms, AsymptoticError> terms_in_t(int64_t k, ExprId r, ExprId t, ExprId var, uint32_t m,
                                                 ExprPool& pool) {
  auto s = series::expand(r, t, pool.integer_i32(0), m, pool);
  if (!s) {
    // The stop is tested before the error is classified; otherwise an exhausted budget would be
    // reported as a missing series, and expand_terms would go on to the peels.
    if (const budget::BudgetError* stop = s.error().budget_refusal()) return std::unexpected(AsymptoticError(*stop));
    const bool diff = s.error().kind() == SeriesError::Kind::Diff;
    return std::unexpected(of(diff ? AK::Differentiation : AK::NoSeriesAtInfinity));
  }
  const auto bad = series::first_bad_coefficient_or_stop(s->coefficients, pool);
  if (!bad) return std::unexpected(AsymptoticError(bad.error()));
  // A short series is refused as a whole rather than used as far as it goes.
  if (*bad || s->coefficients.size() < m) return std::unexpected(of(AK::NoSeriesAtInfinity));
  Terms out;
  for (std::size_t i = 0; i < s->coefficients.size(); ++i) {
    const std::expected<ExprId, budget::BudgetError> simplified = rules::simplified_or_stop(s->coefficients[i], pool);
    if (!simplified) return std::unexpected(AsymptoticError(simplified.error()));
    const ExprId c = *simplified;
    // A literal zero is settled here, which spares it the costlier zero test below.
    if (auto q = exact(c, pool); q && q->is_zero()) continue;
    // Only a coefficient the zero test proves zero is dropped: exp(-1000)
    // is a term although its double value is 0.
    const std::expected<zero_test::ZeroVerdict, budget::BudgetError> verdict =
        exact_sign::constant_verdict_or_stop(c, pool);
    if (!verdict) return std::unexpected(AsymptoticError(verdict.error()));
    if (*verdict == zero_test::ZeroVerdict::Zero) continue;
    // The exponent of t adds three parts: the power split off, the valuation of the series and the
    // position of the coefficient. With k = -1 and valuation 0, coefficient 0 has e = -1 and
    // becomes c·var, while coefficient 2 has e = 1 and becomes c·var^-1. The pair stores -e, the
    // power of var, which the sort below uses to put the dominant term first.
    const int64_t e = k + s->valuation + static_cast<int64_t>(i);
    ExprId term = e == 0 ? c : e == -1 ? pool.mul({c, var}) : pool.mul({c, pool.pow(var, pool.integer_i64(-e))});
    const std::expected<ExprId, budget::BudgetError> simplified_term = rules::simplified_or_stop(term, pool);
    if (!simplified_term) return std::unexpected(AsymptoticError(simplified_term.error()));
    out.emplace_back(-e, *simplified_term);
  }
  std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.first > b.first; });
  return out;
}

using Split = std::optional<std::pair<int64_t, ExprId>>;
// Declared ahead because power_scale_terms needs it before Splitter is defined.
std::expected<Split, budget::BudgetError> split_or_stop(ExprId e, ExprId t, ExprPool& pool);

std::expected<Terms, AsymptoticError> power_scale_terms(ExprId g, ExprId var, uint32_t m, ExprPool& pool) {
  // The symbol is positive because t = 1/var approaches 0 from above as var goes to +∞. The log
  // peel in expand_terms builds its substitution with the same name and domain.
  const ExprId t = pool.symbol("__asy_t", Domain::Positive);
  const std::expected<ExprId, budget::BudgetError> h =
      rules::simplified_or_stop(pool.substitute(g, SubstMap{{var, pool.pow(t, pool.integer_i32(-1))}}), pool);
  if (!h) return std::unexpected(AsymptoticError(h.error()));
  auto sp = split_or_stop(*h, t, pool);
  if (!sp) return std::unexpected(AsymptoticError(sp.error()));
  // Not fatal for the whole expansion: on the first attempt expand_terms goes on to the peels
  // after this error.
  if (!*sp) return std::unexpected(of(AK::NoSeriesAtInfinity));
  return terms_in_t((*sp)->first, (*sp)->second, t, var, m, pool);
}

// The split of every node reached from one expression, each node split once
// (shared subterms would otherwise be split once per occurrence), the
// recursion under the stack guard and the budget polled per node; a stop
// of a poll answers nothing for every enclosing node and is kept in `stop`,
// one of the simplifier in `simplified.stop()` (the split made after it is
// not looked at).
struct Splitter {
  ExprId t;
  ExprPool& pool;
  rules::CheckedSimplifier simplified;
  walk::NodeMemo<Split> memo;
  std::optional<budget::BudgetError> stop;

  Split at(ExprId e) {
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    Split r;
    stack::rewrite_guarded([&](bool) { r = split(e); });
    // A failed split is remembered too, so a shared subterm that cannot be split is not walked
    // again.
    memo.emplace(e, r);
    return r;
  }

  Split split(ExprId e);
};

Split Splitter::split(ExprId e) {
  if (auto polled = budget::poll(); !polled) {
    stop = polled.error();
    return std::nullopt;
  }
  const ExprId s = simplified(e);
  const ExprData n = pool.get(s);
  // t itself is t^1·1. Any other symbol falls into the leaf case below and counts as a constant,
  // t^0·s.
  if (s == t) return std::pair<int64_t, ExprId>{1, pool.integer_i32(1)};
  switch (n.kind()) {
    case Kind::Symbol:
    case Kind::Integer:
    case Kind::Rational:
    case Kind::Float: return std::pair<int64_t, ExprId>{0, s};
    // Exponents add and the rests multiply: 3·t^-2·(1 + t) gives k = -2 and rest 3·(1 + t). One
    // factor that does not split, or an exponent sum beyond 64 bits, fails the product.
    case Kind::Mul: {
      int64_t k = 0;
      std::vector<ExprId> rest;
      for (ExprId f : n.args()) {
        auto p = at(f);
        if (!p || __builtin_add_overflow(k, p->first, &k)) return std::nullopt;
        rest.push_back(p->second);
      }
      return std::pair{k, simplified(pool.mul(rest))};
    }
    // The smallest exponent is factored out, so that no summand keeps a negative power of t in
    // front. For 1 + t^-2 the parts are (0, 1) and (-2, 1), hence k = -2, the gaps are 2 and 0,
    // and the rest is t^2 + 1.
    case Kind::Add: {
      std::vector<std::pair<int64_t, ExprId>> parts;
      int64_t k = INT64_MAX;
      for (ExprId a : n.args()) {
        auto p = at(a);
        if (!p) return std::nullopt;
        k = std::min(k, p->first);
        parts.push_back(*p);
      }
      std::vector<ExprId> terms;
      for (auto& [ki, ri] : parts) {
        int64_t gap = 0;
        if (__builtin_sub_overflow(ki, k, &gap)) return std::nullopt;
        terms.push_back(gap == 0 ? ri : simplified(pool.mul({pool.pow(t, pool.integer_i64(gap)), ri})));
      }
      return std::pair{k, simplified(pool.add(terms))};
    }
    // Only a literal exponent is accepted, and its product with the base's power must be an
    // integer. (t^-2·r)^(1/2) gives t^-1·r^(1/2), whereas t^(1/2) gives 1/2 and is refused, since
    // the result holds whole powers of t.
    case Kind::Pow: {
      auto q = exact(n.exp(), pool);
      if (!q) return std::nullopt;
      auto b = at(n.base());
      if (!b) return std::nullopt;
      const Rational kq = Rational(Integer(static_cast<long>(b->first)), Integer(1)) * *q;
      if (!kq.is_integer() || !kq.num().fits_i64()) return std::nullopt;
      return std::pair{kq.num().to_i64(), simplified(pool.pow(b->second, n.exp()))};
    }
    case Kind::Func: {
      if (n.args().size() != 1) return std::nullopt;
      const std::string_view name = n.name();
      auto a = at(n.args()[0]);
      if (!a) return std::nullopt;
      if (name == "sin" || name == "cos" || name == "tan" || name == "exp" || name == "sinh" || name == "cosh" ||
          name == "tanh" || name == "gamma" || name == "atan") {
        // A negative power means the argument may grow without bound as t goes to 0, where these
        // functions have no power series to offer.
        if (a->first < 0) return std::nullopt;
        // The power goes back inside the argument and the call gets exponent 0. A call that
        // vanishes at 0, such as sin(t), is not factored here; the valuation in terms_in_t
        // accounts for it.
        const ExprId arg =
            a->first == 0 ? a->second
                          : simplified(pool.mul({pool.pow(t, pool.integer_i64(a->first)), a->second}));
        return std::pair<int64_t, ExprId>{0, simplified(pool.func(name, {arg}))};
      }
      if (name == "log") {
        const std::expected<std::optional<double>, budget::BudgetError> v = near_zero_or_stop(a->second, t, pool);
        if (!v) {
          stop = v.error();
          return std::nullopt;
        }
        // log(t^k·r) with k ≠ 0 contains k·log(t), which is no power of t, so it is refused here;
        // expand_terms peels such a logarithm when it is the outermost node. A rest with no finite
        // value, or the value zero, near t = 0 is refused as well.
        if (a->first != 0 || !*v || **v == 0) return std::nullopt;
        return std::pair<int64_t, ExprId>{0, simplified(pool.func("log", {a->second}))};
      }
      if (name == "sqrt") {
        // Compared with 0 rather than 1 because the remainder of a negative odd number is -1 in
        // C++. An even power halves exactly: -2 becomes -1.
        if (a->first % 2 != 0) return std::nullopt;
        return std::pair{a->first / 2, simplified(pool.func("sqrt", {a->second}))};
      }
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

}  // namespace

namespace {

// The split of e (nothing when it does not split), or the budget's stop.
std::expected<Split, budget::BudgetError> split_or_stop(ExprId e, ExprId t, ExprPool& pool) {
  // The memo and the stops belong to one expression and one t, so each call starts with a new
  // Splitter.
  Splitter splitter{t, pool, rules::CheckedSimplifier(pool), {}, {}};
  Split r = splitter.at(e);
  // Both stops come before r: an empty r may only mean that a poll was refused, and after a
  // simplifier stop a filled r must not be used.
  if (splitter.stop) return std::unexpected(*splitter.stop);
  if (const std::optional<budget::BudgetError>& stop = splitter.simplified.stop()) return std::unexpected(*stop);
  return r;
}

}  // namespace

std::expected<std::optional<std::pair<int64_t, ExprId>>, budget::BudgetError> split_power(ExprId e, ExprId t,
                                                                                         ExprPool& pool) {
  return split_or_stop(e, t, pool);
}

namespace {

constexpr double kGatePoints[3] = {100.0, 1e4, 1e6};

// The gate on the values of g (F) and of the terms (vals, NaN where a term
// has no finite value) at the three points: the longest prefix of `terms`
// that passes.
std::vector<ExprId> gate(const std::array<double, 3>& F, const std::vector<std::array<double, 3>>& vals,
                         const std::vector<ExprId>& terms) {
  std::vector<ExprId> kept;
  double S[3] = {0, 0, 0};
  // After a term is added, the error |F - S| must stay within 8 times that term at all three
  // points, and the error relative to the term may grow at most eightfold from one point to the
  // next. For sqrt(var^2 + 1) with the term var, the error at 100 is about 0.005 and the ratio
  // 5e-5; at 1e4 the ratio is about 5e-9, so it passes.
  auto remainder_ok = [&](const std::array<double, 3>& last) {
    double rho[3];
    for (int j = 0; j < 3; ++j) {
      const double E = std::fabs(F[j] - S[j]);
      // Written as a negated comparison so that a NaN error fails as well.
      if (!(E <= 8 * std::fabs(last[j]) + 1e-12)) return false;
      // A term that is exactly 0 in double cannot be a divisor, so the absolute error stands in
      // for the ratio.
      rho[j] = last[j] == 0 ? E : E / std::fabs(last[j]);
    }
    return rho[1] <= 8 * rho[0] + 1e-12 && rho[2] <= 8 * rho[1] + 1e-12;
  };
  for (std::size_t i = 0; i < terms.size(); ++i) {
    const auto& v = vals[i];
    for (double d : v)
      if (!std::isfinite(d)) return kept;
    if (i > 0) {
      const auto& p = vals[i - 1];
      double q[3];
      for (int j = 0; j < 3; ++j) {
        // Without a nonzero predecessor there is no ratio to judge. A term like exp(-var) is
        // already 0 in double at 1e4, so nothing after it is kept.
        if (p[j] == 0) return kept;
        q[j] = std::fabs(v[j] / p[j]);
      }
      // A term may not exceed its predecessor at any point, and their ratio may not rise towards
      // infinity. For var followed by 1/(2·var) the ratios are 5e-5, 5e-9 and 5e-13. The 1e-9
      // slack lets a constant ratio survive rounding.
      if (q[0] > 1 || q[1] > 1 || q[2] > 1 || q[1] > q[0] * (1 + 1e-9) || q[2] > q[1] * (1 + 1e-9)) return kept;
    }
    for (int j = 0; j < 3; ++j) S[j] += v[j];
    if (!remainder_ok(v)) {
      return kept;
    }
    kept.push_back(terms[i]);
  }
  return kept;
}

// The longest prefix of `terms` that passes the gate against g, or the
// double evaluator's budget stop as its refusal.
std::expected<std::vector<ExprId>, budget::BudgetError> numeric_gate_or_stop(ExprId g, ExprId var,
                                                                             const std::vector<ExprId>& terms,
                                                                             const ExprPool& pool) {
  if (terms.empty()) return std::vector<ExprId>{};
  std::array<double, 3> F{};
  for (int j = 0; j < 3; ++j) {
    const std::expected<std::optional<double>, budget::BudgetError> v = at_or_stop(g, var, kGatePoints[j], pool);
    if (!v) return std::unexpected(v.error());
    // An empty list here means g could not be checked, as with exp(var), which overflows a double
    // at 1e4. Callers handle it like a gate that rejected every term.
    if (!*v) return std::vector<ExprId>{};
    F[j] = **v;
  }
  std::vector<std::array<double, 3>> vals;
  for (ExprId term : terms) {
    std::array<double, 3> v{};
    for (int j = 0; j < 3; ++j) {
      const std::expected<std::optional<double>, budget::BudgetError> r = at_or_stop(term, var, kGatePoints[j], pool);
      if (!r) return std::unexpected(r.error());
      v[j] = *r ? **r : NAN;
    }
    vals.push_back(v);
  }
  return gate(F, vals, terms);
}

// A simplified expression, or the simplifier's stop as the expansion's.
std::expected<ExprId, AsymptoticError> simplified(ExprId e, ExprPool& pool) {
  std::expected<ExprId, budget::BudgetError> r = rules::simplified_or_stop(e, pool);
  if (!r) return std::unexpected(AsymptoticError(r.error()));
  return *r;
}

// The expansion: each callee (simplifier, series, zero test, split, double
// evaluator) answers a budget stop as its refusal, which ends it as Stopped.
std::expected<std::vector<ExprId>, AsymptoticError> expand_terms(ExprId f, ExprId var, uint32_t n, ExprPool& pool) {
  // With at least one term requested, an empty gate result below can only mean failure, not a
  // request for nothing.
  if (n == 0) return std::unexpected(of(AK::BadTermCount));
  const std::expected<ExprId, AsymptoticError> simplified_f = simplified(f, pool);
  if (!simplified_f) return std::unexpected(simplified_f.error());
  const ExprId g = *simplified_f;
  // More coefficients than terms are requested because zero coefficients are dropped, as in an
  // even function where every other one vanishes. n = 3 asks for 14, and from n = 16 on the cap of
  // 40 holds. The 64-bit arithmetic keeps 2·n from wrapping.
  const uint32_t order = static_cast<uint32_t>(std::min<uint64_t>(2ull * n + 8, 40));
  if (auto L = power_scale_terms(g, var, order, pool); L && !L->empty()) {
    std::vector<ExprId> ids;
    for (std::size_t i = 0; i < L->size() && i < n; ++i) ids.push_back((*L)[i].second);
    auto kept = numeric_gate_or_stop(g, var, ids, pool);
    if (!kept) return std::unexpected(AsymptoticError(kept.error()));
    // An empty gate result falls through to the peels, as do an empty term list and an error other
    // than a stop.
    if (!kept->empty()) return std::move(*kept);
  } else if (!L && L.error().budget_refusal()) {
    // A stop ends the expansion; the peels below would only stop again.
    return std::unexpected(L.error());
  }
  const ExprData gn = pool.get(g);
  if (gn.kind() == Kind::Func && gn.name() == "log" && gn.args().size() == 1) {
    const ExprId t = pool.symbol("__asy_t", Domain::Positive);
    const std::expected<ExprId, AsymptoticError> h =
        simplified(pool.substitute(gn.args()[0], SubstMap{{var, pool.pow(t, pool.integer_i32(-1))}}), pool);
    if (!h) return std::unexpected(h.error());
    auto split = split_or_stop(*h, t, pool);
    if (!split) return std::unexpected(AsymptoticError(split.error()));
    const Split& sp = *split;
    // The peel needs an argument that grows like a positive power of var. For log(var^2 + var) the
    // argument becomes t^-2·(1 + t), so K = 2 and r = 1 + t.
    if (!sp || sp->first >= 0) return std::unexpected(of(AK::UnsupportedScale));
    const int64_t K = -sp->first;
    // log(t^−K·r) = K·log(var) + log(r) with r(0) ≠ 0. log(r) is expanded in t
    // as it stands: rebuilt as log(arg·var^−K) the simplifier would split it
    // back into log(arg) − K·log(var), which has no series in t.
    const std::expected<std::optional<double>, budget::BudgetError> r0 = near_zero_or_stop(sp->second, t, pool);
    if (!r0) return std::unexpected(AsymptoticError(r0.error()));
    // log(r) must be real near t = 0, so r has to be positive there, not merely nonzero.
    if (!*r0 || **r0 <= 0) return std::unexpected(of(AK::UnsupportedScale));
    // The power passed is 0 because K·log(var) already accounts for t^-K.
    auto L = terms_in_t(0, pool.func("log", {sp->second}), t, var, std::min<uint32_t>(n + 6, 40), pool);
    if (!L) return std::unexpected(L.error());
    const std::expected<ExprId, AsymptoticError> log_term =
        simplified(pool.mul({pool.integer_i64(K), pool.func("log", {var})}), pool);
    if (!log_term) return std::unexpected(log_term.error());
    // K·log(var) leads the list and counts towards n, so at most n - 1 series terms follow. For
    // log(var^2 + var) these begin with 1/var and -1/(2·var^2).
    std::vector<ExprId> terms{*log_term};
    for (std::size_t i = 0; i < L->size() && terms.size() < n; ++i) {
      if (auto q = exact((*L)[i].second, pool); q && q->is_zero()) continue;
      terms.push_back((*L)[i].second);
    }
    // The gate compares with the whole of g, not with log(r), so the peeled logarithm is checked
    // along with the series.
    auto kept = numeric_gate_or_stop(g, var, terms, pool);
    if (!kept) return std::unexpected(AsymptoticError(kept.error()));
    if (kept->empty()) return std::unexpected(of(AK::UnsupportedScale));
    return std::move(*kept);
  }
  if (gn.kind() == Kind::Mul) {
    std::optional<ExprId> special;
    std::vector<ExprId> rest;
    for (ExprId fct : gn.args()) {
      const ExprData& fd = pool.node(fct);
      const bool is_log = fd.kind() == Kind::Func && fd.name() == "log" && fd.args().size() == 1 && fd.args()[0] == var;
      const bool is_exp = fd.kind() == Kind::Func && fd.name() == "exp" && fd.args().size() == 1 &&
                          pool.contains_free(fd.args()[0], var);
      // Only the first matching factor is set aside. A second log(var) stays in the rest, where
      // its split fails because log(t^-1) carries a power of t.
      if (!special && (is_log || is_exp)) special = fct;
      else rest.push_back(fct);
    }
    if (!special) return std::unexpected(of(AK::UnsupportedScale));
    const std::expected<ExprId, AsymptoticError> r = simplified(pool.mul(rest), pool);
    if (!r) return std::unexpected(r.error());
    auto L = power_scale_terms(*r, var, order, pool);
    // The error of the rest is passed on unchanged, so a product can end with NoSeriesAtInfinity
    // as well as UnsupportedScale.
    if (!L) return std::unexpected(L.error());
    if (L->empty()) return std::unexpected(of(AK::UnsupportedScale));
    std::vector<ExprId> terms;
    for (std::size_t i = 0; i < L->size() && i < n; ++i) {
      // The factor is multiplied back into each term before the gate, since g still contains it.
      // log(var)·(1 + 1/var) yields log(var) and then log(var)/var.
      const std::expected<ExprId, AsymptoticError> term = simplified(pool.mul({*special, (*L)[i].second}), pool);
      if (!term) return std::unexpected(term.error());
      terms.push_back(*term);
    }
    auto kept = numeric_gate_or_stop(g, var, terms, pool);
    if (!kept) return std::unexpected(AsymptoticError(kept.error()));
    if (kept->empty()) return std::unexpected(of(AK::UnsupportedScale));
    return std::move(*kept);
  }
  // Sums, powers and other functions that failed on the power scale end here; the peels look only
  // at the outermost node.
  return std::unexpected(of(AK::UnsupportedScale));
}

}  // namespace

std::expected<std::vector<ExprId>, AsymptoticError> expand(ExprId f, ExprId var, uint32_t n, ExprPool& pool) {
  return expand_terms(f, var, n, pool);
}

}  // namespace tessaryn::asymptotic
