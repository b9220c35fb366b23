// The Python class ExprPool: the factory of every leaf and node that Python
// code builds directly, saving and loading pools, and pickling.
//
// Every method runs with the interpreter lock held and takes a shared borrow
// of the receiver; none checks the depth of its operands (building a deep
// node is allowed, the consumers refuse it).
#include <fmt/format.h>

#include <string>

#include "budget/budget.h"
#include "expr/args.h"
#include "kernel/builtin_names.h"
#include "kernel/dag_format.h"
#include "kernel/pool_file.h"
#include "lib/registry.h"
#include "lib/thread_stores.h"

namespace tessaryn::lib {
namespace {

// The receiver check and shared borrow of every method that reads the pool.
bool borrow_receiver(PyObject* self, Borrow& borrow) {
  // The class check comes first: for a foreign object && stops there and no borrow is attempted on
  // it. The caller owns `borrow`, so the pool stays borrowed for as long as that object lives, not
  // just for this call.
  return check_instance(self, kExprPoolClass) && borrow.acquire(self, kExprPoolClass, Borrow::kShared);
}

// Pairs an id with the receiver, so the id has to come from that same pool. Methods that take Expr
// operands check their pool before building for this reason.
PyObject* wrap(PyObject* self, ExprId id) { return wrap_expr(self, id); }

// The opening of every method that takes arguments: argument matching, then
// the receiver check and a shared borrow of the receiver, held while `body`
// runs on the matched arguments.
template <class Body>
PyObject* with_receiver(const ArgSpec& spec, PyObject* self, PyObject* args, PyObject* kwargs, Body&& body) {
  Args a;
  // Arguments are matched before the receiver is looked at, so a call that is wrong in both ways
  // reports the argument error.
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  // Declared after `a` and alive until the function returns: the borrow covers the whole of
  // `body`, including the wrapping of its result, and ends before the matched arguments are
  // destroyed.
  Borrow b;
  if (!borrow_receiver(self, b)) return nullptr;
  return body(a);
}

// A method of the argument description `Spec` whose own work is
// `Body(self, arguments)`.
template <const ArgSpec& Spec, PyObject* (*Body)(PyObject*, const Args&)>
PyObject* pool_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  // `Spec` and `Body` are template arguments, so each method becomes its own plain function with
  // the signature a method table needs, and only `self` has to be captured.
  return with_receiver(Spec, self, args, kwargs, [self](const Args& a) { return Body(self, a); });
}

// A method without arguments that answers one canonical node of the pool.
template <ExprId (ExprPool::*Make)()>
PyObject* constant_method(PyObject* self, PyObject*) {
  Borrow b;
  if (!borrow_receiver(self, b)) return nullptr;
  // Make is a non-const member called under a shared borrow: the borrow guards the pool object's
  // use from Python, and does not mean that the pool gains no nodes.
  return wrap(self, (pool_of(self).*Make)());
}

// The ids of a sequence-of-Expr argument that must belong to this pool
// (method: the name in the pool-mismatch message).
std::optional<std::vector<ExprId>> args_of_this_pool(PyObject* self, PyObject* obj, const char* param,
                                                     std::string_view method) {
  // Both steps below report failure as an empty result with the Python exception already set.
  // Callers return nullptr at once on nullopt, so a new failure path here must set an exception
  // too.
  auto items = expr_items_argument(obj, param);
  if (!items) return std::nullopt;
  // The pool check has to happen before the ids leave this function, since a bare ExprId no longer
  // tells which pool it came from.
  auto ids = extract_args_of_pool(self, items->items, method);
  if (!ids) return std::nullopt;
  return std::move(*ids);
}

// --- construction and the context manager ------------------------------------------

PyObject* pool_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  // The empty parameter list makes extract_arguments refuse every argument, so ExprPool(1) raises
  // instead of dropping the 1.
  static constexpr ArgSpec spec{"ExprPool()", {}};
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  // The type passed by Python is not consulted; the instance is created from kExprPoolClass
  // whatever type was asked for.
  return create_instance<PyExprPool>(kExprPoolClass);
}

PyObject* pool_enter(PyObject* self, PyObject*) {
  Borrow b;
  if (!borrow_receiver(self, b)) return nullptr;
  // A method must return a reference the caller owns, while `self` is only lent to it. Ref::borrow
  // adds that reference and release() hands it over; returning `self` directly would leave the
  // count one short.
  return Ref::borrow(self).release();
}

constexpr Param kExitParams[] = {{"_exc_type", true}, {"_exc_val", true}, {"_exc_tb", true}};
constexpr ArgSpec kExitArgs{"ExprPool.__exit__()", kExitParams};
// Nothing is closed or freed, so the pool and its expressions stay usable after the with block.
// The three exception arguments are matched by the wrapper and then ignored.
PyObject* pool_exit(PyObject*, const Args&) { Py_RETURN_FALSE; }

