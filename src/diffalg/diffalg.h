// The folder src/diffalg holds differential elimination of polynomial DAEs by prolongation over ℚ
// and over ℚ(params) (`rosenfeld_groebner`, `rosenfeld_groebner_parametric`), the DAE record, jet
// naming and the total time derivative of an equation.
//
// Differential elimination of polynomial DAEs by prolongation, over ℚ and
// over a field ℚ(params) of rational functions of named parameters.
//
// A DAE is a list of equations (each meaning expression = 0), its states
// x_1 … x_k with their derivative symbols (entry i stands for dx_i/dt) and
// the time variable. Prolongation differentiates the latest equations with
// respect to time, treats every jet that occurs as a new polynomial
// indeterminate, and computes a Gröbner basis of everything collected, round
// after round, until differentiating adds nothing new to the ideal or the
// round budget is spent. A unit basis means the equations contradict each
// other.
//
// Jets are named by the rule N -> "d" + N + "/dt" ("d?/dt" for a jet that is
// not a symbol) and interned as real commutative symbols, so one name always
// gives one id. They are made as the rounds need them, never ahead of the
// round being computed, so a huge round budget costs nothing until rounds
// are actually run.
//
// The time derivative of an equation differentiates every state through its
// derivative symbol and every derivative symbol that is not itself a state
// through its own next jet, so the prolonged equations are true consequences
// of the system.
//
// Every round polls the budget; a stop is answered as the Budget kind
// carrying the refusal (which is also left pending on the thread), never as a
// partial result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/pool.h"
#include "poly/groebner/basis.h"
#include "poly/groebner/parametric.h"

namespace tessaryn::dae {

// The implicit system (every equation means expression = 0).
struct DAE {
  std::optional<uint64_t> index;
  std::vector<ExprId> equations;
  std::vector<ExprId> variables;
  std::vector<ExprId> derivatives;
  ExprId time_var = 0;
};

// The jet of `id`: the symbol "d" + name + "/dt", or "d?/dt" for a
// non-symbol.
ExprId jet_symbol(ExprId id, ExprPool& pool);
// The total time derivative of `eq`: ∂/∂t plus, for every state, its partial
// derivative times its derivative symbol, plus, for every derivative symbol
// that is not a state, its partial derivative times its jet. The failure is
// the differentiation's text, or the budget's refusal that stopped it.
struct EquationDerivativeError {
  std::string text;                           // empty for a stop
  std::optional<budget::BudgetError> refusal;  // the stop (also recorded)
};
std::expected<ExprId, EquationDerivativeError> differentiate_equation(ExprId eq, std::span<const ExprId> states,
                                                                      std::span<const ExprId> derivatives,
                                                                      ExprId time_var, ExprPool& pool);
// For every state position whose derivative symbol is not a state: when the
// equation contains that symbol or its jet, the symbol becomes a state with
// the jet as its derivative.
void equation_incidence(std::vector<ExprId>& states, std::vector<ExprId>& derivatives, ExprId eq, ExprPool& pool);

// The kinds of failure of index reduction: "E-DAE-002" (IndexTooHigh),
// "E-DAE-003" (StructurallyInconsistent), "E-DAE-001" (Differentiation), then
// the budget's stop (Stopped).
enum class DaeErrorKind : uint8_t { IndexTooHigh, StructurallyInconsistent, Differentiation, Stopped };

}  // namespace tessaryn::dae

// The codes of the kinds, in the order of the kind enum; a stop has none.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::dae::DaeErrorKind> {
  static constexpr std::string_view codes[] = {"E-DAE-002", "E-DAE-003", "E-DAE-001", ""};
};

