#include "sum/sum.h"

#include <algorithm>
#include <limits>
#include <string>

#include "base/panic.h"
#include "budget/budget.h"
#include "holonomic/hyper_term.h"
#include "kernel/bernoulli.h"
#include "kernel/walk.h"
#include "poly/cancel.h"
#include "poly/ratfn.h"
#include "poly/ratunipoly.h"
#include "poly/unipoly.h"
#include "simplify/assumptions.h"
#include "simplify/engine.h"
#include "sum/gosper.h"
#include "sum/infinite_bound.h"
#include "sum/recognizer.h"

namespace tessaryn::sum {

namespace {

Derived one_step(std::string_view rule, ExprId before, ExprId after, std::vector<AssumptionFact> side = {}) {
  Derived d;
  d.value = after;
  d.log.steps.push_back(RewriteStep{rule, before, after, std::move(side)});
  return d;
}

bool is_negative_number(ExprId id, const ExprPool& pool) {
  const ExprData& d = pool.node(id);
  if (d.kind() == Kind::Integer) return d.integer().sign() < 0;
  if (d.kind() == Kind::Rational) return d.rational().sign() < 0;
  return false;
}

// The stop of a search that answered kStopped, with the refusal it carries.
std::unexpected<SumError> walk_stop(const walk::SearchOutcome& outcome) {
  if (const budget::BudgetError* stop = outcome.stop()) return std::unexpected(SumError::stopped(*stop));
  panic("a walk stopped without a budget refusal");
}

}  // namespace

std::expected<std::vector<ExprId>, budget::BudgetError> negative_power_bases(ExprId expr, const ExprPool& pool) {
  std::vector<ExprId> out;
  const walk::WalkedOutcome walked = walk::for_each_node(
      expr, pool,
      [&](ExprId, const ExprData& d) {
        if (d.kind() == Kind::Pow && is_negative_number(d.exp(), pool)) out.push_back(d.base());
      },
      walk::ArithmeticChildren{});
  if (const budget::BudgetError* stop = walked.stop()) return std::unexpected(*stop);
  return out;
}

walk::SearchOutcome is_undefined(ExprId expr, const ExprPool& pool) {
  return walk::find_node(
      expr, pool,
      [&](ExprId, const ExprData& d) {
        return d.kind() == Kind::Pow && is_negative_number(d.exp(), pool) && pool.kind(d.base()) == Kind::Integer &&
               pool.node(d.base()).integer().is_zero();
      },
      walk::ArithmeticChildren{});
}

// --- indefinite sums ----------------------------------------------------------------

namespace {

// The antidifference t·R of a term whose ratio is over ℚ.
std::expected<ExprId, SumError> gosper_antidifference(ExprId t, ExprId k, ExprPool& pool) {
  auto r = term_ratio(t, k, pool);
  if (!r) return std::unexpected(std::move(r.error()));
  auto R = gosper_certificate(*r);
  if (!R) return std::unexpected(std::move(R.error()));
  if (!*R) return std::unexpected(SumError::not_gosper_summable());
  const ExprId N = qgcd::to_expr((*R)->num, k, pool);
  const ExprId D = qgcd::to_expr((*R)->den, k, pool);
  auto simplified = rules::simplified_or_stop(pool.mul({t, N, pool.pow(D, pool.integer_i32(-1))}), pool);
  if (!simplified) return std::unexpected(SumError::stopped(simplified.error()));
  return *simplified;
}

// An offset c of the index that the recogniser does not read: the operands
// of a sum k + c + m (m an integer) that are free of k and not integers
// (symbols, fractions: the recogniser reads integer coefficients only),
// from the first such sum met; nothing when there is none, Stopped when
// the budget stops the search.
walk::Computed<ExprId> index_offset(ExprId t, ExprId k, ExprPool& pool) {
  std::vector<ExprId> found;
  const walk::SearchOutcome searched = walk::find_node(
      t, pool,
      [&](ExprId, const ExprData& d) {
        if (d.kind() != Kind::Add) return false;
        bool has_k = false;
        std::vector<ExprId> offset;
        for (ExprId op : d.args()) {
          if (op == k) {
            has_k = true;
            continue;
          }
          if (pool.contains_free(op, k)) return false;
          if (pool.kind(op) != Kind::Integer) offset.push_back(op);
        }
        if (!has_k || offset.empty()) return false;
        found = std::move(offset);
        return true;
      },
      walk::ArithmeticChildren{});
  if (searched == walk::Search::kStopped) return std::unexpected(walk::Stopped{*searched.stop()});
  if (found.empty()) return std::optional<ExprId>();
  auto offset = rules::simplified_or_stop(build::sum_of(std::move(found), pool), pool);
  if (!offset) return std::unexpected(walk::Stopped{std::move(offset.error())});
  return std::optional<ExprId>(*offset);
}

// A term t(k) = g(k + c) with an offset c (symbolic or a fraction) and a term g whose ratio
// is over ℚ (1/((k + a)(k + a + 1)), say): the antidifference G of g, taken
// at k + c, is one of t. `poles` gets the integer points where a negative
// power of g has a zero base (t's poles are these minus c).
struct Shifted {
  ExprId antidifference, offset;
  std::vector<Integer> poles;
};

// Nothing when t has no such offset or g's ratio is not over ℚ either;
// Gosper's refusal of g otherwise.
std::optional<std::expected<Shifted, SumError>> shifted_antidifference(ExprId t, ExprId k, ExprPool& pool);

}  // namespace

std::expected<SumResult, SumError> sum_indefinite(ExprId t, ExprId k, ExprPool& pool) {
  auto value = gosper_antidifference(t, k, pool);
  if (!value) {
    if (value.error().budget_refusal() || value.error().kind() != SumError::Kind::NotHypergeometric)
      return std::unexpected(value.error());
    auto sh = shifted_antidifference(t, k, pool);
    if (!sh) return std::unexpected(value.error());
    if (!*sh) return std::unexpected(std::move(sh->error()));
    return SumResult{one_step("gosper_indefinite", t, (*sh)->antidifference), (*sh)->antidifference};
  }
  return SumResult{one_step("gosper_indefinite", t, *value), *value};
}

// --- the Basel series ----------------------------------------------------------------

std::optional<ExprId> basel_sum(ExprId f, ExprId k, ExprId lo, ExprId hi, ExprPool& pool) {
  if (hi != pool.infinity()) return std::nullopt;
  if (auto l = build::small_integer(lo, pool); !l || *l != 1) return std::nullopt;
  // The one factor k^E, E a negative integer.
  auto power_of_k = [&](ExprId id) -> std::optional<int64_t> {
    const ExprData& d = pool.node(id);
    if (d.kind() != Kind::Pow || d.base() != k) return std::nullopt;
    auto e = build::small_integer(d.exp(), pool);
    if (!e || *e >= 0) return std::nullopt;
    return e;
  };
  std::optional<int64_t> E;
  std::vector<ExprId> others;
  if (auto e = power_of_k(f)) {
    E = e;
  } else {
    if (pool.kind(f) != Kind::Mul) return std::nullopt;
    for (ExprId op : pool.node(f).args()) {
      if (!E) {
        if (auto e = power_of_k(op)) {
          E = e;
          continue;
        }
      }
      if (pool.contains_free(op, k)) return std::nullopt;
      others.push_back(op);
    }
  }
  if (!E || *E == std::numeric_limits<int64_t>::min()) return std::nullopt;
  const int64_t p = -*E;
  if (p % 2 != 0 || p < 2 || p > 60) return std::nullopt;
  // ζ(p) = (-1)^(p/2+1) B_p 2^(p-1) / p! π^p, with B_p/p! from the table.
  Rational rho = bernoulli_scaled_table()[static_cast<std::size_t>(p)];
  rho *= Rational(Integer::pow2(static_cast<unsigned long>(p - 1)));
  if ((p / 2 + 1) % 2 != 0) rho = -rho;
  const ExprId C = build::product_of(others, pool);
  const ExprId zeta = pool.mul({pool.rational_from_mpq(rho.get()), pool.pow(pool.pi(), pool.integer_i64(p))});
  return pool.mul({C, zeta});
}

// --- definite sums ----------------------------------------------------------------------

namespace {

// The symbolic geometric series Σ C q^k from lo to hi, when f is a product
// of factors free of k and one power r^e with r free of k and e affine in k;
// nothing for another summand; the stop when the budget stopped it.
std::expected<std::optional<SumResult>, SumError> geometric_symbolic(ExprId f, ExprId k, ExprId lo, ExprId hi,
                                                                     ExprPool& pool) {
  using Out = std::expected<std::optional<SumResult>, SumError>;
  std::vector<ExprId> factors;
  if (pool.kind(f) == Kind::Mul) {
    const auto args = pool.node(f).args();
    factors.assign(args.begin(), args.end());
  } else {
    factors = {f};
  }
  std::vector<ExprId> collected;
  std::optional<ExprId> power;
  for (ExprId x : factors) {
    if (!pool.contains_free(x, k)) {
      collected.push_back(x);
      continue;
    }
    if (power) return Out(std::nullopt);
    const ExprData& d = pool.node(x);
    if (d.kind() != Kind::Pow || pool.contains_free(d.base(), k) || !pool.contains_free(d.exp(), k))
      return Out(std::nullopt);
    power = x;
  }
  if (!power) return Out(std::nullopt);
  const ExprData pw = pool.get(*power);
  const ExprId r = pw.base(), e = pw.exp();
  if (pool.kind(r) == Kind::Integer || pool.kind(r) == Kind::Rational) return Out(std::nullopt);
  auto s = exponent_slope(e, k, pool);
  if (!s && s.error().budget_refusal()) return std::unexpected(std::move(s.error()));
  if (!s || *s == 0) return Out(std::nullopt);
  const ExprId S = pool.integer_i64(*s);
  rules::CheckedSimplifier simplified(pool);
  auto stopped = [&] { return std::unexpected(SumError::stopped(*simplified.stop())); };
  const ExprId b = simplified(pool.add({e, build::neg(pool.mul({S, k}), pool)}));
  if (simplified.stop()) return stopped();
  if (pool.contains_free(b, k)) return Out(std::nullopt);
  const ExprId q = simplified(pool.pow(r, S));
  collected.push_back(pool.pow(r, b));
  const ExprId C = simplified(build::product_of(collected, pool));
  const ExprId h1 = simplified(pool.add({hi, pool.integer_i32(1)}));
  const ExprId q_minus_1 = simplified(pool.add({q, pool.integer_i32(-1)}));
  const ExprId inv = pool.pow(pool.add({q, pool.integer_i32(-1)}), pool.integer_i32(-1));
  const ExprId value = simplified(pool.mul({C, pool.add({pool.pow(q, h1), build::neg(pool.pow(q, lo), pool)}), inv}));
  const ExprId anti = simplified(pool.mul({C, pool.pow(q, k), inv}));
  if (simplified.stop()) return stopped();
  return SumResult{one_step("geometric_symbolic_ratio", f, value, {AssumptionFact::non_zero(q_minus_1)}), anti};
}

// The integer points where a negative power of the summand may have a zero
// base: the integer roots of the linear factors over Z of the bases that
// are polynomials in k alone, kept when they satisfy `keep`.
struct PoleCandidates {
  std::vector<Integer> points;
  bool analysed = true;
};

template <class Keep>
std::expected<PoleCandidates, SumError> pole_candidates(ExprId f, ExprId k, const ExprPool& pool, Keep keep) {
  PoleCandidates out;
  auto bases = negative_power_bases(f, pool);
  if (!bases) return std::unexpected(SumError::stopped(bases.error()));
  for (ExprId beta : *bases) {
    if (!pool.contains_free(beta, k)) continue;  // a constant: no pole in k
    auto P = poly::UniPoly::from_expr_rational(beta, k, pool);
    if (!P) {
      if (const budget::BudgetError* stop = P.error().budget_refusal()) return std::unexpected(SumError::stopped(*stop));
      out.analysed = false;
      continue;
    }
    if (P->degree() < 1) continue;
    auto factored = poly::factor_raw_or_stop(P->poly);
    if (!factored) return std::unexpected(SumError::stopped(factored.error()));
    const std::optional<poly::IntFactorization>& fac = *factored;
    // A factorisation FLINT answered nothing for leaves that base's poles
    // unknown.
    if (!fac) {
      out.analysed = false;
      continue;
    }
    for (const auto& [g, m] : fac->factors) {
      if (g.degree() != 1) continue;
      const Integer u = g.coeff(1), v = g.coeff(0);
      if (mpz_divisible_p(v.get(), u.get()) == 0) continue;
      Integer root;
      mpz_divexact(root.get(), v.get(), u.get());
      root = -root;
      if (keep(root)) out.points.push_back(std::move(root));
    }
  }
  std::sort(out.points.begin(), out.points.end());
  out.points.erase(std::unique(out.points.begin(), out.points.end()), out.points.end());
  return out;
}

std::optional<std::expected<Shifted, SumError>> shifted_antidifference(ExprId t, ExprId k, ExprPool& pool) {
  const walk::Computed<ExprId> offset = index_offset(t, k, pool);
  if (!offset) return std::unexpected(SumError::stopped(offset.error().refusal));
  const std::optional<ExprId>& c = *offset;
  if (!c) return std::nullopt;
  rules::CheckedSimplifier simplified(pool);
  const ExprId back = simplified(pool.add({k, build::neg(*c, pool)}));
  const ExprId g = simplified(pool.substitute(t, {{k, back}}));
  if (const std::optional<budget::BudgetError>& stop = simplified.stop()) return std::unexpected(SumError::stopped(*stop));
  auto G = gosper_antidifference(g, k, pool);
  if (!G) {
    if (G.error().kind() == SumError::Kind::NotHypergeometric) return std::nullopt;
    return std::unexpected(std::move(G.error()));
  }
  auto poles = pole_candidates(g, k, pool, [](const Integer&) { return true; });
  if (!poles) return std::unexpected(std::move(poles.error()));
  if (!poles->analysed) return std::nullopt;
  const ExprId forward = simplified(pool.add({k, *c}));
  const ExprId anti = simplified(pool.substitute(*G, {{k, forward}}));
  if (const std::optional<budget::BudgetError>& stop = simplified.stop()) return std::unexpected(SumError::stopped(*stop));
  return Shifted{anti, *c, std::move(poles->points)};
}

std::expected<std::optional<Integer>, SumError> undefined_point(ExprId f, ExprId k, const std::vector<Integer>& points,
                                                               ExprPool& pool) {
  for (const Integer& p : points) {
    if (auto polled = budget::poll(); !polled) return std::unexpected(SumError::stopped(polled.error()));
    auto at = rules::simplified_or_stop(pool.substitute(f, {{k, pool.integer(p)}}), pool);
    if (!at) return std::unexpected(SumError::stopped(at.error()));
    const walk::SearchOutcome undefined = is_undefined(*at, pool);
    if (undefined == walk::Search::kStopped) return walk_stop(undefined);
    if (undefined == walk::Search::kFound) return std::optional(p);
  }
  return std::optional<Integer>();
}

std::string undefined_summand_message(const Integer& p, std::string_view when) {
  return "the summand is undefined at k = " + p.to_string() + ", which lies inside the summation range" +
         std::string(when) +
         ": that term of the sum is a division by zero, so the sum has no value and the telescoped difference "
         "G(hi+1) - G(lo) is not it";
}


// The pole check before telescoping. Integer bounds lo <= hi: every
// candidate inside the range (every integer of a range of fewer than 2048
// when a base could not be analysed). An infinite bound (hi = ∞, lo = −∞)
// leaves that end open and counts as known. One integer bound and a
// symbolic other: the candidates on the integer side, which lie inside the
// range for every symbolic bound past them.
std::expected<void, SumError> pole_check(ExprId f, ExprId k, ExprId lo, ExprId hi, ExprPool& pool) {
  const auto l = integer_bound(lo, pool), h = integer_bound(hi, pool);
  const bool lo_known = l || bound_kind(lo, pool) == BoundKind::MinusInfinity;
  const bool hi_known = h || bound_kind(hi, pool) == BoundKind::PlusInfinity;
  if (!lo_known && !hi_known) return {};
  if (l && h && *h < *l) return {};
  auto simplified_f = rules::simplified_or_stop(f, pool);
  if (!simplified_f) return std::unexpected(SumError::stopped(simplified_f.error()));
  const ExprId fs = *simplified_f;
  auto keep = [&](const Integer& p) {
    if (l && p < *l) return false;
    if (h && p > *h) return false;
    return true;
  };
  auto cand = pole_candidates(fs, k, pool, keep);
  if (!cand) return std::unexpected(std::move(cand.error()));
  if (l && h && !cand->analysed) {
    const Integer width = *h - *l;
    if (width < Integer(2048L)) {
      cand->points.clear();
      for (Integer p = *l; p <= *h; p = p + Integer(1L)) cand->points.push_back(p);
    }
  }
  auto found = undefined_point(fs, k, cand->points, pool);
  if (!found) return std::unexpected(std::move(found.error()));
  const std::optional<Integer>& bad = *found;
  if (!bad) return {};
  std::string when;
  if (!hi_known) when = " whenever hi >= " + bad->to_string();
  else if (!lo_known) when = " whenever lo <= " + bad->to_string();
  return std::unexpected(SumError::bound_substitution(undefined_summand_message(*bad, when)));
}

// Σ_{k=lo}^{hi} f for finite bounds: the telescoped antidifference (after
// the pole check when `check_poles`), else the symbolic geometric series.
std::expected<SumResult, SumError> finite_definite(ExprId f, ExprId k, ExprId lo, ExprId hi, bool check_poles,
                                                   ExprPool& pool) {
  std::vector<AssumptionFact> conditions;
  auto T = gosper_antidifference(f, k, pool);
  if (!T && T.error().kind() == SumError::Kind::NotHypergeometric &&
      bound_kind(lo, pool) == BoundKind::Finite) {
    // A term g(k + c) with an offset c (a symbol, a fraction): telescoped through the
    // antidifference of g. Its poles lie at p − c for the poles p of g, all
    // below the range when lo + c − p > 0 for the largest p; that is the
    // side condition, unless the symbols' domains decide it.
    if (auto found = shifted_antidifference(f, k, pool); found && !*found) {
      T = std::unexpected(std::move(found->error()));
    } else if (found) {
      const Shifted* sh = &**found;
      T = sh->antidifference;
      // A fractional offset moves every pole off the integers.
      const bool fractional = pool.kind(sh->offset) == Kind::Rational;
      if (!sh->poles.empty() && !fractional) {
        const auto margin_or_stop = rules::simplified_or_stop(
            pool.add({lo, sh->offset, build::neg(pool.integer(sh->poles.back()), pool)}), pool);
        if (!margin_or_stop) return std::unexpected(SumError::stopped(margin_or_stop.error()));
        const ExprId margin = *margin_or_stop;
        const Sign sign = assumptions::known_sign(margin, pool);
        if (sign == kSignNegative || sign == kSignZero)
          T = std::unexpected(SumError::not_gosper_summable(
              "not decided: the summand has a pole at k = " + sh->poles.back().to_string() + " - (" +
              to_plain_string(pool, sh->offset) + "), which may lie inside the summation range"));
        else if (sign != kSignPositive)
          conditions.push_back(AssumptionFact::positive(margin));
      }
    }
  }
  if (!T) {
    if (T.error().budget_refusal()) return std::unexpected(std::move(T.error()));
    auto g = geometric_symbolic(f, k, lo, hi, pool);
    if (!g) return std::unexpected(std::move(g.error()));
    if (*g) return std::move(**g);
    return std::unexpected(std::move(T.error()));
  }
  ExprId anti = *T;
  rules::CheckedSimplifier simplified(pool);
  auto stopped = [&] { return std::unexpected(SumError::stopped(*simplified.stop())); };
  const ExprId h1 = simplified(pool.add({hi, pool.integer_i32(1)}));
  const ExprId t_hi = simplified(pool.substitute(anti, {{k, h1}}));
  const ExprId t_lo = simplified(pool.substitute(anti, {{k, lo}}));
  if (simplified.stop()) return stopped();
  if (check_poles)
    if (auto ok = pole_check(f, k, lo, hi, pool); !ok) return std::unexpected(std::move(ok.error()));
  ExprId value = simplified(pool.add({t_hi, build::neg(t_lo, pool)}));
  if (simplified.stop()) return stopped();
  walk::SearchOutcome undefined = is_undefined(value, pool);
  if (undefined == walk::Search::kStopped) return walk_stop(undefined);
  // Gosper's antidifference R(k)·f(k) of a rational summand may divide by
  // zero where its reduced form does not: -(k + 1)/(k (k + 1)) for
  // 1/(k (k + 1)) at k = -1. The summand is defined on the range (the pole
  // check passed, here or before the sum to an infinite bound), so the
  // reduced antidifference, finite at hi + 1 and lo, telescopes to the sum:
  // a pole of it inside the range would be a pole of the summand.
  if (undefined == walk::Search::kFound) {
    auto rational = ratfn::expr_to_qx_fraction_or_refusal(anti, k, pool);
    if (!rational)
      if (const budget::BudgetError* stop = rational.error().budget_refusal())
        return std::unexpected(SumError::stopped(*stop));
    auto reduced = rational ? cancel::cancel(anti, {k}, pool) : std::expected<ExprId, poly::ConversionError>(anti);
    if (!reduced)
      if (const budget::BudgetError* stop = reduced.error().budget_refusal())
        return std::unexpected(SumError::stopped(*stop));
    if (reduced && *reduced != anti) {
      const ExprId r_hi = simplified(pool.substitute(*reduced, {{k, h1}}));
      const ExprId r_lo = simplified(pool.substitute(*reduced, {{k, lo}}));
      const ExprId again = simplified(pool.add({r_hi, build::neg(r_lo, pool)}));
      if (simplified.stop()) return stopped();
      const walk::SearchOutcome still = is_undefined(again, pool);
      if (still == walk::Search::kStopped) return walk_stop(still);
      if (still == walk::Search::kAbsent) {
        anti = *reduced;
        value = again;
        undefined = still;
      }
    }
  }
  if (undefined == walk::Search::kFound)
    return std::unexpected(SumError::bound_substitution(
        "the antidifference has a pole inside the summation range (telescoping gave " + to_plain_string(pool, value) +
        ", which contains a division by zero) — a term of the sum is undefined for some integer between the "
        "bounds, so the telescoped difference G(hi+1) - G(lo) is not the sum"));
  return SumResult{one_step("gosper_definite_telescope", f, value, std::move(conditions)), anti};
}

// Sums with an infinite bound run up to hi = ∞ or down from lo = −∞, the
// other bound finite. After the pole check over the whole range, the sum
// is taken with the symbol `hi` (or `lo`) for the infinite bound, and the
// value is the limit of that closed form as the symbol tends to the bound,
// with the step of the finite sum. Partial sums that grow (or decrease)
// without bound, an undecided limit, a term without a closed-form partial
// sum and any other infinite range are refused as E-SUM-002, the detail
// saying which.
std::expected<SumResult, SumError> infinite_definite(ExprId f, ExprId k, ExprId lo, ExprId hi, ExprPool& pool) {
  auto refuse = [](std::string detail) { return std::unexpected(SumError::not_gosper_summable(std::move(detail))); };
  const BoundKind lk = bound_kind(lo, pool), hk = bound_kind(hi, pool);
  if (lk == BoundKind::PlusInfinity || hk == BoundKind::MinusInfinity)
    return refuse("no recognised infinite closed form: the range from " + to_plain_string(pool, lo) + " to " +
                  to_plain_string(pool, hi) +
                  " has an infinite bound at the wrong end; a sum to infinity runs up to hi = ∞ or down from "
                  "lo = -∞, with the other bound finite");
  if (lk != BoundKind::Finite && hk != BoundKind::Finite)
    return refuse(
        "no recognised infinite closed form: both bounds are infinite, and the sum over all integers is not "
        "evaluated; split it at a finite k into a sum from lo = -∞ and one up to hi = ∞");
  const bool upper = hk == BoundKind::PlusInfinity;
  if (auto ok = pole_check(f, k, lo, hi, pool); !ok) return std::unexpected(std::move(ok.error()));
  const ExprId avoid[] = {f, k, upper ? lo : hi};
  const ExprId var = infinite_bound_symbol(upper ? "hi" : "lo", avoid, pool);
  const std::string name = to_plain_string(pool, var);
  const std::string tends = name + (upper ? " → ∞" : " → -∞");
  auto S = upper ? finite_definite(f, k, lo, var, false, pool) : finite_definite(f, k, var, hi, false, pool);
  if (!S) {
    if (S.error().budget_refusal() || S.error().kind() == SumError::Kind::BoundSubstitution) return S;
    // A term with symbols besides k may well be hypergeometric: its ratio
    // is only not over ℚ, which is all the recogniser reads.
    std::vector<ExprId> symbols;
    walk::append_arithmetic_symbols(f, pool, symbols);
    const bool parameters = std::any_of(symbols.begin(), symbols.end(), [&](ExprId v) { return v != k; });
    const std::string why =
        S.error().kind() != SumError::Kind::NotHypergeometric
            ? "the term has no hypergeometric antidifference (Gosper's algorithm finds none)"
        : parameters ? "the term ratio t(k+1)/t(k) was not read as a rational function of k over the rationals (" +
                           S.error().detail() + ")"
                     : "the term is not hypergeometric (" + S.error().detail() + ")";
    return refuse("no recognised infinite closed form: " + why +
                  ", so its partial sums have no closed form whose limit could be taken" +
                  (upper ? ", and it is not an even Basel series sum_{k>=1} c/k^p (p even, 2 <= p <= 60)" : "") +
                  "; the sum was not decided");
  }
  const RewriteStep& step = S->derived.log.steps.front();
  const ExprId closed = S->derived.value;
  const std::string range = std::string(upper ? "up to " : "down from ") + name;
  const std::string closed_text = to_plain_string(pool, closed);
  const BoundLimit lim = limit_at_infinite_bound(closed, var, upper, pool);
  switch (lim.kind) {
    case BoundLimit::Kind::Value:
      return SumResult{one_step(step.rule, f, lim.value, step.side_conditions), std::nullopt};
    case BoundLimit::Kind::PlusInfinity:
    case BoundLimit::Kind::MinusInfinity: {
      const bool up = lim.kind == BoundLimit::Kind::PlusInfinity;
      return refuse("the sum diverges: its partial sums " + range + ", " + closed_text + ", " +
                    (up ? "grow" : "decrease") + " without bound as " + tends + ", so the infinite sum has no value");
    }
    case BoundLimit::Kind::Stopped: return std::unexpected(SumError::stopped(*lim.stop));
    case BoundLimit::Kind::Undecided: break;
  }
  return refuse("no recognised infinite closed form: the partial sums " + range + " are " + closed_text +
                ", and their limit as " + tends +
                " was not decided (" + lim.reason + "); the infinite bound is not substituted into them");
}

}  // namespace

std::expected<SumResult, SumError> sum_definite(ExprId f, ExprId k, ExprId lo, ExprId hi, ExprPool& pool) {
  if (hi == pool.infinity()) {
    // The summand as written, then simplified (1/k**2 is stored as (k^2)^-1,
    // which simplifies to k^-2).
    auto v = basel_sum(f, k, lo, hi, pool);
    if (!v) {
      auto simplified = rules::simplified_or_stop(f, pool);
      if (!simplified) return std::unexpected(SumError::stopped(simplified.error()));
      v = basel_sum(*simplified, k, lo, hi, pool);
    }
    if (v) return SumResult{one_step("basel_zeta_even", f, *v), std::nullopt};
  }
  if (bound_kind(lo, pool) != BoundKind::Finite || bound_kind(hi, pool) != BoundKind::Finite)
    return infinite_definite(f, k, lo, hi, pool);
  return finite_definite(f, k, lo, hi, true, pool);
}

// --- WZ pairs ------------------------------------------------------------------------------

namespace {

// F(n+1,k) - F(n,k) = G(n,k+1) - G(n,k) through the term ratios, with
// ρ = G/F rational: r_n - 1 = ρ(n,k+1) r_k - ρ(n,k).
// A stop of the reading or quotient, false for its other refusals.
std::expected<bool, SumError> false_or_stop(const holonomic::HolonomicError& error) {
  if (const budget::BudgetError* stop = error.budget_refusal()) return std::unexpected(SumError::stopped(*stop));
  return false;
}

// The stop of the ℚ(n)(k) arithmetic (through the field meter) is left to
// the caller's meter.
std::expected<bool, SumError> wz_by_ratios(ExprId F, ExprId G, ExprId n, ExprId k, ExprPool& pool) {
  using namespace qfield;
  auto f = parse_term(F, n, k, pool);
  auto g = parse_term(G, n, k, pool);
  if (!f && f.error().budget_refusal()) return false_or_stop(f.error());
  if (!g) return false_or_stop(g.error());
  if (!f) return false;
  if (f->rational.is_zero()) {
    if (g->rational.is_zero()) return true;
    auto rk = k_shift_quotient(*g);
    if (!rk) return false_or_stop(rk.error());
    return *rk == QnkFrac::one();
  }
  auto quotient = term_quotient(*g, *f);
  if (!quotient) return false_or_stop(quotient.error());
  if (!*quotient) return false;
  const QnkFrac& rho = **quotient;
  auto rn = n_shift_quotient(*f, 1);
  auto rk = k_shift_quotient(*f);
  if (!rn && rn.error().budget_refusal()) return false_or_stop(rn.error());
  if (!rk) return false_or_stop(rk.error());
  if (!rn) return false;
  const QnkFrac lhs = QnkFrac::sub(*rn, QnkFrac::one());
  const QnkFrac rhs = QnkFrac::sub(QnkFrac::mul(QnkFrac::shift_k(rho, 1), *rk), rho);
  return QnkFrac::sub(lhs, rhs).is_zero();
}

}  // namespace

std::expected<bool, SumError> verify_wz_pair(ExprId F, ExprId G, ExprId n, ExprId k, ExprPool& pool) {
  using namespace qfield;
  poly::FieldMeterScope meter;
  // The answer, or the stop of the arithmetic of ℚ(n)(k): a budget stop
  // halts the field meter, and the meter's refusal is that stop.
  auto finish = [&](bool answer) -> std::expected<bool, SumError> {
    if (meter.refusal() && meter.refusal()->kind == poly::FieldRefusal::Kind::Budget) {
      budget::record_refusal(*meter.refusal()->budget);
      return std::unexpected(SumError::stopped(*meter.refusal()->budget));
    }
    return answer;
  };
  // A reading of ℚ(n)(k); nothing when it is none (or too large), the stop
  // when the budget stopped it.
  auto rational = [&](ExprId e) -> std::expected<std::optional<QnkFrac>, SumError> {
    auto r = parse_rational_checked(e, n, k, pool);
    if (r) return std::move(*r);
    if (const budget::BudgetError* stop = r.error().budget_refusal()) return std::unexpected(SumError::stopped(*stop));
    return std::optional<QnkFrac>();
  };
  auto simplified = [&](ExprId e) -> std::expected<ExprId, SumError> {
    auto s = rules::simplified_or_stop(e, pool);
    if (!s) return std::unexpected(SumError::stopped(s.error()));
    return *s;
  };
  auto k1 = simplified(pool.add({k, pool.integer_i32(1)}));
  if (!k1) return std::unexpected(k1.error());
  auto n1 = simplified(pool.add({n, pool.integer_i32(1)}));
  if (!n1) return std::unexpected(n1.error());
  auto h_diff = simplified(pool.add({pool.substitute(F, {{n, *n1}}), build::neg(F, pool)}));
  if (!h_diff) return std::unexpected(h_diff.error());
  auto q_diff = simplified(pool.add({pool.substitute(G, {{k, *k1}}), build::neg(G, pool)}));
  if (!q_diff) return std::unexpected(q_diff.error());
  const ExprId H = *h_diff, Q = *q_diff;
  if (H == Q) return finish(true);
  auto h_read = rational(H);
  if (!h_read) return std::unexpected(h_read.error());
  std::optional<QnkFrac> h = std::move(*h_read), q;
  if (h) {
    auto q_read = rational(Q);
    if (!q_read) return std::unexpected(q_read.error());
    q = std::move(*q_read);
  }
  if (h && q) {
    if (QnkFrac::sub(*h, *q).is_zero()) return finish(true);
    if (!meter.refusal()) return finish(false);
  }
  // A stop so far ends the check here.
  if (auto settled = finish(false); !settled) return settled;
  meter.clear();
  auto by_ratios = wz_by_ratios(F, G, n, k, pool);
  if (!by_ratios) return by_ratios;
  return finish(*by_ratios);
}

}  // namespace tessaryn::sum