// --- symbols -------------------------------------------------------------------------

// The domain of a symbol created without an explicit one: Real, unless a
// Python-side context is open and tessaryn._context.active_domain() names a
// domain. Every failure of that lookup gives Real.
Domain ambient_domain() {
  // With no context open the answer is known at once, which spares the common case an import and a
  // Python call for every symbol.
  if (context_depth() == 0) return Domain::Real;
  Ref module = Ref::steal(PyImport_ImportModule("tessaryn._context"));
  if (!module) {
    // Each failure branch clears the exception because the function goes on to return a value. An
    // exception left set would surface later, when pool_symbol returns a valid object with an
    // error pending.
    PyErr_Clear();
    return Domain::Real;
  }
  Ref fn = Ref::steal(PyObject_GetAttrString(module.get(), "active_domain"));
  if (!fn) {
    PyErr_Clear();
    return Domain::Real;
  }
  // Runs Python code while pool_symbol still holds its shared borrow of the pool, so
  // active_domain() may do with this pool only what a shared borrow admits.
  Ref value = Ref::steal(PyObject_CallNoArgs(fn.get()));
  if (!value) {
    PyErr_Clear();
    return Domain::Real;
  }
  auto d = domain_from_python(value.get());
  if (!d) {
    PyErr_Clear();
    return Domain::Real;
  }
  return *d;
}

// The flag marks a required parameter. The position here is the index the body uses: a[0] is name,
// a[1] domain, a[2] commutative, so reordering this list means changing pool_symbol as well. An
// optional argument that is not given leaves a null slot.
constexpr Param kSymbolParams[] = {{"name", true}, {"domain", false}, {"commutative", false}};
constexpr ArgSpec kSymbolArgs{"ExprPool.symbol()", kSymbolParams};
PyObject* pool_symbol(PyObject* self, const Args& a) {
  auto name = extract_str(a[0], "name");
  if (!name) return nullptr;
  if (name->empty()) {
    // A nameless symbol prints as nothing: x + it would read "(x + )".
    PyErr_SetString(PyExc_ValueError, "symbol name must not be empty");
    return nullptr;
  }
  // Checked before the domain, so a bad `commutative` is refused without ambient_domain()
  // importing or calling anything. The last argument is the value used when the slot is null.
  const auto commutative_arg = extract_bool(a[2], "commutative", true);
  if (!commutative_arg) return nullptr;
  const bool commutative = *commutative_arg;
  Domain domain;
  if (a[1] != nullptr) {
    // An explicit domain that cannot be converted raises, unlike the ambient lookup, which
    // swallows the same failure and falls back to Real.
    auto d = domain_from_python(a[1]);
    if (!d) return nullptr;
    domain = *d;
  } else {
    domain = ambient_domain();
  }
  // Domain and commutativity are part of the data that is interned along with the name, so both
  // must be settled before this line.
  return wrap(self, pool_of(self).intern(ExprData::symbol(*name, domain, commutative)));
}

// --- numbers -----------------------------------------------------------------------------

constexpr Param kIntegerParams[] = {{"n", true}};
constexpr ArgSpec kIntegerArgs{"ExprPool.integer()", kIntegerParams};
PyObject* pool_integer(PyObject* self, const Args& a) {
  // The conversion and the interning are one step here; an empty result means the Python exception
  // is already set.
  auto id = intern_python_int(pool_of(self), a[0]);
  if (!id) return nullptr;
  return wrap(self, *id);
}

constexpr Param kRationalParams[] = {{"p", true}, {"q", true}};
constexpr ArgSpec kRationalArgs{"ExprPool.rational()", kRationalParams};
PyObject* pool_rational(PyObject* self, const Args& a) {
  // p is converted completely before q is touched, so when both are unsuitable the error is about
  // p.
  auto p = index_to_big_int(a[0]);
  if (!p) return nullptr;
  auto q = index_to_big_int(a[1]);
  if (!q) return nullptr;
  // Must come before rational_from_parts, which receives the parts with no way to report an error
  // back to this function. For p = 3, q = 0 the call ends here with ZeroDivisionError and nothing
  // is interned.
  if (q->is_zero()) {
    PyErr_SetString(PyExc_ZeroDivisionError, "pool.rational(p, q) needs a non-zero denominator");
    return nullptr;
  }
  return wrap(self, pool_of(self).rational_from_parts(std::move(*p), std::move(*q)));
}

