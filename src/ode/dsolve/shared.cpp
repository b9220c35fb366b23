/*
 * Supplies the shared algebra of the ODE solver: simplification, zero tests, rewritten forms, side
 * conditions, arbitrary constants, partial derivatives and antiderivatives. Results flow through
 * expected values, so a budget stop in the simplifier, zero test, factoriser or integrator reaches
 * the caller as a Stopped error and is kept apart from an ordinary "does not apply". Most helpers
 * build a node in the pool and simplify it, and the heavier ones stack on that:
 * normal_form_or_stop feeds alternative_forms, constant_ratio and the assumption checks, and
 * alternative_forms feeds antiderivative. The Checked methods wrap the same operations for
 * straight-line code, which must look at stop() before using the results. DsolveContext collects
 * notes and side conditions without repeats, and ConstantSupply issues names that a failed attempt
 * can roll back.
 */
#include "ode/dsolve/shared.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <cmath>
#include <set>
#include <string>

#include "base/panic.h"
#include "budget/budget.h"
#include "diff/diff.h"
#include "integrate/engine.h"
#include "kernel/id_hash.h"
#include "kernel/numeric.h"
#include "kernel/walk.h"
#include "poly/unipoly.h"
#include "simplify/egraph/trig_normal_form.h"
#include "simplify/engine.h"
#include "simplify/expanded.h"
#include "simplify/log_exp_rules.h"
#include "zero_test/zero_test.h"

namespace tessaryn::dsolve {

std::expected<ExprId, DsolveError> simplified_or_stop(ExprId e, ExprPool& pool) {
  auto s = simplify::simplify_expanded_or_stop(e, pool);
  if (!s) return std::unexpected(DsolveError::stopped(s.error()));
  return s->value;
}

std::expected<ExprId, DsolveError> quotient_or_stop(ExprId a, ExprId b, ExprPool& pool) {
  return simplified_or_stop(pool.mul({a, pool.pow(b, pool.integer_i32(-1))}), pool);
}

std::expected<ExprId, DsolveError> sub_or_stop(ExprId a, ExprId b, ExprPool& pool) {
  return simplified_or_stop(pool.add({a, pool.mul({pool.integer_i32(-1), b})}), pool);
}

// Looks at the node alone, without simplifying: an unsimplified x − x or a Float 0.0 answers
// false. Use is_zero_or_stop when the value matters rather than the form.
bool is_integer_zero(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  return n.kind() == Kind::Integer && n.integer().is_zero();
}

namespace {

// Whether the simplified form s is zero when that is settled without the
// zero test; nothing when the zero test must decide. A Rational leaf is
// never zero; what the simplifier leaves as a sum of fractions (a scaled
// exactness test, a rational function that cancels) goes to the zero test,
// which answers Zero only with a proof.
std::optional<bool> settled_zero(ExprId s, ExprPool& pool) {
  const ExprData& n = pool.node(s);
  if (n.kind() == Kind::Integer) return n.integer().is_zero();
  if (n.kind() == Kind::Float) {
    std::optional<double> v = eval_const::node_to_f64(pool, s);
    // A float that cannot be converted to a double counts as not zero.
    return v && *v == 0.0;
  }
  if (n.kind() == Kind::Rational || !pool.has_symbol(s)) return false;
  return std::nullopt;
}

}  // namespace

// Simplifies first, then runs the zero test only for what settled_zero leaves open.
std::expected<bool, DsolveError> is_zero_or_stop(ExprId e, ExprPool& pool) {
  auto s = simplified_or_stop(e, pool);
  if (!s) return std::unexpected(s.error());
  if (std::optional<bool> z = settled_zero(*s, pool)) return *z;
  zero_test::CheckedVerdict v = zero_test::check_zero(pool, *s);
  if (!v) return std::unexpected(DsolveError::stopped(v.error()));
  // An undecided verdict also comes out as false, so false means "not shown to be zero". Code that
  // needs a proof of nonzero has to ask for the NonZero verdict, as require_nonzero does.
  return *v == zero_test::ZeroVerdict::Zero;
}

std::expected<ExprId, DsolveError> substitute_simplified_or_stop(ExprId e, ExprId symbol, ExprId value,
                                                                 ExprPool& pool) {
  SubstMap map;
  map.emplace(symbol, value);
  return simplified_or_stop(pool.substitute(e, map), pool);
}

// Splits the top level only. An expression that is not a sum is its own single term, so callers
// can loop over the result without a special case; factors_of does the same for products.
std::vector<ExprId> terms_of(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() == Kind::Add) return {n.ids().begin(), n.ids().end()};
  return {e};
}

