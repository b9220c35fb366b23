/*
 * Computes Groebner bases for polynomials whose coefficients are quotients of integer polynomials
 * in some parameters, and turns them into ordinary bases at a rational parameter point. from_expr
 * folds an expression into a sorted term list; compute divides by leading coefficients as if the
 * parameters were generic and gathers the polynomials it assumed non-zero. finish_conditions
 * factors that list, and specialize tests a point against the factors before substituting. Where a
 * factor vanishes, specialize_verified recomputes from the kept generators and compares ideals.
 * The merges rely on terms in ascending exponent order, and the zero tests on cancelled terms
 * being dropped.
 */
#include "poly/groebner/parametric.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "base/panic.h"
#include "error_catalog/error_catalog.h"
#include "kernel/numeric.h"
#include "kernel/walk.h"
#include "poly/common_factor.h"
#include "poly/groebner/basis.h"
#include "poly/groebner/expr_walk.h"
#include "poly/groebner/pairs.h"

namespace tessaryn::groebner {

namespace {

using poly::Term;

// The largest value a uint32_t exponent can hold, 2^32 - 1. Total degrees are held to the same
// limit, not just single exponents.
constexpr uint64_t kMaxExp = 4294967295ULL;

// Placeholder variable ids for the MultiPoly bridge: only their number and
// equality are read by the FLINT routes.
std::vector<ExprId> placeholder_vars(std::size_t n) {
  std::vector<ExprId> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<ExprId>(i);
  return v;
}

// Trailing zero exponents are trimmed for the bridge, so with three parameters [1,0,0] becomes [1]
// and a constant term gets an empty vector. from_multi undoes this.
poly::MultiPoly to_multi(const ParamPoly& p) {
  poly::MultiPoly m{placeholder_vars(p.nvars), {}};
  m.terms.reserve(p.terms.size());
  for (const Term& t : p.terms) {
    Exponents e = t.exp;
    while (!e.empty() && e.back() == 0) e.pop_back();
    m.terms.push_back(Term{std::move(e), t.coeff});
  }
  return m;
}

// Pads exponents back to n entries and sorts again: add and operator<=> compare whole vectors, so
// they need one length and one ascending order, whatever order the bridge returned.
ParamPoly from_multi(const poly::TermMap& terms, std::size_t n) {
  ParamPoly p;
  p.nvars = n;
  p.terms.reserve(terms.size());
  for (const Term& t : terms) {
    if (t.exp.size() > n) panic("ParamPoly: a FLINT result has more variables than its context");
    Exponents e = t.exp;
    e.resize(n, 0);
    p.terms.push_back(Term{std::move(e), t.coeff});
  }
  std::sort(p.terms.begin(), p.terms.end(), [](const Term& a, const Term& b) { return a.exp < b.exp; });
  return p;
}

// Adds two exponent vectors, reading the shorter one as padded with zeros. Sums are formed in 64
// bits, so 4294967295 + 1 is caught and panics where 32-bit arithmetic would wrap to 0.
Exponents add_exponents(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  const std::size_t n = std::max(a.size(), b.size());
  Exponents e(n, 0);
  uint64_t total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const uint64_t s = uint64_t{i < a.size() ? a[i] : 0u} + uint64_t{i < b.size() ? b[i] : 0u};
    if (s > kMaxExp) poly::exponent_overflow_panic();
    e[i] = static_cast<uint32_t>(s);
    total += s;
  }
  // Single entries can fit while the total does not: (3000000000, 0) plus (0, 3000000000) passes
  // the test in the loop but has total degree 6000000000 and panics here.
  if (total > kMaxExp) poly::exponent_overflow_panic();
  return e;
}

// Raises numerator and denominator separately. An exponent of 0 gives 1/1, for a zero base too.
Rational pow_rational(const Rational& base, uint32_t e) {
  Integer n, d;
  mpz_pow_ui(n.get(), base.num_ptr(), e);
  mpz_pow_ui(d.get(), base.den_ptr(), e);
  return Rational(n, d);
}

}  // namespace

// --- ParamPoly ------------------------------------------------------------------------------------

ParamPoly ParamPoly::variable(std::size_t i, std::size_t n) {
  Exponents e(n, 0);
  if (i < n) e[i] = 1;
  return ParamPoly{{Term{std::move(e), Integer(1)}}, n};
}

ParamPoly ParamPoly::constant(const Integer& c, std::size_t n) {
  // Zero is the empty term list; a stored term with coefficient 0 would break is_zero and the
  // merges.
  if (c.is_zero()) return ParamPoly{{}, n};
  return ParamPoly{{Term{Exponents(n, 0), c}}, n};
}

// True for exactly one term with zero exponents, so the zero polynomial is not constant here.
// Callers that accept zero have to test is_zero separately, and those that passed this test may
// read terms[0].
bool ParamPoly::is_constant() const noexcept {
  return terms.size() == 1 && std::all_of(terms[0].exp.begin(), terms[0].exp.end(), [](uint32_t x) { return x == 0; });
}

bool ParamPoly::is_one() const noexcept { return is_constant() && terms[0].coeff.is_one(); }

// Merges two lists sorted by exponent vector, in linear time. With parameters (a, b), adding 1 + a
// and b - a takes 1, then b, and then finds a and -a equal in exponent with sum 0, so the result
// is 1 + b. Both inputs must be sorted without duplicates; the output is then too.
ParamPoly ParamPoly::add(const ParamPoly& a, const ParamPoly& b) {
  ParamPoly r;
  r.nvars = a.nvars;
  r.terms.reserve(a.terms.size() + b.terms.size());
  std::size_t i = 0, j = 0;
  while (i < a.terms.size() || j < b.terms.size()) {
    if (j == b.terms.size() || (i < a.terms.size() && a.terms[i].exp < b.terms[j].exp)) {
      r.terms.push_back(a.terms[i++]);
    } else if (i == a.terms.size() || b.terms[j].exp < a.terms[i].exp) {
      r.terms.push_back(b.terms[j++]);
    } else {
      Integer s = a.terms[i].coeff + b.terms[j].coeff;
      if (!s.is_zero()) r.terms.push_back(Term{a.terms[i].exp, std::move(s)});
      ++i;
      ++j;
    }
  }
  return r;
}

ParamPoly ParamPoly::neg(const ParamPoly& a) {
  ParamPoly r = a;
  for (Term& t : r.terms) t.coeff = -t.coeff;
  return r;
}

