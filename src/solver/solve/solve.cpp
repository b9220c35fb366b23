// The solve dispatch: clear, lex basis, back-substitution, verification;
// and the homotopy route a numeric solve hands over to.
#include <set>

#include "poly/groebner/basis.h"
#include "poly/groebner/chain.h"
#include "solver/solve/solve.h"
#include "zero_test/zero_test.h"

namespace tessaryn::solver {

std::expected<std::vector<ExprId>, budget::BudgetError> collect_parameters(std::span<const ExprId> equations,
                                                                           std::span<const ExprId> vars,
                                                                           const ExprPool& pool) {
  std::set<ExprId> symbols;
  for (ExprId e : equations) {
    const walk::WalkedOutcome walked = walk::for_each_node(e, pool, [&](ExprId id, const ExprData& n) {
      if (n.kind() == Kind::Symbol) symbols.insert(id);
    });
    if (const budget::BudgetError* stop = walked.stop()) return std::unexpected(*stop);
  }
  for (ExprId v : vars) symbols.erase(v);
  return std::vector<ExprId>(symbols.begin(), symbols.end());
}

std::expected<SolveOutput, SolveError> solve(std::span<const ExprId> equations, std::span<const ExprId> vars,
                                             ExprPool& pool) {
  SideConditions conditions;
  auto fail = [&](auto cause) { return std::unexpected(SolveError{std::move(cause), conditions.facts()}); };
  auto failed = [&](SolveFailure f) { return std::visit([&](auto& cause) { return fail(std::move(cause)); }, f); };
  auto answer = [&](SolveOutput& out) {
    out.side_conditions = conditions.facts();
    return std::move(out);
  };
  SolveOutput out;
  // The verified tuples in the declared domains; none left is no solution.
  auto solutions = [&](const std::vector<Tuple>& verified) -> std::expected<SolveOutput, SolveError> {
    std::expected<std::vector<Tuple>, budget::BudgetError> kept = keep_in_domains(verified, vars, pool, conditions);
    if (!kept) return fail(std::move(kept.error()));
    if (!kept->empty()) {
      out.kind = SolveOutput::Kind::Solutions;
      out.solutions = std::move(*kept);
    }
    return answer(out);
  };
  // A stop in the walk is the stop of the solve (a parameter missing from
  // the list would read as a free symbol).
  std::expected<std::vector<ExprId>, budget::BudgetError> params = collect_parameters(equations, vars, pool);
  if (!params) return fail(std::move(params.error()));
  out.params = std::move(*params);
  std::vector<ExprId> variables(vars.begin(), vars.end());
  variables.insert(variables.end(), out.params.begin(), out.params.end());
  const std::size_t n_solve = vars.size(), n_all = variables.size();

  std::vector<GbPoly> numerators, guards;
  for (ExprId e : equations) {
    auto c = rational::clear_denominators(e, variables, n_all, pool);
    if (!c) {
      if (c.error().stop) return fail(std::move(*c.error().stop));
      if (c.error().undefined) return fail(std::move(*c.error().undefined));
      return fail(SolverError(SolverError::NotPolynomial{std::move(c.error().text)}));
    }
    numerators.push_back(std::move(c->numerator));
    if (!rational::is_one(c->guard)) guards.push_back(std::move(c->guard));
  }

  auto built = groebner::GroebnerBasis::build_lex(numerators);
  if (!built) return fail(built.error());
  std::vector<GbPoly> basis = std::move(built->polys);
  if (basis.size() == 1 && basis[0].n_terms() == 1) {
    bool constant = true;
    for (uint32_t x : basis[0].terms()[0].exp) constant = constant && x == 0;
    if (constant) return answer(out);  // NoSolution
  }

  // An element of the basis free of the unknowns is a condition on the
  // other symbols alone, which back-substitution (filling each of them with
  // itself) never reads. One that is zero (I^2 + 1: the imaginary unit is
  // among the other symbols) holds. A constant one that is not zero (I,
  // 1 + I, pi - 3) leaves no solution. One that mentions a parameter (a,
  // a - 1), or whose vanishing is not decided, leaves no solution for the
  // values of the parameters where it is non-zero: that is the answer, and
  // its being non-zero the condition it relies on.
  bool conditional = false;
  for (const GbPoly& g : basis) {
    bool free_of_unknowns = true, parametric = false;
    for (const groebner::GbTerm& t : g.terms())
      for (std::size_t k = 0; k < t.exp.size() && k < n_all; ++k) {
        if (t.exp[k] == 0) continue;
        if (k < n_solve) free_of_unknowns = false;
        else if (!pool.is_constant_symbol(variables[k])) parametric = true;
      }
    if (!free_of_unknowns) continue;
    const std::optional<ExprId> e = GbPoly::to_expr(g, variables, pool);
    if (!e) continue;
    const zero_test::CheckedVerdict verdict = zero_test::check_zero(pool, *e);
    if (!verdict) return fail(verdict.error());
    if (*verdict == zero_test::ZeroVerdict::Zero) continue;
    if (*verdict == zero_test::ZeroVerdict::NonZero && !parametric) return answer(out);  // NoSolution
    conditions.record(*e);
    conditional = true;
  }
  if (conditional) return answer(out);  // NoSolution where the conditions hold

  auto bs = back_substitute(basis, variables, n_solve, pool, conditions);
  if (!bs) return failed(std::move(bs.error()));
  if (std::holds_alternative<Inconsistent>(*bs)) return answer(out);
  if (auto* tuples = std::get_if<std::vector<Tuple>>(&*bs)) {
    const VerifyContext ctx{numerators, guards, equations, variables, n_solve};
    auto verified = verify_solutions(*tuples, ctx, pool, conditions);
    if (auto* list = std::get_if<std::vector<Tuple>>(&verified)) return solutions(*list);
  }
  // The retry on the chain extracted from the basis.
  const std::vector<GbPoly> chain =
      regular_chains::extract_chain(basis, n_all, groebner::MonomialOrder(groebner::MonomialOrder::Lex));
  if (!chain.empty()) {
    auto cs = back_substitute(chain, variables, n_solve, pool, conditions);
    if (!cs) return failed(std::move(cs.error()));
    if (auto* tuples = std::get_if<std::vector<Tuple>>(&*cs)) {
      const VerifyContext ctx{numerators, guards, equations, variables, n_solve};
      auto verified = verify_solutions(*tuples, ctx, pool, conditions);
      if (auto* list = std::get_if<std::vector<Tuple>>(&verified)) return solutions(*list);
    }
  }
  // No finite list: the basis, with every guard as a side condition.
  for (const GbPoly& g : guards)
    if (auto e = GbPoly::to_expr(g, variables, pool)) conditions.record(*e);
  out.kind = SolveOutput::Kind::Basis;
  out.basis = std::move(basis);
  return answer(out);
}

bool hands_over_to_homotopy(const SolveError& error, bool numeric) {
  const auto* e = std::get_if<SolverError>(&error.cause);
  return numeric && e != nullptr && e->kind() == SolverError::Kind::DegreeTooHigh;
}

std::expected<HomotopySolve, homotopy::HomotopyError> solve_by_homotopy(std::span<const ExprId> equations,
                                                                        std::span<const ExprId> vars, ExprPool& pool,
                                                                        std::span<const AssumptionFact> earlier) {
  HomotopySolve out;
  auto endpoints = homotopy::solve_numerical(equations, vars, pool, homotopy::HomotopyOpts{}, &out.stats);
  if (!endpoints) return std::unexpected(std::move(endpoints.error()));
  SideConditions conditions;
  for (const AssumptionFact& f : earlier) {
    if (f.kind == AssumptionFact::NonZero) conditions.record(f.subject);
    else conditions.record_in_domain(f.subject, f.domain);
  }
  out.solutions = keep_endpoints_in_domains(std::move(*endpoints), vars, pool, conditions);
  out.side_conditions = conditions.facts();
  return out;
}

}  // namespace tessaryn::solver