std::vector<ExprId> factors_of(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() == Kind::Mul) return {n.ids().begin(), n.ids().end()};
  return {e};
}

// A zero denominator is a programming error here and panics instead of returning an error.
ExprId rational_i64(std::int64_t p, std::int64_t q, ExprPool& pool) {
  if (q == 0) panic("division by zero");
  return pool.rational_i64_pair(p, q);
}

// Lets a loop notice an exhausted budget between expensive steps; an empty result means carry on.
std::optional<DsolveError> poll_stop() {
  if (auto c = budget::poll(); !c) return DsolveError::stopped(c.error());
  return std::nullopt;
}

namespace {

bool is_numeric_leaf(const ExprPool& pool, ExprId e) {
  Kind k = pool.kind(e);
  return k == Kind::Integer || k == Kind::Rational;
}

// log(u) with one argument: u.
std::optional<ExprId> log_argument(const ExprPool& pool, ExprId e) {
  const ExprData& n = pool.node(e);
  if (n.kind() == Kind::Func && n.name() == "log" && n.args().size() == 1) return n.args()[0];
  return std::nullopt;
}

walk::SearchOutcome contains_sin_or_cos(const ExprPool& pool, ExprId e) {
  return walk::find_node(
      e, pool,
      [](ExprId, const ExprData& n) { return n.kind() == Kind::Func && (n.name() == "sin" || n.name() == "cos"); },
      walk::ArithmeticChildren{});
}

// (c^s)^t = c^(s·t) for a positive rational c, a rational s and an integer
// t: (2^(1/2))^2 is 2, which the simplifier leaves as it stands.
std::optional<ExprId> fold_numeric_power(ExprId b, ExprId t, ExprPool& pool) {
  if (pool.kind(t) != Kind::Integer || pool.kind(b) != Kind::Pow) return std::nullopt;
  const ExprData& bn = pool.node(b);
  auto c = pool.as_rational(bn.base());
  auto sq = pool.as_rational(bn.exp());
  auto tq = pool.as_rational(t);
  // A symbolic base has no rational value and ends here, so (x^(1/2))^2 is not folded. Folding it
  // would drop the restriction on x that the inner root carries.
  if (!c || !sq || !tq || mpq_sgn(c->get()) <= 0) return std::nullopt;
  Rational st = *sq * *tq;
  return pool.pow(bn.base(), pool.rational_from_mpq_owned(std::move(st)));
}

// Integer powers of products distributed over the factors, bottom-up (a
// power through its base only), or the walk's stop.
std::expected<ExprId, budget::BudgetError> distribute_powers_or_stop(ExprId root, ExprPool& pool) {
  // Last operand first: the order in which the rebuilt nodes are interned,
  // which fixes the order of commutative operands.
  const auto operands = [](ExprId, const ExprData& n) -> std::vector<ExprId> {
    // The exponent is not visited and so has no memo entry; the Pow branch of distribute must read
    // n.exp() directly and look up only the base.
    if (n.kind() == Kind::Pow) return {n.base()};
    return walk::LastFirst<walk::ArithmeticChildren>{}(0, n);
    return {};
  };
  const auto distribute = [&](ExprId id, const ExprData& n,
                              const walk::NodeMemo<ExprId>& memo) -> std::optional<ExprId> {
    const Kind k = n.kind();
    if (k != Kind::Add && k != Kind::Mul && k != Kind::Func && k != Kind::Pow) return id;
    if (k == Kind::Pow) {
      ExprId b = memo.at(n.base());
      // (2·x)^3 becomes 2^3·x^3. The exponent has to be an integer: with a = b = −1, (a·b)^(1/2)
      // is 1 while a^(1/2)·b^(1/2) is i·i = −1. The test is on the rebuilt base b, so a product
      // that appears only after the inner rewrite is distributed too.
      if (pool.kind(n.exp()) == Kind::Integer && pool.kind(b) == Kind::Mul) {
        std::vector<ExprId> fs;
        for (ExprId f : pool.node(b).ids()) fs.push_back(pool.pow(f, n.exp()));
        return pool.mul(std::move(fs));
      }
      if (auto folded = fold_numeric_power(b, n.exp(), pool)) return *folded;
      return pool.pow(b, n.exp());
    }
    std::vector<ExprId> args;
    for (ExprId c : n.ids()) args.push_back(memo.at(c));
    if (k == Kind::Add) return pool.add(std::move(args));
    if (k == Kind::Mul) return pool.mul(std::move(args));
    return pool.func(n.name(), std::move(args));
  };
  const walk::Computed<ExprId> r = walk::post_order_compute<ExprId>(root, pool, distribute, operands);
  if (!r) return std::unexpected(r.error().refusal);
  return r->value_or(root);
}

}  // namespace