constexpr Param kFloatParams[] = {{"value", true}, {"prec", false}};
constexpr ArgSpec kFloatArgs{"ExprPool.float()", kFloatParams};
PyObject* pool_float(PyObject* self, const Args& a) {
  auto value = extract_f64(a[0], "value");
  if (!value) return nullptr;
  // The significand of a double has 53 bits, so without `prec` the node has room for `value`
  // exactly as passed.
  uint32_t prec = 53;
  if (a[1] != nullptr) {
    // Two levels of result: an empty outer one is a conversion error already raised, to which
    // argument_error adds the parameter name; an empty inner one is an integer that does not fit
    // 32 bits, for which the OverflowError is set here. Only after both tests is **p a number.
    auto p = extract_u32_or_overflow(a[1]);
    if (!p) return argument_error("prec"), nullptr;
    if (!*p) {
      PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
      return nullptr;
    }
    // Fitting in 32 bits is not enough: the permitted range of precisions is decided by
    // check_precision_bits, and its answer, not the raw argument, is what gets used.
    auto checked = check_precision_bits(**p);
    if (!checked) return nullptr;
    prec = *checked;
  }
  return wrap(self, pool_of(self).float_f64(prec, *value));
}

constexpr Param kTextParams[] = {{"text", true}};

constexpr ArgSpec kFloatLiteralArgs{"ExprPool._float_literal()", kTextParams};
PyObject* pool_float_literal(PyObject* self, const Args& a) {
  auto text = extract_str(a[0], "text");
  if (!text) return nullptr;
  // An empty result is an answer, not an error: no exception is set and Python receives None, so
  // the caller can tell a refused text from a failed call.
  std::optional<ExprId> id = pool_of(self).float_literal(*text);
  if (!id) Py_RETURN_NONE;
  return wrap(self, *id);
}

constexpr ArgSpec kIntegerLiteralArgs{"ExprPool._integer_literal()", kTextParams};
PyObject* pool_integer_literal(PyObject* self, const Args& a) {
  auto text = extract_str(a[0], "text");
  if (!text) return nullptr;
  // With trim off, surrounding whitespace is not stripped from the text first. The result has two
  // levels: an empty outer one means an exception is already set, an empty inner one means the
  // text is not an integer literal, and only the second needs the ValueError below.
  auto z = read_integer_literal(*text, /*trim=*/false);
  if (!z) return nullptr;
  if (!*z) {
    // %U takes a Python str object, which is why the original a[0] is passed and not the extracted
    // `text`; extract_str has accepted it by this point.
    PyErr_Format(PyExc_ValueError, "malformed integer literal: %U", a[0]);
    return nullptr;
  }
  return wrap(self, pool_of(self).integer(std::move(**z)));
}

// --- sums, products and functions -----------------------------------------------------------

constexpr Param kArgsParams[] = {{"args", true}};

// The canonical sum and product of a list of operands of this pool: the
// argument description, the name used in pool-mismatch messages and the
// constructor.
struct ListBuilder {
  ArgSpec spec;
  const char* method;
  // A pointer to member, so one list_method template serves both constructors. The operand vector
  // is taken by value, which lets list_method move the ids in without a copy.
  ExprId (ExprPool::*build)(std::vector<ExprId>);
};

// A node over this many operands and more is sorted and interned without
// the interpreter lock (linear work: tens of milliseconds per million
// operands); the pool is borrowed shared meanwhile. The sort and the
// interning are not polled, so the budget is asked once they are done: a
// stop requested meanwhile (a cancel, Ctrl-C, the wall limit) is answered
// as the refusal instead of the node (which stays in the pool, unseen), and
// the call raises it.
constexpr std::size_t kReleaseOperands = std::size_t{1} << 16;

// Calls `build` exactly once on either path, so it may move its captures out. It must not touch
// Python objects, since from 65,536 operands on it runs without the interpreter lock; 65,535 still
// run under it. The error side carries only a budget stop: when `build` itself returns an
// expected, as in pool_func, the caller unwraps two levels.
template <class F>
auto build_node(std::size_t operands, F&& build) -> std::expected<decltype(build()), budget::BudgetError> {
  if (operands < kReleaseOperands) return build();
  // While the lock is released another thread can enter a method of the same pool, because shared
  // borrows do not exclude each other. Whatever `build` calls on the pool must therefore cope with
  // concurrent use.
  return without_gil([&]() -> std::expected<decltype(build()), budget::BudgetError> {
    auto node = build();
    // The stop is returned as a value because a Python exception cannot be set without the
    // interpreter lock; the callers raise it once without_gil has returned.
    if (auto s = budget::poll(); !s) return std::unexpected(std::move(s.error()));
    return node;
  });
}

