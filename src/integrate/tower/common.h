// Small tools the tower integrators share: simplification, steps, the
// budget poll, reading expressions as fractions over ℚ(x), tower generators
// of an expression, and the ball test that proves an expression non-zero.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "integrate/tower/tower.h"
#include "integrate/engine.h"
#include "kernel/walk.h"
#include "poly/ratfn.h"
#include "simplify/engine.h"

namespace tessaryn::tower_integrate::detail {

// simplify(e), its steps appended to `log`; a stop of the run as the
// Stopped error.
std::expected<ExprId, IntegrationError> simp_into(ExprId e, ExprPool& pool, std::vector<RewriteStep>& log);
void add_step(std::vector<RewriteStep>& log, std::string_view tag, ExprId before, ExprId after);
// rules::simplified_or_stop, the run's stop answered as the Stopped error.
std::expected<ExprId, IntegrationError> simplified_or_stopped(ExprId e, ExprPool& pool);
// The Stopped error for the stop a checked simplifier met, if it met one.
std::optional<IntegrationError> stop_of(const rules::CheckedSimplifier& simp);

// The refusal already pending on this thread, or a fresh poll's; the slot is
// left as it is, so every enclosing loop stops too.
std::optional<IntegrationError> budget_error();
// The error for a refusal that a solver recorded, or the pending one.
IntegrationError budget_error_or(const std::optional<budget::BudgetError>& refusal);

bool is_int(ExprId e, const ExprPool& pool, std::int64_t v);

// e as a fraction of rational polynomials in x: x, rational numbers, sums,
// products and integer powers (bounded degree); nothing for anything else,
// and a budget stop met in the conversion (or pending when it is entered) as
// the refusal (also left in the thread's slot).
std::expected<std::optional<RatFn>, budget::BudgetError> qx_fraction_checked(ExprId e, ExprId x,
                                                                             const ExprPool& pool);
// The same for callers without an error channel: nothing on a stop, whose
// refusal is in the thread's slot.
std::optional<RatFn> qx_fraction(ExprId e, ExprId x, const ExprPool& pool);
ExprId ratfn_to_expr(const RatFn& f, ExprId x, ExprPool& pool);

// The exp and log applications of e that depend on x.
std::vector<TowerLevel> generators(ExprId e, ExprId x, const ExprPool& pool);
bool has_generators(ExprId e, ExprId x, const ExprPool& pool);
// The same applications, in the same order, a budget stop of the walk (or
// of its dependence test) answered as the refusal instead of a shorter list.
std::expected<std::vector<TowerLevel>, budget::BudgetError> generators_or_stop(ExprId e, ExprId x,
                                                                              const ExprPool& pool);
// Whether e has such an application, a budget stop answered as the refusal.
std::expected<bool, budget::BudgetError> has_generators_or_stop(ExprId e, ExprId x, const ExprPool& pool);

// The coefficients of e as a polynomial in θ, each checked to be free of θ
// (a product with a factor that holds θ in a sum is read after expanding
// e); nothing when e is not such a polynomial, and a budget stop as the
// refusal.
std::expected<std::optional<std::vector<ExprId>>, budget::BudgetError> theta_coefficients(ExprId e, ExprId theta,
                                                                                        ExprPool& pool);

// True when e, evaluated as a 128-bit ball at one of the points (x bound to
// an exact ball), is proved non-zero.
bool proved_nonzero(ExprId e, ExprId x, const ExprPool& pool, std::initializer_list<double> points);

// The outcome "this integrator does not apply", and the failure carrying e.
inline RischCaseOutcome not_applicable() { return RischCaseOutcome{}; }
inline RischCaseOutcome failed(IntegrationError e) {
  RischCaseOutcome o;
  o.kind = RischCaseOutcome::Kind::Failed;
  o.error = std::move(e);
  return o;
}

// The outcome "integrated to F" with the one step tag: f -> F.
inline RischCaseOutcome integrated(std::string_view tag, ExprId f, ExprId F) {
  RischCaseOutcome o;
  o.kind = RischCaseOutcome::Kind::Integrated;
  o.steps.push_back(RewriteStep{tag, f, F, {}});
  o.value = F;
  return o;
}
// The radicals of e, pre-order, operands left to right, each shared node
// once (walk::for_each_node: a visited set, budget polls; a stopped walk
// offers fewer radicals and answers kStopped with the refusal). Sums and
// products are entered; a power with a Rational exponent whose base passes
// accept(base) is offered as take(denominator, base), and when take returns
// false the walk enters the base like any other power; sqrt(a) and cbrt(a)
// with accept(a) are offered as take(2, a) and take(3, a) and never entered.
// Nothing else is entered.
template <class Accept, class Take>
walk::WalkedOutcome for_each_radical(ExprId e, const ExprPool& pool, Accept&& accept, Take&& take) {
  return walk::for_each_node(
      e, pool,
      [&](ExprId, const ExprData& d) -> bool {
        switch (d.kind()) {
          case Kind::Add:
          case Kind::Mul: return true;
          case Kind::Pow: {
            const ExprData& ed = pool.node(d.exp());
            return !(ed.kind() == Kind::Rational && accept(d.base()) && take(ed.rational().den(), d.base()));
          }
          case Kind::Func:
            if (d.args().size() == 1 && (d.name() == "sqrt" || d.name() == "cbrt") && accept(d.args()[0]))
              take(Integer(d.name() == "sqrt" ? 2 : 3), d.args()[0]);
            return false;
          default: return false;
        }
      },
      walk::TermsFactorsAndBases{});
}

}  // namespace tessaryn::tower_integrate::detail
