// The native back end: machine code for one expression, built at run time by
// LLVM's ORC just-in-time compiler. Every LLVM header stays inside
// native_backend.cpp; this interface holds only plain pointers.
//
// Each build gets its own JITDylib and resource tracker in one process-wide
// ORC instance. The 21 host functions the code calls are defined in that
// JITDylib as absolute symbols, with the C library's memset, memcpy and
// memmove that the optimiser may call for loops of stores (and floor and
// ceil, which the code generator calls where the processor has no rounding
// instruction); the code can reach nothing else (there is no search of the
// process's symbols). sqrt, abs, floor and ceil are instructions, with the
// host functions' values. The IR is optimised at O2 without
// fast-math flags and code generation forbids contraction (no fused
// multiply-add), so the code computes exactly the operations written. The
// bulk entry loops over the points, gathering each point's inputs and calling
// the single-point entry, so the expression's code exists once; a large
// single-point entry is a chain of functions (native_backend.cpp says when). A vector
// build holds one entry for several expressions over the same inputs, which
// writes one value per expression and computes each node they share once. ORC's
// memory manager maps code writable while it is written and executable (not
// writable) once finalised. NativeCode owns the module: destroying it
// removes the tracker and the JITDylib and frees the executable memory.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include "jit/compiled.h"
#include "kernel/pool.h"

namespace tessaryn::jit {

using EvalEntry = double (*)(const double* inputs, int64_t n);
using BulkEntry = void (*)(const double* inputs, int64_t n_vars, double* out, int64_t n_points);
using VectorEntry = void (*)(const double* inputs, double* out);

class Module;  // the ORC resources of one build

struct NativeCode {
  EvalEntry eval = nullptr;
  BulkEntry bulk = nullptr;
  std::unique_ptr<Module, void (*)(Module*)> module{nullptr, nullptr};
};

struct NativeVectorCode {
  VectorEntry eval = nullptr;  // out[i] = the value of roots[i]
  std::unique_ptr<Module, void (*)(Module*)> module{nullptr, nullptr};
};

// Machine code for root over the inputs (an input id listed twice reads its
// later position; any id may be an input, whatever its kind). Fails for
// unsupported nodes and functions without a host symbol, and on any error of
// the code generator.
std::expected<NativeCode, JitError> build_module(ExprId root, std::span<const ExprId> inputs, const ExprPool& pool);

// Machine code for several roots over the inputs, as build_module for each.
// With `library_powers`, every power has the value of the C library's pow
// bit for bit: x^2, x^-1 and x^(1/2) take their correctly rounded form where
// pow must give the same double and call pow elsewhere; other exponents
// than 0 and 1 always call pow. Where pow is called for such a form, the
// entry goes on with the form and checks at the end that pow gave it too,
// and where it did not, the module's exact twin of the entry, which waits
// for pow's values, writes the values instead.
std::expected<NativeVectorCode, JitError> build_vector_module(std::span<const ExprId> roots,
                                                              std::span<const ExprId> inputs, const ExprPool& pool,
                                                              bool library_powers);

bool native_backend_available();

// The ids reachable from root, each once, children (ExprPool::children
// order) before parents.
std::vector<ExprId> post_order(ExprId root, const ExprPool& pool);

}  // namespace tessaryn::jit