ParamPoly ParamPoly::mul(const ParamPoly& a, const ParamPoly& b) {
  if (a.is_zero() || b.is_zero()) return ParamPoly{{}, a.nvars};
  // Multiplying by a non-zero integer changes no exponent and makes no coefficient zero, so the
  // other operand's order can be kept and the map is avoided.
  if (a.is_constant()) {
    ParamPoly r = b;
    for (Term& t : r.terms) t.coeff *= a.terms[0].coeff;
    return r;
  }
  if (b.is_constant()) {
    ParamPoly r = a;
    for (Term& t : r.terms) t.coeff *= b.terms[0].coeff;
    return r;
  }
  // The map collects like terms and yields them in ascending exponent order, the order the other
  // operations need. Cancelled sums are dropped afterwards: (a + 1)(a - 1) leaves a 0 at exponent
  // 1, which must not become a term.
  std::map<Exponents, Integer> acc;
  for (const Term& x : a.terms)
    for (const Term& y : b.terms) acc[add_exponents(x.exp, y.exp)] += x.coeff * y.coeff;
  ParamPoly r;
  r.nvars = a.nvars;
  for (auto& [e, c] : acc)
    if (!c.is_zero()) r.terms.push_back(Term{e, std::move(c)});
  return r;
}

// The gcd of the coefficients, starting from 0, so the zero polynomial has content 0. The loop can
// stop at 1 because no further coefficient can change it.
Integer ParamPoly::content(const ParamPoly& p) {
  Integer g;
  for (const Term& t : p.terms) {
    g = g.gcd(t.coeff);
    if (g.is_one()) break;
  }
  return g;
}

// Divides out the content and makes the head coefficient positive: -6a has content 6, the negative
// head turns the divisor into -6, and a is left. Polynomials that differ by a non-zero integer
// factor thus get one form, which lets finish_conditions merge duplicates. Zero returns early
// because its content would be a division by 0.
ParamPoly ParamPoly::primitive_part(const ParamPoly& p) {
  if (p.is_zero()) return p;
  Integer c = content(p);
  if (p.head().sign() < 0) c = -c;
  ParamPoly r = p;
  for (Term& t : r.terms) mpz_divexact(t.coeff.get(), t.coeff.get(), c.get());
  return r;
}

// The gcd over the integers, so common integer factors count as well as polynomial ones. For 6 and
// 4a + 10 the content of the second is 2, and the answer is gcd(6, 2) = 2.
ParamPoly ParamPoly::gcd_with_content(const ParamPoly& a, const ParamPoly& b) {
  if (a.is_zero()) return primitive_part(b);
  if (b.is_zero()) return primitive_part(a);
  if (a.is_constant() && b.is_constant()) return constant(a.terms[0].coeff.gcd(b.terms[0].coeff), a.nvars);
  // One constant: the gcd is that of the constant and the other's content
  // (what FLINT answers too, without a context).
  if (a.is_constant()) return constant(a.terms[0].coeff.gcd(content(b)), a.nvars);
  if (b.is_constant()) return constant(b.terms[0].coeff.gcd(content(a)), a.nvars);
  if (a.nvars == 0) return constant(content(a).gcd(content(b)), 0);
  auto g = poly::MultiPoly::gcd(to_multi(a), to_multi(b));
  // Without a usable gcd the answer is 1, which is a common divisor of any pair. Callers then
  // cancel less, but the value of their fraction is unchanged.
  if (!g || g->terms.empty()) return constant(Integer(1), a.nvars);
  ParamPoly r = from_multi(g->terms, a.nvars);
  if (r.head().sign() < 0) r = neg(r);
  return r;
}

// Divides over the integers and answers nullopt unless the quotient has integer coefficients: (4a
// + 6) / 2 is 2a + 3, while dividing by 4 fails at one of the coefficients. Dividing by zero is
// nullopt too.
std::optional<ParamPoly> ParamPoly::div_exact(const ParamPoly& a, const ParamPoly& b) {
  if (b.is_zero()) return std::nullopt;
  if (a.is_zero()) return ParamPoly{{}, a.nvars};
  if (b.is_constant()) {
    const Integer& c = b.terms[0].coeff;
    if (c.is_one()) return a;
    ParamPoly r = a;
    for (Term& t : r.terms) {
      if (mpz_divisible_p(t.coeff.get(), c.get()) == 0) return std::nullopt;
      mpz_divexact(t.coeff.get(), t.coeff.get(), c.get());
    }
    return r;
  }
  if (a.nvars == 0) return std::nullopt;
  auto q = poly::MultiPoly::divides(to_multi(a), to_multi(b));
  if (!q) return std::nullopt;
  return from_multi(q->terms, a.nvars);
}

// Zero and constants have no factors to report. Multiplicities and the numeric factor are dropped,
// since the factors are used to ask where p vanishes, and neither changes that. A budget stop
// comes back as the error.
std::expected<std::vector<ParamPoly>, budget::BudgetError> ParamPoly::irreducible_factors(const ParamPoly& p) {
  if (p.is_zero() || p.is_constant()) return std::vector<ParamPoly>{};
  std::vector<ParamPoly> out;
  auto checked = poly::factor_or_stop(to_multi(p));
  if (!checked) return std::unexpected(std::move(checked.error()));
  if (const std::optional<poly::MultiPolyFactorization>& f = *checked) {
    for (const auto& [q, m] : f->factors) {
      ParamPoly x = from_multi(q.terms, p.nvars);
      if (x.is_zero() || x.is_constant()) continue;
      out.push_back(primitive_part(x));
    }
  }
  // If no factor came out, p itself stands in as a single factor, so a condition is not lost
  // merely because it was not split.
  if (out.empty()) out.push_back(primitive_part(p));
  return out;
}

// Substitutes the point term by term. A parameter beyond the end of the point counts as 0. Zero
// exponents are skipped, so a parameter that is absent from a term contributes 1 even where its
// value is 0.
Rational ParamPoly::eval(const ParamPoly& p, std::span<const Rational> point) {
  Rational sum;
  for (const Term& t : p.terms) {
    Rational v{t.coeff};
    for (std::size_t j = 0; j < t.exp.size() && !v.is_zero(); ++j) {
      if (t.exp[j] == 0) continue;
      v *= pow_rational(j < point.size() ? point[j] : Rational(), t.exp[j]);
    }
    sum += v;
  }
  return sum;
}

// Compares term by term, exponents before coefficients, then by term count, then by nvars. This
// total order keys the set in finish_conditions; it has no algebraic meaning. Since equality is
// built on it, two zero polynomials with different nvars are unequal.
std::strong_ordering operator<=>(const ParamPoly& a, const ParamPoly& b) {
  const std::size_t n = std::min(a.terms.size(), b.terms.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = a.terms[i].exp <=> b.terms[i].exp; c != 0) return c;
    if (auto c = a.terms[i].coeff <=> b.terms[i].coeff; c != 0) return c;
  }
  if (auto c = a.terms.size() <=> b.terms.size(); c != 0) return c;
  return a.nvars <=> b.nvars;
}

bool operator==(const ParamPoly& a, const ParamPoly& b) { return (a <=> b) == 0; }

// Divides both polynomials by their common factor through the shared helper, using the integer
// gcd, so numeric factors cancel along with polynomial ones.
std::pair<ParamPoly, ParamPoly> cancel_common_factor(const ParamPoly& a, const ParamPoly& b) {
  return poly::cancel_common_factor_with(
      a, b, [](const ParamPoly& p) { return p.is_one(); },
      [](const ParamPoly& x, const ParamPoly& y) { return std::optional<ParamPoly>(ParamPoly::gcd_with_content(x, y)); },
      &ParamPoly::div_exact);
}

