// New Python str objects from UTF-8 text, and lists of them.
//
// Two forms, chosen per call site:
// - strict (str_from_utf8): the bytes must be valid UTF-8, otherwise the
//   call fails with UnicodeDecodeError; for texts the library builds itself;
// - lossy (str_from_utf8_lossy): every invalid sequence becomes U+FFFD; for
//   texts that may carry bytes from outside (symbol names, messages quoting
//   user input).
// Every function needs the interpreter lock and returns a new reference, or
// nullptr with the Python error set.
#pragma once

#include <Python.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaryn::lib {

inline PyObject* str_from_utf8(std::string_view s) {
  return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

inline PyObject* str_from_utf8_lossy(std::string_view s) {
  return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
}

// None for nothing, else the str of the text.
inline PyObject* str_or_none_from_utf8(const std::optional<std::string>& s) {
  if (!s) Py_RETURN_NONE;
  return str_from_utf8(*s);
}
inline PyObject* str_or_none_from_utf8_lossy(const std::optional<std::string>& s) {
  if (!s) Py_RETURN_NONE;
  return str_from_utf8_lossy(*s);
}

// A list of str, one per item in order, each made strictly or lossily.
PyObject* str_list_from_utf8(const std::vector<std::string>& items);
PyObject* str_list_from_utf8_lossy(const std::vector<std::string>& items);

}  // namespace tessaryn::lib
