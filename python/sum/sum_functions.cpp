// The folder python/sum holds `sum_indefinite`, `sum_definite`, `product_indefinite`,
// `product_definite`, `verify_wz_pair`, `zeilberger` with `ZeilbergerCertificate`, `telescope2d`
// and `telescope_md` with `Telescoping2dCertificate` and `TelescopingMdCertificate`,
// `cyclotomic_polynomial`, `ModularRecurrence` with `ModularEvaluation`, `binomial_mod`,
// `solve_linear_recurrence_homogeneous`, and the conversions of `SumError`, `ProductError`,
// `HolonomicError` and `LinearRecurrenceError`.
//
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

// Exposes symbolic sums, products and the WZ identity check to Python. The entry points share one
// path: extract the expressions, require a single pool, take a shared borrow on it, check
// expression depth, call the core, then convert the error or wrap the answer. The order matters,
// because the core gets one pool and bare ids, which mean something only in that pool. The four
// sum and product calls release the interpreter lock around the core and take it back before
// touching Python objects; the WZ check keeps it throughout. What differs most between them is the
// claim attached to the result.
constexpr Param kIndefParams[] = {{"expr", true}, {"k", true}};
constexpr Param kDefParams[] = {{"expr", true}, {"k", true}, {"lo", true}, {"hi", true}};
constexpr Param kWzParams[] = {{"f", true}, {"g", true}, {"n", true}, {"k", true}};
constexpr ArgSpec kSumIndefArgs{"sum_indefinite()", kIndefParams};
constexpr ArgSpec kSumDefArgs{"sum_definite()", kDefParams};
constexpr ArgSpec kProdIndefArgs{"product_indefinite()", kIndefParams};
constexpr ArgSpec kProdDefArgs{"product_definite()", kDefParams};
constexpr ArgSpec kWzArgs{"verify_wz_pair()", kWzParams};

PyObject* py_sum_indefinite(PyObject*, PyObject* args, PyObject* kwargs) {
  // The template count has to match the number of entries in kIndefParams, and the structured
  // binding below relies on their order. A failed extraction leaves its exception set, so
  // returning nullptr is enough.
  auto a = extract_expr_arguments<2>(kSumIndefArgs, args, kwargs);
  if (!a) return nullptr;
  const auto& [expr, k] = *a;
  // Must come before the borrow: only expr's pool is borrowed and passed on, so k's id would be
  // looked up in the wrong pool if the two differed.
  if (!check_same_pool("sum_indefinite", {{"expr", expr.pool.get()}, {"k", k.pool.get()}})) return nullptr;
  // Declared at function scope so that the shared borrow spans the stretch without the interpreter
  // lock, when other Python threads can run, and also the wrapping of the result.
  Borrow borrow;
  if (!borrow.acquire(expr.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr.core();
  if (!check_depth(pool, expr.id)) return nullptr;
  // Plain ids are copied out while the lock is held, so the lambda works on these and the pool
  // reference and touches no Python object.
  const ExprId e = expr.id, kv = k.id;
  auto r = without_gil([&] { return sum::sum_indefinite(e, kv, pool); });
  // The comma expression sets the Python exception first and then yields nullptr as the return
  // value.
  if (!r) return raise_core_error(Exc::SumError, r.error(), PendingBudget::First), nullptr;
  // Read before the next statement moves r->derived away. When the core reports no separate
  // antidifference, the derived value itself serves as the antidifference in the claim.
  const ExprId anti = r->antidifference.value_or(r->derived.value);
  // The false flag marks an indefinite sum, so the two zeros merely fill the bound slots; the
  // definite version passes true with real bounds.
  return wrap_derived_result(expr.pool.get(), std::move(r->derived), lean::SumClaim{e, kv, false, 0, 0, anti});
}

// Same path as py_sum_indefinite with two bounds added. The claim carries the antidifference T
// rather than the final value: for the sum of k from 1 to n, T(k) = k*(k-1)/2, and the value
// T(n+1) - T(1) is n*(n+1)/2, which gives 6 for n = 3.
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
  // The bounds are full expressions of the pool too, so their depth is checked along with the
  // summand's before the core works on them.
  if (!check_depth(pool, expr.id) || !check_depth(pool, k.id) || !check_depth(pool, lo.id) ||
      !check_depth(pool, hi.id))
    return nullptr;
  const ExprId e = expr.id, kv = k.id, l = lo.id, h = hi.id;
  auto r = without_gil([&] { return sum::sum_definite(e, kv, l, h, pool); });
  if (!r) return raise_core_error(Exc::SumError, r.error(), PendingBudget::First), nullptr;
  // A sum to an infinite bound is a limit, which the telescoping claim does
  // not state (the core keeps no antidifference for it).
  lean::Claim claim;
  // Without an antidifference the claim stays default-constructed and the result is wrapped with
  // no sum claim. The antidifference is copied here, ahead of the move of r->derived below.
  if (r->antidifference) claim = lean::SumClaim{e, kv, true, l, h, *r->antidifference};
  return wrap_derived_result(expr.pool.get(), std::move(r->derived), std::move(claim));
}

// Differs from the sums in what the core returns: the expected value is the derived result itself,
// with no antidifference beside it.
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
  if (!r) return raise_core_error(Exc::ProductError, r.error(), PendingBudget::First), nullptr;
  // The whole result is moved, as nothing else is read from it, and no claim is passed, unlike in
  // the other three wrapping calls.
  return wrap_derived_result(expr.pool.get(), std::move(*r));
}

