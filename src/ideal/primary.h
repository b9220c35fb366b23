// The folder src/ideal holds certified ideal operations over ℚ: unit and equality tests,
// intersection, saturation, monomial irreducible decomposition, univariate factoring, the
// shape-position test, the certified (Seidenberg) radical; primary decomposition and radical with
// their refusals (`PrimaryDecompositionError` carrying its `IdealRefusal`).
//
// Certified primary decomposition and radical of polynomial ideals over ℚ,
// and the ideal operations they are built from.
//
// Only ideals whose answer can be justified are decomposed: monomial ideals,
// principal ideals, ideals that split by saturation (I = (I : x_i^∞) ∩
// (I + x_i), checked) or by the Chinese remainder theorem on a factored
// univariate generator into such pieces, zero-dimensional ideals in shape
// position (or whose certified radical is a prime in shape position), and
// zero-dimensional ideals that reach one of these cases after a linear change
// of coordinates x_n -> x_n + Σ c_j x_j (the eliminant of the changed ideal
// splits it by the Chinese remainder theorem, or certifies it as primary;
// the pieces and primes are mapped back exactly). Every
// other ideal is refused with a sentence saying why: the answer is the
// Failed error with that text, carrying the refusal (its text and whether
// the radical or the decomposition was refused). The radical is certified for
// monomial, principal and zero-dimensional ideals (Seidenberg: add the
// squarefree part of one univariate polynomial per variable) and otherwise
// taken as the intersection of the associated primes of a certified
// decomposition.
//
// All bases are reduced Gröbner bases (groebner::GroebnerBasis) in the order
// passed; the eliminations (saturation, intersection) put their auxiliary
// variable first, so they are elimination ideals under Lex, the order the
// Python functions use. Every split, every recursion level and every basis
// computation polls the budget; a stop is the Budget error, never a partial
// decomposition. Bases computed for a split are handed on to its pieces, and
// the decompositions of ideals met twice are taken from a per-call cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "flint/poly.h"
#include "poly/groebner/basis.h"

namespace tessaryn::primary {

using groebner::Exponents;
using groebner::GbPoly;
using groebner::GroebnerBasis;
using groebner::MonomialOrder;

inline constexpr unsigned kMaxDecompositionDepth = 48;
inline constexpr std::size_t kMonomialComponentCeiling = 256;

struct PrimaryComponent {
  GroebnerBasis primary;
  GroebnerBasis associated_prime;
};

enum class RefusalKind : uint8_t { Radical = 0, PrimaryDecomposition = 1 };
struct IdealRefusal {
  std::string text;
  RefusalKind kind;
};

struct PrimaryDecompositionError {
  enum class Kind : uint8_t { EmptyGenerators, InconsistentVariables, DepthExceeded, Failed, Budget };
  Kind kind = Kind::Failed;
  std::string text;                           // Failed
  std::optional<budget::BudgetError> budget;  // Budget
  // Failed for an ideal outside the cases the routines can justify: the
  // refusal, with the same text.
  std::optional<IdealRefusal> refusal;

  // "ideal generators must be non-empty", "inconsistent n_vars across
  // generators", "primary decomposition exceeded recursion depth", the text
  // of Failed, the budget's message.
  std::string kind_message() const;
  // "E-IDEAL-001" (EmptyGenerators), "E-IDEAL-002" (InconsistentVariables),
  // "E-IDEAL-003" (DepthExceeded); for Failed "E-IDEAL-005" when a radical
  // was refused, "E-IDEAL-006" for another refusal, "E-IDEAL-004" without
  // one; the budget's code for Budget.
  std::string_view code() const noexcept;
  // The refusal's text when there is one, otherwise kind_message().
  std::string message() const;
  // The budget stop of Budget; nothing for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept {
    return kind == Kind::Budget && budget ? &*budget : nullptr;
  }
  static PrimaryDecompositionError of(Kind k) { return {k, {}, std::nullopt, std::nullopt}; }
  static PrimaryDecompositionError failed(std::string t) {
    return {Kind::Failed, std::move(t), std::nullopt, std::nullopt};
  }
  static PrimaryDecompositionError refused(std::string t, RefusalKind k) {
    IdealRefusal r{t, k};
    return {Kind::Failed, std::move(t), std::nullopt, std::move(r)};
  }
  static PrimaryDecompositionError stopped(const budget::BudgetError& b) {
    return {Kind::Budget, {}, b, std::nullopt};
  }
};

}  // namespace tessaryn::primary

