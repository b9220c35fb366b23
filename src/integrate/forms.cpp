/*
 * Builds alternative shapes of expressions with square roots, so that a caller has several
 * spellings of one integrand or antiderivative to work with. The single rewrites go through the
 * expression DAG children first and build their results in the pool; the two form builders compose
 * them with expansion, simplification and cancellation into candidate lists. One Chain travels by
 * reference through such a composition and remembers the first budget stop, after which
 * simplification and cancellation do no more work. The public entry points that need a Chain
 * create it, call the internal overload of the same name, and either drop the stop or return it as
 * the error. In the radical passes a result is listed after a numeric comparison with the starting
 * integrand.
 */
#include "integrate/forms.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_map>

#include "eval/tree_f64.h"
#include "kernel/id_hash.h"
#include "kernel/walk.h"
#include "poly/cancel.h"
#include "poly/ratunipoly.h"
#include "poly/unipoly.h"
#include "simplify/engine.h"
#include "simplify/expanded.h"

namespace tessaryn::integrate {

// Roots already in `out` on entry are not appended again, because the search covers the whole
// list; one list can therefore gather the roots of several expressions.
budget::CheckResult collect_sqrt_subterms_or_stop(ExprId e, const ExprPool& pool, std::vector<ExprId>& out) {
  // A node met a second time can add no new root, so shared subgraphs are
  // walked once; a square root is recorded and not looked into.
  const walk::WalkedOutcome walked = walk::for_each_node(e, pool, [&](ExprId id, const ExprData& n) {
    if (n.kind() == Kind::Func && n.name() == "sqrt" && n.args().size() == 1) {
      if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
      return false;
    }
    return walk::ArithmeticChildren{}(id, n);
  });
  if (const budget::BudgetError* stop = walked.stop()) return std::unexpected(*stop);
  return {};
}

// Drops the stop, so after one the caller sees a shorter list and no error; code that must tell
// the two apart calls the checked form.
void collect_sqrt_subterms(ExprId e, const ExprPool& pool, std::vector<ExprId>& out) {
  (void)collect_sqrt_subterms_or_stop(e, pool, out);
}

}  // namespace tessaryn::integrate

namespace tessaryn::integrate::by_parts {
namespace {

// The first budget stop met by a chain of rewrites. A rewrite that meets a
// stop goes on with its input (as far as it got), and every later
// simplification of the chain answers its input unchanged, as
// rules::CheckedSimplifier does; the checked forms answer the stop. The
// plain forms run a chain of their own and drop it (the refusal stays
// pending, as the walks and simplifications leave it).
class Chain {
 public:
  // Holds the pool by reference, so a Chain must not outlive it.
  explicit Chain(ExprPool& pool) : pool_(pool) {}
  // Since the answer after a stop is `e` itself, callers can nest these calls without testing in
  // between and look at the chain once at the end.
  ExprId simplified(ExprId e) {
    if (stop_) return e;
    auto r = rules::simplified_or_stop(e, pool_);
    if (!r) {
      keep(r.error());
      return e;
    }
    return *r;
  }
  // The value of simplify_expanded, likewise.
  ExprId expanded(ExprId e) {
    if (stop_) return e;
    auto r = simplify::simplify_expanded_or_stop(e, pool_);
    if (!r) {
      keep(r.error());
      return e;
    }
    return r->value;
  }
  // The first refusal wins: later ones are ignored, so the checked forms report the stop that cut
  // the work short.
  void keep(const budget::BudgetError& refusal) {
    if (!stop_) stop_ = refusal;
  }
  bool stopped() const noexcept { return stop_.has_value(); }
  const std::optional<budget::BudgetError>& stop() const noexcept { return stop_; }

