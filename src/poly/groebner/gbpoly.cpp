#include "poly/groebner/gbpoly.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "base/panic.h"
#include "budget/budget.h"
#include "kernel/numeric.h"
#include "poly/expand.h"
#include "poly/groebner/expr_walk.h"
#include "poly/multipoly.h"

namespace tessaryn::groebner {

namespace {
constexpr uint64_t kMaxExp = std::numeric_limits<uint32_t>::max();

uint64_t degree64(std::span<const uint32_t> e) noexcept {
  uint64_t s = 0;
  for (uint32_t x : e) s += x;
  return s;
}

bool ascending(const GbTerm& a, const GbTerm& b) { return a.exp < b.exp; }
}  // namespace

std::string exponent_too_large_message() {
  const poly::ConversionError e = poly::ConversionError::exponent_overflow();
  return e.message() + " (" + std::string(e.code()) + ")";
}

// --- orders --------------------------------------------------------------------------------------

std::optional<MonomialOrder> MonomialOrder::from_name(std::string_view name) noexcept {
  std::string low(name);
  for (char& c : low)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (low == "lex") return MonomialOrder(Lex);
  if (low == "grlex") return MonomialOrder(GrLex);
  if (low == "grevlex" || low == "degrevlex") return MonomialOrder(GrevLex);
  return std::nullopt;
}

std::string_view MonomialOrder::name() const noexcept {
  switch (v_) {
    case Lex: return "lex";
    case GrLex: return "grlex";
    case GrevLex: break;
  }
  return "grevlex";
}

std::strong_ordering MonomialOrder::compare(std::span<const uint32_t> a, std::span<const uint32_t> b) const noexcept {
  if (v_ != Lex) {
    const uint64_t da = degree64(a), db = degree64(b);
    if (da != db) return da <=> db;
  }
  if (v_ != GrevLex) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return a[i] <=> b[i];
    return a.size() <=> b.size();
  }
  std::size_t i = a.size(), j = b.size();
  while (i > 0 && j > 0) {
    --i;
    --j;
    if (a[i] != b[j]) return b[j] <=> a[i];
  }
  return std::strong_ordering::equal;
}

// --- construction ----------------------------------------------------------------------------------

GbPoly GbPoly::from_terms(std::size_t n_vars, std::vector<GbTerm> terms) {
  for (const GbTerm& t : terms)
    if (t.exp.size() != n_vars) panic("GbPoly: an exponent vector does not have one entry per ring variable");
  // The term indices are sorted, not the terms: moving a Rational costs an
  // allocation, swapping two does not.
  std::vector<uint32_t> idx(terms.size());
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<uint32_t>(i);
  std::sort(idx.begin(), idx.end(), [&](uint32_t a, uint32_t b) { return terms[a].exp < terms[b].exp; });
  std::size_t distinct = 0;
  for (std::size_t k = 0; k < idx.size(); ++k)
    if (k == 0 || terms[idx[k]].exp != terms[idx[k - 1]].exp) ++distinct;
  std::vector<GbTerm> out;
  out.reserve(distinct);
  for (std::size_t k = 0; k < idx.size();) {
    GbTerm& first = terms[idx[k]];
    std::size_t e = k + 1;
    for (; e < idx.size() && terms[idx[e]].exp == first.exp; ++e) first.coeff += terms[idx[e]].coeff;
    if (!first.coeff.is_zero()) {
      GbTerm& t = out.emplace_back();
      t.exp.swap(first.exp);
      mpq_swap(t.coeff.get(), first.coeff.get());
    }
    k = e;
  }
  return GbPolyAccess::adopt(n_vars, std::move(out));
}

GbPoly GbPoly::constant(const Rational& c, std::size_t n_vars) {
  GbPoly p(n_vars);
  if (!c.is_zero()) p.terms_.push_back(GbTerm{Exponents(n_vars, 0), c});
  return p;
}

GbPoly GbPoly::monomial(Exponents e, const Rational& c) {
  GbPoly p(e.size());
  if (!c.is_zero()) p.terms_.push_back(GbTerm{std::move(e), c});
  return p;
}

const GbTerm* GbPoly::leading_term(MonomialOrder order) const noexcept {
  const GbTerm* best = nullptr;
  for (const GbTerm& t : terms_)
    if (best == nullptr || order.compare(t.exp, best->exp) >= 0) best = &t;
  return best;
}