// Distribution comes first so that the simplifier sees the separate factor powers and can combine
// them with matching factors elsewhere.
std::expected<ExprId, DsolveError> normal_form_or_stop(ExprId e, ExprPool& pool) {
  auto distributed = distribute_powers_or_stop(e, pool);
  if (!distributed) return std::unexpected(DsolveError::stopped(distributed.error()));
  return simplified_or_stop(*distributed, pool);
}

// Gives e itself first, then its normal form, then log/exp and trigonometric rewrites of both. At
// most six forms result (e, the normal form, and two rewrites of each), fewer when some coincide.
// A stop in one rewrite discards the whole list.
std::expected<std::vector<ExprId>, DsolveError> alternative_forms(ExprId e, ExprPool& pool) {
  std::vector<ExprId> out{e};
  auto add = [&](ExprId v) {
    // Compares ids, so two forms count as equal only when they are the same pool node.
    for (ExprId o : out)
      if (o == v) return;
    out.push_back(v);
  };
  auto n = normal_form_or_stop(e, pool);
  if (!n) return std::unexpected(n.error());
  add(*n);
  for (ExprId src : {e, *n}) {
    auto log_exp = rulesets::simplify_log_exp_or_stop(src, pool, {});
    if (!log_exp) return std::unexpected(DsolveError::stopped(log_exp.error()));
    auto h = simplified_or_stop(log_exp->value, pool);
    if (!h) return std::unexpected(h.error());
    add(*h);
    const walk::SearchOutcome trig = contains_sin_or_cos(pool, *h);
    // A stopped search has not shown that sin and cos are absent, so it is reported before the
    // outcome is compared with kFound.
    if (const budget::BudgetError* stop = trig.stop()) return std::unexpected(DsolveError::stopped(*stop));
    if (trig == walk::Search::kFound) {
      auto normal = rulesets::simplify_trig_normal_form_or_stop(*h, pool);
      if (!normal) return std::unexpected(DsolveError::stopped(normal.error()));
      auto t = simplified_or_stop(normal->value, pool);
      if (!t) return std::unexpected(t.error());
      add(*t);
    }
  }
  return out;
}