// --- ParamRatFn -----------------------------------------------------------------------------------

ParamRatFn ParamRatFn::one(std::size_t n) { return {ParamPoly::constant(Integer(1), n), ParamPoly::constant(Integer(1), n)}; }

ParamRatFn ParamRatFn::zero(std::size_t n) { return {ParamPoly{{}, n}, ParamPoly::constant(Integer(1), n)}; }

ParamRatFn ParamRatFn::from_rational(const Rational& q, std::size_t n) {
  return {ParamPoly::constant(q.num(), n), ParamPoly::constant(q.den(), n)};
}

ParamRatFn ParamRatFn::from_poly(ParamPoly p) {
  // The count has to be read before p is moved from in the return statement.
  const std::size_t n = p.nvars;
  return {std::move(p), ParamPoly::constant(Integer(1), n)};
}

// Keeps the head coefficient of the denominator positive by negating both parts, so 1/(-a) is
// stored as -1/a. The value is unchanged, and sign alone does not give one fraction two forms.
ParamRatFn ParamRatFn::fix_sign(ParamPoly num, ParamPoly den) {
  if (!den.is_zero() && den.head().sign() < 0) return {ParamPoly::neg(num), ParamPoly::neg(den)};
  return {std::move(num), std::move(den)};
}

// Brings a fraction to lowest terms. A zero numerator becomes 0/1 whatever the denominator was.
// Numerator and denominator are replaced together or not at all, because dividing just one of them
// would change the value.
ParamRatFn ParamRatFn::normalize(ParamPoly num, ParamPoly den) {
  if (num.is_zero()) return zero(den.nvars);
  ParamPoly g = ParamPoly::gcd_with_content(num, den);
  if (!g.is_one()) {
    auto a = ParamPoly::div_exact(num, g);
    auto b = ParamPoly::div_exact(den, g);
    if (a && b) {
      num = std::move(*a);
      den = std::move(*b);
    }
  }
  return fix_sign(std::move(num), std::move(den));
}

// Adds with gcds of small parts in place of one gcd of the full cross product. For 1/6 + 1/10: g =
// 2, qp = 3, sp = 5, the numerator is 5 + 3 = 8 and the denominator 6 * 5 = 30; h = gcd(8, 2) = 2
// gives 4/15.
ParamRatFn ParamRatFn::add(const ParamRatFn& a, const ParamRatFn& b) {
  if (a.num.is_zero()) return b;
  if (b.num.is_zero()) return a;
  const std::size_t n = a.nparams();
  if (a.den.is_one() && b.den.is_one()) return from_poly(ParamPoly::add(a.num, b.num));
  if (a.den == b.den) return normalize(ParamPoly::add(a.num, b.num), a.den);
  ParamPoly g = ParamPoly::gcd_with_content(a.den, b.den);
  // With reduced operands and coprime denominators the cross sum shares no factor with the product
  // of the denominators, so another gcd is not needed and fixing the sign is enough.
  if (g.is_one()) {
    ParamPoly num = ParamPoly::add(ParamPoly::mul(a.num, b.den), ParamPoly::mul(b.num, a.den));
    if (num.is_zero()) return zero(n);
    return fix_sign(std::move(num), ParamPoly::mul(a.den, b.den));
  }
  auto qp = ParamPoly::div_exact(a.den, g);
  auto sp = ParamPoly::div_exact(b.den, g);
  if (qp && sp) {
    ParamPoly num = ParamPoly::add(ParamPoly::mul(a.num, *sp), ParamPoly::mul(b.num, *qp));
    if (num.is_zero()) return zero(n);
    ParamPoly den = ParamPoly::mul(a.den, *sp);
    // For reduced operands, a factor common to the new numerator and denominator must divide g, so
    // the gcd is taken with g and not with the larger den.
    ParamPoly h = ParamPoly::gcd_with_content(num, g);
    if (h.is_one()) return fix_sign(std::move(num), std::move(den));
    auto x = ParamPoly::div_exact(num, h);
    auto y = ParamPoly::div_exact(den, h);
    if (x && y) return normalize(std::move(*x), std::move(*y));
    return fix_sign(std::move(num), std::move(den));
  }
  // Plain cross multiplication, reached when one of the exact divisions by g gave no quotient.
  return normalize(ParamPoly::add(ParamPoly::mul(a.num, b.den), ParamPoly::mul(b.num, a.den)),
                   ParamPoly::mul(a.den, b.den));
}

// Cancels crosswise before multiplying, which keeps the products small. For 4/9 * 3/8, the pair 4
// and 8 becomes 1 and 2, the pair 3 and 9 becomes 1 and 3, and the result is 1/6. Reduced operands
// give a reduced product, so no gcd follows.
ParamRatFn ParamRatFn::mul(const ParamRatFn& a, const ParamRatFn& b) {
  if (a.num.is_zero() || b.num.is_zero()) return zero(a.nparams());
  if (a.den.is_one() && b.den.is_one()) return from_poly(ParamPoly::mul(a.num, b.num));
  auto [p, s] = cancel_common_factor(a.num, b.den);
  auto [r, q] = cancel_common_factor(b.num, a.den);
  return fix_sign(ParamPoly::mul(p, r), ParamPoly::mul(q, s));
}

ParamRatFn ParamRatFn::neg(const ParamRatFn& a) { return {ParamPoly::neg(a.num), a.den}; }

// Swaps the two parts. The old numerator may be negative, so the sign has to be settled again once
// it becomes the denominator. Zero has no inverse.
std::optional<ParamRatFn> ParamRatFn::inverse(const ParamRatFn& a) {
  if (a.num.is_zero()) return std::nullopt;
  return fix_sign(a.den, a.num);
}

std::optional<ParamRatFn> ParamRatFn::checked_div(const ParamRatFn& a, const ParamRatFn& b) {
  if (b.num.is_zero()) return std::nullopt;
  return mul(a, fix_sign(b.den, b.num));
}

// A vanishing denominator gives nullopt even if the numerator vanishes as well; no limit is taken.
std::optional<Rational> ParamRatFn::eval_at(const ParamRatFn& r, std::span<const Rational> point) {
  const Rational d = ParamPoly::eval(r.den, point);
  if (d.is_zero()) return std::nullopt;
  return ParamPoly::eval(r.num, point) / d;
}

// --- ParametricGbPoly: arithmetic -----------------------------------------------------------------

ParametricGbPoly ParametricGbPoly::constant(const ParamRatFn& c, std::size_t nvars, std::size_t nparams) {
  ParametricGbPoly p(nvars, nparams);
  if (!c.is_zero()) p.terms.push_back(ParamTerm{Exponents(nvars, 0), c});
  return p;
}