// --- arithmetic ------------------------------------------------------------------------------------

GbPoly GbPoly::add(const GbPoly& a, const GbPoly& b) {
  std::vector<GbTerm> out;
  out.reserve(a.terms_.size() + b.terms_.size());
  std::size_t i = 0, j = 0;
  while (i < a.terms_.size() || j < b.terms_.size()) {
    if (j == b.terms_.size() || (i < a.terms_.size() && a.terms_[i].exp < b.terms_[j].exp)) {
      out.push_back(a.terms_[i++]);
    } else if (i == a.terms_.size() || b.terms_[j].exp < a.terms_[i].exp) {
      out.push_back(b.terms_[j++]);
    } else {
      Rational s = a.terms_[i].coeff + b.terms_[j].coeff;
      if (!s.is_zero()) out.push_back(GbTerm{a.terms_[i].exp, std::move(s)});
      ++i;
      ++j;
    }
  }
  return GbPolyAccess::adopt(a.n_vars_, std::move(out));
}

GbPoly GbPoly::neg(const GbPoly& p) {
  GbPoly r = p;
  for (GbTerm& t : r.terms_) t.coeff = -t.coeff;
  return r;
}

namespace {

// From this many term pairs on, a product goes through FLINT's integer
// polynomials (over the lcm of the denominators), whose product runs in a
// child process that a budget stop ends when it is large.
constexpr uint64_t kFlintPairs = 4096;
// The conversions to and from FLINT's terms poll every this many terms.
constexpr std::size_t kConvertPollTerms = 8192;

double log2_abs(const Integer& z) { return z.is_zero() ? 0.0 : z.log2_abs(); }

// Bytes of one term of n_vars exponents with a coefficient of about `bits`
// bits of numerator and denominator together: the term itself, its
// exponent vector and the coefficient's limbs, with a header of the
// allocator for each of the three blocks.
double term_bytes(double bits, std::size_t n_vars) {
  return static_cast<double>(sizeof(GbTerm)) + 4.0 * static_cast<double>(n_vars) + 8.0 * std::ceil(bits / 64.0) +
         8.0 * 2.0 + 16.0 * 3.0;
}

// p times the lcm L of its denominators as integer terms (exponents
// trimmed), with L; a budget stop is returned.
std::expected<std::pair<poly::TermMap, Integer>, budget::BudgetError> integer_terms(const std::vector<GbTerm>& terms) {
  Integer lcm(1);
  for (const GbTerm& t : terms) mpz_lcm(lcm.get(), lcm.get(), t.coeff.den_ptr());
  poly::TermMap out;
  out.reserve(terms.size());
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i % kConvertPollTerms == kConvertPollTerms - 1)
      if (auto polled = budget::poll(); !polled) return std::unexpected(polled.error());
    const GbTerm& t = terms[i];
    poly::Term& u = out.emplace_back();
    u.exp = t.exp;
    while (!u.exp.empty() && u.exp.back() == 0) u.exp.pop_back();
    mpz_divexact(u.coeff.get(), lcm.get(), t.coeff.den_ptr());
    mpz_mul(u.coeff.get(), u.coeff.get(), t.coeff.num().get());
  }
  return std::pair{std::move(out), std::move(lcm)};
}

// The terms over the denominator `den`, each reduced, exponents padded to
// n_vars; a budget stop is returned.
std::expected<std::vector<GbTerm>, budget::BudgetError> rational_terms(poly::TermMap terms, const Integer& den,
                                                                        std::size_t n_vars) {
  std::vector<GbTerm> out;
  out.reserve(terms.size());
  const bool one = den.is_one();
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i % kConvertPollTerms == kConvertPollTerms - 1)
      if (auto polled = budget::poll(); !polled) return std::unexpected(polled.error());
    poly::Term& t = terms[i];
    GbTerm& g = out.emplace_back();
    g.exp = std::move(t.exp);
    g.exp.resize(n_vars, 0);
    mpz_swap(mpq_numref(g.coeff.get()), t.coeff.get());
    if (!one) {
      mpz_set(mpq_denref(g.coeff.get()), den.get());
      mpq_canonicalize(g.coeff.get());
    }
  }
  return out;
}