namespace {

// The product of the factors' powers; nothing when u does not factor so,
// a Stopped error when the conversion or the factorisation stopped.
std::expected<std::optional<ExprId>, DsolveError> factored_power(ExprId u, ExprId c, ExprPool& pool) {
  auto q = pool.as_rational(c);
  // Only a fractional exponent gains from factoring; for an integer or symbolic c the caller keeps
  // u^c.
  if (!q || q->is_integer()) return std::nullopt;
  std::vector<ExprId> syms;
  walk::append_arithmetic_symbols(u, pool, syms);
  // The polynomial conversion is univariate, so u must contain exactly one symbol. A constant or
  // an expression in two symbols is left unfactored.
  if (syms.size() != 1) return std::nullopt;
  auto up = poly::UniPoly::from_expr(u, syms[0], pool);
  if (!up) {
    // A budget refusal must travel up, while any other refusal just means that u is not a usable
    // polynomial and the plain power is kept.
    if (const budget::BudgetError* stop = up.error().budget_refusal()) return std::unexpected(DsolveError::stopped(*stop));
    return std::nullopt;
  }
  auto fac = poly::UniPolyFactorization::factor(*up);
  if (!fac)
    if (const budget::BudgetError* stop = fac.error().budget_refusal()) return std::unexpected(DsolveError::stopped(*stop));
  // The unit is raised to the fractional c below, and a negative unit would bring in a complex
  // constant.
  if (!fac || fac->unit.sign() <= 0) return std::nullopt;
  std::vector<ExprId> parts;
  if (!(fac->unit == Integer(1))) parts.push_back(pool.pow(pool.integer(fac->unit), c));
  for (const auto& [f, m] : fac->factors) {
    // For u = x⁴ − 2x² + 1 and c = 1/2 the factors x − 1 and x + 1 have multiplicity 2, so each
    // exponent is 2·1/2 = 1 and the result is (x − 1)·(x + 1). A factor of multiplicity 1 would
    // give 1/2, and then the whole folding is abandoned rather than done in part.
    Rational e = *q * Rational(static_cast<long>(m), 1);
    if (!e.is_integer()) return std::nullopt;
    parts.push_back(pool.pow(poly::UniPoly::to_expr(f, pool), pool.rational_from_mpq_owned(std::move(e))));
  }
  if (parts.empty()) return pool.integer_i64(1);
  return build::product_of(std::move(parts), pool);
}

// u^c for exp(c*log(u)). When u is b^k with an Integer k and c*k is an
// integer, b^(c*k): the real form log(x^2)/2 of an antiderivative then gives
// the factor x rather than (x^2)^(1/2) = |x|. The two differ by a sign on
// each interval, which the arbitrary constant absorbs; every answer built
// on the factor is verified by substitution.
// A stop of a simplification or of the factorisation is a Stopped error.
std::expected<ExprId, DsolveError> power_of(ExprId u, ExprId c, ExprPool& pool) {
  const ExprData& n = pool.node(u);
  if (n.kind() == Kind::Pow && pool.kind(n.exp()) == Kind::Integer) {
    // With u = x^2 and c = 1/2, c·k simplifies to 1 and the result is x to the power 1. With c =
    // 1/4 it is 1/2, not an integer, so the power of u is kept whole.
    auto ck = simplified_or_stop(pool.mul({c, n.exp()}), pool);
    if (!ck) return std::unexpected(ck.error());
    if (pool.kind(*ck) == Kind::Integer) return pool.intern(ExprData::pow(n.base(), *ck));
  }
  // The same for a power the simplifier expanded: (x² − 1)² written as
  // x⁴ − 2x² + 1 is factored over the integers, and u^c is the product of
  // the factors' powers when every multiplicity times c is an integer.
  if (n.kind() == Kind::Add) {
    auto folded = factored_power(u, c, pool);
    if (!folded) return std::unexpected(folded.error());
    if (*folded) return **folded;
  }
  return pool.intern(ExprData::pow(u, c));
}

}  // namespace

// Computes exp(b) with the logarithms in b turned into powers. The simplified b is split into
// terms: log(u) gives u, c·log(u) with numeric c gives u^c, and the remaining terms stay together
// under one exp. For example −2·log(x) + x gives x^(−2)·exp(x). This keeps integrating factors
// algebraic, which makes them easier to integrate and to check.
std::expected<ExprId, DsolveError> exp_of_or_stop(ExprId b, ExprPool& pool) {
  auto w = simplified_or_stop(b, pool);
  if (!w) return std::unexpected(w.error());
  std::vector<ExprId> powers, others;
  for (ExprId t : terms_of(*w, pool)) {
    if (auto u = log_argument(pool, t)) {
      auto power = power_of(*u, pool.integer_i32(1), pool);
      if (!power) return std::unexpected(power.error());
      powers.push_back(*power);
      continue;
    }
    const ExprData& n = pool.node(t);
    if (n.kind() == Kind::Mul) {
      std::optional<ExprId> u;
      std::vector<ExprId> nums;
      bool ok = true;
      for (ExprId f : n.ids()) {
        if (auto a = log_argument(pool, f)) {
          // A second logarithm, as in log(x)·log(y), means the term is not a number times one
          // logarithm; it then goes to others unchanged. A symbolic factor ends the scan in the
          // same way.
          if (u) {
            ok = false;
            break;
          }
          u = a;
        } else if (is_numeric_leaf(pool, f)) {
          nums.push_back(f);
        } else {
          ok = false;
          break;
        }
      }
      if (ok && u) {
        ExprId c = nums.empty() ? pool.integer_i32(1) : nums[0];
        // Several numeric factors are multiplied out to a single coefficient, since power_of
        // examines c as one Integer or Rational leaf.
        if (nums.size() > 1) {
          auto product = simplified_or_stop(pool.mul(nums), pool);
          if (!product) return std::unexpected(product.error());
          c = *product;
        }
        auto power = power_of(*u, c, pool);
        if (!power) return std::unexpected(power.error());
        powers.push_back(*power);
        continue;
      }
    }
    others.push_back(t);
  }
  // Without any logarithm there is nothing to convert, and the exponential of the argument as
  // given is simplified.
  if (powers.empty()) return simplified_or_stop(pool.func("exp", {b}), pool);
  if (!others.empty()) powers.push_back(pool.func("exp", {pool.add(others)}));
  if (powers.size() == 1) return simplified_or_stop(powers[0], pool);
  return simplified_or_stop(pool.mul(powers), pool);
}

