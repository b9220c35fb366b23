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

// JitError "E-JIT-005" for an unbound-symbol refusal (taken from the
// thread's slot), JitError "E-JIT-001" for an unregistered function,
// RuntimeError with the error's text otherwise.
PyErrSet jit_error_to_pyerr(const jit::JitError& error);

// The input list of compile_expr and CompileCache: a Python list of Expr of
// the pool object `pool_object` (PoolError naming `function` otherwise).
std::optional<std::vector<ExprId>> input_ids(PyObject* list, PyObject* pool_object, const char* function);

}  // namespace tessaryn::lib
