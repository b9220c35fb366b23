// The module initialiser and the module builder.
#include <dlfcn.h>

#include <atomic>
#include <string>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "budget/budget.h"
#include "base/panic.h"
#include "lib/module_order.h"
#include "lib/registry.h"
#include "startup/startup.h"

namespace tessaryn::lib {
namespace {

PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT,
    "tessaryn",
    "",  // the module's docstring is the empty string
    0,   // no per-module state
    nullptr, nullptr, nullptr, nullptr, nullptr,
};

// The interpreter that first imported the module (-1 until then).
std::atomic<int64_t> g_interpreter{-1};
// The module once it has been built, kept for the process.
PyObject* g_module = nullptr;

class Builder {
 public:
  explicit Builder(PyObject* module) : module_(module) {}

  // Adds `value` (a new reference, stolen) under `name`, appending the name
  // to __all__ first unless `public_name` is false. False with an error
  // pending on failure.
  bool add(std::string_view name, PyObject* value, bool public_name = true) {
    Ref owned = Ref::steal(value);
    if (!owned) return false;
    if (!all_) {
      all_ = Ref::steal(PyList_New(0));
      if (!all_ || PyObject_SetAttrString(module_, "__all__", all_.get()) < 0) return false;
    }
    Ref key = Ref::steal(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
    if (!key) return false;
    if (public_name && PyList_Append(all_.get(), key.get()) < 0) panic("could not append __name__ to __all__");
    return PyObject_SetAttr(module_, key.get(), owned.get()) == 0;
  }

  bool add_function(PyMethodDef& def) {
    Ref modname = Ref::steal(PyUnicode_FromString("tessaryn"));
    if (!modname) return false;
    Ref fn = Ref::steal(PyCFunction_NewEx(&def, module_, modname.get()));
    if (!fn) return false;
    Ref name = Ref::steal(PyObject_GetAttrString(fn.get(), "__name__"));
    if (!name) return false;
    if (!PyUnicode_Check(name.get())) {
      PyErr_SetString(PyExc_TypeError, "a module function's __name__ must be a str");
      return false;
    }
    const char* text = PyUnicode_AsUTF8(name.get());
    if (text == nullptr) return false;
    return add(text, fn.release());
  }

 private:
  PyObject* module_;
  Ref all_;
};

// The directory beside the extension file that holds the module's Python
// helpers (tessaryn/_context.py, tessaryn/_pickle.py).
std::string helper_directory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&g_module_def), &info) == 0 || info.dli_fname == nullptr) return {};
  std::string path = info.dli_fname;
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  return dir + "/tessaryn";
}

