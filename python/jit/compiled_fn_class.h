// The folder python/jit holds `horner`, `emit_c`, `emit_c_expr`, `emit_c_vec`, `compile_expr`,
// `jit_is_available`, `_build_features`, `CompiledFn`, `CompileCache`, `to_stablehlo`, `plot_dot`,
// `plot_svg`, `guess_relation`, the conversion of `JitError`.
//
// The Python class CompiledFn and the conversion of compile errors, shared
// by compile_expr and CompileCache.
#pragma once

#include <vector>

#include "jit/compiled.h"
#include "lib/registry.h"

namespace tessaryn::lib {

// A new CompiledFn object around `fn`, keeping the pool object, expression
// and inputs so that a large batch can recompile it for the native tier.
PyObject* wrap_compiled_fn(jit::SharedCompiledFn fn, PyObject* pool_object, ExprId expr, std::vector<ExprId> inputs);

// BudgetExceededError for a budget stop (with the refusal's own code and
// message), JitError "E-JIT-005" for an unbound-symbol refusal (taken from
// the thread's slot), JitError "E-JIT-001" for an unregistered function,
// RuntimeError with the error's text otherwise.
PyErrSet jit_error_to_pyerr(const jit::JitError& error);

// What is left of a visit of the input list of compile_expr and
// CompileCache (a Python list of Expr): the list (borrowed), the position of
// the next element and the list's length when the visit began.
struct CompileInputs {
  PyObject* list;
  Py_ssize_t next = 0;
  Py_ssize_t length = 0;
  explicit CompileInputs(PyObject* l) noexcept : list(l), length(PyList_GET_SIZE(l)) {}
};

// The id of the next input, nothing at the end, or the error (with the
// Python error set) of an element that is not an Expr of `expected_pool`:
// TypeError, or PoolError "[E-POOL-001] <function>(): an input belongs to a
// different ExprPool than the expression". The visit stops at the smaller
// of the length when it began and the list's current length, so code run
// by an element's conversion that shrinks the list ends it early.
PyResult<std::optional<ExprId>> next_compile_input(CompileInputs& remaining, PyObject* expected_pool,
                                                   const char* function);

// The ids of all inputs, in list order; nothing (with the Python error set)
// at the first element that fails.
std::optional<std::vector<ExprId>> input_ids(PyObject* list, PyObject* pool_object, const char* function);

}  // namespace tessaryn::lib
