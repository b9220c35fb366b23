// The module functions of symbolic summation and products: sum_indefinite,
// sum_definite, product_indefinite, product_definite (interpreter lock
// released around the core call, answers as DerivedResult with the sum or
// product claim that selects the certificate writer) and verify_wz_pair
// (lock held, a bool).
#include <string>

#include "budget/budget.h"
#include "derived/derived_result.h"
#include "expr/args.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "sum/infinite_bound.h"
#include "sum/product.h"
#include "sum/sum.h"

namespace tessaryn::lib {

namespace {

constexpr Param kIndefParams[] = {{"expr", true}, {"k", true}};
constexpr Param kDefParams[] = {{"expr", true}, {"k", true}, {"lo", true}, {"hi", true}};
constexpr Param kWzParams[] = {{"f", true}, {"g", true}, {"n", true}, {"k", true}};
constexpr ArgSpec kSumIndefArgs{"sum_indefinite()", kIndefParams};
constexpr ArgSpec kSumDefArgs{"sum_definite()", kDefParams};
constexpr ArgSpec kProdIndefArgs{"product_indefinite()", kIndefParams};
constexpr ArgSpec kProdDefArgs{"product_definite()", kDefParams};
constexpr ArgSpec kWzArgs{"verify_wz_pair()", kWzParams};

// A pending budget refusal wins over the family's own error (the call guard
// raises it).
template <class E>
PyObject* raise_family(Exc cls, const E& err) {
  if (budget::stopped()) return nullptr;
  raise_coded(cls, err.code(), err.message(), family_remediation(err.code()));
  return nullptr;
}

PyObject* py_sum_indefinite(PyObject*, PyObject* args, PyObject* kwargs) {
  auto a = extract_expr_arguments<2>(kSumIndefArgs, args, kwargs);
  if (!a) return nullptr;
  const auto& [expr, k] = *a;
  if (!check_same_pool("sum_indefinite", {{"expr", expr.pool.get()}, {"k", k.pool.get()}})) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(expr.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr.core();
  if (!check_depth(pool, expr.id)) return nullptr;
  const ExprId e = expr.id, kv = k.id;
  auto r = without_gil([&] { return sum::sum_indefinite(e, kv, pool); });
  if (!r) return raise_family(Exc::SumError, r.error());
  const ExprId anti = r->antidifference.value_or(r->derived.value);
  return wrap_derived_result(expr.pool.get(), std::move(r->derived), lean::SumClaim{e, kv, false, 0, 0, anti});
}

PyObject* py_sum_definite(PyObject*, PyObject* args, PyObject* kwargs) {
  auto a = extract_expr_arguments<4>(kSumDefArgs, args, kwargs);
  if (!a) return nullptr;
  const auto& [expr, k, lo, hi] = *a;
  if (!check_same_pool("sum_definite", {{"expr", expr.pool.get()},
                                        {"k", k.pool.get()},
                                        {"lo", lo.pool.get()},
                                        {"hi", hi.pool.get()}}))
    return nullptr;
  Borrow borrow;
  if (!borrow.acquire(expr.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr.core();
  if (!check_depth(pool, expr.id) || !check_depth(pool, k.id) || !check_depth(pool, lo.id) ||
      !check_depth(pool, hi.id))
    return nullptr;
  const ExprId e = expr.id, kv = k.id, l = lo.id, h = hi.id;
  auto r = without_gil([&] { return sum::sum_definite(e, kv, l, h, pool); });
  if (!r) return raise_family(Exc::SumError, r.error());
  // A sum to an infinite bound is a limit, which the telescoping claim does
  // not state (the core keeps no antidifference for it).
  lean::Claim claim;
  if (r->antidifference) claim = lean::SumClaim{e, kv, true, l, h, *r->antidifference};
  return wrap_derived_result(expr.pool.get(), std::move(r->derived), std::move(claim));
}

PyObject* py_product_indefinite(PyObject*, PyObject* args, PyObject* kwargs) {
  auto a = extract_expr_arguments<2>(kProdIndefArgs, args, kwargs);
  if (!a) return nullptr;
  const auto& [expr, k] = *a;
  if (!check_same_pool("product_indefinite", {{"expr", expr.pool.get()}, {"k", k.pool.get()}})) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(expr.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr.core();
  if (!check_depth(pool, expr.id)) return nullptr;
  const ExprId e = expr.id, kv = k.id;
  auto r = without_gil([&] { return product::product_indefinite(e, kv, pool); });
  if (!r) return raise_family(Exc::ProductError, r.error());
  return wrap_derived_result(expr.pool.get(), std::move(*r));
}

PyObject* py_product_definite(PyObject*, PyObject* args, PyObject* kwargs) {
  auto a = extract_expr_arguments<4>(kProdDefArgs, args, kwargs);
  if (!a) return nullptr;
  const auto& [expr, k, lo, hi] = *a;
  if (!check_same_pool("product_definite", {{"expr", expr.pool.get()},
                                            {"k", k.pool.get()},
                                            {"lo", lo.pool.get()},
                                            {"hi", hi.pool.get()}}))
    return nullptr;
  Borrow borrow;
  if (!borrow.acquire(expr.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr.core();
  if (!check_depth(pool, expr.id)) return nullptr;
  const ExprId e = expr.id, kv = k.id, l = lo.id, h = hi.id;
  auto r = without_gil([&] { return product::product_definite(e, kv, l, h, pool); });
  if (!r) return raise_family(Exc::ProductError, r.error());
  // A product to an infinite bound is a limit, which the factorial claim
  // does not state.
  lean::Claim claim;
  if (sum::bound_kind(l, pool) == sum::BoundKind::Finite && sum::bound_kind(h, pool) == sum::BoundKind::Finite)
    claim = lean::ProductClaim{e, kv, l, h};
  return wrap_derived_result(expr.pool.get(), std::move(*r), std::move(claim));
}

PyObject* py_verify_wz_pair(PyObject*, PyObject* args, PyObject* kwargs) {
  auto a = extract_expr_arguments<4>(kWzArgs, args, kwargs);
  if (!a) return nullptr;
  const auto& [f, g, n, k] = *a;
  if (!check_same_pool("verify_wz_pair",
                       {{"f", f.pool.get()}, {"g", g.pool.get()}, {"n", n.pool.get()}, {"k", k.pool.get()}}))
    return nullptr;
  Borrow borrow;
  if (!borrow.acquire(f.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = f.core();
  if (!check_depth(pool, f.id) || !check_depth(pool, g.id) || !check_depth(pool, n.id) || !check_depth(pool, k.id))
    return nullptr;
  const bool ok = sum::verify_wz_pair(f.id, g.id, n.id, k.id, pool);
  if (budget::stopped()) return nullptr;
  return PyBool_FromLong(ok ? 1 : 0);
}

}  // namespace

TESSARYN_PY_FUNCTION(sum_indefinite, py_sum_indefinite, "sum_indefinite(expr, k)\n--\n\n");
TESSARYN_PY_FUNCTION(sum_definite, py_sum_definite, "sum_definite(expr, k, lo, hi)\n--\n\n");
TESSARYN_PY_FUNCTION(product_indefinite, py_product_indefinite, "product_indefinite(expr, k)\n--\n\n");
TESSARYN_PY_FUNCTION(product_definite, py_product_definite, "product_definite(expr, k, lo, hi)\n--\n\n");
TESSARYN_PY_FUNCTION(verify_wz_pair, py_verify_wz_pair, "verify_wz_pair(f, g, n, k)\n--\n\n");

}  // namespace tessaryn::lib