// Finds a nonzero constant k with a = k·b. The quotient is tried first; if it does not reduce to a
// number, the differences a − (k/d)·b are put to the zero test for k = ±1 to ±4 and d = 1 to 4.
// Nothing means that no ratio was found, not that none exists: a ratio of 5 is found only through
// the quotient.
std::expected<std::optional<double>, DsolveError> constant_ratio(ExprId a, ExprId b, ExprPool& pool) {
  auto q = quotient_or_stop(a, b, pool);
  if (!q) return std::unexpected(q.error());
  if (auto r = eval_const::node_to_f64(pool, *q); r && std::isfinite(*r) && *r != 0.0) return r;
  for (int k : {1, -1, 2, -2, 3, -3, 4, -4}) {
    for (int d = 1; d <= 4; ++d) {
      ExprId r = rational_i64(k, d, pool);
      ExprId diffe = pool.add({a, pool.mul({pool.integer_i32(-1), r, b})});
      auto n = normal_form_or_stop(diffe, pool);
      if (!n) return std::unexpected(n.error());
      zero_test::CheckedVerdict v = zero_test::check_zero(pool, *n);
      if (!v) return std::unexpected(DsolveError::stopped(v.error()));
      // Accepts a proved zero only. For k = 3 and d = 4 this returns 0.75.
      if (*v == zero_test::ZeroVerdict::Zero) return static_cast<double>(k) / d;
    }
  }
  return std::nullopt;
}

// Deduces what the assumed facts say about e by looking for a fact whose subject is a constant
// multiple of it. Both sides are put in normal form so that differently written multiples can
// match. Unknown means that no fact matched.
std::expected<AssumptionVerdict, DsolveError> assumption_verdict(const assumptions::AssumptionContext& assumptions,
                                                                 ExprId e, ExprPool& pool) {
  if (assumptions.facts.empty()) return AssumptionVerdict::Unknown;
  const auto en = normal_form_or_stop(e, pool);
  if (!en) return std::unexpected(en.error());
  AssumptionVerdict verdict = AssumptionVerdict::Unknown;
  for (const AssumptionFact& f : assumptions.facts) {
    if (f.kind != AssumptionFact::NonZero && f.kind != AssumptionFact::Positive) continue;
    // A further NonZero fact adds nothing once one has matched, but the loop goes on because a
    // later Positive fact can still give the sign.
    if (f.kind == AssumptionFact::NonZero && verdict != AssumptionVerdict::Unknown) continue;
    const auto subject = normal_form_or_stop(f.subject, pool);
    if (!subject) return std::unexpected(subject.error());
    if (f.kind == AssumptionFact::NonZero) {
      auto k = constant_ratio(*subject, *en, pool);
      if (!k) return std::unexpected(k.error());
      if (*k) verdict = AssumptionVerdict::NonZero;
    } else {
      // The ratio is e over the subject, so its sign is the sign of e: with b assumed positive and
      // e = −2·b the ratio is −2 and the verdict is Negative.
      auto k = constant_ratio(*en, *subject, pool);
      if (!k) return std::unexpected(k.error());
      if (*k) return **k <= 0 ? AssumptionVerdict::Negative : AssumptionVerdict::Positive;
    }
  }
  return verdict;
}

bool list_contains(const std::vector<AssumptionFact>& list, const AssumptionFact& fact) {
  for (const AssumptionFact& f : list) {
    // The domain field takes part in the comparison only for kinds other than NonZero and
    // Positive; for those two, kind and subject decide.
    const bool domain_kind = f.kind != AssumptionFact::NonZero && f.kind != AssumptionFact::Positive;
    if (f.kind == fact.kind && f.subject == fact.subject && (!domain_kind || f.domain == fact.domain)) return true;
  }
  return false;
}

void push_note(DsolveContext& context, std::string text) {
  for (const std::string& n : context.notes)
    if (n == text) return;
  context.notes.push_back(std::move(text));
}

