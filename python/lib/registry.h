// Registration of module functions and classes, and how to add them.
//
// The module builder (lib/module.cpp) walks the module's fixed order of 464
// public names (lib/module_order.cpp) and adds each name whose function or
// class has been registered, appending it to `__all__` as it goes; names that
// are not registered yet are skipped, so `__all__` is always that order
// restricted to what exists. The 59 exception classes and the catalogue are
// always present. An area's limit constants appear once any class or
// function of the area is registered; HAS_EGRAPH appears with
// simplify_egraph. An area (group, character, ..., theta) registers its
// classes and functions like any other file; its exception class and its
// constants are added by the builder at the area's place in the order. A registered name that has no place in
// the order makes the import fail (a typo, or a name no area owns).
//
// Every file registers its own entries with static registrars, so adding a
// function never touches a central list. Keep bindings in one file (or
// folder) per area under python/, e.g. python/expr/pool.cpp; the build picks
// up python/**/*.cpp by itself.
//
// ---------------------------------------------------------------------------
// Adding a module function
//
//   #include "lib/registry.h"
//
//   namespace tessaryn::lib {
//   namespace {
//   constexpr Param kDiffParams[] = {{"expr", true}, {"var", true}};
//   constexpr ArgSpec kDiffArgs{"diff()", kDiffParams};
//
//   PyObject* py_diff(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
//     Args a;                                              // 1. argument matching
//     if (!extract_arguments(kDiffArgs, args, kwargs, a)) return nullptr;
//     auto expr = extract_ref(a[0]);                      // 3. conversion
//     if (!expr) return argument_error("expr"), nullptr;
//     auto var = extract_ref(a[1]);
//     if (!var) return argument_error("var"), nullptr;
//     if (!check_same_pool("diff", {{"expr", expr->pool.get()},   // 4. pool check
//                                   {"var", var->pool.get()}}))
//       return nullptr;
//     ExprPool& pool = expr->core();
//     if (!check_depth(pool, expr->id)) return nullptr;    // 6. depth check
//     Borrow borrow;                                       // 7. pool borrow
//     if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
//     auto r = without_gil([&] { return diff::diff(pool, expr->id, var->id); });  // 8. core work
//     if (!r) return diff_error_to_pyerr(r.error()), nullptr;                  // 9. error conversion
//     return wrap_expr(expr->pool.get(), *r);              // 10. result wrapping
//   }
//   }  // namespace
//
//   TESSARYN_PY_FUNCTION(diff, py_diff, "diff(expr, var)\n--\n\nDifferentiates `expr` ...");
//   }  // namespace tessaryn::lib
//
// - The registered name is the function's Python name (the macro's first
//   argument, which must be a plain identifier: `abs`, `And`, `_build_features`).
// - A body with the signature (PyObject* module, PyObject* args, PyObject*
//   kwargs) takes positional and keyword arguments; one with (PyObject*
//   module, PyObject*) takes none ("version()" style). A function called in
//   tight loops may take (PyObject* module, PyObject* const* args,
//   Py_ssize_t nargs, PyObject* kwnames), the vectorcall convention, which
//   builds no argument tuple; pack_arguments turns a call of another form
//   back into the tuple and dict that extract_arguments matches. `__self__` of the
//   function object is the module.
// - The documentation text starts with the text signature, the callable's
//   name and its parameter list with defaults, then "\n--\n\n" and the
//   documentation proper.
// - The body runs under the call guard: panic() (InternalFailure) becomes the
//   internal-failure exception, std::bad_alloc MemoryError. Return nullptr
//   with a Python error set for every other failure (PyErrSet values mark
//   functions that have set one).
//
// Steps of a body (skip the ones a callable does not need, never reorder):
//   1. argument matching: extract_arguments(ArgSpec, args, kwargs, Args&);
//      parameters whose default is None give nullptr when absent or None;
//   2. receiver borrow (methods): Borrow::acquire(self, spec, kShared or
//      kExclusive), held to the end of the body;
//   3. argument conversion: extract_ref, extract_u64, extract_f64,
//      extract_str, lib/convert.h for exact numbers; after a failure call
//      argument_error("<name>") so that a TypeError names the parameter;
//   4. pool check: check_same_pool (or PoolCheck for a list of arguments)
//      over every expression-carrying argument, in parameter order, named as
//      in the messages ("expr", "self.pool"); or
//      extract_expr_of_pool against an expression already in hand; a body
//      that compares two pools directly raises
//      raise_pool_mismatch();
//   5. option parsing and range checks;
//   6. depth check: check_depth / check_depth_all for every expression the
//      core will walk recursively. Code reached without the depth check (an
//      exempt entry point, check_depth_unless_exempt, an argument that is
//      deliberately left unchecked) must be iterative or run under a stack guard;
//   7. pool borrow: Borrow::acquire on the pool object the core uses, and a
//      Ref to it held until the result is wrapped;
//   8. core work: directly when short; without_gil([&]{...}) when long (the
//      lambda must not touch Python objects: copy ids, numbers and option
//      records out first); run_on_worker for validated bounds;
//   9. error conversion: raise_core_error(Exc::<Class>, error) from
//      lib/errors.h, which takes the code and message from the error value
//      and the remediation from the error catalogue (or from the value's own
//      remediation(), when that picks one of the code's catalogue variants);
//      pass PendingBudget::First where a pending budget refusal is reported
//      before the family's own error;
//  10. result wrapping: wrap_expr, wrap_expr_list, wrap_expr_pairs,
//      integer_to_py_int, rational_to_py_number.
//
// ---------------------------------------------------------------------------
// Adding a class
//
//   using PyThing = Instance<Thing>;                 // Thing: the C++ value
//   constinit ClassSpec kThingClass = {
//       "Thing", nullptr /* "builtins"; or "tessaryn", "tessaryn.experimental" */,
//       "First line of documentation.", "(a, b=1)" /* constructor signature or nullptr */,
//       TESSARYN_INSTANCE_LAYOUT(PyThing), nullptr /* name for thread-tie messages */};
//
// Flags go into Instance<T, kSubclassable | kWeakref | kThreadTied>. Then give
// the class its items and register it:
//
//   PyObject* thing_new(PyTypeObject*, PyObject* args, PyObject* kwargs);  // Py_tp_new
//   PyObject* thing_repr(PyObject* self);
//   PyObject* thing_area(PyObject* self, PyObject*);                       // no arguments
//   const PyMethodDef kThingMethods[] = {
//       method_def<&thing_area>("area", "area($self)\n--\n\nThe area."),
//       method_def<&thing_make>("make", "make(x)\n--\n\n...", METH_STATIC)};
//   const PyType_Slot kThingSlots[] = {{Py_tp_new, slot<&thing_new>()},
//                                      {Py_tp_repr, slot<&thing_repr>()}};
//   ItemTable kThingItems{kThingMethods, {}, {}, kThingSlots};
//   TESSARYN_PY_CLASS_ITEMS(Thing, kThingClass, kThingItems);
//   TESSARYN_PY_CLASS(Thing, kThingClass);
//
// - Every slot function is wrapped in the call guard by slot<&fn>(); the
//   failure value is nullptr, or -1 for integer slots (__bool__, __len__,
//   __contains__, __hash__). A binary operator slot gets (left, right) in
//   either order: {Py_nb_add, slot<&binary_operator<kThingClass, &add, &radd>>()}
//   tries the forward method, then the reflected one, then NotImplemented.
// - str, repr, ==/!= and hash slots that are the value's own text, equality
//   and hash come from ValueSlots (lib/value_slots.h), e.g.
//   ThingSlots::repr_in<"Thing(", &Thing::fmt>(), ThingSlots::equality<>().
// - Getters are PyGetSetDef entries {"name", getter<&fn>(), nullptr, "doc"}.
// - Method texts begin "name($self, ...)" for instance methods, "name($cls,
//   ...)" for class methods (METH_CLASS) and "name(...)" for static methods.
// - Several files may attach item tables to one class; tables marked
//   `generated` (field getters, enumeration values) come first.
// - Create instances with create_instance<PyThing>(kThingClass, args...),
//   borrow them with Borrow::acquire(obj, kThingClass, ...), reach the value
//   with PyThing::value_of(obj).
// - Classes without Py_tp_new raise TypeError "No constructor defined".
// - ExprPool and Expr are described in lib/expr_object.h (kExprPoolClass,
//   kExprClass, with their instance layouts PyExprPool and PyExpr); their
//   files attach the methods and slots with TESSARYN_PY_CLASS_ITEMS and
//   register them with TESSARYN_PY_CLASS(ExprPool, kExprPoolClass).
// ---------------------------------------------------------------------------
#pragma once

