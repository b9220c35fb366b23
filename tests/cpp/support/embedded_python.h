// The embedded interpreter of the tests of the Python module's C++ side
// (tests/cpp/python_*): starting the interpreter with tessaryn and a helper
// module built in, running Python code and reporting its traceback, and the
// method records of the helper modules' functions.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

#include "lib/guard.h"

extern "C" PyObject* PyInit_tessaryn();

namespace tessaryn::lib::embedded {

// Runs `prelude`, then `code`, in one fresh namespace; returns the traceback
// text of the first uncaught exception, or "" when both ran to their end.
inline std::string run_after_prelude(const std::string& prelude, const std::string& code) {
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  std::string failure;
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

// The method record of a helper function under the call guard, for each
// calling convention: one argument, a tuple of arguments, none.
template <auto Fn>
PyMethodDef method_o(const char* name) {
  return {name, reinterpret_cast<PyCFunction>(guarded<Fn>), METH_O, nullptr};
}
template <auto Fn>
PyMethodDef method_varargs(const char* name) {
  return {name, reinterpret_cast<PyCFunction>(guarded<Fn>), METH_VARARGS, nullptr};
}
template <auto Fn>
PyMethodDef method_noargs(const char* name) {
  return {name, reinterpret_cast<PyCFunction>(guarded<Fn>), METH_NOARGS, nullptr};
}

// Registers tessaryn and the helper module `helper_name` as built-in modules
// and starts the interpreter, with its signal handlers when
// `signal_handlers` (SIGINT then raises KeyboardInterrupt). The interpreter
// is left running: the module's classes and exceptions live for the process,
// as in a real interpreter.
inline void start_interpreter(const char* helper_name, PyObject* (*init_helper)(), bool signal_handlers) {
  PyImport_AppendInittab("tessaryn", &PyInit_tessaryn);
  PyImport_AppendInittab(helper_name, init_helper);
  Py_InitializeEx(signal_handlers ? 1 : 0);
}

}  // namespace tessaryn::lib::embedded
