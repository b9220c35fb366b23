/*
 * Decides whether exp(η) is algebraic while passing budget stops on to the caller, and computes in
 * ℚ(x)[y] modulo a monic polynomial m(y). An element is a vector of n coefficients, lowest power
 * of y first, and each product is folded back below yⁿ. Inversion solves a linear system built
 * from such products, and powers use both. The expression reader climbs a tree bottom-up and maps
 * radicals of the field's own radicand to powers of y, giving up on the whole expression when one
 * part does not fit.
 */
#include "integrate/risch/exp_fields.h"

#include "budget/budget.h"
#include "elim/elim.h"
#include "integrate/risch/expr_poly.h"
#include "poly/ratfn.h"

namespace tessaryn::exp_case {

// Any of the three products may be stopped, and the first refusal is returned with no partial
// fraction. The result is not reduced, so repeated sums let the denominator grow.
std::expected<NfFrac, budget::BudgetError> nf_frac_add(const numfield::NumberField& k, const NfFrac& p,
                                                       const NfFrac& q) {
  auto pq = NfPolyOps::mul_or_stop(k, p.num, q.den);
  if (!pq) return std::unexpected(pq.error());
  auto qp = NfPolyOps::mul_or_stop(k, q.num, p.den);
  if (!qp) return std::unexpected(qp.error());
  auto den = NfPolyOps::mul_or_stop(k, p.den, q.den);
  if (!den) return std::unexpected(den.error());
  return NfFrac{NfPolyOps::add(k, *pq, *qp), std::move(*den)};
}

bool is_integer_zero(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  return n.kind() == Kind::Integer && n.integer().fits_i64() && n.integer().to_i64() == 0;
}

std::expected<ExpAlgebraicity, budget::BudgetError> exp_algebraicity_or_stop(const RatUniPoly& num,
                                                                               const RatUniPoly& den) {
  if (qgcd::is_zero(den)) return ExpAlgebraicity::Undecided;
  // The order tests below only make sense in lowest terms: x/x² has a simple pole although x² has
  // a double root.
  const RatFn f = RatFn::make(num, den);
  // η constant: exp(η) is a constant.
  if (f.is_zero()) return ExpAlgebraicity::Algebraic;
  // A polynomial part of η′ makes exp(η) grow like exp of a polynomial.
  if (qgcd::degree(f.num) >= qgcd::degree(f.den)) return ExpAlgebraicity::Transcendental;
  // Unguarded, in FLINT's order (the first factor that settles the answer
  // decides between Undecided and Transcendental): the admission charges
  // the size to the budget.
  if (auto admitted = qgcd::factor_admission(f.den); !admitted) return std::unexpected(admitted.error());
  const qgcd::Factorization fac = qgcd::factor_unguarded(f.den);
  const RatUniPoly dden = qgcd::derivative(f.den);
  for (const auto& [p, mult] : fac.factors) {
    // A pole of order two or more: exp(η) has an essential singularity there.
    if (mult > 1) return ExpAlgebraicity::Transcendental;
    // At a rational root the residue num(a)/den′(a) is rational.
    if (qgcd::degree(p) <= 1) continue;
    // At the roots of p the residues are the conjugates of num/den′ in ℚ[x]/(p);
    // they are rational exactly when that element is a constant.
    // The number-field layer returns a stop in its error.
    auto field = numfield::NumberField::make(p);
    if (!field) {
      // A stop must stay an error, because it says nothing about η. Only a refusal for another
      // reason becomes the answer Undecided.
      if (const budget::BudgetError* r = field.error().budget_refusal()) return std::unexpected(*r);
      return ExpAlgebraicity::Undecided;
    }
    auto inv = field->inverse(field->reduce(dden));
    if (!inv) return ExpAlgebraicity::Undecided;
    const NfElem r = field->mul(field->reduce(f.num), *inv);
    if (qgcd::degree(r) > 0) return ExpAlgebraicity::Transcendental;
  }
  return ExpAlgebraicity::Algebraic;
}

}  // namespace tessaryn::exp_case