bool build_module(PyObject* module) {
  // 1. The counting GMP memory functions, once per process; whether they
  //    turned out active does not matter here.
  (void)budget::ensure_gmp_accounting();
  // The upward hooks between the core's layers (ball values of functions,
  // argument derivatives of the primitives).
  install_layers();

  std::unordered_map<std::string_view, FunctionRegistration*> functions;
  std::unordered_map<std::string_view, ClassRegistration*> classes;
  for (FunctionRegistration* f = registered_functions(); f != nullptr; f = f->next) {
    if (!functions.emplace(f->def.ml_name, f).second)
      panic(fmt::format("module function {} is registered twice", f->def.ml_name));
  }
  for (ClassRegistration* c = registered_classes(); c != nullptr; c = c->next) {
    if (!classes.emplace(c->spec->name, c).second)
      panic(fmt::format("class {} is registered twice", c->spec->name));
  }

  const auto order = module_order();
  // An area's constants appear once the area has registered something.
  bool area_present[kAreaCount] = {};
  area_present[static_cast<int>(Area::none)] = true;
  std::size_t used = 0;
  for (const OrderEntry& e : order) {
    const bool registered = (e.kind == EntryKind::kFunction && functions.count(e.name) != 0) ||
                            (e.kind == EntryKind::kClass && classes.count(e.name) != 0);
    if (registered) {
      area_present[static_cast<int>(e.area)] = true;
      ++used;
    }
  }
  if (used != functions.size() + classes.size()) {
    for (const auto& [name, _] : functions) {
      bool found = false;
      for (const OrderEntry& e : order) found |= e.kind == EntryKind::kFunction && name == e.name;
      if (!found) panic(fmt::format("module function {} has no place in the module's order", name));
    }
    for (const auto& [name, _] : classes) {
      bool found = false;
      for (const OrderEntry& e : order) found |= e.kind == EntryKind::kClass && name == e.name;
      if (!found) panic(fmt::format("class {} has no place in the module's order", name));
    }
  }

  Builder b(module);
  for (const OrderEntry& e : order) {
    switch (e.kind) {
      case EntryKind::kFunction: {
        auto it = functions.find(e.name);
        if (it != functions.end() && !b.add_function(it->second->def)) return false;
        break;
      }
      case EntryKind::kClass: {
        auto it = classes.find(e.name);
        if (it == classes.end()) break;
        PyTypeObject* tp = type_object(*it->second->spec);
        if (tp == nullptr) return false;
        Py_INCREF(tp);
        if (!b.add(e.name, reinterpret_cast<PyObject*>(tp))) return false;
        break;
      }
      case EntryKind::kException: {
        Exc which;
        if (!exception_by_name(e.name, which)) panic(fmt::format("unknown exception class {}", e.name));
        PyObject* cls = exception_class(which);
        Py_INCREF(cls);
        // A class named like one of Python's built-in exceptions (the
        // module's ArithmeticError) stays out of __all__: after
        // `from tessaryn import *` the name must still mean the built-in,
        // whose handlers catch ZeroDivisionError and OverflowError.
        const bool shadows = PyDict_GetItemString(PyEval_GetBuiltins(), e.name) != nullptr;
        if (!b.add(e.name, cls, !shadows)) return false;
        break;
      }
      case EntryKind::kInt:
      case EntryKind::kBool: {
        if (!area_present[static_cast<int>(e.area)]) break;
        // HAS_EGRAPH claims the e-graph simplifier: it appears with it.
        if (std::string_view(e.name) == "HAS_EGRAPH" && functions.count("simplify_egraph") == 0) break;
        PyObject* value = e.kind == EntryKind::kBool ? PyBool_FromLong(e.value != 0) : PyLong_FromLongLong(e.value);
        if (!b.add(e.name, value)) return false;
        break;
      }
    }
  }

  // The helper modules beside the extension import as tessaryn._context and
  // tessaryn._pickle: the module serves as their package. __path__ is not a
  // public name, so it stays out of __all__.
  const std::string dir = helper_directory();
  if (!dir.empty()) {
    Ref path = Ref::steal(Py_BuildValue("[s]", dir.c_str()));
    if (!path || PyObject_SetAttrString(module, "__path__", path.get()) < 0) return false;
  }
  return true;
}

PyObject* init_module() {
  PyInterpreterState* interp = PyInterpreterState_Get();
  const int64_t id = PyInterpreterState_GetID(interp);
  if (id == -1) return nullptr;
  int64_t expected = -1;
  if (!g_interpreter.compare_exchange_strong(expected, id, std::memory_order_seq_cst) && expected != id) {
    PyErr_SetString(PyExc_ImportError,
                    "tessaryn does not support sub-interpreters: it can be imported only into the first "
                    "interpreter that imported it");
    return nullptr;
  }
  if (g_module != nullptr) return Ref::borrow(g_module).release();
  Ref module = Ref::steal(PyModule_Create(&g_module_def));
  if (!module) return nullptr;
  if (!build_module(module.get())) return nullptr;
  g_module = Ref::borrow(module.get()).release();
  return module.release();
}

}  // namespace
}  // namespace tessaryn::lib

extern "C" PyMODINIT_FUNC PyInit_tessaryn() { return tessaryn::lib::guarded<&tessaryn::lib::init_module>(); }
