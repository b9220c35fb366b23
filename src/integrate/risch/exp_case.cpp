/*
 * Computes with values a + c·t, where t² = s and a and c are fractions of rational polynomials,
 * and decides from η′ = num/den whether exp(η) is algebraic. The quadratic operations never cancel
 * common factors, so their results are correct but not in lowest terms. An element does not carry
 * s, so one computation must pass the same s to every product, inverse and power. A separate walk
 * gathers the square roots of integers found in an expression.
 */
#include "integrate/risch/exp_case.h"

#include "integrate/risch/ratfn.h"

namespace tessaryn::exp_case {
namespace {

using poly_rde::qpoly_add;
using poly_rde::qpoly_degree;
using poly_rde::qpoly_mul;

RatUniPoly one() { return RatUniPoly{Rational(1, 1)}; }

QFrac frac_mul(const QFrac& p, const QFrac& q) { return {qpoly_mul(p.num, q.num), qpoly_mul(p.den, q.den)}; }

// The inverse of a/b + (c/d)·t: with Nn = a²d² − s·c²b²,
// (a·b²d²)/(b·Nn) + (−c·b²d²)/(d·Nn)·t; nothing when Nn = 0.
std::optional<QuadFracElem> quad_inverse(const QuadFracElem& p, const RatUniPoly& s) {
  const RatUniPoly& a = p.a.num;
  const RatUniPoly& b = p.a.den;
  const RatUniPoly& c = p.c.num;
  const RatUniPoly& d = p.c.den;
  const RatUniPoly b2d2 = qpoly_mul(qpoly_mul(b, b), qpoly_mul(d, d));
  const RatUniPoly ad = qpoly_mul(a, d);
  const RatUniPoly cb = qpoly_mul(c, b);
  // This is the numerator of the norm (a/b)² − s·(c/d)² taken over b²d². For p = t and s = x it is
  // −x, and the inverse comes out as 0 + (−1/−x)·t, that is t/x.
  const RatUniPoly nn = rational_rde::qpoly_sub(qpoly_mul(ad, ad), qpoly_mul(s, qpoly_mul(cb, cb)));
  if (number_field::qpoly_is_zero(nn)) return std::nullopt;
  QuadFracElem inv;
  inv.a = {qpoly_mul(a, b2d2), qpoly_mul(b, nn)};
  inv.c = {qpoly_mul(rational_rde::qpoly_scale(c, Rational(-1, 1)), b2d2), qpoly_mul(d, nn)};
  return inv;
}

}  // namespace

QuadFracElem quad_one() { return {{one(), one()}, {RatUniPoly{}, one()}}; }

QuadFracElem quad_gen() { return {{RatUniPoly{}, one()}, {one(), one()}}; }

// The sum is left unreduced: 1/x + 1/x comes back as 2x/x². Degrees read from the result are
// therefore not those of the reduced fraction.
QFrac frac_add(const QFrac& p, const QFrac& q) {
  return {qpoly_add(qpoly_mul(p.num, q.den), qpoly_mul(q.num, p.den)), qpoly_mul(p.den, q.den)};
}

QuadFracElem quad_mul(const QuadFracElem& p, const QuadFracElem& q, const RatUniPoly& s) {
  const QFrac aa = frac_mul(p.a, q.a);
  // The product t·t becomes s, so this term joins the part without t. With s = x, (1 + t)² gives 1
  // + x there and 2 as the coefficient of t.
  const QFrac cc = {qpoly_mul(qpoly_mul(p.c.num, q.c.num), s), qpoly_mul(p.c.den, q.c.den)};
  const QFrac ac = frac_mul(p.a, q.c);
  const QFrac ca = frac_mul(p.c, q.a);
  return {frac_add(aa, cc), frac_add(ac, ca)};
}

std::optional<QuadFracElem> quad_pow(const QuadFracElem& p, std::int64_t n, const RatUniPoly& s) {
  if (n == 0) return quad_one();
  // The bound is tested before n is negated, so −n cannot overflow. It also limits how far the
  // uncancelled numerators and denominators grow in the loop.
  if (n > kMaxQuadPower || n < -kMaxQuadPower) return std::nullopt;
  QuadFracElem base = p;
  if (n < 0) {
    auto inv = quad_inverse(p, s);
    if (!inv) return std::nullopt;
    base = std::move(*inv);
    n = -n;
  }
  QuadFracElem acc = quad_one();
  for (std::int64_t i = 0; i < n; ++i) acc = quad_mul(acc, base, s);
  return acc;
}

NfFrac nf_frac_add(const AlgNumField& k, const NfFrac& p, const NfFrac& q) {
  return {nf_poly::add(k, nf_poly::mul(k, p.num, q.den), nf_poly::mul(k, q.num, p.den)),
          nf_poly::mul(k, p.den, q.den)};
}

void collect_sqrt_integers(ExprId e, const ExprPool& pool, std::vector<SqrtRecord>& out) {
  std::vector<ExprId> stack{e};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    const ExprData& n = pool.node(id);
    switch (n.kind()) {
      case Kind::Add:
      case Kind::Mul:
        // Reverse pushing makes the arguments pop from left to right, so records follow reading
        // order. No visited set is kept, so a node reached twice is recorded twice.
        for (auto it = n.args().rbegin(); it != n.args().rend(); ++it) stack.push_back(*it);
        break;
      case Kind::Pow:
        stack.push_back(n.exp());
        stack.push_back(n.base());
        break;
      case Kind::Func: {
        if (n.name() == "sqrt" && n.args().size() == 1) {
          const ExprData& a = pool.node(n.args()[0]);
          if (a.kind() == Kind::Integer && a.integer().fits_i64()) {
            const std::int64_t v = a.integer().to_i64();
            // A perfect square such as √9 is rational and needs no extension; the lower bound
            // drops 0, 1 and negative radicands.
            if (v >= 2 && !is_perfect_square(v)) out.push_back({v, id});
          }
          break;
        }
        for (auto it = n.args().rbegin(); it != n.args().rend(); ++it) stack.push_back(*it);
        break;
      }
      default:
        break;
    }
  }
}

