/*
 * Builds fractions of two MultiPolys and does arithmetic on them. add, mul and div form a raw
 * numerator and denominator and pass them to normalize, which restores the reduced form;
 * from_exprs converts two expressions first and ends there too, and sub is add with a negated
 * operand. neg and the unit shortcuts in mul skip normalize because their operands already arrive
 * reduced. Failures travel as ConversionError, including budget stops.
 */
#include "poly/rational_function.h"

#include "budget/budget.h"
#include "flint/poly.h"
#include "poly/common_factor.h"

namespace tessaryn::poly {

namespace {

// A constant term has an empty exponent vector. The zero polynomial has no terms at all, so it
// fails the size test.
bool is_constant_one(const MultiPoly& p) {
  return p.terms.size() == 1 && p.terms[0].exp.empty() && p.terms[0].coeff.is_one();
}

// An exponent vector of length 0 or 1 can mention no variable but the first; a term such as x*y
// has length 2.
bool only_first_variable(const MultiPoly& p) {
  for (const Term& t : p.terms)
    if (t.exp.size() > 1) return false;
  return true;
}

}  // namespace

std::expected<RationalFunction, ConversionError> RationalFunction::normalize(MultiPoly N, MultiPoly D) {
  // This test comes before the one for a zero numerator, so 0/0 is an error and not the zero
  // function.
  if (D.terms.empty()) return std::unexpected(ConversionError::zero_denominator());
  // The zero function is 0/1, whatever the denominator was.
  if (N.terms.empty()) {
    D = MultiPoly::from_i64(std::move(D.vars), 1);
    return RationalFunction{std::move(N), std::move(D)};
  }
  const Integer cN = MultiPoly::content(N);
  const Integer cD = MultiPoly::content(D);
  const Integer g = cN.gcd(cD);
  // Dividing by the gcd of both contents is exact in every term: 6x / 4y has contents 6 and 4, so
  // g is 2 and 3x / 2y remains.
  if (g > Integer(1)) {
    for (Term& t : N.terms) mpz_divexact(t.coeff.get(), t.coeff.get(), g.get());
    for (Term& t : D.terms) mpz_divexact(t.coeff.get(), t.coeff.get(), g.get());
  }
  // Constants over constants need no polynomial gcd.
  const bool constants = (N.terms.size() == 1 && N.terms[0].exp.empty()) ||
                         (D.terms.size() == 1 && D.terms[0].exp.empty());
  // One constant side is enough to rule out a common factor of positive degree.
  bool reduced = constants;
  if (!constants) {
    if (only_first_variable(N) && only_first_variable(D)) {
      // The univariate case goes straight to FLINT's dense gcd.
      auto fn = to_flint_univariate(N);
      auto fd = to_flint_univariate(D);
      // If either conversion yields nothing, reduced stays false and the general cancellation
      // below takes over with N and D untouched.
      if (fn && fd) {
        flint::FlintPoly F = flint::FlintPoly::gcd(*fn, *fd);
        reduced = true;
        // A gcd of degree 0 leaves nothing to cancel. For (x^2 - 1) / (x - 1) F is x - 1, and x +
        // 1 over 1 remains.
        if (F.degree() >= 1) {
          N = from_flint_univariate(flint::FlintPoly::div(*fn, F), N.vars);
          D = from_flint_univariate(flint::FlintPoly::div(*fd, F), D.vars);
        }
      }
    }
    if (!reduced) {
      auto [n, d] = cancel_common_factor(std::move(N), std::move(D));
      N = std::move(n);
      D = std::move(d);
    }
  }
  // Both signs flip together, so the value stays: x / -2 becomes -x / 2.
  if (D.terms.back().coeff.sign() < 0) {
    N = MultiPoly::neg(std::move(N));
    D = MultiPoly::neg(std::move(D));
  }
  return RationalFunction{std::move(N), std::move(D)};
}

std::expected<RationalFunction, ConversionError> RationalFunction::from_exprs(ExprId n, ExprId d,
                                                                              std::vector<ExprId> vars,
                                                                              const ExprPool& pool) {
  // The list is copied here and moved only into the second conversion, so both polynomials share
  // it.
  auto N = MultiPoly::from_expr(n, vars, pool);
  if (!N) return std::unexpected(N.error());
  auto D = MultiPoly::from_expr(d, std::move(vars), pool);
  if (!D) return std::unexpected(D.error());
  return normalize(std::move(*N), std::move(*D));
}

std::expected<RationalFunction, ConversionError> RationalFunction::add(RationalFunction a, RationalFunction b) {
  if (auto s = budget::poll(); !s) return std::unexpected(ConversionError::stopped(s.error()));
  // Equal denominators need no cross products.
  if (MultiPoly::same_vars(a.denom, b.denom) && a.denom.terms.size() == b.denom.terms.size() &&
      std::equal(a.denom.terms.begin(), a.denom.terms.end(), b.denom.terms.begin(),
                 [](const Term& x, const Term& y) { return x.exp == y.exp && x.coeff == y.coeff; })) {
    MultiPoly n = MultiPoly::add(std::move(a.numer), std::move(b.numer));
    // The sum can cancel against the shared denominator: 1/2 + 1/2 arrives as 2/2 and leaves as
    // 1/1.
    return normalize(std::move(n), std::move(a.denom));
  }
  auto ad = MultiPoly::mul(a.numer, b.denom);
  if (!ad) return std::unexpected(ad.error());
  auto cb = MultiPoly::mul(b.numer, a.denom);
  if (!cb) return std::unexpected(cb.error());
  MultiPoly n = MultiPoly::add(std::move(*ad), std::move(*cb));
  auto bd = MultiPoly::mul(a.denom, b.denom);
  if (!bd) return std::unexpected(bd.error());
  return normalize(std::move(n), std::move(*bd));
}

std::expected<RationalFunction, ConversionError> RationalFunction::sub(RationalFunction a, RationalFunction b) {
  b.numer = MultiPoly::neg(std::move(b.numer));
  return add(std::move(a), std::move(b));
}

std::expected<RationalFunction, ConversionError> RationalFunction::mul(RationalFunction a, RationalFunction b) {
  if (auto s = budget::poll(); !s) return std::unexpected(ConversionError::stopped(s.error()));
  // A factor 1/1 leaves the other (reduced) fraction as it is.
  if (MultiPoly::same_vars(a.numer, b.numer)) {
    if (is_constant_one(a.numer) && is_constant_one(a.denom)) return b;
    if (is_constant_one(b.numer) && is_constant_one(b.denom)) return a;
  }
  // Reduced operands can still share factors crosswise: x/2 times 2/x gives 2x / 2x, which
  // normalize turns into 1/1.
  auto n = MultiPoly::mul(a.numer, b.numer);
  if (!n) return std::unexpected(n.error());
  auto d = MultiPoly::mul(a.denom, b.denom);
  if (!d) return std::unexpected(d.error());
  return normalize(std::move(*n), std::move(*d));
}

std::expected<RationalFunction, ConversionError> RationalFunction::div(RationalFunction a, RationalFunction b) {
  if (b.numer.terms.empty()) return std::unexpected(ConversionError::zero_denominator());
  if (auto s = budget::poll(); !s) return std::unexpected(ConversionError::stopped(s.error()));
  auto n = MultiPoly::mul(a.numer, b.denom);
  if (!n) return std::unexpected(n.error());
  auto d = MultiPoly::mul(a.denom, b.numer);
  if (!d) return std::unexpected(d.error());
  // The divisor's numerator lands in the denominator with its sign, which normalize moves up: 1/2
  // divided by -3 is 1/-6, then -1/6.
  return normalize(std::move(*n), std::move(*d));
}

RationalFunction RationalFunction::neg(RationalFunction a) {
  // Changing the numerator's sign adds no common factor and leaves the denominator positive, so no
  // normalize is needed.
  a.numer = MultiPoly::neg(std::move(a.numer));
  return a;
}

std::string RationalFunction::to_string(const RationalFunction& f, const ExprPool* pool) {
  if (is_constant_one(f.denom)) return MultiPoly::to_string(f.numer, pool);
  return "(" + MultiPoly::to_string(f.numer, pool) + ") / (" + MultiPoly::to_string(f.denom, pool) + ")";
}

}  // namespace tessaryn::poly
