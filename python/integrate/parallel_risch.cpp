// Python integrate_parallel_risch(expr, var, threads=None) and its result
// class ParallelRischResult: the Risch–Norman ansatz alone, which never
// raises for a decline (the reason is part of the result).
#include <fmt/format.h>

#include "expr/args.h"
#include "integrate/risch_norman/norman.h"
#include "kernel/display.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "lib/quote.h"
#include "lib/py_text.h"

namespace tessaryn::lib {

namespace {

// Runs the ansatz once and freezes its outcome in a Python object that the getters and the repr
// only read. py_integrate_parallel_risch checks the arguments, computes without the interpreter
// lock, then creates the object and fills it in before anyone else can see it, which is why the
// readers check the type but take no borrow on the object. Exactly one side is filled: `solved`
// with the antiderivative and its verification, or the reason. The antiderivative is an id with
// meaning only in the held pool.
struct RischValue : PoolHold {
  bool solved = false;
  // Zero is a placeholder, not a marker for "none": readers test `solved` before they use this id.
  ExprId antiderivative = 0;
  std::optional<std::string> verification;
  std::optional<std::string> reason;
  explicit RischValue(PyObject* pool_object) noexcept : PoolHold(pool_object) {}
};
using PyRisch = Instance<RischValue>;
constinit ClassSpec kRischClass = {
    "ParallelRischResult", nullptr,
    "The result of a Risch–Norman (parallel Risch) attempt, returned by\n`integrate_parallel_risch`: whether "
    "the ansatz found a verified antiderivative, how it was checked, or why it declined (a decline never says "
    "that no elementary antiderivative exists).",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyRisch), nullptr};

// Does no type check of its own, so each caller runs check_instance on `self` first.
const RischValue& held(PyObject* self) { return PyRisch::value_of(self); }

PyObject* get_solved(PyObject* self, void*) {
  if (!check_instance(self, kRischClass)) return nullptr;
  return PyBool_FromLong(held(self).solved ? 1 : 0);
}
PyObject* get_verification(PyObject* self, void*) {
  if (!check_instance(self, kRischClass)) return nullptr;
  return str_or_none_from_utf8_lossy(held(self).verification);
}
PyObject* get_reason(PyObject* self, void*) {
  if (!check_instance(self, kRischClass)) return nullptr;
  return str_or_none_from_utf8_lossy(held(self).reason);
}
// Tests `solved` first, since a declined result still carries the placeholder id. The id is
// wrapped together with the pool it was made in.
PyObject* risch_antiderivative(PyObject* self, PyObject*) {
  if (!check_instance(self, kRischClass)) return nullptr;
  const RischValue& v = held(self);
  if (!v.solved) Py_RETURN_NONE;
  return wrap_expr(v.pool, v.antiderivative);
}

PyObject* risch_repr(PyObject* self) {
  if (!check_instance(self, kRischClass)) return nullptr;
  const RischValue& v = held(self);
  std::string out;
  if (v.solved) {
    // Rendering walks the expression in the pool, so the pool is borrowed here and the repr can
    // fail if the borrow does. The declined branch formats a stored string and needs no borrow.
    Borrow borrow;
    if (!borrow.acquire(v.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
    out = fmt::format("ParallelRischResult(solved=True, verification={}, antiderivative={})",
                      quoted(v.verification.value_or("exact")),
                      display::to_unicode_string(pool_of(v.pool), v.antiderivative));
  } else {
    out = fmt::format("ParallelRischResult(solved=False, reason={})", quoted(v.reason.value_or("")));
  }
  // The length is passed explicitly, and "replace" turns malformed UTF-8 into replacement
  // characters, so odd bytes in a reason or a symbol name do not make repr() raise.
  return PyUnicode_DecodeUTF8(out.data(), static_cast<Py_ssize_t>(out.size()), "replace");
}

const PyMethodDef kRischMethods[] = {
    method_def<&risch_antiderivative>("antiderivative",
                                      "antiderivative($self)\n--\n\nThe antiderivative as an Expr, or None when "
                                      "declined."),
};
const PyGetSetDef kRischGetters[] = {
    {"solved", getter_fn<&get_solved>(), nullptr, "True when a verified antiderivative was found.", nullptr},
    {"verification", getter_fn<&get_verification>(), nullptr,
     "\"exact\" (symbolic residual zero), \"numeric\" (sampled agreement), or None when declined.", nullptr},
    {"reason", getter_fn<&get_reason>(), nullptr, "The decline text, or None when solved.", nullptr},
};
const PyType_Slot kRischSlots[] = {{Py_tp_repr, slot<&risch_repr>()}};
ItemTable kRischItems{kRischMethods, kRischGetters, {}, kRischSlots};

constexpr Param kRischParams[] = {{"expr", true}, {"var", true}, {"threads", false, true}};
constexpr ArgSpec kRischArgs{"integrate_parallel_risch()", kRischParams};

PyObject* py_integrate_parallel_risch(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kRischArgs, args, kwargs, a)) return nullptr;
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return nullptr;
  auto var = expr_argument(a[1], "var");
  if (!var) return nullptr;
  norman::NormanOptions options;
  // When the slot is null the options keep their own default thread count.
  if (a[2] != nullptr) {
    auto t = extract_u64(a[2], "threads");
    if (!t) return nullptr;
    // The range is checked on the 64-bit value, before the cast below. With a 32-bit unsigned,
    // 4294967297 would otherwise narrow to 1 and be accepted; here it raises ValueError, as 0 and
    // 1025 do.
    if (*t == 0 || *t > 1024) {
      PyErr_SetString(PyExc_ValueError, "threads must be between 1 and 1024");
      return nullptr;
    }
    options.threads = static_cast<unsigned>(*t);
  }
  // Ids from two pools cannot be mixed. Once the pools are known to be the same, the single shared
  // borrow below covers both `expr` and `var`.
  if (!check_same_pool("integrate_parallel_risch", {{"expr", expr->pool.get()}, {"var", var->pool.get()}}))
    return nullptr;
  Borrow borrow;
  if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr->core();
  if (!require_symbol("integrate_parallel_risch", "var", -1, pool, var->id)) return nullptr;
  if (!check_depth(pool, expr->id)) return nullptr;
  // Plain ids are copied out so that the work below touches no Python object while the lock is
  // released. `borrow` lives until the function returns and so covers the whole computation.
  const ExprId e = expr->id, v = var->id;
  // Errors split in two afterwards: a Stopped decline that carries a refusal is raised, and every
  // other decline falls through to become the result's reason.
  auto r = without_gil([&] { return norman::integrate_parallel_risch(e, v, pool, options); });
  // A budget stop is raised as BudgetExceededError with the refusal's own
  // code and message (the computation's first stop).
  if (!r && r.error().kind == norman::NormanDecline::Kind::Stopped && r.error().refusal)
    return raise_budget_stop(*r.error().refusal), nullptr;
  // Made only after the lock is held again, as creating a Python object requires it. The new value
  // starts as unsolved.
  PyObject* out = create_instance<PyRisch>(kRischClass, expr->pool.get());
  if (out == nullptr) return nullptr;
  RischValue& value = PyRisch::value_of(out);
  if (r) {
    value.solved = true;
    value.antiderivative = r->antiderivative;
    // Anything other than Numeric is reported as "exact", so a new enumerator would need its own
    // case here.
    value.verification = r->verification == norman::NormanVerification::Numeric ? "numeric" : "exact";
  } else {
    value.reason = r.error().message();
  }
  return out;
}

}  // namespace

TESSARYN_PY_CLASS_ITEMS(parallel_risch_result, kRischClass, kRischItems);
TESSARYN_PY_CLASS(ParallelRischResult, kRischClass);
TESSARYN_PY_FUNCTION(integrate_parallel_risch, py_integrate_parallel_risch,
                     "integrate_parallel_risch(expr, var, *, threads=None)\n--\n\n"
                     "The Risch–Norman ansatz alone, as a ParallelRischResult: a verified antiderivative, or the "
                     "reason for declining (never raised). `threads` fixes the number of worker threads (default: "
                     "all); the answer is the same for any number. BudgetExceededError when the budget or the cancel "
                     "flag stops the work.");

}  // namespace tessaryn::lib
