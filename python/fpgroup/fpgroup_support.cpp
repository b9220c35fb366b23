// The fp-group area's error conversion and shared argument conversions.
#include <climits>

#include "fpgroup/fpgroup_classes.h"
#include "lib/call.h"
#include "lib/convert.h"
#include "lib/errors.h"
#include "lib/py_text.h"
#include "lib/py_list.h"

namespace tessaryn::lib::fpgroup_area {

// Turns Python arguments into the C++ values that fp-group calls take, and vectors of words into
// Python lists. The readers answer with an optional, and an empty one tells the caller to stop.
// extract_i32 converts one integer and i32_sequence applies it per item, while sequence_items
// screens the container for both sequence readers. subgroup_words instead walks any iterable and
// mixes Word objects with strings that the group parses. The container readers report their
// progress to conversion_may_go_on, which can end a long read early.
PyObject* word_list(const std::vector<fpgroup::Word>& words) {
  return list_from(words, [](const fpgroup::Word& w) { return wrap_word(w); });
}

std::optional<int32_t> extract_i32(PyObject* obj, const char* name) {
  // PyNumber_Index takes ints and objects with __index__ but refuses floats, so 2.0 is an error
  // and not 2.
  Ref index = Ref::steal(PyNumber_Index(obj));
  if (!index) return argument_error(name), std::nullopt;
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  // -1 is also a legitimate value, so only a pending exception marks it as a failure.
  if (v == -1 && PyErr_Occurred()) return argument_error(name), std::nullopt;
  // Past 64 bits the call returns -1 with no exception and sets overflow instead. Without the
  // overflow test, 2**70 would pass the range check as -1.
  if (overflow != 0 || v < INT32_MIN || v > INT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "value does not fit a signed 32-bit integer");
    return argument_error(name), std::nullopt;
  }
  return static_cast<int32_t>(v);
}

namespace {

// The items of a sequence that is not a str or bytes.
std::optional<Ref> sequence_items(PyObject* obj, const char* name, const char* what) {
  // str and bytes satisfy PySequence_Check, so they need their own tests; sets, dicts and
  // generators fail it and are refused too.
  if (PyUnicode_Check(obj) || PyBytes_Check(obj) || PySequence_Check(obj) == 0) {
    PyErr_Format(PyExc_TypeError, "expected a sequence of %s, got %s", what, python_type_name(obj).c_str());
    argument_error(name);
    return std::nullopt;
  }
  // A list or tuple comes back as the same object with a new reference; other sequences are copied
  // into a new list.
  Ref seq = Ref::steal(PySequence_Fast(obj, "expected a sequence"));
  if (!seq) return argument_error(name), std::nullopt;
  return seq;
}

}  // namespace

std::optional<std::vector<int32_t>> i32_sequence(PyObject* obj, const char* name) {
  auto seq = sequence_items(obj, name, "ints");
  if (!seq) return std::nullopt;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq->get());
  std::vector<int32_t> out;
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PySequence_Fast_GET_ITEM(seq->get(), i);
    if (!conversion_may_go_on(conversion_work(item))) return std::nullopt;
    auto v = extract_i32(item, name);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

std::optional<std::vector<std::string>> str_sequence(PyObject* obj, const char* name) {
  auto seq = sequence_items(obj, name, "str");
  if (!seq) return std::nullopt;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq->get());
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    auto s = extract_str(PySequence_Fast_GET_ITEM(seq->get(), i), name);
    if (!s) return std::nullopt;
    // A unit per item and one more per eight bytes copied.
    if (!conversion_may_go_on(1 + s->size() / 8)) return std::nullopt;
    out.emplace_back(*s);
  }
  return out;
}

std::optional<std::vector<fpgroup::Word>> subgroup_words(PyObject* obj, const fpgroup::FpGroup& g) {
  std::vector<fpgroup::Word> out;
  if (obj == nullptr || obj == Py_None) return out;
  if (PyUnicode_Check(obj)) {
    PyErr_SetString(PyExc_TypeError,
                    "pass the subgroup generators as a list, e.g. [\"a*b\"], not as a bare string: iterating a "
                    "string would read \"ab\" as two generators rather than one word");
    return std::nullopt;
  }
  Ref it = Ref::steal(PyObject_GetIter(obj));
  if (!it) return argument_error("subgroup"), std::nullopt;
  // Only a capacity hint: the loop runs until the iterator ends, whatever the count says.
  out.reserve(known_item_count(obj));
  for (;;) {
    Ref item = Ref::steal(PyIter_Next(it.get()));
    // PyIter_Next returns null both at the end and on an error, so the pending exception tells
    // them apart.
    if (!item) {
      if (PyErr_Occurred()) return std::nullopt;
      break;
    }
    // The number of subgroup generators is not capped: the read polls, a
    // unit per word and one more per eight letters copied or bytes parsed
    // (conversion_may_go_on).
    if (is_instance(item.get(), kWordClass)) {
      if (!conversion_may_go_on(1 + PyWord::value_of(item.get()).size() / 8)) return std::nullopt;
      out.push_back(PyWord::value_of(item.get()));
    } else if (PyUnicode_Check(item.get())) {
      auto text = extract_str(item.get(), "subgroup");
      if (!text) return std::nullopt;
      if (!conversion_may_go_on(1 + text->size() / 8)) return std::nullopt;
      // Parsing goes through g, so one string can be valid for one group and refused for another;
      // a Word object skips this step.
      auto w = g.parse(*text);
      if (!w) return raise_core_error(Exc::FpGroupError, w.error()), std::nullopt;
      out.push_back(std::move(*w));
    } else {
      PyErr_SetString(PyExc_TypeError, "subgroup generators must be Word objects or strings");
      return std::nullopt;
    }
  }
  return out;
}

std::optional<uint64_t> max_cosets_argument(PyObject* obj, const fpgroup::FpGroup& g) {
  // The default depends on the rank of the group, so it can't be a constant in a signature.
  if (obj == nullptr || obj == Py_None) return fpgroup::todd_coxeter::default_coset_cap(g.rank());
  return extract_u64(obj, "max_cosets");
}

}  // namespace tessaryn::lib::fpgroup_area
