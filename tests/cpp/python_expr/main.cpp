// Starts the embedded interpreter with tessaryn and the helper module
// `_expr_test` built in, then runs the tests.
#include <gtest/gtest.h>

#include "../support/embedded_python.h"

#include <string>
#include <vector>

#include "expr/args.h"
#include "expr/series.h"
#include "lib/registry.h"

namespace tessaryn::lib::exprtest {
namespace {

PyObject* ids_tuple(std::span<const ExprId> ids) {
  PyObject* t = PyTuple_New(static_cast<Py_ssize_t>(ids.size()));
  for (std::size_t i = 0; i < ids.size(); ++i) PyTuple_SET_ITEM(t, i, PyLong_FromUnsignedLong(ids[i]));
  return t;
}

// series(expr) -> a Series of the expression.
PyObject* series(PyObject*, PyObject* obj) {
  auto e = extract_ref(obj);
  if (!e) return nullptr;
  return wrap_series(e->pool.get(), e->id);
}

// ident(expr) -> the expression's id.
PyObject* ident(PyObject*, PyObject* obj) {
  auto e = extract_ref(obj);
  if (!e) return nullptr;
  return PyLong_FromUnsignedLong(e->id);
}

// vec3_pair(a, b, name) -> (pool, ids of a, ids of b).
PyObject* vec3_pair(PyObject*, PyObject* args) {
  PyObject *a, *b;
  const char* name;
  if (!PyArg_ParseTuple(args, "OOs", &a, &b, &name)) return nullptr;
  auto r = extract_vec3_pair(a, b, name);
  if (!r) return nullptr;
  return Py_BuildValue("(ONN)", r->pool.get(), ids_tuple(r->a), ids_tuple(r->b));
}

// box([(expr, lo, hi), ...]) -> (pool, [(id, lo, hi), ...]).
PyObject* box(PyObject*, PyObject* list) {
  std::vector<BoxEntry> entries;
  for (Py_ssize_t i = 0; i < PyList_Size(list); ++i) {
    PyObject *e, *lo, *hi;
    if (!PyArg_ParseTuple(PyList_GetItem(list, i), "OOO", &e, &lo, &hi)) return nullptr;
    auto r = extract_ref(e);
    if (!r) return nullptr;
    entries.push_back({std::move(*r), PyFloat_AsDouble(lo), PyFloat_AsDouble(hi)});
  }
  auto [pool, triples] = split_box_argument(std::move(entries));
  PyObject* out = PyList_New(0);
  for (const BoxTriple& t : triples) {
    PyObject* item = Py_BuildValue("(kdd)", static_cast<unsigned long>(t.id), t.lo, t.hi);
    PyList_Append(out, item);
    Py_DECREF(item);
  }
  return Py_BuildValue("(ON)", pool.get(), out);
}

// expr_id(pool, obj) -> the id of obj in pool.
PyObject* expr_id(PyObject*, PyObject* args) {
  PyObject *pool, *obj;
  if (!PyArg_ParseTuple(args, "OO", &pool, &obj)) return nullptr;
  auto r = expr_id_in_pool(pool, obj);
  if (!r) return nullptr;
  return PyLong_FromUnsignedLong(*r);
}

// literal_zero(expr) -> whether the node is a literal zero.
PyObject* literal_zero(PyObject*, PyObject* obj) {
  auto e = extract_ref(obj);
  if (!e) return nullptr;
  return PyBool_FromLong(is_literal_zero(e->core(), e->id));
}

using embedded::method_o;
using embedded::method_varargs;

PyMethodDef kMethods[] = {
    method_o<&series>("series"),
    method_o<&ident>("ident"),
    method_varargs<&vec3_pair>("vec3_pair"),
    method_o<&box>("box"),
    method_varargs<&expr_id>("expr_id"),
    method_o<&literal_zero>("literal_zero"),
    {nullptr, nullptr, 0, nullptr},
};
PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "_expr_test", nullptr, -1, kMethods,
                       nullptr, nullptr, nullptr, nullptr};

PyObject* init_helper_module() { return PyModule_Create(&kModule); }

}  // namespace

// Runs Python statements with tessaryn (as ts) and the helper (as T)
// imported; returns the traceback text of an uncaught exception, or "".
std::string run_python(const std::string& code) {
  return embedded::run_after_prelude("import tessaryn as ts\nimport _expr_test as T\n", code);
}

}  // namespace tessaryn::lib::exprtest

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  tessaryn::lib::embedded::start_interpreter("_expr_test", &tessaryn::lib::exprtest::init_helper_module,
                                             /*signal_handlers=*/false);
  return RUN_ALL_TESTS();
}
