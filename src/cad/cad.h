// Cylindrical algebraic decomposition in at most two real variables:
// projection (discriminants and pairwise resultants, with the square-free
// primitive parts and contents of a polynomial whose resultants vanish
// identically), lifting (exact real-root isolation of a square-free
// product), and the decision of closed sentences with up to two quantifiers.
//
// Every sign is decided exactly: at rational sample points by exact
// evaluation, at an algebraic root α of a square-free h (an isolating
// interval with the sign of h left of α) by the gcd of h with the atom
// polynomial for zero, and otherwise by exact rational interval evaluation
// on an interval bisected until it excludes zero. Nothing is decided from a
// float. Where a two-variable answer could hinge on a section over an
// irrational projection root, the procedure refuses instead of answering.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "flint/poly.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "poly/errors.h"
#include "poly/logic_formula.h"
#include "poly/multipoly.h"
#include "roots/real_roots.h"

namespace tessaryn::cad {

using flint::FlintPoly;
using real_roots::RootInterval;

// The refusals of the decision procedure; each has its text under a key of
// the E-CAD-001 forms and is displayed after "CAD: ".
enum class CadRefusal : uint8_t {
  NotOutermost,
  FreeSymbols,
  LongPrefix,
  OneVarSymbols,
  TwoVarSymbols,
  OnlyRelations,
  NotOverNonAtom,
  NotOverConnective,
  QuantifierInMatrix,
  TwoVarRefusal,
  UniversalRefusal,
  VanishingResultant,
  ResultantTooLarge,
  RefinementCap,
  ComplexVariable,
  IntegerInner,
  IntegerUnbounded,
};

class CadError {
 public:
  enum class Kind : uint8_t { Conversion, Resultant, RealRoot, Logic, Cad, Stopped };
  static CadError conversion(poly::ConversionError e) { return CadError(Kind::Conversion, std::move(e)); }
  static CadError resultant(poly::ResultantError e) { return CadError(Kind::Resultant, std::move(e)); }
  static CadError real_root(real_roots::RealRootError e) { return CadError(Kind::RealRoot, std::move(e)); }
  static CadError logic(logic::LogicError e) { return CadError(Kind::Logic, e); }
  // A refusal of the decision procedure, with its catalogue text.
  static CadError cad(CadRefusal refusal);
  // A refusal with a text of the caller's; `message` must be a static text.
  static CadError cad(std::string_view message) { return CadError(Kind::Cad, message); }
  // A budget stop, carrying the refusal that stopped the decision.
  static CadError stopped(const budget::BudgetError& refusal);

  Kind kind() const noexcept { return kind_; }
  // The wrapped error's code; "E-CAD-001" for a refusal; for Stopped the
  // refusal's own "E-BUDGET-00n".
  std::string_view code() const noexcept;
  // The display text: the wrapped error's text; for a refusal or a stop
  // "CAD: " followed by detail().
  std::string message() const;
  // The refusal's text unchanged, with no prefix and no quotes; the wrapped
  // kinds give what message gives.
  std::string detail() const;
  const std::optional<poly::ConversionError>& conversion_error() const noexcept { return conversion_; }
  const std::optional<poly::ResultantError>& resultant_error() const noexcept { return resultant_; }
  const std::optional<real_roots::RealRootError>& real_root_error() const noexcept { return real_root_; }
  // The budget refusal that stopped the computation: Stopped's, or that of a
  // wrapped conversion or root isolation that stopped; nullptr otherwise.
  const budget::BudgetError* budget_refusal() const noexcept;

 private:
  CadError(Kind k, poly::ConversionError e) : kind_(k), conversion_(std::move(e)) {}
  CadError(Kind k, poly::ResultantError e) : kind_(k), resultant_(std::move(e)) {}
  CadError(Kind k, real_roots::RealRootError e) : kind_(k), real_root_(std::move(e)) {}
  CadError(Kind k, logic::LogicError e) : kind_(k), logic_(e) {}
  CadError(Kind k, std::string_view m) : kind_(k), text_(m) {}
  Kind kind_;
  std::optional<budget::BudgetError> stop_;
  std::optional<poly::ConversionError> conversion_;
  std::optional<poly::ResultantError> resultant_;
  std::optional<real_roots::RealRootError> real_root_;
  std::optional<logic::LogicError> logic_;
  std::string_view text_;
};

}  // namespace tessaryn::cad

// The codes of the kinds, in the order of the kind enum; a wrapped error
// and a stop report their own code.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::cad::CadError::Kind> {
  static constexpr std::string_view codes[] = {"", "", "", "", "E-CAD-001", ""};
};

namespace tessaryn::cad {

// The largest degree bound of one projection resultant.
inline constexpr uint64_t kMaxResultantDegree = 4096;

// The expression as an integer polynomial over `vars` (rational coefficients
// cleared by a positive factor).
std::expected<poly::MultiPoly, poly::ConversionError> to_cleared_poly(ExprId expr, const std::vector<ExprId>& vars,
                                                                        const ExprPool& pool);

// For every non-zero polynomial, in order, its square-free part.
std::vector<FlintPoly> squarefree_parts(const std::vector<FlintPoly>& polys);
// The square-free part of the product of the non-zero polynomials; 1 when
// there are none. A stop of the budget is the stopped CadError.
std::expected<FlintPoly, CadError> sqfree_product(const std::vector<FlintPoly>& polys);

// The projection eliminating variable index k of polynomials over one
// variable list: Res(p, dp) and Res(p, q) for later q (skipped when a
// derivative or operand is zero); a polynomial whose discriminant resultant,
// or a pair whose resultant, vanishes identically is replaced by its
// square-free irreducible factors in the variable, and its factors free of
// it are added. Duplicates are dropped; order of first appearance.
std::expected<std::vector<poly::MultiPoly>, CadError> project_polys(const std::vector<poly::MultiPoly>& polys,
                                                                    std::size_t k);

// The Python bodies.
std::expected<std::vector<ExprId>, CadError> project(const std::vector<ExprId>& polys, ExprId var, ExprPool& pool);
std::expected<std::vector<RootInterval>, CadError> lift(const std::vector<ExprId>& polys, ExprId var,
                                                        const ExprPool& pool);

struct DecideOutcome {
  bool truth = false;
  // Present only for an existential sentence found true at a rational point.
  std::optional<std::vector<std::pair<ExprId, Rational>>> witness;
};

// The bound variables' domains are honoured: an Integer variable ranges
// over the integers (decided exactly, or refused where its integer points
// cannot all be reached), a Positive, NonNegative or NonZero one over its
// part of the line; a Complex one is refused. A witness lies in the
// domains.
std::expected<DecideOutcome, CadError> decide(const ExprPool& pool, ExprId id);

// B = 2 + (|c_0| + ... + |c_{n-1}|)/|c_n| (1 for degree 0 or zero).
Rational root_bound(const FlintPoly& p);

}  // namespace tessaryn::cad
