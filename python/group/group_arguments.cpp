/*
 * Converts between Python sequences of ints and vectors of 64-bit unsigned values, in both
 * directions, for the group classes. Reading stops at the first bad item or budget stop, with the
 * exception set.
 */
#include "group/group_classes.h"
#include "lib/call.h"
#include "lib/errors.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

std::optional<std::vector<uint64_t>> u64_sequence_argument(PyObject* obj, const char* name) {
  // Strings and bytes are sequences too; without this test a bytes object would be read as its
  // byte values.
  if (PyUnicode_Check(obj) || PyBytes_Check(obj) || PySequence_Check(obj) == 0) {
    PyErr_Format(PyExc_TypeError, "expected a sequence of ints, got %s", python_type_name(obj).c_str());
    argument_error(name);
    return std::nullopt;
  }
  Ref seq = Ref::steal(PySequence_Fast(obj, "expected a sequence of ints"));
  if (!seq) return argument_error(name), std::nullopt;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  std::vector<uint64_t> out;
  out.reserve(static_cast<std::size_t>(n));
  PyObject** items = PySequence_Fast_ITEMS(seq.get());
  // The length is not capped: the read polls (conversion_may_go_on).
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (!conversion_may_go_on(conversion_work(items[i]))) return std::nullopt;
    auto v = extract_u64(items[i], name);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

PyObject* u64_list(std::span<const uint64_t> v) {
  return list_from(v, &PyLong_FromUnsignedLongLong);
}

}  // namespace tessaryn::lib
