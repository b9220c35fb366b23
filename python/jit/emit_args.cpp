/*
 * Turns Python arguments of the emission functions into vectors of expression references or
 * strings. Each converter tests the type first, then walks a tuple made from the argument and
 * polls conversion_may_go_on before each item. The first two report most failures through a flag
 * and leave the message to the caller, while expr_sequence_argument sets an error that names the
 * argument. A stopped poll ends a conversion without setting any error.
 */
#include "jit/emit_args.h"

namespace tessaryn::lib::jit_args {

ExprList expr_or_sequence(PyObject* obj) {
  ExprList out;
  if (is_expr_object(obj)) {
    auto r = extract_ref(obj);
    // An error left by extract_ref stays pending here, so the caller has to look at PyErr_Occurred
    // before it reads ok as "wrong type".
    if (!r) return out;
    out.items.push_back(std::move(*r));
    out.ok = true;
    return out;
  }
  if (!PyList_Check(obj) && !PyTuple_Check(obj)) return out;
  // A list is copied into a new tuple, so code that changes the list during the walk cannot move
  // or free the items being read.
  Ref seq = Ref::steal(PySequence_Tuple(obj));
  if (!seq) {
    PyErr_Clear();
    return out;
  }
  // The lists below are as long as the caller makes them: each read polls
  // (conversion_may_go_on). A stop ends it as a failure with no Python error
  // set; the call guard raises the refusal in place of whatever the caller
  // raises then.
  const Py_ssize_t n = PyTuple_GET_SIZE(seq.get());
  out.items.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyTuple_GET_ITEM(seq.get(), i);
    if (!conversion_may_go_on()) {
      out.items.clear();
      return out;
    }
    if (!is_expr_object(item)) {
      out.items.clear();
      return out;
    }
    auto r = extract_ref(item);
    // Unlike the lone Expr above, a failing item loses its own error and its partial results, and
    // the caller's general TypeError is raised instead.
    if (!r) {
      PyErr_Clear();
      out.items.clear();
      return out;
    }
    out.items.push_back(std::move(*r));
  }
  out.ok = true;
  return out;
}

bool names_argument(PyObject* obj, std::optional<std::vector<std::string>>& out) {
  out.reset();
  if (obj == nullptr || obj == Py_None) return true;
  auto text = [](PyObject* s) -> std::optional<std::string> {
    Py_ssize_t len = 0;
    const char* p = PyUnicode_AsUTF8AndSize(s, &len);
    if (p == nullptr) {
      PyErr_Clear();
      return std::nullopt;
    }
    // The explicit length keeps a NUL inside the name, so the whole text is passed on and not just
    // the part before it.
    return std::string(p, static_cast<std::size_t>(len));
  };
  // Tested before the sequence case, so "xy" is the one name "xy" and not the two names "x" and
  // "y".
  if (PyUnicode_Check(obj)) {
    auto t = text(obj);
    if (!t) return false;
    out.emplace(std::vector<std::string>{std::move(*t)});
    return true;
  }
  if (!PyList_Check(obj) && !PyTuple_Check(obj)) return false;
  Ref seq = Ref::steal(PySequence_Tuple(obj));
  if (!seq) {
    PyErr_Clear();
    return false;
  }
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(PyTuple_GET_SIZE(seq.get())));
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(seq.get()); ++i) {
    PyObject* item = PyTuple_GET_ITEM(seq.get(), i);
    if (!conversion_may_go_on()) return false;
    if (!PyUnicode_Check(item)) return false;
    auto t = text(item);
    if (!t) return false;
    names.push_back(std::move(*t));
  }
  out.emplace(std::move(names));
  return true;
}

std::optional<std::vector<ExprRef>> expr_sequence_argument(PyObject* obj, const char* name, bool list_only) {
  // With list_only a tuple is refused as well, and the message then speaks of PyList.
  const bool accepted = list_only ? PyList_Check(obj) : (PyList_Check(obj) || PyTuple_Check(obj));
  if (!accepted) {
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to '%s'", Py_TYPE(obj)->tp_name,
                 list_only ? "PyList" : "Sequence");
    argument_error(name);
    return std::nullopt;
  }
  Ref seq = Ref::steal(PySequence_Tuple(obj));
  if (!seq) return argument_error(name), std::nullopt;
  std::vector<ExprRef> out;
  out.reserve(static_cast<std::size_t>(PyTuple_GET_SIZE(seq.get())));
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(seq.get()); ++i) {
    if (!conversion_may_go_on()) return std::nullopt;
    auto r = extract_ref(PyTuple_GET_ITEM(seq.get(), i));
    if (!r) return argument_error(name), std::nullopt;
    out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace tessaryn::lib::jit_args
