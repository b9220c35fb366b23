#include "poly/factor/mod.h"

#include <flint/nmod_poly.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "budget/budget.h"
#include "flint/isolated.h"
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

using Factors = std::vector<std::pair<std::vector<uint64_t>, uint32_t>>;

// From this degree on, FLINT's factoriser (a single call of seconds on a
// large input, with no hook to poll from) runs in a child process that a
// budget stop ends; below it the call takes a few milliseconds at most.
constexpr uint64_t kIsolatedDegree = 256;

// The factors of f as residues with their multiplicities.
Factors factor_direct(const nmod_poly_struct* f) {
  ScopedNmodPolyFactor owned;
  nmod_poly_factor_struct* const fac = owned.get();
  nmod_poly_factor(fac, f);
  Factors out;
  for (slong i = 0; i < fac->num; ++i) {
    const nmod_poly_struct* g = fac->p + i;
    std::vector<uint64_t> c(static_cast<std::size_t>(nmod_poly_length(g)));
    for (std::size_t j = 0; j < c.size(); ++j) c[j] = nmod_poly_get_coeff_ui(g, static_cast<slong>(j));
    out.emplace_back(std::move(c), static_cast<uint32_t>(fac->exp[i]));
  }
  return out;
}

// The factors as words: their number, then per factor its multiplicity,
// its length and its residues.
std::string factors_form(const Factors& fs) {
  std::string out;
  auto word = [&](uint64_t w) { out.append(reinterpret_cast<const char*>(&w), sizeof w); };
  word(fs.size());
  for (const auto& [c, m] : fs) {
    word(m);
    word(c.size());
    out.append(reinterpret_cast<const char*>(c.data()), c.size() * sizeof(uint64_t));
  }
  return out;
}

bool read_factors(std::string_view in, Factors& fs) {
  std::size_t at = 0;
  auto word = [&](uint64_t& w) {
    if (in.size() - at < sizeof w) return false;
    std::memcpy(&w, in.data() + at, sizeof w);
    at += sizeof w;
    return true;
  };
  uint64_t n = 0;
  if (!word(n) || n > in.size() / sizeof(uint64_t)) return false;
  fs.clear();
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t m = 0, len = 0;
    if (!word(m) || !word(len) || len > (in.size() - at) / sizeof(uint64_t)) return false;
    std::vector<uint64_t> c(len);
    std::memcpy(c.data(), in.data() + at, len * sizeof(uint64_t));
    at += len * sizeof(uint64_t);
    fs.emplace_back(std::move(c), static_cast<uint32_t>(m));
  }
  return at == in.size();
}

// The factors of f, in a child process from kIsolatedDegree on; a budget
// stop answers its refusal.
std::expected<Factors, budget::BudgetError> factor_polled(const nmod_poly_struct* f) {
  if (static_cast<uint64_t>(nmod_poly_degree(f)) < kIsolatedDegree) return factor_direct(f);
  Factors out;
  const auto outcome = flint::run_isolated_or_stop(
      [&](flint::IsolatedWriter& w) {
        const std::string form = factors_form(factor_direct(f));
        return w.put(form.data(), form.size()) && w.flush();
      },
      [&](std::string_view v) { return read_factors(v, out); });
  if (!outcome) return std::unexpected(outcome.error());
  switch (*outcome) {
    case flint::IsolatedOutcome::Done: return out;
    case flint::IsolatedOutcome::OutOfMemory: throw std::bad_alloc();
    case flint::IsolatedOutcome::Stopped:
    case flint::IsolatedOutcome::Failed: break;
  }
  // No child could be started, or it failed otherwise: the direct call.
  return factor_direct(f);
}

}  // namespace

using poly::FactorError;

std::expected<ModPFactorization, FactorError> factor_univariate_mod_p(std::span<const int64_t> coeffs, uint64_t p) {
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
    budget::record_refusal(r.error());
    return std::unexpected(FactorError::stopped(r.error()));
  }
  if (budget::CheckResult s = budget::poll(); !s) return std::unexpected(FactorError::stopped(s.error()));
  flint::register_thread_cleanup();
  flint::ScopedNmodPoly f(p);
  for (std::size_t i = 0; i < len; ++i) nmod_poly_set_coeff_ui(f.get(), static_cast<slong>(i), residues[i]);
  std::expected<Factors, budget::BudgetError> factors = factor_polled(f.get());
  if (!factors) return std::unexpected(FactorError::stopped(factors.error()));
  ModPFactorization out;
  out.unit = residues[d];
  out.modulus = p;
  out.factors = std::move(*factors);
  std::stable_sort(out.factors.begin(), out.factors.end(), [](const auto& a, const auto& b) {
    if (a.first.size() != b.first.size()) return a.first.size() < b.first.size();
    for (std::size_t i = a.first.size(); i-- > 0;)
      if (a.first[i] != b.first[i]) return a.first[i] < b.first[i];
    return a.second < b.second;
  });
  return out;
}

}  // namespace tessaryn::factor_mod
