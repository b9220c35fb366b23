// Matrices from rows of expressions or of integers, for the fixtures of the
// matrix tests: `Base` is the pool fixture whose pool and integers they use.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "matrix/matrix.h"

namespace tessaryn::testing_support {

template <class Base>
struct MatrixRows : Base {
  Matrix m(std::vector<std::vector<ExprId>> rows) {
    auto r = Matrix::from_rows(std::move(rows));
    EXPECT_TRUE(r);
    return *r;
  }
  Matrix ints(std::vector<std::vector<int>> rows) {
    std::vector<std::vector<ExprId>> out;
    for (auto& r : rows) {
      out.emplace_back();
      for (int v : r) out.back().push_back(this->n(v));
    }
    return m(out);
  }
};

}  // namespace tessaryn::testing_support
