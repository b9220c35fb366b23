/*
 * Turns a ClassSpec and its attached item tables into a Python type on first request, and enforces
 * run-time rules on instances: thread ties, borrow counts and class checks. attach_items links
 * tables onto the spec; type_object then has create_type merge them into slots and caches the
 * result in spec.type. Tables must therefore be attached before the first request, as later ones
 * are not looked at. Specs whose type was built are also recorded, so that a type can be mapped
 * back to its spec for messages.
 */
#include "lib/types.h"

#include <pthread.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <structmember.h>

#include "base/panic.h"
#include "lib/call.h"

namespace tessaryn::lib {

namespace {

// The classes whose type objects exist, for the thread-tie messages.
std::vector<const ClassSpec*>& created_specs() {
  // Allocated once and never destroyed, so lookups still work while the process is exiting.
  static auto* specs = new std::vector<const ClassSpec*>();
  return *specs;
}

// Climbs the base chain, so a subclass defined in Python resolves to its nearest recorded base;
// null when there is none.
const ClassSpec* spec_of_type(PyTypeObject* tp) noexcept {
  for (; tp != nullptr; tp = tp->tp_base) {
    for (const ClassSpec* s : created_specs()) {
      if (s->type == tp) return s;
    }
  }
  return nullptr;
}

PyObject* no_constructor(PyTypeObject*, PyObject*, PyObject*) {
  PyErr_SetString(PyExc_TypeError, "No constructor defined");
  return nullptr;
}

// Replaces the pending error by RuntimeError `message` whose cause is the
// original error.
void raise_with_cause(const std::string& message) {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  // PyErr_Fetch hands the traceback over separately; without this the cause would be shown without
  // one.
  if (value != nullptr && tb != nullptr) PyException_SetTraceback(value, tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  PyErr_SetString(PyExc_RuntimeError, message.c_str());
  if (value != nullptr) {
    PyObject *t2, *v2, *tb2;
    // The new error is fetched back and normalised because a cause can only be attached to an
    // exception instance.
    PyErr_Fetch(&t2, &v2, &tb2);
    PyErr_NormalizeException(&t2, &v2, &tb2);
    PyException_SetCause(v2, value);  // steals value
    PyErr_Restore(t2, v2, tb2);
  }
}

// With name "Thing" and signature "(a, b=1)" the text starts "Thing(a, b=1)\n--\n\n", the form
// from which CPython derives __text_signature__. Without a signature it is the plain
// documentation.
std::string build_doc(const ClassSpec& spec) {
  std::string doc;
  if (spec.text_signature != nullptr) {
    doc += spec.name;
    doc += spec.text_signature;
    doc += "\n--\n\n";
  }
  doc += spec.doc;
  return doc;
}

// nullptr on failure; `final_error` tells whether the pending error is
// already the one to report (a class attribute that failed).
PyTypeObject* create_type(ClassSpec& spec, bool& final_error) {
  final_error = false;
  // Item tables: generated first, then declared, each group in attach order.
  std::vector<const ItemTable*> tables;
  // Pass 0 collects generated tables, pass 1 the others. If A, B and C were attached in that order
  // and B is generated, the list reads C, B, A and `tables` ends up as B, A, C.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<const ItemTable*> group;
    for (const ItemTable* t = spec.items; t != nullptr; t = t->next) {
      if (t->generated == (pass == 0)) group.push_back(t);
    }
    // attach_items prepends, so the list runs newest first.
    tables.insert(tables.end(), group.rbegin(), group.rend());
  }

  // These arrays must outlive the type: they are leaked on purpose.
  auto* methods = new std::vector<PyMethodDef>();
  auto* getters = new std::vector<PyGetSetDef>();
  auto* members = new std::vector<PyMemberDef>();
  auto* doc = new std::string(build_doc(spec));
  auto* qualified = new std::string(fmt::format("{}.{}", spec.module ? spec.module : "builtins", spec.name));
  std::vector<PyType_Slot> slots;
  auto set_slot = [&](int slot, void* fn) {
    for (PyType_Slot& s : slots) {
      if (s.slot == slot) {
        s.pfunc = fn;  // a later entry of the same slot wins
        return;
      }
    }
    slots.push_back({slot, fn});
  };

  for (const ItemTable* t : tables) {
    methods->insert(methods->end(), t->methods.begin(), t->methods.end());
    getters->insert(getters->end(), t->getters.begin(), t->getters.end());
  }
  set_slot(Py_tp_dealloc, reinterpret_cast<void*>(spec.dealloc));
  if (!doc->empty()) set_slot(Py_tp_doc, const_cast<char*>(doc->c_str()));
  // data() is taken after the terminating entry is appended, since a later push_back could move
  // the array. An empty array gets no slot.
  if (!methods->empty()) {
    methods->push_back({nullptr, nullptr, 0, nullptr});
    set_slot(Py_tp_methods, methods->data());
  }
  if (!getters->empty()) {
    getters->push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
    set_slot(Py_tp_getset, getters->data());
  }
  if (spec.flags & kWeakref) {
    // PyType_FromSpec recognises this special member name and takes the type's weak reference
    // offset from it.
    members->push_back({"__weaklistoffset__", T_PYSSIZET, spec.weaklist_offset, READONLY, nullptr});
    members->push_back({nullptr, 0, 0, 0, nullptr});
    set_slot(Py_tp_members, members->data());
  }
  // Applied after the slots set above, so a table's entry for one of those replaces it, and among
  // tables the last one wins.
  for (const ItemTable* t : tables) {
    for (const PyType_Slot& s : t->slots) set_slot(s.slot, s.pfunc);
  }
  bool has_new = false;
  for (const PyType_Slot& s : slots) has_new |= s.slot == Py_tp_new;
  // Without an entry the type would inherit object's tp_new and hand out instances whose C++ value
  // was never constructed. The test has to follow the table slots, which may bring a constructor.
  if (!has_new) set_slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor));
  // The terminator goes in last, because set_slot appends and an entry behind it would be ignored.
  slots.push_back({0, nullptr});

