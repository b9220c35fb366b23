// Starts the embedded interpreter with tessaryn and the helper module built
// in, then runs the tests.
#include <gtest/gtest.h>

#include "helpers.h"

extern "C" PyObject* PyInit_tessaryn();

namespace tessaryn::lib::test {

namespace {
constexpr const char* kPrelude = R"PY(
import re, sys, threading, time, gc
import tessaryn
import _frame_test as T

class raises:
    """with raises(ExcType, match=regex) as info: ... (info.value is the exception)."""
    def __init__(self, exc, match=None):
        self.exc, self.match, self.value = exc, match, None
    def __enter__(self):
        return self
    def __exit__(self, et, ev, tb):
        if et is None:
            raise AssertionError(f"{self.exc.__name__} not raised")
        if not issubclass(et, self.exc):
            return False
        if self.match is not None and not re.search(self.match, str(ev)):
            raise AssertionError(f"{str(ev)!r} does not match {self.match!r}")
        self.value = ev
        return True
)PY";
}  // namespace

std::string run_python(const std::string& code) {
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  std::string failure;
  for (const std::string& text : {std::string(kPrelude), code}) {
    PyObject* r = PyRun_String(text.c_str(), Py_file_input, globals, globals);
    if (r != nullptr) {
      Py_DECREF(r);
      continue;
    }
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    PyObject* tbmod = PyImport_ImportModule("traceback");
    PyObject* lines = tbmod ? PyObject_CallMethod(tbmod, "format_exception", "OOO", type, value,
                                                  tb ? tb : Py_None)
                            : nullptr;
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

}  // namespace tessaryn::lib::test

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  PyImport_AppendInittab("tessaryn", &PyInit_tessaryn);
  PyImport_AppendInittab("_frame_test", &tessaryn::lib::test::init_helper_module);
  Py_InitializeEx(1);  // with signal handlers: SIGINT raises KeyboardInterrupt
  int rc = RUN_ALL_TESTS();
  // The interpreter is left running: the frame's classes and exceptions live
  // for the process, as in a real interpreter.
  return rc;
}
