/*
 * Splits a fraction into partial fractions by treating it as a ratio of two dense polynomials in
 * one variable whose coefficients are fractions in the remaining generators. decompose drives the
 * run: it converts the input, makes the denominator monic, divides off the polynomial part,
 * factors the denominator and spreads the remainder over the factor powers. Work holds the state
 * of that run, above all the hypotheses, which grow as coefficients are recorded and so must be
 * read last. A running sum over the common denominator is compared with the numerator before
 * anything is returned. Failures travel as a thrown Fail, which the entry point turns into an
 * error value.
 */
#include "poly/apart_param.h"

#include <optional>

#include "budget/budget.h"
#include "kernel/walk.h"
#include "poly/cancel.h"
#include "poly/multipoly.h"
#include "poly/rational_function.h"

namespace tessaryn::apart_param {

namespace {

using poly::MultiPoly;
using poly::RationalFunction;
using poly::Term;

// The failure of one decomposition, thrown inside this file only and
// turned into the error value at the entry point.
struct Fail {
  ApartError error;
};

// Bounds the degree in the variable alone, for numerator and denominator alike; degrees in the
// parameters are not limited here.
constexpr uint32_t kMaxDegree = 16;

// The refusal of a conversion to polynomials over the parameters: a stop of
// the budget is the decomposition's stop, an exponent or degree past what
// they represent is too large, anything else is no rational function of the
// variable.
ApartError refusal(const poly::ConversionError& e) {
  // The budget is asked first, because a stop carries its own error and would otherwise be
  // reported as NotRational by the fallback below.
  if (const budget::BudgetError* stop = e.budget_refusal()) return ApartError::stopped(*stop);
  return e.kind() == poly::ConversionError::Kind::ExponentOverflow ? ApartError::Kind::TooLarge
                                                                   : ApartError::Kind::NotRational;
}

// The factorisation of a polynomial over the parameters; nothing when FLINT
// fails, a throw of the stop when the budget stops it.
std::optional<poly::MultiPolyFactorization> factored(const MultiPoly& p) {
  auto fac = poly::factor_z(p);
  if (fac) return std::move(*fac);
  if (const budget::BudgetError* stop = fac.error().budget_refusal()) throw Fail{ApartError::stopped(*stop)};
  return std::nullopt;
}

// A dense polynomial in the variable with coefficients in Q(parameters),
// constant term first, trimmed (no zero coefficient on top).
using Coef = RationalFunction;
using DenseParamPoly = std::vector<Coef>;

// State of one decomposition. The variable is gens[0], so in a polynomial over gens its exponent
// sits at index 0, while coefficients live over params, where every index is one lower.
struct Work {
  ExprPool& pool;
  ExprId var;
  std::vector<ExprId> gens;    // var first, then the parameters
  std::vector<ExprId> params;  // gens without var
  // Kept over gens, not params, so record can test divisibility against it after lifting a factor
  // to the same list.
  MultiPoly input_den;         // the input's reduced denominator, over gens
  std::vector<MultiPoly> hypotheses;

  void poll() const {
    if (auto polled = budget::poll(); !polled) throw Fail{ApartError::stopped(polled.error())};
  }

  // --- coefficients -------------------------------------------------------------

  Coef constant(long c) const {
    // Built over params, since a coefficient must not mention the variable.
    return RationalFunction{MultiPoly::from_i64(params, c), MultiPoly::from_i64(params, 1)};
  }
  // Looks at the numerator alone: a zero coefficient is one without terms, whatever its
  // denominator. The trimming and the degree rest on this.
  static bool zero(const Coef& c) { return c.numer.terms.empty(); }
  static Coef checked(std::expected<RationalFunction, poly::ConversionError> r) {
    if (!r) throw Fail{refusal(r.error())};
    return std::move(*r);
  }
  static Coef add(const Coef& a, const Coef& b) { return checked(RationalFunction::add(a, b)); }
  static Coef mul(const Coef& a, const Coef& b) { return checked(RationalFunction::mul(a, b)); }
  static Coef div(const Coef& a, const Coef& b) {
    if (zero(b)) throw Fail{ApartError::Kind::ZeroDenominator};
    return checked(RationalFunction::div(a, b));
  }
  Coef neg(const Coef& a) const { return RationalFunction::neg(a); }

  // --- DenseParamPoly -------------------------------------------------------------

