// The folder python/groebner holds `GbPoly`, `GroebnerBasis`, `expr_to_gbpoly`, `ParametricGbPoly`,
// `ParametricGroebnerBasis`, `PrimaryComponent`, `primary_decomposition`, `radical`, `DAE`,
// `rosenfeld_groebner` with `RosenfeldGroebnerResult` and `ParametricRosenfeldGroebnerResult`; the
// term-map and variable-context helpers of the polynomial-ideal results; the conversions of
// `SolverError` and of the ideal errors.
//
// The Python classes GbPoly and GroebnerBasis, the module function
// expr_to_gbpoly, and the helpers they share with the other classes of
// polynomial ideals: the conversion of term maps into expressions, the
// variable context of a result, and the conversions of SolverError.
//
// Both classes are immutable and may carry a variable context: the pool
// object (a strong reference) and the expression ids that name exponent
// slots 0, 1, ....
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "lib/expr_object.h"
#include "lib/types.h"
#include "poly/groebner/basis.h"
#include "poly/groebner/parametric.h"
#include "poly/poly_classes.h"
#include "solver/errors/solver_error.h"

namespace tessaryn::lib {

struct GbPolyValue : MaybePool {
  std::vector<ExprId> vars;
  groebner::GbPoly p;
  GbPolyValue(PyObject* pool_object, std::vector<ExprId> v, groebner::GbPoly q)
      : MaybePool(pool_object), vars(std::move(v)), p(std::move(q)) {}
};
struct GroebnerBasisValue : MaybePool {
  std::vector<ExprId> vars;
  groebner::GroebnerBasis basis;
  GroebnerBasisValue(PyObject* pool_object, std::vector<ExprId> v, groebner::GroebnerBasis b)
      : MaybePool(pool_object), vars(std::move(v)), basis(std::move(b)) {}
};

using PyGbPoly = Instance<GbPolyValue>;
using PyGroebnerBasis = Instance<GroebnerBasisValue>;
extern constinit ClassSpec kGbPolyClass;
extern constinit ClassSpec kGroebnerBasisClass;

// New objects (pool_or_null may be nullptr: no variable context).
PyObject* wrap_gbpoly(PyObject* pool_or_null, std::vector<ExprId> vars, groebner::GbPoly p);
PyObject* wrap_groebner_basis(PyObject* pool_or_null, std::vector<ExprId> vars, groebner::GroebnerBasis b);

// A new ParametricGroebnerBasis object over the ring variables `vars` and
// the parameters `params` of the pool object.
PyObject* wrap_parametric_basis(PyObject* pool, std::vector<ExprId> vars, std::vector<ExprId> params,
                                groebner::ParametricGroebnerBasis b);
// The shared parametric computation of ParametricGroebnerBasis.compute and
// GroebnerBasis.compute(params=[...]): the argument checks, the conversion
// of the polynomials (ids of `pool_obj`), the order name (None or unknown:
// lex) and the basis over ℚ(params).
PyObject* parametric_groebner_compute(PyObject* pool_obj, std::vector<ExprId> poly_ids, std::vector<ExprId> var_ids,
                                      std::vector<ExprId> param_ids, PyObject* order_obj);

// A term map with integer coefficients (exponent vectors of any length,
// slot j naming vars[j]) as an expression of `pool`: 0 for no term; each
// term the coefficient (left out when it is 1 and the term has a variable)
// followed by vars[j] or Pow(vars[j], e); one term alone, several summed.
// Nothing when a non-zero exponent sits at a slot without a variable.
std::optional<ExprId> poly_terms_to_expr(std::span<const std::pair<groebner::Exponents, Integer>> terms,
                                         std::span<const ExprId> vars, ExprPool& pool);

// The pool object (a new reference) and variable ids naming the slots of a
// result being read back: a non-empty `vars` sequence of Expr wins (its
// first element's pool, the ids of all); otherwise the object's stored pool
// and variables; otherwise ValueError "<class_name> carries no variable
// context; pass vars=[...] naming exponent slots 0, 1, …". `vars_items` is
// the extracted sequence (empty when None was passed).
struct VariableContext {
  Ref pool;
  std::vector<ExprId> vars;
};
std::optional<VariableContext> resolve_variable_context(std::span<PyObject* const> vars_items, PyObject* stored_pool,
                                                        std::span<const ExprId> stored_vars, const char* class_name);

// The position a sequence index names in a basis of `len` polynomials
// (negative counts from the end); TypeError for a non-integer, IndexError
// "<class_name> index out of range" otherwise, and nothing returned.
std::optional<std::size_t> basis_index(PyObject* index, Py_ssize_t len, const char* class_name);
// A refused conversion into Gröbner polynomials: the budget stop that ended
// it when one is pending on the thread, else a plain ValueError whose text is
// the conversion's display text ("not a polynomial: ...").
PyErrSet conversion_error_to_pyerr(const SolverError& error);

// Whether every variable of `vars` is named once: false with ValueError
// "<function>: the variable <name> appears more than once in vars; list each
// variable once" pending otherwise (a repeated variable would stand for two
// exponent slots, or two unknowns, that are one).
[[nodiscard]] bool distinct_variables(const char* function, std::span<const ExprId> vars, const ExprPool& pool);

}  // namespace tessaryn::lib