// The failure of a stop of the conversions (the thread's first stop: a
// poll answers the refusal already pending).
ArithFailure stop_failure(const budget::BudgetError& refusal) { return ArithFailure{refusal.message(), refusal}; }

// The failure of the integer product or power: a stop, or its own refusal.
// A stop or a size refusal of the product is the failure's stop, recorded on
// the thread (the product's size refusal comes back without touching the
// slot) so that enclosing code without an error channel stops too.
ArithFailure conversion_failure(const poly::ConversionError& e) {
  if (const budget::BudgetError* refusal = e.budget_refusal()) {
    budget::record_refusal(*refusal);
    return stop_failure(*refusal);
  }
  return ArithFailure{e.message(), std::nullopt};
}

}  // namespace

std::expected<GbPoly, ArithFailure> GbPoly::mul(const GbPoly& a, const GbPoly& b) {
  if (a.is_zero() || b.is_zero()) return GbPoly(a.n_vars_);
  const uint64_t pairs = static_cast<uint64_t>(a.terms_.size()) * b.terms_.size();
  if (pairs >= kFlintPairs) {
    // Admission by the size of the result: at most the term pairs and the
    // box of the degrees; a coefficient's numerator has at most the bits of
    // the product of the scaled l1 norms, its denominator those of the
    // product of the denominators' lcms.
    double box = 1.0;
    for (std::size_t k = 0; k < a.n_vars_; ++k)
      box *= static_cast<double>(degree_in(a, k)) + static_cast<double>(degree_in(b, k)) + 1.0;
    auto ia = integer_terms(a.terms_);
    if (!ia) return std::unexpected(stop_failure(ia.error()));
    auto ib = integer_terms(b.terms_);
    if (!ib) return std::unexpected(stop_failure(ib.error()));
    const double terms = std::min(static_cast<double>(pairs), box);
    const double bits = poly::log2_l1_norm(ia->first) + poly::log2_l1_norm(ib->first) + log2_abs(ia->second) +
                        log2_abs(ib->second) + 2.0;
    if (auto refusal = poly::MultiPoly::bytes_refusal(terms * term_bytes(bits, a.n_vars_))) {
      budget::record_refusal(*refusal);
      return std::unexpected(ArithFailure{refusal->message(), *refusal});
    }
    for (std::size_t k = 0; k < a.n_vars_; ++k)
      if (static_cast<uint64_t>(degree_in(a, k)) + degree_in(b, k) > kMaxExp)
        return std::unexpected(ArithFailure{exponent_too_large_message(), std::nullopt});
    if (static_cast<uint64_t>(total_degree(a)) + total_degree(b) > kMaxExp)
      return std::unexpected(ArithFailure{exponent_too_large_message(), std::nullopt});
    auto prod = poly::MultiPoly::mul_terms(ia->first, ib->first);
    if (!prod) return std::unexpected(conversion_failure(prod.error()));
    auto out = rational_terms(std::move(*prod), ia->second * ib->second, a.n_vars_);
    if (!out) return std::unexpected(stop_failure(out.error()));
    return GbPolyAccess::adopt(a.n_vars_, std::move(*out));
  }
  std::vector<GbTerm> raw;
  raw.reserve(static_cast<std::size_t>(pairs));
  uint64_t count = 0;
  for (const GbTerm& x : a.terms_) {
    for (const GbTerm& y : b.terms_) {
      const std::size_t n = std::max(x.exp.size(), y.exp.size());
      Exponents e(n, 0);
      uint64_t deg = 0;
      for (std::size_t k = 0; k < n; ++k) {
        const uint64_t s = static_cast<uint64_t>(k < x.exp.size() ? x.exp[k] : 0) + (k < y.exp.size() ? y.exp[k] : 0);
        if (s > kMaxExp) return std::unexpected(ArithFailure{exponent_too_large_message(), std::nullopt});
        deg += s;
        e[k] = static_cast<uint32_t>(s);
      }
      if (deg > kMaxExp) return std::unexpected(ArithFailure{exponent_too_large_message(), std::nullopt});
      raw.push_back(GbTerm{std::move(e), x.coeff * y.coeff});
      if ((++count & 0xFFF) == 0) {
        if (auto r = budget::check(); !r) {
          budget::record_refusal(r.error());
          return std::unexpected(ArithFailure{r.error().message(), r.error()});
        }
      }
    }
  }
  std::sort(raw.begin(), raw.end(), ascending);
  std::vector<GbTerm> out;
  out.reserve(raw.size());
  for (GbTerm& t : raw) {
    if (!out.empty() && out.back().exp == t.exp) {
      out.back().coeff += t.coeff;
      continue;
    }
    if (!out.empty() && out.back().coeff.is_zero()) out.pop_back();
    out.push_back(std::move(t));
  }
  if (!out.empty() && out.back().coeff.is_zero()) out.pop_back();
  return GbPolyAccess::adopt(a.n_vars_, std::move(out));
}