#include "lib/call.h"
#include "lib/convert.h"
#include "lib/errors.h"
#include "lib/expr_object.h"
#include "lib/guard.h"
#include "lib/types.h"

namespace tessaryn::lib {

// --- method records -----------------------------------------------------------------

namespace detail {
template <class Sig>
struct MethodFlags;
template <>
struct MethodFlags<PyObject* (*)(PyObject*, PyObject*, PyObject*)> {
  static constexpr int value = METH_VARARGS | METH_KEYWORDS;
};
template <>
struct MethodFlags<PyObject* (*)(PyObject*, PyObject*)> {
  static constexpr int value = METH_NOARGS;
};
template <>
struct MethodFlags<PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*)> {
  static constexpr int value = METH_FASTCALL | METH_KEYWORDS;
};
}  // namespace detail

// The method record of `Body` (under the call guard). `extra_flags` adds
// METH_STATIC or METH_CLASS.
template <auto Body>
PyMethodDef method_def(const char* name, const char* doc, int extra_flags = 0) {
  return PyMethodDef{name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(guarded<Body>)),
                     detail::MethodFlags<decltype(Body)>::value | extra_flags, doc};
}

// A type-slot entry's function under the call guard.
template <auto Fn>
void* slot() {
  return reinterpret_cast<void*>(guarded<Fn>);
}
// A getter under the call guard: PyObject* fn(PyObject* self, void* closure).
template <auto Fn>
getter getter_fn() {
  return guarded<Fn>;
}