namespace tessaryn::exp_case {

RadicalField::RadicalField(std::uint32_t n, RatUniPoly a) : n_(n), a_(qgcd::trimmed(std::move(a))) {
  m_.assign(n_ + 1, RatFn::from_i64(0));
  // The modulus is yⁿ − a, stored lowest power first: n = 3 and a = x give −x, 0, 0, 1.
  m_[0] = RatFn::neg(RatFn::make(a_, qgcd::one()));
  m_[n_] = RatFn::from_i64(1);
}

RadicalField RadicalField::with_modulus(std::vector<RatFn> m) {
  RadicalField f;
  // The list holds n + 1 coefficients, so it must not be empty, and its size has to be read before
  // the move. The last one must be 1, since mul reduces as if m were monic and never reads it.
  f.n_ = static_cast<std::uint32_t>(m.size() - 1);
  f.m_ = std::move(m);
  return f;
}

RadicalField::Elem RadicalField::from_base(const RatFn& c) const {
  Elem out(n_, RatFn::from_i64(0));
  out[0] = c;
  return out;
}

RadicalField::Elem RadicalField::from_i64(std::int64_t v) const { return from_base(RatFn::from_i64(v)); }

RadicalField::Elem RadicalField::gen_power(std::uint32_t k) const {
  Elem out(n_, RatFn::from_i64(0));
  out[k % n_] = RatFn::from_i64(1);
  return out;
}

RadicalField::Elem RadicalField::add(const Elem& u, const Elem& v) const {
  Elem out(n_);
  for (std::uint32_t i = 0; i < n_; ++i) out[i] = RatFn::add(u[i], v[i]);
  return out;
}

RadicalField::Elem RadicalField::mul(const Elem& u, const Elem& v) const {
  // Two elements of degree at most n − 1 multiply to degree at most 2n − 2, hence 2n − 1 slots.
  std::vector<RatFn> prod(2 * n_ - 1, RatFn::from_i64(0));
  for (std::uint32_t i = 0; i < n_; ++i) {
    if (u[i].is_zero()) continue;
    for (std::uint32_t j = 0; j < n_; ++j) {
      if (v[j].is_zero()) continue;
      prod[i + j] = RatFn::add(prod[i + j], RatFn::mul(u[i], v[j]));
    }
  }
  // y^k = y^(k−n)·(y^n − m(y)) with m monic.
  for (std::uint32_t k = 2 * n_ - 2; k >= n_; --k) {
    if (prod[k].is_zero()) continue;
    const RatFn c = prod[k];
    // Only slots below k are written, so going down from the top leaves nothing at n or above.
    // With m = y² − x, the product y·y puts 1 in slot 2, and subtracting 1·(−x) leaves x in slot
    // 0.
    for (std::uint32_t i = 0; i < n_; ++i)
      if (!m_[i].is_zero()) prod[k - n_ + i] = RatFn::sub(prod[k - n_ + i], RatFn::mul(c, m_[i]));
    prod[k] = RatFn::from_i64(0);
  }
  prod.resize(n_);
  return prod;
}

bool RadicalField::is_zero(const Elem& u) {
  for (const RatFn& c : u)
    if (!c.is_zero()) return false;
  return true;
}

namespace {

// The augmented rows of RadicalField::inverse as the matrix of the reduced
// square sweep over ℚ(x): the pivot row is scaled whole by the pivot's
// reciprocal, and a row is cleared from the pivot column on.
struct InverseRows {
  std::vector<std::vector<RatFn>>& m;