// Makes sure e ≠ 0 is either known or on record. It goes from cheap to costly: a nonzero literal,
// the zero test for a symbol-free e, the user's assumptions, and finally a new side condition.
// Success therefore does not by itself mean that e is nonzero.
std::expected<void, DsolveError> require_nonzero(ExprId e, DsolveContext& context, ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() == Kind::Integer && !n.integer().is_zero()) return {};
  if (n.kind() == Kind::Rational) return {};
  if (n.kind() == Kind::Float && !n.flt().is_zero()) return {};
  if (!pool.has_symbol(e)) {
    zero_test::CheckedVerdict v = zero_test::check_zero(pool, e);
    if (!v) return std::unexpected(DsolveError::stopped(v.error()));
    if (*v == zero_test::ZeroVerdict::NonZero) return {};
  }
  auto verdict = assumption_verdict(context.assumptions, e, pool);
  if (!verdict) return std::unexpected(verdict.error());
  if (*verdict != AssumptionVerdict::Unknown) return {};
  // Simplified before it is stored, so that the same condition reached in another form can be
  // recognised as a duplicate by its id.
  auto s = simplified_or_stop(e, pool);
  if (!s) return std::unexpected(s.error());
  AssumptionFact fact = AssumptionFact::non_zero(*s);
  if (!list_contains(context.side_conditions, fact)) context.side_conditions.push_back(fact);
  return {};
}

// --- the checked operations, keeping the first stop -----------------------

ExprId Checked::simplified(ExprId e) {
  if (stop_) return e;
  auto r = simplified_or_stop(e, pool_);
  return take(r) ? *r : e;
}

ExprId Checked::quotient(ExprId a, ExprId b) {
  return simplified(pool_.mul({a, pool_.pow(b, pool_.integer_i32(-1))}));
}

ExprId Checked::sub(ExprId a, ExprId b) { return simplified(pool_.add({a, pool_.mul({pool_.integer_i32(-1), b})})); }

bool Checked::is_zero(ExprId e) {
  if (stop_) return false;
  auto r = is_zero_or_stop(e, pool_);
  // False covers a stop as well as "not zero", so a branch taken on false needs a look at stop()
  // before its result is used.
  return take(r) && *r;
}

ExprId Checked::substitute_simplified(ExprId e, ExprId symbol, ExprId value) {
  SubstMap map;
  map.emplace(symbol, value);
  return simplified(pool_.substitute(e, map));
}

ExprId Checked::exp_of(ExprId b) {
  if (stop_) return pool_.func("exp", {b});
  auto r = exp_of_or_stop(b, pool_);
  return take(r) ? *r : pool_.func("exp", {b});
}

ExprId Checked::normal_form(ExprId e) {
  if (stop_) return e;
  auto r = normal_form_or_stop(e, pool_);
  return take(r) ? *r : e;
}

zero_test::ZeroVerdict Checked::verdict(ExprId e) {
  if (stop_) return zero_test::ZeroVerdict::Undecided;
  zero_test::CheckedVerdict v = zero_test::check_zero(pool_, e);
  if (!v) {
    note(DsolveError::stopped(v.error()));
    return zero_test::ZeroVerdict::Undecided;
  }
  return *v;
}

// The literal test comes first, which spares the zero test and still answers true for a literal 0
// after an earlier stop.
bool Checked::proved_zero(ExprId e) { return is_integer_zero(e, pool_) || verdict(e) == zero_test::ZeroVerdict::Zero; }

std::optional<double> Checked::constant_ratio(ExprId a, ExprId b) {
  if (stop_) return std::nullopt;
  // Qualified because the member of the same name hides the free function.
  auto r = dsolve::constant_ratio(a, b, pool_);
  return take(r) ? *r : std::nullopt;
}

AssumptionVerdict Checked::assumption_verdict(const assumptions::AssumptionContext& assumptions, ExprId e) {
  if (stop_) return AssumptionVerdict::Unknown;
  auto r = dsolve::assumption_verdict(assumptions, e, pool_);
  return take(r) ? *r : AssumptionVerdict::Unknown;
}

// --- constants -----------------------------------------------------------

bool ConstantSupply::is_taken(const std::string& name) const {
  for (const std::string& t : taken_)
    if (t == name) return true;
  return false;
}

// Counts upward past names already in use: with the counter at 1 and C1 taken, it returns C2 and
// leaves the counter at 3. The name goes into both lists, taken_ to block reuse and issued_ so
// that rollback knows which names came from here.
ExprId ConstantSupply::fresh(ExprPool& pool) {
  std::string name;
  do {
    name = "C" + std::to_string(counter_);
    ++counter_;
  } while (is_taken(name));
  taken_.push_back(name);
  issued_.push_back(name);
  return pool.symbol(name, Domain::Real);
}

