#include "flint/poly.h"

#include <flint/fmpz_poly.h>
#include <flint/fmpz_poly_factor.h>
#include <flint/nmod_poly.h>
#include <flint/ulong_extras.h>
#include <fmt/format.h>

#include <cmath>
#include <cstring>

#include "base/panic.h"
#include "budget/budget.h"
#include "budget/work_meter.h"
#include "flint/fmpz_bridge.h"
#include "flint/isolated.h"
#include "flint/poly_raw.h"
#include "flint/thread_cleanup.h"

namespace tessaryn::flint {

static_assert(sizeof(fmpz_poly_struct) == 24, "FlintPoly storage must hold one fmpz_poly_struct");
static_assert(alignof(fmpz_poly_struct) <= 8, "FlintPoly storage alignment");

namespace {
fmpz_poly_struct* P(FlintPoly& p) noexcept { return raw(p); }
const fmpz_poly_struct* P(const FlintPoly& p) noexcept { return raw(p); }
}  // namespace

FlintPoly::FlintPoly() noexcept {
  register_thread_cleanup();
  fmpz_poly_init(P(*this));
}
FlintPoly::FlintPoly(const FlintPoly& o) {
  register_thread_cleanup();
  fmpz_poly_init(P(*this));
  fmpz_poly_set(P(*this), P(o));
}
FlintPoly::FlintPoly(FlintPoly&& o) noexcept {
  register_thread_cleanup();
  fmpz_poly_init(P(*this));
  fmpz_poly_swap(P(*this), P(o));
}
FlintPoly& FlintPoly::operator=(const FlintPoly& o) {
  if (this != &o) fmpz_poly_set(P(*this), P(o));
  return *this;
}
FlintPoly& FlintPoly::operator=(FlintPoly&& o) noexcept {
  if (this != &o) fmpz_poly_swap(P(*this), P(o));
  return *this;
}
FlintPoly::~FlintPoly() { fmpz_poly_clear(P(*this)); }

FlintPoly FlintPoly::from_i64s(std::span<const int64_t> coeffs) {
  FlintPoly r;
  for (std::size_t i = coeffs.size(); i-- > 0;)
    if (coeffs[i] != 0) fmpz_poly_set_coeff_si(P(r), static_cast<slong>(i), coeffs[i]);
  return r;
}

namespace {

// The copy of from_integers and from_integers_polled: with a meter, each
// coefficient counts its limbs and a budget stop answers nothing.
std::optional<FlintPoly> integers_to_poly(std::span<const Integer> coeffs, budget::WorkMeter* meter) {
  FlintPoly r;
  std::size_t n = coeffs.size();
  while (n > 0 && coeffs[n - 1].is_zero()) --n;
  if (n == 0) return r;
  fmpz_poly_fit_length(P(r), static_cast<slong>(n));
  for (std::size_t i = 0; i < n; ++i) {
    if (meter != nullptr && !meter->add(1 + mpz_size(coeffs[i].get()))) return std::nullopt;
    fmpz_set_mpz(P(r)->coeffs + i, coeffs[i].get());
  }
  _fmpz_poly_set_length(P(r), static_cast<slong>(n));
  _fmpz_poly_normalise(P(r));
  return r;
}

}  // namespace

FlintPoly FlintPoly::from_integers(std::span<const Integer> coeffs) { return *integers_to_poly(coeffs, nullptr); }

std::optional<FlintPoly> FlintPoly::from_integers_polled(std::span<const Integer> coeffs) {
  budget::WorkMeter meter;
  return integers_to_poly(coeffs, &meter);
}

FlintPoly FlintPoly::constant(const Integer& c) {
  FlintPoly r;
  if (!c.is_zero()) {
    ScopedFmpz f(c);
    fmpz_poly_set_fmpz(P(r), f.get());
  }
  return r;
}

FlintPoly FlintPoly::constant_i64(int64_t c) {
  FlintPoly r;
  if (c != 0) fmpz_poly_set_si(P(r), c);
  return r;
}

FlintPoly FlintPoly::monomial(const Integer& c, uint64_t degree) {
  FlintPoly r;
  if (!c.is_zero()) {
    ScopedFmpz f(c);
    fmpz_poly_set_coeff_fmpz(P(r), static_cast<slong>(degree), f.get());
  }
  return r;
}

std::vector<Integer> FlintPoly::to_integers() const {
  const slong n = fmpz_poly_length(P(*this));
  std::vector<Integer> out(static_cast<std::size_t>(n));
  for (slong i = 0; i < n; ++i) fmpz_get_mpz(out[static_cast<std::size_t>(i)].get(), P(*this)->coeffs + i);
  return out;
}

Integer FlintPoly::coeff(uint64_t i) const {
  Integer z;
  if (i < length()) fmpz_get_mpz(z.get(), P(*this)->coeffs + i);
  return z;
}

bool FlintPoly::coeff_is_zero(uint64_t i) const {
  return i >= length() || fmpz_is_zero(P(*this)->coeffs + i);
}

void FlintPoly::set_coeff(uint64_t i, const Integer& c) {
  ScopedFmpz f(c);
  fmpz_poly_set_coeff_fmpz(P(*this), static_cast<slong>(i), f.get());
}

int64_t FlintPoly::degree() const noexcept { return fmpz_poly_degree(P(*this)); }
uint64_t FlintPoly::length() const noexcept { return static_cast<uint64_t>(fmpz_poly_length(P(*this))); }

Integer FlintPoly::leading_coeff() const {
  Integer z;
  if (length() > 0) fmpz_get_mpz(z.get(), fmpz_poly_lead(P(*this)));
  return z;
}

uint64_t FlintPoly::nonzero_terms() const noexcept {
  uint64_t t = 0;
  const slong n = fmpz_poly_length(P(*this));
  for (slong i = 0; i < n; ++i) t += fmpz_is_zero(P(*this)->coeffs + i) ? 0 : 1;
  return t;
}

double FlintPoly::log2_l1_norm() const {
  ScopedFmpz sum;
  const slong n = fmpz_poly_length(P(*this));
  for (slong i = 0; i < n; ++i) {
    const fmpz* c = P(*this)->coeffs + i;
    if (fmpz_sgn(c) >= 0) {
      fmpz_add(sum.get(), sum.get(), c);
    } else {
      fmpz_sub(sum.get(), sum.get(), c);
    }
  }
  return integer_from_fmpz(sum.get()).log2_abs();
}

uint64_t FlintPoly::max_bits() const noexcept {
  const slong b = fmpz_poly_max_bits(P(*this));
  return static_cast<uint64_t>(b < 0 ? -b : b);
}

Rational FlintPoly::eval_rational(const Rational& q) const {
  const slong n = fmpz_poly_length(P(*this));
  if (n == 0) return Rational();
  Rational v(integer_from_fmpz(fmpz_poly_lead(P(*this))));
  for (slong i = n - 1; i-- > 0;) {
    v *= q;
    v += Rational(integer_from_fmpz(P(*this)->coeffs + i));
  }
  return v;
}

FlintPoly FlintPoly::add(const FlintPoly& a, const FlintPoly& b) {
  FlintPoly r;
  fmpz_poly_add(P(r), P(a), P(b));
  return r;
}
void FlintPoly::add_in_place(const FlintPoly& b) {
  const slong lb = fmpz_poly_length(P(b));
  if (lb == 0) return;
  fmpz_poly_struct* a = P(*this);
  if (a == P(b)) {
    fmpz_poly_scalar_mul_ui(a, a, 2);
    return;
  }
  const slong la = fmpz_poly_length(a);
  fmpz_poly_fit_length(a, lb);
  for (slong j = 0; j < lb; ++j) {
    if (j < la) {
      fmpz_add(a->coeffs + j, a->coeffs + j, P(b)->coeffs + j);
    } else {
      fmpz_set(a->coeffs + j, P(b)->coeffs + j);
    }
  }
  if (lb > la) _fmpz_poly_set_length(a, lb);
  _fmpz_poly_normalise(a);
}
void FlintPoly::add_to_coeff(uint64_t i, const Integer& c) {
  if (c.is_zero()) return;
  fmpz_poly_struct* a = P(*this);
  const slong k = static_cast<slong>(i);
  const slong la = fmpz_poly_length(a);
  ScopedFmpz f(c);
  if (k >= la) {
    fmpz_poly_set_coeff_fmpz(a, k, f.get());
    return;
  }
  fmpz_add(a->coeffs + k, a->coeffs + k, f.get());
  if (k == la - 1) _fmpz_poly_normalise(a);
}
FlintPoly FlintPoly::sub(const FlintPoly& a, const FlintPoly& b) {
  FlintPoly r;
  fmpz_poly_sub(P(r), P(a), P(b));
  return r;
}
FlintPoly FlintPoly::neg(const FlintPoly& a) {
  FlintPoly r;
  fmpz_poly_neg(P(r), P(a));
  return r;
}
FlintPoly FlintPoly::mul(const FlintPoly& a, const FlintPoly& b) {
  FlintPoly r;
  fmpz_poly_mul(P(r), P(a), P(b));
  return r;
}

namespace {

constexpr double kEstimateThreshold = 1048576.0;              // 2^20 bytes
constexpr double kEstimateCap = 274877906944.0;               // 2^38 bytes

// The shared test of the power estimates: estimates below 1 MiB pass; above
// 256 GiB without an enabled single-result ceiling they are refused; the
// rest go to the budget's byte admission.
bool estimate_admitted(double bytes) {
  if (bytes < kEstimateThreshold) return true;
  if (bytes > kEstimateCap && !budget::result_cap().enabled) return false;
  const double clamped = bytes >= 1.8e19 ? 1.8e19 : bytes;
  return static_cast<bool>(budget::check_alloc_bytes(static_cast<uint64_t>(clamped)));
}

}  // namespace

namespace {

// The memory estimate of p^e in bytes (its coefficients' words), or nothing
// when the estimate refuses; 0 when there is nothing to estimate.
std::optional<double> pow_estimate(const FlintPoly& p, uint32_t e) {
  if (p.is_zero() || e < 2) return 0.0;
  const double t = static_cast<double>(p.nonzero_terms());
  const double d = static_cast<double>(p.degree());
  const double S = static_cast<double>(e) * d + 1.0;
  double U = 1.0;
  if (t >= 2) {
    for (double k = 1; k <= t - 1; ++k) {
      U = U * (static_cast<double>(e) + k) / k;
      if (S <= U) {
        U = S;
        break;
      }
    }
  }
  const double B = p.log2_l1_norm();
  const double eB = static_cast<double>(e) * B;
  if (eB > 2147483648.0) return std::nullopt;
  const double E1 = std::max(U, 1.0) * (std::ceil(eB / 64.0) * 8.0 + 8.0);
  if (!estimate_admitted(E1)) return std::nullopt;
  const double E2 = std::max(S, 1.0) * 8.0;
  if (!estimate_admitted(E2)) return std::nullopt;
  return E1;
}

// Results from this size on are built by stoppable products.
constexpr double kPolledPowBytes = 1 << 20;

}  // namespace

std::expected<std::optional<FlintPoly>, budget::BudgetError> FlintPoly::pow_or_stop(const FlintPoly& p, uint32_t e) {
  const std::optional<double> bytes = pow_estimate(p, e);
  if (!bytes) return std::nullopt;
  if (*bytes < kPolledPowBytes || p.nonzero_terms() < 2) return pow(p, e);
  // A large power is one long FLINT call: it runs in a child process that a
  // stop kills.
  if (auto s = budget::poll(); !s) return std::unexpected(s.error());
  FlintPoly r;
  if (auto s = poly_compute_or_stop(P(r), true, [&](fmpz_poly_struct* out) { fmpz_poly_pow(out, P(p), e); }); !s)
    return std::unexpected(s.error());
  return std::optional<FlintPoly>(std::move(r));
}

std::optional<FlintPoly> FlintPoly::pow_polled(const FlintPoly& p, uint32_t e) {
  auto r = pow_or_stop(p, e);
  if (!r) return std::nullopt;
  return std::move(*r);
}

std::optional<FlintPoly> FlintPoly::pow(const FlintPoly& p, uint32_t e) {
  if (!pow_estimate(p, e)) return std::nullopt;
  FlintPoly r;
  const int64_t d = p.degree();
  if (d >= 1 && e >= 2) {
    bool single = true;
    for (int64_t i = 0; i < d && single; ++i) single = fmpz_is_zero(P(p)->coeffs + i);
    const unsigned __int128 de = static_cast<unsigned __int128>(d) * e;
    if (single && de <= UINT64_MAX) {
      const uint64_t top = static_cast<uint64_t>(de);
      if (top >= (uint64_t{1} << 60) - 1)
        panic(fmt::format("coefficient index {} is past the largest addressable polynomial length", top));
      ScopedFmpz c;
      fmpz_pow_ui(c.get(), fmpz_poly_lead(P(p)), e);
      fmpz_poly_set_coeff_fmpz(P(r), static_cast<slong>(top), c.get());
      return r;
    }
  }
  fmpz_poly_pow(P(r), P(p), e);
  return r;
}

FlintPoly FlintPoly::div(const FlintPoly& a, const FlintPoly& b) {
  if (b.is_zero()) panic("attempt to divide a FlintPoly by the zero polynomial");
  FlintPoly r;
  fmpz_poly_div(P(r), P(a), P(b));
  return r;
}

PseudoDivRem FlintPoly::pseudo_divrem(const FlintPoly& a, const FlintPoly& b) {
  if (b.is_zero()) panic("attempt to pseudo-divide a FlintPoly by the zero polynomial");
  PseudoDivRem out;
  ulong d = 0;
  fmpz_poly_pseudo_divrem(P(out.quotient), P(out.remainder), &d, P(a), P(b));
  out.d = d;
  return out;
}

FlintPoly FlintPoly::gcd(const FlintPoly& a, const FlintPoly& b) {
  FlintPoly r;
  fmpz_poly_gcd(P(r), P(a), P(b));
  return r;
}

FlintPoly FlintPoly::derivative(const FlintPoly& a) {
  FlintPoly r;
  fmpz_poly_derivative(P(r), P(a));
  return r;
}

FlintPoly FlintPoly::divexact_scalar(const FlintPoly& a, const Integer& c) {
  FlintPoly r;
  ScopedFmpz f(c);
  fmpz_poly_scalar_divexact_fmpz(P(r), P(a), f.get());
  return r;
}

Integer FlintPoly::content() const {
  ScopedFmpz c;
  fmpz_poly_content(c.get(), P(*this));
  fmpz_abs(c.get(), c.get());
  return integer_from_fmpz(c.get());
}

bool operator==(const FlintPoly& a, const FlintPoly& b) noexcept { return fmpz_poly_equal(P(a), P(b)) != 0; }

std::string FlintPoly::to_string() const {
  std::string out;
  fmt_flint_poly(*this, out);
  return out;
}

namespace {

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    i += len;
  }
  return true;
}

}  // namespace