// Takes the builder by reference as a template argument, which requires an object with static
// storage; that is why kAdd and kMul are constants at namespace scope.
template <const ListBuilder& B>
PyObject* list_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return with_receiver(B.spec, self, args, kwargs, [self](const Args& a) -> PyObject* {
    auto ids = args_of_this_pool(self, a[0], "args", B.method);
    if (!ids) return nullptr;
    ExprPool& pool = pool_of(self);
    // ids->size() is evaluated for the call before the lambda runs, so the count is read before
    // the vector is moved from. After this line `ids` must not be used again.
    auto node = build_node(ids->size(), [&] { return (pool.*B.build)(std::move(*ids)); });
    if (!node) return raise_budget_stop(node.error()), nullptr;
    return wrap(self, *node);
  });
}

constexpr ListBuilder kAdd{{"ExprPool.add()", kArgsParams}, "add", &ExprPool::add};
constexpr ListBuilder kMul{{"ExprPool.mul()", kArgsParams}, "mul", &ExprPool::mul};

constexpr ArgSpec kMulLeftFoldArgs{"ExprPool._mul_left_fold()", kArgsParams};
PyObject* pool_mul_left_fold(PyObject* self, const Args& a) {
  auto ids = args_of_this_pool(self, a[0], "args", "_mul_left_fold");
  if (!ids) return nullptr;
  ExprPool& pool = pool_of(self);
  // Counts the leading commutative operands. For [0, 8, B] with B non-commutative k ends at 2, for
  // [B, 0, 8] it is 0, and for an empty list it is 0 as well, equal to the size.
  std::size_t k = 0;
  while (k < ids->size() && pool.is_commutative((*ids)[k])) ++k;
  // The cases where a plain mul gives the fold's result: with every operand commutative mul sorts
  // them all itself, and a prefix of none or one has nothing to sort.
  if (k == ids->size() || k < 2) return wrap(self, pool.mul(std::move(*ids)));
  // Folding with * sorts the commutative prefix into one product, then
  // appends the rest unsorted: the prefix product is the one intermediate
  // node the fold would also have interned.
  const ExprId prefix = pool.mul(std::vector<ExprId>(ids->begin(), ids->begin() + static_cast<std::ptrdiff_t>(k)));
  // For [0, 8, B] this becomes [product of 0 and 8, B]. The prefix has to stay in front: the
  // factors from k on keep the order in which they were given.
  std::vector<ExprId> rest{prefix};
  rest.insert(rest.end(), ids->begin() + static_cast<std::ptrdiff_t>(k), ids->end());
  return wrap(self, pool.mul(std::move(rest)));
}

// Interns Func{name, ids} unless `name` is a built-in function whose arity
// range does not admit the count.
std::expected<ExprId, PoolError> func_with_arity_check(ExprPool& pool, std::string_view name,
                                                       std::vector<ExprId> ids) {
  // `known` is false for a name that is not built in, and then any count passes. For a built-in
  // that takes exactly one argument, two ids give Arity{name, 2, 1, 1}. The error is returned
  // rather than raised because pool_func may run this without the interpreter lock.
  const primitive::BuiltinArity arity = primitive::builtin_arity(name);
  if (arity.known && !arity.admits(ids.size())) {
    return std::unexpected(PoolError::Arity{std::string(name), ids.size(), arity.min, arity.max});
  }
  // The count must be checked above this line: here `ids` is moved away, and a node interned with
  // the wrong arity would remain in the pool.
  return pool.func(name, std::move(ids));
}

// Fills the "call" form of the code's catalog message with the Python-side name pool.func and the
// error's own text, then adds the code. pool_func passes the code a second time when raising, so
// that the exception carries it apart from the text.
std::string arity_message(const PoolError& r) {
  return coded_message(r.code(), error_catalog::format_message_form(r.code(), "call", {"pool.func", r.message()}),
                       std::nullopt);
}

constexpr Param kFuncParams[] = {{"name", true}, {"args", true}};
constexpr ArgSpec kFuncArgs{"ExprPool.func()", kFuncParams};
PyObject* pool_func(PyObject* self, const Args& a) {
  auto name = extract_str(a[0], "name");
  if (!name) return nullptr;
  auto ids = args_of_this_pool(self, a[1], "args", "func");
  if (!ids) return nullptr;
  ExprPool& pool = pool_of(self);
  // A view into `name`, which outlives the build because build_node finishes before this function
  // returns. The lambda then needs no Python object while the lock is released.
  const std::string_view fname = *name;
  auto built = build_node(ids->size(), [&] { return func_with_arity_check(pool, fname, std::move(*ids)); });
  // The outer error is a budget stop, the inner one below an arity refusal. They raise through
  // different functions, and the outer must be tested first because *built exists only without a
  // stop.
  if (!built) return raise_budget_stop(built.error()), nullptr;
  const std::expected<ExprId, PoolError>& r = *built;
  if (!r) {
    raise_text_of_code(Exc::PoolError, arity_message(r.error()), r.error().code());
    return nullptr;
  }
  return wrap(self, *r);
}