// The body of a binary operator slot of class `Spec` (nb_add, nb_subtract,
// ..., mp_subscript take (left, right)). The interpreter calls the one slot
// whichever operand defines it, so the forward method runs when the left
// operand is an instance, the reflected one (with the operands swapped) when
// the forward one declined and the right operand is an instance; otherwise
// NotImplemented. Forward and Reflected take (self, other) and return a new
// reference, Py_NotImplemented (a new reference) or nullptr.
template <ClassSpec& Spec, auto Forward, auto Reflected>
PyObject* binary_operator(PyObject* left, PyObject* right) {
  if (is_instance(left, Spec)) {
    PyObject* r = Forward(left, right);
    if (r != Py_NotImplemented) return r;
    Py_DECREF(r);
  }
  if (is_instance(right, Spec)) return Reflected(right, left);
  Py_RETURN_NOTIMPLEMENTED;
}

// --- registration -------------------------------------------------------------------

struct FunctionRegistration {
  PyMethodDef def;
  FunctionRegistration* next = nullptr;
};
struct ClassRegistration {
  ClassSpec* spec;
  ClassRegistration* next = nullptr;
};

void register_function(FunctionRegistration& reg) noexcept;
void register_class(ClassRegistration& reg) noexcept;
FunctionRegistration* registered_functions() noexcept;
ClassRegistration* registered_classes() noexcept;

struct FunctionRegistrar {
  explicit FunctionRegistrar(FunctionRegistration& reg) noexcept { register_function(reg); }
};
struct ClassRegistrar {
  explicit ClassRegistrar(ClassRegistration& reg) noexcept { register_class(reg); }
};
struct ItemRegistrar {
  ItemRegistrar(ClassSpec& spec, ItemTable& table) noexcept { attach_items(spec, table); }
};

}  // namespace tessaryn::lib

// Registers the module function NAME (a plain identifier, its Python name)
// with body BODY and documentation DOC.
#define TESSARYN_PY_FUNCTION(NAME, BODY, DOC)                                                       \
  static ::tessaryn::lib::FunctionRegistration tsr_function_##NAME{                                 \
      ::tessaryn::lib::method_def<BODY>(#NAME, DOC)};                                               \
  [[maybe_unused]] static const ::tessaryn::lib::FunctionRegistrar tsr_function_registrar_##NAME{ \
      tsr_function_##NAME}

// Registers the class described by SPEC (a ClassSpec) in the module.
#define TESSARYN_PY_CLASS(NAME, SPEC)                                                                        \
  static ::tessaryn::lib::ClassRegistration tsr_class_##NAME{&(SPEC)};                                       \
  [[maybe_unused]] static const ::tessaryn::lib::ClassRegistrar tsr_class_registrar_##NAME{tsr_class_##NAME}

// Attaches the item table TABLE (an ItemTable) to the class SPEC; TAG makes
// the registrar's name unique within the file.
#define TESSARYN_PY_CLASS_ITEMS(TAG, SPEC, TABLE) \
  [[maybe_unused]] static const ::tessaryn::lib::ItemRegistrar tsr_items_##TAG{SPEC, TABLE}
