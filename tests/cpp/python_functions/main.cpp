// Starts the embedded interpreter with tessaryn and the helper module
// `_fn_test` built in, then runs the tests.
#include <gtest/gtest.h>

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

#include "kernel/pool.h"
#include "lib/registry.h"

extern "C" PyObject* PyInit_tessaryn();

namespace tessaryn::lib::fntest {
namespace {

// new_pool() -> a pool object.
PyObject* new_pool(PyObject*, PyObject*) { return create_instance<PyExprPool>(kExprPoolClass); }

// symbol(pool, name) -> the Expr of a Real symbol.
PyObject* symbol(PyObject*, PyObject* args) {
  PyObject* pool;
  const char* name;
  if (!PyArg_ParseTuple(args, "Os", &pool, &name)) return nullptr;
  return wrap_expr(pool, pool_of(pool).symbol(name, Domain::Real));
}

// node(expr) -> (function name, [argument ids]) of a Func node, or None.
PyObject* node(PyObject*, PyObject* obj) {
  auto e = extract_ref(obj);
  if (!e) return nullptr;
  const ExprData& n = e->core().node(e->id);
  if (n.kind() != Kind::Func) Py_RETURN_NONE;
  PyObject* ids = PyList_New(0);
  for (ExprId a : n.args()) {
    PyObject* v = PyLong_FromUnsignedLong(a);
    PyList_Append(ids, v);
    Py_DECREF(v);
  }
  std::string name(n.name());
  return Py_BuildValue("(s#N)", name.data(), static_cast<Py_ssize_t>(name.size()), ids);
}

// ident(expr) -> (id of the pool object, expression id).
PyObject* ident(PyObject*, PyObject* obj) {
  auto e = extract_ref(obj);
  if (!e) return nullptr;
  return Py_BuildValue("(nI)", reinterpret_cast<Py_ssize_t>(e->pool.get()), e->id);
}

PyMethodDef kMethods[] = {
    {"new_pool", reinterpret_cast<PyCFunction>(guarded<&new_pool>), METH_NOARGS, nullptr},
    {"symbol", reinterpret_cast<PyCFunction>(guarded<&symbol>), METH_VARARGS, nullptr},
    {"node", reinterpret_cast<PyCFunction>(guarded<&node>), METH_O, nullptr},
    {"ident", reinterpret_cast<PyCFunction>(guarded<&ident>), METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "_fn_test", nullptr, -1, kMethods, nullptr, nullptr, nullptr, nullptr};

PyObject* init_helper_module() { return PyModule_Create(&kModule); }

}  // namespace

// Runs Python statements with tessaryn (as ts) and the helper (as T)
// imported; returns the traceback text of an uncaught exception, or "".
std::string run_python(const std::string& code) {
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  std::string failure;
  const std::string prelude = "import tessaryn as ts\nimport _fn_test as T\n";
  for (const std::string& text : {prelude, code}) {
    PyObject* r = PyRun_String(text.c_str(), Py_file_input, globals, globals);
    if (r != nullptr) {
      Py_DECREF(r);
      continue;
    }
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    PyObject* tbmod = PyImport_ImportModule("traceback");
    PyObject* lines =
        tbmod ? PyObject_CallMethod(tbmod, "format_exception", "OOO", type, value, tb ? tb : Py_None) : nullptr;
    if (lines != nullptr) {
      for (Py_ssize_t i = 0; i < PyList_Size(lines); ++i) failure += PyUnicode_AsUTF8(PyList_GetItem(lines, i));
    } else {
      failure = "an exception whose traceback could not be formatted";
    }
    PyErr_Clear();
    Py_XDECREF(lines);
    Py_XDECREF(tbmod);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    break;
  }
  Py_DECREF(globals);
  return failure;
}

}  // namespace tessaryn::lib::fntest

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  PyImport_AppendInittab("tessaryn", &PyInit_tessaryn);
  PyImport_AppendInittab("_fn_test", &tessaryn::lib::fntest::init_helper_module);
  Py_InitializeEx(0);
  return RUN_ALL_TESTS();
}
