// The coordinate face of NumberField: elements as rational coordinate
// vectors, reduced modulo the field's modulus.

#include <antic/nf_elem.h>

#include <optional>
#include <span>
#include <vector>

#include "nfield/antic.h"
#include "nfield/field.h"
#include "poly/ratunipoly.h"

namespace tessaryn::numfield {

bool NumberField::is_proved_field() const noexcept { return rec_->nf.has_value(); }

const std::vector<Rational>& NumberField::modulus() const noexcept { return rec_->modulus; }

// Keeps the remainder of the division: modulo x^2 - 2, the coordinates 0, 0, 0, 1 (x^3) become 0,
// 2 (2x).
std::vector<Rational> NumberField::reduce(std::span<const Rational> a) const {
  return qgcd::div_rem(a, rec_->modulus).second;
}

std::vector<Rational> NumberField::add(std::span<const Rational> a, std::span<const Rational> b) const {
  return reduce(qgcd::add(a, b));
}

std::vector<Rational> NumberField::sub(std::span<const Rational> a, std::span<const Rational> b) const {
  return reduce(qgcd::sub(a, b));
}

// With an antic context the product is reduced by antic; an unchecked field has none and
// multiplies polynomials before dividing by the modulus. Modulo x^2 - 2, (1 + x)^2 gives 3, 2
// either way.
std::vector<Rational> NumberField::mul(std::span<const Rational> a, std::span<const Rational> b) const {
  if (rec_->nf) {
    const ScopedNfElem x(*rec_->nf, a), y(*rec_->nf, b);
    ScopedNfElem r(*rec_->nf);
    nf_elem_mul(r.get(), x.get(), y.get(), rec_->nf->get());
    return r.coordinates();
  }
  return reduce(qgcd::mul(a, b));
}

std::vector<Rational> NumberField::neg(std::span<const Rational> a) const { return reduce(qgcd::neg(a)); }

std::vector<Rational> NumberField::from_i64(int64_t n) const {
  return reduce(std::vector<Rational>{Rational(Integer(static_cast<long>(n)))});
}

std::vector<Rational> NumberField::coords_of(const Rational& c) const { return reduce(std::vector<Rational>{c}); }

// Looks at the coordinates as given, with no modulus: an unreduced multiple of the modulus, such
// as -2, 0, 1 for x^2 - 2, does not count as zero.
bool NumberField::is_zero(std::span<const Rational> a) { return qgcd::is_zero(a); }

std::optional<std::vector<Rational>> NumberField::inverse(std::span<const Rational> a) const {
  if (rec_->nf) {
    const ScopedNfElem x(*rec_->nf, a);
    // Zero has no inverse, so it must be caught before nf_elem_inv. Testing the antic element also
    // catches input that only reduces to zero.
    if (nf_elem_is_zero(x.get(), rec_->nf->get())) return std::nullopt;
    ScopedNfElem r(*rec_->nf);
    nf_elem_inv(r.get(), x.get(), rec_->nf->get());
    return r.coordinates();
  }
  return qgcd::inverse_mod(a, rec_->modulus);
}

// Column v holds the coordinates of x times the v-th basis power. Modulo x^2 - 2, the element 1, 1
// has columns (1, 1) and (2, 1).
std::vector<std::vector<Rational>> NumberField::mul_matrix(std::span<const Rational> x) const {
  const std::size_t n = static_cast<std::size_t>(rec_->degree);
  if (n < 1) return {{qgcd::coeff(reduce(x), 0)}};
  const std::vector<Rational> xr = reduce(x);
  std::vector<std::vector<Rational>> M(n, std::vector<Rational>(n));
  for (std::size_t v = 0; v < n; ++v) {
    std::vector<Rational> e(v + 1);
    e.back() = Rational(1, 1);
    const std::vector<Rational> p = mul(xr, e);
    // The product may come without trailing zeros and be shorter than n, hence coeff instead of
    // direct indexing.
    for (std::size_t k = 0; k < n; ++k) M[k][v] = qgcd::coeff(p, static_cast<long>(k));
  }
  return M;
}

// Sums the diagonal of the multiplication matrix: for 1, 1 modulo x^2 - 2 that is 1 + 1 = 2.
Rational NumberField::trace(std::span<const Rational> x) const {
  Rational t;
  const auto M = mul_matrix(x);
  for (std::size_t i = 0; i < M.size(); ++i) t += M[i][i];
  return t;
}

}  // namespace tessaryn::numfield
