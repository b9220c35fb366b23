// The folder src/positivity holds Routh–Hurwitz stability over ℚ(parameters) with a sign-sound
// condition; positivity certificates over ℚ: certificate polynomials (`RatPoly`), monomial and Gram
// bases with the half-Newton reduction, the diagonally dominant search by exact LP, exact LDLᵀ PSD
// checks, the numeric SDP step (Jacobi eigen-decomposition, PSD and affine projections, floor
// continuation, Douglas–Rachford, continued-fraction rounding), the exact PSD Gram search
// (`solve_affine` on FLINT's reduced echelon form, exact rounding checks, kernel and symmetry
// reductions, the orderings of short index lists), the witness grid, the SOS and Handelman drivers
// (`sos_decompose`, `prove_nonneg`), the certificate record (`PositivityCertificate`, `SosError`)
// with its exact re-check, the Lean case split of a certificate with a multiplier
// (`sos_cert::lean_case_split`).
//
// Positivity certificates over the rationals.
//
// A certificate writes target · M as a sum of terms (Σ wⱼ·qⱼ²)·Π gᵢ with
// rational weights wⱼ > 0, rational polynomials qⱼ and constraint products
// Π gᵢ, where M is 1 or a Reznick multiplier (x₁² + … + xₙ²)ᴺ, N ≤ 4. Every
// certificate the searches return has been re-expanded exactly and found
// equal to the target first (`PositivityCertificate::check`); rounded
// arithmetic never decides anything here.
//
// The searches: a witness grid for negative points, the parity of the
// degree, a diagonally dominant Gram matrix by the exact simplex (src/lp),
// the full PSD Gram cone (gram_search.h: a numeric point of the exact Gram
// family, rounded and checked exactly), Reznick multipliers over the full
// PSD search, and Handelman products of the
// constraints by an exact LP. Every size ceiling that fires is written into
// the search log as a NOT SEARCHED line; the budget is polled per LP pivot,
// per SDP floor and Douglas–Rachford block, per multiplier power and per
// Handelman level, and a budget stop answers SosError's Budget kind, the
// refusal itself (also left pending on the thread), never a certificate.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "poly/groebner/gbpoly.h"

namespace tessaryn::positivity {

// Certificate polynomials: the sparse rational polynomial of the Gröbner
// layer (ascending exponent vectors of exactly n entries, no zero
// coefficient), with its admitted products and powers and its conversions.
using RatPoly = groebner::GbPoly;
using Exponents = groebner::Exponents;

// The answer of a step of the exact searches, or the budget's stop (a step,
// wall-clock, cancel or memory refusal, also recorded in the thread's slot).
template <class T>
using Searched = std::expected<T, budget::BudgetError>;

inline constexpr uint32_t kMaxBasisDegree = 12;
inline constexpr uint32_t kMaxMultiplierPower = 4;
inline constexpr uint64_t kMultiplierBasisBudget = 90;
inline constexpr uint64_t kWitnessPointLimit = 20000;
// Largest LP tableau (rows × columns) the searches set up; above it the
// search writes a NOT SEARCHED line instead of allocating.
inline constexpr uint64_t kMaxTableauEntries = 4'000'000;

struct WeightedSquare {
  RatPoly q;
  Rational w;
};

struct CertificateTerm {
  std::vector<uint32_t> product;  // non-decreasing constraint indices; empty = 1
  std::vector<WeightedSquare> squares;
};

enum class CertificateKind : uint8_t { Sos = 0, Handelman = 1, Putinar = 2 };
std::string_view kind_name(CertificateKind k) noexcept;

// In code order E-SOS-001 .. E-SOS-005, then Budget: the budget refusal
// that stopped the search (E-BUDGET-00n), passed on unchanged.
enum class SosErrorKind : uint8_t {
  NotPolynomial,
  NoCertificate,
  NegativeSomewhere,
  InvalidInput,
  VerificationFailed,
  Budget,
  Negative = NegativeSomewhere,  // the same variant under its other name
};

}  // namespace tessaryn::positivity

template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::positivity::SosErrorKind> {
  static constexpr std::string_view codes[] = {"E-SOS-001", "E-SOS-002", "E-SOS-003", "E-SOS-004", "E-SOS-005", ""};
};

