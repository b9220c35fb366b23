/*
 * Expands an expression about a point into terms c·h^q with rational q plus a remainder
 * O(h^order), and returns it only if a numeric check on the original expression passes. expansion
 * moves the point to t = 0 and expand_node recurses over the tree; powers and functions try the
 * integer-exponent series of via_series_core first, then pow_series or composition. A series is an
 * ordered map from exponent to coefficient plus the order from which nothing is known, and the
 * arithmetic carries that order along. Work is bounded by the budget and by a thread-local cap on
 * pool size that expansion sets and restores.
 */
#include "calculus/puiseux.h"

#include <cmath>
#include <limits>
#include <numeric>

#include "calculus/exact_sign.h"
#include "calculus/series.h"
#include "error_catalog/error_catalog.h"
#include "eval/tree_f64.h"
#include "kernel/walk.h"
#include "simplify/engine.h"

namespace tessaryn::puiseux {

namespace {

// Highest pool length stop_check accepts on this thread; 0 means no cap. expansion saves the old
// value, sets its own and puts the old one back on return.
thread_local uint64_t t_node_cap = 0;

// Recognises only an Integer node holding 0. A Float 0.0, or a sum that is zero but not yet
// reduced, is not caught, so callers simplify a coefficient before they test it.
bool is_integer_zero(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  return n.kind() == Kind::Integer && n.integer().is_zero();
}

// The exact rational value of a number node (a Float taken exactly as the
// double it stores); nothing for other nodes and non-finite Floats.
std::optional<Rational> as_exact_rational(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  switch (n.kind()) {
    case Kind::Integer:
      return Rational(n.integer());
    case Kind::Rational:
      return n.rational();
    case Kind::Float: {
      const double d = n.flt().to_double();
      // mpq_set_d has no rational to give for an infinity or a NaN, so those leave before the
      // conversion. A finite double converts without rounding: 0.5 becomes 1/2, while 0.1 becomes
      // the binary fraction actually stored, not 1/10.
      if (!std::isfinite(d)) return std::nullopt;
      Rational r;
      mpq_set_d(r.get(), d);
      return r;
    }
    default:
      return std::nullopt;
  }
}

// Whole values become Integer nodes, so an exponent such as 4/2 is written as the integer 2 and
// not as a Rational node with denominator 1.
ExprId number(const Rational& q, ExprPool& pool) {
  return q.is_integer() ? pool.integer(q.num()) : pool.rational_from_parts(q.num(), q.den());
}

ExprId h_power(ExprId h, const Rational& e, ExprPool& pool) {
  if (e.is_zero()) return pool.integer_i32(1);
  if (e == Rational(1, 1)) return h;
  return pool.pow(h, number(e, pool));
}

ExprId power_expr(ExprId a, const Rational& q, ExprPool& pool) {
  if (q == Rational(1, 1)) return a;
  return pool.pow(a, number(q, pool));
}

// mpz_cdiv_q rounds towards +∞, also below zero: 7/2 gives 4 and -7/2 gives -3.
Rational ceil_of(const Rational& q) {
  Integer c;
  mpz_cdiv_q(c.get(), q.num_ptr(), q.den_ptr());
  return Rational(c);
}

// ⌈q⌉ as an unsigned count; nothing when it is negative or past 32 bits.
std::optional<uint64_t> ceil_u32(const Rational& q) {
  // The sign test applies to the ceiling, not to q: -1/2 rounds up to 0 and is accepted, -3/2
  // rounds up to -1 and is refused.
  const Rational c = ceil_of(q);
  if (c.sign() < 0 || !c.num().fits_u64() || c.num().to_u64() > UINT32_MAX) return std::nullopt;
  return c.num().to_u64();
}

// The series 0 + O(t^order), the start of each accumulation here. Terms added to it must keep
// exponents below order.
PuiseuxSeries empty_at(const Rational& order) { return PuiseuxSeries{{}, order}; }

// The outcome of work that simplified through `simp`: its stop where the
// work answered a value or a refusal of another kind (the stop came first:
// the work met it, or polled it, later).
template <class T>
std::expected<T, PuiseuxError> with_simplifier_stop(std::expected<T, PuiseuxError> r, const Simplify& simp) {
  if (simp.stop() && (r || !r.error().budget_refusal())) return std::unexpected(PuiseuxError::stopped(*simp.stop()));
  return r;
}

// Expands b^q by expanding b first and raising the result with pow_series. The order b needs
// depends on its valuation, which is known only after a first expansion, hence the possible second
// one.
std::expected<PuiseuxSeries, PuiseuxError> rational_power(ExprId b, const Rational& q, ExprId t, const Rational& p,
                                                          ExprPool& pool, uint32_t depth, Simplify& simp) {
  auto B = expand_node(b, t, p, pool, depth + 1, simp);
  if (!B) return B;
  // With b = c·t^v·(1 + u), u is known to order B.order − v and b^q to v·q + B.order − v; asking
  // that this reach p gives p + v·(1 − q). For q = 1/2, v = 2 and p = 3 the base is needed to
  // order 4, so the first expansion to order 3 is not enough.
  const Rational needed = p + valuation(*B) * (Rational(1, 1) - q);
  if (B->order < needed) {
    B = expand_node(b, t, needed, pool, depth + 1, simp);
    if (!B) return B;
  }
  return pow_series(*B, q, p, pool, simp);
}

// Expands each factor to order p, raises the order of those whose partners start at low exponents,
// and multiplies from left to right. A factor with a pole costs the others precision, which is why
// one pass to order p does not suffice.
std::expected<PuiseuxSeries, PuiseuxError> expand_product(const std::vector<ExprId>& factors, ExprId t,
                                                          const Rational& p, ExprPool& pool, uint32_t depth,
                                                          Simplify& simp) {
  std::vector<PuiseuxSeries> parts;
  parts.reserve(factors.size());
  for (ExprId f : factors) {
    auto s = expand_node(f, t, p, pool, depth + 1, simp);
    if (!s) return s;
    parts.push_back(std::move(*s));
  }
  // Each factor needs order p − (V − v_i), V the sum of the valuations.
  for (int pass = 0; pass < 3; ++pass) {
    Rational V(0, 1);
    for (const PuiseuxSeries& s : parts) V += valuation(s);
    bool again = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      // For t^-2·sin(t) and p = 3 the valuations are -2 and 1, so V = -1 and sin(t) is needed to
      // order 3 − (−1 − 1) = 5: its unknown part at t^5 lands on t^3 in the product.
      const Rational need = p - (V - valuation(parts[i]));
      if (parts[i].order < need) {
        auto s = expand_node(factors[i], t, need, pool, depth + 1, simp);
        if (!s) return s;
        parts[i] = std::move(*s);
        again = true;
      }
    }
    // A new expansion can change a valuation, and with it V and the needs of the other factors, so
    // the needs are computed again until no factor falls short, at most three times. If the final
    // order is still below p, expansion refuses the result.
    if (!again) break;
  }
  if (parts.empty()) return constant(pool.integer_i32(1), p, pool, simp);
  PuiseuxSeries acc = std::move(parts[0]);
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (auto stop = stop_check(pool)) return std::unexpected(*stop);
    acc = mul(acc, parts[i], pool, simp);
  }
  return acc;
}

