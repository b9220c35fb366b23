// Polynomials in x over a number field K = ℚ[t]/(m(t)) (numfield::NumberField,
// whose coordinate face holds the elements: rational coefficient vectors
// in the power basis 1, t, …, t^(n−1), reduced modulo m and trimmed, zero
// empty), and the factorisation over K of squarefree polynomials and the
// square roots in K that Trager's norm gives.
//
// Polynomials over K (NfPoly, coefficient of x^i at position i) are
// handled by the static members of NfPolyOps; division and gcd poll the
// budget before every division step and answer a stop as the budget's
// refusal.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "nfield/field.h"
#include "poly/ratunipoly.h"

namespace tessaryn {

using NfElem = RatUniPoly;
using NfPoly = std::vector<NfElem>;

// The operations on NfPoly, as static members so that their names (trim,
// mul, gcd, ...) never join another overload set.
struct NfPolyOps {
  static NfPoly trim(NfPoly p);
  static void trim_in_place(NfPoly& p);
  static int64_t degree(const NfPoly& p);
  static bool eq(const NfPoly& a, const NfPoly& b);
  static NfPoly add(const numfield::NumberField& k, const NfPoly& a, const NfPoly& b);
  static NfPoly sub(const numfield::NumberField& k, const NfPoly& a, const NfPoly& b);
  // a·b. A product of more than 64 coefficient pairs polls the budget before
  // every row and answers a stop as the budget's refusal (also recorded in
  // the thread's slot).
  static std::expected<NfPoly, budget::BudgetError> mul_or_stop(const numfield::NumberField& k, const NfPoly& a,
                                                                const NfPoly& b);
  // The same product; on a stop it is abandoned with the value one (the
  // refusal recorded for the caller's next poll).
  static NfPoly mul(const numfield::NumberField& k, const NfPoly& a, const NfPoly& b);
  static NfPoly scale(const numfield::NumberField& k, const NfPoly& a, const NfElem& c);
  // p^e, or nothing when max(deg p, 1)·e exceeds the power cap; the budget's
  // refusal (also recorded) when it stops the products (polled before every
  // product).
  static std::expected<std::optional<NfPoly>, budget::BudgetError> pow_or_stop(const numfield::NumberField& k,
                                                                               const NfPoly& p, uint64_t e);
  static NfPoly derivative(const numfield::NumberField& k, const NfPoly& p);
  static NfPoly integral(const numfield::NumberField& k, const NfPoly& p);
  static std::optional<NfPoly> monic(const numfield::NumberField& k, const NfPoly& p);
  // The checked division and gcd: nothing for a zero divisor, a leading
  // coefficient without an inverse or (div_exact) a non-zero remainder; the
  // budget's refusal (also recorded) when a poll stops them.
  static std::expected<std::optional<std::pair<NfPoly, NfPoly>>, budget::BudgetError> div_rem_or_stop(
      const numfield::NumberField& k, const NfPoly& a, const NfPoly& b);
  static std::expected<std::optional<NfPoly>, budget::BudgetError> div_exact_or_stop(const numfield::NumberField& k,
                                                                                     const NfPoly& a,
                                                                                     const NfPoly& b);
  static std::expected<std::optional<NfPoly>, budget::BudgetError> gcd_or_stop(const numfield::NumberField& k,
                                                                               const NfPoly& a, const NfPoly& b);
  static std::expected<std::optional<NfPoly>, budget::BudgetError> rem_or_stop(const numfield::NumberField& k,
                                                                               const NfPoly& a, const NfPoly& b);
  // The extended gcd (g, s, t), s·a + t·b = g monic, and the inverse of a
  // modulo b: nothing as for the division (and, for the inverse, when the gcd
  // is not 1); the budget's refusal (also recorded) when it stops them.
  static std::expected<std::optional<std::tuple<NfPoly, NfPoly, NfPoly>>, budget::BudgetError> ext_gcd_or_stop(
      const numfield::NumberField& k, const NfPoly& a, const NfPoly& b);
  static std::expected<std::optional<NfPoly>, budget::BudgetError> inverse_mod_or_stop(const numfield::NumberField& k,
                                                                                       const NfPoly& a,
                                                                                       const NfPoly& b);
  static NfPoly from_rational_coeffs(const numfield::NumberField& k, std::span<const Rational> p);
  // S(x) − t·Q(x).
  static NfPoly s_minus_t_q(const numfield::NumberField& k, std::span<const Rational> s, std::span<const Rational> q);

  // The monic irreducible factors over K of a squarefree p of degree ≥ 1, by
  // Trager's algorithm: for the first shift s = 0 … kMaxSqrtShift whose norm
  // Res_t(m, p(y + s·t)) is squarefree, the gcds of p(y + s·t) with the
  // factors of the norm over ℚ, shifted back. Nothing when p is not
  // squarefree, no shift gives a squarefree norm, deg p·[K:ℚ] exceeds
  // kMaxFactorNormDegree or the field is not proved irreducible; the
  // budget's refusal (also recorded) when it stops the factorisation.
  static constexpr int kMaxSqrtShift = 16;
  static constexpr uint64_t kMaxFactorNormDegree = 96;
  static std::expected<std::optional<std::vector<NfPoly>>, budget::BudgetError> factor_squarefree_or_stop(
      const numfield::NumberField& k, const NfPoly& p);

  // A square root of x in K (the other is its negation), or the proof that
  // x is not a square in K, by factoring y² − x over K (factor_squarefree).
  // Refused (with the budget stop recorded, or when no shift up to
  // kMaxSqrtShift gives a squarefree norm) and on a field not proved
  // irreducible.
  struct SqrtOutcome {
    enum class Kind : uint8_t { Root, NotASquare, Refused };
    Kind kind = Kind::Refused;
    NfElem root;
    // Refused by a budget stop of the factorisation: its refusal.
    std::optional<budget::BudgetError> stop;
  };
  static SqrtOutcome sqrt(const numfield::NumberField& k, std::span<const Rational> x);
};

}  // namespace tessaryn