// --- predicates, quantifiers and the Landau term ---------------------------------------------

// Builders of one or two Expr operands: the argument description, the name
// used in pool-mismatch messages and the constructor.
struct UnaryBuilder {
  ArgSpec spec;
  // Unlike ListBuilder::method, this holds the full "pool." name, because check_same_pool is given
  // it as it stands.
  const char* context;
  ExprId (ExprPool::*build)(ExprId);
};
struct BinaryBuilder {
  ArgSpec spec;
  const char* context;
  ExprId (ExprPool::*build)(ExprId, ExprId);
};

template <const UnaryBuilder& B>
PyObject* unary_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return with_receiver(B.spec, self, args, kwargs, [self](const Args& a) -> PyObject* {
    // The label is read from the argument description, so the name in error messages is the
    // parameter name by construction: "a" for pred_not, "arg" for big_o.
    const char* p0 = B.spec.params[0].name;
    auto x = expr_argument(a[0], p0);
    if (!x) return nullptr;
    // Only the id is passed on to the constructor, so this is the last point at which an operand
    // of another pool can be told apart from one of this pool.
    if (!check_same_pool(B.context, {{"slf", self}, {p0, x->pool.get()}})) return nullptr;
    return wrap(self, (pool_of(self).*B.build)(x->id));
  });
}

template <const BinaryBuilder& B>
PyObject* binary_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return with_receiver(B.spec, self, args, kwargs, [self](const Args& a) -> PyObject* {
    const char* p0 = B.spec.params[0].name;
    const char* p1 = B.spec.params[1].name;
    auto x = expr_argument(a[0], p0);
    if (!x) return nullptr;
    // Both operands are converted before any pool is compared: if `a` is from another pool and `b`
    // is no Expr at all, the error is about `b`.
    auto y = expr_argument(a[1], p1);
    if (!y) return nullptr;
    if (!check_same_pool(B.context, {{"slf", self}, {p0, x->pool.get()}, {p1, y->pool.get()}})) return nullptr;
    return wrap(self, (pool_of(self).*B.build)(x->id, y->id));
  });
}

constexpr Param kABParams[] = {{"a", true}, {"b", true}};
constexpr Param kAParams[] = {{"a", true}};
constexpr Param kArgParams[] = {{"arg", true}};
constexpr Param kQuantifierParams[] = {{"var", true}, {"body", true}};

// A further predicate of two operands needs one constant here and one row in kPoolMethods. The
// parameter list also decides the operand labels in mismatch messages: a and b for comparisons,
// var and body for quantifiers.
constexpr BinaryBuilder kLt{{"ExprPool.lt()", kABParams}, "pool.lt", &ExprPool::lt};
constexpr BinaryBuilder kLe{{"ExprPool.le()", kABParams}, "pool.le", &ExprPool::le};
constexpr BinaryBuilder kGt{{"ExprPool.gt()", kABParams}, "pool.gt", &ExprPool::gt};
constexpr BinaryBuilder kGe{{"ExprPool.ge()", kABParams}, "pool.ge", &ExprPool::ge};
constexpr BinaryBuilder kEq{{"ExprPool.pred_eq()", kABParams}, "pool.pred_eq", &ExprPool::pred_eq};
constexpr BinaryBuilder kNe{{"ExprPool.pred_ne()", kABParams}, "pool.pred_ne", &ExprPool::pred_ne};
constexpr BinaryBuilder kForall{{"ExprPool.forall()", kQuantifierParams}, "pool.forall", &ExprPool::forall};
constexpr BinaryBuilder kExists{{"ExprPool.exists()", kQuantifierParams}, "pool.exists", &ExprPool::exists};
constexpr UnaryBuilder kNot{{"ExprPool.pred_not()", kAParams}, "pool.pred_not", &ExprPool::pred_not};
constexpr UnaryBuilder kBigO{{"ExprPool.big_o()", kArgParams}, "pool.big_o", &ExprPool::big_o};

constexpr ArgSpec kPredAndArgs{"ExprPool.pred_and()", kArgsParams};
constexpr ArgSpec kPredOrArgs{"ExprPool.pred_or()", kArgsParams};