// Builds a claim from the term and the bounds alone, with no closed form stored in it, whereas a
// sum's claim needs its antidifference.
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
  // All ids are captured by reference from locals of this frame, which stay alive because the
  // result is awaited here.
  auto r = without_gil([&] { return product::product_definite(e, kv, l, h, pool); });
  if (!r) return raise_core_error(Exc::ProductError, r.error(), PendingBudget::First), nullptr;
  // A product to an infinite bound is a limit, which the factorial claim
  // does not state.
  lean::Claim claim;
  // The product result has no field that tells a limit from a finite product, so the bounds are
  // classified here instead. Both must be finite: with lo = 1 and hi = oo the first test passes,
  // the second fails, and the claim stays default-constructed. The pool is still borrowed at this
  // point, which bound_kind relies on to read the two ids.
  if (sum::bound_kind(l, pool) == sum::BoundKind::Finite && sum::bound_kind(h, pool) == sum::BoundKind::Finite)
    claim = lean::ProductClaim{e, kv, l, h};
  return wrap_derived_result(expr.pool.get(), std::move(*r), std::move(claim));
}

// Yields a plain bool, so there is no derived result to wrap and no claim to choose. The core call
// is made directly, without the lambda that the other entry points use to release the interpreter
// lock.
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
  // Three outcomes are folded into this type: proved, not established, and an error.
  const std::expected<bool, sum::SumError> ok = sum::verify_wz_pair(f.id, g.id, n.id, k.id, pool);
  // Tests whether a value is present, not the value itself. A false answer passes this line and
  // becomes Python's False; writing !*ok here would treat it as an error and read a missing value
  // when there is one.
  if (!ok) return raise_core_error(Exc::SumError, ok.error(), PendingBudget::First), nullptr;
  return PyBool_FromLong(*ok ? 1 : 0);
}

}  // namespace

// The first docstring line, closed by the -- marker, is the form from which CPython derives the
// text signature, so its names should agree with kIndefParams. As an example of the defining
// relation, the summand 2**k has T = 2**k, because 2**(k+1) - 2**k = 2**k.
TESSARYN_PY_FUNCTION(sum_indefinite, py_sum_indefinite,
                     "sum_indefinite(expr, k)\n--\n\n"
                     "An antidifference T of the summand expr in the summation variable k (a\n"
                     "symbol of the same pool): T(k+1) - T(k) = expr, by Gosper's algorithm. The\n"
                     "summand is a hypergeometric term: products and integer powers of polynomials\n"
                     "in k with integer coefficients, gamma(a*k + b) with an integer a >= 0, a\n"
                     "rational number to a power affine in k (2**k), and factors free of k;\n"
                     "other symbols and fractions may enter as an offset c of k (1/((k + a)*(k + a +\n"
                     "1)), 1/((k + 1/2)*(k + 3/2)): the term with k - c for k must be of that kind).\n"
                     "Returns a DerivedResult: value is T, steps the one step \"gosper_indefinite\",\n"
                     "certificate the Lean certificate or None (certificate_status says why).\n"
                     "SumError E-SUM-001 when the summand is outside that class (the message names\n"
                     "the factor; a term with other symbols may be hypergeometric all the same),\n"
                     "E-SUM-002 when it has no hypergeometric antidifference (1/k).\n"
                     "Runs without the interpreter lock; a budget stop raises BudgetExceededError.");