namespace {

// log2 of C(e + t - 1, t - 1), the number of monomials of a sum of t terms
// raised to the power e.
double log2_multinomial_bound(double t, double e) {
  if (t <= 1.0) return 0.0;
  return (std::lgamma(e + t) - std::lgamma(e + 1.0) - std::lgamma(t)) / std::log(2.0);
}

// The size admission of p^e: the number of terms (at most the multinomial
// bound and at most the dense box of the exponents) and the coefficient
// bits (numerators at most (L·Σ|c|)^e, denominators at most L^e for L the
// lcm of the denominators).
// The bounds on the terms of p^e and on the bits of one coefficient
// (numerator and denominator together).
struct PowerSize {
  double terms;
  double bits;
};

PowerSize power_size(const GbPoly& p, uint32_t e) {
  const double de = static_cast<double>(e);
  double log_dense = 0.0;
  for (std::size_t k = 0; k < p.n_vars(); ++k) {
    const double d = static_cast<double>(GbPoly::degree_in(p, k));
    log_dense += std::log2(de * d + 1.0);
  }
  const double log_terms = std::min(log2_multinomial_bound(static_cast<double>(p.n_terms()), de), log_dense);
  Integer lcm_den(1);
  for (const GbTerm& t : p.terms()) mpz_lcm(lcm_den.get(), lcm_den.get(), t.coeff.den_ptr());
  Integer l1;
  for (const GbTerm& t : p.terms()) {
    Integer scaled = t.coeff.num().abs();
    Integer q;
    mpz_divexact(q.get(), lcm_den.get(), t.coeff.den_ptr());
    scaled *= q;
    l1 += scaled;
  }
  const double terms = std::exp2(log_terms);
  const double rounded = std::fabs(terms - std::round(terms)) <= 1e-9 * terms ? std::round(terms) : std::ceil(terms);
  return PowerSize{rounded, de * (log2_abs(l1) + log2_abs(lcm_den)) + 2.0};
}

std::optional<budget::BudgetError> admit_power(const GbPoly& p, uint32_t e) {
  if (p.n_terms() == 0 || e < 2) return std::nullopt;
  const PowerSize size = power_size(p, e);
  if (size.bits > static_cast<double>(budget::kMaxBitsPerValue)) {
    const uint64_t bits = size.bits >= 1.8e19 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(size.bits);
    if (auto r = budget::check_bit_alloc(bits, 1); !r) return r.error();
  }
  return poly::MultiPoly::bytes_refusal(size.terms * term_bytes(size.bits, p.n_vars()));
}

}  // namespace

double GbPoly::power_bytes_estimate(const GbPoly& p, uint32_t e) {
  if (p.n_terms() == 0 || e < 2) return 0.0;
  const PowerSize size = power_size(p, e);
  return size.terms * term_bytes(size.bits, p.n_vars());
}

