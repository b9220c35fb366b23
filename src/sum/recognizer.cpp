/*
 * Finds the ratio t(k+1)/t(k) of a term t as a rational function of k by recursion over the
 * expression tree. Products multiply the ratios of their factors, integer powers raise the ratio
 * of their base, sums are read as one polynomial and shifted, and constant^exponent and gamma
 * factors go to geometric_ratio and gamma_ratio. Results travel as std::expected: a refusal says
 * the shape is unsupported or a size limit is passed, while a budget stop is passed up as its own
 * error. Size limits are tested before the large power or product is built, so the order of the
 * checks matters.
 */
#include "sum/recognizer.h"

#include <algorithm>
#include <limits>
#include <string>

#include "budget/budget.h"
#include "kernel/stack_guard.h"
#include "poly/ratunipoly.h"
#include "poly/ratfn.h"
#include "poly/unipoly.h"

namespace tessaryn::sum {

namespace {

const Rational& one_q() {
  static const Rational one(1, 1);
  return one;
}

// Marks a shape that is not handled as hypergeometric. Terms whose ratio would merely be too large
// use not_gosper_summable with a "not decided" message instead, so the two kinds must not be
// merged.
std::unexpected<SumError> refuse(std::string message) {
  return std::unexpected(SumError::not_hypergeometric(std::move(message)));
}

std::unexpected<SumError> stopped(const budget::BudgetError& stop) { return std::unexpected(SumError::stopped(stop)); }

// Coefficients run from the constant term upwards; trimming drops leading zeros, so that size and
// degree agree for the callers.
RatUniPoly to_rational(const poly::UniPoly& p) {
  RatUniPoly out;
  for (const Integer& c : p.poly.to_integers()) out.emplace_back(c);
  qgcd::trim(out);
  return out;
}

// p(k + 1) for a trimmed p, as qgcd::compose_linear(p, 1, 1) gives it. A
// long p goes through the same Horner scheme written out here, the budget
// polled after every row (a row adds as many coefficients as it holds, and a
// polynomial of thousands of large coefficients takes seconds); the stop
// when the budget stops it.
std::expected<RatUniPoly, SumError> shifted_by_one(const RatUniPoly& p) {
  constexpr std::size_t kPolledLength = 256;
  // The short path also takes the empty (zero) polynomial, which the code below could not handle
  // because it reads p.back().
  if (p.size() < kPolledLength) return qgcd::compose_linear(p, one_q(), one_q());
  // acc <- acc * (k + 1) + p_i, from the top coefficient down.
  RatUniPoly acc{p.back()};
  acc.reserve(p.size());
  // Trace for k^2, stored as {0, 0, 1}: acc starts as {1}, becomes {1, 1} after the row for i = 1
  // and {1, 2, 1} after the row for i = 0, which is (k + 1)^2.
  for (std::size_t i = p.size() - 1; i-- > 0;) {
    // The weight grows with the row's length, so long rows are charged more than short ones.
    if (auto polled = budget::poll(1 + acc.size() / 64); !polled) return stopped(polled.error());
    acc.emplace_back();
    // j must run downwards: acc[j - 1] has to hold its value from the previous row when it is
    // added into acc[j]. Running upwards would add sums already updated in this row.
    for (std::size_t j = acc.size() - 1; j > 0; --j) mpq_add(acc[j].get(), acc[j].get(), acc[j - 1].get());
    mpq_add(acc[0].get(), acc[0].get(), p[i].get());
  }
  qgcd::trim(acc);
  return acc;
}

// The larger of the two degrees. The 0 in the maximum keeps a negative degree from wrapping to a
// huge value in the unsigned cast.
uint64_t ratio_degree(const RatFn& r) {
  return static_cast<uint64_t>(std::max<long>({qgcd::degree(r.num), qgcd::degree(r.den), 0}));
}

// r^e for e >= 0 by repeated squaring of normal forms, after checking that
// the degree stays within kMaxRatioDegree; polls the budget per product.
std::expected<RatFn, SumError> ratio_pow(const RatFn& r, uint64_t e, std::string_view what) {
  if (e == 0) return RatFn::one();
  const uint64_t d = ratio_degree(r);
  // Dividing the limit avoids overflow in d * e. A constant ratio (d = 0) has no degree to bound
  // and skips the test, which also avoids dividing by zero.
  if (d != 0 && e > kMaxRatioDegree / d)
    return std::unexpected(SumError::not_gosper_summable(
        "not decided: " + std::string(what) + " gives a term ratio of degree above the limit of " +
        std::to_string(kMaxRatioDegree)));
  RatFn acc = RatFn::one(), base = r;
  // For e = 5 the passes give acc = r with base = r^2, then base = r^4, then acc = r^5.
  while (e > 0) {
    if (auto polled = budget::poll(); !polled) return stopped(polled.error());
    if (e & 1u) {
      auto next = RatFn::mul_or_stop(acc, base, ratfn::plain);
      if (!next) return stopped(next.error());
      acc = std::move(*next);
    }
    e >>= 1;
    // No square is formed after the last bit: for e = 5 that would build r^8 only to discard it.
    if (e > 0) {
      auto square = RatFn::mul_or_stop(base, base, ratfn::plain);
      if (!square) return stopped(square.error());
      base = std::move(*square);
    }
  }
  return acc;
}

std::expected<RatFn, SumError> ratio_of(ExprId expr, ExprId k, const ExprPool& pool);

// The normal form of f, or the stop of its reduction.
std::expected<RatFn, SumError> reduced(RatFn f) {
  auto r = RatFn::normalize_or_stop(std::move(f));
  if (!r) return stopped(r.error());
  return std::move(*r);
}

// The recursion of ratio_of, moved onto a fresh stack segment when the
// current one runs low.
std::expected<RatFn, SumError> ratio_guarded(ExprId expr, ExprId k, const ExprPool& pool) {
  // The result has no value until the callback has run, hence the optional; the dereference below
  // relies on rewrite_guarded having called it before returning.
  std::optional<std::expected<RatFn, SumError>> out;
  stack::rewrite_guarded([&](bool) { out.emplace(ratio_of(expr, k, pool)); });
  return std::move(*out);
}

// Chooses by the kind of the top node. Nested factors and bases go back through ratio_guarded
// rather than calling this directly, so that deep expressions do not exhaust the stack.
std::expected<RatFn, SumError> ratio_of(ExprId expr, ExprId k, const ExprPool& pool) {
  // The term k itself has ratio (k + 1)/k; {1, 1} is k + 1 with the constant term first.
  if (expr == k) return reduced({RatUniPoly{one_q(), one_q()}, qgcd::x()});
  const ExprData& d = pool.node(expr);
  switch (d.kind()) {
    case Kind::Symbol:
    case Kind::Integer:
    case Kind::Rational:
    case Kind::Float: return RatFn::one();
    case Kind::Add: {
      // A constant multiple does not change the ratio: rational coefficients
      // (k + 10^-30) are read cleared of their denominators.
      auto P = poly::UniPoly::from_expr_rational(expr, k, pool);
      if (!P) {
        // A budget stop arrives through the same error type as a failed conversion and has to be
        // separated first, or it would be reported as "not a polynomial".
        if (const budget::BudgetError* stop = P.error().budget_refusal()) return stopped(*stop);
        return refuse("expected polynomial in k: " + P.error().message());
      }
      RatUniPoly p = to_rational(*P);
      auto p1 = shifted_by_one(p);
      if (!p1) return std::unexpected(std::move(p1.error()));
      // Example: k + 1/2 is read as 2k + 1 and gives (2k + 3)/(2k + 1). p is moved from only here,
      // after the shift has read it.
      return reduced({std::move(*p1), std::move(p)});
    }
    case Kind::Mul: {
      // The ratio of a product is the product of its factors' ratios, so factors free of k
      // contribute 1 and the first factor refused ends the loop.
      RatFn acc = RatFn::one();
      for (ExprId f : d.args()) {
        auto r = ratio_guarded(f, k, pool);
        if (!r) return r;
        auto next = RatFn::mul_or_stop(acc, *r, ratfn::plain);
        if (!next) return stopped(next.error());
        acc = std::move(*next);
      }
      return reduced(std::move(acc));
    }
    case Kind::Pow: {
      const ExprId B = d.base(), E = d.exp();
      // The order of these two tests matters. An exponent containing k over a constant base is a
      // geometric term and would fail the integer test below; a constant such as 2^(10^12) has
      // ratio 1 and must leave before the 32-bit limit refuses it.
      if (!pool.contains_free(B, k) && pool.contains_free(E, k)) return geometric_ratio(B, E, k, pool);
      if (!pool.contains_free(B, k) && pool.kind(E) == Kind::Integer) return RatFn::one();
      const ExprData& e = pool.node(E);
      if (e.kind() != Kind::Integer) return refuse("non-integer exponent");
      // The term ratio of b^n is ratio(b)^n: past 32 bits it is no ratio that
      // can be formed (a power free of k has ratio 1, above).
      if (!e.integer().fits_i64() || e.integer().to_i64() < std::numeric_limits<int32_t>::min() ||
          e.integer().to_i64() > std::numeric_limits<int32_t>::max())
        return std::unexpected(SumError::not_gosper_summable("not decided: the power with exponent " +
                                                             e.integer().to_string() +
                                                             " gives a term ratio too large to form"));
      const int64_t n = e.integer().to_i64();
      // Answered before the base is looked at, so a base that would itself be refused is accepted
      // under exponent 0.
      if (n == 0) return RatFn::one();
      auto rho = ratio_guarded(B, k, pool);
      if (!rho) return rho;
      if (n > 0) return ratio_pow(*rho, static_cast<uint64_t>(n), "the power");
      // A negative exponent inverts the ratio once and then uses a positive power: for k^-2, (k +
      // 1)/k becomes k/(k + 1) and then k^2/(k + 1)^2. An empty optional means there is no
      // reciprocal.
      auto inv_or_stop = RatFn::recip_or_stop(*rho, ratfn::plain);
      if (!inv_or_stop) return stopped(inv_or_stop.error());
      const std::optional<RatFn>& inv = *inv_or_stop;
      if (!inv) return refuse("zero base raised to a negative power");
      return ratio_pow(*inv, static_cast<uint64_t>(-n), "the power");
    }
    case Kind::Func: {
      if (d.name() != "gamma" || d.args().size() != 1)
        return refuse("unsupported hypergeometric factor `" + std::string(d.name()) + "`");
      auto A = poly::UniPoly::from_expr(d.args()[0], k, pool);
      RatUniPoly arg;
      if (!A && A.error().budget_refusal()) return stopped(*A.error().budget_refusal());
      if (A) {
        arg = to_rational(*A);
      } else {
        // A rational offset (gamma(k + 1/2)) is accepted as long as the
        // slope is an integer.
        std::optional<RatFn> frac;
        if (A.error().kind() == poly::ConversionError::Kind::NonIntegerCoefficient) {
          auto read = ratfn::expr_to_qx_fraction_or_refusal(d.args()[0], k, pool);
          if (read) {
            frac = std::move(*read);
          } else if (const budget::BudgetError* stop = read.error().budget_refusal()) {
            return stopped(*stop);
          }
        }
        // The denominator must be free of k, and the slope is tested after division by it: (2k +
        // 1)/2 has slope 2/2 = 1 and passes, while k/2 is refused. Only an integer slope m makes
        // gamma's shift from k to k + 1 a whole number of unit steps.
        if (!frac || qgcd::degree(frac->den) != 0 ||
            (qgcd::degree(frac->num) >= 1 && !(frac->num[1] / frac->den[0]).is_integer()))
          return refuse("gamma argument must be polynomial in k: " + A.error().message());
        // Division by the constant denominator turns the fraction into a plain polynomial, for
        // example (2k + 1)/2 into k + 1/2.
        arg = qgcd::scale(frac->num, one_q() / frac->den[0]);
      }
      if (qgcd::degree(arg) >= 2) return refuse("gamma argument must be linear in k");
      int64_t slope = 0;
      if (qgcd::degree(arg) == 1) {
        // The numerator alone is the exact slope, since both ways of filling arg leave an integer
        // there.
        const Integer s = arg[1].num();
        // A slope beyond a machine word is refused by gamma_ratio as a
        // negative slope or a ratio past the degree limit.
        slope = s.fits_i64() ? s.to_i64() : s.sign() < 0 ? std::numeric_limits<int64_t>::min()
                                                         : std::numeric_limits<int64_t>::max();
      }
      const Rational offset = arg.empty() ? Rational() : arg[0];
      return gamma_ratio(slope, offset);
    }
    default: return refuse("unsupported expression shape");
  }
}

}  // namespace

std::expected<RatFn, SumError> term_ratio(ExprId expr, ExprId k, const ExprPool& pool) {
  return ratio_guarded(expr, k, pool);
}

// Γ(m(k + 1) + b)/Γ(mk + b) is the product of (mk + b + i) for i = 0..m - 1, by Γ(x + 1) = xΓ(x).
// For m = 2 and b = 1/2 this is (2k + 1/2)(2k + 3/2) = 4k^2 + 4k + 3/4. With m = 0 the argument
// does not depend on k and the ratio is 1.
std::expected<RatFn, SumError> gamma_ratio(int64_t m, const Rational& b) {
  if (m == 0) return RatFn::one();
  if (m < 0) return refuse("gamma linear argument with negative slope not supported");
  // The ratio has degree exactly m, so this check also bounds the number of multiplications in the
  // loop.
  if (static_cast<uint64_t>(m) > kMaxRatioDegree)
    return std::unexpected(SumError::not_gosper_summable(
        "not decided: the gamma slope gives a term ratio of degree above the limit of " +
        std::to_string(kMaxRatioDegree)));
  const Rational slope(static_cast<long>(m), 1L);
  RatUniPoly acc{one_q()};
  for (int64_t i = 0; i < m; ++i) {
    if (auto polled = budget::poll(); !polled) return stopped(polled.error());
    acc = qgcd::mul(acc, RatUniPoly{b + Rational(static_cast<long>(i), 1L), slope});
  }
  return reduced(RatFn::from_poly(std::move(acc)));
}

// Ratio of base^exponent is base^slope, since the exponent's constant part cancels: 2^(3k + 5)
// gives 2^3 = 8.
std::expected<RatFn, SumError> geometric_ratio(ExprId base, ExprId exponent, ExprId k, const ExprPool& pool) {
  auto q = rational_constant(base, pool);
  if (!q) return refuse(std::move(q.error()));
  // Must precede the inversion for negative slopes, which would divide by zero; 0^k has no term
  // ratio either.
  if (q->is_zero()) return refuse("geometric term with zero base");
  auto s = exponent_slope(exponent, k, pool);
  if (!s) return std::unexpected(std::move(s.error()));
  if (*s == 0) return RatFn::one();
  // Negating in unsigned arithmetic gives the right magnitude even for the smallest int64_t, where
  // -*s would overflow.
  const uint64_t m = *s < 0 ? 0 - static_cast<uint64_t>(*s) : static_cast<uint64_t>(*s);
  const uint64_t bits = std::max(mpz_sizeinbase(q->num_ptr(), 2), mpz_sizeinbase(q->den_ptr(), 2));
  // m * bits bounds the size of the result's numerator and denominator from above. With bits = 1
  // the base is 1 or -1, whose powers do not grow, so any m is allowed.
  if (bits > 1 && m > kMaxConstantBits / bits)
    return std::unexpected(SumError::not_gosper_summable(
        "not decided: the geometric ratio has more than " + std::to_string(kMaxConstantBits) + " bits"));
  Rational b = *q;
  if (*s < 0) mpq_inv(b.get(), q->get());
  Rational v;
  // Powers of coprime numbers stay coprime and the denominator stays positive, so no
  // canonicalisation is needed. Base 2/3 with slope -2 is inverted to 3/2 and gives 9/4.
  mpz_pow_ui(mpq_numref(v.get()), b.num_ptr(), m);
  mpz_pow_ui(mpq_denref(v.get()), b.den_ptr(), m);
  return RatFn::from_const(std::move(v));
}

// The refusal of an integer slope of a geometric exponent that a machine
// word does not hold: the term ratio b^slope is not formed.
namespace {
std::unexpected<SumError> slope_too_large() {
  return std::unexpected(SumError::not_gosper_summable(
      "not decided: the geometric exponent's slope is an integer of magnitude 2^63 or more, too large to form the "
      "term ratio"));
}
}  // namespace

// Returns the coefficient of k in an affine exponent and drops the constant part. Sums add the
// slopes of their summands; a product may have one factor containing k, whose slope is scaled by
// the others. For (1/2)*(4k + 1) the inner slope 4 becomes 2.
std::expected<int64_t, SumError> exponent_slope(ExprId e, ExprId k, const ExprPool& pool) {
  if (e == k) return 1;
  const ExprData& d = pool.node(e);
  if (d.kind() == Kind::Add) {
    int64_t total = 0;
    for (ExprId c : d.args()) {
      auto s = exponent_slope(c, k, pool);
      if (!s) return s;
      // Each summand's slope fits in a machine word, but their running total may not.
      if (__builtin_add_overflow(total, *s, &total)) return slope_too_large();
    }
    return total;
  }
  if (d.kind() == Kind::Mul) {
    Rational constant = one_q();
    std::optional<ExprId> with_k;
    for (ExprId c : d.args()) {
      if (pool.contains_free(c, k)) {
        // A second factor containing k, as in k*(k + 1), makes the exponent nonlinear.
        if (with_k) return refuse("geometric exponent must be affine in k");
        with_k = c;
        continue;
      }
      auto v = rational_constant(c, pool);
      if (!v) return refuse(std::move(v.error()));
      constant *= *v;
    }
    if (!with_k) return 0;
    auto s = exponent_slope(*with_k, k, pool);
    if (!s) return s;
    const Rational slope = constant * Rational(static_cast<long>(*s), 1L);
    if (!slope.is_integer()) return refuse("geometric exponent slope must be an integer");
    if (!slope.num().fits_i64()) return slope_too_large();
    return slope.num().to_i64();
  }
  // Shapes other than k, sums and products are accepted only when free of k, so k^2 is refused
  // here.
  if (pool.contains_free(e, k)) return refuse("geometric exponent must be affine in k");
  return 0;
}

// Evaluates a tree of numbers exactly. Symbols, floats and functions fall to the default refusal.
// The error is a bare message, which geometric_ratio and exponent_slope wrap into a SumError.
std::expected<Rational, std::string> rational_constant(ExprId e, const ExprPool& pool) {
  const ExprData& d = pool.node(e);
  switch (d.kind()) {
    case Kind::Integer: return Rational(d.integer());
    case Kind::Rational: return d.rational();
    case Kind::Mul: {
      Rational acc = one_q();
      for (ExprId c : d.args()) {
        auto v = rational_constant(c, pool);
        if (!v) return v;
        acc *= *v;
      }
      return acc;
    }
    // A sum of constants as written (1/2 + 1/3, 1 - 10^-20) is a rational
    // constant too.
    case Kind::Add: {
      Rational acc;
      for (ExprId c : d.args()) {
        auto v = rational_constant(c, pool);
        if (!v) return v;
        acc += *v;
      }
      return acc;
    }
    case Kind::Pow: {
      const ExprData& x = pool.node(d.exp());
      if (x.kind() != Kind::Integer) return std::unexpected(std::string("geometric base must be a rational constant"));
      // The 32-bit range also makes the negation of n below free of overflow.
      if (!x.integer().fits_i64() || x.integer().to_i64() < std::numeric_limits<int32_t>::min() ||
          x.integer().to_i64() > std::numeric_limits<int32_t>::max())
        return std::unexpected(std::string("constant exponent too large"));
      const int64_t n = x.integer().to_i64();
      auto b = rational_constant(d.base(), pool);
      if (!b) return b;
      // Tested before mpq_inv, which would divide by zero. A zero base with exponent 0 passes and
      // yields 1, as mpz_pow_ui defines 0^0.
      if (n < 0 && b->is_zero()) return std::unexpected(std::string("zero geometric base"));
      const uint64_t m = static_cast<uint64_t>(n < 0 ? -n : n);
      const uint64_t bits = std::max(mpz_sizeinbase(b->num_ptr(), 2), mpz_sizeinbase(b->den_ptr(), 2));
      // Same size bound as in geometric_ratio, applied before the power is computed; the bases 0,
      // 1 and -1 have bits = 1 and are exempt.
      if (bits > 1 && m > kMaxConstantBits / bits) return std::unexpected(std::string("constant exponent too large"));
      Rational base = *b;
      if (n < 0) mpq_inv(base.get(), b->get());
      Rational v;
      mpz_pow_ui(mpq_numref(v.get()), base.num_ptr(), m);
      mpz_pow_ui(mpq_denref(v.get()), base.den_ptr(), m);
      return v;
    }
    default: return std::unexpected(std::string("geometric base must be a rational constant"));
  }
}

}  // namespace tessaryn::sum