// The same merge as ParamPoly::add, with fractions as coefficients. Testing the sum for zero is
// what makes a leading term disappear during reduction, so normal_form needs it in order to make
// progress.
ParametricGbPoly ParametricGbPoly::add(const ParametricGbPoly& a, const ParametricGbPoly& b) {
  ParametricGbPoly r(a.nvars, a.nparams);
  r.terms.reserve(a.terms.size() + b.terms.size());
  std::size_t i = 0, j = 0;
  while (i < a.terms.size() || j < b.terms.size()) {
    if (j == b.terms.size() || (i < a.terms.size() && a.terms[i].exp < b.terms[j].exp)) {
      r.terms.push_back(a.terms[i++]);
    } else if (i == a.terms.size() || b.terms[j].exp < a.terms[i].exp) {
      r.terms.push_back(b.terms[j++]);
    } else {
      ParamRatFn s = ParamRatFn::add(a.terms[i].coeff, b.terms[j].coeff);
      if (!s.is_zero()) r.terms.push_back(ParamTerm{a.terms[i].exp, std::move(s)});
      ++i;
      ++j;
    }
  }
  return r;
}

ParametricGbPoly ParametricGbPoly::neg(const ParametricGbPoly& p) {
  ParametricGbPoly r = p;
  for (ParamTerm& t : r.terms) t.coeff = ParamRatFn::neg(t.coeff);
  return r;
}

// Like terms meet in the map, whose key order gives the ascending term list. Coefficients that
// cancelled are filtered at the end, since a later product may still change a sum that is zero for
// the moment.
ParametricGbPoly ParametricGbPoly::mul(const ParametricGbPoly& a, const ParametricGbPoly& b) {
  std::map<Exponents, ParamRatFn> acc;
  for (const ParamTerm& x : a.terms)
    for (const ParamTerm& y : b.terms) {
      Exponents e = add_exponents(x.exp, y.exp);
      ParamRatFn c = ParamRatFn::mul(x.coeff, y.coeff);
      auto it = acc.find(e);
      if (it == acc.end())
        acc.emplace(std::move(e), std::move(c));
      else
        it->second = ParamRatFn::add(it->second, c);
    }
  ParametricGbPoly r(a.nvars, a.nparams);
  for (auto& [e, c] : acc)
    if (!c.is_zero()) r.terms.push_back(ParamTerm{e, std::move(c)});
  return r;
}

// Multiplies p by the monomial m and the coefficient c without sorting. c should be non-zero,
// since products are stored without a zero test.
ParametricGbPoly ParametricGbPoly::scale_shift(const ParametricGbPoly& p, std::span<const uint32_t> m,
                                               const ParamRatFn& c) {
  ParametricGbPoly r(p.nvars, p.nparams);
  r.terms.reserve(p.terms.size());
  for (const ParamTerm& t : p.terms) r.terms.push_back(ParamTerm{add_exponents(t.exp, m), ParamRatFn::mul(t.coeff, c)});
  // A shift keeps the ascending order of same-length vectors.
  return r;
}

// Recognises polynomials free of ring variables; the zero polynomial counts as the constant 0, and
// the answer may still depend on parameters. power uses this to decide whether a base can be
// inverted.
std::optional<ParamRatFn> ParametricGbPoly::as_constant(const ParametricGbPoly& p) {
  if (p.terms.empty()) return ParamRatFn::zero(p.nparams);
  if (p.terms.size() == 1 && std::all_of(p.terms[0].exp.begin(), p.terms[0].exp.end(), [](uint32_t x) { return x == 0; }))
    return p.terms[0].coeff;
  return std::nullopt;
}

// Terms are stored by plain exponent order, which need not agree with the monomial order, so the
// greatest one is found by a scan. The result is null for the zero polynomial, and it points into
// terms, so changing that vector invalidates it.
const ParamTerm* ParametricGbPoly::leading_term(MonomialOrder order) const noexcept {
  const ParamTerm* best = nullptr;
  for (const ParamTerm& t : terms)
    if (best == nullptr || order.compare(t.exp, best->exp) >= 0) best = &t;
  return best;
}

// Evaluates the coefficients at the point and drops those that become 0, so the leading monomial
// may change. For (a - 1)x + 1 at a = 1 the constant 1 is left. One vanishing denominator makes
// the whole result nullopt.
std::optional<GbPoly> ParametricGbPoly::specialize(const ParametricGbPoly& p, std::span<const Rational> point) {
  std::vector<GbTerm> out;
  out.reserve(p.terms.size());
  for (const ParamTerm& t : p.terms) {
    auto v = ParamRatFn::eval_at(t.coeff, point);
    if (!v) return std::nullopt;
    if (!v->is_zero()) out.push_back(GbTerm{t.exp, std::move(*v)});
  }
  return GbPolyAccess::adopt(p.nvars, std::move(out));
}

// Adds variables after the existing ones. Appending the same number of zeros to the exponent
// vectors leaves their relative order, and the positions of the old variables, as they were.
ParametricGbPoly ParametricGbPoly::widen(const ParametricGbPoly& p, std::size_t extra) {
  ParametricGbPoly r = p;
  r.nvars += extra;
  for (ParamTerm& t : r.terms) t.exp.resize(t.exp.size() + extra, 0);
  return r;
}

// --- conversion -----------------------------------------------------------------------------------

namespace {

// A linear search that reports a miss as list.size(), which callers compare against.
std::size_t position_of(std::span<const ExprId> list, ExprId id) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] == id) return i;
  return list.size();
}

uint64_t sat_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

namespace {

// The saturating degree bound, or Stopped when the budget ends the walk (the
// refusal then pending on the thread).
walk::Computed<uint64_t> computed_degree_bound(ExprId expr, std::span<const ExprId> vars,
                                               std::span<const ExprId> params, const ExprPool& pool) {
  auto value = [&](ExprId id, const ExprData& n, const walk::NodeMemo<uint64_t>& memo) -> std::optional<uint64_t> {
    // Listed ids are matched before the node kind is looked at, so a compound expression given as
    // a variable counts as degree 1. from_expr matches in the same way.
    if (position_of(vars, id) < vars.size() || position_of(params, id) < params.size()) return 1;
    uint64_t v = 0;
    if (n.kind() == Kind::Pow) {
      const uint64_t b = memo.at(n.base());
      const ExprData& ex = pool.node(n.exp());
      if (ex.kind() == Kind::Integer) {
        // The absolute value is taken because a negative power of a parameter expression puts its
        // degree in the denominator. An exponent too wide for 64 bits becomes UINT64_MAX, and the
        // product with the base's bound saturates.
        const Integer a = ex.integer().abs();
        const uint64_t e = a.fits_u64() ? a.to_u64() : UINT64_MAX;
        if (b != 0 && e != 0) v = e > UINT64_MAX / b ? UINT64_MAX : e * b;
      }
    } else if (n.kind() == Kind::Add || n.kind() == Kind::Mul) {
      // Sums add up their bounds just as products do, because adding fractions multiplies
      // denominators. For 1/a + 1/b the bound is 1 + 1 = 2, which covers the denominator a*b; the
      // larger of the two bounds would be 1.
      for (ExprId c : n.args()) v = sat_add(v, memo.at(c));
    }
    return v;
  };
  return walk::post_order_compute<uint64_t>(expr, pool, value, walk::TermsFactorsAndBases{});
}

}  // namespace

