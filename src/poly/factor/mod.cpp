#include "poly/factor/mod.h"

#include <flint/nmod_poly.h>
#include <flint/ulong_extras.h>

#include <algorithm>

#include "budget/budget.h"
#include "flint/nmod_poly_owner.h"
#include "flint/thread_cleanup.h"

namespace tessaryn::factor_mod {

namespace {

// An owned nmod_poly_factor (only this file factors over F_p with FLINT),
// no factors until set, released when its owner goes.
class ScopedNmodPolyFactor {
 public:
  ScopedNmodPolyFactor() { nmod_poly_factor_init(v_); }
  ScopedNmodPolyFactor(const ScopedNmodPolyFactor&) = delete;
  ScopedNmodPolyFactor& operator=(const ScopedNmodPolyFactor&) = delete;
  ~ScopedNmodPolyFactor() { nmod_poly_factor_clear(v_); }
  nmod_poly_factor_struct* get() noexcept { return v_; }

 private:
  nmod_poly_factor_t v_;
};

}  // namespace

using poly::FactorError;

std::expected<ModPFactorization, FactorError> factor_univariate_mod_p(std::span<const int64_t> coeffs, uint64_t p) {
  budget::refusal_slot().reset();
  if (p < 2 || n_is_prime(p) == 0) return std::unexpected(FactorError::Kind::NonPrimeModulus);
  std::vector<uint64_t> residues(coeffs.size());
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    const __int128 m = static_cast<__int128>(p);
    __int128 r = static_cast<__int128>(coeffs[i]) % m;
    if (r < 0) r += m;
    residues[i] = static_cast<uint64_t>(r);
  }
  std::size_t len = residues.size();
  while (len > 0 && residues[len - 1] == 0) --len;
  if (len == 0) return std::unexpected(FactorError::Kind::ZeroPolynomial);
  const uint64_t d = len - 1;
  const uint64_t bytes = d + 1 > UINT64_MAX / 128 ? UINT64_MAX : (d + 1) * 128;
  if (budget::CheckResult r = budget::check_alloc_bytes(bytes); !r) {
    budget::refusal_slot() = r.error();
    return std::unexpected(FactorError::Kind::FlintFailure);
  }
  // FLINT's factoriser cannot be interrupted: poll the budget once before.
  if (budget::stop_requested()) return std::unexpected(FactorError::Kind::FlintFailure);
  flint::register_thread_cleanup();
  flint::ScopedNmodPoly f(p);
  for (std::size_t i = 0; i < len; ++i) nmod_poly_set_coeff_ui(f.get(), static_cast<slong>(i), residues[i]);
  ScopedNmodPolyFactor owned;
  nmod_poly_factor_struct* const fac = owned.get();
  nmod_poly_factor(fac, f.get());
  ModPFactorization out;
  out.unit = residues[d];
  out.modulus = p;
  for (slong i = 0; i < fac->num; ++i) {
    const nmod_poly_struct* g = fac->p + i;
    std::vector<uint64_t> c(static_cast<std::size_t>(nmod_poly_length(g)));
    for (std::size_t j = 0; j < c.size(); ++j) c[j] = nmod_poly_get_coeff_ui(g, static_cast<slong>(j));
    out.factors.emplace_back(std::move(c), static_cast<uint32_t>(fac->exp[i]));
  }
  std::stable_sort(out.factors.begin(), out.factors.end(), [](const auto& a, const auto& b) {
    if (a.first.size() != b.first.size()) return a.first.size() < b.first.size();
    for (std::size_t i = a.first.size(); i-- > 0;)
      if (a.first[i] != b.first[i]) return a.first[i] < b.first[i];
    return a.second < b.second;
  });
  return out;
}

}  // namespace tessaryn::factor_mod