bool is_integer_zero(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  return n.kind() == Kind::Integer && n.integer().fits_i64() && n.integer().to_i64() == 0;
}

ExpAlgebraicity exp_algebraicity(const RatUniPoly& num, const RatUniPoly& den) {
  if (number_field::qpoly_is_zero(den)) return ExpAlgebraicity::Undecided;
  const RatFn f = RatFn::make(num, den);
  // η constant: exp(η) is a constant.
  if (f.is_zero()) return ExpAlgebraicity::Algebraic;
  // A polynomial part of η′ makes exp(η) grow like exp of a polynomial.
  if (qpoly_degree(f.num) >= qpoly_degree(f.den)) return ExpAlgebraicity::Transcendental;
  const number_field::QFactorization fac = number_field::qpoly_factor(f.den);
  // The residue at a simple root needs the derivative of the whole denominator, not of the factor
  // p. For x·(x² − 2) it is 3x² − 2, which is 4 at the roots of x² − 2.
  const RatUniPoly dden = rational_rde::qpoly_deriv(f.den);
  for (const auto& [p, mult] : fac.factors) {
    // A pole of order two or more: exp(η) has an essential singularity there.
    if (mult > 1) return ExpAlgebraicity::Transcendental;
    // At a rational root the residue num(a)/den′(a) is rational.
    if (qpoly_degree(p) <= 1) continue;
    // At the roots of p the residues are the conjugates of num/den′ in ℚ[x]/(p);
    // they are rational exactly when that element is a constant.
    auto field = AlgNumField::make(p);
    if (!field) return ExpAlgebraicity::Undecided;
    auto inv = field->inverse(field->reduce(dden));
    if (!inv) return ExpAlgebraicity::Undecided;
    const AlgNumField::Elem r = field->mul(field->reduce(f.num), *inv);
    // For η′ = 1/(x² − 2) the residue is 1/(2x) = x/4 modulo x² − 2, which is not constant. For
    // 2x/(x² − 2) it is 1, and exp(η) is a constant times x² − 2.
    if (qpoly_degree(r) > 0) return ExpAlgebraicity::Transcendental;
  }
  return ExpAlgebraicity::Algebraic;
}

}  // namespace tessaryn::exp_case