void fmt_flint_poly(const FlintPoly& poly, std::string& sink) {
  if (poly.is_zero()) {
    sink += "0";
    return;
  }
  char* text = fmpz_poly_get_str_pretty(P(poly), "x");
  if (text == nullptr) {
    sink += "0";
    return;
  }
  std::string_view view(text);
  sink += valid_utf8(view) ? view : std::string_view("<utf8-err>");
  flint_free(text);
}

namespace {

// An owned fmpz_poly_factor (only the factorisation here makes one), no
// factors until set, released when its owner goes.
class ScopedFmpzPolyFactor {
 public:
  ScopedFmpzPolyFactor() { fmpz_poly_factor_init(v_); }
  ScopedFmpzPolyFactor(const ScopedFmpzPolyFactor&) = delete;
  ScopedFmpzPolyFactor& operator=(const ScopedFmpzPolyFactor&) = delete;
  ~ScopedFmpzPolyFactor() { fmpz_poly_factor_clear(v_); }
  fmpz_poly_factor_struct* get() noexcept { return v_; }

 private:
  fmpz_poly_factor_t v_;
};

}  // namespace

Factored FlintPoly::factor_flint() const {
  Factored out;
  ScopedFmpzPolyFactor owned;
  fmpz_poly_factor_struct* const fac = owned.get();
  fmpz_poly_factor(fac, P(*this));
  fmpz_get_mpz(out.content.get(), &fac->c);
  out.factors.reserve(static_cast<std::size_t>(fac->num));
  for (slong i = 0; i < fac->num; ++i) {
    FlintPoly f;
    fmpz_poly_set(P(f), fac->p + i);
    out.factors.emplace_back(std::move(f), static_cast<uint32_t>(fac->exp[i]));
  }
  return out;
}

