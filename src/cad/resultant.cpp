#include "cad/resultant.h"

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

// The remaining variables (all but k) packed into one, t: variable i
// becomes t^weight[i] (Kronecker), weight[k] = 0.
struct Packing {
  std::vector<uint64_t> weight;
  std::vector<uint64_t> radix;  // per variable, 0 for k
};

uint64_t packed_exponent(const poly::Exponents& e, const Packing& pk) {
  uint64_t t = 0;
  for (std::size_t i = 0; i < e.size(); ++i) t += e[i] * pk.weight[i];
  return t;
}

// The coefficients of p in variable k, each a polynomial in t.
std::vector<flint::FlintPoly> coefficients_in(const poly::MultiPoly& p, std::size_t k, const Packing& pk) {
  std::vector<flint::FlintPoly> c;
  for (const poly::Term& t : p.terms) {
    const uint32_t i = exp_at(t.exp, k);
    if (c.size() <= i) c.resize(i + 1);
    c[i].set_coeff(packed_exponent(t.exp, pk), t.coeff);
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
// The most evaluation points (the packed degree of the resultant plus one);
// larger resultants are left to FLINT.
constexpr uint64_t kMaxPoints = uint64_t{1} << 16;
constexpr slong kBlock = 1024;

// The values of q at the points: a constant copied, a short polynomial by
// Horner's rule at each point, a long one by the subproduct tree.
void evaluate_at(std::vector<mp_limb_t>& out, const nmod_poly_struct* q, const mp_limb_t* xs, slong n) {
  if (q->length <= 1) {
    std::fill(out.begin(), out.begin() + n, q->length == 0 ? 0 : q->coeffs[0]);
  } else if (q->length < 64) {
    nmod_poly_evaluate_nmod_vec_iter(out.data(), q, xs, n);
  } else {
    nmod_poly_evaluate_nmod_vec_fast(out.data(), q, xs, n);
  }
}

}  // namespace

std::expected<poly::TermMap, ModularResultantStop> modular_resultant(const poly::MultiPoly& a,
                                                                     const poly::MultiPoly& b, std::size_t k) {
  const std::size_t nv = a.vars.size();
  if (nv < 2 || b.vars != a.vars || k >= nv) return std::unexpected(ModularResultantStop::unsupported());
  const uint64_t dka = poly::MultiPoly::degree_in(a, k), dkb = poly::MultiPoly::degree_in(b, k);
  if (dka < 1 || dkb < 1) return std::unexpected(ModularResultantStop::unsupported());
  // The resultant's degree in variable i is at most
  // deg_k(a)·deg_i(b) + deg_k(b)·deg_i(a); the radix one more keeps the
  // packing one-to-one on it, on a and b and on their leading coefficients
  // in k, so that packing commutes with taking the resultant.
  Packing pk{std::vector<uint64_t>(nv, 0), std::vector<uint64_t>(nv, 0)};
  uint64_t span = 1;
  for (std::size_t i = 0; i < nv; ++i) {
    if (i == k) continue;
    pk.weight[i] = span;
    pk.radix[i] = dka * poly::MultiPoly::degree_in(b, i) + dkb * poly::MultiPoly::degree_in(a, i) + 1;
    if (pk.radix[i] > kMaxPoints || span * pk.radix[i] > kMaxPoints) {
      return std::unexpected(ModularResultantStop::unsupported());
    }
    span *= pk.radix[i];
  }
  const std::vector<flint::FlintPoly> ca = coefficients_in(a, k, pk), cb = coefficients_in(b, k, pk);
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
  // The coefficients' values at one block of points (blocks bound the
  // memory when a degree in k is large).
  const slong block = std::min<slong>(points, kBlock);
  std::vector<std::vector<mp_limb_t>> va(da + 1, std::vector<mp_limb_t>(block)),
      vb(db + 1, std::vector<mp_limb_t>(block));
  mp_limb_t p = UWORD(1) << 62;
  while (fmpz_bits(modulus.get()) < bits + 2) {
    if (auto r = budget::poll(); !r) return std::unexpected(ModularResultantStop::stopped(r.error()));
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
    flint::ScopedNmodPoly fa(p), fb(p);
    for (slong j0 = 0; j0 < points; j0 += block) {
      const slong n = std::min(block, points - j0);
      for (std::size_t i = 0; i <= da; ++i) evaluate_at(va[i], pa[i], xs.data() + j0, n);
      for (std::size_t i = 0; i <= db; ++i) evaluate_at(vb[i], pb[i], xs.data() + j0, n);
      for (slong j = 0; j < n; ++j) {
        if (j % kPointsPerPoll == kPointsPerPoll - 1)
          if (auto r = budget::poll(kPointsPerPoll); !r) return std::unexpected(ModularResultantStop::stopped(r.error()));
        for (std::size_t i = 0; i <= da; ++i) nmod_poly_set_coeff_ui(fa.get(), static_cast<slong>(i), va[i][j]);
        for (std::size_t i = 0; i <= db; ++i) nmod_poly_set_coeff_ui(fb.get(), static_cast<slong>(i), vb[i][j]);
        ys[j0 + j] = nmod_poly_resultant(fa.get(), fb.get());
      }
    }
    flint::ScopedNmodPoly image(p);
    nmod_poly_interpolate_nmod_vec_fast(image.get(), xs.data(), ys.data(), points);
    fmpz_poly_CRT_ui(flint::raw(result), flint::raw(result), modulus.get(), image.get(), 1);
    fmpz_mul_ui(modulus.get(), modulus.get(), p);
  }
  // Unpacked over the remaining variables, in ascending order.
  poly::TermMap out;
  for (int64_t j = 0; j <= result.degree(); ++j) {
    if (result.coeff_is_zero(static_cast<uint64_t>(j))) continue;
    poly::Exponents e;
    uint64_t t = static_cast<uint64_t>(j);
    for (std::size_t i = 0; i < nv; ++i) {
      if (i == k) continue;
      e.push_back(static_cast<uint32_t>(t % pk.radix[i]));
      t /= pk.radix[i];
    }
    while (!e.empty() && e.back() == 0) e.pop_back();
    out.push_back(poly::Term{std::move(e), result.coeff(static_cast<uint64_t>(j))});
  }
  std::sort(out.begin(), out.end(), [](const poly::Term& x, const poly::Term& y) { return x.exp < y.exp; });
  return out;
}

}  // namespace tessaryn::cad