// Returns the supply to an earlier snapshot. Names issued since then are freed and the counter is
// reset, so the next attempt numbers its constants from the same place.
void ConstantSupply::rollback(const Snapshot& s) {
  // A snapshot counting more names than are issued now was overtaken by a rollback to an earlier
  // point, and the names it refers to are gone.
  if (s.issued > issued_.size()) panic("dsolve: constant snapshot longer than the issued list");
  while (issued_.size() > s.issued) {
    const std::string& name = issued_.back();
    // Searches from the back, where recently issued names sit. The reference name points into
    // issued_, so that entry may be popped only after this loop.
    for (auto it = taken_.end(); it != taken_.begin();) {
      --it;
      if (*it == name) {
        taken_.erase(it);
        break;
      }
    }
    issued_.pop_back();
  }
  counter_ = s.counter;
}

// Rebuilds an expression from its leaves up with an explicit stack, so deep expressions do not
// exhaust the call stack. The memo gives a shared subexpression one result. make receives the
// rebuilt children in the order of n.ids(); for a power that includes the exponent, unlike in
// distribute_powers_or_stop.
ExprId rebuild_bottom_up(ExprId root, ExprPool& pool,
                         const std::function<ExprId(const ExprData& node, std::vector<ExprId> children)>& make,
                         const std::function<std::optional<ExprId>(ExprId id, const ExprData& node)>& replace) {
  absl::flat_hash_map<ExprId, ExprId> memo;
  std::vector<std::pair<ExprId, bool>> stack{{root, false}};
  // Written out: `replace` is tried once per node, before the descent, and
  // a node it replaces is not entered.
  while (!stack.empty()) {
    auto [id, expanded] = stack.back();
    // A node shared by several parents can be on the stack more than once; later copies are
    // dropped here.
    if (memo.contains(id)) {
      stack.pop_back();
      continue;
    }
    // Held by value, so it stays valid while the callbacks add nodes to the pool.
    const ExprData n = pool.get(id);
    const Kind k = n.kind();
    if (replace) {
      if (std::optional<ExprId> r = replace(id, n)) {
        memo.emplace(id, *r);
        stack.pop_back();
        continue;
      }
    }
    if (k != Kind::Add && k != Kind::Mul && k != Kind::Func && k != Kind::Pow) {
      memo.emplace(id, id);
      stack.pop_back();
      continue;
    }
    if (!expanded) {
      // Marked before the children are pushed, because afterwards back() is a child. When the node
      // surfaces again its children are all in the memo.
      stack.back().second = true;
      for (ExprId c : n.ids()) stack.push_back({c, false});
      continue;
    }
    stack.pop_back();
    std::vector<ExprId> args;
    args.reserve(n.ids().size());
    for (ExprId c : n.ids()) args.push_back(memo.at(c));
    memo.emplace(id, make(n, std::move(args)));
  }
  return memo.at(root);
}

}  // namespace tessaryn::dsolve

