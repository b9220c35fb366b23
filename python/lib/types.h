// Python classes: class descriptions, instance layout, type objects, borrows.
//
// A class is static data (`ClassSpec`): name, module path, documentation,
// constructor text signature, flags and instance layout. Its methods,
// attributes and slots live in item tables (`ItemTable`) that any source
// file may attach to the class with `TESSARYN_PY_CLASS_ITEMS`; the generated
// items (field getters, enumeration values) come before the declared ones.
// The type object is created from all of it once, on first use, and kept for
// the life of the process.
//
// Instance layout: the object header, the value (the class's own C++ data,
// owned by the object), the borrow counter, then the creating thread's id
// for thread-tied classes and the weak-reference list for weak-referenceable
// ones. `Instance<T, Flags>` is that layout.
#pragma once

// The instance layouts below hold non-standard-layout values (big numbers,
// pools); offsetof is still exact for them (no virtual bases).
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#include "lib/guard.h"
#include "lib/ref.h"

namespace tessaryn::lib {

enum ClassFlags : unsigned {
  kNoFlags = 0,
  kSubclassable = 1,  // Python code may derive from the class
  kWeakref = 2,       // instances accept weak references
  kThreadTied = 4,    // instances may be used only on the thread that made them
};

// A class attribute, computed once when the type object is created.
struct ClassAttrDef {
  const char* name;
  PyObject* (*compute)();  // a new reference, or nullptr with an error pending
};

// One table of class items.
struct ItemTable {
  std::span<const PyMethodDef> methods{};   // instance, static and class methods
  std::span<const PyGetSetDef> getters{};   // read-only attributes (no setters)
  std::span<const ClassAttrDef> class_attrs{};
  std::span<const PyType_Slot> slots{};     // e.g. {Py_nb_add, (void*)guarded<&add>}
  bool generated = false;                   // generated items precede declared ones
  ItemTable* next = nullptr;                // linked by attach_items
};

struct ClassSpec {
  const char* name;            // "ExprPool"
  const char* module;          // "tessaryn", "tessaryn.experimental", or nullptr ("builtins")
  const char* doc;             // documentation proper ("" for none)
  const char* text_signature;  // constructor parameter list "(pool)", or nullptr
  Py_ssize_t basicsize;        // sizeof(Instance<...>)
  Py_ssize_t value_offset;     // offset of the value
  Py_ssize_t borrow_offset;    // offset of the borrow counter
  Py_ssize_t thread_offset;    // offset of the creating thread's id (thread-tied), else 0
  Py_ssize_t weaklist_offset;  // offset of the weak-reference list (kWeakref), else 0
  unsigned flags;
  destructor dealloc;
  const char* tied_name;       // the type's name in thread-tie messages ("tessaryn::PyFps")
  // Filled at run time:
  ItemTable* items = nullptr;
  PyTypeObject* type = nullptr;
};

// Attaches an item table to a class; used by static registrars, so both
// objects must be constant-initialised namespace-scope objects.
void attach_items(ClassSpec& spec, ItemTable& table) noexcept;

// The type object of a class (borrowed), created on first use; nullptr with
// RuntimeError "An error occurred while initializing class <Name>" pending
// when it cannot be created.
PyTypeObject* type_object(ClassSpec& spec);
// The same, for code that cannot report an error value: prints the error and
// panics with the same message.
PyTypeObject* type_object_or_panic(ClassSpec& spec);

uint64_t current_thread_id() noexcept;

// --- instances ----------------------------------------------------------------

namespace detail {
struct NoThread {};
struct NoWeaklist {};
}  // namespace detail

template <class T, unsigned Flags = kNoFlags>
struct Instance {
  PyObject_HEAD
  T value;
  Py_ssize_t borrow;  // 0 free, n > 0 shared borrows, -1 exclusive
  [[no_unique_address]] std::conditional_t<(Flags & kThreadTied) != 0, uint64_t, detail::NoThread> thread;
  [[no_unique_address]] std::conditional_t<(Flags & kWeakref) != 0, PyObject*, detail::NoWeaklist> weaklist;

