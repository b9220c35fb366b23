/*
 * Both list builders hand their converter to list_from, so the first text that fails ends the
 * build.
 */
#include "lib/py_text.h"

#include "lib/py_list.h"

namespace tessaryn::lib {

PyObject* str_list_from_utf8(const std::vector<std::string>& items) { return list_from(items, &str_from_utf8); }

PyObject* str_list_from_utf8_lossy(const std::vector<std::string>& items) {
  return list_from(items, &str_from_utf8_lossy);
}

}  // namespace tessaryn::lib
