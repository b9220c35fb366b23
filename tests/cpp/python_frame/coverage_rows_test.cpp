// The coverage table of the primitive registry as Python values: one dict
// per row in the rows' order, "name" first, then the eight capability flags
// in bit order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/ref.h"
#include "primitive/coverage.h"

namespace tessaryn::lib::test {
namespace {

std::string repr_of(PyObject* o) {
  Ref s = Ref::steal(PyObject_Repr(o));
  const char* c = s ? PyUnicode_AsUTF8(s.get()) : nullptr;
  return c ? c : "<no repr>";
}

TEST(CoverageRows, KeysInBitOrder) {
  std::vector<PrimitiveRow> rows;
  rows.push_back({"zeta", 0b00000101, nullptr});
  rows.push_back({"abs", 0b10000010, nullptr});
  rows.push_back({"f", 0, nullptr});
  Ref list = Ref::steal(coverage_rows(std::move(rows)));
  ASSERT_TRUE(list);
  EXPECT_EQ(repr_of(list.get()),
            "[{'name': 'zeta', 'simplify': True, 'diff_forward': False, 'diff_reverse': True, 'numeric_f64': False, "
            "'numeric_ball': False, 'lower_llvm': False, 'lean_theorem': False, 'taylor_model': False}, "
            "{'name': 'abs', 'simplify': False, 'diff_forward': True, 'diff_reverse': False, 'numeric_f64': False, "
            "'numeric_ball': False, 'lower_llvm': False, 'lean_theorem': False, 'taylor_model': True}, "
            "{'name': 'f', 'simplify': False, 'diff_forward': False, 'diff_reverse': False, 'numeric_f64': False, "
            "'numeric_ball': False, 'lower_llvm': False, 'lean_theorem': False, 'taylor_model': False}]");
  Ref empty = Ref::steal(coverage_rows({}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(repr_of(empty.get()), "[]");
}

}  // namespace
}  // namespace tessaryn::lib::test
