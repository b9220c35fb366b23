// Starts the embedded interpreter with tessaryn and the helper module
// `_fn_test` built in, then runs the tests.
#include <gtest/gtest.h>

#include "../support/embedded_python.h"

#include <string>

#include "kernel/pool.h"
#include "lib/registry.h"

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
    embedded::method_noargs<&new_pool>("new_pool"),
    embedded::method_varargs<&symbol>("symbol"),
    embedded::method_o<&node>("node"),
    embedded::method_o<&ident>("ident"),
    {nullptr, nullptr, 0, nullptr},
};
PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "_fn_test", nullptr, -1, kMethods, nullptr, nullptr, nullptr, nullptr};

PyObject* init_helper_module() { return PyModule_Create(&kModule); }

}  // namespace

// Runs Python statements with tessaryn (as ts) and the helper (as T)
// imported; returns the traceback text of an uncaught exception, or "".
std::string run_python(const std::string& code) {
  return embedded::run_after_prelude("import tessaryn as ts\nimport _fn_test as T\n", code);
}

}  // namespace tessaryn::lib::fntest

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  tessaryn::lib::embedded::start_interpreter("_fn_test", &tessaryn::lib::fntest::init_helper_module,
                                             /*signal_handlers=*/false);
  return RUN_ALL_TESTS();
}
