// ThetaError values raised as Python exceptions.
#include <gtest/gtest.h>

#include <string>

#include "flint/acb/theta_error.h"
#include "lib/errors.h"
#include "lib/exceptions.h"
#include "lib/ref.h"

namespace tessaryn::lib::test::theta_error_test {
namespace {

// Checks how C++ theta errors look once they are raised in Python: their class, text, code,
// remediation and span. Each test raises an error with raise_core_error, empties the interpreter's
// error state through take_exception and then inspects the exception object with attribute and
// text_of. An interpreter must already be running. Where no text can be had, text_of returns a
// placeholder, so a comparison fails with a readable message instead of crashing.
std::string text_of(PyObject* o) {
  Ref s = Ref::steal(PyObject_Str(o));
  const char* c = s ? PyUnicode_AsUTF8(s.get()) : nullptr;
  return c ? c : "<no text>";
}

// The pending exception, taken out of the interpreter.
Ref take_exception() {
  // PyErr_Fetch clears the error state and hands over three owned references, so nothing stays
  // pending for the next case.
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  // The fetched value may not be an exception instance yet; normalising makes it one, so its
  // attributes can be read.
  PyErr_NormalizeException(&type, &value, &tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  return Ref::steal(value);
}

Ref attribute(PyObject* o, const char* name) { return Ref::steal(PyObject_GetAttrString(o, name)); }

TEST(ThetaErrors, RaisedWithTheCatalogueRemediation) {
  struct Case {
    ThetaError error;
    const char* code;
    const char* text;
    const char* remediation;
  };
  const Case cases[] = {
      {ThetaError::PrecisionOutOfRange{1, 1048576}, "E-THETA-003",
       "[E-THETA-003] working precision 1 is outside 2..=1048576 bits\n"
       "Remediation: ask for a working precision between 2 and 1048576 bits",
       "ask for a working precision between 2 and 1048576 bits"},
      {ThetaError::AbiMismatch{"FLINT's acb_struct is 112 bytes, this build assumes 96"}, "E-THETA-002",
       "[E-THETA-002] FLINT ball ABI mismatch: FLINT's acb_struct is 112 bytes, this build assumes 96\n"
       "Remediation: the installed FLINT's ball struct layout differs from the one this binary was compiled "
       "against; rebuild tessaryn against the FLINT it will run with, and report the measured sizes as a bug",
       "the installed FLINT's ball struct layout differs from the one this binary was compiled against; rebuild "
       "tessaryn against the FLINT it will run with, and report the measured sizes as a bug"},
      {ThetaError::ExponentOutOfRange{"radius"}, "E-THETA-012",
       "[E-THETA-012] the radius has an exponent outside the range that can be moved between FLINT and MPFR "
       "without rounding\nRemediation: the midpoint or radius has an exponent outside the range that moves "
       "between FLINT and MPFR without rounding; rescale the problem",
       "the midpoint or radius has an exponent outside the range that moves between FLINT and MPFR without "
       "rounding; rescale the problem"},
  };
  PyObject* cls = exception_class(Exc::ThetaError);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    raise_core_error(Exc::ThetaError, c.error);
    ASSERT_NE(PyErr_Occurred(), nullptr);
    Ref e = take_exception();
    ASSERT_TRUE(e);
    // Compares the exact type, which a subclass would not pass; the next check then confirms that
    // the class derives from the root error.
    EXPECT_EQ(reinterpret_cast<PyObject*>(Py_TYPE(e.get())), cls);
    EXPECT_EQ(PyObject_IsInstance(e.get(), exception_class(Exc::TessarynError)), 1);
    EXPECT_EQ(text_of(e.get()), c.text);
    EXPECT_EQ(text_of(attribute(e.get(), "code").get()), c.code);
    EXPECT_EQ(text_of(attribute(e.get(), "remediation").get()), c.remediation);
    EXPECT_EQ(attribute(e.get(), "span").get(), Py_None);
    Ref args = attribute(e.get(), "args");
    // Must hold before the size is read, since PyTuple_Size sets an error of its own on anything
    // but a tuple.
    ASSERT_TRUE(args && PyTuple_Check(args.get()));
    EXPECT_EQ(PyTuple_Size(args.get()), 1);
  }
  // The name Python shows is PyThetaError, although the enumerator is Exc::ThetaError.
  EXPECT_EQ(text_of(cls), "<class 'tessaryn.PyThetaError'>");
}

TEST(ThetaErrors, TheCallerChoosesTheClass) {
  PyObject* root = exception_class(Exc::TessarynError);
  // A theta error is raised under the root class here: the type follows the first argument, while
  // the code still comes from the error itself.
  raise_core_error(Exc::TessarynError, ThetaError(ThetaError::Unbounded{"weierstrass_p"}));
  Ref e = take_exception();
  ASSERT_TRUE(e);
  EXPECT_EQ(reinterpret_cast<PyObject*>(Py_TYPE(e.get())), root);
  EXPECT_EQ(text_of(attribute(e.get(), "code").get()), "E-THETA-011");
}

}  // namespace
}  // namespace tessaryn::lib::test::theta_error_test
