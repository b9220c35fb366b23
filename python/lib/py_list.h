// Python lists built from C++ ranges.
#pragma once

#include <cstddef>
#include <functional>
#include <ranges>
#include <type_traits>
#include <utility>

#include "lib/ref.h"

namespace tessaryn::lib {

// Between two blocks of a long list build: polls the budget (raising its
// stop), checks Python's signals and lets other threads run for a moment.
// False with the Python error pending when the build must end.
bool pause_between_list_blocks();

// A new list holding convert(item) for every item of `items`, in order.
// `convert` returns a new reference (a PyObject* or a Ref), or null with a
// Python error pending; the first null ends the build, the items made so far
// are released with the list, and the result is null with that error still
// pending. Also null (MemoryError) when the list cannot be made. With a
// non-zero `block`, every `block` items the build pauses as
// pause_between_list_blocks says (millions of large numbers take a while to
// convert under the lock). Needs the interpreter lock.
template <std::ranges::sized_range R, class F>
PyObject* list_from(R&& items, F&& convert, std::size_t block = 0) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(std::ranges::size(items))));
  if (!list) return nullptr;
  Py_ssize_t i = 0;
  for (auto&& item : items) {
    if (block != 0 && static_cast<std::size_t>(i) % block == block - 1 && !pause_between_list_blocks())
      return nullptr;
    PyObject* element;
    if constexpr (std::is_same_v<std::remove_cvref_t<std::invoke_result_t<F&, decltype(item)>>, Ref>) {
      element = std::invoke(convert, item).release();
    } else {
      element = std::invoke(convert, item);
    }
    if (element == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), i++, element);
  }
  return list.release();
}

}  // namespace tessaryn::lib