  static void trim(DenseParamPoly& p) {
    while (!p.empty() && zero(p.back())) p.pop_back();
  }
  // The zero polynomial is the empty vector and gets degree -1, below that of a constant. This
  // holds only for trimmed input.
  static long degree(const DenseParamPoly& p) { return static_cast<long>(p.size()) - 1; }

  // Terms grouped by the exponent of the variable; each group a polynomial in
  // the parameters over 1.
  DenseParamPoly from_multipoly(const MultiPoly& m) const {
    DenseParamPoly out;
    for (const Term& t : m.terms) {
      // Exponent vectors may be shorter than the generator list, and an empty one is a constant
      // term, so it belongs to power 0.
      const uint32_t k = t.exp.empty() ? 0 : t.exp[0];
      if (out.size() <= k) {
        while (out.size() <= k) out.push_back(constant(0));
      }
      poly::Exponents rest;
      // Drops the variable's exponent and shifts the others down by one. With gens (s, a), the
      // term 3*s^2*a has exponents {2, 1} and lands in out[2] as 3*a with exponents {1}.
      if (t.exp.size() > 1) rest.assign(t.exp.begin() + 1, t.exp.end());
      MultiPoly term{params, {Term{std::move(rest), t.coeff}}};
      Coef& c = out[k];
      // Adding numerators alone is correct because each slot still has the denominator 1 it was
      // created with.
      c.numer = MultiPoly::add(std::move(c.numer), std::move(term));
    }
    // The grouped numerators came in term order; normalise each coefficient.
    for (Coef& c : out) c = checked(RationalFunction::normalize(std::move(c.numer), std::move(c.denom)));
    trim(out);
    return out;
  }

  DenseParamPoly scale(const DenseParamPoly& p, const Coef& c) const {
    DenseParamPoly out;
    out.reserve(p.size());
    for (const Coef& x : p) out.push_back(mul(x, c));
    trim(out);
    return out;
  }
  // Divides by the top coefficient, so p must be trimmed. The zero polynomial has no top and is
  // returned as it is.
  DenseParamPoly monic(const DenseParamPoly& p) const {
    if (p.empty()) return p;
    return scale(p, div(constant(1), p.back()));
  }
  DenseParamPoly sum(const DenseParamPoly& a, const DenseParamPoly& b) const {
    DenseParamPoly out;
    const std::size_t n = std::max(a.size(), b.size());
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (i >= a.size()) {
        out.push_back(b[i]);
      } else if (i >= b.size()) {
        out.push_back(a[i]);
      } else {
        out.push_back(add(a[i], b[i]));
      }
    }
    // Top coefficients can cancel, as in (s + 1) - s, so the sum has to be trimmed again.
    trim(out);
    return out;
  }
  DenseParamPoly difference(const DenseParamPoly& a, const DenseParamPoly& b) const {
    return sum(a, scale(b, constant(-1)));
  }
  DenseParamPoly product(const DenseParamPoly& a, const DenseParamPoly& b) const {
    // Zero times anything is zero; with both sides empty the size computed below would also wrap
    // around.
    if (a.empty() || b.empty()) return {};
    DenseParamPoly out(a.size() + b.size() - 1, constant(0));
    for (std::size_t i = 0; i < a.size(); ++i) {
      poll();
      if (zero(a[i])) continue;
      for (std::size_t j = 0; j < b.size(); ++j)
        if (!zero(b[j])) out[i + j] = add(out[i + j], mul(a[i], b[j]));
    }
    trim(out);
    return out;
  }
  // Repeated multiplication, with exponent 0 giving 1. decompose relies on that for the term with
  // the highest power of a factor.
  DenseParamPoly power(const DenseParamPoly& p, uint32_t e) const {
    DenseParamPoly acc{constant(1)};
    for (uint32_t i = 0; i < e; ++i) acc = product(acc, p);
    return acc;
  }
  // Long division over the coefficient field, returning quotient and remainder; b must be trimmed,
  // as its last entry is inverted. For s^2 + 1 by s + a the first step gives quotient coefficient
  // 1 and leaves -a*s + 1, the second gives -a and leaves 1 + a^2, so the result is (s - a, 1 +
  // a^2).
  std::pair<DenseParamPoly, DenseParamPoly> divrem(const DenseParamPoly& a, const DenseParamPoly& b) const {
    if (b.empty()) throw Fail{ApartError::Kind::ZeroDenominator};
    DenseParamPoly r = a;
    trim(r);
    if (r.size() < b.size()) return {DenseParamPoly{}, std::move(r)};
    const std::size_t db = b.size() - 1;
    DenseParamPoly q(r.size() - db, constant(0));
    const Coef inv = div(constant(1), b.back());
    // The emptiness test comes first because size() - 1 would wrap on an empty remainder, which
    // does occur when b is a constant.
    while (!r.empty() && r.size() - 1 >= db) {
      poll();
      const std::size_t k = r.size() - 1 - db;
      Coef c = mul(r.back(), inv);
      // Stops short of the leading term of b: that product cancels the top of r exactly, and the
      // pop below removes it without computing a zero.
      for (std::size_t j = 0; j < db; ++j)
        if (!zero(b[j])) r[k + j] = add(r[k + j], neg(mul(c, b[j])));
      r.pop_back();
      q[k] = std::move(c);
      // More than one top coefficient may vanish in a step; the skipped places in q keep their
      // initial zero.
      trim(r);
    }
    trim(q);
    return {std::move(q), std::move(r)};
  }
  DenseParamPoly rem(const DenseParamPoly& a, const DenseParamPoly& b) const { return divrem(a, b).second; }
  DenseParamPoly quo(const DenseParamPoly& a, const DenseParamPoly& b) const { return divrem(a, b).first; }