  std::size_t rows() const { return m.size(); }
  bool is_zero(std::size_t i, std::size_t l) const { return m[i][l].is_zero(); }
  void swap_rows(std::size_t p, std::size_t r, std::size_t) { std::swap(m[p], m[r]); }
  bool pivot(std::size_t r, std::size_t l) {
    // The reciprocal is formed by swapping num and den, so the pivot must be nonzero. It is
    // computed before the loop, which overwrites the pivot entry itself.
    const RatFn piv = RatFn::make(m[r][l].den, m[r][l].num);
    for (auto& e : m[r]) e = RatFn::mul(e, piv);
    return true;
  }
  void clear(std::size_t b, std::size_t r, std::size_t l) {
    // Row r must already be scaled to have 1 in column l; adding f times it then leaves 0 there.
    // The factor is taken first because the first pass of the loop clears the entry it comes from.
    const RatFn f = RatFn::neg(m[b][l]);
    for (std::size_t k = l; k < m[b].size(); ++k) m[b][k] = RatFn::add(m[b][k], RatFn::mul(f, m[r][k]));
  }
  static constexpr bool stop_column() noexcept { return false; }
  static constexpr bool stop_row() noexcept { return false; }
};

}  // namespace

std::optional<RadicalField::Elem> RadicalField::inverse(const Elem& u) const {
  if (is_zero(u)) return std::nullopt;
  // Column j of M is u·y^j; solve M·v = e_0 by Gauss–Jordan over ℚ(x).
  std::vector<std::vector<RatFn>> m(n_, std::vector<RatFn>(n_ + 1, RatFn::from_i64(0)));
  // M is the matrix of multiplication by u, so M·v = e_0 says u·v = 1. For u = y and m = y² − x
  // the columns are (0, 1) and (x, 0), which gives v = y/x.
  for (std::uint32_t j = 0; j < n_; ++j) {
    const Elem col = mul(u, gen_power(j));
    for (std::uint32_t i = 0; i < n_; ++i) m[i][j] = col[i];
  }
  m[0][n_] = RatFn::from_i64(1);
  InverseRows sweep{m};
  // A nonzero u can still lack an inverse when m is reducible: modulo y² − x², u = y − x gives a
  // singular matrix.
  if (elim::eliminate(sweep, n_, elim::Sweep::reduce_square) != elim::Outcome::done) return std::nullopt;
  Elem v(n_);
  for (std::uint32_t i = 0; i < n_; ++i) v[i] = m[i][n_];
  return v;
}

std::optional<RadicalField::Elem> RadicalField::pow(const Elem& u, std::int64_t e) const {
  // Checking the range first keeps the negation of e from overflowing.
  if (e > kMaxRadicalPower || e < -kMaxRadicalPower) return std::nullopt;
  Elem base = u;
  if (e < 0) {
    auto inv = inverse(u);
    if (!inv) return std::nullopt;
    base = std::move(*inv);
    e = -e;
  }
  Elem acc = from_i64(1);
  // Square and multiply: for e = 5 acc takes u, then u⁴, while base runs through u, u², u⁴. The
  // test before squaring skips a last product that nobody would use. For e = 0 the result is 1,
  // even when u is zero.
  while (e > 0) {
    if (e & 1) acc = mul(acc, base);
    e >>= 1;
    if (e > 0) base = mul(base, base);
  }
  return acc;
}

namespace {

std::optional<std::int64_t> small_integer(ExprId e, const ExprPool& pool) {
  const ExprData& d = pool.node(e);
  if (d.kind() != Kind::Integer || !d.integer().fits_i64()) return std::nullopt;
  return d.integer().to_i64();
}

}  // namespace

std::optional<RadicalField::Elem> resolve_radical_power(ExprId b, std::int64_t p, std::int64_t q,
                                                        const RadicalField& f, ExprId x, const ExprPool& pool) {
  const std::int64_t n = f.degree();
  // Testing q < 2 first also keeps the remainder from dividing by zero. An exponent with
  // denominator q is a whole power of y only when q divides n.
  if (q < 2 || n % q != 0) return std::nullopt;
  auto poly = poly_rde::qpoly_from_expr(b, x, pool);
  // The base must equal the radicand exactly: over y² = x, √(4x) is refused although it is 2y.
  if (!poly || !qgcd::equal(qgcd::trimmed(*poly), f.radicand())) return std::nullopt;
  // With n = 6, the power b^(2/3) becomes y^(2·2) = y⁴. A negative p goes through the inverse
  // inside pow.
  return f.pow(f.gen_power(1), (n / q) * p);
}

std::optional<RadicalField::Elem> expr_to_radical_elem(ExprId e, const RadicalField& f, ExprId x,
                                                       const ExprPool& pool) {
  // A subtree that is a polynomial in x is taken whole as the coefficient of y⁰; only the others
  // are split up. Over y² = x, √x·(x + √x) becomes y·(x + y) = x + x·y.
  if (auto poly = poly_rde::qpoly_from_expr(e, x, pool))
    return f.from_base(RatFn::make(std::move(*poly), qgcd::one()));
  const ExprData& d = pool.node(e);
  switch (d.kind()) {
    case Kind::Add:
    case Kind::Mul: {
      const bool sum = d.kind() == Kind::Add;
      RadicalField::Elem acc = f.from_i64(sum ? 0 : 1);
      for (ExprId a : d.args()) {
        auto t = expr_to_radical_elem(a, f, x, pool);
        if (!t) return std::nullopt;
        acc = sum ? f.add(acc, *t) : f.mul(acc, *t);
      }
      return acc;
    }
    case Kind::Pow: {
      const ExprData& ex = pool.node(d.exp());
      if (ex.kind() == Kind::Integer) {
        auto k = small_integer(d.exp(), pool);
        if (!k) return std::nullopt;
        auto b = expr_to_radical_elem(d.base(), f, x, pool);
        if (!b) return std::nullopt;
        // An integer exponent applies to any base that can be read, so x^(−1) is handled here as
        // the inverse of x.
        return f.pow(*b, *k);
      }
      if (ex.kind() == Kind::Rational) {
        const Rational& r = ex.rational();
        if (!r.num().fits_i64() || !r.den().fits_i64()) return std::nullopt;
        return resolve_radical_power(d.base(), r.num().to_i64(), r.den().to_i64(), f, x, pool);
      }
      return std::nullopt;
    }
    case Kind::Func:
      if (d.args().size() != 1) return std::nullopt;
      if (d.name() == "sqrt") return resolve_radical_power(d.args()[0], 1, 2, f, x, pool);
      if (d.name() == "cbrt") return resolve_radical_power(d.args()[0], 1, 3, f, x, pool);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace tessaryn::exp_case