std::expected<GbPoly, ArithFailure> GbPoly::pow(const GbPoly& p, uint32_t e) {
  if (e == 0) return constant(Rational(1, 1), p.n_vars_);
  if (p.is_zero()) return GbPoly(p.n_vars_);
  // The exponents of the result are known in advance.
  uint64_t max_entry = 0, max_deg = 0;
  for (const GbTerm& t : p.terms_) {
    max_deg = std::max(max_deg, degree64(t.exp));
    for (uint32_t x : t.exp) max_entry = std::max<uint64_t>(max_entry, x);
  }
  if (max_entry * e > kMaxExp || max_deg * e > kMaxExp)
    return std::unexpected(ArithFailure{exponent_too_large_message(), std::nullopt});
  if (auto refusal = admit_power(p, e)) {
    budget::record_refusal(*refusal);
    return std::unexpected(ArithFailure{refusal->message(), *refusal});
  }
  // A power with more than a few terms goes through FLINT's integer
  // polynomials: (P/L)^e = P^e / L^e.
  if (e >= 4 && p.n_terms() >= 2) {
    auto ip = integer_terms(p.terms_);
    if (!ip) return std::unexpected(stop_failure(ip.error()));
    auto pw = poly::MultiPoly::pow(ip->first, e);
    if (!pw) return std::unexpected(conversion_failure(pw.error()));
    Integer den;
    mpz_pow_ui(den.get(), ip->second.get(), e);
    auto out = rational_terms(std::move(*pw), den, p.n_vars_);
    if (!out) return std::unexpected(stop_failure(out.error()));
    return GbPolyAccess::adopt(p.n_vars_, std::move(*out));
  }
  GbPoly acc = constant(Rational(1, 1), p.n_vars_);
  GbPoly base = p;
  for (;;) {
    if (e & 1u) {
      auto r = mul(acc, base);
      if (!r) return r;
      acc = std::move(*r);
    }
    if (e < 2) return acc;
    auto sq = mul(base, base);
    if (!sq) return sq;
    base = std::move(*sq);
    e /= 2;
  }
}

GbPoly GbPoly::make_monic(const GbPoly& p, MonomialOrder order) {
  const GbTerm* lt = p.leading_term(order);
  if (lt == nullptr) return p;
  if (lt->coeff == Rational(1, 1)) return p;
  const Rational inv = Rational(1, 1) / lt->coeff;
  GbPoly r = p;
  for (GbTerm& t : r.terms_) t.coeff *= inv;
  return r;
}

uint32_t GbPoly::degree_in(const GbPoly& p, std::size_t k) noexcept {
  uint32_t d = 0;
  for (const GbTerm& t : p.terms_)
    if (k < t.exp.size()) d = std::max(d, t.exp[k]);
  return d;
}

uint32_t GbPoly::total_degree(const GbPoly& p) { return exponent::max_total_degree(p.terms_, 0); }

ExprId rational_to_expr(const Rational& q, ExprPool& pool) {
  if (q.is_integer()) return pool.integer(q.num());
  return pool.rational_from_mpq(q.get());
}

// --- exponent helpers ---------------------------------------------------------------------------

namespace exponent {

uint32_t max_total_degree(std::span<const GbTerm> terms, uint32_t start) {
  uint64_t m = start;
  for (const GbTerm& t : terms) m = std::max(m, degree64(t.exp));
  if (m > kMaxExp) poly::exponent_overflow_panic();
  return static_cast<uint32_t>(m);
}

Exponents mul_monomials(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  const std::size_t n = std::min(a.size(), b.size());
  Exponents out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const uint64_t s = static_cast<uint64_t>(a[i]) + b[i];
    if (s > kMaxExp) poly::exponent_overflow_panic();
    out[i] = static_cast<uint32_t>(s);
  }
  return out;
}

bool divides(std::span<const uint32_t> a, std::span<const uint32_t> b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] > b[i]) return false;
  return true;
}

Exponents lcm(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  const std::size_t n = std::min(a.size(), b.size());
  Exponents out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = std::max(a[i], b[i]);
  return out;
}

}  // namespace exponent

// --- conversions -----------------------------------------------------------------------------------

namespace {

using poly::ConversionError;

std::unexpected<ConversionError> fail(std::string message) {
  return std::unexpected(ConversionError::not_polynomial(std::move(message)));
}

// A product or power that could not be formed: Stopped with the budget's
// refusal when it carries one, else NotPolynomial with its text.
ConversionError arith_refusal(const ArithFailure& f) {
  return f.refusal ? ConversionError::stopped(*f.refusal) : ConversionError::not_polynomial(f.message);
}

}  // namespace

