#include "cad/resultant.h"

#include <flint/fmpz_poly.h>
#include <flint/nmod_poly.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <vector>

#include "budget/budget.h"
#include "flint/fmpz_bridge.h"
#include "flint/nmod_poly_owner.h"
#include "flint/poly_raw.h"

namespace tessaryn::cad {

namespace {

uint32_t exp_at(const poly::Exponents& e, std::size_t i) { return i < e.size() ? e[i] : 0; }

// The coefficients of p in variable k, each a polynomial in the other one.
std::vector<flint::FlintPoly> coefficients_in(const poly::MultiPoly& p, std::size_t k) {
  std::vector<flint::FlintPoly> c;
  for (const poly::Term& t : p.terms) {
    const uint32_t i = exp_at(t.exp, k);
    if (c.size() <= i) c.resize(i + 1);
    c[i].set_coeff(exp_at(t.exp, 1 - k), t.coeff);
  }
  return c;
}

// The bit length of the sum of the absolute values of the coefficients.
std::size_t l1_bits(const poly::MultiPoly& p) {
  Integer sum(0);
  for (const poly::Term& t : p.terms) sum += t.coeff.abs();
  return sum.bit_length();
}

// The largest degree of the coefficients.
uint64_t degree_of(const std::vector<flint::FlintPoly>& c) {
  int64_t d = 0;
  for (const flint::FlintPoly& q : c) d = std::max<int64_t>(d, q.degree());
  return static_cast<uint64_t>(d);
}

constexpr std::size_t kPointsPerPoll = 64;

// The values of q at the points: a constant copied, a short polynomial by
// Horner's rule at each point, a long one by the subproduct tree.
void evaluate_at(std::vector<mp_limb_t>& out, const nmod_poly_struct* q, const std::vector<mp_limb_t>& xs) {
  const auto n = static_cast<slong>(xs.size());
  if (q->length <= 1) {
    std::fill(out.begin(), out.end(), q->length == 0 ? 0 : q->coeffs[0]);
  } else if (q->length < 64) {
    nmod_poly_evaluate_nmod_vec_iter(out.data(), q, xs.data(), n);
  } else {
    nmod_poly_evaluate_nmod_vec_fast(out.data(), q, xs.data(), n);
  }
}

}  // namespace

std::expected<poly::TermMap, ModularResultantStop> modular_resultant(const poly::MultiPoly& a,
                                                                     const poly::MultiPoly& b, std::size_t k) {
  if (a.vars.size() != 2 || b.vars != a.vars || k > 1) return std::unexpected(ModularResultantStop::Unsupported);
  const std::vector<flint::FlintPoly> ca = coefficients_in(a, k), cb = coefficients_in(b, k);
  if (ca.size() < 2 || cb.size() < 2) return std::unexpected(ModularResultantStop::Unsupported);
  const std::size_t da = ca.size() - 1, db = cb.size() - 1;
  // The degree of the resultant in the other variable, and a bound on its
  // coefficients: the Sylvester determinant is a signed sum of products of
  // one entry per row, so each coefficient is at most the product of the
  // rows' l1 norms, ||a||_1^db · ||b||_1^da < 2^bits.
  const uint64_t degree = da * degree_of(cb) + db * degree_of(ca);
  const std::size_t bits = db * l1_bits(a) + da * l1_bits(b);
  const auto points = static_cast<slong>(degree + 1);

  flint::FlintPoly result;
  flint::ScopedFmpz modulus(1);
  std::vector<mp_limb_t> xs(points), ys(points);
  std::vector<std::vector<mp_limb_t>> va(da + 1, std::vector<mp_limb_t>(points)),
      vb(db + 1, std::vector<mp_limb_t>(points));
  mp_limb_t p = UWORD(1) << 62;
  while (fmpz_bits(modulus.get()) < bits + 2) {
    if (budget::stop_requested()) return std::unexpected(ModularResultantStop::Stopped);
    p = n_nextprime(p, 1);
    flint::NmodPolyArray pa(da + 1, p), pb(db + 1, p);
    for (std::size_t i = 0; i <= da; ++i) fmpz_poly_get_nmod_poly(pa[i], flint::raw(ca[i]));
    for (std::size_t i = 0; i <= db; ++i) fmpz_poly_get_nmod_poly(pb[i], flint::raw(cb[i]));
    // A prime dividing a leading coefficient would lower a degree.
    if (nmod_poly_is_zero(pa[da]) || nmod_poly_is_zero(pb[db])) continue;
    // Points where neither leading coefficient vanishes (at most their
    // degrees are skipped).
    mp_limb_t x = 0;
    for (slong j = 0; j < points; ++x) {
      if (nmod_poly_evaluate_nmod(pa[da], x) == 0 || nmod_poly_evaluate_nmod(pb[db], x) == 0) continue;
      xs[j++] = x;
    }
    for (std::size_t i = 0; i <= da; ++i) evaluate_at(va[i], pa[i], xs);
    for (std::size_t i = 0; i <= db; ++i) evaluate_at(vb[i], pb[i], xs);
    flint::ScopedNmodPoly fa(p), fb(p);
    for (slong j = 0; j < points; ++j) {
      if (j % kPointsPerPoll == kPointsPerPoll - 1 && budget::stop_requested(kPointsPerPoll)) {
        return std::unexpected(ModularResultantStop::Stopped);
      }
      for (std::size_t i = 0; i <= da; ++i) nmod_poly_set_coeff_ui(fa.get(), static_cast<slong>(i), va[i][j]);
      for (std::size_t i = 0; i <= db; ++i) nmod_poly_set_coeff_ui(fb.get(), static_cast<slong>(i), vb[i][j]);
      ys[j] = nmod_poly_resultant(fa.get(), fb.get());
    }
    flint::ScopedNmodPoly image(p);
    nmod_poly_interpolate_nmod_vec_fast(image.get(), xs.data(), ys.data(), points);
    fmpz_poly_CRT_ui(flint::raw(result), flint::raw(result), modulus.get(), image.get(), 1);
    fmpz_mul_ui(modulus.get(), modulus.get(), p);
  }
  poly::TermMap out;
  for (int64_t j = 0; j <= result.degree(); ++j) {
    if (result.coeff_is_zero(static_cast<uint64_t>(j))) continue;
    poly::Exponents e;
    if (j > 0) e.push_back(static_cast<uint32_t>(j));
    out.push_back(poly::Term{std::move(e), result.coeff(static_cast<uint64_t>(j))});
  }
  return out;
}

}  // namespace tessaryn::cad
