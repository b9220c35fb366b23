#include "lib/py_text.h"

#include "lib/ref.h"

namespace tessaryn::lib {

namespace {

template <PyObject* (*Make)(std::string_view)>
PyObject* make_str_list(const std::vector<std::string>& items) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < items.size(); ++i) {
    PyObject* s = Make(items[i]);
    if (s == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), s);
  }
  return list.release();
}

}  // namespace

PyObject* str_list_from_utf8(const std::vector<std::string>& items) { return make_str_list<&str_from_utf8>(items); }

PyObject* str_list_from_utf8_lossy(const std::vector<std::string>& items) {
  return make_str_list<&str_from_utf8_lossy>(items);
}

}  // namespace tessaryn::lib
