#include "integrate/rational/qx_fraction.h"

#include <flint/fmpq.h>
#include <flint/fmpq_poly.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "budget/budget.h"
#include "integrate/risch/expr_poly.h"
#include "kernel/id_hash.h"

namespace tessaryn {

namespace parametrize {
namespace {

using Frac = std::pair<RatUniPoly, RatUniPoly>;
const Rational kOne(1, 1);

// An upper bound on the words of p^k: at most min(deg·k + 1, C(t + k − 1,
// t − 1)) non-zero coefficients for t non-zero terms of p, each of at most
// k·(b + log2 t) + 1 bits, b the largest log2|num| + log2 den of p's
// coefficients (a multinomial coefficient is below t^k). Saturating.
uint64_t power_words(const RatUniPoly& p, uint32_t k) {
  auto sat_mul = [](uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; };
  uint64_t t = 0, b = 0;
  for (const Rational& c : p) {
    if (c.is_zero()) continue;
    ++t;
    b = std::max<uint64_t>(b, mpz_sizeinbase(mpq_numref(c.get()), 2) - 1 + mpz_sizeinbase(mpq_denref(c.get()), 2) - 1);
  }
  if (t == 0 || k == 0) return 1;
  const uint64_t deg = static_cast<uint64_t>(std::max<int64_t>(qpoly::degree(p), 0));
  uint64_t terms = sat_mul(deg, k) + 1;
  unsigned __int128 multiset = 1;  // C(t + k - 1, t - 1), stopped once above terms
  for (uint64_t i = 1; i < t && multiset <= terms; ++i) multiset = multiset * (k + i) / i;
  if (multiset < terms) terms = static_cast<uint64_t>(multiset);
  const uint64_t log2t = 64 - static_cast<uint64_t>(__builtin_clzll(t)) - ((t & (t - 1)) == 0 ? 1 : 0);
  return sat_mul(terms, sat_mul(k, b + log2t) / 64 + 1);
}

// p^k by FLINT's powering, refused (nothing) when max(deg p, 1)·k exceeds
// the power cap, when the result would exceed four times the size of an
// admitted product, or when the budget stops the run; the powering charges
// one step per 256 words of the result.
std::optional<RatUniPoly> capped_pow(const RatUniPoly& p_in, uint32_t k) {
  const RatUniPoly p = qpoly::trimmed(p_in);
  const int64_t deg = qpoly::degree(p);
  if (static_cast<uint64_t>(std::max<int64_t>(deg, 1)) * k > qpoly::kMaxPowerDegree) return std::nullopt;
  const uint64_t result = power_words(p, k);
  if (result > 4 * qpoly::kMaxProductWords) return std::nullopt;
  if (budget::stop_requested(1 + result / 256)) return std::nullopt;
  if (k == 0) return RatUniPoly{kOne};
  if (p.empty()) return RatUniPoly{};
  if (k <= 2) return qpoly::pow_capped(p, k);
  fmpq_poly_t f;
  fmpq_poly_init(f);
  fmpq_t c;
  fmpq_init(c);
  for (std::size_t i = 0; i < p.size(); ++i) {
    fmpq_set_mpq(c, p[i].get());
    fmpq_poly_set_coeff_fmpq(f, static_cast<slong>(i), c);
  }
  fmpq_poly_pow(f, f, k);
  RatUniPoly out(static_cast<std::size_t>(fmpq_poly_length(f)));
  mpq_t m;
  mpq_init(m);
  for (slong i = 0; i < fmpq_poly_length(f); ++i) {
    fmpq_poly_get_coeff_fmpq(c, f, i);
    fmpq_get_mpq(m, c);
    out[static_cast<std::size_t>(i)] = Rational(m);
  }
  mpq_clear(m);
  fmpq_clear(c);
  fmpq_poly_clear(f);
  return out;
}

// Memoised over the DAG: a shared node converts once. Products are admitted
// by size (qpoly::mul_admitted: a product above 8 MiB is refused)
// and large ones charge their work to the budget; every 64th sum or product
// node also polls, and a refusal ends the conversion with nothing.
struct Converter {
  ExprId var;
  const ExprPool& pool;
  std::unordered_map<ExprId, std::optional<Frac>, ExprIdHash> memo;
  uint64_t combined = 0;

  bool stop() { return (++combined & 63) == 0 ? budget::stop_requested() : budget::stopped(); }

  std::optional<Frac> run(ExprId e) {
    if (e == var) return Frac{RatUniPoly{Rational(), kOne}, RatUniPoly{kOne}};
    auto it = memo.find(e);
    if (it != memo.end()) return it->second;
    std::optional<Frac> r = convert(e);
    memo.emplace(e, r);
    return r;
  }

