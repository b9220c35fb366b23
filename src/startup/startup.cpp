#include "startup/startup.h"

#include <functional>
#include <memory>
#include <new>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "ball/eval.h"
#include "diff/diff.h"
#include "eval/root_sum.h"
#include "flint/isolated.h"
#include "flint/memory.h"
#include "flint/thread_cleanup.h"
#include "integrate/engine.h"
#include "integrate/algebraic/elliptic/output.h"
#include "integrate/algebraic/genus1/elliptic_log.h"
#include "integrate/algebraic/sqrt_tower/install.h"
#include "integrate/algebraic/subst/install.h"
#include "integrate/rational/install.h"
#include "integrate/risch_norman/norman.h"
#include "integrate/tower/tower.h"
#include "jit/compiled.h"
#include "ode/integrate_rk.h"
#include "poly/unipoly.h"
#include "primitive/primitive.h"
#include "simplify/ambient.h"
#include "simplify/egraph/trig_rules.h"
#include "validated/support.h"

namespace tessaryn {

namespace {

// The ball evaluator's isolated runner: FLINT's child-process run, the
// child's text read back whole; nothing when no child could run, the
// refusal on a stop, std::bad_alloc when the child ran out of memory.
std::expected<std::optional<std::string>, budget::BudgetError> run_ball_isolated(
    const std::function<std::string()>& work) {
  std::string output;
  auto outcome = flint::run_isolated_or_stop(
      [&](flint::IsolatedWriter& w) {
        const std::string text = work();
        return w.put(text.data(), text.size()) && w.flush();
      },
      [&](std::string_view v) {
        output.assign(v);
        return true;
      });
  if (!outcome) return std::unexpected(outcome.error());
  switch (*outcome) {
    case flint::IsolatedOutcome::Done:
      return std::optional<std::string>(std::move(output));
    case flint::IsolatedOutcome::OutOfMemory:
      throw std::bad_alloc();
    case flint::IsolatedOutcome::Stopped:
    case flint::IsolatedOutcome::Failed:
      break;
  }
  return std::optional<std::string>();
}

// A root sum's polynomial as integer coefficients by the polynomial layer's
// conversion (rational coefficients are cleared of their denominators); the
// refusal when the budget stopped the conversion.
std::expected<std::optional<std::vector<Integer>>, budget::BudgetError> root_sum_polynomial(ExprId poly, ExprId var,
                                                                                           const ExprPool& pool) {
  auto p = poly::UniPoly::from_expr_rational(poly, var, pool);
  if (!p) {
    if (const budget::BudgetError* stop = p.error().budget_refusal()) return std::unexpected(*stop);
    return std::nullopt;
  }
  return p->poly.to_integers();
}

// The right-hand sides of an ODE as one function of native code with the
// integrators' tape values (every power as pow gives it).
std::optional<numeric::NativeField> native_vector_field(std::span<const ExprId> rhs, std::span<const ExprId> inputs,
                                                        const ExprPool& pool) {
  auto fn = jit::compile_vector(rhs, inputs, pool, jit::VectorCompileOptions{.library_powers = true});
  (void)jit::take_unbound_symbols_error();
  if (!fn) return std::nullopt;
  auto owner = std::make_shared<const jit::CompiledVectorFn>(std::move(*fn));
  return numeric::NativeField{owner->entry(), owner};
}

}  // namespace

void install_layers() noexcept {
  static std::once_flag once;
  std::call_once(once, [] {
    // FLINT's allocation failures become std::bad_alloc, as GMP's do.
    (void)flint::ensure_memory_functions();
    // What a stack segment of a deep recursion adopts beyond the kernel's
    // own state: FLINT's clean-up when it ends, the simplifier's run state.
    flint::install_stack_segment_cleanup();
    simplify::install_stack_segment_hook();
    primitive::install_ball_functions();
    ball::install_isolated_runner(&run_ball_isolated);
    taylor::install_support_probe();
    diff::install_argument_differentiator();
    rational_integrate::install();
    tower_integrate::install();
    norman::install_engine_method();
    genus1_log::install();
    genus_zero::install_weighted_sqrt_route();
    elliptic_output::install_elliptic_output();
    subst::install_routes();
    root_sum::install_polynomial_converter(&root_sum_polynomial);
    integrate::install_trig_rule_list(&rulesets::trig_rules);
    numeric::install_native_field_compiler(&native_vector_field);
  });
}

}  // namespace tessaryn