namespace {

// Below this degree FLINT's factoriser takes a few hundredths of a second
// at most (0.01 s for the product of (i + 1)·x − 1 over i < 40), less than
// the look below and a child would cost. Above it the recombination grows
// fast with the local factors and the leading coefficient: the product of
// (i + 1)·x − 1 over i < 70 takes 0.5 s, over i < 110 ten seconds.
constexpr slong kRecombinationDegree = 40;

// From this size in bits (the length times the largest coefficient's bits)
// the square-free decomposition alone runs for seconds (3 s for the 40th
// power of a product of 64 linear factors, degree 2560), so the whole
// factorisation goes to a child without the look below.
constexpr uint64_t kIsolatedBits = uint64_t{1} << 22;

bool too_large_to_factor_here(const fmpz_poly_struct* f) {
  const uint64_t length = static_cast<uint64_t>(fmpz_poly_length(f));
  const uint64_t bits = static_cast<uint64_t>(std::abs(fmpz_poly_max_bits(f)));
  return length > 1 && bits >= kIsolatedBits / length;
}

// Whether FLINT's factoriser will recombine many local factors (its van
// Hoeij stage, seconds on a few hundred of them): some square-free part of
// degree kRecombinationDegree or more has more than ten factors modulo the
// first small prime that keeps it square-free and its degree, or no such
// prime is found among the first sixty that keep its degree.
bool expects_recombination(const fmpz_poly_struct* f) {
  if (fmpz_poly_degree(f) < kRecombinationDegree) return false;
  ScopedFmpzPolyFactor sq;
  fmpz_poly_factor_squarefree(sq.get(), f);
  for (slong i = 0; i < sq.get()->num; ++i) {
    const fmpz_poly_struct* g = sq.get()->p + i;
    if (fmpz_poly_degree(g) < kRecombinationDegree) continue;
    // Primes dividing the leading coefficient drop the degree and are
    // passed over without a reduction (a product of linear factors scaled
    // to integers has a leading coefficient divisible by every small prime).
    const fmpz* lead = g->coeffs + g->length - 1;
    bool seen = false;
    ulong p = 2;
    for (int tries = 0, examined = 0; tries < 60 && examined < 4096; ++examined, p = n_nextprime(p, 1)) {
      if (fmpz_fdiv_ui(lead, p) == 0) continue;
      ++tries;
      nmod_poly_t r, d;
      nmod_poly_init(r, p);
      nmod_poly_init(d, p);
      fmpz_poly_get_nmod_poly(r, g);
      bool usable = r->length == g->length;
      if (usable) {
        nmod_poly_derivative(d, r);
        nmod_poly_gcd(d, d, r);
        usable = nmod_poly_degree(d) == 0;
      }
      slong count = 0;
      if (usable) {
        nmod_poly_factor_t fac;
        nmod_poly_factor_init(fac);
        nmod_poly_factor(fac, r);
        count = fac->num;
        nmod_poly_factor_clear(fac);
      }
      nmod_poly_clear(r);
      nmod_poly_clear(d);
      if (!usable) continue;
      if (count > 10) return true;
      seen = true;
      break;
    }
    // No prime showed the local factors: the factorisation may recombine
    // many of them, so it is taken as one that does.
    if (!seen) return true;
  }
  return false;
}

std::string factored_text(const Factored& f) {
  std::string out;
  char* c = mpz_get_str(nullptr, 16, f.content.get());
  out += c;
  out += '\n';
  flint_free(c);
  for (const auto& [g, m] : f.factors) {
    out += std::to_string(m);
    out += ' ';
    char* t = fmpz_poly_get_str(raw(g));
    out += t;
    flint_free(t);
    out += '\n';
  }
  return out;
}

std::optional<Factored> factored_from_text(const std::string& text) {
  Factored out;
  std::size_t at = text.find('\n');
  if (at == std::string::npos) return std::nullopt;
  if (mpz_set_str(out.content.get(), text.substr(0, at).c_str(), 16) != 0) return std::nullopt;
  ++at;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return std::nullopt;
    const std::size_t space = text.find(' ', at);
    if (space == std::string::npos || space > end) return std::nullopt;
    const uint32_t m = static_cast<uint32_t>(std::stoul(text.substr(at, space - at)));
    FlintPoly g;
    if (fmpz_poly_set_str(raw(g), text.substr(space + 1, end - space - 1).c_str()) != 0) return std::nullopt;
    out.factors.emplace_back(std::move(g), m);
    at = end + 1;
  }
  return out;
}

}  // namespace