// Tries the integer-exponent series first and uses the binomial route only when that gives
// nothing. The second route needs an exponent that is a number free of t; t^t, say, can succeed
// through the first route alone.
std::expected<PuiseuxSeries, PuiseuxError> expand_power(ExprId a, ExprId t, const Rational& p, ExprPool& pool,
                                                        uint32_t depth, Simplify& simp) {
  const ExprData& n = pool.node(a);
  const ExprId b = n.base(), x = n.exp();
  std::optional<Rational> q;
  if (!pool.contains_free(x, t)) q = as_exact_rational(x, pool);
  auto core = via_series_core(a, t, p, pool, simp);
  if (!core) return std::unexpected(core.error());
  if (*core) return std::move(**core);
  if (!q) return std::unexpected(PuiseuxError::no(NoExpansionReason::UnsupportedShape));
  return rational_power(b, *q, t, p, pool, depth, simp);
}

// The error of a failed inner series expansion.
PuiseuxError check_diff_result(const SeriesError& e, const ExprPool& pool) {
  if (e.kind() == SeriesError::Kind::Diff) {
    PuiseuxError out{PuiseuxError::Kind::Diff};
    out.diff_text = e.message();
    return out;
  }
  if (const budget::BudgetError* stop = e.budget_refusal()) return PuiseuxError::stopped(*stop);
  if (auto stop = stop_check(pool)) return *stop;
  return PuiseuxError::work_ceiling();
}

// Falls back on composition when the direct series gives nothing. The argument is split into its
// constant c0 and a rest that vanishes at t = 0, the function is expanded about c0 in a helper
// symbol, and the rest is put in place of that symbol. sqrt and cbrt go to rational_power instead,
// since they can branch where the argument vanishes.
std::expected<PuiseuxSeries, PuiseuxError> expand_function(ExprId a, ExprId t, const Rational& p, ExprPool& pool,
                                                           uint32_t depth, Simplify& simp) {
  auto core = via_series_core(a, t, p, pool, simp);
  if (!core) return std::unexpected(core.error());
  if (*core) return std::move(**core);
  const ExprData& n = pool.node(a);
  if (n.args().size() != 1) return std::unexpected(PuiseuxError::no(NoExpansionReason::UnsupportedShape));
  const std::string_view name = n.name();
  const ExprId arg = n.args()[0];
  if (name == "sqrt") return rational_power(arg, Rational(1, 2), t, p, pool, depth, simp);
  if (name == "cbrt") return rational_power(arg, Rational(1, 3), t, p, pool, depth, simp);
  auto A = expand_node(arg, t, p, pool, depth + 1, simp);
  if (!A) return A;
  // The map is ordered by exponent, so its first key decides: a negative one means the argument is
  // unbounded as t → 0 and there is no finite c0 to expand about.
  if (!A->terms.empty() && A->terms.begin()->first.sign() < 0)
    return std::unexpected(PuiseuxError::no(NoExpansionReason::HeadAtPole));
  ExprId c0 = pool.integer_i32(0);
  PuiseuxSeries rest = *A;
  if (auto it = rest.terms.find(Rational(0, 1)); it != rest.terms.end()) {
    c0 = it->second;
    rest.terms.erase(it);
  }
  // The composition cannot be known further than its argument, so the target is the smaller of p
  // and the argument's own order.
  const Rational R = p < A->order ? p : A->order;
  // The argument is c0 + O(t^A.order) with no visible rest, so the value at c0 is the whole
  // answer, and only up to R.
  if (rest.terms.empty()) return constant(simp(pool.func(name, {c0})), R, pool, simp);
  const Rational w = valuation(rest);
  if (w.sign() <= 0) return std::unexpected(PuiseuxError::no(NoExpansionReason::UnsupportedShape));
  // The k-th power of rest starts at k·w, so just the powers with k·w < R matter. With R = 3 and w
  // = 1/2 that makes 6 coefficients, k = 0 to 5, as the sixth power already starts at t^3.
  auto K = ceil_u32(R / w);
  if (!K || *K > kMaxTerms) return std::unexpected(PuiseuxError::work_ceiling());
  // R ≤ 0 can bring the count to 0; at least one coefficient is requested from the expansion.
  if (*K < 1) *K = 1;
  const ExprId sigma = pool.symbol("__pcomp", Domain::Real);
  auto T = series::expand(pool.func(name, {simp(pool.add({c0, sigma}))}), sigma, pool.integer_i32(0),
                          static_cast<uint32_t>(*K), pool);
  if (!T) return std::unexpected(check_diff_result(T.error(), pool));
  const auto bad = series::first_bad_coefficient_or_stop(T->coefficients, pool);
  if (!bad) return std::unexpected(PuiseuxError::stopped(bad.error()));
  // A bad coefficient here ends the expansion, unlike in via_series_core, where it only means that
  // another route should be tried. For log, a bad coefficient at index 0 is reported as the
  // logarithm of a vanishing argument.
  if (*bad) {
    return std::unexpected(PuiseuxError::no(name == "log" && **bad == 0 ? NoExpansionReason::LogOfVanishing
                                                                        : NoExpansionReason::IndeterminateCoefficient));
  }
  if (T->coefficients.empty()) return std::unexpected(PuiseuxError::work_ceiling());
  // Horner's rule in rest, from the last coefficient.
  PuiseuxSeries acc = empty_at(w * Rational(static_cast<long>(T->coefficients.size()), 1));
  for (auto it = T->coefficients.rbegin(); it != T->coefficients.rend(); ++it) {
    if (auto stop = stop_check(pool)) return std::unexpected(*stop);
    acc = mul(acc, rest, pool, simp);
    acc = add(acc, constant(*it, acc.order, pool, simp), pool, simp);
  }
  // The expansion in the helper symbol stands for symbol^valuation times the coefficient sum, so a
  // non-zero valuation calls for the matching power of rest. For sin at c0 = 0 the valuation is 1
  // and the sum 1 − s²/6 + … is multiplied by rest once.
  if (T->valuation == 0) return acc;
  auto shift = pow_series(rest, Rational(static_cast<long>(T->valuation), 1), p, pool, simp);
  if (!shift) return shift;
  return mul(acc, *shift, pool, simp);
}

}  // namespace