uint64_t ParametricGbPoly::degree_bound(ExprId expr, std::span<const ExprId> vars, std::span<const ExprId> params,
                                        const ExprPool& pool) {
  // A budget stop answers the largest bound.
  const walk::Computed<uint64_t> bound = computed_degree_bound(expr, vars, params, pool);
  if (!bound) return UINT64_MAX;
  return bound->value_or(UINT64_MAX);
}

// Works in two passes: the degree bound is checked first, so an expression with huge powers is
// refused before anything is expanded, and then the tree is folded bottom-up. Within the bound,
// degrees fit the 32-bit exponents, so the panic in add_exponents is kept away from user input.
std::expected<ParametricGbPoly, ArithFailure> ParametricGbPoly::from_expr(ExprId expr, std::span<const ExprId> vars,
                                                                          std::span<const ExprId> params,
                                                                          const ExprPool& pool) {
  const std::size_t nv = vars.size(), np = params.size();
  // A refusal of the input: its text, no stop.
  auto refuse = [](std::string text) { return std::unexpected(ArithFailure{std::move(text), std::nullopt}); };
  // A stop: the refusal's own text, the refusal carried.
  auto stopped = [](const budget::BudgetError& refusal) {
    return std::unexpected(ArithFailure{refusal.message(), refusal});
  };
  const walk::Computed<uint64_t> bound = computed_degree_bound(expr, vars, params, pool);
  if (!bound) return stopped(bound.error().refusal);
  if (bound->value_or(UINT64_MAX) >= (uint64_t{1} << 32)) return refuse(exponent_too_large_message());

  auto leaf = [&](ExprId id) -> std::optional<std::expected<ParametricGbPoly, ArithFailure>> {
    // Variables are looked up before parameters, so an id present in both lists is a ring
    // variable.
    if (std::size_t i = position_of(vars, id); i < nv) {
      Exponents e(nv, 0);
      e[i] = 1;
      ParametricGbPoly p(nv, np);
      p.terms.push_back(ParamTerm{std::move(e), ParamRatFn::one(np)});
      return p;
    }
    if (std::size_t j = position_of(params, id); j < np)
      return constant(ParamRatFn::from_poly(ParamPoly::variable(j, np)), nv, np);
    const ExprData& n = pool.node(id);
    switch (n.kind()) {
      case Kind::Integer: return constant(ParamRatFn::from_rational(Rational(n.integer()), np), nv, np);
      case Kind::Rational: return constant(ParamRatFn::from_rational(n.rational(), np), nv, np);
      case Kind::Float: {
        const Float& f = n.flt();
        if (f.is_nan() || f.is_inf()) {
          const char* text = f.is_nan() ? "nan" : (f.sign_bit() ? "-inf" : "inf");
          return refuse(fmt::format("non-finite float {} has no exact rational value", text));
        }
        // The fraction is that of the 53-bit value, not of the decimal text: 0.1 becomes
        // 3602879701896397/36028797018963968.
        Float d(53);
        mpfr_set(d.get(), f.get(), MPFR_RNDN);  // rounded to the nearest double first
        return constant(ParamRatFn::from_rational(numeric::exact_float_value(d), np), nv, np);
      }
      case Kind::Symbol: return refuse(fmt::format("free symbol '{}' is neither a ring variable nor a parameter", n.name()));
      case Kind::Func: return refuse(fmt::format("function '{}' is not a polynomial", n.name()));
      case Kind::Add:
      case Kind::Mul:
      // No value here means the node is not a leaf: open starts an accumulator for it and combine
      // feeds in its operands.
      case Kind::Pow: return std::nullopt;
      default: return refuse("unsupported expression node");
    }
  };

  // The accumulator of a sum, a product, or a power waiting for its base
  // (the exponent is examined first).
  struct Open {
    ParametricGbPoly acc;
    int64_t power = 0;
  };
  auto open = [&](ExprId id) -> std::expected<Open, ArithFailure> {
    const ExprData& n = pool.node(id);
    // A sum starts from the zero polynomial and a product from 1, the neutral values for the folds
    // in combine.
    if (n.kind() == Kind::Add) return Open{ParametricGbPoly(nv, np)};
    if (n.kind() == Kind::Mul) return Open{constant(ParamRatFn::one(np), nv, np)};
    const ExprData& ex = pool.node(n.exp());
    if (ex.kind() != Kind::Integer) return refuse("symbolic or non-integer exponent");
    if (!ex.integer().fits_i64()) return refuse(exponent_too_large_message());
    return Open{ParametricGbPoly(nv, np), ex.integer().to_i64()};
  };

  // base^e for the frame's exponent; a numeric base is admitted first.
  auto power = [&](ParametricGbPoly base, int64_t e) -> std::expected<ParametricGbPoly, ArithFailure> {
    // Takes the magnitude without overflowing: for INT64_MIN, e + 1 can be negated within int64_t,
    // and the last 1 is added back as unsigned, giving 2^63.
    uint64_t k = e < 0 ? uint64_t(-(e + 1)) + 1 : uint64_t(e);
    auto c = as_constant(base);
    // From here on the base is replaced by its inverse and k holds the magnitude, so the code
    // below deals with non-negative powers alone. A base that contains a ring variable has no
    // inverse among polynomials.
    if (e < 0) {
      if (!c) return refuse(fmt::format("negative exponent {} on a ring variable; only the coefficient field Q(params) admits denominators", e));
      auto inv = ParamRatFn::inverse(*c);
      if (!inv) return refuse("negative exponent on zero");
      base = constant(*inv, nv, np);
      c = *inv;
    }
    // An exponent of 0 gives 1 whatever the base, so 0^0 is 1 here.
    if (k == 0) return constant(ParamRatFn::one(np), nv, np);
    if (c && c->num.is_constant() && c->den.is_constant()) {
      // A number: its size is known before it is formed.
      const uint64_t bits = std::max(c->num.head().bit_length(), c->den.head().bit_length());
      // The bit length times k bounds the size of the result: (3/4)^1000 needs at most 3 * 1000
      // bits. The product is formed in 128 bits and capped, since it can exceed 64 bits for large
      // k.
      const unsigned __int128 total = static_cast<unsigned __int128>(bits) * k;
      if (auto r = budget::check_bit_alloc(total > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(total), 1); !r) {
        budget::record_refusal(r.error());
        return stopped(r.error());
      }
      if (k > kMaxExp) return refuse(exponent_too_large_message());
      Rational q = pow_rational(Rational(c->num.head(), c->den.head()), static_cast<uint32_t>(k));
      return constant(ParamRatFn::from_rational(q, np), nv, np);
    }
    ParametricGbPoly acc = constant(ParamRatFn::one(np), nv, np);
    for (;;) {
      if (auto stop = budget::poll(); !stop) return stopped(stop.error());
      if (k & 1) acc = mul(acc, base);
      // Leaving before the squaring avoids a power that is not needed and whose degree could pass
      // the limit. For k = 5 the base goes through base^2 and base^4, acc becomes base^5, and
      // base^8 is not formed.
      if (k < 2) break;
      base = mul(base, base);
      k >>= 1;
    }
    return acc;
  };

  // Each operand is folded after a look at the budget.
  auto combine = [&](Open& parent, Kind kind, ParametricGbPoly& child) -> std::optional<ArithFailure> {
    if (auto stop = budget::poll(); !stop) return ArithFailure{stop.error().message(), stop.error()};
    if (kind == Kind::Add) {
      parent.acc = add(parent.acc, child);
    } else if (kind == Kind::Mul) {
      parent.acc = mul(parent.acc, child);
    } else {
      auto p = power(std::move(child), parent.power);
      if (!p) return p.error();
      parent.acc = std::move(*p);
    }
    return std::nullopt;
  };
  return walk_add_mul_pow<ParametricGbPoly, ArithFailure>(
      expr, pool, leaf, open, combine, [](Open& s) { return std::move(s.acc); },
      []() -> std::optional<ArithFailure> { return std::nullopt; });
}