namespace tessaryn::constant_coeff {

using dsolve::DsolveError;

namespace {

// e rewritten so that every power has a rational exponent, for the
// differentiator, which refuses any other exponent even on a constant:
//   an exponent that simplifies to a rational (1·2^-1) is replaced by it;
//   a power free of v (2^(2^(1/2)), x^(2^(1/2)) when v is y) is a constant
//     for the derivative and is frozen as a placeholder symbol, recorded in
//     `frozen` (placeholder -> power);
//   a power b^t that depends on v becomes exp(t·log(b)), the same function
//     wherever b^t is defined by its principal branch.
// Bottom-up with an explicit stack and a memo.
ExprId rational_exponent_form(ExprId root, ExprId v, dsolve::Checked& checked, ExprPool& pool,
                              std::vector<std::pair<ExprId, ExprId>>& frozen) {
  // The names in use are collected first so that a placeholder cannot collide with a symbol of the
  // expression; a collision would merge two different quantities.
  std::vector<std::string> symbols = walk::symbol_names(root, pool);
  std::set<std::string> names(std::make_move_iterator(symbols.begin()), std::make_move_iterator(symbols.end()));
  std::uint64_t next = 1;
  auto placeholder = [&]() {
    std::string name;
    do name = "__dsolve_constant_" + std::to_string(next++);
    while (names.contains(name));
    names.insert(name);
    // Complex because a frozen power need not be real, as with a negative base and an irrational
    // exponent.
    return pool.symbol(name, Domain::Complex);
  };
  return dsolve::rebuild_bottom_up(root, pool, [&](const ExprData& n, std::vector<ExprId> args) {
    switch (n.kind()) {
      case Kind::Add: return pool.add(std::move(args));
      case Kind::Mul: return pool.mul(std::move(args));
      case Kind::Func: return pool.func(n.name(), std::move(args));
      default: break;
    }
    const ExprId b = args[0];
    ExprId t = args[1];
    // The simplified exponent replaces the original only when it is rational; otherwise the
    // exponent goes on as it was.
    if (!pool.as_rational(t)) {
      const ExprId ts = checked.simplified(t);
      if (pool.as_rational(ts)) t = ts;
    }
    if (pool.as_rational(t)) return pool.pow(b, t);
    if (!walk::depends_on(b, v, pool) && !walk::depends_on(t, v, pool)) {
      const ExprId c = placeholder();
      frozen.emplace_back(c, pool.pow(b, t));
      return c;
    }
    return pool.func("exp", {pool.mul({t, pool.func("log", {b})})});
  });
}

}  // namespace

// Differentiates e with respect to v. Only a refusal over a non-integer exponent leads to the
// second attempt, on the rewritten expression; any other failure goes straight to the error
// handling.
std::expected<ExprId, DsolveError> partial_coefficient(ExprId e, ExprId v, ExprPool& pool) {
  auto d = diff_impl::diff(e, v, pool);
  // The differentiator answers a stop as its Budget kind; a stop of the
  // simplification of an exponent on the second road is answered before
  // the second derivative is taken.
  if (!d && d.error().kind() == DiffError::Kind::NonIntegerExponent) {
    std::vector<std::pair<ExprId, ExprId>> frozen;
    dsolve::Checked checked(pool);
    const ExprId f = rational_exponent_form(e, v, checked, pool, frozen);
    // After a stop f may rest on unsimplified exponents, so it is not differentiated.
    if (checked.stop()) return std::unexpected(*checked.stop());
    d = diff_impl::diff(f, v, pool);
    if (d && !frozen.empty()) {
      SubstMap back;
      for (const auto& [c, p] : frozen) back.emplace(c, p);
      // The placeholders mean nothing outside this function, so the powers they stand for are put
      // back into the derivative.
      d->value = pool.substitute(d->value, back);
    }
  }
  if (!d) {
    if (const budget::BudgetError* stop = d.error().budget_refusal())
      return std::unexpected(DsolveError::stopped(*stop));
    return std::unexpected(DsolveError::differentiation(d.error().message()));
  }
  return d->value;
}

// Tries to integrate the candidates in order and returns the first success, simplified. The
// candidates as given all come before any rewriting, since computing alternative forms costs
// several simplifications each.
std::expected<ExprId, DsolveError> antiderivative(const std::vector<ExprId>& candidates, ExprId v, ExprPool& pool) {
  std::vector<ExprId> tried;
  std::optional<std::string> reason;
  // An empty result means try the next form. A filled one ends the search, whether it holds an
  // antiderivative or a stop.
  auto attempt = [&](ExprId c) -> std::optional<std::expected<ExprId, DsolveError>> {
    // The list spans both passes. alternative_forms returns its input as the first form, which
    // would otherwise be integrated a second time.
    for (ExprId t : tried)
      if (t == c) return std::nullopt;
    tried.push_back(c);
    if (auto s = dsolve::poll_stop()) return std::unexpected(*s);
    auto r = integrate::integrate(c, v, pool);
    if (r) return dsolve::simplified_or_stop(r->derived.value, pool);
    if (const budget::BudgetError* stop = r.error().budget_refusal()) return std::unexpected(DsolveError::stopped(*stop));
    // The first refusal is kept, so the final message speaks of a candidate as the caller wrote it
    // rather than of a rewritten form.
    if (!reason) reason = r.error().message();
    return std::nullopt;
  };
  for (ExprId c : candidates)
    if (auto r = attempt(c)) return *r;
  for (ExprId c : candidates) {
    auto forms = dsolve::alternative_forms(c, pool);
    if (!forms) return std::unexpected(forms.error());
    for (ExprId alt : *forms)
      if (auto r = attempt(alt)) return *r;
  }
  // The fallback text is used only when the candidate list is empty, as a failed attempt leaves
  // its reason.
  return std::unexpected(DsolveError::unsupported(std::string(dsolve::kIntegralPrefix) +
                                                  (reason ? *reason : std::string("no candidate form"))));
}

}  // namespace tessaryn::constant_coeff