// Lowest exponent present, or the order when there are no terms. In the second case it is a lower
// bound: the first true term may lie anywhere from the order upwards.
Rational valuation(const PuiseuxSeries& s) { return s.terms.empty() ? s.order : s.terms.begin()->first; }

// Hands out the thread's slot by reference, so a caller can set the cap; whoever writes it also
// has to put the earlier value back.
uint64_t& node_cap() { return t_node_cap; }

// Polls the budget before it looks at the pool, so when both limits are exceeded the budget's stop
// is the one reported. The loops here call it before each expensive step.
std::optional<PuiseuxError> stop_check(const ExprPool& pool) {
  if (auto s = budget::poll(); !s) return PuiseuxError::stopped(s.error());
  if (t_node_cap != 0 && pool.len() > t_node_cap) return PuiseuxError::work_ceiling();
  return std::nullopt;
}

// Keeps two rules the rest relies on: one coefficient per exponent, and no stored Integer 0.
// Callers take the first map entry as the leading term and even invert it in pow_series, so a
// cancelled sum is erased, not stored as zero. A new exponent keeps its coefficient as given,
// hence the simplification at the call sites. The order is not checked here.
void add_term(PuiseuxSeries& s, const Rational& e, ExprId c, ExprPool& pool, Simplify& simp) {
  if (is_integer_zero(c, pool)) return;
  auto it = s.terms.find(e);
  if (it == s.terms.end()) {
    s.terms.emplace(e, c);
    return;
  }
  const ExprId sum = simp(pool.add({it->second, c}));
  if (is_integer_zero(sum, pool)) {
    s.terms.erase(it);
  } else {
    it->second = sum;
  }
}

// Forms without a Simplify argument make their own for one call. This one returns nothing, so a
// caller that has to see a simplifier stop passes its own Simplify and asks it afterwards.
void add_term(PuiseuxSeries& s, const Rational& e, ExprId c, ExprPool& pool) {
  Simplify simp(pool);
  add_term(s, e, c, pool, simp);
}

// The sum is known only as far as the less precise operand: t + O(t^2) plus t^3 + O(t^5) is t +
// O(t^2), and the t^3 term is dropped because its exponent is not below 2.
PuiseuxSeries add(const PuiseuxSeries& a, const PuiseuxSeries& b, ExprPool& pool, Simplify& simp) {
  PuiseuxSeries out = empty_at(a.order < b.order ? a.order : b.order);
  for (const PuiseuxSeries* s : {&a, &b})
    for (const auto& [e, c] : s->terms)
      if (e < out.order) add_term(out, e, c, pool, simp);
  return out;
}

PuiseuxSeries add(const PuiseuxSeries& a, const PuiseuxSeries& b, ExprPool& pool) {
  Simplify simp(pool);
  return add(a, b, pool, simp);
}

PuiseuxSeries mul(const PuiseuxSeries& a, const PuiseuxSeries& b, ExprPool& pool, Simplify& simp) {
  // The unknown part of one factor meets the lowest term of the other. For t^-1 + O(t^2) times t +
  // O(t^3) the candidates are 2 + 1 = 3 and 3 − 1 = 2, so the product is 1 + O(t^2).
  const Rational oa = a.order + valuation(b), ob = b.order + valuation(a);
  PuiseuxSeries out = empty_at(oa < ob ? oa : ob);
  for (const auto& [ea, ca] : a.terms)
    for (const auto& [eb, cb] : b.terms) {
      const Rational e = ea + eb;
      if (e < out.order) add_term(out, e, simp(pool.mul({ca, cb})), pool, simp);
    }
  return out;
}

PuiseuxSeries mul(const PuiseuxSeries& a, const PuiseuxSeries& b, ExprPool& pool) {
  Simplify simp(pool);
  return mul(a, b, pool, simp);
}

PuiseuxSeries constant(ExprId c, const Rational& p, ExprPool& pool, Simplify& simp) {
  PuiseuxSeries s = empty_at(p);
  add_term(s, Rational(0, 1), c, pool, simp);
  // With p ≤ 0 the exponent 0 is not below the order, so the constant belongs to the unknown part
  // and must not be stored.
  if (!(Rational(0, 1) < p)) s.terms.clear();
  return s;
}

PuiseuxSeries constant(ExprId c, const Rational& p, ExprPool& pool) {
  Simplify simp(pool);
  return constant(c, p, pool, simp);
}

// Can only lower the order; a p at or above it changes nothing. Terms are erased from the high end
// until the last one lies below the order, which restores the rule that each stored exponent is
// smaller than the order.
void truncate(PuiseuxSeries& s, const Rational& p) {
  if (p < s.order) s.order = p;
  while (!s.terms.empty() && !(std::prev(s.terms.end())->first < s.order)) s.terms.erase(std::prev(s.terms.end()));
}