namespace {

// The polynomial of a sum of terms c·x_i^k·x_j^l·… (numbers Integer or
// Rational, powers of variables with Integer exponents), or of one such
// term, built from its terms at once; nothing for any other shape, for a
// variable outside the ring, and when an exponent or a total degree would
// pass 4294967295 (the general walk answers those, with its error where
// there is one). The polynomial is the walk's: sums and products of terms
// are exact, and the representation is canonical.
std::optional<GbPoly> sum_of_terms(ExprId expr, std::span<const ExprId> vars, std::size_t n_vars,
                                   const ExprPool& pool) {
  auto var_index = [&](ExprId id) -> long {
    for (std::size_t i = 0; i < vars.size(); ++i)
      if (vars[i] == id) return i < n_vars ? static_cast<long>(i) : -2;
    return -1;
  };
  std::vector<GbTerm> terms;
  std::vector<uint64_t> e(n_vars);
  // Multiplies the term being built by one factor; false for another shape.
  auto factor = [&](ExprId id, Rational& c) -> bool {
    if (const long i = var_index(id); i != -1) {
      if (i < 0) return false;
      ++e[static_cast<std::size_t>(i)];
      return true;
    }
    const ExprData& n = pool.node(id);
    switch (n.kind()) {
      case Kind::Integer:
        if (c.is_integer()) {
          mpz_mul(mpq_numref(c.get()), mpq_numref(c.get()), n.integer().get());
        } else {
          c *= Rational(n.integer());
        }
        return true;
      case Kind::Rational: c *= n.rational(); return true;
      case Kind::Pow: {
        if (auto v = expand::numeric_power(pool, id)) {
          // A refusal is reported by the general conversion.
          if (!*v) return false;
          c *= **v;
          return true;
        }
        const long i = var_index(n.base());
        if (i < 0) return false;
        const ExprData& x = pool.node(n.exp());
        if (x.kind() != Kind::Integer || x.integer().sign() < 0 || !x.integer().fits_u64()) return false;
        const uint64_t k = x.integer().to_u64();
        if (k > kMaxExp) return false;
        e[static_cast<std::size_t>(i)] += k;
        return true;
      }
      default: return false;
    }
  };
  auto term = [&](ExprId id) -> bool {
    std::fill(e.begin(), e.end(), 0);
    Rational c(1, 1);
    if (var_index(id) == -1 && pool.kind(id) == Kind::Mul) {
      for (ExprId f : pool.node(id).args())
        if (!factor(f, c)) return false;
    } else if (!factor(id, c)) {
      return false;
    }
    uint64_t deg = 0;
    for (uint64_t x : e) {
      if (x > kMaxExp) return false;
      deg += x;
    }
    if (deg > kMaxExp) return false;
    if (c.is_zero()) return true;
    GbTerm& t = terms.emplace_back();
    t.exp.assign(e.begin(), e.end());
    mpq_swap(t.coeff.get(), c.get());
    return true;
  };
  if (var_index(expr) == -1 && pool.kind(expr) == Kind::Add) {
    const auto args = pool.node(expr).args();
    terms.reserve(args.size());
    for (ExprId a : args)
      if (!term(a)) return std::nullopt;
  } else if (!term(expr)) {
    return std::nullopt;
  }
  return GbPoly::from_terms(n_vars, std::move(terms));
}

}  // namespace

