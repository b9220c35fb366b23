// The folder src/integrate/rational holds exact integration of rational functions over ℚ(x) and
// over number fields K(x) (Hermite reduction, factors over K by Trager's norm, the split of a
// fraction over K(x) into fractions over ℚ(x) along a basis of the field of its radical constants,
// rational Rothstein–Trager residues, logarithms, continuous arctangents, residues in quadratic
// fields, RootSums under the per-thread root-sum policy), the rules by which it reads expressions
// as fractions over ℚ(x), root-sum expansion and its clean-up passes, sparse rational term maps,
// degree and freeness tests on expressions, exact recognition of numeric constants, the simple
// radical route (one radical of index three or more); the engine's rational method and algebraic
// fallback installed from `src/startup`.
//
// Exact integration of rational functions over ℚ(x).
//
// ∫ num/den dx is split into a polynomial part, a rational part found by
// Hermite reduction over the squarefree decomposition of den, and a
// logarithmic part over the remaining squarefree denominator. The
// logarithmic part is tried first by the Rothstein–Trager resultant with
// rational residues only (one log per residue), then factor by factor over
// ℚ: logarithms for linear factors, a logarithm and a real arctangent (or a
// difference of logarithms) for quadratics, and for factors of degree three
// and more a logarithm per rational residue and, for the residues that are
// algebraic, either closed forms (residues in a quadratic field: logarithms
// and arctangents that stay continuous on the real line) or a RootSum over
// the irreducible residue polynomial, as the calling thread's root-sum
// policy allows.
//
// Results are expressions of the caller's pool, not simplified: callers
// simplify (and check) them. Every decline is an absent result; nothing
// here raises or reports a message. The run polls the cancel flag and the
// innermost budget frame and answers the budget's refusal as its error when
// either stops it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <span>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "poly/ratunipoly.h"

namespace tessaryn {

// What the logarithmic part may answer with, per thread.
enum class RootSumPolicy : uint8_t {
  Keep = 0,                 // a RootSum is acceptable
  ClosedFormRootsOnly = 1,  // only over polynomials that split into linear and quadratic pieces
  Refuse = 2,               // no RootSum: decline instead (every other byte means this too)
};

namespace rootsum_policy {

// The calling thread's policy byte (0 at thread start).
uint8_t get() noexcept;
void set(uint8_t value) noexcept;
// The same as words, for the state that travels with work handed to a
// stack segment.
uint64_t carried() noexcept;
void adopt(uint64_t word) noexcept;
// The policy read from the byte (values above 2 are Refuse).
RootSumPolicy current() noexcept;

// Sets the byte for its scope and restores the previous one on every exit.
class Scope {
 public:
  explicit Scope(RootSumPolicy p) noexcept : saved_(get()) { set(static_cast<uint8_t>(p)); }
  ~Scope() { set(saved_); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  uint8_t saved_;
};

}  // namespace rootsum_policy

// The per-thread set of logarithmic-level integrations under way, keyed by
// three 32-bit values chosen by the caller (expression ids and a variable
// id), so that such a level does not re-enter an integration it is already
// running on the same thread.
namespace log_case {

struct InProgressKey {
  uint32_t a = 0, b = 0, c = 0;
  friend bool operator==(const InProgressKey&, const InProgressKey&) = default;
};
// Inserts the key; false when it was already there (the caller must not
// recurse).
bool enter_in_progress(InProgressKey key);
bool is_in_progress(InProgressKey key);
// Removes the key if present; nothing happens otherwise.
void release_in_progress(InProgressKey key);
// The thread's set as a word, and the adoption of another thread's set (for
// work handed to a stack segment while its caller waits).
uint64_t carried_set() noexcept;
void adopt_set(uint64_t word) noexcept;

}  // namespace log_case

namespace rational_integrate {

// One entry of a squarefree decomposition: a monic factor of degree ≥ 1 and
// its multiplicity.
struct SquarefreeFactor {
  RatUniPoly poly;
  uint64_t multiplicity = 0;
};

// The results of Hermite reduction of A/D (deg A < deg D, D monic):
// A/D = (Σ terms)' + remaining/squarefree.
struct HermiteResult {
  std::vector<ExprId> terms;   // rational-part terms B/V^k, in the order produced
  RatUniPoly remaining;        // trimmed
  RatUniPoly squarefree;       // monic product of the squarefree factors
};

// A value, nothing, or the budget's refusal (also recorded in the thread's
// slot) when the budget stops the computation.
template <class T>
using Checked = std::expected<std::optional<T>, budget::BudgetError>;

// The antiderivative of a rational function of `var` with rational
// coefficients, or nothing when the integrand is not one (it must convert
// exactly: sums, products, integer powers of var and rational constants),
// is a polynomial (also the zero integrand), or a step declines; the stop
// when the budget stops it. Not simplified.
Checked<ExprId> integrate_rational_checked(ExprId integrand, ExprId var, ExprPool& pool);

// ∫ (α·x + β)/(A·x² + B·x + C) dx whose coefficients (free of var) hold
// parameters: with s² = C/A − (B/2A)², an arctangent where s² > 0, a
// logarithm of (x + h − t)/(x + h + t) squared where s² = −t² < 0,
// −1/(A(x + h)) where s² = 0. A sign written as a square (a², −a²) is taken
// for a ≠ 0; otherwise it must be known (symbol domains, assumptions in
// force), and an unknown sign is a refusal text naming it. Neither value nor
// refusal: not this shape, or no parameter. The value is not simplified. A
// budget stop of its simplifications is the stop alone (no value, no
// refusal text).
struct ParametricOutcome {
  std::optional<ExprId> value;
  std::optional<std::string> refusal;
  std::optional<budget::BudgetError> stop;
};
ParametricOutcome integrate_parametric_quadratic(ExprId integrand, ExprId var, ExprPool& pool);

// The same for num/den given as polynomials (den non-zero); a constant den
// (a polynomial integrand) also gives nothing.
Checked<ExprId> integrate_rational_fraction(std::span<const Rational> num, std::span<const Rational> den, ExprId var,
                                            ExprPool& pool);

// Yun's algorithm on the monic associate; increasing multiplicity, factors
// monic; empty for zero and constants; the stop when the budget stops it
// (nothing past a safety bound on the steps, which is not reached).
Checked<std::vector<SquarefreeFactor>> squarefree_decomposition_checked(std::span<const Rational> p);

// A/(F_1⋯F_k) = Σ N_i/F_i for pairwise coprime moduli (deg N_i < deg F_i
// for i < k); nothing when two moduli share a factor; the stop when the
// budget stops it.
Checked<std::vector<RatUniPoly>> split_coprime(std::span<const Rational> a, std::span<const RatUniPoly> moduli);

// Nothing when a step declines; the stop when the budget stops it.
Checked<HermiteResult> hermite_reduce(std::span<const Rational> a, std::span<const Rational> d, ExprId var,
                                      ExprPool& pool);

// The monic irreducible factors of p over ℚ, each repeated by its
// multiplicity; the content is dropped. The budget's refusal (also
// recorded) when the size admission of the factorisation stops the run.
std::expected<std::vector<RatUniPoly>, budget::BudgetError> factor_monic(std::span<const Rational> p);

// e when c = 1, otherwise c·e with the rational first.
ExprId scaled_term(const Rational& c, ExprId e, ExprPool& pool);

}  // namespace rational_integrate
}  // namespace tessaryn
