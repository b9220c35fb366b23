/*
 * Tries k from 12 down to 2 and, for each, rewrites the integrand as g(u)·x^s with u = x^k, going
 * on only when s = k-1. Such a g is simplified, integrated in u by a nested integration and taken
 * back to x. The candidate is then differentiated and compared numerically with the integrand, and
 * the first one that passes is the answer. A budget stop at any stage leaves at once as an error,
 * while any other failure only moves on to the next k.
 */
#include "integrate/algebraic/subst/pullback.h"

#include <cmath>
#include <functional>
#include <unordered_map>

#include "diff/diff.h"
#include "eval/tree_f64.h"
#include "integrate/algebraic/subst/route_support.h"
#include "kernel/id_hash.h"
#include "simplify/engine.h"

namespace tessaryn::pullback {

using integrate::IntegralResult;

namespace {

// All positive, so fractional powers of x itself are real at each of them.
constexpr double kPoints[12] = {0.13, 0.29, 0.41, 0.57, 0.68, 0.83, 1.15, 1.4, 1.7, 2.3, 3.1, 4.2};

// The value of e at x = t, nothing where it has none, or the budget's stop.
std::expected<std::optional<double>, budget::BudgetError> value_at(ExprId e, ExprId x, double t, const ExprPool& pool) {
  jit::BindingMap b;
  b.insert_or_assign(x, t);
  jit::MemoTable memo;
  return jit::eval_f64_or_stop(e, b, pool, memo);
}

}  // namespace

walk::SearchOutcome has_radical_in(ExprId e, ExprId x, const ExprPool& pool) {
  // Only parts that depend on x are looked at and entered.
  return walk::find_node(
      e, pool,
      [&](ExprId id, const ExprData& d) {
        if (!pool.contains_free(id, x)) return false;
        if (d.kind() == Kind::Pow) return pool.kind(d.exp()) == Kind::Rational && pool.contains_free(d.base(), x);
        return d.kind() == Kind::Func && (d.name() == "sqrt" || d.name() == "cbrt") && d.args().size() == 1 &&
               pool.contains_free(d.args()[0], x);
      },
      [&](ExprId id, const ExprData& d) { return walk::ArithmeticChildren{}(id, d) && pool.contains_free(id, x); });
}

std::pair<int64_t, int64_t> floor_divmod(int64_t a, int64_t k) {
  int64_t q = a / k, r = a % k;
  // C++ division truncates toward zero, so a negative remainder is moved up by k: -1 with k = 3
  // gives q = 0, r = -1 and then (-1, 2). In rewrite_in_power this turns x^-1 into u^-1·x^2.
  if (r < 0) {
    r += k;
    --q;
  }
  return {q, r};
}

// Works bottom-up: each node gives its own pair (g, s) with 0 <= s < k, and the parent combines
// them. For x^2·sqrt(1 + x^3) and k = 3, x^3 gives (u, 0), the root gives (sqrt(1 + u), 0), x^2
// gives (1, 2), and the product is (sqrt(1 + u), 2).
PowerRewrite rewrite_in_power(ExprId e, ExprId x, ExprId u, int64_t k, ExprPool& pool) {
  // x itself is returned with s = 1, which is a valid remainder only for k >= 2.
  if (k < 2 || pool.depth(e) > subst::detail::kMaxWalkDepth) return std::nullopt;
  using R = std::optional<std::pair<ExprId, int64_t>>;
  // The budget is polled every walk::kPollNodes nodes rewritten; the first
  // refusal ends the rewrite.
  std::uint32_t since_poll = 0;
  std::optional<budget::BudgetError> stop;
  // g·u^q with the quotient q narrowed to 32 bits only when it fits.
  auto with_u_power = [&](std::vector<ExprId> factors, int64_t q) -> std::optional<ExprId> {
    if (q != 0) {
      if (q < INT32_MIN || q > INT32_MAX) return std::nullopt;
      factors.push_back(pool.pow(u, pool.integer_i32(static_cast<int32_t>(q))));
    }
    return factors.size() == 1 ? factors[0] : pool.mul(std::move(factors));
  };
  R rewritten = subst::detail::memo_rewrite<R>(e, [&](ExprId id, auto& go) -> R {
    R r;
    // After a stop each node still to be rewritten answers nothing, so the walk unwinds quickly;
    // the test of stop after it tells this from an integrand without the form.
    if (stop) return r;
    if (++since_poll >= walk::kPollNodes) {
      since_poll = 0;
      if (auto s = budget::poll(); !s) {
        stop = s.error();
        return r;
      }
    }
    const ExprData& d = pool.node(id);
    if (id == x) {
      r = std::pair{pool.integer_i32(1), int64_t{1}};
    } else if (!pool.contains_free(id, x)) {
      r = std::pair{id, int64_t{0}};
    } else if (d.kind() == Kind::Pow) {
      if (auto b = go(d.base())) {
        const ExprData& c = pool.node(d.exp());
        if (c.kind() == Kind::Integer) {
          if (c.integer().fits_i64()) {
            int64_t p = 0;
            // (g·x^s)^p = g^p·x^(s·p) is used for integer p only. The product s·p is split again,
            // so x^7 with k = 3 becomes u^2·x.
            if (!__builtin_mul_overflow(b->second, mpz_get_si(c.integer().get()), &p)) {
              const auto [q, rem] = floor_divmod(p, k);
              if (auto g = with_u_power({pool.pow(b->first, d.exp())}, q)) r = std::pair{*g, rem};
            }
          }
        } else if (b->second == 0) {
          // With any other exponent the base must have s = 0, because a leftover x^s cannot simply
          // be drawn out of a root. The exponent is carried over unread and may itself contain x.
          r = std::pair{pool.pow(b->first, d.exp()), int64_t{0}};
        }
      }
    } else if (d.kind() == Kind::Func) {
      std::vector<ExprId> args;
      bool ok = true;
      for (ExprId a : d.args()) {
        auto m = go(a);
        // No power of x can be taken out of a function, so each argument must be a function of u
        // alone.
        if (!m || m->second != 0) { ok = false; break; }
        args.push_back(m->first);
      }
      if (ok) r = std::pair{pool.func(d.name(), std::move(args)), int64_t{0}};
    } else if (d.kind() == Kind::Add) {
      std::vector<ExprId> terms;
      std::optional<int64_t> s;
      bool ok = true;
      for (ExprId a : d.args()) {
        auto m = go(a);
        // Terms can share the factor x^s only when their remainders agree: with k = 3, x + x^4
        // gives (1 + u, 1), while x + x^2 gives nothing.
        if (!m || (s && *s != m->second)) { ok = false; break; }
        s = m->second;
        terms.push_back(m->first);
      }
      if (ok && s) r = std::pair{pool.add(std::move(terms)), *s};
    } else if (d.kind() == Kind::Mul) {
      std::vector<ExprId> fs;
      int64_t S = 0;
      bool ok = true;
      for (ExprId a : d.args()) {
        auto m = go(a);
        if (!m || __builtin_add_overflow(S, m->second, &S)) { ok = false; break; }
        fs.push_back(m->first);
      }
      if (ok) {
        // The remainders of the factors can add up to k or more, and whole multiples of k go into
        // u: 2 + 2 with k = 3 leaves u·x.
        const auto [q, rem] = floor_divmod(S, k);
        if (auto g = with_u_power(std::move(fs), q)) r = std::pair{*g, rem};
      }
    }
    return r;
  });
  if (stop) return std::unexpected(*stop);
  return rewritten;
}

std::optional<IntegralResult> integrate_power_pullback(ExprId f, ExprId x, ExprPool& pool) {
  const ExprId u = subst::detail::real_symbol(pool, "$pullback_u$");
  // x and u must be different symbols, otherwise a leftover x in g could not be told from u.
  if (x == u) return std::nullopt;
  if (subst::detail::route_depth() >= subst::detail::kMaxRouteDepth) return std::nullopt;
  const walk::SearchOutcome radical = has_radical_in(f, x, pool);
  if (radical == walk::Search::kStopped) return std::unexpected(integrate::IntegrationError::stopped(*radical.stop()));
  if (radical == walk::Search::kAbsent) return std::nullopt;
  // The largest k comes first because it leaves the simplest g: x^11·sqrt(1 + x^12) becomes sqrt(1
  // + u) at k = 12, but u·sqrt(1 + u^2) at k = 6.
  for (int64_t k = kMaxPullbackPower; k >= 2; --k) {
    if (auto b = subst::detail::budget_stop()) return std::unexpected(*b);
    const PowerRewrite rewritten = rewrite_in_power(f, x, u, k, pool);
    if (!rewritten) return std::unexpected(integrate::IntegrationError::stopped(rewritten.error()));
    const std::optional<std::pair<ExprId, int64_t>>& gs = *rewritten;
    // du = k·x^(k-1) dx absorbs exactly the factor x^(k-1); any other remainder would leave an x
    // in the integral over u.
    if (!gs || gs->second != k - 1) continue;
    // g can still hold x through an exponent, as 2^x does, and then it is not a function of u
    // alone.
    if (pool.contains_free(gs->first, x)) continue;
    const auto hs = subst::detail::simplified_or_stop(gs->first, pool);
    if (!hs) return std::unexpected(hs.error());
    const ExprId h = *hs;
    // Simplification can cancel u altogether; g is then a constant and this k is passed over.
    if (!pool.contains_free(h, u)) continue;
    auto nested = subst::detail::integrate_under(h, u, rootsum_policy::current(), pool);
    if (nested.budget) return std::unexpected(*nested.budget);
    if (!nested.value) continue;
    const ExprId kk = pool.integer_i64(k);
    auto G_or_stop = rules::simplify_or_stop(
        pool.mul({pool.pow(kk, pool.integer_i32(-1)), pool.substitute(nested.value->value, SubstMap{{u, pool.pow(x, kk)}})}),
        pool);
    if (!G_or_stop) return std::unexpected(integrate::IntegrationError::stopped(G_or_stop.error()));
    Derived G = std::move(*G_or_stop);
    auto D = diff_impl::diff(G.value, x, pool);
    if (!D) {
      // Only a budget refusal ends the route here; another differentiation failure just drops this
      // candidate.
      if (const budget::BudgetError* stop = D.error().budget_refusal())
        return std::unexpected(integrate::IntegrationError::stopped(*stop));
      continue;
    }
    const auto Ds_or_stop = subst::detail::simplified_or_stop(D->value, pool);
    if (!Ds_or_stop) return std::unexpected(Ds_or_stop.error());
    const ExprId Ds = *Ds_or_stop;
    int counted = 0;
    bool bad = false;
    for (double t : kPoints) {
      const auto dv_or_stop = value_at(Ds, x, t, pool);
      if (!dv_or_stop) return std::unexpected(integrate::IntegrationError::stopped(dv_or_stop.error()));
      const auto fv_or_stop = value_at(f, x, t, pool);
      if (!fv_or_stop) return std::unexpected(integrate::IntegrationError::stopped(fv_or_stop.error()));
      const std::optional<double>&dv = *dv_or_stop, &fv = *fv_or_stop;
      // Points where either side has no finite value are skipped, not counted as a mismatch. With
      // sqrt(1 - x^2) in the integrand, at most the six points below 1 can count.
      if (!dv || !fv || !std::isfinite(*dv) || !std::isfinite(*fv)) continue;
      // The tolerance is absolute for small values and relative for large ones: about 1e-7 near f
      // = 0 and about 1e-4 at |f| = 1000.
      if (std::fabs(*dv - *fv) > 1e-7 * (1 + std::fabs(*fv))) {
        bad = true;
        break;
      }
      ++counted;
    }
    // Fewer than three compared points are too little evidence, so the candidate is dropped even
    // without a mismatch.
    if (bad || counted < 3) continue;
    Derived out;
    // The steps are kept in the order of the work: nested integration, simplification, then the
    // pullback itself.
    out.log.steps = std::move(nested.value->log.steps);
    for (auto& st : G.log.steps) out.log.steps.push_back(std::move(st));
    out.log.steps.push_back(RewriteStep{"alg_power_pullback", f, G.value, {}});
    out.value = G.value;
    return out;
  }
  return std::nullopt;
}

}  // namespace tessaryn::pullback