// A worked case of the reversed range: for the summand k, T(k) = k*(k-1)/2, so lo = 3 and hi = 1
// give T(2) - T(3) = 1 - 3 = -2, the negated term at k = 2. Callers that expect an empty sum of 0
// must test the bounds themselves.
TESSARYN_PY_FUNCTION(sum_definite, py_sum_definite,
                     "sum_definite(expr, k, lo, hi)\n--\n\n"
                     "The sum of expr for k = lo, lo + 1, ..., hi. The bounds are Exprs of the\n"
                     "summand's pool: integers (pool.integer(1)), symbols, pool.pos_infinity() for\n"
                     "hi = oo and its negative for lo = -oo. Finite bounds: the antidifference T of\n"
                     "sum_indefinite telescoped, T(hi+1) - T(lo), once no term inside an integer\n"
                     "range is undefined; without one, the geometric series of a symbolic ratio\n"
                     "(x**k) with the side condition q - 1 != 0 for its ratio q. A term shifted by\n"
                     "a symbolic offset c of k keeps its poles below the range under the side\n"
                     "condition lo + c - p > 0 (p the largest pole of the unshifted term), unless\n"
                     "the symbols' domains decide it (a Positive c); a fractional offset has no\n"
                     "pole at an integer. For integers\n"
                     "hi < lo the value is T(hi+1) - T(lo) (Karr's convention), not 0. An infinite\n"
                     "bound: the even Basel series sum of c/k**p from k = 1 (p even, 2 <= p <= 60)\n"
                     "exactly (c*pi**2/6 for p = 2); otherwise the limit of the finite sum's closed\n"
                     "form as the bound tends to infinity, never the closed form with oo put in for\n"
                     "the bound.\n"
                     "Returns a DerivedResult: value is the sum, steps one step\n"
                     "(\"gosper_definite_telescope\", \"geometric_symbolic_ratio\" or\n"
                     "\"basel_zeta_even\") with its side conditions. SumError E-SUM-001 when the\n"
                     "summand is outside the class of sum_indefinite; E-SUM-002 when it has no hypergeometric\n"
                     "antidifference, and for an infinite sum without a recognised closed form or\n"
                     "with partial sums that grow without bound (the message says which); E-SUM-003\n"
                     "when a term inside the range or the telescoped value is undefined. Runs\n"
                     "without the interpreter lock; a budget stop raises BudgetExceededError.");
// Example: 2*k + 1 has u = 2 and w = 1, so P(k) = 2**k * gamma(k + 1/2), and P(k+1)/P(k) = 2*(k +
// 1/2) = 2*k + 1.
TESSARYN_PY_FUNCTION(product_indefinite, py_product_indefinite,
                     "product_indefinite(expr, k)\n--\n\n"
                     "A closed form P(k) with P(k+1)/P(k) = expr, for expr a rational function of\n"
                     "the symbol k over the rationals whose numerator and denominator factor over\n"
                     "the integers into linear factors: each factor u*k + w gives\n"
                     "u**k * gamma(k + w/u), a constant c gives c**k. Returns a DerivedResult:\n"
                     "value is P, steps the one step \"product_indefinite\". ProductError E-PROD-001\n"
                     "when expr is not such a rational function (another symbol, a function, a\n"
                     "non-integer exponent) or is 0, E-PROD-002 when the factorisation fails,\n"
                     "E-PROD-003 for an irreducible factor of degree 2 or more (k**2 + 1). Runs\n"
                     "without the interpreter lock; a budget stop raises BudgetExceededError.");
// Example: 2*k + 1 from 0 to 2 has count 3, so the formula gives 2**3 * gamma(7/2)/gamma(1/2) = 8
// * 15/8 = 15, which is 1*3*5. Reversed integer bounds behave differently from sum_definite: the
// product is then 1, with no telescoped quotient.
TESSARYN_PY_FUNCTION(product_definite, py_product_definite,
                     "product_definite(expr, k, lo, hi)\n--\n\n"
                     "The product of expr for k = lo, lo + 1, ..., hi, with expr as for\n"
                     "product_indefinite. The bounds are Exprs of the pool: integers, symbols,\n"
                     "pool.pos_infinity() for hi = oo and its negative for lo = -oo. Finite bounds:\n"
                     "u**count * gamma(hi + 1 + w/u)/gamma(lo + w/u) for each linear factor\n"
                     "u*k + w, count = hi - lo + 1; for integers hi < lo the product is 1, and a\n"
                     "factor that vanishes inside the range makes it 0. An infinite bound: the limit\n"
                     "of the finite product's closed form as the bound tends to infinity -- its\n"
                     "value, 0 when the partial products tend to 0, oo (or -oo) when they grow\n"
                     "without bound -- never the closed form with oo put in for the bound. Returns a\n"
                     "DerivedResult: value is the product, steps one step \"product_definite\",\n"
                     "\"product_definite_empty\" (hi < lo) or \"product_definite_zero\".\n"
                     "ProductError E-PROD-001 to E-PROD-003 as for product_indefinite (expr = 0\n"
                     "gives the product 0 here); E-PROD-004\n"
                     "when a factor is undefined inside the range, for a range infinite at both\n"
                     "ends or at the wrong end (lo = oo, hi = -oo), and when the limit of an\n"
                     "infinite product is not decided. Runs without the interpreter lock; a budget\n"
                     "stop raises BudgetExceededError.");
// Example: f = n and g = k satisfy the identity, as both differences equal 1. A False answer is no
// disproof, so callers must not read it as one.
TESSARYN_PY_FUNCTION(verify_wz_pair, py_verify_wz_pair,
                     "verify_wz_pair(f, g, n, k)\n--\n\n"
                     "Whether F(n+1, k) - F(n, k) = G(n, k+1) - G(n, k) is proved for f = F and\n"
                     "g = G, Exprs in the symbols n and k: True when it is, False when it is not\n"
                     "established (no refusal; a budget stop raises BudgetExceededError).");

}  // namespace tessaryn::lib