// Returns a series of a in t, aiming at order p. The order reached may differ from p: a direct
// series can go further and a composition can fall short, so callers compare the order with what
// they need.
std::expected<PuiseuxSeries, PuiseuxError> expand_node(ExprId a, ExprId t, const Rational& p, ExprPool& pool,
                                                       uint32_t depth, Simplify& simp) {
  if (auto stop = stop_check(pool)) return std::unexpected(*stop);
  // Depth grows by one for each nested operand, so this bounds the recursion on deep trees; the
  // refusal is the same as for too many nodes.
  if (depth >= kMaxDepth) return std::unexpected(PuiseuxError::work_ceiling());
  if (!pool.contains_free(a, t)) return constant(simp(a), p, pool, simp);
  if (a == t) {
    PuiseuxSeries s = empty_at(p);
    // For p ≤ 1 the term t itself already lies in the remainder, and the answer is O(t^p) without
    // terms.
    if (Rational(1, 1) < p) s.terms.emplace(Rational(1, 1), pool.integer_i32(1));
    return s;
  }
  const ExprData& n = pool.node(a);
  switch (n.kind()) {
    case Kind::Add: {
      // Starting from order p caps the order of the sum at p, and each operand with a smaller
      // order lowers it further.
      PuiseuxSeries acc = empty_at(p);
      for (ExprId c : n.args()) {
        auto s = expand_node(c, t, p, pool, depth + 1, simp);
        if (!s) return s;
        acc = add(acc, *s, pool, simp);
      }
      return acc;
    }
    case Kind::Mul: {
      // The operand ids are copied out of the node, since the expansion of the factors adds nodes
      // to the pool and goes through the list more than once.
      const std::vector<ExprId> factors(n.args().begin(), n.args().end());
      return expand_product(factors, t, p, pool, depth, simp);
    }
    case Kind::Pow:
      return expand_power(a, t, p, pool, depth, simp);
    case Kind::Func:
      return expand_function(a, t, p, pool, depth, simp);
    default:
      return std::unexpected(PuiseuxError::no(NoExpansionReason::UnsupportedShape));
  }
}

std::expected<PuiseuxSeries, PuiseuxError> expand_node(ExprId a, ExprId t, const Rational& p, ExprPool& pool,
                                                       uint32_t depth) {
  Simplify simp(pool);
  return with_simplifier_stop(expand_node(a, t, p, pool, depth, simp), simp);
}

// Has three outcomes: a series with integer exponents, an empty optional when there is none and
// the caller may try another route, or an error that ends the whole computation.
std::expected<std::optional<PuiseuxSeries>, PuiseuxError> via_series_core(ExprId a, ExprId t, const Rational& p,
                                                                          ExprPool& pool, Simplify& simp) {
  uint64_t n = 256;
  // The first request is for ⌈p⌉ coefficients, at least one. A p whose ceiling is negative or past
  // 32 bits leaves the starting count at 256.
  if (auto c = ceil_u32(p)) n = std::max<uint64_t>(*c, 1);
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (auto stop = stop_check(pool)) return std::unexpected(*stop);
    if (n > kMaxCoreCoefficients) return std::unexpected(PuiseuxError::work_ceiling());
    auto S = series::expand(a, t, pool.integer_i32(0), static_cast<uint32_t>(n), pool);
    if (!S) {
      // Only a budget stop is passed on as an error. Other failures of the direct expansion are
      // expected for inputs such as sqrt(t) and turn into the empty optional.
      if (const budget::BudgetError* stop = S.error().budget_refusal())
        return std::unexpected(PuiseuxError::stopped(*stop));
      return std::optional<PuiseuxSeries>{};
    }
    const auto bad = series::first_bad_coefficient_or_stop(S->coefficients, pool);
    if (!bad) return std::unexpected(PuiseuxError::stopped(bad.error()));
    if (*bad) return std::optional<PuiseuxSeries>{};
    const Rational v(static_cast<long>(S->valuation), 1);
    PuiseuxSeries out = empty_at(v + Rational(static_cast<long>(S->coefficients.size()), 1));
    for (std::size_t k = 0; k < S->coefficients.size(); ++k)
      add_term(out, v + Rational(static_cast<long>(k), 1), S->coefficients[k], pool, simp);
    // Without coefficients the series is O(t^v); it is returned as it stands, even when v is below
    // p, and no larger count is requested.
    if (S->coefficients.empty()) return std::optional<PuiseuxSeries>{empty_at(v)};
    if (!(out.order < p)) return std::optional<PuiseuxSeries>{std::move(out)};
    // A pole uses up coefficients: 3 coefficients from valuation -2 reach only order 1, so for p =
    // 3 the count grows by 2 and the next request for 5 reaches order 3.
    const auto grow = ceil_u32(p - out.order);
    n += grow ? std::max<uint64_t>(*grow, 1) : 1;
  }
  return std::unexpected(PuiseuxError::work_ceiling());
}

std::expected<std::optional<PuiseuxSeries>, PuiseuxError> via_series_core(ExprId a, ExprId t, const Rational& p,
                                                                          ExprPool& pool) {
  Simplify simp(pool);
  return with_simplifier_stop(via_series_core(a, t, p, pool, simp), simp);
}

