#include "poly/multipoly_flint.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "budget/budget.h"
#include "flint/fmpz_bridge.h"
#include "flint/mpoly.h"

namespace tessaryn::poly {

using flint::FlintMpoly;
using flint::FlintMpolyFactor;
using flint::MpolyCtx;

namespace {

constexpr uint64_t kMaxExp = std::numeric_limits<uint32_t>::max();

// The terms into a polynomial of `ctx` (whose variable count covers every
// exponent vector). Terms are pushed from the lex-leading one down, which is
// FLINT's order for ORD_LEX, so the result is canonical without sorting.
FlintMpoly to_flint(const TermMap& terms, const std::shared_ptr<MpolyCtx>& ctx) {
  FlintMpoly out(ctx);
  const std::size_t n = ctx->nvars();
  std::vector<ulong> buf(n, 0);
  fmpz_mpoly_fit_length(out.get(), static_cast<slong>(terms.size()), ctx->get());
  flint::ScopedFmpz c;
  for (auto it = terms.rbegin(); it != terms.rend(); ++it) {
    std::fill(buf.begin(), buf.end(), 0);
    const std::size_t m = std::min(n, it->exp.size());
    for (std::size_t j = 0; j < m; ++j) buf[j] = it->exp[j];
    if (it->coeff.fits_i64()) {
      fmpz_mpoly_push_term_si_ui(out.get(), it->coeff.to_i64(), buf.data(), ctx->get());
    } else {
      flint::set_fmpz(c.get(), it->coeff);
      fmpz_mpoly_push_term_fmpz_ui(out.get(), c.get(), buf.data(), ctx->get());
    }
  }
  return out;
}

// The terms of `f` with 32-bit exponents, ascending; nothing when an
// exponent does not fit (the read-back refusal). Exponents packed at most
// one word per field are read straight from FLINT's exponent array, without
// the per-term index and fit checks of the term accessors (which the wider
// packings still use).
std::optional<TermMap> from_flint(const FlintMpoly& f) {
  const std::size_t len = f.length();
  const std::size_t n = f.context()->nvars();
  const fmpz_mpoly_struct* p = f.get();
  const mpoly_ctx_struct* mctx = f.ctx()->minfo;
  const bool packed = p->bits <= FLINT_BITS;
  const slong words = packed ? mpoly_words_per_exp(p->bits, mctx) : 0;
  TermMap out(len);
  std::vector<ulong> buf(n);
  for (std::size_t i = 0; i < len; ++i) {
    const slong at = static_cast<slong>(i);
    if (packed) {
      mpoly_get_monomial_ui(buf.data(), p->exps + words * at, p->bits, mctx);
    } else {
      if (!fmpz_mpoly_term_exp_fits_ui(p, at, f.ctx())) return std::nullopt;
      fmpz_mpoly_get_term_exp_ui(buf.data(), p, at, f.ctx());
    }
    std::size_t m = n;
    while (m > 0 && buf[m - 1] == 0) --m;
    for (std::size_t j = 0; j < m; ++j)
      if (buf[j] > kMaxExp) return std::nullopt;
    Term& t = out[len - 1 - i];
    t.exp.assign(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(m));
    flint::get_integer(t.coeff, p->coeffs + i);
  }
  return out;
}

std::size_t context_size(const MultiPoly& p) { return std::max<std::size_t>(p.vars.size(), 1); }

uint64_t total_of(const Term& t) {
  uint64_t s = 0;
  for (uint32_t e : t.exp) s += e;
  return s;
}

// The factor order: ascending total degree, then the coefficients over the
// union of monomials from the lex-leading one down (missing terms count as
// 0), smaller first; ties keep FLINT's order (stable sort).
bool factor_before(const TermMap& a, const TermMap& b) {
  uint64_t ta = 0;
  uint64_t tb = 0;
  for (const Term& t : a) ta = std::max(ta, total_of(t));
  for (const Term& t : b) tb = std::max(tb, total_of(t));
  if (ta != tb) return ta < tb;
  auto ia = a.rbegin();
  auto ib = b.rbegin();
  const Integer zero;
  while (ia != a.rend() || ib != b.rend()) {
    int c;
    if (ib == b.rend() || (ia != a.rend() && std::lexicographical_compare(ib->exp.begin(), ib->exp.end(),
                                                                          ia->exp.begin(), ia->exp.end()))) {
      c = mpz_cmp(ia->coeff.get(), zero.get());
      ++ia;
    } else if (ia == a.rend() || std::lexicographical_compare(ia->exp.begin(), ia->exp.end(), ib->exp.begin(),
                                                              ib->exp.end())) {
      c = mpz_cmp(zero.get(), ib->coeff.get());
      ++ib;
    } else {
      c = mpz_cmp(ia->coeff.get(), ib->coeff.get());
      ++ia;
      ++ib;
    }
    if (c != 0) return c < 0;
  }
  return false;
}

// Before FLINT's uninterruptible factoriser: the budget is polled and the
// working memory admitted (a refusal waits in the pending slot).
bool admit_factorisation(const MultiPoly& p) {
  if (budget::stop_requested()) return false;
  double bits = 0;
  double deg = 0;
  for (const Term& t : p.terms) {
    bits = std::max(bits, static_cast<double>(t.coeff.bit_length()));
    deg = std::max(deg, static_cast<double>(total_of(t)));
  }
  const double n = static_cast<double>(p.terms.size());
  const double bytes = (n + deg * deg) * (bits + 64.0) * static_cast<double>(context_size(p)) * 4.0;
  if (bytes < 1048576.0) return true;
  budget::CheckResult r = budget::check_alloc_bytes(static_cast<uint64_t>(std::min(bytes, 1.8e19)));
  if (r) return true;
  budget::record_refusal(r.error());
  return false;
}

enum class FactorFailure { Zero, Flint, ReadBack };

std::expected<MultiPolyFactorization, FactorFailure> factor_impl(const MultiPoly& p) {
  if (p.terms.empty()) return std::unexpected(FactorFailure::Zero);
  if (!admit_factorisation(p)) return std::unexpected(FactorFailure::Flint);
  auto ctx = MpolyCtx::make(context_size(p));
  FlintMpoly f = to_flint(p.terms, ctx);
  FlintMpolyFactor fac(ctx);
  if (fmpz_mpoly_factor(fac.get(), f.get(), ctx->get()) == 0) return std::unexpected(FactorFailure::Flint);
  MultiPolyFactorization out;
  flint::ScopedFmpz unit;
  fmpz_mpoly_factor_get_constant_fmpz(unit.get(), fac.get(), ctx->get());
  out.unit = flint::integer_from_fmpz(unit.get());
  std::vector<std::pair<TermMap, uint32_t>> read;
  bool readable = true;
  for (std::size_t i = 0; i < fac.count(); ++i) {
    FlintMpoly b = fac.base(i);
    const long e = fac.exponent(i);
    if (e < 0 || static_cast<uint64_t>(e) > kMaxExp) exponent_overflow_panic();
    auto t = from_flint(b);
    if (!t) {
      readable = false;
      break;
    }
    read.emplace_back(std::move(*t), static_cast<uint32_t>(e));
  }
  if (!readable) return std::unexpected(FactorFailure::ReadBack);
  std::stable_sort(read.begin(), read.end(),
                   [](const auto& a, const auto& b) { return factor_before(a.first, b.first); });
  for (auto& [t, e] : read) out.factors.emplace_back(MultiPoly{p.vars, std::move(t)}, e);
  return out;
}

}  // namespace

namespace flint_bridge {

std::optional<TermMap> mul(const TermMap& a, const TermMap& b, std::size_t k) {
  auto ctx = MpolyCtx::make(k);
  FlintMpoly fa = to_flint(a, ctx);
  FlintMpoly fb = to_flint(b, ctx);
  FlintMpoly r(ctx);
  fmpz_mpoly_mul(r.get(), fa.get(), fb.get(), ctx->get());
  return from_flint(r);
}

std::optional<TermMap> pow(const TermMap& p, uint32_t n, std::size_t k) {
  auto ctx = MpolyCtx::make(k);
  FlintMpoly fp = to_flint(p, ctx);
  FlintMpoly r(ctx);
  if (fmpz_mpoly_pow_ui(r.get(), fp.get(), n, ctx->get()) == 0) return std::nullopt;
  return from_flint(r);
}

}  // namespace flint_bridge

std::optional<MultiPoly> MultiPoly::gcd(const MultiPoly& a, const MultiPoly& b) {
  if (!same_vars(a, b)) return std::nullopt;
  // gcd(0, p) is p itself, with a positive lex-leading coefficient.
  if (a.terms.empty() && b.terms.empty()) return MultiPoly{a.vars, {}};
  TermMap g;
  if (a.terms.empty() || b.terms.empty()) {
    g = a.terms.empty() ? b.terms : a.terms;
  } else {
    if (budget::stop_requested()) return std::nullopt;
    auto ctx = MpolyCtx::make(context_size(a));
    FlintMpoly fa = to_flint(a.terms, ctx);
    FlintMpoly fb = to_flint(b.terms, ctx);
    FlintMpoly r(ctx);
    if (fmpz_mpoly_gcd(r.get(), fa.get(), fb.get(), ctx->get()) == 0) return std::nullopt;
    auto t = from_flint(r);
    if (!t) return std::nullopt;
    g = std::move(*t);
  }
  if (!g.empty() && g.back().coeff.sign() < 0)
    for (Term& t : g) mpz_neg(t.coeff.get(), t.coeff.get());
  return MultiPoly{a.vars, std::move(g)};
}

std::optional<MultiPoly> MultiPoly::divides(const MultiPoly& a, const MultiPoly& b) {
  // FLINT aborts on a zero divisor: no quotient exists.
  if (b.terms.empty()) return std::nullopt;
  if (a.terms.empty()) return MultiPoly{a.vars, {}};
  auto ctx = MpolyCtx::make(context_size(a));
  FlintMpoly fa = to_flint(a.terms, ctx);
  FlintMpoly fb = to_flint(b.terms, ctx);
  FlintMpoly q(ctx);
  if (fmpz_mpoly_divides(q.get(), fa.get(), fb.get(), ctx->get()) == 0) return std::nullopt;
  auto t = from_flint(q);
  if (!t) return std::nullopt;
  return MultiPoly{a.vars, std::move(*t)};
}

std::expected<MultiPolyFactorization, FactorError> factor_z(const MultiPoly& p) {
  auto r = factor_impl(p);
  if (r) return std::move(*r);
  switch (r.error()) {
    case FactorFailure::Zero: return std::unexpected(FactorError::Kind::ZeroPolynomial);
    case FactorFailure::Flint: return std::unexpected(FactorError::Kind::FlintFailure);
    case FactorFailure::ReadBack: exponent_overflow_panic();
  }
  return std::unexpected(FactorError::Kind::FlintFailure);
}

std::optional<MultiPolyFactorization> factor(const MultiPoly& p) {
  auto r = factor_impl(p);
  if (!r) return std::nullopt;
  return std::move(*r);
}

std::optional<std::expected<TermMap, ConversionError>> flint_resultant(const MultiPoly& a, const MultiPoly& b,
                                                                       std::size_t k) {
  if (budget::stop_requested()) return std::nullopt;
  auto ctx = MpolyCtx::make(context_size(a));
  FlintMpoly fa = to_flint(a.terms, ctx);
  FlintMpoly fb = to_flint(b.terms, ctx);
  FlintMpoly r(ctx);
  if (fmpz_mpoly_resultant(r.get(), fa.get(), fb.get(), static_cast<slong>(k), ctx->get()) == 0)
    return std::nullopt;
  // Read back with machine-word exponents, then drop position k.
  const std::size_t len = r.length();
  const std::size_t n = ctx->nvars();
  std::vector<Term> raw;
  raw.reserve(len);
  std::vector<ulong> buf(n);
  for (std::size_t i = 0; i < len; ++i) {
    if (!fmpz_mpoly_term_exp_fits_ui(r.get(), static_cast<slong>(i), ctx->get()))
      return std::expected<TermMap, ConversionError>(std::unexpected(ConversionError::exponent_overflow()));
    fmpz_mpoly_get_term_exp_ui(buf.data(), r.get(), static_cast<slong>(i), ctx->get());
    Exponents e;
    for (std::size_t j = 0; j < n; ++j) {
      if (j == k) continue;
      if (buf[j] > kMaxExp)
        return std::expected<TermMap, ConversionError>(std::unexpected(ConversionError::exponent_overflow()));
      e.push_back(static_cast<uint32_t>(buf[j]));
    }
    while (!e.empty() && e.back() == 0) e.pop_back();
    raw.push_back(Term{std::move(e), flint::integer_from_fmpz(r.get()->coeffs + i)});
  }
  std::sort(raw.begin(), raw.end(), [](const Term& x, const Term& y) {
    return std::lexicographical_compare(x.exp.begin(), x.exp.end(), y.exp.begin(), y.exp.end());
  });
  TermMap out;
  for (Term& t : raw) {
    if (!out.empty() && out.back().exp == t.exp) {
      out.back().coeff += t.coeff;
    } else {
      out.push_back(std::move(t));
    }
  }
  std::erase_if(out, [](const Term& t) { return t.coeff.is_zero(); });
  return std::expected<TermMap, ConversionError>(std::move(out));
}

}  // namespace tessaryn::poly