  // --- expressions ------------------------------------------------------------------

  ExprId coef_expr(const Coef& c) {
    const ExprId a = MultiPoly::to_expr(c.numer, pool);
    // The constant 1 is one term with an empty exponent vector. Leaving it out avoids a pointless
    // factor 1^-1.
    const bool den_one = c.denom.terms.size() == 1 && c.denom.terms[0].exp.empty() && c.denom.terms[0].coeff.is_one();
    if (den_one) return a;
    const ExprId inv = pool.pow(MultiPoly::to_expr(c.denom, pool), pool.integer_i32(-1));
    if (pool.is_integer_one(a)) return inv;
    return pool.mul({a, inv});
  }
  // Builds the sum from the constant term upwards, dropping zero coefficients and factors of 1.
  // The zero polynomial becomes the integer 0.
  ExprId expr_of(const DenseParamPoly& p) {
    std::vector<ExprId> terms;
    for (std::size_t k = 0; k < p.size(); ++k) {
      if (zero(p[k])) continue;
      const ExprId c = coef_expr(p[k]);
      if (k == 0) {
        terms.push_back(c);
        continue;
      }
      const ExprId x = k == 1 ? var : pool.pow(var, pool.integer(Integer(static_cast<unsigned long>(k))));
      terms.push_back(pool.is_integer_one(c) ? x : pool.mul({c, x}));
    }
    if (terms.empty()) return pool.integer_i32(0);
    if (terms.size() == 1) return terms[0];
    return pool.add(std::move(terms));
  }

  // --- hypotheses ------------------------------------------------------------------

  // b over the whole generator list (exponent 0 for the variable).
  MultiPoly lift(const MultiPoly& b) const {
    MultiPoly out{gens, {}};
    out.terms.reserve(b.terms.size());
    for (const Term& t : b.terms) {
      poly::Exponents e;
      // A constant keeps its empty exponent vector instead of becoming {0}. Any other term is
      // shifted up by one: a^2 goes from {2} over (a) to {0, 2} over (s, a).
      if (!t.exp.empty()) {
        e.reserve(t.exp.size() + 1);
        e.push_back(0);
        e.insert(e.end(), t.exp.begin(), t.exp.end());
      }
      out.terms.push_back(Term{std::move(e), t.coeff});
    }
    return out;
  }
  // Compares term by term, so it expects both polynomials to list their terms in the same order.
  static bool equal(const MultiPoly& a, const MultiPoly& b) {
    if (a.vars != b.vars || a.terms.size() != b.terms.size()) return false;
    for (std::size_t i = 0; i < a.terms.size(); ++i)
      if (a.terms[i].exp != b.terms[i].exp || !(a.terms[i].coeff == b.terms[i].coeff)) return false;
    return true;
  }
  // Notes what must not vanish for c to be defined: the factors of its denominator. Multiplicities
  // are dropped, because (a - b)^2 is non-zero exactly when a - b is.
  void record(const Coef& c) {
    const MultiPoly& b = c.denom;
    if (b.terms.size() == 1 && b.terms[0].exp.empty() && b.terms[0].coeff.is_one()) return;
    poll();
    const MultiPoly whole = lift(b);
    std::vector<MultiPoly> factors;
    if (std::optional<poly::MultiPolyFactorization> fac = factored(whole)) {
      for (auto& [f, m] : fac->factors) factors.push_back(std::move(f));
    } else {
      // Without a factorisation the whole denominator is taken as one condition, which is coarser
      // but still covers the division.
      factors.push_back(whole);
    }
    for (MultiPoly& f : factors) {
      if (MultiPoly::total_degree(f) == 0) continue;
      if (MultiPoly::divides(input_den, f)) continue;
      // The sign is fixed before the search for duplicates, so that a - b and b - a count as one
      // hypothesis.
      if (f.terms.back().coeff.sign() < 0) f = MultiPoly::neg(std::move(f));
      bool seen = false;
      for (const MultiPoly& h : hypotheses) seen = seen || equal(h, f);
      if (!seen) hypotheses.push_back(std::move(f));
    }
  }
  void record_all(const DenseParamPoly& p) {
    for (const Coef& c : p) record(c);
  }