 private:
  ExprPool& pool_;
  // Empty until the first stop and not reset afterwards, so one Chain serves one top-level call.
  std::optional<budget::BudgetError> stop_;
};

// The argument count is part of the test because callers go on to read args()[0] as the radicand.
bool is_sqrt(ExprId e, const ExprPool& pool) {
  const ExprData& d = pool.node(e);
  return d.kind() == Kind::Func && d.name() == "sqrt" && d.args().size() == 1;
}

// Recognises literal zeros. A sum such as x - x that has not been simplified answers false, so
// callers simplify before asking.
bool zero_number(ExprId e, const ExprPool& pool) {
  const ExprData& d = pool.node(e);
  if (d.kind() == Kind::Integer) return mpz_sgn(d.integer().get()) == 0;
  if (d.kind() == Kind::Rational) return mpq_sgn(d.rational().get()) == 0;
  if (d.kind() == Kind::Float) return d.flt().is_zero();
  return false;
}

// `kids` must follow the node's own child order: for a power, the base and then the exponent.
// Kinds outside the four cases come back as the same id, whatever `kids` holds.
ExprId rebuild(ExprId id, const std::vector<ExprId>& kids, ExprPool& pool) {
  const ExprData& d = pool.node(id);
  switch (d.kind()) {
    case Kind::Add: return pool.add(kids);
    case Kind::Mul: return pool.mul(kids);
    case Kind::Func: return pool.func(std::string(d.name()), kids);
    case Kind::Pow: return pool.pow(kids[0], kids[1]);
    default: return id;
  }
}

// Bottom-up rewrite over the DAG of sums, products, powers and
// applications, children first, memoised: `at` gets the node and its
// rewritten children and returns the node's rewrite. The operands are
// rewritten last first, the order in which the rewrites have always been
// interned (it fixes their ids, and so the operand order of the sums and
// products built on them). The input as it is when the budget stops (the
// stop kept in the chain).
template <class At>
ExprId bottom_up(ExprId root, ExprPool& pool, Chain& ch, At at) {
  const auto rewritten = walk::post_order_compute<ExprId>(
      root, pool,
      [&](ExprId id, const ExprData& d, const walk::NodeMemo<ExprId>& done) {
        // A node the walk does not enter reaches `at` with empty `kids`, so `at` must check the
        // kind before it indexes them. The ids are read in operand order here, although the walk
        // computes them last first.
        std::vector<ExprId> kids;
        if (walk::ArithmeticChildren{}(id, d))
          for (ExprId k : d.ids()) kids.push_back(done.at(k));
        return std::optional<ExprId>{at(id, kids)};
      },
      walk::LastFirst<walk::ArithmeticChildren>{});
  if (!rewritten) {
    ch.keep(rewritten.error().refusal);
    return root;
  }
  return rewritten->value_or(root);
}

// After a stop the list holds the roots met up to that point, and the stop is in the chain.
std::vector<ExprId> sqrt_subterms(ExprId e, const ExprPool& pool, Chain& ch) {
  std::vector<ExprId> out;
  if (auto r = collect_sqrt_subterms_or_stop(e, pool, out); !r) ch.keep(r.error());
  return out;
}

// An expression that is not a product counts as its own single factor, which lets callers loop
// over x and over x*y alike. Nested products are not opened.
std::vector<ExprId> factors_of(ExprId e, const ExprPool& pool) {
  const ExprData& d = pool.node(e);
  if (d.kind() == Kind::Mul) return {d.ids().begin(), d.ids().end()};
  return {e};
}

// Compares ids, not values: two forms that are equal in value but built differently both stay. The
// order of the list is kept.
void append_new(std::vector<ExprId>& list, ExprId e) {
  if (std::find(list.begin(), list.end(), e) == list.end()) list.push_back(e);
}

// A bound on the total degree of e once every integer power is multiplied
// out: symbols and function applications (and powers with another exponent)
// count 1, numbers 0, a sum its largest term, a product the sum of its
// factors, b^k |k| times b; saturating. Post-order on an explicit stack with
// a memo, so a node shared in the DAG is read once.
uint64_t expanded_degree(ExprId e, const ExprPool& pool, Chain& ch) {
  // Saturation matters because a wrapped sum or product could come out small and admit an
  // expression far above the cap. The test for b != 0 also guards the division.
  auto sat_add = [](uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; };
  auto sat_mul = [](uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; };
  auto integer_power = [&](const ExprData& d) { return d.kind() == Kind::Pow && pool.kind(d.exp()) == Kind::Integer; };
  const auto degree = walk::post_order_compute<uint64_t>(
      e, pool,
      [&](ExprId, const ExprData& d, const walk::NodeMemo<uint64_t>& memo) -> std::optional<uint64_t> {
        if (integer_power(d)) {
          const Integer& k = pool.node(d.exp()).integer();
          // mpz_get_ui ignores the sign, so -3 yields 3 and (x+1)^-3 counts 1*3 = 3. Negative
          // exponents do not pass mpz_fits_ulong_p and need the second test; a magnitude beyond
          // unsigned long saturates.
          const uint64_t mag = mpz_fits_ulong_p(k.get()) ? mpz_get_ui(k.get())
                               : mpz_sgn(k.get()) < 0 && mpz_cmpabs_ui(k.get(), ULONG_MAX) <= 0
                                   ? static_cast<uint64_t>(mpz_get_ui(k.get()))
                                   : UINT64_MAX;
          return sat_mul(memo.at(d.base()), mag);
        }
        if (d.kind() == Kind::Add || d.kind() == Kind::Mul) {
          uint64_t v = 0;
          // For x*(x+1)^3 + x^2 the product gives 1 + 3 = 4, the square gives 2, and the sum takes
          // the larger, 4.
          for (ExprId a : d.args()) v = d.kind() == Kind::Add ? std::max(v, memo.at(a)) : sat_add(v, memo.at(a));
          return v;
        }
        const bool number = d.kind() == Kind::Integer || d.kind() == Kind::Rational || d.kind() == Kind::Float;
        return number ? 0 : 1;
      },
      [&](ExprId, const ExprData& d) -> std::span<const ExprId> {
        // These children must cover what the computation above reads from the memo. An integer
        // exponent is read straight from its node, so the base alone is entered; a power with
        // another exponent counts 1 and needs no child.
        if (integer_power(d)) return d.ids().first(1);
        if (d.kind() == Kind::Add || d.kind() == Kind::Mul) return d.ids();
        return {};
      });
  // Unknown (the budget stopped the walk) counts as too large.
  if (!degree) {
    ch.keep(degree.error().refusal);
    return UINT64_MAX;
  }
  return degree->value_or(UINT64_MAX);
}

// The cancelled form of e, admitted by size first: the cancellation
// multiplies every power out, so an expression whose expanded degree exceeds
// the power cap of the rational conversions is left alone.
bool admitted_for_cancel(ExprId e, const ExprPool& pool, Chain& ch) {
  return expanded_degree(e, pool, ch) <= qgcd::kMaxPowerDegree;
}

// Nothing comes back when the chain has stopped, the degree is too large or the cancellation
// fails. Of the failures, a budget refusal alone is kept in the chain; the others just mean that
// there is no cancelled form.
std::optional<ExprId> cancelled(ExprId e, ExprId var, ExprPool& pool, Chain& ch) {
  if (ch.stopped() || !admitted_for_cancel(e, pool, ch)) return std::nullopt;
  auto c = cancel::cancel(e, {var}, pool);
  if (!c) {
    if (const budget::BudgetError* stop = c.error().budget_refusal()) ch.keep(*stop);
    return std::nullopt;
  }
  return ch.simplified(*c);
}

// Whether a agrees with b at the points of table B where both evaluate to
// finite values; the number of points used, or nothing on a disagreement
// (and on a stop of the evaluations, kept in the chain).
std::optional<int> agreement(ExprId a, ExprId b, ExprId var, const ExprPool& pool, Chain& ch) {
  if (ch.stopped()) return std::nullopt;
  int used = 0;
  // The points come in pairs of opposite sign, which exposes a lost absolute value: sqrt(x^2) and
  // x agree at 0.1237 but differ by 0.2474 at -0.1237. The memo tables are new for each point
  // because the values in them depend on the binding.
  for (double t : kTableB) {
    jit::BindingMap bind;
    bind.insert_or_assign(var, t);
    jit::MemoTable m1, m2;
    const auto cu = jit::eval_f64_or_stop(a, bind, pool, m1);
    if (!cu) {
      ch.keep(cu.error());
      return std::nullopt;
    }
    const auto cv = jit::eval_f64_or_stop(b, bind, pool, m2);
    if (!cv) {
      ch.keep(cv.error());
      return std::nullopt;
    }
    const std::optional<double> &u = *cu, &v = *cv;
    // A point where either side has no finite value is skipped, not counted as a disagreement. The
    // result can thus be 0, which is no evidence, and callers ask for at least 1.
    if (!u || !v || !std::isfinite(*u) || !std::isfinite(*v)) continue;
    // The added 1 makes the tolerance absolute near zero and relative for large values: about 1e-9
    // when both are near 0, about 1e-6 when both are near 1000.
    if (std::fabs(*u - *v) > 1e-9 * (std::max(std::fabs(*u), std::fabs(*v)) + 1)) return std::nullopt;
    ++used;
  }
  return used;
}

ExprId normalize_powers(ExprId e, ExprPool& pool, Chain& ch) {
  return bottom_up(e, pool, ch, [&](ExprId id, const std::vector<ExprId>& kids) -> ExprId {
    const ExprData& d = pool.node(id);
    if (d.kind() != Kind::Pow) return rebuild(id, kids, pool);
    const ExprId b = kids[0];
    const auto n = build::small_integer(d.exp(), pool);
    if (!n) return pool.pow(b, kids[1]);
    // Division truncates towards zero, so quotient and remainder share the sign of n: n = 5 gives
    // t^2*sqrt(t), and n = -3 gives t^-1*sqrt(t)^-1. The exponents 1 and -1 are excluded because
    // they have no whole power of t to take out.
    if (is_sqrt(b, pool) && (*n > 1 || *n < -1)) {
      const ExprId t = pool.node(b).args()[0];
      std::vector<ExprId> f{pool.pow(t, pool.integer_i64(*n / 2))};
      if (*n % 2 != 0) f.push_back(pool.pow(b, pool.integer_i64(*n % 2)));
      return pool.mul(std::move(f));
    }
    const ExprData& bd = pool.node(b);
    // The distributed product is normalised again, since its new factors can be powers of roots or
    // of powers: (x*sqrt(y))^3 becomes x^3*sqrt(y)^3 and then x^3*y*sqrt(y).
    if (bd.kind() == Kind::Mul) {
      std::vector<ExprId> f;
      for (ExprId x : bd.ids()) f.push_back(pool.pow(x, d.exp()));
      return normalize_powers(pool.mul(std::move(f)), pool, ch);
    }
    if (bd.kind() == Kind::Pow) {
      // Two integer exponents multiply whatever the sign of the base: (x^3)^-2 becomes x^-6. If
      // the product does not fit a long, the nested power stays as it is.
      if (auto m = build::small_integer(bd.exp(), pool)) {
        long prod = 0;
        if (!__builtin_mul_overflow(*m, *n, &prod))
          return normalize_powers(pool.pow(bd.base(), pool.integer_i64(prod)), pool, ch);
      }
    }
    return pool.pow(b, kids[1]);
  });
}

ExprId rationalize_sqrt_denominators(ExprId e, ExprPool& pool, Chain& ch) {
  return bottom_up(e, pool, ch, [&](ExprId id, const std::vector<ExprId>& kids) -> ExprId {
    const ExprData& d = pool.node(id);
    if (d.kind() != Kind::Pow) return rebuild(id, kids, pool);
    const auto n = build::small_integer(d.exp(), pool);
    const ExprId b = kids[0];
    // Only negative integer powers are denominators here; other powers are rebuilt with their
    // rewritten children.
    if (!n || *n >= 0) return pool.pow(b, kids[1]);
    const auto roots = sqrt_subterms(b, pool, ch);
    if (roots.size() != 1) return pool.pow(b, kids[1]);
    const ExprId O = roots[0];
    const ExprId u = pool.node(O).args()[0];
    std::vector<ExprId> terms = pool.node(b).kind() == Kind::Add
                                    ? std::vector<ExprId>(pool.node(b).ids().begin(), pool.node(b).ids().end())
                                    : std::vector<ExprId>{b};
    // Splits the denominator into A, the terms without the root, and B, the coefficients of the
    // root, so that it reads sum(A) + sum(B)*O.
    std::vector<ExprId> A, B;
    for (ExprId t : terms) {
      if (!pool.contains_free(t, O)) {
        A.push_back(t);
        continue;
      }
      const auto f = factors_of(t, pool);
      std::vector<ExprId> rest;
      int hits = 0;
      bool other = false;
      for (ExprId x : f) {
        if (x == O) ++hits;
        else if (pool.contains_free(x, O)) other = true;
        else rest.push_back(x);
      }
      // The term must be a coefficient times the root to the first power. With the root squared,
      // or also inside another factor, the denominator is not linear in it and the conjugate would
      // not remove it.
      if (hits != 1 || other) return pool.pow(b, kids[1]);
      B.push_back(build::product_of(std::move(rest), pool));
    }
    if (B.empty()) return pool.pow(b, kids[1]);
    const ExprId a = build::sum_of(std::move(A), pool);
    const ExprId bb = pool.add(std::move(B));
    // The product of the denominator and its conjugate, a^2 - bb^2*u. It is normalised and
    // simplified first so that the two checks below see a literal zero or a leftover root.
    const ExprId D = ch.simplified(normalize_powers(
        pool.add({pool.pow(a, pool.integer_i32(2)), pool.mul({pool.integer_i32(-1), pool.pow(bb, pool.integer_i32(2)), u})}),
        pool, ch));
    // A zero here would put a division by zero into the result, and a root still present would
    // mean nothing was gained; both keep the original power.
    if (zero_number(D, pool) || pool.contains_free(D, O)) return pool.pow(b, kids[1]);
    const ExprId num = pool.add({a, pool.mul({pool.integer_i32(-1), bb, O})});
    // For (1 + sqrt(x))^-2, a = 1, bb = 1 and D = 1 - x, which gives ((1 - sqrt(x))*(1 - x)^-1)^2.
    // The outer exponent is -n, positive because n is negative.
    return pool.pow(pool.mul({num, pool.pow(D, pool.integer_i32(-1))}), pool.integer_i64(-*n));
  });
}

ExprId collect_like_terms(ExprId e, ExprPool& pool, Chain& ch) {
  return bottom_up(e, pool, ch, [&](ExprId id, const std::vector<ExprId>& kids) -> ExprId {
    if (pool.node(id).kind() != Kind::Add) return rebuild(id, kids, pool);
    // Keeps the rests in order of first appearance; iterating the hash map instead would leave the
    // operand order of the new sum to the hashing.
    std::vector<ExprId> order;
    std::unordered_map<ExprId, Rational, ExprIdHash> sum;
    for (ExprId t : kids) {
      // Plain rational numbers have the rest 1 and so add up as one group: 2*x + 3 - x/2 + 1
      // becomes 3/2*x + 4. A float stays in the rest and is not added into the exact coefficient.
      auto [c, rest] = rational_coefficient(t, pool);
      auto it = sum.find(rest);
      if (it == sum.end()) {
        order.push_back(rest);
        sum.emplace(rest, std::move(c));
      } else {
        mpq_add(it->second.get(), it->second.get(), c.get());
      }
    }
    std::vector<ExprId> out;
    for (ExprId rest : order) {
      const Rational& c = sum.at(rest);
      if (mpq_sgn(c.get()) == 0) continue;
      const ExprId cq = pool.rational_from_mpq(c.get());
      if (pool.is_integer_one(rest)) out.push_back(cq);
      else if (mpq_cmp_ui(c.get(), 1, 1) == 0) out.push_back(rest);
      else out.push_back(pool.mul({cq, rest}));
    }
    // Each group may have cancelled, which leaves 0; a single survivor is returned bare, not as a
    // sum of one term.
    if (out.empty()) return pool.integer_i32(0);
    if (out.size() == 1) return out[0];
    return pool.add(std::move(out));
  });
}

std::optional<ExprId> merge_square_roots(ExprId e, ExprId var, ExprPool& pool, Chain& ch) {
  const ExprData& d = pool.node(e);
  if (d.kind() != Kind::Mul) return std::nullopt;
  // Each entry is a radicand with the exponent of its root, so sqrt(t)^-1 is kept as (t, -1) and a
  // root in the denominator can be merged too.
  std::vector<std::pair<ExprId, long>> roots;
  std::vector<ExprId> others;
  for (ExprId f : d.ids()) {
    if (is_sqrt(f, pool)) {
      roots.push_back({pool.node(f).args()[0], 1});
      continue;
    }
    const ExprData& fd = pool.node(f);
    if (fd.kind() == Kind::Pow && is_sqrt(fd.base(), pool))
      if (auto k = build::small_integer(fd.exp(), pool)) {
        roots.push_back({pool.node(fd.base()).args()[0], *k});
        continue;
      }
    others.push_back(f);
  }
  if (roots.size() < 2) return std::nullopt;
  std::vector<ExprId> prod;
  // Uses sqrt(t)^k = sqrt(t^k): sqrt(x)*sqrt(x+1)^-1 puts x*(x+1)^-1 under the common root.
  for (auto& [t, k] : roots) prod.push_back(pool.pow(t, pool.integer_i64(k)));
  // The product multiplied out (this folder has no polynomial canceller, so
  // common factors of a quotient are not cancelled).
  ExprId P = ch.simplified(ch.expanded(pool.mul(std::move(prod))));
  ExprId outer = pool.integer_i32(1);
  if (pool.node(P).kind() == Kind::Add) {
    // Finds the lowest power of var over the terms of P. `ok` turns false when var occurs in a
    // factor that is neither var nor an integer power of it, such as sin(var), because that term
    // then has no plain power to read.
    long least = LONG_MAX;
    bool ok = true;
    for (ExprId t : pool.node(P).ids()) {
      long power = 0;
      for (ExprId f : factors_of(t, pool)) {
        if (f == var) power += 1;
        else if (pool.node(f).kind() == Kind::Pow && pool.node(f).base() == var &&
                 build::small_integer(pool.node(f).exp(), pool))
          power += *build::small_integer(pool.node(f).exp(), pool);
        else if (pool.contains_free(f, var)) ok = false;
      }
      least = std::min(least, power);
    }
    // The largest m for which var^(2m) divides each term. For P = x^4 + x^3 the least power is 3,
    // so m = 1, P becomes x^2 + x and x moves outside. A least power below 2, negative ones
    // included, gives 0 and leaves P alone.
    const long m = ok ? std::max(least, 1L) / 2 : 0;
    if (m >= 1) {
      std::vector<ExprId> terms;
      for (ExprId t : pool.node(P).ids())
        terms.push_back(ch.simplified(pool.mul({t, pool.pow(var, pool.integer_i64(-2 * m))})));
      P = ch.simplified(pool.add(std::move(terms)));
      outer = m == 1 ? var : pool.pow(var, pool.integer_i64(m));
    }
  }
  std::vector<ExprId> f = std::move(others);
  if (!pool.is_integer_one(outer)) f.push_back(outer);
  f.push_back(pool.func("sqrt", {P}));
  return ch.simplified(pool.mul(std::move(f)));
}

ExprId merge_square_roots_everywhere(ExprId e, ExprId var, ExprPool& pool, Chain& ch) {
  return bottom_up(e, pool, ch, [&](ExprId id, const std::vector<ExprId>& kids) -> ExprId {
    // The children are already merged, so the node is rebuilt from them before its own roots are
    // looked at.
    const ExprId r = rebuild(id, kids, pool);
    if (auto m = merge_square_roots(r, var, pool, ch)) return *m;
    return r;
  });
}

// Roots of constants such as sqrt(2) are left out, so they do not count towards the number of
// roots that decides on the radical passes.
std::vector<ExprId> collect_dependent_roots(ExprId e, ExprId var, const ExprPool& pool, Chain& ch) {
  std::vector<ExprId> out;
  for (ExprId s : sqrt_subterms(e, pool, ch))
    if (pool.contains_free(pool.node(s).args()[0], var)) out.push_back(s);
  return out;
}

std::optional<std::pair<ExprId, ExprId>> square_part_of_radicand(ExprId p, ExprId var, ExprPool& pool, Chain& ch) {
  auto u = poly::UniPoly::from_expr(p, var, pool);
  if (!u) {
    if (const budget::BudgetError* stop = u.error().budget_refusal()) ch.keep(*stop);
    return std::nullopt;
  }
  if (u->degree() < 2) return std::nullopt;
  auto f = poly::UniPolyFactorization::factor(*u);
  if (!f) {
    if (const budget::BudgetError* stop = f.error().budget_refusal()) ch.keep(*stop);
    return std::nullopt;
  }
  // The unit of the factorisation starts the inside part, so the constant and its sign stay under
  // the root.
  std::vector<ExprId> outside, inside{pool.integer(f->unit)};
  bool repeated = false;
  for (const auto& [g, e] : f->factors) {
    const ExprId ge = poly::UniPoly::to_expr(g, pool);
    if (e >= 2) {
      repeated = true;
      // A factor g^5 sends g^2 outside and leaves one g inside; g^2 sends g outside and leaves
      // nothing.
      outside.push_back(pool.pow(ge, pool.integer_i64(e / 2)));
    }
    if (e % 2 != 0) inside.push_back(ge);
  }
  // Without a repeated factor there is no polynomial square to take out, and the empty result
  // tells the caller to keep the root.
  if (!repeated) return std::nullopt;
  return std::pair{ch.simplified(pool.mul(std::move(outside))), ch.simplified(pool.mul(std::move(inside)))};
}

ExprId extract_square_factors(ExprId e, ExprId var, ExprPool& pool, Chain& ch) {
  return bottom_up(e, pool, ch, [&](ExprId id, const std::vector<ExprId>& kids) -> ExprId {
    // The kind is tested on the original node, but the radicand used is the rewritten child, so a
    // root nested inside has been handled first.
    if (!is_sqrt(id, pool)) return rebuild(id, kids, pool);
    if (auto sp = square_part_of_radicand(kids[0], var, pool, ch))
      return pool.mul({sp->first, pool.func("sqrt", {sp->second})});
    return pool.func("sqrt", {kids[0]});
  });
}

ExprId split_root_of_quotient(ExprId e, ExprId var, ExprPool& pool, Chain& ch) {
  return bottom_up(e, pool, ch, [&](ExprId id, const std::vector<ExprId>& kids) -> ExprId {
    if (!is_sqrt(id, pool)) return rebuild(id, kids, pool);
    const ExprId t = ch.simplified(normalize_powers(kids[0], pool, ch));
    const ExprId whole = pool.func("sqrt", {t});
    if (ch.stopped() || !admitted_for_cancel(t, pool, ch)) return whole;
    auto nd = cancel::num_den(t, {var}, pool);
    if (!nd) {
      if (const budget::BudgetError* stop = nd.error().budget_refusal()) ch.keep(*stop);
      return whole;
    }
    const ExprId N = ch.simplified(nd->second), M = ch.simplified(nd->first);
    if (pool.is_integer_one(N) || zero_number(N, pool)) return whole;
    // Both signs are tried because sqrt(a) and sqrt(b) need a and b non-negative, while the
    // quotient can be positive with both negative. With (M, N) = (x-1, x-2) the first pair is real
    // at one table point, 2.8123, and the negated pair at eight, so the negated one is chosen.
    const std::pair<ExprId, ExprId> pairs[2] = {{M, N},
                                                {ch.simplified(pool.mul({pool.integer_i32(-1), M})),
                                                 ch.simplified(pool.mul({pool.integer_i32(-1), N}))}};
    std::optional<ExprId> best;
    int best_count = 0;
    for (const auto& [a, b] : pairs) {
      const ExprId split = pool.mul({pool.func("sqrt", {a}), pool.pow(pool.func("sqrt", {b}), pool.integer_i32(-1))});
      const auto used = agreement(whole, split, var, pool, ch);
      // On a tie the second, negated pair wins because of >=. If neither pair agrees at a point,
      // the root stays whole.
      if (used && *used >= 1 && *used >= best_count) {
        best = split;
        best_count = *used;
      }
    }
    return best.value_or(whole);
  });
}

std::vector<ExprId> next_integrand_forms(ExprId g, ExprId gm, ExprId var, ExprPool& pool, Chain& ch) {
  std::vector<ExprId> forms{g};
  append_new(forms, ch.expanded(gm));
  if (auto c = cancelled(g, var, pool, ch)) append_new(forms, *c);
  // Fixes the count before the loop appends, so the collected forms are not collected again;
  // indexing is used because appending can move the vector's storage.
  const std::size_t base = forms.size();
  for (std::size_t i = 0; i < base; ++i) append_new(forms, ch.simplified(collect_like_terms(forms[i], pool, ch)));
  // Gathered in a list of its own, since `forms` must not grow while the loop iterates over it.
  std::vector<ExprId> merged;
  for (ExprId f : forms) {
    if (auto m = merge_square_roots(f, var, pool, ch)) merged.push_back(*m);
    // A sum is not a product, so merging it as a whole gives nothing; its terms are merged one by
    // one and a term without a merge is kept.
    if (auto terms = pool.sum_operands(f)) {
      std::vector<ExprId> t2;
      for (ExprId t : *terms) t2.push_back(merge_square_roots(t, var, pool, ch).value_or(t));
      const ExprId r = ch.simplified(pool.add(std::move(t2)));
      if (r != f) merged.push_back(r);
    }
  }
  for (ExprId m : merged) append_new(forms, m);

  // Radical rewriting, for two or more roots or one of a non-polynomial
  // argument: at most three passes, each form accepted only when it agrees
  // with g at the points of table B.
  const auto roots = collect_dependent_roots(g, var, pool, ch);
  bool rewrite = roots.size() >= 2;
  if (roots.size() == 1) {
    auto u = poly::UniPoly::from_expr(pool.node(roots[0]).args()[0], var, pool);
    if (!u)
      if (const budget::BudgetError* stop = u.error().budget_refusal()) ch.keep(*stop);
    // A single root of a polynomial needs no radical passes. A budget stop also fails the
    // conversion, but the test of the chain below then skips them.
    rewrite = !u;
  }
  if (rewrite && !ch.stopped()) {
    std::vector<ExprId> results;
    ExprId cur = g;
    for (int pass = 0; pass < 3; ++pass) {
      // Read from the inside out: expansion and power normalisation bring roots together as
      // factors, merging joins them, square factors leave the joined radicand, and quotients are
      // split last. The final normalisation cleans up powers made on the way.
      const ExprId r0 = ch.simplified(normalize_powers(
          split_root_of_quotient(
              extract_square_factors(merge_square_roots_everywhere(normalize_powers(ch.expanded(cur), pool, ch), var,
                                                                   pool, ch),
                                     var, pool, ch),
              var, pool, ch),
          pool, ch));
      const ExprId r1 = ch.simplified(normalize_powers(rationalize_sqrt_denominators(r0, pool, ch), pool, ch));
      std::vector<ExprId> list{r0, r1};
      for (ExprId r : {r0, r1}) {
        if (ch.stopped() || !admitted_for_cancel(r, pool, ch)) continue;
        auto c = cancel::cancel(r, {var}, pool);
        if (c) list.push_back(ch.simplified(normalize_powers(*c, pool, ch)));
        else if (const budget::BudgetError* stop = c.error().budget_refusal()) ch.keep(*stop);
      }
      bool moved = false;
      for (ExprId h : list) {
        // The comparison is with g and not with `cur`, so small differences cannot build up from
        // pass to pass.
        const auto used = agreement(h, g, var, pool, ch);
        if (!used || *used < 1) continue;
        if (h != g) append_new(results, h);
        if (h != cur) moved = true;
      }
      // Ends early when the last form repeats the input of this pass, or when no accepted form
      // differs from it; another pass would gain nothing. Otherwise the last form in the list
      // feeds the next pass.
      if (list.back() == cur || !moved) break;
      cur = list.back();
    }
    for (ExprId r : results) append_new(forms, r);
  }
  return forms;
}

std::vector<ExprId> antiderivative_forms(ExprId c, ExprId var, ExprPool& pool, Chain& ch) {
  const ExprId F1 = ch.simplified(normalize_powers(ch.expanded(c), pool, ch));
  // Left unsimplified on purpose of use: F2 simplifies it and F3 expands it, so both start from
  // the same rationalised expression.
  const ExprId Y = normalize_powers(rationalize_sqrt_denominators(F1, pool, ch), pool, ch);
  const ExprId F2 = ch.simplified(Y);
  const ExprId F3 = ch.expanded(Y);
  // These three may coincide, and the cancelled forms below are pushed without a check, so this
  // list can hold repeats, unlike that of next_integrand_forms.
  std::vector<ExprId> forms{F1, F2, F3};
  for (ExprId f : {F1, F2, F3}) append_new(forms, ch.simplified(collect_like_terms(f, pool, ch)));
  const std::size_t n = forms.size();
  for (std::size_t i = 0; i < n; ++i)
    if (auto k = cancelled(forms[i], var, pool, ch)) forms.push_back(*k);
  return forms;
}

// The forms as a checked form answers them: the chain's stop, else the forms.
std::expected<std::vector<ExprId>, budget::BudgetError> forms_or_stop(std::vector<ExprId> forms, const Chain& ch) {
  // A stop discards the list even if it already holds usable forms.
  if (ch.stop()) return std::unexpected(*ch.stop());
  return forms;
}

}  // namespace

ExprId normalize_powers(ExprId e, ExprPool& pool) {
  Chain ch(pool);
  return normalize_powers(e, pool, ch);
}

std::expected<ExprId, budget::BudgetError> normalize_powers_or_stop(ExprId e, ExprPool& pool) {
  Chain ch(pool);
  const ExprId r = normalize_powers(e, pool, ch);
  if (ch.stop()) return std::unexpected(*ch.stop());
  return r;
}

ExprId rationalize_sqrt_denominators(ExprId e, ExprPool& pool) {
  Chain ch(pool);
  return rationalize_sqrt_denominators(e, pool, ch);
}

std::pair<Rational, ExprId> rational_coefficient(ExprId e, ExprPool& pool) {
  auto as_q = [&](ExprId x) -> std::optional<Rational> {
    const ExprData& d = pool.node(x);
    if (d.kind() == Kind::Integer) {
      Rational q;
      mpq_set_z(q.get(), d.integer().get());
      return q;
    }
    if (d.kind() == Kind::Rational) return Rational(d.rational());
    return std::nullopt;
  };
  // A pure number is returned as (number, 1), never as (1, number), which lets collect_like_terms
  // add constants together.
  if (auto q = as_q(e)) return {std::move(*q), pool.integer_i32(1)};
  const ExprData& d = pool.node(e);
  Rational c;
  mpq_set_ui(c.get(), 1, 1);
  if (d.kind() != Kind::Mul) return {std::move(c), e};
  std::vector<ExprId> rest;
  // Multiplies the rational factors into one: 2*x*3/4*y gives (3/2, x*y). A sum is not searched
  // for a common factor, so 2*x + 2 comes back with coefficient 1.
  for (ExprId x : d.ids()) {
    if (auto q = as_q(x)) mpq_mul(c.get(), c.get(), q->get());
    else rest.push_back(x);
  }
  const ExprId r = build::product_of(std::move(rest), pool);
  return {std::move(c), r};
}

ExprId collect_like_terms(ExprId e, ExprPool& pool) {
  Chain ch(pool);
  return collect_like_terms(e, pool, ch);
}

std::optional<ExprId> merge_square_roots(ExprId e, ExprId var, ExprPool& pool) {
  Chain ch(pool);
  return merge_square_roots(e, var, pool, ch);
}

ExprId merge_square_roots_everywhere(ExprId e, ExprId var, ExprPool& pool) {
  Chain ch(pool);
  return merge_square_roots_everywhere(e, var, pool, ch);
}

// Runs without a Chain, which would need a mutable pool; after a stop it filters the roots found
// so far.
std::vector<ExprId> collect_dependent_roots(ExprId e, ExprId var, const ExprPool& pool) {
  std::vector<ExprId> out;
  std::vector<ExprId> roots;
  collect_sqrt_subterms(e, pool, roots);
  for (ExprId s : roots)
    if (pool.contains_free(pool.node(s).args()[0], var)) out.push_back(s);
  return out;
}

std::optional<std::pair<ExprId, ExprId>> square_part_of_radicand(ExprId p, ExprId var, ExprPool& pool) {
  Chain ch(pool);
  return square_part_of_radicand(p, var, pool, ch);
}

ExprId extract_square_factors(ExprId e, ExprId var, ExprPool& pool) {
  Chain ch(pool);
  return extract_square_factors(e, var, pool, ch);
}

ExprId split_root_of_quotient(ExprId e, ExprId var, ExprPool& pool) {
  Chain ch(pool);
  return split_root_of_quotient(e, var, pool, ch);
}

std::vector<ExprId> next_integrand_forms(ExprId g, ExprId gm, ExprId var, ExprPool& pool) {
  Chain ch(pool);
  return next_integrand_forms(g, gm, var, pool, ch);
}

std::expected<std::vector<ExprId>, budget::BudgetError> next_integrand_forms_or_stop(ExprId g, ExprId gm, ExprId var,
                                                                                     ExprPool& pool) {
  Chain ch(pool);
  // forms_or_stop receives the chain by reference and reads it in its body, after the argument
  // that may record a stop has been evaluated.
  return forms_or_stop(next_integrand_forms(g, gm, var, pool, ch), ch);
}

std::vector<ExprId> antiderivative_forms(ExprId c, ExprId var, ExprPool& pool) {
  Chain ch(pool);
  return antiderivative_forms(c, var, pool, ch);
}

std::expected<std::vector<ExprId>, budget::BudgetError> antiderivative_forms_or_stop(ExprId c, ExprId var,
                                                                                     ExprPool& pool) {
  Chain ch(pool);
  return forms_or_stop(antiderivative_forms(c, var, pool, ch), ch);
}

}  // namespace tessaryn::integrate::by_parts
