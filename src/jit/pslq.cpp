#include "jit/pslq.h"

#include <algorithm>
#include <memory>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "lattice/lll.h"

namespace tessaryn::pslq {

PslqError PslqError::too_few() {
  constexpr std::string_view kCode = "E-PSLQ-001";
  return {Kind::TooFewConstants, std::string(kCode), error_catalog::format_message(kCode)};
}

PslqError PslqError::vanished() {
  constexpr std::string_view kCode = "E-PSLQ-002";
  return {Kind::MagnitudesVanished, std::string(kCode), error_catalog::format_message(kCode)};
}

PslqError PslqError::precision(uint32_t bits) {
  constexpr std::string_view kCode = "E-PSLQ-003";
  return {Kind::PrecisionTooLow, std::string(kCode), error_catalog::format_message(kCode, {bits})};
}

namespace {

// An mpfr_t of a given precision, cleared on scope exit.
struct Mpfr {
  mpfr_t v;
  explicit Mpfr(mpfr_prec_t p) { mpfr_init2(v, p); }
  ~Mpfr() { mpfr_clear(v); }
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;
};

}  // namespace

std::expected<std::optional<std::vector<Integer>>, PslqError> guess_relation(
    const std::vector<Float>& values, uint32_t precision_bits, const std::optional<Integer>& max_abs_coeff) {
  const std::size_t n = values.size();
  if (n < 2) return std::unexpected(PslqError::too_few());
  if (precision_bits < 64) return std::unexpected(PslqError::precision(precision_bits));
  // The lattice is n rows of n + 1 numbers: admitted before any is made (a
  // million constants would be 10^12 of them). The refusal also waits in the
  // thread's slot, which the caller reports.
  const uint64_t bytes = n > (uint64_t{1} << 28) ? ~uint64_t{0} : sizeof(Integer) * n * (n + 1);
  if (auto admitted = budget::check_alloc_bytes(bytes); !admitted) {
    budget::record_refusal(admitted.error());
    return std::unexpected(
        PslqError::lattice(std::string(admitted.error().code()), admitted.error().message(), &admitted.error()));
  }
  // Never more precision than the constants carry: a double padded with
  // zero bits to 664 is an exact dyadic number, and LLL finds the large
  // relations that hold for those padded values (8-digit coefficients for
  // [1, e, π]) instead of reporting that none holds for the constants.
  mpfr_prec_t P = std::min<uint32_t>(precision_bits, 16384);
  for (const Float& v : values) P = std::min(P, v.precision());

  std::vector<std::unique_ptr<Mpfr>> x;
  for (const Float& v : values) {
    x.push_back(std::make_unique<Mpfr>(P));
    mpfr_set(x.back()->v, v.get(), MPFR_RNDN);
  }
  Mpfr M(P), t(P);
  mpfr_set_zero(M.v, 1);
  for (auto& xi : x) {
    if (mpfr_nan_p(xi->v)) continue;
    mpfr_abs(t.v, xi->v, MPFR_RNDN);
    if (mpfr_greater_p(t.v, M.v)) mpfr_set(M.v, t.v, MPFR_RNDN);
  }
  if (mpfr_zero_p(M.v)) return std::unexpected(PslqError::vanished());
  for (auto& xi : x) mpfr_div(xi->v, xi->v, M.v, MPFR_RNDN);

  const unsigned long s = std::min<unsigned long>(static_cast<unsigned long>(3 * P / 4), 1536);
  lll::Rows rows(n, lll::Row(n + 1));
  for (std::size_t k = 0; k < n; ++k) {
    rows[k][k] = Integer(1);
    mpfr_mul_2ui(t.v, x[k]->v, s, MPFR_RNDN);
    if (!mpfr_number_p(t.v)) return std::unexpected(PslqError::vanished());
    mpfr_rint(t.v, t.v, MPFR_RNDN);
    mpfr_get_z(rows[k][n].get(), t.v, MPFR_RNDN);
  }
  auto reduced = lll::lll_reduce(rows);
  if (!reduced)
    return std::unexpected(PslqError::lattice(std::string(reduced.error().code()), reduced.error().message(),
                                              reduced.error().budget_refusal()));
  const lll::Rows& basis = *reduced;

  // Tolerance n * 2^-floor(0.75 P).
  Mpfr tol(P);
  mpfr_set_ui(tol.v, static_cast<unsigned long>(n), MPFR_RNDN);
  mpfr_div_2ui(tol.v, tol.v, static_cast<unsigned long>(3 * P / 4), MPFR_RNDN);

  // A row is a candidate when its residual is within the tolerance scaled
  // by its largest term |a_i x_i| where that is below 1: the constants of a
  // relation made only of values far below the largest one (1e-30 beside 1)
  // round to 0 in the lattice, and a residual as small as those values is
  // then no evidence that they vanish.
  std::optional<std::vector<Integer>> kept;
  Mpfr kept_residual(P), sum(P), term(P), support(P), row_tol(P);
  for (std::size_t r = 0; r < n; ++r) {
    std::vector<Integer> coeffs(n);
    bool all_zero = true, too_big = false;
    for (std::size_t i = 0; i < n; ++i) {
      coeffs[i] = basis[r][i];
      if (!coeffs[i].is_zero()) all_zero = false;
      if (max_abs_coeff && mpz_cmpabs(coeffs[i].get(), max_abs_coeff->get()) > 0) too_big = true;
    }
    if (all_zero || too_big) continue;
    mpfr_set_zero(sum.v, 1);
    mpfr_set_zero(support.v, 1);
    for (std::size_t i = 0; i < n; ++i) {
      mpfr_mul_z(term.v, x[i]->v, coeffs[i].get(), MPFR_RNDN);
      mpfr_add(sum.v, sum.v, term.v, MPFR_RNDN);
      mpfr_abs(term.v, term.v, MPFR_RNDN);
      if (mpfr_greater_p(term.v, support.v)) mpfr_set(support.v, term.v, MPFR_RNDN);
    }
    mpfr_abs(sum.v, sum.v, MPFR_RNDN);
    if (mpfr_cmp_ui(support.v, 1) > 0) mpfr_set_ui(support.v, 1, MPFR_RNDN);
    mpfr_mul(row_tol.v, tol.v, support.v, MPFR_RNDU);
    if (!mpfr_lessequal_p(sum.v, row_tol.v)) continue;
    if (!kept || mpfr_less_p(sum.v, kept_residual.v)) {
      kept = std::move(coeffs);
      mpfr_set(kept_residual.v, sum.v, MPFR_RNDN);
    }
  }
  if (!kept || !mpfr_lessequal_p(kept_residual.v, tol.v)) return std::optional<std::vector<Integer>>{};
  // The margin: with coefficients up to H in absolute value, integer
  // combinations of n arbitrary constants come within about H^-(n-1) of 0
  // by pigeonholing alone, so a residual is evidence of a relation only far
  // below that: |Σ a_i x_i| ≤ 2^-20 · H^-(n-1) (the values normalised to a
  // largest magnitude of 1).
  Integer H;
  for (const Integer& c : *kept)
    if (mpz_cmpabs(c.get(), H.get()) > 0) mpz_abs(H.get(), c.get());
  Mpfr chance(P);
  mpfr_set_z(chance.v, H.get(), MPFR_RNDU);
  mpfr_pow_ui(chance.v, chance.v, static_cast<unsigned long>(n - 1), MPFR_RNDU);
  mpfr_mul_2ui(chance.v, chance.v, 20, MPFR_RNDU);
  mpfr_mul(term.v, kept_residual.v, chance.v, MPFR_RNDU);
  if (mpfr_cmp_ui(term.v, 1) > 0) return std::optional<std::vector<Integer>>{};
  return kept;
}

}  // namespace tessaryn::pslq