  PyType_Spec type_spec{};
  type_spec.name = qualified->c_str();
  type_spec.basicsize = static_cast<int>(spec.basicsize);
  type_spec.itemsize = 0;
  type_spec.flags = Py_TPFLAGS_DEFAULT | ((spec.flags & kSubclassable) ? Py_TPFLAGS_BASETYPE : 0);
  type_spec.slots = slots.data();
  PyObject* type = PyType_FromSpecWithBases(&type_spec, reinterpret_cast<PyObject*>(&PyBaseObject_Type));
  if (type == nullptr) return nullptr;

  // Class attributes may be instances of the class itself (the members of an
  // enumeration such as Domain), so the type is published before they are
  // computed and withdrawn again if one fails.
  spec.type = reinterpret_cast<PyTypeObject*>(type);
  for (const ItemTable* t : tables) {
    for (const ClassAttrDef& attr : t->class_attrs) {
      PyObject* value = attr.compute();
      if (value == nullptr || PyObject_SetAttrString(type, attr.name, value) < 0) {
        Py_XDECREF(value);
        // Clearing the pointer makes the next type_object call build the class afresh instead of
        // returning a half-filled type.
        spec.type = nullptr;
        Py_DECREF(type);
        raise_with_cause(fmt::format("An error occurred while initializing `{}.{}`", spec.name, attr.name));
        final_error = true;
        return nullptr;
      }
      Py_DECREF(value);
    }
  }
  return reinterpret_cast<PyTypeObject*>(type);
}

}  // namespace

void attach_items(ClassSpec& spec, ItemTable& table) noexcept {
  table.next = spec.items;
  spec.items = &table;
}

// A class attribute that asks for its own class during creation gets the type already published in
// spec.type, which ends the recursion. A failure is not cached. The error is wrapped here unless
// create_type already named the failing attribute.
PyTypeObject* type_object(ClassSpec& spec) {
  if (spec.type != nullptr) return spec.type;
  bool final_error = false;
  PyTypeObject* tp = create_type(spec, final_error);
  if (tp == nullptr) {
    if (!final_error) raise_with_cause(fmt::format("An error occurred while initializing class {}", spec.name));
    return nullptr;
  }
  created_specs().push_back(&spec);
  return tp;
}

PyTypeObject* type_object_or_panic(ClassSpec& spec) {
  PyTypeObject* tp = type_object(spec);
  if (tp == nullptr) {
    // Prints and clears the pending Python error, whose details the panic message does not carry.
    PyErr_Print();
    panic(fmt::format("An error occurred while initializing class {}", spec.name));
  }
  return tp;
}

uint64_t current_thread_id() noexcept { return static_cast<uint64_t>(pthread_self()); }

// The counter in the object is 0 when free, n for n shared borrows and -1 for an exclusive one.
// Two shared borrows make it 2, and an exclusive request is then refused. A conflict returns false
// with RuntimeError set, whereas a wrong thread panics before the counter is touched.
bool Borrow::acquire(PyObject* obj, const ClassSpec& spec, Mode mode) {
  if (spec.flags & kThreadTied) {
    uint64_t owner = *reinterpret_cast<uint64_t*>(reinterpret_cast<char*>(obj) + spec.thread_offset);
    if (owner != current_thread_id()) {
      panic(fmt::format("{} is unsendable, but sent to another thread", spec.tied_name));
    }
  }
  auto* counter = reinterpret_cast<Py_ssize_t*>(reinterpret_cast<char*>(obj) + spec.borrow_offset);
  if (mode == kShared) {
    if (*counter < 0) {
      PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
      return false;
    }
    ++*counter;
  } else {
    if (*counter != 0) {
      PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
      return false;
    }
    *counter = -1;
  }
  // The previous borrow is given up only once the new one is counted, so a refused request leaves
  // this Borrow as it was.
  release();
  counter_ = counter;
  mode_ = mode;
  return true;
}

void report_dropped_on_other_thread(PyTypeObject* tp) noexcept {
  const ClassSpec* spec = spec_of_type(tp);
  // A type without a known spec or tie name is reported under its tp_name.
  std::string message = fmt::format("{} is unsendable, but is being dropped on another thread",
                                    spec != nullptr && spec->tied_name ? spec->tied_name : tp->tp_name);
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);  // keep whatever error is pending
  PyErr_SetString(PyExc_RuntimeError, message.c_str());
  PyErr_WriteUnraisable(nullptr);  // reports through sys.unraisablehook
  PyErr_Restore(type, value, tb);
}

bool check_instance(PyObject* obj, ClassSpec& spec) {
  if (is_instance(obj, spec)) return true;
  downcast_error(obj, spec.name);
  return false;
}

}  // namespace tessaryn::lib
