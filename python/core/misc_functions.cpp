// version() and _decimal_to_int().
#include "lib/registry.h"

namespace tessaryn::lib {
namespace {

PyObject* version(PyObject*, PyObject*) { return PyUnicode_FromString(TESSARYN_VERSION); }

constexpr Param kDecimalParams[] = {{"s", true}};
constexpr ArgSpec kDecimalArgs{"_decimal_to_int()", kDecimalParams};

// Goes through decimal_text_to_py_int and not through Python's int(), whose default limit of 4300
// digits would refuse longer numerals. A failure at either step returns nullptr.
PyObject* decimal_to_int(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kDecimalArgs, args, kwargs, a)) return nullptr;
  // The view does not own its characters; it is used while the caller's arguments still hold the
  // string.
  std::optional<std::string_view> s = extract_str(a[0], "s");
  if (!s) return nullptr;
  auto value = decimal_text_to_py_int(*s);
  if (!value) return nullptr;
  // Passes the reference on to the caller, so the local owner no longer drops it.
  return value->release();
}

}  // namespace

TESSARYN_PY_FUNCTION(version, &version, "version()\n--\n\nThe version of the library.");
TESSARYN_PY_FUNCTION(_decimal_to_int, &decimal_to_int,
                     "_decimal_to_int(s)\n--\n\n"
                     "The int that the decimal numeral `s` denotes, of any length. The package's Python "
                     "wrappers pass it the decimal strings that some functions return, so that large results "
                     "bypass sys.get_int_max_str_digits().");

}  // namespace tessaryn::lib
