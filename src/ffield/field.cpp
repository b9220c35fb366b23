/*
 * Makes the shared field records and answers the handles' questions from them. The factories check
 * their input first and build the record last: a prime field only stores p, while both extension
 * routes go through extension_record, where FLINT fills a context and the modulus is read back
 * from it. Handles see the record as const from then on. The element helpers work on plain
 * coefficient lists, lowest degree first, and take p and k from the record.
 */
#include "ffield/field.h"

#include <flint/fq_nmod.h>
#include <flint/ulong_extras.h>

#include <memory>

#include <fmt/format.h>

#include "flint/fmpz_bridge.h"
#include "flint/nmod_mat.h"
#include "flint/nmod_poly_owner.h"
#include "flint/thread_cleanup.h"

namespace tessaryn::ffield {

struct FiniteField::Record {
  std::vector<uint64_t> modulus;  // empty for a prime field
  std::string variable = "a";
  uint64_t p = 0;
  uint32_t k = 1;
  fq_nmod_ctx_struct* ctx = nullptr;  // present exactly when k > 1

  // A copied record would hold the same ctx, and both destructors would clear it.
  Record() = default;
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  ~Record() {
    if (ctx != nullptr) {
      // The clear releases what FLINT allocated inside the context; the delete then frees the
      // struct itself, which came from make_unique.
      fq_nmod_ctx_clear(ctx);
      delete ctx;
    }
  }
};

namespace {

// The record of GF(p^k) with the context that `init` makes in place; reads
// the context's modulus back as the record's defining polynomial. The
// record owns the context as soon as it is made, so nothing leaks when a
// later step fails.
template <class Init>
std::shared_ptr<FiniteField::Record> extension_record(uint64_t p, uint32_t k, Init&& init) {
  auto r = std::make_shared<FiniteField::Record>();
  r->p = p;
  r->k = k;
  auto ctx = std::make_unique<fq_nmod_ctx_struct>();
  init(ctx.get());
  // Ownership moves only after init has filled the context, because ~Record clears whatever ctx
  // points to and must not meet an uninitialised one.
  r->ctx = ctx.release();
  r->modulus = flint_fq::modulus_coefficients(r->ctx);
  return r;
}

// The refusal of a characteristic p that is not prime, asked for in degree
// k: a prime power p = r^e (r prime, e >= 2) is named as the field GF(r^(e*k))
// the caller most likely meant.
FiniteFieldError characteristic_refusal(uint64_t p, uint64_t k) {
  // Largest exponent first: p = r^e with r prime has no representation with
  // a larger exponent, and every smaller one has a composite root.
  for (uint64_t e = 63; e >= 2; --e) {
    // n_root rounds down, so n_pow(r, e) cannot overflow and equals p only for an exact power. For
    // p = 64 the exponents 63 to 7 give root 1 and are skipped, then e = 6 gives r = 2.
    const uint64_t r = n_root(p, e);
    if (r >= 2 && n_pow(r, e) == p && n_is_prime(r) != 0) return FiniteFieldError::NotPrime{std::to_string(p), r, e, k};
  }
  // Reached for 0, 1 and numbers such as 12 or 36 = 6^2, whose root is composite; root stays 0 and
  // selects the plain message.
  return FiniteFieldError::NotPrime{std::to_string(p)};
}

}  // namespace

std::expected<FiniteField, FiniteFieldError> FiniteField::prime(uint64_t p) {
  if (p <= 1 || n_is_prime(p) == 0) return std::unexpected(characteristic_refusal(p, 1));
  auto r = std::make_shared<Record>();
  // The defaults k = 1, empty modulus and null ctx already describe a prime field.
  r->p = p;
  return FiniteField(std::move(r));
}

std::expected<FiniteField, FiniteFieldError> FiniteField::create(uint64_t p, uint32_t k) {
  if (k < 1 || k > kMaxExtensionDegree) return std::unexpected(FiniteFieldError::DegreeOutOfRange{k});
  if (p <= 1 || n_is_prime(p) == 0) return std::unexpected(characteristic_refusal(p, k));
  auto base = prime(p);
  if (!base || k == 1) return base;
  flint::register_thread_cleanup();
  flint::ScopedFmpz pz;
  fmpz_set_ui(pz.get(), p);
  // The Conway polynomial when FLINT has one; otherwise FLINT's choice from
  // a freshly seeded generator, the same for every call with (p, k).
  return FiniteField(extension_record(
      p, k, [&](fq_nmod_ctx_struct* ctx) { fq_nmod_ctx_init(ctx, pz.get(), static_cast<slong>(k), "a"); }));
}

std::expected<FiniteField, FiniteFieldError> FiniteField::with_defining_polynomial(
    uint64_t p, std::span<const uint64_t> coeffs) {
  auto base = prime(p);
  if (!base) return base;
  std::vector<uint64_t> c(coeffs.begin(), coeffs.end());
  // Reduction has to precede trimming, since it can lower the degree: mod 7, {3, 1, 7} becomes {3,
  // 1, 0}, then {3, 1}, and so d = 1.
  for (auto& v : c) v %= p;
  while (!c.empty() && c.back() == 0) c.pop_back();
  // An empty list, the zero polynomial, gives d = -1, hence the signed type.
  const int64_t d = static_cast<int64_t>(c.size()) - 1;
  if (d <= 0)
    return std::unexpected(FiniteFieldError::BadDefiningPolynomial{
        fmt::format("degree {} after reduction mod {}; a defining polynomial must have degree >= 1", d, p)});
  if (d > static_cast<int64_t>(kMaxExtensionDegree))
    return std::unexpected(FiniteFieldError::DegreeOutOfRange{static_cast<uint64_t>(d)});
  if (d == 1) return base;
  const uint64_t lead = c.back();
  // Requiring a monic polynomial matters to same_field, which compares moduli coefficient by
  // coefficient. Mod 5, {1, 0, 3} is refused with lead 3; multiplied by the inverse 2 it becomes
  // {2, 0, 1}.
  if (lead != 1)
    return std::unexpected(FiniteFieldError::BadDefiningPolynomial{fmt::format(
        "leading coefficient is {}, not 1; scale the polynomial by the inverse of {} mod {} to make it monic", lead,
        lead, p)});
  flint::register_thread_cleanup();
  flint::ScopedNmodPoly poly(p);
  for (std::size_t i = 0; i < c.size(); ++i) nmod_poly_set_coeff_ui(poly.get(), static_cast<slong>(i), c[i]);
  if (nmod_poly_is_irreducible(poly.get()) == 0) {
    return std::unexpected(FiniteFieldError::BadDefiningPolynomial{fmt::format(
        "{} is reducible over GF({}); the quotient ring would have zero divisors", format_polynomial(c, "x"), p)});
  }
  // The narrowing cast is exact, as d is between 2 and 64 here.
  return FiniteField(extension_record(p, static_cast<uint32_t>(d), [&](fq_nmod_ctx_struct* ctx) {
    fq_nmod_ctx_init_modulus(ctx, poly.get(), "a");
  }));
}

uint64_t FiniteField::characteristic() const noexcept { return r_->p; }
uint32_t FiniteField::degree() const noexcept { return r_->k; }
// The reference points into the shared record, so it lasts only while some handle to that record
// exists. The same holds for the name and the context pointer below.
const std::vector<uint64_t>& FiniteField::defining_polynomial() const noexcept { return r_->modulus; }
std::string_view FiniteField::variable_name() const noexcept { return r_->variable; }
const void* FiniteField::flint_context() const noexcept { return r_->ctx; }

std::optional<unsigned __int128> FiniteField::order() const noexcept {
  unsigned __int128 q = 1;
  const unsigned __int128 p = r_->p;
  for (uint32_t i = 0; i < r_->k; ++i) {
    // Dividing first detects the overflow before the product can wrap. With p = 5, q reaches 5^55
    // and the next step returns none.
    if (q > ~static_cast<unsigned __int128>(0) / p) return std::nullopt;
    q *= p;
  }
  return q;
}

std::optional<GfElement> FiniteField::generator() const {
  if (is_prime_field()) return std::nullopt;
  // Already normalised, because k is at least 2 here.
  return GfElement{0, 1};
}

std::expected<GfElement, FiniteFieldError> FiniteField::element_from_coeffs(std::span<const uint64_t> coeffs) const {
  // The raw length counts, before trimming: {1, 0, 0, 0} is refused in GF(2^3) although its value
  // is 1.
  if (coeffs.size() > r_->k) return std::unexpected(FiniteFieldError::MalformedElement{coeffs.size(), r_->k});
  GfElement e = reduce_coeffs(coeffs);
  while (!e.empty() && e.back() == 0) e.pop_back();
  return e;
}

std::vector<uint64_t> FiniteField::reduce_coeffs(std::span<const uint64_t> coeffs) const {
  std::vector<uint64_t> out(coeffs.begin(), coeffs.end());
  for (auto& v : out) v %= r_->p;
  return out;
}

std::string FiniteField::format_polynomial(std::span<const uint64_t> coeffs, std::string_view variable) {
  std::string out;
  // The test reads i before decrementing it, so the unsigned index stops after 0 and an empty list
  // runs no step.
  for (std::size_t i = coeffs.size(); i-- > 0;) {
    const uint64_t c = coeffs[i];
    if (c == 0) continue;
    if (!out.empty()) out += " + ";
    if (i == 0) {
      out += std::to_string(c);
    } else if (i == 1) {
      // A coefficient 1 is left out except in the constant term: {1, 1, 0, 1} in x gives "x^3 + x
      // + 1".
      out += c == 1 ? std::string(variable) : fmt::format("{}*{}", c, variable);
    } else {
      out += c == 1 ? fmt::format("{}^{}", variable, i) : fmt::format("{}*{}^{}", c, variable, i);
    }
  }
  return out.empty() ? "0" : out;
}

std::string FiniteField::render_element(const GfElement& e) const {
  if (is_prime_field()) return e.empty() ? "0" : std::to_string(e[0]);
  return format_polynomial(e, r_->variable);
}

bool FiniteField::same_field(const FiniteField& other) const noexcept {
  if (r_ == other.r_) return true;
  // Separate calls with equal arguments make separate records, so contents decide when the
  // pointers differ. For two prime fields both moduli are empty and p settles it.
  return r_->p == other.r_->p && r_->k == other.r_->k && r_->modulus == other.r_->modulus;
}

std::string FiniteField::text() const {
  std::string s;
  fmt_field(*this, s);
  return s;
}

// Appends to the sink and keeps its contents. The modulus is not written, so equal texts do not
// prove equal fields.
void fmt_field(const FiniteField& field, std::string& sink) {
  if (field.degree() == 1) {
    fmt::format_to(std::back_inserter(sink), "GF({})", field.characteristic());
  } else {
    fmt::format_to(std::back_inserter(sink), "GF({}^{})", field.characteristic(), field.degree());
  }
}

GfElement element_of_number(const FiniteField& field, unsigned __int128 t) {
  const uint64_t p = field.characteristic();
  GfElement e;
  // The last digit pushed is the leading one and so non-zero, which leaves nothing to trim. For p
  // = 3, t = 5 gives {2, 1}, the element a + 2; t = 0 gives the empty list. The bound t < q is the
  // caller's to keep, since a larger t can yield more than k digits.
  for (unsigned __int128 c = t; c != 0; c /= p) e.push_back(static_cast<uint64_t>(c % p));
  return e;
}

}  // namespace tessaryn::ffield