// --- reduction ------------------------------------------------------------------------------------

void ParametricGroebnerBasis::record_condition(std::vector<ParamPoly>& conds, const ParamRatFn& c) {
  if (!c.num.is_zero() && !c.num.is_constant()) conds.push_back(c.num);
  if (!c.den.is_constant()) conds.push_back(c.den);
}

// Splits the raw conditions into irreducible factors and stores them in a set, which removes
// repeats and fixes their order. From a^2 - 1 and a - 1 two entries remain, one for a - 1 and one
// for a + 1. A product vanishes exactly where one of its factors does, so no point is lost.
std::expected<std::vector<ParamPoly>, budget::BudgetError> ParametricGroebnerBasis::finish_conditions(
    const std::vector<ParamPoly>& conds) {
  std::set<ParamPoly> out;
  for (const ParamPoly& p : conds) {
    auto factors = ParamPoly::irreducible_factors(p);
    if (!factors) return std::unexpected(std::move(factors.error()));
    for (ParamPoly& f : *factors) out.insert(std::move(f));
  }
  return std::vector<ParamPoly>(out.begin(), out.end());
}

// Divides by the leading coefficient and records it as a condition: (a - 1)x + 1 becomes x + 1/(a
// - 1), with a - 1 added to conds. The zero polynomial, and one that is already monic, return
// unchanged and record nothing.
ParametricGbPoly ParametricGbPoly::make_monic(const ParametricGbPoly& p, MonomialOrder order,
                                              std::vector<ParamPoly>& conds) {
  const ParamTerm* lt = p.leading_term(order);
  if (lt == nullptr || lt->coeff.is_one()) return p;
  ParametricGroebnerBasis::record_condition(conds, lt->coeff);
  // The dereference relies on stored coefficients being non-zero, which add, mul and constant see
  // to by dropping zeros.
  const ParamRatFn inv = *ParamRatFn::inverse(lt->coeff);
  ParametricGbPoly r = p;
  for (ParamTerm& t : r.terms) t.coeff = ParamRatFn::mul(t.coeff, inv);
  return r;
}

// Multivariate division: the leading term of q is either cancelled by a multiple of a divisor or
// moved to the remainder, so the leading monomial drops in each round and the loop ends. The
// remainder has no term divisible by a divisor's leading monomial.
GbResult<ParametricGbPoly> ParametricGbPoly::normal_form(const ParametricGbPoly& p,
                                                         std::span<const ParametricGbPoly> list, MonomialOrder order,
                                                         std::vector<ParamPoly>& conds) {
  ParametricGbPoly r(p.nvars, p.nparams);
  ParametricGbPoly q = p;
  std::size_t s = 0;
  const std::size_t n = list.size();
  // Leading monomials and their degrees of the divisors, found once.
  std::vector<const ParamTerm*> lts(n);
  std::vector<uint64_t> degs(n, 0);
  for (std::size_t k = 0; k < n; ++k) {
    lts[k] = list[k].leading_term(order);
    if (lts[k] != nullptr)
      for (uint32_t x : lts[k]->exp) degs[k] += x;
  }
  std::vector<ParamTerm> moved;  // the remainder's terms, collected in descending order
  while (!q.is_zero()) {
    if (auto c = budget::poll(); !c) return std::unexpected(c.error());
    const ParamTerm* lt = q.leading_term(order);
    uint64_t d = 0;
    for (uint32_t x : lt->exp) d += x;
    bool reduced = false;
    for (std::size_t t = 0; t < n && !reduced; ++t) {
      // The search starts at the divisor that worked last and wraps around: with n = 3 and s = 2
      // the order tried is 2, 0, 1.
      const std::size_t k = (s + t) % n;
      const ParamTerm* g = lts[k];
      if (g == nullptr) continue;
      // A monomial of higher total degree cannot divide lt, so the exponents need not be compared.
      if (order.graded() && degs[k] > d) continue;
      if (g->exp.size() != lt->exp.size() || !exponent::divides(g->exp, lt->exp)) continue;
      if (!g->coeff.is_one()) ParametricGroebnerBasis::record_condition(conds, g->coeff);
      auto f = ParamRatFn::checked_div(lt->coeff, g->coeff);
      if (!f) continue;
      Exponents shift(lt->exp.size());
      for (std::size_t i = 0; i < shift.size(); ++i) shift[i] = lt->exp[i] - g->exp[i];
      // The multiple is chosen so that its leading term equals that of q, and add drops the pair.
      // Assigning q leaves lt dangling; setting reduced ends the search before lt is read again.
      q = add(q, neg(scale_shift(list[k], shift, *f)));
      s = k;
      reduced = true;
    }
    if (!reduced) {
      // Move the leading term to the remainder.
      auto it = std::find_if(q.terms.begin(), q.terms.end(), [&](const ParamTerm& x) { return &x == lt; });
      moved.push_back(std::move(*it));
      q.terms.erase(it);
    }
  }
  // The terms were collected by the monomial order, while stored lists are ordered by plain
  // exponent comparison, which add depends on.
  std::sort(moved.begin(), moved.end(), [](const ParamTerm& a, const ParamTerm& b) { return a.exp < b.exp; });
  r.terms = std::move(moved);
  return r;
}

// --- the basis ------------------------------------------------------------------------------------

std::string ParamGroebnerError::code() const {
  if (const budget::BudgetError* b = budget_refusal()) return std::string(b->code());
  return std::string(error_catalog::code_of(kind));
}

