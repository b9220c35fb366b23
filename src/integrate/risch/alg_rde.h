// The Risch differential equation y' + f·y = g over an algebraic function
// field K = ℚ(x)[y]/(q) (alg_function_field.h), its complete denominator and
// degree bounds, and the exact tests that tell whether a defining
// polynomial may be reducible.
//
// Three answers, kept apart: a solution (it passed the exact substitution
// check), a proof that no solution exists in K (an inconsistent ansatz under
// complete bounds, and only when q is known to be irreducible), and a
// refusal: an internal cap, a missing proof, or a budget stop (then
// Outcome::error is Stopped and Outcome::budget holds the stop's refusal,
// also left in the thread's refusal slot). A refusal proves nothing.
//
// The solver first tries a small family of ansätze with guessed
// denominators and degrees (the quick stage); only when that finds nothing
// does it write the equation as a linear system c' + A·c = γ over ℚ(x),
// bound the denominator by the integer residues of A at its simple poles and
// the degree by the behaviour at infinity (sheared), and solve one final
// ansatz. Every ansatz polls the budget.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "budget/budget.h"
#include "integrate/risch/alg_function_field.h"
#include "integrate/risch/rde.h"

namespace tessaryn::alg_rde {

// Named limits: the field degree the solver accepts at all and the one the
// complete stage accepts, the number of unknowns of one ansatz, the largest
// integer residue searched, the largest degree of the denominator bound,
// the degree cap of the quick stage.
inline constexpr std::uint32_t kMaxFieldDegree = 16;
inline constexpr std::uint32_t kMaxCoupledDegree = 8;
inline constexpr std::int64_t kMaxUnknowns = 512;
inline constexpr std::int64_t kMaxResidue = 256;
inline constexpr std::int64_t kMaxDenominatorDegree = 512;
inline constexpr std::int64_t kMinQuickDegree = 6;
inline constexpr std::int64_t kMaxQuickDegree = 48;

struct Outcome {
  enum class Kind : std::uint8_t { Solved, NoSolution, Refused };
  Kind kind = Kind::Refused;
  AlgField::Elem y;  // Solved
  AlgRdeError error = AlgRdeError::CheckFailed;  // Refused (Stopped by the budget)
  std::optional<budget::BudgetError> budget;      // Stopped: the budget's refusal
  bool is_solved() const { return kind == Kind::Solved; }
  bool is_no_solution() const { return kind == Kind::NoSolution; }
  bool is_refused() const { return kind == Kind::Refused; }
};

// y' + f·y = g over the field: a solution, no solution, or a refusal; a
// budget stop met by the solver or pending when it ends without a solution
// is its answer (Refused, Stopped, with `budget` set).
Outcome solve_rde(const AlgField& field, const AlgField::Elem& f, const AlgField::Elem& g, bool maybe_reducible);
Outcome solve_rde_ratfn_coeff(const AlgField& field, const RatUniPoly& fnum, const RatUniPoly& fden,
                              const AlgField::Elem& g, bool maybe_reducible);
std::int64_t quick_degree_bound(const AlgField& field, const AlgField::Elem& f, const AlgField::Elem& g);

// One ansatz y = Σ c(k, e)·x^e·y^k / K, 0 ≤ k < n, 0 ≤ e ≤ j.
struct AnsatzResult {
  enum class Kind : std::uint8_t { Solution, NoSolution, CheckFailed, Budget };
  Kind kind = Kind::NoSolution;
  AlgField::Elem y;
  std::optional<budget::BudgetError> budget;
};
AnsatzResult solve_ansatz(const AlgField& field, const AlgField::Elem& f, const AlgField::Elem& g,
                          const RatUniPoly& K, std::int64_t j);
Outcome solve_coupled_system(const AlgField& field, const AlgField::Elem& f, const AlgField::Elem& g,
                             bool maybe_reducible);

// The coupled system: column l of A holds the coefficients of D(y^l) + f·y^l.
using RatFnMatrix = std::vector<std::vector<RatFn>>;
RatFnMatrix coupled_matrix(const AlgField& field, const AlgField::Elem& f);

// Bounds of the coupled system c' + A·c = γ (n × n, n entries). The
// denominator bound answers a budget stop met while it is computed (or
// pending when it is entered) as the Stopped refusal carrying the stop.
std::expected<RatUniPoly, RdeRefusal> coupled_denominator_bound(const RatFnMatrix& A, std::span<const RatFn> gamma,
                                                                std::size_t n);
std::expected<std::int64_t, AlgRdeError> degree_bound_at_infinity(const RatFnMatrix& A, std::span<const RatFn> gamma,
                                                                  std::size_t n);
// The bound from the place at infinity of y^n = a when it is totally
// ramified (gcd(n, deg a) = 1); nothing otherwise.
std::optional<std::int64_t> radical_degree_bound(const AlgField& field, const AlgField::Elem& f,
                                                 const AlgField::Elem& g);
// max over non-zero e_i (lo ≤ i < hi) of w1·deg∞(e_i) + i·w2.
std::optional<std::int64_t> weighted_degree(std::span<const RatFn> e, std::size_t lo, std::size_t hi,
                                            std::int64_t w1, std::int64_t w2);
std::vector<RatFn> shift_rhs(std::span<const RatFn> g, std::span<const std::int64_t> shifts);

RatUniPoly x_power(std::uint32_t e);
Rational qpoly_eval(std::span<const Rational> p, const Rational& t);
std::vector<Rational> det_at_points(const std::vector<std::vector<RatUniPoly>>& m, std::size_t n,
                                    std::span<const Rational> points);

// P is the square of a polynomial over ℚ (zero counts as a square).
bool is_square_poly(std::span<const Rational> P);
// False when y^n − P is proved irreducible over ℚ(x) by a quick criterion
// (P squarefree, or gcd(n, deg P) = 1); true otherwise.
bool radical_maybe_reducible(std::uint32_t n, std::span<const Rational> P);
// Exact: y^n − P is irreducible over ℚ(x) exactly when P is no p-th power
// in ℚ(x) for a prime p | n and, when 4 | n, P is not −4·b⁴. Decided by
// factoring P over ℤ (qgcd::factor) and reading the multiplicities; the
// budget's refusal (also recorded) when it stops the factorisation.
std::expected<bool, budget::BudgetError> radical_is_irreducible_or_stop(std::uint32_t n, std::span<const Rational> P);

}  // namespace tessaryn::alg_rde
