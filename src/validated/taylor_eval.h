// Expressions turned into Taylor models over a box.
//
// `taylor::eval_taylor_model` is the one evaluator behind every bounding
// entry point and the support probe. Symbols of the box become their
// variable models, the symbol "pi" a constant, numbers constant models (a
// Float is enclosed as the float itself, at the working precision, with its
// rounding error); sums, products and powers use model arithmetic, and each
// function application the rule of its name (validated/rules.h). A
// construct without a rigorous rule is refused with Unsupported:
//   "function `<name>`"                   a one-argument function without a rule
//   "function `<name>` with <k> arguments" any other number of arguments
//   "expression node <debug text>"        Piecewise, Predicate, Forall, Exists,
//                                         BigO, RootSum
//   "integer exponent does not fit in i64"
// and a symbol outside the box with NoInterval (its name). Rules' refusals
// pass through unchanged.
//
// The walk is iterative (deep expressions cannot exhaust the stack) and
// each node is modelled once per context (the memo), so a DAG with shared
// sub-expressions costs one model per distinct node.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ball/ball.h"
#include "ball/validated_error.h"
#include "kernel/id_hash.h"
#include "kernel/pool.h"
#include "validated/taylor_model.h"

namespace tessaryn {

// The box as the evaluator sees it: variable i is vars[i] = centres[i] +
// half_widths[i] * t_i, t_i in [-1, 1].
struct TaylorEvalContext {
  std::vector<ExprId> vars;
  std::vector<Float> centres;
  std::vector<Float> half_widths;
  const ExprPool* pool = nullptr;
  std::unordered_map<ExprId, TaylorModel, ExprIdHash> memo;
  uint64_t order = 1;
  uint32_t prec = 128;
};

namespace taylor {

// The model of `id` over the context's box (memoised in the context; errors
// are not memoised).
std::expected<TaylorModel, ValidatedError> eval_taylor_model(TaylorEvalContext& ctx, ExprId id);
// base^r for an exponent ball r: exp(r * log(base)).
std::expected<TaylorModel, ValidatedError> pow_ball_rule(const TaylorModel& base, const ArbBall& r);
// Whether a one-argument function of this name has a rule here.
bool has_rule(std::string_view name) noexcept;
// The names has_rule accepts: built-in function names of the primitives'
// registry (and the alias "ln" of "log"), as the registry's test checks.
std::vector<std::string_view> rule_names();

}  // namespace taylor

}  // namespace tessaryn