std::expected<Factored, budget::BudgetError> FlintPoly::factor_flint_or_stop() const {
  if (auto s = budget::poll(); !s) return std::unexpected(s.error());
  if (!too_large_to_factor_here(P(*this)) && !expects_recombination(P(*this))) return factor_flint();
  const IsolatedRun run = run_isolated([this] { return factored_text(factor_flint()); });
  if (run.outcome == IsolatedRun::Outcome::Stopped) return std::unexpected(*run.refusal);
  if (run.outcome == IsolatedRun::Outcome::OutOfMemory) throw std::bad_alloc();
  if (run.outcome == IsolatedRun::Outcome::Done) {
    if (auto f = factored_from_text(run.output)) return std::move(*f);
  }
  // No child could be started, or it failed otherwise: the direct call.
  return factor_flint();
}

std::optional<Factored> FlintPoly::factor_flint_polled() const {
  auto r = factor_flint_or_stop();
  if (!r) return std::nullopt;
  return std::move(*r);
}

bool factor_less(const FlintPoly& a, uint32_t ma, const FlintPoly& b, uint32_t mb) {
  const uint64_t la = a.length();
  const uint64_t lb = b.length();
  if (la != lb) return la < lb;
  for (uint64_t i = la; i-- > 0;) {
    const int c = fmpz_cmp(raw(a)->coeffs + i, raw(b)->coeffs + i);
    if (c != 0) return c < 0;
  }
  return ma < mb;
}

}  // namespace tessaryn::flint