namespace tessaryn::positivity {

// The code's message form filled with the message: "sos: not a polynomial:
// <message>", "sos: no certificate found: <message>", ...; a budget stop
// (Kind::Budget) has the refusal's own code, message and remediation.
class SosError : public error_catalog::CodedError<SosErrorKind> {
 public:
  SosError(Kind k, std::string message) : CodedError(k, std::move(message)) {}
  explicit SosError(const budget::BudgetError& stop) : CodedError(Kind::Budget), stop_(stop) {}

  std::string_view code() const noexcept { return stop_ ? stop_->code() : CodedError::code(); }
  std::string message() const { return stop_ ? stop_->message() : CodedError::message(); }
  std::optional<std::string_view> remediation() const noexcept { return error_catalog::remediation_for(code()); }
  // The budget refusal, for Kind::Budget; nullptr otherwise.
  const budget::BudgetError* budget_refusal() const noexcept { return stop_ ? &*stop_ : nullptr; }

 private:
  std::optional<budget::BudgetError> stop_;
};

struct PositivityCertificate {
  std::vector<ExprId> vars;
  std::vector<std::string> var_names;
  std::vector<RatPoly> constraints;
  std::vector<CertificateTerm> terms;
  std::vector<std::string> log;
  RatPoly target;
  uint32_t degree = 0;
  CertificateKind kind = CertificateKind::Sos;

