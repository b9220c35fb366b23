#include "sum/errors.h"

namespace tessaryn::sum {

std::string_view SumError::code() const noexcept {
  switch (kind_) {
    case Kind::NotHypergeometric: return "E-SUM-001";
    case Kind::NotGosperSummable: return "E-SUM-002";
    case Kind::BoundSubstitution: return "E-SUM-003";
  }
  return "E-SUM-001";
}

std::string SumError::message() const {
  switch (kind_) {
    case Kind::NotHypergeometric: return "sum: not hypergeometric: " + detail_;
    case Kind::NotGosperSummable:
      return detail_.empty() ? std::string("sum: term is not Gosper-summable")
                             : "sum: term is not Gosper-summable — " + detail_;
    case Kind::BoundSubstitution: return "sum: bound substitution: " + detail_;
  }
  return {};
}

}  // namespace tessaryn::sum

namespace tessaryn::product {

std::string_view ProductError::code() const noexcept {
  switch (kind_) {
    case Kind::UnsupportedTermShape: return "E-PROD-001";
    case Kind::FactorisationFailed: return "E-PROD-002";
    case Kind::NonLinearFactor: return "E-PROD-003";
    case Kind::BoundSubstitution: return "E-PROD-004";
  }
  return "E-PROD-001";
}

std::string ProductError::message() const {
  switch (kind_) {
    case Kind::UnsupportedTermShape: return "product: unsupported term shape: " + detail_;
    case Kind::FactorisationFailed: return "product: polynomial factorisation failed";
    case Kind::NonLinearFactor: return "product: term has a non-linear irreducible factor over ℤ";
    case Kind::BoundSubstitution: return "product: bound substitution: " + detail_;
  }
  return {};
}

}  // namespace tessaryn::product