std::string ParamGroebnerError::message() const {
  using error_catalog::format_message;
  switch (kind) {
    case Kind::NoGenerators: return format_message(code());
    case Kind::ShapeMismatch:
      return format_message(code(), {expected_vars, expected_params, got_vars, got_params});
    case Kind::WrongValueCount: return format_message(code(), {expected, got});
    case Kind::DegeneratePoint: return format_message(code(), {vanishing.size()});
    case Kind::Budget: return budget->message();
  }
  return {};
}

namespace {

// The largest total degree among the terms, 0 for the zero polynomial. compute uses it as the
// starting sugar of a basis element.
uint32_t max_total_degree(const ParametricGbPoly& p) {
  uint64_t best = 0;
  for (const ParamTerm& t : p.terms) {
    uint64_t d = 0;
    for (uint32_t x : t.exp) d += x;
    if (d > kMaxExp) poly::exponent_overflow_panic();
    best = std::max(best, d);
  }
  return static_cast<uint32_t>(best);
}

}  // namespace

// Buchberger's algorithm over the field of fractions in the parameters. All generators must share
// the shape of the first; a mismatch or an empty list is an error, while zero generators are
// skipped. A budget stop discards the partial basis.
ParamGbResult<ParametricGroebnerBasis> ParametricGroebnerBasis::compute(std::vector<ParametricGbPoly> polys,
                                                                        MonomialOrder order) {
  if (polys.empty()) return std::unexpected(ParamGroebnerError{});
  const std::size_t nv = polys[0].nvars, np = polys[0].nparams;
  for (const ParametricGbPoly& p : polys)
    if (p.nvars != nv || p.nparams != np) {
      ParamGroebnerError e;
      e.kind = ParamGroebnerError::Kind::ShapeMismatch;
      e.expected_vars = nv;
      e.expected_params = np;
      e.got_vars = p.nvars;
      e.got_params = p.nparams;
      return std::unexpected(e);
    }
  auto stop = [](const budget::BudgetError& b) { return std::unexpected(ParamGroebnerError::stopped(b)); };
  std::vector<ParamPoly> raw;
  for (const ParametricGbPoly& p : polys)
    for (const ParamTerm& t : p.terms)
      if (!t.coeff.den.is_constant()) raw.push_back(t.coeff.den);

  ParametricGroebnerBasis out;
  // The generators are kept exactly as given, before any scaling, because specialize_verified
  // substitutes into them when the basis itself is in doubt.
  out.generators = polys;
  out.nvars = nv;
  out.nparams = np;
  out.order = order;

  std::vector<ParametricGbPoly> basis;
  std::vector<Exponents> lms;
  std::vector<uint32_t> sugars;
  SPairHeap heap({}, SPairHigher{order});
  // Keeps lms, sugars and basis parallel by index, then lets the pair update work on the heap's
  // items directly. The heap order has to be restored with rebuild before the next pop, which is
  // why a rebuild follows the initial loading and each later append.
  auto append = [&](ParametricGbPoly g) {
    lms.push_back(g.leading_term(order)->exp);
    sugars.push_back(max_total_degree(g));
    basis.push_back(std::move(g));
    pairs::update(lms, sugars, heap.items(), basis.size() - 1);
  };
  for (ParametricGbPoly& p : polys) {
    if (p.is_zero()) continue;
    append(ParametricGbPoly::make_monic(p, order, raw));
  }
  heap.rebuild();
  while (auto pr = heap.pop()) {
    if (auto c = budget::poll(); !c) return stop(c.error());
    if (pr->i >= basis.size() || pr->j >= basis.size()) panic("ParametricGroebnerBasis: pair index outside the basis");
    // Both pointers refer into basis and become invalid once append grows it, so they must not be
    // used beyond that point.
    const ParamTerm* ti = basis[pr->i].leading_term(order);
    const ParamTerm* tj = basis[pr->j].leading_term(order);
    if (!ti->coeff.is_one()) record_condition(raw, ti->coeff);
    if (!tj->coeff.is_one()) record_condition(raw, tj->coeff);
    const Exponents lcm = exponent::lcm(ti->exp, tj->exp);
    Exponents ui(lcm.size()), uj(lcm.size());
    // The shifts raise both leading monomials to their lcm: for x^2 and xy the lcm is x^2*y, so
    // the first is multiplied by y and the second by x, and the two leading terms then cancel in
    // s.
    for (std::size_t k = 0; k < lcm.size(); ++k) {
      ui[k] = lcm[k] - ti->exp[k];
      uj[k] = lcm[k] - tj->exp[k];
    }
    auto ci = ParamRatFn::inverse(ti->coeff);
    auto cj = ParamRatFn::inverse(tj->coeff);
    ParametricGbPoly s(nv, np);
    if (ci && cj)
      s = ParametricGbPoly::add(ParametricGbPoly::scale_shift(basis[pr->i], ui, *ci),
                                ParametricGbPoly::neg(ParametricGbPoly::scale_shift(basis[pr->j], uj, *cj)));
    auto h = ParametricGbPoly::normal_form(s, basis, order, raw);
    if (!h) return stop(h.error());
    // A zero remainder means the pair adds nothing new. Otherwise h has a leading monomial that no
    // current element divides, so it must join the basis and form new pairs.
    if (h->is_zero()) continue;
    append(ParametricGbPoly::make_monic(*h, order, raw));
    heap.rebuild();
  }
  // Inter-reduction.
  for (std::size_t k = 0; k < basis.size();) {
    if (auto c = budget::poll(); !c) return stop(c.error());
    std::vector<ParametricGbPoly> others;
    others.reserve(basis.size() - 1);
    for (std::size_t m = 0; m < basis.size(); ++m)
      if (m != k) others.push_back(basis[m]);
    auto h = ParametricGbPoly::normal_form(basis[k], others, order, raw);
    if (!h) return stop(h.error());
    if (h->is_zero()) {
      basis.erase(basis.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
      basis[k] = ParametricGbPoly::make_monic(*h, order, raw);
      ++k;
    }
  }
  out.basis = std::move(basis);
  // Factored last, since the inter-reduction above may still add to raw.
  auto conditions = finish_conditions(raw);
  if (!conditions) return stop(conditions.error());
  out.conditions = std::move(*conditions);
  return out;
}

// Conditions met during this division are discarded. Elements of a basis made by compute are
// monic, so dividing by them records none.
GbResult<ParametricGbPoly> ParametricGroebnerBasis::reduce(const ParametricGroebnerBasis& b,
                                                           const ParametricGbPoly& p) {
  std::vector<ParamPoly> scratch;
  return ParametricGbPoly::normal_form(p, b.basis, b.order, scratch);
}

// Membership is decided over the fraction field, where a non-zero parameter polynomial is a unit:
// the basis of a*x is x, so x counts as contained although this fails at a = 0.
GbResult<bool> ParametricGroebnerBasis::contains(const ParametricGroebnerBasis& b, const ParametricGbPoly& p) {
  auto r = reduce(b, p);
  if (!r) return std::unexpected(r.error());
  return r->is_zero();
}

// Testing the basis elements of other is enough, since they generate its ideal. Different shapes
// answer false and are not an error.
GbResult<bool> ParametricGroebnerBasis::contains_ideal(const ParametricGroebnerBasis& self,
                                                       const ParametricGroebnerBasis& other) {
  if (self.nvars != other.nvars || self.nparams != other.nparams) return false;
  for (const ParametricGbPoly& g : other.basis) {
    auto r = contains(self, g);
    if (!r) return r;
    if (!*r) return false;
  }
  return true;
}

// Containment in both directions, so the two bases may use different monomial orders. An error or
// a false from the first test is passed on without running the second.
GbResult<bool> ParametricGroebnerBasis::equals_ideal(const ParametricGroebnerBasis& self,
                                                     const ParametricGroebnerBasis& other) {
  auto a = contains_ideal(self, other);
  if (!a || !*a) return a;
  return contains_ideal(other, self);
}

std::vector<ParamPoly> ParametricGroebnerBasis::vanishing_conditions(const ParametricGroebnerBasis& b,
                                                                     std::span<const Rational> point) {
  std::vector<ParamPoly> out;
  for (const ParamPoly& c : b.conditions)
    if (ParamPoly::eval(c, point).is_zero()) out.push_back(c);
  return out;
}

// Does not check the number of values; coordinates that are absent read as 0 in eval.
bool ParametricGroebnerBasis::is_regular_at(const ParametricGroebnerBasis& b, std::span<const Rational> point) {
  return vanishing_conditions(b, point).empty();
}

// Substitutes at a point where no recorded condition vanishes, so the divisions made by compute
// remain valid there. The value count is checked first, because eval would accept a short point
// silently.
ParamGbResult<std::vector<GbPoly>> ParametricGroebnerBasis::specialize(const ParametricGroebnerBasis& b,
                                                                       std::span<const Rational> point) {
  if (point.size() != b.nparams) return std::unexpected(ParamGroebnerError::wrong_count(b.nparams, point.size()));
  auto v = vanishing_conditions(b, point);
  if (!v.empty()) return std::unexpected(ParamGroebnerError::degenerate(std::move(v)));
  std::vector<GbPoly> out;
  for (const ParametricGbPoly& g : b.basis) {
    auto s = ParametricGbPoly::specialize(g, point);
    // The denominators in the basis are tested again while substituting; if one vanishes, the
    // error lists those of the element concerned.
    if (!s) {
      std::vector<ParamPoly> dens;
      for (const ParamTerm& t : g.terms)
        if (ParamPoly::eval(t.coeff.den, point).is_zero()) dens.push_back(t.coeff.den);
      return std::unexpected(ParamGroebnerError::degenerate(std::move(dens)));
    }
    out.push_back(std::move(*s));
  }
  return out;
}

// Accepts a point on a vanishing condition if the substituted basis still generates the right
// ideal. For generators a*x + a and x + 1 at a = 0, the condition a vanishes, but x + 1 is both
// the substituted basis and the direct one, so it is returned. With a*x + a alone no generator is
// left and the point is degenerate.
ParamGbResult<std::vector<GbPoly>> ParametricGroebnerBasis::specialize_verified(const ParametricGroebnerBasis& b,
                                                                                std::span<const Rational> point) {
  if (point.size() != b.nparams) return std::unexpected(ParamGroebnerError::wrong_count(b.nparams, point.size()));
  std::vector<ParamPoly> v = vanishing_conditions(b, point);
  if (v.empty()) return specialize(b, point);
  auto degenerate = [&] { return std::unexpected(ParamGroebnerError::degenerate(v)); };
  auto stop = [](const budget::BudgetError& e) { return std::unexpected(ParamGroebnerError::stopped(e)); };
  std::vector<GbPoly> spec;
  for (const ParametricGbPoly& g : b.basis) {
    auto s = ParametricGbPoly::specialize(g, point);
    if (!s) return degenerate();
    spec.push_back(std::move(*s));
  }
  std::vector<GbPoly> gens;
  for (const ParametricGbPoly& g : b.generators) {
    auto s = ParametricGbPoly::specialize(g, point);
    if (!s) return degenerate();
    if (!s->is_zero()) gens.push_back(std::move(*s));
  }
  if (gens.empty()) return degenerate();
  // The reference result: a basis computed with plain rational coefficients, in which no
  // assumption about parameters enters.
  auto G = GroebnerBasis::compute(std::move(gens), b.order);
  if (!G) return stop(G.error());
  std::vector<GbPoly> g = std::move(*G);
  // The stored generators still contain the eliminated variables, so the reference basis needs the
  // same elimination before it can be compared with spec.
  if (!b.eliminated.empty()) {
    GroebnerBasis tmp{std::move(g), b.order};
    g = GroebnerBasis::eliminate(tmp, b.eliminated).polys;
  }
  // First direction: the substituted elements must lie in the reference ideal.
  for (const GbPoly& p : spec) {
    auto r = groebner::reduce(p, g, b.order);
    if (!r) return stop(r.error());
    if (!r->is_zero()) return degenerate();
  }
  // Second direction: spec gets its own basis first, because a remainder decides membership
  // reliably only against a Groebner basis. The value returned is spec itself, not this basis.
  auto G2 = GroebnerBasis::compute(spec, b.order);
  if (!G2) return stop(G2.error());
  for (const GbPoly& p : g) {
    auto r = groebner::reduce(p, *G2, b.order);
    if (!r) return stop(r.error());
    if (!r->is_zero()) return degenerate();
  }
  return spec;
}

// Keeps the elements free of the given variables: from x - y and y^2 - 1, eliminating position 0
// leaves y^2 - 1. The result generates the elimination ideal if the order ranks monomials
// containing those variables above the rest. Generators and conditions stay whole.
ParametricGroebnerBasis ParametricGroebnerBasis::eliminate(const ParametricGroebnerBasis& b,
                                                           std::span<const std::size_t> positions) {
  ParametricGroebnerBasis out = b;
  out.basis.clear();
  for (const ParametricGbPoly& g : b.basis) {
    bool free = true;
    for (const ParamTerm& t : g.terms)
      for (std::size_t k : positions)
        if (k < t.exp.size() && t.exp[k] != 0) free = false;
    if (free) out.basis.push_back(g);
  }
  // Positions accumulate over repeated calls, so specialize_verified can repeat the complete
  // elimination on its reference basis.
  out.eliminated.insert(out.eliminated.end(), positions.begin(), positions.end());
  return out;
}

// Basis and generators are widened together so that they keep one shape. The conditions involve
// parameters alone and need no change, and eliminated positions stay valid because new variables
// go at the end.
ParametricGroebnerBasis ParametricGroebnerBasis::widen(const ParametricGroebnerBasis& b, std::size_t k) {
  ParametricGroebnerBasis out = b;
  if (k == 0) return out;
  for (ParametricGbPoly& g : out.basis) g = ParametricGbPoly::widen(g, k);
  for (ParametricGbPoly& g : out.generators) g = ParametricGbPoly::widen(g, k);
  out.nvars += k;
  return out;
}

}  // namespace tessaryn::groebner