namespace tessaryn::dae {

// The failures of index reduction: "DAE structural index too high (> 10)",
// "DAE is structurally inconsistent", "differentiation error: <detail>"
// (the differentiation's text); a stop of the budget (Stopped) shows the
// refusal's own code and message.
class DaeError : public error_catalog::StopCodedError<DaeErrorKind, budget::BudgetError> {
 public:
  using StopCodedError::StopCodedError;
  // The budget stopped the reduction.
  static DaeError stopped(budget::BudgetError refusal) { return DaeError(std::move(refusal)); }
  // The budget stop of Stopped; nullptr for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept { return carried_stop(); }
};

}  // namespace tessaryn::dae

namespace tessaryn::diffalg {

// The failures of differential elimination. The Python entries raise them as
// a plain ValueError with the message and no code; the message is the form of
// the kind's catalogue code.
struct DiffAlgError {
  // In code order E-DIFFALG-001 .. E-DIFFALG-003, then the budget's stop.
  enum class Kind : uint8_t { Differentiation, NotPolynomial, EmptySystem, Budget };
  Kind kind = Kind::EmptySystem;
  std::string text;
  std::optional<budget::BudgetError> budget;

  // "differentiation error: <text>", "not a polynomial: <text>",
  // "empty equation system", the budget's message.
  std::string message() const;
  // The kind's catalogue code; the refusal's own for Budget.
  std::string_view code() const noexcept;
  // The budget stop of Budget; nullptr for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept { return budget ? &*budget : nullptr; }
};

}  // namespace tessaryn::diffalg

// The codes of the kinds, in the order of the kind enum; a budget stop has none.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::diffalg::DiffAlgError::Kind> {
  static constexpr std::string_view codes[] = {"E-DIFFALG-001", "E-DIFFALG-002", "E-DIFFALG-003", ""};
};

namespace tessaryn::diffalg {

template <class T>
using DiffAlgResult = std::expected<T, DiffAlgError>;

struct RosenfeldGroebnerResult {
  dae::DAE working_dae;
  std::optional<groebner::GroebnerBasis> final_basis;
  uint64_t prolongation_rounds = 0;
  bool consistent = true;
  bool truncated = false;
  std::vector<ExprId> variables;
};

struct ParametricRosenfeldGroebnerResult {
  dae::DAE working_dae;
  std::optional<uint64_t> minimal_prolongation_rounds;
  std::optional<groebner::ParametricGroebnerBasis> final_basis;
  uint64_t prolongation_rounds = 0;
  bool consistent = true;
  bool truncated = false;
  std::vector<ExprId> variables;
};

struct RosenfeldGroebnerOptions {
  std::vector<ExprId> eliminate;
  uint64_t max_prolong_rounds = 8;
  groebner::MonomialOrder order = groebner::MonomialOrder::GrevLex;
  bool minimal = false;
};

// The time variable, then each state with its derivative symbol, then every
// other symbol of the equations in order of first appearance (depth first);
// each symbol once.
std::vector<ExprId> jet_variables(const dae::DAE& d, const ExprPool& pool);

DiffAlgResult<RosenfeldGroebnerResult> rosenfeld_groebner(const dae::DAE& d, ExprPool& pool,
                                                          groebner::MonomialOrder order, uint64_t max_rounds);
// The prolongation road of index reduction, taken when the structural
// (Pantelides) road reports an index above its limit: rosenfeld_groebner
// with 8 rounds, its failures as DaeError (an empty system as the structural
// inconsistency, a budget stop as the Stopped kind carrying the refusal, the
// other failures as differentiation failures carrying their texts without
// their prefixes).
std::expected<RosenfeldGroebnerResult, dae::DaeError> index_reduce_by_prolongation(const dae::DAE& d, ExprPool& pool,
                                                                                  groebner::MonomialOrder order);

DiffAlgResult<ParametricRosenfeldGroebnerResult> rosenfeld_groebner_parametric(const dae::DAE& d, ExprPool& pool,
                                                                               std::span<const ExprId> params,
                                                                               const RosenfeldGroebnerOptions& options);

}  // namespace tessaryn::diffalg
