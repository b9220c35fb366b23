// The folder python/builders holds the builders of built-in function nodes (`sin` … `dirac_delta`,
// `exp_integral_ei` … `cosh_integral`, `elliptic_k`, `elliptic_e`, `elliptic_f`, `elliptic_pi`,
// `atan2`, `min`, `max`) and the interning steps they share.
//
// The shared steps of the builders of built-in function nodes: intern
// Func{name, args} in the arguments' pool, and the bodies of the builders
// of one and two Expr arguments.
#pragma once

#include <optional>
#include <utility>

#include "expr/args.h"
#include "lib/call.h"
#include "lib/expr_object.h"
#include "lib/ref.h"
#include "lib/registry.h"

namespace tessaryn::lib {

// The pool object and the id of Func{name, [e]}, interned under a shared
// borrow of e's pool (nothing with the borrow error pending). Neither the
// arity of the name nor the depth of the operand is checked.
std::optional<std::pair<Ref, ExprId>> apply_unary_function(const char* name, const ExprRef& e);

// The same for Func{name, [first, second]}, after the pool check of the call
// `name` over the arguments a and b (PoolError E-POOL-001 on a mismatch).
std::optional<std::pair<Ref, ExprId>> apply_two_argument_function(const char* name, const ExprRef& first,
                                                                  const ExprRef& second);

// The same for three arguments a, b, c.
std::optional<std::pair<Ref, ExprId>> apply_three_argument_function(const char* name, const ExprRef& first,
                                                                    const ExprRef& second, const ExprRef& third);

// The Expr of a pair returned above (nullptr when there is none).
PyObject* wrap_applied(const std::optional<std::pair<Ref, ExprId>>& r);

// A builder of Func{node, args}: the node name and the argument description,
// each parameter an Expr.
struct FunctionBuilder {
  const char* node;
  ArgSpec spec;
};

// The body of a builder of one argument (TypeError naming the parameter for
// one that is not an Expr).
template <const FunctionBuilder& B>
PyObject* unary_builder(PyObject*, PyObject* args, PyObject* kwargs) {
  auto e = extract_expr_arguments<1>(B.spec, args, kwargs);
  if (!e) return nullptr;
  return wrap_applied(apply_unary_function(B.node, (*e)[0]));
}

// The body of a builder of two arguments, with the pool check.
template <const FunctionBuilder& B>
PyObject* binary_builder(PyObject*, PyObject* args, PyObject* kwargs) {
  auto e = extract_expr_arguments<2>(B.spec, args, kwargs);
  if (!e) return nullptr;
  return wrap_applied(apply_two_argument_function(B.node, (*e)[0], (*e)[1]));
}

// The parameter of the one-argument builders.
inline constexpr Param kExprParam[] = {{"expr", true}};

}  // namespace tessaryn::lib

// Registers the one-argument builder NAME(expr) -> Func{NODE, [expr]}, with
// the documentation "NAME(expr)" followed by DOC.
#define TESSARYN_UNARY_BUILDER(NAME, NODE, DOC)                                                   \
  namespace {                                                                                     \
  constexpr ::tessaryn::lib::FunctionBuilder kBuilder_##NAME{                                     \
      NODE, ::tessaryn::lib::ArgSpec{#NAME "()", ::tessaryn::lib::kExprParam}};                   \
  }                                                                                               \
  TESSARYN_PY_FUNCTION(NAME, &::tessaryn::lib::unary_builder<kBuilder_##NAME>, #NAME "(expr)\n--\n\n" DOC)