  std::vector<SideCondition> conditions() {
    std::vector<SideCondition> out;
    out.reserve(hypotheses.size());
    for (const MultiPoly& h : hypotheses) out.push_back(SideCondition::non_zero(MultiPoly::to_expr(h, pool)));
    return out;
  }
};

std::pair<std::vector<SideCondition>, ExprId> decompose(ExprPool& pool, ExprId expr, ExprId var) {
  // The variable is passed as the given generator, which puts it at position 0 of the returned
  // list.
  auto fraction = cancel::to_multipolys(expr, {var}, pool);
  if (!fraction) throw Fail{refusal(fraction.error())};
  RationalFunction& rf = fraction->first;
  std::vector<ExprId> gens = std::move(fraction->second);
  // A generator such as sin(s) depends on the variable s and cannot serve as a constant
  // coefficient.
  for (std::size_t i = 1; i < gens.size(); ++i)
    if (pool.contains_free(gens[i], var)) throw Fail{ApartError::Kind::NotRational};
  if (rf.denom.terms.empty()) throw Fail{ApartError::Kind::ZeroDenominator};
  // Checked before the dense vectors are built, as their length follows the degree.
  if (MultiPoly::degree_in(rf.denom, 0) > kMaxDegree || MultiPoly::degree_in(rf.numer, 0) > kMaxDegree)
    throw Fail{ApartError::Kind::TooLarge};

  Work w{pool, var, gens, std::vector<ExprId>(gens.begin() + 1, gens.end()), rf.denom, {}};
  DenseParamPoly N = w.from_multipoly(rf.numer);
  DenseParamPoly D = w.from_multipoly(rf.denom);
  if (D.empty()) throw Fail{ApartError::Kind::ZeroDenominator};
  // Numerator and denominator are divided by the same leading coefficient, leaving the fraction
  // unchanged. For 1/(a*s + b) this gives N = 1/a and D = s + b/a, and recording N yields the
  // hypothesis that a is not zero.
  const Coef c = Work::div(w.constant(1), D.back());
  N = w.scale(N, c);
  D = w.monic(D);
  w.record_all(N);
  // The denominator is free of the variable, so N is already the whole answer.
  if (Work::degree(D) < 1) return {w.conditions(), w.expr_of(N)};

  std::vector<ExprId> terms;
  auto [Q, R] = w.divrem(N, D);
  w.record_all(Q);
  if (!Q.empty()) terms.push_back(w.expr_of(Q));
  // Sum of the emitted terms, each multiplied by D; the final check compares it with N.
  DenseParamPoly acc = w.product(Q, D);

  if (!R.empty()) {
    w.poll();
    // Factors the polynomial over all generators, not D, whose coefficients may be fractions. The
    // two differ by a factor without the variable, so the factors that contain it are the same up
    // to scaling.
    std::optional<poly::MultiPolyFactorization> fac = factored(rf.denom);
    if (!fac) throw Fail{ApartError::Kind::FactorizationFailed};
    std::vector<DenseParamPoly> F;
    std::vector<uint32_t> e;
    for (const auto& [f, m] : fac->factors) {
      // Factors in the parameters alone were absorbed when D was made monic.
      if (MultiPoly::degree_in(f, 0) < 1) continue;
      DenseParamPoly p = w.monic(w.from_multipoly(f));
      w.record_all(p);
      F.push_back(std::move(p));
      e.push_back(m);
    }
    if (F.empty()) throw Fail{ApartError::Kind::FactorizationFailed};
    const std::size_t n = F.size();
    std::vector<DenseParamPoly> P;
    P.reserve(n);
    for (std::size_t i = 0; i < n; ++i) P.push_back(w.power(F[i], e[i]));

    // Numerators with sum A_i / P_i = R / prod P_i.
    std::vector<DenseParamPoly> A;
    // With one factor power there is nothing to separate.
    if (n == 1) {
      A.push_back(w.rem(R, P[0]));
    } else {
      // Peels off one factor power at a time. With C the product of the later powers, r = Ai*C +
      // r'*P[i], so r/(P[i]*C) = Ai/P[i] + r'/C, and r' goes into the next round.
      DenseParamPoly r = R;
      for (std::size_t i = 0; i + 1 < n; ++i) {
        DenseParamPoly C{w.constant(1)};
        for (std::size_t j = i + 1; j < n; ++j) C = w.product(C, P[j]);
        DenseParamPoly r0 = P[i], r1 = C;
        DenseParamPoly s0{w.constant(1)}, s1{};
        DenseParamPoly t0{}, t1{w.constant(1)};
        // Extended Euclid on P[i] and C, keeping r0 = s0*P[i] + t0*C. The two are coprime, so r0
        // ends as a non-zero constant.
        while (!r1.empty()) {
          w.poll();
          auto [q, rm] = w.divrem(r0, r1);
          r0 = std::exchange(r1, std::move(rm));
          DenseParamPoly s2 = w.difference(s0, w.product(q, s1));
          s0 = std::exchange(s1, std::move(s2));
          DenseParamPoly t2 = w.difference(t0, w.product(q, t1));
          t0 = std::exchange(t1, std::move(t2));
        }
        // Scales t0 into the inverse of C modulo P[i]. For P[i] = s + a and C = s + b, r0 ends as
        // a - b and t0 as -1, so the inverse is 1/(b - a).
        if (!r0.empty()) {
          const Coef inv = Work::div(w.constant(1), r0.back());
          t0 = w.scale(t0, inv);
        }
        DenseParamPoly Ai = w.rem(w.product(r, t0), P[i]);
        // This division is exact, because Ai was chosen so that r and Ai*C agree modulo P[i].
        r = w.quo(w.difference(r, w.product(Ai, C)), P[i]);
        A.push_back(std::move(Ai));
      }
      A.push_back(std::move(r));
    }

    for (std::size_t i = 0; i < n; ++i) {
      // Cofactor that brings a term over P[i] to the common denominator D.
      const DenseParamPoly K = w.quo(D, P[i]);
      std::vector<DenseParamPoly> digits;
      DenseParamPoly dividend = A[i];
      // Writes A[i] in base F[i], lowest digit first. Its degree is below that of F[i]^e[i], so
      // e[i] digits suffice. For s over (s + a)^2 the digits are -a and 1, giving 1/(s + a) - a/(s
      // + a)^2.
      for (uint32_t j = 0; j < e[i]; ++j) {
        auto [q, r] = w.divrem(dividend, F[i]);
        digits.push_back(std::move(r));
        dividend = std::move(q);
      }
      const ExprId base = w.expr_of(F[i]);
      for (uint32_t j = 0; j < e[i]; ++j) {
        const DenseParamPoly& c = digits[e[i] - 1 - j];
        if (c.empty()) continue;
        w.record_all(c);
        // The term c/F[i]^(j+1) equals c*F[i]^(e[i]-1-j)*K over D, so that product is its share of
        // the numerator.
        acc = w.sum(acc, w.product(w.product(c, w.power(F[i], e[i] - 1 - j)), K));
        const ExprId power = pool.pow(base, pool.integer(-Integer(static_cast<unsigned long>(j) + 1)));
        const ExprId ce = w.expr_of(c);
        terms.push_back(pool.is_integer_one(ce) ? power : pool.mul({ce, power}));
      }
    }
  }
  // Compares coefficients, not expressions, and refuses with an error if the pieces do not add up
  // to N exactly.
  if (!w.difference(acc, N).empty()) throw Fail{ApartError::Kind::FactorizationFailed};
  return {w.conditions(), build::sum_of(std::move(terms), pool)};
}

}  // namespace

std::expected<std::pair<std::vector<SideCondition>, ExprId>, ApartError> apart_parametric(ExprPool& pool,
                                                                                          ExprId expr,
                                                                                          ExprId var) {
  try {
    return decompose(pool, expr, var);
  } catch (const Fail& f) {
    return std::unexpected(f.error);
  }
}

}  // namespace tessaryn::apart_param