// The codes of the kinds, in the order of the kind enum; a budget stop
// reports its refusal's code, and a refused ideal the code of its refusal's
// kind.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::primary::PrimaryDecompositionError::Kind> {
  static constexpr std::string_view codes[] = {"E-IDEAL-001", "E-IDEAL-002", "E-IDEAL-003", "E-IDEAL-004", ""};
};

template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::primary::RefusalKind> {
  static constexpr std::string_view codes[] = {"E-IDEAL-005", "E-IDEAL-006"};
};

namespace tessaryn::primary {

template <class T>
using IdealResult = std::expected<T, PrimaryDecompositionError>;

// The entries: generators over one number of variables.
IdealResult<std::vector<PrimaryComponent>> primary_decomposition(std::vector<GbPoly> generators, MonomialOrder order);
IdealResult<GroebnerBasis> radical(std::vector<GbPoly> generators, MonomialOrder order);

// --- building blocks ---------------------------------------------------------------------------

// Some generator is a non-zero constant.
bool is_unit_ideal(std::span<const GbPoly> gens);
// Mutual containment, by normal forms modulo the other basis.
IdealResult<bool> ideals_equal(const GroebnerBasis& a, const GroebnerBasis& b);
// The exponent vectors when every non-zero generator is a single term (and
// there is at least one); nothing otherwise.
std::optional<std::vector<Exponents>> monomial_exponents(std::span<const GbPoly> gens);
// The reduced basis of `polys` in `order` (Lex through the lex road).
IdealResult<GroebnerBasis> basis_of(std::vector<GbPoly> polys, MonomialOrder order);
// The basis of the intersection of two ideals over n variables.
IdealResult<GroebnerBasis> intersect(std::span<const GbPoly> a, std::span<const GbPoly> b, std::size_t n,
                                     MonomialOrder order);
// The basis of the saturation I : x_i^∞ (Rabinowitsch).
IdealResult<GroebnerBasis> saturate(std::span<const GbPoly> gens, std::size_t i, std::size_t n, MonomialOrder order);
// Appends the irreducible components (lists of pure powers) of the monomial
// ideal of `exps`; false at the component ceiling; a budget stop answers
// its refusal.
std::expected<bool, budget::BudgetError> monomial_irreducible_decomposition(std::vector<Exponents> exps, std::size_t n,
                                                                            std::vector<std::vector<Exponents>>& out);
// The monic factors of a polynomial univariate in x_i, with multiplicities.
IdealResult<std::vector<std::pair<GbPoly, uint32_t>>> factor_univariate(const GbPoly& g, std::size_t i, std::size_t n);
// A primitive positive integer multiple of the dense rational polynomial
// (constant term first); nothing for zero.
std::optional<flint::FlintPoly> integer_model(std::span<const Rational> coeffs);
// The primary component of a zero-dimensional ideal in shape position whose
// eliminant is a power of one irreducible; nothing when the generators are
// not of that form.
IdealResult<std::optional<PrimaryComponent>> shape_position_component(std::span<const GbPoly> gens, std::size_t n,
                                                                      MonomialOrder order);
// The radical for monomial, principal and zero-dimensional ideals; nothing
// for the others. `source`, when given, generates the same ideal as b (its
// grevlex basis is cheaper to form than one from a lex basis).
IdealResult<std::optional<GroebnerBasis>> certified_radical(const GroebnerBasis& b, std::size_t n,
                                                            MonomialOrder order, std::span<const GbPoly> source = {});

GbPoly variable(std::size_t n, std::size_t i);
GbPoly prepend_variable(const GbPoly& p);
GbPoly times_leading_variable(const GbPoly& p);
GbPoly drop_leading_variable(const GbPoly& p);
// p^k; a budget refusal of the expansion is the Budget error.
IdealResult<GbPoly> power(const GbPoly& p, uint32_t k);

}  // namespace tessaryn::primary
