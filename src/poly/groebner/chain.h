// Regular chains: one polynomial per main variable extracted from a lex
// basis, and the triangular decomposition that splits only on the
// irreducible factors of the univariate in the last variable.
//
// The main variable of a non-constant polynomial is the smallest slot with
// a non-zero exponent (slot 0 is the greatest variable under lex); its main
// degree is the largest exponent there.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "poly/groebner/gbpoly.h"

namespace tessaryn::regular_chains {

using groebner::GbPoly;
using groebner::MonomialOrder;

// Per main variable the polynomial of smallest main degree (the earlier on
// ties), made monic, in increasing order of main variable; constants are
// skipped.
std::vector<GbPoly> extract_chain(std::span<const GbPoly> polys, std::size_t n_vars, MonomialOrder order);

// The refusal of a component whose ideal does not contain the input basis.
struct TriangularizeRefusal {
  std::size_t generators = 0;  // polynomials of the lex basis
  std::size_t chain_len = 0;   // polynomials of the failing component
  // "triangularize: the <g> lex basis generators do not extract to a
  // triangular set — the <c>-polynomial chain does not generate an ideal
  // containing them, so it cuts out a larger variety than the input system;
  // refusing rather than returning an under-determined chain"
  std::string message() const;
};
// A failure of triangularize: the display text of a conversion's refusal,
// of "triangularize factorization: ..." or of a component's refusal (then
// `refusal` is set), or a budget stop (`stop` set, the text its message).
struct TriangularizeError {
  std::string text;
  std::optional<TriangularizeRefusal> refusal;
  std::optional<budget::BudgetError> stop;
  // The budget stop, else null.
  const budget::BudgetError* budget_refusal() const noexcept { return stop ? &*stop : nullptr; }
};

// The components of the system, or the failure.
std::expected<std::vector<std::vector<GbPoly>>, TriangularizeError> triangularize(std::span<const ExprId> equations,
                                                                                   std::span<const ExprId> vars,
                                                                                   const ExprPool& pool);

}  // namespace tessaryn::regular_chains
