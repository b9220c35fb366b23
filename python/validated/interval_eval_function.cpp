// interval_eval(expr, bindings, prec=None): an expression in ball arithmetic
// under a dict of ArbBall bindings.
//
// The ball evaluator models every node of the expression once per call, so
// an expression DAG with shared sub-expressions costs one ball per distinct
// node however many paths lead to it. The precision is a size too: the
// evaluation polls the budget with a cost that grows with it, runs apart in
// a child process at high precision, and releases the interpreter lock.
#include <string>

#include <fmt/format.h>

#include "ball/eval.h"
#include "expr/args.h"
#include "lib/call.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "ratfun/arb_ball_class.h"

namespace tessaryn::lib {

namespace {

constexpr Param kParams[] = {{"expr", true}, {"bindings", true}, {"prec"}};
constexpr ArgSpec kArgs{"interval_eval()", kParams};

// None: 128 bits; otherwise an integer from 1 to 2^24 (ValueError reporting
// the value given, negative or huge values included).
std::optional<uint32_t> precision_argument(PyObject* obj) {
  if (obj == nullptr) return 128;
  Ref index = Ref::steal(PyNumber_Index(obj));
  if (!index) return std::nullopt;
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  if (v == -1 && PyErr_Occurred()) return std::nullopt;
  if (overflow == 0 && v >= 1 && v <= static_cast<long long>(kMaxPrecisionBits)) return static_cast<uint32_t>(v);
  auto shown = str_utf8(index.get());
  if (!shown) return std::nullopt;
  PyErr_SetString(PyExc_ValueError,
                  fmt::format("precision must be between 1 and {} bits (got {})", kMaxPrecisionBits, *shown).c_str());
  return std::nullopt;
}

PyObject* py_interval_eval(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kArgs, args, kwargs, a)) return nullptr;
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return nullptr;
  PyObject* bindings = a[1];
  if (!PyDict_Check(bindings)) return downcast_error(bindings, "PyDict"), argument_error("bindings"), nullptr;
  auto prec = precision_argument(a[2]);
  if (!prec) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = expr->core();
  if (!check_depth(pool, expr->id)) return nullptr;
  // The number of bindings is not capped: the read polls
  // (conversion_may_go_on), and the map is built and freed without the lock.
  ReadBindings<ArbBall> balls;
  balls.reserve(static_cast<std::size_t>(PyDict_Size(bindings)));
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  const Py_ssize_t size = PyDict_Size(bindings);
  while (PyDict_Next(bindings, &pos, &key, &value)) {
    if (!conversion_may_go_on()) return nullptr;
    Ref k = Ref::borrow(key), v = Ref::borrow(value);
    auto id = extract_expr_of_pool(k.get(), expr->pool.get(), "interval_eval", "a binding key");
    if (!id) return nullptr;
    if (!is_instance(v.get(), kArbBallClass)) return downcast_error(v.get(), "ArbBall"), nullptr;
    if (PyDict_Size(bindings) != size) {
      PyErr_SetString(PyExc_RuntimeError, "dictionary changed size during iteration");
      return nullptr;
    }
    balls.emplace_back(id->id, PyArbBall::value_of(v.get()));
  }
  // The evaluation polls the budget per node (and runs in a child process at
  // high precision): the interpreter lock is released meanwhile.
  const ExprId root = expr->id;
  const uint32_t bits = *prec;
  ball::CheckedBall r = without_gil([&] {
    BallContext ctx;
    ctx.prec = bits;
    ctx.bindings = bindings_map<decltype(ctx.bindings)>(balls);
    return ball::eval_expr_or_stop(ctx, root, pool);
  });
  if (!r) return raise_budget_stop(r.error()), nullptr;
  // The whole line (0 +/- inf: an overflow, or a power of a ball around 0
  // with a negative exponent) is no enclosure worth returning.
  if (!*r || !(*r)->is_finite()) {
    PyErr_SetString(PyExc_ValueError, "expression could not be evaluated with ball arithmetic");
    return nullptr;
  }
  return wrap_arb_ball(std::move(**r));
}

}  // namespace

TESSARYN_PY_FUNCTION(interval_eval, py_interval_eval,
                     "interval_eval(expr, bindings, prec=None)\n--\n\n"
                     "A rigorous ArbBall enclosing the value of `expr` with the symbols of the dict `bindings` "
                     "(Expr -> ArbBall) bound, in ball arithmetic at `prec` bits (128 when None); \"pi\" is pi "
                     "unless bound. ValueError \"expression could not be evaluated with ball arithmetic\" when no "
                     "finite ball can be given (an unbound symbol, a node without a ball rule, a division by a "
                     "ball containing zero, an overflow).");

}  // namespace tessaryn::lib
