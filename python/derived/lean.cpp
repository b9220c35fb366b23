// The module function to_lean: the Lean 4 certificate of a derived result,
// or of the default simplification of an expression.
#include "derived/derived_result.h"
#include "lean/certificate.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "simplify/engine.h"
#include "lib/py_text.h"

namespace tessaryn::lib {
namespace {

constexpr Param kArgParams[] = {{"arg", true}};
constexpr ArgSpec kToLeanArgs{"to_lean()", kArgParams};

// Two routes lead to the text: a DerivedResult is written from the log it already carries, while
// an Expr is simplified first and the certificate covers that fresh derivation. Any other type
// ends in the TypeError below.
PyObject* py_to_lean(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kToLeanArgs, args, kwargs, a)) return nullptr;
  PyObject* arg = a[0];
  if (is_instance(arg, kDerivedResultClass)) {
    auto text = derived_result_lean_text(arg);
    // No text means a Python error is already set; an empty text is a normal answer and becomes
    // the empty str.
    if (!text) return nullptr;
    return str_from_utf8(*text);
  }
  if (is_expr_object(arg)) {
    auto expr = extract_ref(arg);
    if (!expr) return nullptr;
    // Held until the function returns, because both the simplification and the writing of the
    // certificate read the pool.
    Borrow borrow;
    if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
    ExprPool& pool = expr->core();
    if (!check_depth(pool, expr->id)) return nullptr;
    const ExprId id = expr->id;
    // Runs with the interpreter lock held, so the budget stop can be raised directly. The comma
    // expression raises it and then yields the null result.
    const auto d = rules::simplify_or_stop(id, pool);
    if (!d) return raise_budget_stop(d.error()), nullptr;
    // No rewrite made: nothing to certify.
    if (d->log.empty()) return str_from_utf8("");
    const auto text = lean::to_lean_or_stop(*d, pool);
    if (!text) return raise_budget_stop(text.error()), nullptr;
    return str_from_utf8(*text);
  }
  PyErr_SetString(PyExc_TypeError, "to_lean() expects an Expr or DerivedResult");
  return nullptr;
}

}  // namespace

TESSARYN_PY_FUNCTION(to_lean, &py_to_lean,
                     "to_lean(arg)\n--\n\n"
                     "The Lean 4 certificate of `arg` as a str: for a DerivedResult its certificate (for a result "
                     "with no steps and no claim, the file stating that no rewrite steps were recorded); for an "
                     "Expr the certificate of its default simplification, one example per rewrite. The empty str "
                     "when no certificate exists: a text that would need sorry or admit, a step without a proof, "
                     "or an expression without a real-number reading (see DerivedResult.certificate_status).");

}  // namespace tessaryn::lib