std::expected<GbPoly, ConversionError> GbPoly::from_expr(ExprId expr, std::span<const ExprId> vars, std::size_t n_vars,
                                                     const ExprPool& pool) {
  if (auto direct = sum_of_terms(expr, vars, n_vars, pool)) return std::move(*direct);
  using Value = std::expected<GbPoly, ConversionError>;
  // A node without children; nothing for a compound node.
  auto leaf = [&](ExprId id) -> std::optional<Value> {
    for (std::size_t i = 0; i < vars.size(); ++i) {
      if (vars[i] != id) continue;
      if (i >= n_vars) panic("GbPoly::from_expr: variable index outside the ring");
      Exponents e(n_vars, 0);
      e[i] = 1;
      return GbPoly::monomial(std::move(e), Rational(1, 1));
    }
    const ExprData& n = pool.node(id);
    switch (n.kind()) {
      case Kind::Integer: return GbPoly::constant(Rational(n.integer()), n_vars);
      case Kind::Rational: return GbPoly::constant(n.rational(), n_vars);
      case Kind::Float: {
        const Float& f = n.flt();
        if (f.is_nan() || f.is_inf()) {
          const char* text = f.is_nan() ? "nan" : (f.sign_bit() ? "-inf" : "inf");
          return fail(fmt::format("non-finite float {} has no exact rational value", text));
        }
        return GbPoly::constant(numeric::exact_float_value(f), n_vars);
      }
      case Kind::Symbol: return fail(fmt::format("free symbol '{}' not in variable list", n.name()));
      case Kind::Func: return fail(fmt::format("function '{}' is not a polynomial", n.name()));
      case Kind::Pow:
        if (auto v = expand::numeric_power(pool, id)) {
          if (*v) return GbPoly::constant(**v, n_vars);
          if (v->error().kind() == ConversionError::Kind::ZeroDenominator) return fail("negative exponent on zero");
          if (const budget::BudgetError* refusal = v->error().budget_refusal())
            return std::unexpected(ConversionError::stopped(*refusal));
          return fail(exponent_too_large_message());
        }
        return std::nullopt;
      case Kind::Add:
      case Kind::Mul: return std::nullopt;
      default: return fail("unsupported expression node");
    }
  };

  // The accumulator of a sum, a product, or a power waiting for its base.
  struct Open {
    GbPoly acc;
    uint32_t power = 0;
  };
  // A Pow's exponent is examined before its base.
  auto open = [&](ExprId id) -> std::expected<Open, ConversionError> {
    const ExprData& n = pool.node(id);
    if (n.kind() == Kind::Add) return Open{GbPoly(n_vars)};
    if (n.kind() == Kind::Mul) return Open{GbPoly::constant(Rational(1, 1), n_vars)};
    const ExprData& ex = pool.node(n.exp());
    if (ex.kind() != Kind::Integer) return fail("symbolic or non-integer exponent");
    const Integer& k = ex.integer();
    if (k.sign() < 0) return fail(fmt::format("negative exponent {} in polynomial", k.to_string()));
    if (!k.fits_u64() || k.to_u64() > kMaxExp) return fail(exponent_too_large_message());
    return Open{GbPoly(n_vars), static_cast<uint32_t>(k.to_u64())};
  };

  auto combine = [&](Open& parent, Kind kind, GbPoly& child) -> std::optional<ConversionError> {
    if (kind == Kind::Add) {
      parent.acc = GbPoly::add(parent.acc, child);
    } else if (kind == Kind::Mul) {
      auto m = GbPoly::mul(parent.acc, child);
      if (!m) return arith_refusal(m.error());
      parent.acc = std::move(*m);
    } else {
      auto p = GbPoly::pow(child, parent.power);
      if (!p) return arith_refusal(p.error());
      parent.acc = std::move(*p);
    }
    return std::nullopt;
  };

  return walk_add_mul_pow<GbPoly, ConversionError>(
      expr, pool, leaf, open, combine, [](Open& s) { return std::move(s.acc); },
      []() -> std::optional<ConversionError> { return std::nullopt; });
}

std::expected<std::vector<GbPoly>, std::string> GbPoly::from_expr_list(std::span<const ExprId> exprs,
                                                                       std::span<const ExprId> vars,
                                                                       const ExprPool& pool) {
  std::vector<GbPoly> out;
  out.reserve(exprs.size());
  for (ExprId e : exprs) {
    auto p = from_expr(e, vars, vars.size(), pool);
    if (!p) return std::unexpected(p.error().message());
    out.push_back(std::move(*p));
  }
  return out;
}

std::optional<ExprId> GbPoly::to_expr(const GbPoly& p, std::span<const ExprId> vars, ExprPool& pool) {
  std::vector<ExprId> terms;
  terms.reserve(p.terms_.size());
  const Rational one(1, 1);
  for (const GbTerm& t : p.terms_) {
    std::vector<ExprId> factors;
    for (std::size_t k = 0; k < t.exp.size(); ++k) {
      const uint32_t e = t.exp[k];
      if (e == 0) continue;
      if (k >= vars.size()) return std::nullopt;
      factors.push_back(e == 1 ? vars[k] : pool.pow(vars[k], pool.integer(Integer(static_cast<unsigned long>(e)))));
    }
    if (!factors.empty() && t.coeff == one) {
      terms.push_back(factors.size() == 1 ? factors[0] : pool.mul(std::move(factors)));
      continue;
    }
    const ExprId c = rational_to_expr(t.coeff, pool);
    if (factors.empty()) {
      terms.push_back(c);
      continue;
    }
    factors.insert(factors.begin(), c);
    terms.push_back(pool.mul(std::move(factors)));
  }
  if (terms.empty()) return pool.integer(Integer(0));
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

}  // namespace tessaryn::groebner