// Writes B as c·t^v·(1 + u), expands (1 + u)^q by the binomial series and multiplies by
// c^q·t^(v·q). Taking (t^v)^q as t^(v·q) holds for t > 0, the side on which residual_check takes
// its samples. The result reaches p or v·q + B.order − v, whichever is smaller.
std::expected<PuiseuxSeries, PuiseuxError> pow_series(const PuiseuxSeries& B, const Rational& q, const Rational& p,
                                                      ExprPool& pool, Simplify& simp) {
  // With no visible term the leading coefficient is unknown. A positive integer power still
  // multiplies the order, so O(t^2) cubed is O(t^6), or keeps the order as it is when q exceeds 32
  // bits; a root or an inverse cannot be formed and is refused.
  if (B.terms.empty()) {
    if (q.is_integer() && q.sign() > 0) {
      const Rational m = q.num().fits_u64() && q.num().to_u64() <= UINT32_MAX ? q : Rational(1, 1);
      return empty_at(B.order * m);
    }
    return std::unexpected(PuiseuxError::work_ceiling());
  }
  const Rational v = B.terms.begin()->first;
  const ExprId c = B.terms.begin()->second;
  // The power starts at t^(v·q). For v = 2, q = 3 and p = 5 that is t^6, already past the
  // requested order, so no coefficient is computed.
  if ((p - v * q).sign() <= 0) return empty_at(v * q);
  const ExprId inv = simp(pool.pow(c, pool.integer_i32(-1)));
  // Dividing by the leading term shifts exponents and order down by v. The leading term becomes
  // the 1 that is left out, so the exponents in u are positive.
  PuiseuxSeries u = empty_at(B.order - v);
  for (auto it = std::next(B.terms.begin()); it != B.terms.end(); ++it)
    add_term(u, it->first - v, simp(pool.mul({it->second, inv})), pool, simp);
  // R is counted relative to t^(v·q): what p still asks for, limited by how far u is known.
  const Rational R = (p - v * q) < u.order ? p - v * q : u.order;
  const Rational w = valuation(u);
  PuiseuxSeries acc = constant(pool.integer_i32(1), R, pool, simp);
  if (!u.terms.empty()) {
    if (w.sign() <= 0) return std::unexpected(PuiseuxError::no(NoExpansionReason::UnsupportedShape));
    // u^k starts at k·w, so powers from k = ⌈R/w⌉ on lie in the remainder. For sqrt(t^2 + t^3) and
    // p = 3, u is t, R = 2 and K = 2; only k = 1 is added, which gives t + t^2/2 + O(t^3).
    auto K = ceil_u32(R / w);
    if (!K || *K > kMaxTerms) return std::unexpected(PuiseuxError::work_ceiling());
    PuiseuxSeries pw = constant(pool.integer_i32(1), R, pool, simp);
    Rational binom(1, 1);
    for (uint64_t k = 1; k < *K; ++k) {
      if (auto stop = stop_check(pool)) return std::unexpected(*stop);
      pw = mul(pw, u, pool, simp);
      truncate(pw, R);
      // Once a power has no term below R, higher powers have none either, because u has positive
      // exponents only.
      if (pw.terms.empty()) break;
      // Each binomial coefficient comes from the one before by the factor (q − k + 1)/k, in exact
      // rationals. For q = 1/2 the values are 1/2, -1/8, 1/16; for a whole q ≥ 0 they are zero
      // from k = q + 1 on.
      binom = binom * (q - Rational(static_cast<long>(k - 1), 1)) / Rational(static_cast<long>(k), 1);
      if (binom.is_zero()) continue;
      const ExprId bc = number(binom, pool);
      PuiseuxSeries scaled = empty_at(pw.order);
      for (const auto& [e, cc] : pw.terms) add_term(scaled, e, simp(pool.mul({cc, bc})), pool, simp);
      acc = add(acc, scaled, pool, simp);
    }
  }
  truncate(acc, R);
  const ExprId cq = simp(pool.pow(c, number(q, pool)));
  PuiseuxSeries out = empty_at(v * q + R);
  for (const auto& [e, cc] : acc.terms) add_term(out, e + v * q, simp(pool.mul({cc, cq})), pool, simp);
  return out;
}

std::expected<PuiseuxSeries, PuiseuxError> pow_series(const PuiseuxSeries& B, const Rational& q, const Rational& p,
                                                      ExprPool& pool) {
  Simplify simp(pool);
  return with_simplifier_stop(pow_series(B, q, p, pool, simp), simp);
}

// Moves a power onto factors, numeric exponents and square roots, so that roots disappear:
// t^(1/3)·sqrt(2) raised to 6 becomes t^2·2^3. Multiplying exponents this way is exact for a whole
// e, which is what power_check_or_stop passes. A sum is not opened up and gets the power as a
// whole.
ExprId pow_inward(ExprId f, const Rational& e, ExprPool& pool) {
  const ExprData& n = pool.node(f);
  if (n.kind() == Kind::Mul) {
    std::vector<ExprId> out;
    for (ExprId c : n.args()) out.push_back(pow_inward(c, e, pool));
    return pool.mul(std::move(out));
  }
  if (n.kind() == Kind::Pow) {
    if (auto x = as_exact_rational(n.exp(), pool)) return power_expr(n.base(), *x * e, pool);
  }
  if (n.kind() == Kind::Func && n.name() == "sqrt" && n.args().size() == 1)
    return power_expr(n.args()[0], e / Rational(2, 1), pool);
  return power_expr(f, e, pool);
}

