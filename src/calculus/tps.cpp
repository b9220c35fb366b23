/*
 * Expands an expression into exact rational series coefficients by running the shared series
 * engine over a ring of rationals. expand() builds the ring, hands it to the engine and turns a
 * failure into NoSeries. The ring keeps a sticky oversized flag, set by mul() and read by poll()
 * and expand(), so a coefficient that grows too large ends the work although a product itself
 * cannot report an error.
 */
#include "calculus/tps.h"

#include "budget/budget.h"
#include "calculus/series_engine.h"

namespace tessaryn::tps {

std::optional<Integer> integer_exact_root(const Integer& z, uint32_t k) {
  // mpz_root must not see k = 0 or an even root of a negative number. With k = 3, 27 gives 3 and
  // -8 gives -2, while 28 gives nullopt because its root is not exact.
  if (k == 0 || (z.sign() < 0 && k % 2 == 0)) return std::nullopt;
  Integer r;
  if (mpz_root(r.get(), z.get(), k) == 0) return std::nullopt;
  return r;
}

namespace {

// The field of rationals for the shared series kernels.
struct RationalRing {
  using C = Rational;
  static constexpr bool kSymbolic = false;
  const ExprPool& pool;

  C zero() const { return Rational(); }
  C one() const { return Rational(1, 1); }
  C from_rational(const Rational& q) const { return q; }
  // A product beyond kMaxCoefficientBits marks the ring oversized and
  // answers zero; the next poll then stops the expansion.
  mutable bool oversized = false;
  C add(const C& a, const C& b) const { return a + b; }
  C mul(const C& a, const C& b) const {
    const auto bits = [](const Rational& q) {
      return mpz_sizeinbase(q.num_ptr(), 2) + mpz_sizeinbase(q.den_ptr(), 2);
    };
    // The operands are measured before multiplying, so the long product is never started. Once the
    // flag is set every later product is zero too, and the values mean nothing from then on.
    if (oversized || bits(a) + bits(b) > kMaxCoefficientBits) {
      oversized = true;
      return Rational();
    }
    return a * b;
  }
  C norm(const C& a) const { return a; }
  bool is_zero(const C& a) const { return a.is_zero(); }
  std::optional<C> inverse(const C& a) const {
    if (a.is_zero()) return std::nullopt;
    return Rational(1, 1) / a;
  }
  // Ends the conversion when a product was too large (no series) or when
  // the budget refuses (the stop).
  std::optional<series::detail::Fail> poll(uint64_t steps = 1) const {
    if (oversized) return series::detail::Fail{};
    if (auto s = budget::poll(steps); !s) return series::detail::Fail{false, s.error()};
    return std::nullopt;
  }
  std::optional<C> constant_of(ExprId e) const {
    const ExprData& n = pool.node(e);
    if (n.kind() == Kind::Integer) return Rational(n.integer());
    if (n.kind() == Kind::Rational) {
      if (mpz_sgn(n.rational().den_ptr()) == 0) return std::nullopt;
      Rational q(n.rational().num(), n.rational().den());
      return q;
    }
    return std::nullopt;
  }
  // c0^(p/r) when c0 > 0 and both parts have exact r-th roots.
  std::expected<C, series::detail::Fail> root_constant(const C& c0, const Rational& q) const {
    using series::detail::Fail;
    const Integer p = q.num(), r = q.den();
    if (!r.fits_u64() || r.to_u64() > UINT32_MAX || !p.fits_i64() || p.to_i64() > INT32_MAX ||
        p.to_i64() < INT32_MIN)
      return std::unexpected(Fail{});
    if (c0.sign() <= 0) return std::unexpected(Fail{});
    const uint32_t k = static_cast<uint32_t>(r.to_u64());
    // For c0 = 8/27 and q = -2/3 the roots are 2 and 3, the powers 4 and 9, and the negative
    // exponent swaps them to give 9/4.
    auto nr = integer_exact_root(c0.num(), k);
    auto dr = integer_exact_root(c0.den(), k);
    if (!nr || !dr) return std::unexpected(Fail{});
    Rational base(*nr, *dr);
    int64_t e = p.to_i64();
    const bool neg = e < 0;
    // The range check above keeps this negation from overflowing, even for INT32_MIN, since e has
    // 64 bits.
    if (neg) e = -e;
    if (auto s = budget::poll(); !s) return std::unexpected(Fail{false, s.error()});
    Integer num, den;
    mpz_pow_ui(num.get(), base.num_ptr(), static_cast<unsigned long>(e));
    mpz_pow_ui(den.get(), base.den_ptr(), static_cast<unsigned long>(e));
    return neg ? Rational(den, num) : Rational(num, den);
  }
};

}  // namespace

std::expected<std::pair<int32_t, std::vector<Rational>>, NoSeries> expand(ExprId expr, ExprId var, uint32_t n,
                                                                           const ExprPool& pool) {
  RationalRing ring{pool};
  auto r = series::detail::expand_with(ring, pool, expr, var, n);
  if (!r) return std::unexpected(NoSeries{ring.oversized, std::move(r.error().stop)});
  // The flag can be raised after the last poll, and the coefficients would then hold false zeros,
  // so a successful result is checked too.
  if (ring.oversized) return std::unexpected(NoSeries{true, std::nullopt});
  return std::pair{static_cast<int32_t>(r->first), std::move(r->second)};
}

}  // namespace tessaryn::tps
