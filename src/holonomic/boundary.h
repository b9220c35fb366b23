// Boundary verdicts of telescoping certificates.
//
// A Zeilberger certificate proves sum_i a_i(n) F(n+i, k) = G(n, k+1) - G(n, k)
// (G = R F) as an identity in ℚ(n)(k). Summed over k = k_lo(n)..k_hi(n) it
// gives sum_i a_i(n) S(n+i) = b(n) with
//
//   b(n) = G(n, k_hi+1) - G(n, k_lo) + sum_i a_i(n) C_i(n),
//
// C_i the terms that the shifted ranges of S(n+i) add or remove. This module
// decides whether b vanishes identically, is provably non-zero (with b(n) as
// an expression), or is undecided with the reason, in exact arithmetic only:
// sampling proves a value non-zero, never zero. It also bounds the claim:
// the smallest n from which the range is a range (valid_from) and the
// points inside the range where G or F is not finite (certificate_poles).
//
// Interior singular points come from the exact irreducible factors over
// Z[n, k] of the denominators of the summand's rational part and of the
// certificate: a factor linear in k with a zero k = s n + b affine in n is
// examined exactly; any other factor that depends on n is reported as not
// analysed (the verdict is then "unknown", never "vanishes"). Gamma poles of
// the summand are found by the sign of the gamma argument at the ends of
// the range, where a linear argument takes its minimum.
//
// Every obstacle is an Undecided verdict; only a budget stop fails, as
// HolonomicError's Stopped value carrying the refusal. The values of
// terms on lines k = s n + b (evaluate_on_line) are exact hypergeometric
// terms in n (TermInN).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "holonomic/errors.h"
#include "holonomic/hyper_term.h"
#include "holonomic/qnk.h"
#include "kernel/pool.h"

namespace tessaryn::boundary {

using qfield::HyperTerm;
using qfield::QnkFrac;
using qfield::QnkPoly;

// a n + c.
struct AffineInN {
  int64_t a = 0;
  int64_t c = 0;
};
// s n + b.
struct RationalAffineInN {
  Rational s;
  Rational b;
};

struct Vanishes {};
struct Nonzero {
  int64_t witness_n = 0;
  ExprId rhs = 0;
};
struct Undecided {
  std::string reason;
};
using BoundaryVerdict = std::variant<Vanishes, Nonzero, Undecided>;

struct BoundaryReport {
  std::optional<int64_t> valid_from;
  std::vector<ExprId> certificate_poles;  // non-empty only with Undecided
  BoundaryVerdict verdict;
};

// "vanishes", "nonzero", "unknown".
std::string_view verdict_word(const BoundaryVerdict& v);
// The one-sentence reason; `exact` appends " in exact arithmetic" to the
// non-zero sentence.
std::string verdict_reason(const BoundaryVerdict& v, bool exact);

// Γ(a n + c)^e; a = 0 is a constant factor.
struct GammaInN {
  int64_t a = 0;
  Rational c;
  int32_t e = 1;
  friend bool operator==(const GammaInN&, const GammaInN&) = default;
};

// rational(n) * Π Γ(a n + c)^e * base^n.
struct TermInN {
  RatFn rational;
  std::vector<GammaInN> gammas;
  Rational base{1, 1};
};

struct EvZero {};
struct EvPole {
  uint64_t order = 0;
};
struct EvFailed {
  std::string reason;
};
using EndpointValue = std::variant<EvZero, TermInN, EvPole, EvFailed>;
using BoundaryTermList = std::vector<TermInN>;

// The certificate a decision reads: a_0(n)..a_J(n) and R(n, k) as
// expressions of the pool.
struct CertificateInput {
  std::vector<ExprId> coeffs;
  ExprId R = 0;
};

// The report over `range`, or the Stopped value of a budget stop.
std::expected<BoundaryReport, holonomic::HolonomicError> boundary_at(const CertificateInput& cert, ExprId F, ExprId n,
                                                                     ExprId k,
                                                                     std::optional<std::pair<ExprId, ExprId>> range,
                                                                     ExprPool& pool);

// The hypotheses of a report: the verdict sentence, then the valid-from and
// interior-pole sentences when they apply. Never empty.
std::vector<std::string> side_conditions(const BoundaryReport& report, std::string_view range_text,
                                         const ExprPool& pool);
// The sentence of a one-index verdict over a range.
std::vector<std::string> verdict_sentence(const BoundaryVerdict& v, std::string_view range_text);
// "k = {k_lo}..{k_hi}" in plain display.
std::string range_text(const ExprPool& pool, ExprId lo, ExprId hi);

ExprId intern_zero(ExprPool& pool);
std::expected<AffineInN, std::string> limit_affine(ExprId limit, ExprId n, ExprId k, const ExprPool& pool);
std::string affine_text(const AffineInN& x);
std::string rational_affine_text(const RationalAffineInN& x);
RatFn affine_to_ratfn(const RationalAffineInN& x);
ExprId affine_to_expr(const RationalAffineInN& x, ExprPool& pool, ExprId n);

// M(n, k) F(n + c, k) at k = s n + b.
EndpointValue evaluate_on_line(const QnkFrac& M, const HyperTerm& F, int64_t c, int64_t s, int64_t b,
                               bool check_zero, int64_t start_n);
// The multiplicity of (k - p) in P and the cofactor.
std::pair<uint64_t, QnkPoly> root_multiplicity(QnkPoly P, const RatFn& p);
// q^e for |e| <= 4096; absent past that and for 0 to a negative power.
std::optional<Rational> rational_pow(const Rational& q, int64_t e);
// Adds coefficient * value; the reason when the value is a pole or failed.
std::optional<std::string> push_boundary_term(BoundaryTermList& list, EndpointValue value, const RatFn& coefficient);
std::string gamma_text(const GammaInN& g);
// The first factor with e >= 1, integer c and a != 0 that is infinite at an
// integer n >= n0, with such an n.
std::optional<std::pair<GammaInN, int64_t>> first_infinite_gamma(std::span<const GammaInN> factors, int64_t n0);

// The verdict on b(n) = the sum of the terms, or the Stopped value of a
// budget stop.
std::expected<BoundaryVerdict, holonomic::HolonomicError> decide_difference(const BoundaryTermList& terms, ExprId n,
                                                                            int64_t start_n, ExprPool& pool);
Integer floor_rational(const Rational& q);

}  // namespace tessaryn::boundary