  using value_type = T;
  static constexpr unsigned flags = Flags;
  static Instance* cast(PyObject* o) noexcept { return reinterpret_cast<Instance*>(o); }
  static T& value_of(PyObject* o) noexcept { return cast(o)->value; }
};

template <class I>
void dealloc_instance(PyObject* self) noexcept;

// The fields of a ClassSpec that follow from the instance type.
#define TESSARYN_INSTANCE_LAYOUT(I)                                                             \
  static_cast<Py_ssize_t>(sizeof(I)), static_cast<Py_ssize_t>(offsetof(I, value)),              \
      static_cast<Py_ssize_t>(offsetof(I, borrow)),                                             \
      ((I::flags & ::tessaryn::lib::kThreadTied) ? static_cast<Py_ssize_t>(offsetof(I, thread)) \
                                                 : Py_ssize_t{0}),                              \
      ((I::flags & ::tessaryn::lib::kWeakref) ? static_cast<Py_ssize_t>(offsetof(I, weaklist))  \
                                              : Py_ssize_t{0}),                                 \
      I::flags, &::tessaryn::lib::dealloc_instance<I>

// Creates an instance of the type `tp` (a class or a Python subclass of it,
// for the constructor of a subclassable class) holding a value built from
// `args`: a new reference, or nullptr with an error pending.
template <class I, class... Args>
PyObject* create_instance_of(PyTypeObject* tp, Args&&... args) {
  PyObject* obj = tp->tp_alloc(tp, 0);
  if (obj == nullptr) return nullptr;
  I* inst = I::cast(obj);
  try {
    new (&inst->value) typename I::value_type(std::forward<Args>(args)...);
  } catch (...) {
    // The value was never built: free the bare object without running the
    // class's deallocation.
    tp->tp_free(obj);
    Py_DECREF(tp);
    throw;
  }
  inst->borrow = 0;
  if constexpr ((I::flags & kThreadTied) != 0) inst->thread = current_thread_id();
  if constexpr ((I::flags & kWeakref) != 0) inst->weaklist = nullptr;
  return obj;
}

// As create_instance_of, for the class `spec` itself. A type object that
// cannot be built is an internal failure (its error is printed first).
template <class I, class... Args>
PyObject* create_instance(ClassSpec& spec, Args&&... args) {
  PyTypeObject* tp = spec.type != nullptr ? spec.type : type_object_or_panic(spec);
  return create_instance_of<I>(tp, std::forward<Args>(args)...);
}

// Whether `obj` is an instance of the class (or, for Matrix, a subclass).
inline bool is_instance(PyObject* obj, ClassSpec& spec) {
  return spec.type != nullptr && PyObject_TypeCheck(obj, spec.type);
}
// The same, with TypeError "'<type>' object cannot be converted to '<Name>'"
// pending when it is not (receiver and argument checks).
bool check_instance(PyObject* obj, ClassSpec& spec);

// --- borrows --------------------------------------------------------------------

// A shared or exclusive borrow of an instance's value, released when the
// guard is destroyed. acquire() raises RuntimeError "Already mutably
// borrowed" / "Already borrowed" (and, for a thread-tied class used on
// another thread, the internal failure) and returns false on a conflict.
class Borrow {
 public:
  enum Mode { kShared, kExclusive };
  Borrow() noexcept = default;
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  Borrow(Borrow&& o) noexcept : counter_(std::exchange(o.counter_, nullptr)), mode_(o.mode_) {}
  ~Borrow() { release(); }

  // Borrows `obj` (an instance of `spec`).
  [[nodiscard]] bool acquire(PyObject* obj, const ClassSpec& spec, Mode mode);
  void release() noexcept {
    if (counter_ == nullptr) return;
    if (mode_ == kExclusive) {
      *counter_ = 0;
    } else {
      --*counter_;
    }
    counter_ = nullptr;
  }

 private:
  Py_ssize_t* counter_ = nullptr;
  Mode mode_ = kShared;
};

// --- implementation -------------------------------------------------------------

void report_dropped_on_other_thread(PyTypeObject* tp) noexcept;

template <class I>
void dealloc_instance(PyObject* self) noexcept {
  I* inst = I::cast(self);
  PyTypeObject* tp = Py_TYPE(self);
  if constexpr ((I::flags & kWeakref) != 0) {
    if (inst->weaklist != nullptr) PyObject_ClearWeakRefs(self);
  }
  bool drop = true;
  if constexpr ((I::flags & kThreadTied) != 0) {
    if (inst->thread != current_thread_id()) {
      // Its value must not be touched on this thread; it stays allocated.
      drop = false;
      report_dropped_on_other_thread(tp);
    }
  }
  using V = typename I::value_type;
  if (drop) inst->value.~V();
  tp->tp_free(self);
  Py_DECREF(tp);
}

}  // namespace tessaryn::lib