// One body for both connectives; And picks the name in messages and the constructor, and nothing
// else differs.
template <bool And>
PyObject* pool_pred_junction(PyObject* self, const Args& a) {
  const char* context = And ? "pool.pred_and" : "pool.pred_or";
  auto items = expr_items_argument(a[0], "args");
  if (!items) return nullptr;
  PoolCheck check(context);
  // The receiver is visited before the operands, so it takes part in the comparison as "slf". With
  // an empty `args` it is the only pool seen.
  check.visit("slf", self);
  std::vector<ExprId> ids = visit_expr_items(check, "args", items->items);
  // visit_expr_items collects ids without giving a verdict, so `ids` may be used only after
  // finish() has succeeded.
  if (!check.finish()) return nullptr;
  ExprPool& pool = pool_of(self);
  // Only the chosen arm of the conditional is evaluated, so `ids` is moved from once although
  // std::move is written twice.
  auto node = build_node(ids.size(), [&] { return And ? pool.pred_and(std::move(ids)) : pool.pred_or(std::move(ids)); });
  if (!node) return raise_budget_stop(node.error()), nullptr;
  return wrap(self, *node);
}

// --- pool files and pickling ---------------------------------------------------------------

constexpr Param kPathParams[] = {{"path", true}};

constexpr ArgSpec kSaveToArgs{"ExprPool.save_to()", kPathParams};
PyObject* pool_save_to(PyObject* self, const Args& a) {
  auto path = extract_str(a[0], "path");
  if (!path) return nullptr;
  const ExprPool& pool = pool_of(self);
  // The lock is released for the file work, so other Python threads keep running; the shared
  // borrow taken by the wrapper is held throughout. The error comes back as a value and is turned
  // into an exception once the lock is held again.
  auto r = without_gil([&] { return pool_persist::save_pool_file(pool, *path); });
  if (!r) return io_error_to_pyerr(r.error()), nullptr;
  Py_RETURN_NONE;
}

// A static method, so there is no receiver to check or borrow, and it matches its arguments itself
// instead of going through pool_method.
PyObject* pool_load_from(PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr ArgSpec spec{"ExprPool.load_from()", kPathParams};
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  auto path = extract_str(a[0], "path");
  if (!path) return nullptr;
  // The Ref owns the new pool until release() at the end. On each error return it drops the pool,
  // so a partly loaded one never reaches the caller.
  Ref pool = Ref::steal(create_instance<PyExprPool>(kExprPoolClass));
  if (!pool) return nullptr;
  ExprPool& fresh = pool_of(pool.get());
  // `fresh` is used without a borrow: this call created the pool and has not yet returned it to
  // its caller. `path` and `pool` both outlive the lambda, which runs to its end here.
  auto r = without_gil([&] { return pool_persist::load_pool_file_into(*path, fresh); });
  if (!r) {
    // Only a path with nothing at it is "not found"; a stat that fails for
    // another reason (no permission, a loop of links, a name too long) is
    // reported as the I/O error it is.
    if (std::holds_alternative<pool_persist::PoolFileNotFound>(r.error())) {
      PyErr_Format(PyExc_FileNotFoundError, "pool file not found: %U", a[0]);
      return nullptr;
    }
    // std::get throws when the error holds another alternative, so a new kind of load error needs
    // its own branch above this line.
    return io_error_to_pyerr(std::get<pool_persist::IoError>(r.error())), nullptr;
  }
  return pool.release();
}

// Delegates to tessaryn._pickle and returns the helper's result unchanged, so the pickle layout is
// defined in Python. It checks the class but takes no borrow of its own, and a failed import or
// lookup is passed on as the error.
PyObject* pool_reduce(PyObject* self, PyObject*) {
  if (!check_instance(self, kExprPoolClass)) return nullptr;
  Ref module = Ref::steal(PyImport_ImportModule("tessaryn._pickle"));
  if (!module) return nullptr;
  Ref reduce = Ref::steal(PyObject_GetAttrString(module.get(), "_reduce_pool"));
  if (!reduce) return nullptr;
  return PyObject_CallOneArg(reduce.get(), self);
}

constexpr Param kDataParams[] = {{"data", true}};
constexpr ArgSpec kExprFromDagArgs{"ExprPool._expr_from_dag()", kDataParams};
PyObject* pool_expr_from_dag(PyObject* self, const Args& a) {
  // Required before the PyBytes macros below, which read the object's memory without checking its
  // type. A bytearray is refused here too, since it is not a bytes object.
  if (!PyBytes_Check(a[0])) {
    PyErr_SetString(PyExc_TypeError, fmt::format("expected bytes, got {}", python_type_name(a[0])).c_str());
    return argument_error("data"), nullptr;
  }
  // The hardened reader: every declared size is checked against the bytes
  // that remain and admitted by the budget before anything is allocated.
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(a[0])),
                                      static_cast<std::size_t>(PyBytes_GET_SIZE(a[0])));
  // `data` points into the bytes object without copying it. The call's arguments keep that object
  // alive, and bytes are immutable, so the view stays valid for the whole read.
  auto roots = pool_persist::read_dag_bytes(pool_of(self), data);
  if (!roots) return io_error_to_pyerr(roots.error()), nullptr;
  // Checked before front(), which is undefined on an empty list. Zero roots and two roots are
  // refused alike, with the number found in the message.
  if (roots->size() != 1) {
    PyErr_SetString(PyExc_ValueError, fmt::format("expected one pickled expression, found {}", roots->size()).c_str());
    return nullptr;
  }
  return wrap(self, roots->front());
}