  std::optional<Frac> convert(ExprId e) {
    const ExprData& d = pool.node(e);
    switch (d.kind()) {
      case Kind::Integer: {
        const Integer& v = d.integer();
        if (!v.fits_i64()) return std::nullopt;
        return Frac{RatUniPoly{Rational(v)}, RatUniPoly{kOne}};
      }
      case Kind::Rational:
        return Frac{RatUniPoly{d.rational()}, RatUniPoly{kOne}};
      case Kind::Add: {
        RatUniPoly num, den{kOne};
        for (ExprId c : d.args()) {
          auto f = run(c);
          if (!f || stop()) return std::nullopt;
          // Equal denominators add their numerators; otherwise cross-multiply.
          if (qpoly::equal(f->second, den)) {
            num = qpoly::add(num, f->first);
          } else {
            auto p1 = qpoly::mul_admitted(num, f->second);
            auto p2 = p1 ? qpoly::mul_admitted(f->first, den) : std::nullopt;
            auto d2 = p2 ? qpoly::mul_admitted(den, f->second) : std::nullopt;
            if (!d2) return std::nullopt;
            num = qpoly::add(*p1, *p2);
            den = std::move(*d2);
          }
        }
        if (budget::stopped()) return std::nullopt;
        return Frac{qpoly::trimmed(std::move(num)), qpoly::trimmed(std::move(den))};
      }
      case Kind::Mul: {
        RatUniPoly num{kOne}, den{kOne};
        for (ExprId c : d.args()) {
          auto f = run(c);
          if (!f || stop()) return std::nullopt;
          auto n2 = qpoly::mul_admitted(num, f->first);
          auto d2 = n2 ? qpoly::mul_admitted(den, f->second) : std::nullopt;
          if (!d2) return std::nullopt;
          num = std::move(*n2);
          den = std::move(*d2);
        }
        if (budget::stopped()) return std::nullopt;
        return Frac{qpoly::trimmed(std::move(num)), qpoly::trimmed(std::move(den))};
      }
      case Kind::Pow: {
        auto e64 = alg_tower::eval_small_int(d.exp(), pool, 8);
        if (!e64) return std::nullopt;
        auto f = run(d.base());
        if (!f) return std::nullopt;
        const int64_t n = *e64;
        if (n >= (int64_t{1} << 32) || n <= -(int64_t{1} << 32)) return std::nullopt;
        RatUniPoly a = f->first, b = f->second;
        if (n < 0) {
          a = qpoly::trimmed(std::move(a));
          if (a.empty()) return std::nullopt;
          std::swap(a, b);
        }
        const uint32_t k = static_cast<uint32_t>(n < 0 ? -n : n);
        auto pa = capped_pow(a, k);
        if (!pa) return std::nullopt;
        auto pb = capped_pow(b, k);
        if (!pb) return std::nullopt;
        return Frac{qpoly::trimmed(std::move(*pa)), qpoly::trimmed(std::move(*pb))};
      }
      default:
        return std::nullopt;
    }
  }
};

}  // namespace

std::optional<std::pair<RatUniPoly, RatUniPoly>> expr_to_qx_fraction(ExprId expr, ExprId var, const ExprPool& pool) {
  Converter c{var, pool, {}};
  auto r = c.run(expr);
  if (!r) return std::nullopt;
  if (qpoly::trimmed(r->second).empty()) return std::nullopt;
  return r;
}

}  // namespace parametrize

namespace alg_tower {

ExprId fold_sqrt_minus_one_squares(ExprId e, ExprPool& pool) {
  const ExprData& d = pool.node(e);
  switch (d.kind()) {
    case Kind::Pow: {
      const ExprId b = d.base(), x = d.exp();
      const ExprData& bd = pool.node(b);
      const ExprData& xd = pool.node(x);
      if (xd.kind() == Kind::Integer && xd.integer() == Integer(2) && bd.kind() == Kind::Func &&
          bd.name() == "sqrt" && bd.args().size() == 1 && bd.args()[0] == pool.integer_i32(-1))
        return pool.integer_i32(-1);
      const ExprId fb = fold_sqrt_minus_one_squares(b, pool);
      const ExprId fx = fold_sqrt_minus_one_squares(x, pool);
      return pool.pow(fb, fx);
    }
    case Kind::Mul:
    case Kind::Add: {
      std::vector<ExprId> xs;
      for (ExprId c : d.args()) xs.push_back(fold_sqrt_minus_one_squares(c, pool));
      return d.kind() == Kind::Mul ? pool.mul(std::move(xs)) : pool.add(std::move(xs));
    }
    default:
      return e;
  }
}

}  // namespace alg_tower
}  // namespace tessaryn