// True when the tree holds only plain arithmetic nodes. The predicate answers true for a foreign
// kind, which ends the search, so "absent" is the good outcome. Symbols are collected on the way
// and added to what list already holds; after a false answer the list may be incomplete.
std::expected<bool, budget::BudgetError> collect_parameters_or_stop(ExprId e, ExprId var, const ExprPool& pool,
                                                                    std::vector<ExprId>& list) {
  // Numbers and symbols under sums, products, powers and functions; the
  // symbols other than var are listed in first-seen order.
  const auto other = [&](ExprId id, const ExprData& n) {
    switch (n.kind()) {
      case Kind::Symbol:
        if (id != var && std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
        return false;
      case Kind::Integer:
      case Kind::Rational:
      case Kind::Float:
      case Kind::Add:
      case Kind::Mul:
      case Kind::Pow:
      case Kind::Func: return false;
      default: return true;
    }
  };
  const walk::SearchOutcome found = walk::find_node(e, pool, other, walk::ArithmeticChildren{});
  if (const budget::BudgetError* stop = found.stop()) return std::unexpected(*stop);
  return found == walk::Search::kAbsent;
}

bool collect_parameters(ExprId e, ExprId var, const ExprPool& pool, std::vector<ExprId>& list) {
  // A budget stop reads as false here, the same as a foreign node; use the other form to tell them
  // apart.
  return collect_parameters_or_stop(e, var, pool, list).value_or(false);
}

// --- the checks and the driver -----------------------------------------------

namespace {

ExprId substitute_point(ExprId expr, ExprId var, ExprId point, ExprId t, ExprPool& pool) {
  // For a literal zero point the variable becomes t alone instead of 0 + t, so no sum with a zero
  // operand enters the expression.
  const bool at_zero = is_integer_zero(point, pool);
  return pool.substitute(expr, SubstMap{{var, at_zero ? t : pool.add({point, t})}});
}

}  // namespace

// Raises both the found terms and the original expression to the power e, which clears the
// denominators of the exponents, and compares coefficients. For sqrt(t + t^2), e = 2 and p = 2,
// the terms t^(1/2) + t^(3/2)/2 square to t + t^2 + O(t^(5/2)), and the expression squared is t +
// t^2. The terms must come in ascending order, as the first is read as the lowest.
std::expected<PowerCheck, budget::BudgetError> power_check_or_stop(const std::vector<std::pair<Rational, ExprId>>& terms,
                                                                   const Rational& p, uint64_t e, ExprId expr,
                                                                   ExprId var, ExprId point, ExprPool& pool) {
  if (terms.empty() || e < 2) return PowerCheck::NotApplicable;
  const Rational E(static_cast<long>(e), 1);
  PuiseuxSeries S = empty_at(p);
  for (const auto& [q, c] : terms) S.terms.emplace(q, c);
  auto P1 = pow_series(S, E, p * E, pool);
  if (!P1) {
    if (const budget::BudgetError* stop = P1.error().budget_refusal()) return std::unexpected(*stop);
    return PowerCheck::NotApplicable;
  }
  const ExprId t = pool.symbol("__pxi", Domain::Real);
  const auto F = rules::simplified_or_stop(pow_inward(substitute_point(expr, var, point, t, pool), E, pool), pool);
  if (!F) return std::unexpected(F.error());
  const Rational target = P1->order < p * E ? P1->order : p * E;
  auto P2 = via_series_core(*F, t, target, pool);
  if (!P2)
    if (const budget::BudgetError* stop = P2.error().budget_refusal()) return std::unexpected(*stop);
  if (!P2 || !*P2) return PowerCheck::NotApplicable;
  const Rational limit = target < (*P2)->order ? target : (*P2)->order;
  // If the common order does not pass the lowest exponent times e, not even the leading terms can
  // be compared, and an empty comparison must not count as passed.
  if (limit <= terms.front().first * E) return PowerCheck::NotApplicable;
  // Union of the exponents of both sides. A side without the term counts as zero, so a missing or
  // an extra term shows up as a non-zero difference.
  std::map<Rational, std::pair<ExprId, ExprId>> both;
  const ExprId zero = pool.integer_i32(0);
  for (const auto& [q, c] : P1->terms)
    if (q < limit) both.try_emplace(q, zero, zero).first->second.first = c;
  for (const auto& [q, c] : (*P2)->terms)
    if (q < limit) both.try_emplace(q, zero, zero).first->second.second = c;
  for (const auto& [q, ab] : both) {
    const auto ds = rules::simplified_or_stop(pool.add({ab.first, pool.mul({pool.integer_i32(-1), ab.second})}), pool);
    if (!ds) return std::unexpected(ds.error());
    const ExprId d = *ds;
    if (is_integer_zero(d, pool)) continue;
    // Agreement is a difference proved zero; one proved non-zero (10^-15
    // included) is a disagreement; an undecided one leaves the check open.
    const auto z = exact_sign::constant_verdict_or_stop(d, pool);
    if (!z) return std::unexpected(z.error());
    if (*z == zero_test::ZeroVerdict::Zero) continue;
    if (*z == zero_test::ZeroVerdict::NonZero) return PowerCheck::Disagreed;
    auto dv = eval::eval_f64_fresh_or_stop(d, jit::BindingMap{}, pool);
    if (!dv) return std::unexpected(dv.error());
    // The negated comparison also counts a NaN as disagreement. A small value is no proof of
    // equality, so it leads to NotApplicable below and not to the next coefficient.
    if (*dv && !(std::fabs(**dv) <= 1e-9)) return PowerCheck::Disagreed;
    return PowerCheck::NotApplicable;
  }
  return PowerCheck::Passed;
}

PowerCheck power_check(const std::vector<std::pair<Rational, ExprId>>& terms, const Rational& p, uint64_t e,
                       ExprId expr, ExprId var, ExprId point, ExprPool& pool) {
  return power_check_or_stop(terms, p, e, expr, var, point, pool).value_or(PowerCheck::NotApplicable);
}

namespace {

// The numeric residual check of the driver; fills the evidence. The reason
// the expansion is unverified, nothing when it passed, or the budget's stop.
std::expected<std::optional<UnverifiedReason>, budget::BudgetError> residual_check(
    const PuiseuxExpansion& out, ExprId expr, ExprId var, ExprId point, const Rational& p, uint64_t e, ExprPool& pool,
    Evidence& ev) {
  using U = UnverifiedReason;
  const auto x0s = eval::eval_f64_fresh_or_stop(point, jit::BindingMap{}, pool);
  if (!x0s) return std::unexpected(x0s.error());
  const std::optional<double>& x0 = *x0s;
  // Samples are taken at double values var = x0 + h, so a point without a finite numeric value
  // leaves nothing to measure.
  if (!x0 || !std::isfinite(*x0)) return U::NothingMeasured;
  std::vector<ExprId> params;
  const auto plain = collect_parameters_or_stop(expr, var, pool, params);
  if (!plain) return std::unexpected(plain.error());
  // The tables below hold three values per assignment, which limits the number of free parameters
  // to three.
  if (!*plain || params.size() > 3) return U::NothingMeasured;
  static constexpr double kFirst[] = {0.6180339887498949, 1.3195079107728942, 2.23606797749979};
  static constexpr double kSecond[] = {1.7320508075688772, 0.4142135623730951, 2.6457513110645907};
  static constexpr double kDefaultOffsets[] = {0.25, 0.0625, 0.015625, 0.00390625, 0.0009765625};
  static constexpr double kTargets[] = {1e-3, 1e-5, 1e-7, 1e-9, 1e-10, 1e-11};
  std::vector<jit::BindingMap> assignments;
  // Parameters get two different sets of values; without parameters a single empty assignment is
  // enough.
  if (params.empty()) {
    assignments.emplace_back();
  } else {
    for (const double* values : {kFirst, kSecond}) {
      jit::BindingMap b;
      for (std::size_t i = 0; i < params.size(); ++i) b.insert_or_assign(params[i], values[i]);
      assignments.push_back(std::move(b));
    }
  }
  // Exponents lie on a grid of step 1/e, so the tolerance stays below one step: 0.4 for e = 1,
  // 0.275 for e = 2. A decay that is slower by a full step fails.
  const double tol = std::min(0.55 / static_cast<double>(std::max<uint64_t>(1, e)), 0.4);
  double worst = std::numeric_limits<double>::infinity();
  uint64_t conclusive = 0, rungs = 0;
  const std::size_t n = out.terms.size();
  for (const jit::BindingMap& base : assignments) {
    rungs += n + 1;
    std::vector<std::optional<double>> coeff(n);
    for (std::size_t i = 0; i < n; ++i) {
      auto c = eval::eval_f64_fresh_or_stop(out.terms[i].second, base, pool);
      if (!c) return std::unexpected(c.error());
      coeff[i] = *c;
    }
    // Rung k keeps the first k terms; what remains should shrink like h^r, r being the exponent of
    // the next term, or p after the last one. Checking each k tests the individual terms as well
    // as the claimed remainder.
    for (std::size_t k = 0; k <= n; ++k) {
      if (auto s = budget::poll(); !s) return std::unexpected(s.error());
      const double r = mpq_get_d((k < n ? out.terms[k].first : p).get());
      if (!std::isfinite(r)) return U::NothingMeasured;
      std::vector<double> offsets;
      if (r >= 0.5) {
        for (double tau : kTargets) {
          // Solving h^r = tau spreads the expected residuals over the same sizes for each r: with
          // r = 2 the offsets run from about 0.03 down to about 3e-6. For r = 20 all of them hit
          // the limit 0.25, the repeats are skipped and the default offsets take over.
          const double h = std::min(std::pow(tau, 1.0 / r), 0.25);
          if (!offsets.empty() &&
              std::fabs(h - offsets.back()) <= 2.220446049250313e-16 * std::max(1.0, std::fabs(h)))
            continue;
          offsets.push_back(h);
        }
      }
      if (r < 0.5 || offsets.size() < 2) offsets.assign(std::begin(kDefaultOffsets), std::end(kDefaultOffsets));
      struct Record {
        double h, res, floor;
      };
      std::vector<Record> records;
      for (double h : offsets) {
        jit::BindingMap b = base;
        b.insert_or_assign(var, *x0 + h);
        const auto Fs = eval::eval_f64_fresh_or_stop(expr, b, pool);
        if (!Fs) return std::unexpected(Fs.error());
        const std::optional<double>& F = *Fs;
        if (!F || !std::isfinite(*F)) continue;
        double sum = 0, m = 0;
        bool ok = true;
        for (std::size_t i = 0; i < k; ++i) {
          if (!coeff[i]) {
            ok = false;
            break;
          }
          const double term = *coeff[i] * std::pow(h, mpq_get_d(out.terms[i].first.get()));
          if (!std::isfinite(term)) {
            ok = false;
            break;
          }
          sum += term;
          m = std::max(m, std::fabs(term));
        }
        const double diff = *F - sum;
        if (!ok || !std::isfinite(diff)) continue;
        // Rounding error grows with the terms subtracted, so the noise floor scales with the
        // largest of them and is at least 1e-11.
        records.push_back({h, std::fabs(diff), 1e-11 * std::max(1.0, m)});
      }
      // The last rung tests the claimed order and cannot do without measurements; an earlier one
      // may be passed over.
      if (records.size() < 2) {
        if (k == n) return U::NothingMeasured;
        continue;
      }
      std::vector<Record> usable;
      if (r > 0) {
        // For r > 0 the residual should shrink along with h. Only the leading run above the noise
        // floor is used, and a residual that rises above the floor again after dropping below it
        // counts as failed decay.
        std::size_t i = 0;
        while (i < records.size() && records[i].res > records[i].floor) usable.push_back(records[i++]);
        for (; i < records.size(); ++i)
          if (records[i].res > records[i].floor) return U::ResidualDecay;
      } else {
        usable = records;
      }
      if (usable.size() < 2) {
        // The residual fell below the noise floor right after the first
        // usable record (an exact truncation such as x^5 at order 2): the
        // floor bounds the residual there, so the decay is at least
        // ln(res_a / floor_b) / ln(h_a / h_b). A bound at the claimed rate
        // is conclusive.
        if (r > 0 && usable.size() == 1 && records.size() > 1) {
          const Record& a = usable[0];
          const Record& b = records[1];
          if (a.res > 0 && a.h > b.h) {
            // For x^5 at order 2 the offsets 0.0316 and 0.00316 give a residual of about 3.2e-8
            // and then one below the floor 1e-11; the bound is about 3.5, above r = 2. The slope
            // itself stays unknown, so the margin is entered as 0.
            const double bound = std::log(a.res / b.floor) / std::log(a.h / b.h);
            if (std::isfinite(bound) && bound - r >= -tol) {
              worst = std::min(worst, 0.0);
              ++conclusive;
            }
          }
        }
        continue;
      }
      // Prefers the two smallest offsets whose residuals stand 100 times above the noise: they are
      // nearest to the limit and little disturbed by rounding. With fewer than two such records,
      // the first and last usable ones serve.
      std::vector<Record> clear;
      for (const Record& rec : usable)
        if (rec.res > 100 * rec.floor) clear.push_back(rec);
      const Record a = clear.size() >= 2 ? clear[clear.size() - 2] : usable.front();
      const Record b = clear.size() >= 2 ? clear.back() : usable.back();
      if (!(a.res > 0 && b.res > 0 && a.h > b.h)) continue;
      const double observed = std::log(a.res / b.res) / std::log(a.h / b.h);
      if (!std::isfinite(observed)) continue;
      const double margin = observed - r;
      // Only decay that is too slow is refused. With r = 3/2 and e = 2, a slope of 1.2 fails by
      // 0.3 against 0.275 and 1.3 passes; a faster decay is fine, for instance where a coefficient
      // vanishes for the chosen values.
      if (margin < -tol) return U::ResidualDecay;
      worst = std::min(worst, margin);
      ++conclusive;
    }
  }
  // Skipped rungs are no evidence, so at least one conclusive rung is required. The evidence
  // fields are written only after this point and stay untouched on failure.
  if (conclusive == 0) return U::NothingMeasured;
  ev.rungs = rungs;
  ev.conclusive_rungs = conclusive;
  ev.worst_margin = std::isfinite(worst) ? worst : 0.0;
  return std::nullopt;
}

// The expansion of puiseux_series.
std::expected<PuiseuxExpansion, PuiseuxError> expansion(ExprId expr, ExprId var, ExprId point, uint32_t order,
                                                        ExprPool& pool) {
  if (order == 0) return std::unexpected(PuiseuxError::invalid_order());
  // The ceiling is relative to the nodes already in the pool, and the sum is held at UINT64_MAX so
  // that it cannot wrap to a small cap.
  const uint64_t cap = pool.len() > UINT64_MAX - kWorkCeilingNodes ? UINT64_MAX : pool.len() + kWorkCeilingNodes;
  // Puts both thread-local caps back on each way out, the early error returns included. It has to
  // capture the old values before the two assignments that follow.
  struct Restore {
    series::NodeCap series_cap;
    uint64_t puiseux_cap;
    ~Restore() {
      series::node_cap_slot() = series_cap;
      t_node_cap = puiseux_cap;
    }
  } restore{series::node_cap_slot(), t_node_cap};
  series::node_cap_slot() = series::NodeCap{true, cap};
  t_node_cap = cap;

  const ExprId t = pool.symbol("__pxi", Domain::Real);
  const ExprId N = substitute_point(expr, var, point, t, pool);
  const Rational p(static_cast<long>(order), 1);
  PuiseuxExpansion out;
  out.remainder_order = p;
  out.h = series::expansion_variable(var, point, pool);
  auto S = expand_node(N, t, p, pool, 0);
  if (!S) return std::unexpected(S.error());
  // A shorter series cannot be given the remainder O(h^p). A longer one is cut to p afterwards, so
  // terms beyond the stated remainder are not listed.
  if (S->order < p) return std::unexpected(PuiseuxError::work_ceiling());
  truncate(*S, p);
  uint64_t e = 1;
  for (const auto& [q, c] : S->terms) {
    const Integer d = q.den();
    if (!d.fits_u64()) return std::unexpected(PuiseuxError::no(NoExpansionReason::RamificationTooLarge));
    const uint64_t dd = d.to_u64();
    const uint64_t g = std::gcd(e, dd);
    // Least common multiple of the exponent denominators: 2 and 3 give 6. The product is formed in
    // 128 bits because e and dd can each take up to 64, and the bound keeps e within the signed
    // range used later.
    const unsigned __int128 l = static_cast<unsigned __int128>(e / g) * dd;
    if (l > (uint64_t{1} << 63) - 2) return std::unexpected(PuiseuxError::no(NoExpansionReason::RamificationTooLarge));
    e = static_cast<uint64_t>(l);
  }
  if (e > kMaxRamification) return std::unexpected(PuiseuxError::no(NoExpansionReason::RamificationTooLarge));
  for (const auto& [q, c] : S->terms) out.terms.emplace_back(q, c);
  out.ramification = e;
  bool power_passed = false;
  // With whole exponents there is nothing to clear. A disagreement refuses the result, while an
  // inapplicable check is only recorded as not passed and leaves the decision to residual_check.
  if (!out.terms.empty() && e > 1) {
    const auto pc = power_check_or_stop(out.terms, p, e, expr, var, point, pool);
    if (!pc) return std::unexpected(PuiseuxError::stopped(pc.error()));
    if (*pc == PowerCheck::Disagreed)
      return std::unexpected(PuiseuxError::unverified_because(UnverifiedReason::PowerCheckDisagreed));
    power_passed = *pc == PowerCheck::Passed;
  }
  std::vector<ExprId> parts;
  for (const auto& [q, c] : out.terms) parts.push_back(pool.mul({c, h_power(out.h, q, pool)}));
  parts.push_back(pool.big_o(pool.pow(out.h, pool.integer_i64(order))));
  out.expr = pool.add(parts);
  Evidence ev;
  // Runs on the original expression and variable, not on the substituted form, so a mistake in the
  // substitution or the symbolic steps can show up as well.
  const auto checked = residual_check(out, expr, var, point, p, e, pool, ev);
  if (!checked) return std::unexpected(PuiseuxError::stopped(checked.error()));
  if (const std::optional<UnverifiedReason>& why = *checked)
    return std::unexpected(PuiseuxError::unverified_because(*why));
  ev.power_check_passed = power_passed;
  out.evidence = ev;
  return out;
}

}  // namespace

std::expected<PuiseuxExpansion, PuiseuxError> puiseux_series(ExprId expr, ExprId var, ExprId point, uint32_t order,
                                                              ExprPool& pool) {
  return expansion(expr, var, point, order, pool);
}

// --- texts ---------------------------------------------------------------------

namespace {

// The key of the message form that names the reason.
std::string_view reason_key(NoExpansionReason r) {
  switch (r) {
    case NoExpansionReason::LogOfVanishing: return "log";
    case NoExpansionReason::HeadAtPole: return "pole";
    case NoExpansionReason::RamificationTooLarge: return "ramification";
    case NoExpansionReason::UnsupportedShape: return "shape";
    case NoExpansionReason::IndeterminateCoefficient: return "indeterminate";
  }
  // Reached only by a value outside the enumerators; it shares the form of the unsupported shape.
  return "shape";
}

std::string_view reason_key(UnverifiedReason r) {
  switch (r) {
    case UnverifiedReason::ResidualDecay: return "residual";
    case UnverifiedReason::NothingMeasured: return "unmeasured";
    case UnverifiedReason::PowerCheckDisagreed: return "power";
  }
  return "unmeasured";
}

}  // namespace

// The switch takes the message form from the kind, and from the reason for the two kinds that
// carry one. Only Diff inserts a text, the one check_diff_result copied from the series error.
std::string PuiseuxError::message() const {
  using error_catalog::format_message_form;
  switch (kind) {
    case Kind::InvalidOrder: return format_message_form(code(), "puiseux");
    case Kind::Diff: return error_catalog::format_message(code(), {diff_text});
    case Kind::NoExpansion: return format_message_form(code(), reason_key(no_expansion));
    case Kind::Budget:
    case Kind::WorkCeiling: return format_message_form(code(), "puiseux");
    case Kind::Unverified: return format_message_form(code(), reason_key(unverified));
  }
  return format_message_form("E-SERIES-003", "puiseux");
}

std::string_view PuiseuxError::code() const noexcept {
  return error_catalog::code_of(kind);
}

std::optional<std::string_view> PuiseuxError::remediation() const noexcept {
  // These three kinds use the "puiseux" variant here and the "puiseux" form in message(); a kind
  // moved in one place has to move in the other, or the message and its advice no longer match.
  switch (kind) {
    case Kind::InvalidOrder:
    case Kind::Budget:
    case Kind::WorkCeiling: return error_catalog::raised_variant(code(), "puiseux");
    default: return error_catalog::remediation_for(code());
  }
}

}  // namespace tessaryn::puiseux