// --- the class ------------------------------------------------------------------------------

const PyMethodDef kPoolMethods[] = {
    method_def<&pool_enter>("__enter__", "__enter__($self)\n--\n\nReturns the pool itself."),
    method_def<&pool_method<kExitArgs, &pool_exit>>("__exit__",
                           "__exit__($self, _exc_type, _exc_val, _exc_tb)\n--\n\n"
                           "Returns False: an exception raised in the block propagates."),
    method_def<&pool_method<kSymbolArgs, &pool_symbol>>(
        "symbol",
        "symbol($self, name, domain=None, commutative=None)\n--\n\n"
        "The symbol `name`. Without `domain` it takes the domain of the innermost open "
        "tessaryn._context.context block that names one, and only then Domain.Real; pass \"real\" to opt "
        "out of the block. "
        "`domain` is a Domain or one of the texts real, complex, integer, positive, nonneg, nonnegative "
        "and nonzero, compared exactly; any other text (\"Integer\" and \"\" among them) gives Domain.Real, and "
        "a domain of another type raises TypeError. An empty name raises ValueError. `commutative` defaults "
        "to True."),
    method_def<&constant_method<&ExprPool::imaginary_unit>>(
        "imaginary_unit",
        "imaginary_unit($self)\n--\n\n"
        "The canonical imaginary unit: the Domain.Complex symbol named \"I\"."),
    method_def<&constant_method<&ExprPool::infinity>>(
        "pos_infinity",
        "pos_infinity($self)\n--\n\n"
        "The canonical positive infinity: the symbol named \"\xE2\x88\x9E\"."),
    method_def<&pool_method<kIntegerArgs, &pool_integer>>(
        "integer", "integer($self, n)\n--\n\nThe Integer node of `n` (any size)."),
    method_def<&pool_method<kRationalArgs, &pool_rational>>("rational",
                               "rational($self, p, q)\n--\n\n"
                               "The rational p/q in lowest terms (an Integer node when q divides p)."),
    method_def<&pool_method<kFloatArgs, &pool_float>>("float",
                            "float($self, value, prec=None)\n--\n\n"
                            "A Float node of `prec` bits (53 by default) holding `value`."),
    method_def<&pool_method<kFloatLiteralArgs, &pool_float_literal>>("_float_literal",
                                    "_float_literal($self, text)\n--\n\n"
                                    "The Float node of a decimal literal with enough bits for every significant "
                                    "digit it spells out (53 up to 17 digits), or None when the text is not a "
                                    "decimal literal, its value is not finite, or a non-zero literal rounds to "
                                    "zero (for the parser)."),
    method_def<&pool_method<kIntegerLiteralArgs, &pool_integer_literal>>("_integer_literal",
                                      "_integer_literal($self, text)\n--\n\n"
                                      "The Integer node of a decimal literal of any length (for the parser)."),
    method_def<&list_method<kAdd>>(
        "add",
        "add($self, args)\n--\n\n"
        "The sum of `args`: the bulk path for large sums. One call interns one node and no intermediate "
        "ones, whereas accumulating with + (or sum()) interns a new, one-wider sum at every step, quadratic "
        "in time and in pool memory, which the pool never gives back. Operands are sorted canonically, so "
        "the sum of [b, a] is the sum of [a, b]."),
    method_def<&list_method<kMul>>(
        "mul",
        "mul($self, args)\n--\n\n"
        "The product of `args`: the bulk path for large products (see add). Commutative factors are "
        "sorted canonically."),
    method_def<&pool_method<kMulLeftFoldArgs, &pool_mul_left_fold>>(
        "_mul_left_fold",
        "_mul_left_fold($self, args)\n--\n\n"
        "The product that folding `args` with * from the left would intern, without the intermediate "
        "products. For the factors 0, 8 and B, with B non-commutative, it gives Mul[8, 0, B] when 8 was "
        "interned first, whereas mul of the same list keeps [0, 8, B]."),
    method_def<&pool_method<kFuncArgs, &pool_func>>(
        "func",
        "func($self, name, args)\n--\n\n"
        "The application of the function `name` to `args`. A built-in name at the wrong number of "
        "arguments raises PoolError E-POOL-002; any other name takes any number of arguments."),
    method_def<&unary_method<kBigO>>("big_o", "big_o($self, arg)\n--\n\nThe Landau term O(arg)."),
    method_def<&binary_method<kLt>>("lt", "lt($self, a, b)\n--\n\nThe predicate a < b."),
    method_def<&binary_method<kLe>>("le", "le($self, a, b)\n--\n\nThe predicate a \xE2\x89\xA4 b."),
    method_def<&binary_method<kGt>>("gt", "gt($self, a, b)\n--\n\nThe predicate a > b."),
    method_def<&binary_method<kGe>>("ge", "ge($self, a, b)\n--\n\nThe predicate a \xE2\x89\xA5 b."),
    method_def<&binary_method<kEq>>("pred_eq", "pred_eq($self, a, b)\n--\n\nThe predicate a = b."),
    method_def<&binary_method<kNe>>("pred_ne", "pred_ne($self, a, b)\n--\n\nThe predicate a \xE2\x89\xA0 b."),
    method_def<&pool_method<kPredAndArgs, &pool_pred_junction<true>>>(
        "pred_and", "pred_and($self, args)\n--\n\nThe conjunction of `args`. The operands are not checked to be "
                    "formulas (see And)."),
    method_def<&pool_method<kPredOrArgs, &pool_pred_junction<false>>>(
        "pred_or", "pred_or($self, args)\n--\n\nThe disjunction of `args`. The operands are not checked to be "
                   "formulas (see And)."),
    method_def<&unary_method<kNot>>("pred_not", "pred_not($self, a)\n--\n\nThe negation of `a`. The operand is not checked to be a "
                                                  "formula (see And)."),
    method_def<&constant_method<&ExprPool::pred_true>>("pred_true",
                                                       "pred_true($self)\n--\n\nThe predicate True."),
    method_def<&constant_method<&ExprPool::pred_false>>("pred_false",
                                                        "pred_false($self)\n--\n\nThe predicate False."),
    method_def<&binary_method<kForall>>("forall", "forall($self, var, body)\n--\n\nThe sentence \xE2\x88\x80var: body."
                                        " var need not be a symbol and body is not checked (see Forall)."),
    method_def<&binary_method<kExists>>("exists", "exists($self, var, body)\n--\n\nThe sentence \xE2\x88\x83var: body."
                                        " var need not be a symbol and body is not checked (see Forall)."),
    method_def<&pool_method<kSaveToArgs, &pool_save_to>>("save_to",
                              "save_to($self, path)\n--\n\n"
                              "Writes the whole pool to the file `path` atomically (a temporary file, then a "
                              "rename); any file-system failure raises IoError."),
    method_def<&pool_load_from>("load_from",
                                "load_from(path)\n--\n\n"
                                "A new pool with the nodes of the pool file `path`, each under the id it had "
                                "when saved. Raises FileNotFoundError when nothing exists at the path and "
                                "IoError for every other failure. Bytes after the last of the node records "
                                "that the file's header counts are accepted on purpose and ignored: they "
                                "are neither read nor reported, the pool holds the counted nodes only, and "
                                "a later save_to does not write them back.",
                                METH_STATIC),
    method_def<&pool_reduce>(
        "__reduce__",
        "__reduce__($self)\n--\n\n"
        "A pool pickles as a token naming it, not as its node table. Unpickling yields the live pool with "
        "that token in this process if there is one (the pool that was pickled, or an earlier unpickled "
        "copy), otherwise a new pool into which the expressions pickled with it are re-interned; "
        "expressions pickled together share one pool after loading."),
    method_def<&pool_method<kExprFromDagArgs, &pool_expr_from_dag>>("_expr_from_dag",
                                    "_expr_from_dag($self, data)\n--\n\n"
                                    "Re-interns the one expression of the DAG bytes `data` into this pool "
                                    "(for unpickling)."),
};
// Construction goes through a type slot, whereas __enter__, __exit__ and __reduce__ are ordinary
// rows of the method table.
const PyType_Slot kPoolSlots[] = {{Py_tp_new, slot<&pool_new>()}};
ItemTable kPoolItems{kPoolMethods, {}, {}, kPoolSlots};

}  // namespace

// Ties the method table and the slots above to kExprPoolClass; a method missing from kPoolMethods
// is not visible from Python even though its function exists here.
TESSARYN_PY_CLASS_ITEMS(expr_pool, kExprPoolClass, kPoolItems);
TESSARYN_PY_CLASS(ExprPool, kExprPoolClass);

}  // namespace tessaryn::lib
