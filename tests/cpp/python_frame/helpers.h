// The embedded interpreter of the frame tests.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

namespace tessaryn::lib::test {

// The helper module `_frame_test` (registered as a built-in module).
PyObject* init_helper_module();

// Runs Python statements in a fresh namespace that has imported tessaryn,
// _frame_test (as T) and pytest-like helpers; returns the traceback text of
// an uncaught exception, or "" when the code ran to its end.
std::string run_python(const std::string& code);

}  // namespace tessaryn::lib::test