  // The exact check: every weight positive, every constraint index in range,
  // and Σ terms == target · (Σxᵢ²)ᴺ for some N in 0..4. Answers N, or the
  // reason the identity fails (VerificationFailed with its text), or the
  // budget's stop of the re-expansion (Budget).
  std::expected<uint32_t, SosError> check() const;
  bool verify() const { return check().has_value(); }
  // Σ over terms, expanded, or the refusal of a product's size admission
  // (also recorded).
  Searched<RatPoly> expand_terms_checked() const;
  // The multiplier (Σxᵢ²)ᴺ of the identity (1 for N = 0); nothing when the
  // certificate does not check; the Budget kind when the budget stops the
  // check or the power.
  std::expected<std::optional<RatPoly>, SosError> multiplier() const;
  uint64_t num_squares() const;
};

// ---------------------------------------------------------------------------
// Monomial bases and the diagonally dominant search.
namespace gram {

// Every exponent vector of length n with total degree ≤ d, ascending by total
// degree, then lexicographically with the first variable most significant.
std::vector<Exponents> monomials_up_to(std::size_t n, uint32_t d);

// Squares (w, ℓ) with p = Σ w·ℓ², or nothing when the exact LP over the
// candidate squares (the basis monomials and the pairs a·mᵢ ± b·mⱼ of the
// ratio table) is infeasible or too large (a NOT SEARCHED line goes to
// `trail` when one is given); the refusal when the budget refused its size
// or stopped the LP.
Searched<std::optional<std::vector<std::pair<Rational, RatPoly>>>> diagonally_dominant_search(
    const RatPoly& p, uint32_t d, std::vector<std::string>* trail = nullptr);

// The same search over a given basis (the half-Newton-reduced basis of the
// multiplier search); `d` only names the degree in the trail.
Searched<std::optional<std::vector<std::pair<Rational, RatPoly>>>> diagonally_dominant_over(
    const RatPoly& p, const std::vector<Exponents>& basis, uint32_t d, std::vector<std::string>* trail = nullptr);

// The candidates m (in order) with 2m inside the per-variable bound and in
// the Newton polytope of the support (an exact LP per candidate); the
// refusal when the budget stops an LP.
Searched<std::vector<Exponents>> half_newton_filter(const std::vector<Exponents>& candidates, std::size_t n,
                                          const Exponents& bound, const std::vector<Exponents>& support);

}  // namespace gram

// ---------------------------------------------------------------------------
// Exact PSD decomposition and Gram bases.
namespace psd {

// A symmetric rational matrix, row-major.
using RatMatrix = std::vector<std::vector<Rational>>;

// Exact LDLᵀ with symmetric pivoting on the diagonal: A = Σ dₖ·ℓₖℓₖᵀ with
// every dₖ > 0 when A is positive semidefinite (the pairs (dₖ, ℓₖ)); nothing
// when A is not (a negative pivot, or a zero pivot with a non-zero column),
// or not square and symmetric. The budget is polled per pivot; a stop is
// answered as the refusal.
Searched<std::optional<std::vector<std::pair<Rational, std::vector<Rational>>>>> ldl_psd(const RatMatrix& a);

// The i-th exponent of every point, as rationals.
std::vector<Rational> exponent_column(const std::vector<Exponents>& points, std::size_t i);
// Whether `query` lies in the convex hull of `points` (an exact LP); the
// refusal when the budget refuses or stops the LP.
Searched<bool> in_convex_hull(const std::vector<Exponents>& points, const Exponents& query);

struct GramBasis {
  std::vector<Exponents> basis;
  std::size_t size_before = 0;
};
// The Gram basis of p at half degree d: the monomials of degree exactly d
// for a form of degree 2d, else all of degree ≤ d; then the half-Newton
// reduction (kept when 2m lies in the Newton polytope of p); the refusal
// when the budget stops the reduction.
Searched<GramBasis> gram_basis(const RatPoly& p, uint32_t d);

}  // namespace psd

// ---------------------------------------------------------------------------
// The drivers.
namespace sos {

void push_square(std::vector<WeightedSquare>& squares, const Rational& w, RatPoly q);
// Σ wⱼ·qⱼ², or the refusal of a product's size admission (also recorded).
Searched<RatPoly> expand_squares_checked(const std::vector<WeightedSquare>& squares, std::size_t n);

// The first grid point (values 0, 1, −1, 1/2, −1/2, 2, −2, 3, −3; 9, 5 or 3
// per coordinate) where every constraint is ≥ 0 and p < 0; nothing when the
// grid exceeds 20000 points or has no such point; a budget stop answers the
// Budget kind carrying the refusal.
std::expected<std::optional<std::vector<Rational>>, SosError> find_witness(const RatPoly& p,
                                                                          const std::vector<RatPoly>& constraints,
                                                                          std::size_t n);
// "x = 1/2, y = -1".
std::string format_point(const std::vector<std::string>& names, const std::vector<Rational>& point);

// (), (0), (1), …, (0,0), (0,1), … up to length `level`.
std::vector<std::vector<uint32_t>> handelman_index_sets(uint32_t m, uint32_t level);
// Π constraints[i] over the index list: the product, InvalidInput (an index
// out of range, a product the arithmetic refuses), or the Budget kind of a
// refusal of the product's size admission.
std::expected<RatPoly, SosError> constraint_product(const std::vector<uint32_t>& index,
                                                    const std::vector<RatPoly>& constraints, std::size_t n);

// Runs the exact check; the record, or VerificationFailed.
std::expected<PositivityCertificate, SosError> finish_certificate(PositivityCertificate c);

struct Options {
  std::optional<uint32_t> basis_degree;
  int32_t level = 2;
};

// A budget stop answers the Budget kind, the refusal itself (also left
// pending on the thread); so does a refusal already pending on entry, an
// earlier stop of the enclosing computation.
std::expected<PositivityCertificate, SosError> sos_decompose(ExprId target, const std::vector<ExprId>& vars,
                                                             const ExprPool& pool,
                                                             std::optional<uint32_t> basis_degree = std::nullopt);
std::expected<PositivityCertificate, SosError> prove_nonneg(ExprId target, const std::vector<ExprId>& constraints,
                                                            const std::vector<ExprId>& vars, const ExprPool& pool,
                                                            const Options& options);

// The identity as text over the variable names: "p = 1/2*(g)*(q)^2 + …", or
// "(p) * (σ) = …" with a multiplier; rationals as GMP prints them. The
// Budget kind when the budget stops the multiplier's check.
std::expected<std::string, SosError> identity_text_or_stop(const PositivityCertificate& c);
// "0 <= p  for all real x, y", or "0 <= g0 and 0 <= g1  ==>  0 <= p".
std::string claim_text(const PositivityCertificate& c);
std::string poly_text(const RatPoly& p, const std::vector<std::string>& names);

}  // namespace sos

}  // namespace tessaryn::positivity
