// Specialising a q-Zeilberger certificate at a primitive d-th root of
// unity, and the residue arithmetic modulo a rational polynomial it runs on.
//
// The decision is exact: values of rational functions of q at the roots of
// Phi_d are residues in Q[q]/(Phi_d), orders of vanishing are
// Phi_d-adic valuations. Three verdicts: "specializes" (every coefficient
// a_i(q^n) and every exact sum S(n + i) has non-negative valuation, and the
// specialised recurrence was re-checked in Q(zeta_d)), "obstructed" (a pole
// was exhibited), "unknown" (the generic verdict proved nothing).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "holonomic/q_zeilberger.h"
#include "poly/ratunipoly.h"

namespace tessaryn::qzeil {

namespace residue {

// (k, cofactor) with p = m^k * cofactor, m not dividing the cofactor;
// nothing for p = 0.
std::optional<std::pair<int64_t, RatUniPoly>> multiplicity(const RatUniPoly& m, const RatUniPoly& p);
// The order of vanishing of f at the roots of m; nothing for f = 0.
std::optional<int64_t> order(const RatUniPoly& m, const RatFn& f);
// The residue of f modulo m; nothing at a pole.
std::optional<RatUniPoly> value(const RatUniPoly& m, const RatFn& f);

}  // namespace residue

struct QRootOfUnitySpecialization {
  enum class Status : uint8_t { Specializes, Obstructed, Unknown };
  std::optional<std::pair<int64_t, int64_t>> window;
  Status status = Status::Unknown;
  std::string reason;
  RatUniPoly modulus;
  std::vector<RatUniPoly> sums;
  std::vector<std::optional<int64_t>> valuations;
  std::vector<RatUniPoly> coefficients;
  std::vector<int64_t> effective_support;
  int64_t n = 0;
  uint64_t nonzero_terms = 0;
  uint32_t d = 0;
  bool termwise_regular = false;

  bool is_vacuous() const;
  bool leading_coefficient_survives() const;
};

std::string_view status_word(QRootOfUnitySpecialization::Status s);

std::expected<QRootOfUnitySpecialization, QHolonomicError> specialize_at_root_of_unity(
    const QZeilbergerCertificate& c, uint32_t d, int64_t n);

std::vector<std::string> specialisation_side_conditions(const QRootOfUnitySpecialization& x);

}  // namespace tessaryn::qzeil
