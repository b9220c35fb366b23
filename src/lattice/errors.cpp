#include "lattice/errors.h"

#include <fmt/format.h>

namespace tessaryn {

std::string_view LllError::code() const noexcept {
  switch (kind_) {
    case Kind::EmptyBasis: return "E-LAT-001";
    case Kind::RaggedBasis: return "E-LAT-002";
    case Kind::InvalidDelta: return "E-LAT-003";
    case Kind::IterationLimit: return "E-LAT-004";
  }
  return "E-LAT-004";
}

std::string LllError::fmt() const {
  switch (kind_) {
    case Kind::EmptyBasis: return "LLL expects at least one basis row";
    case Kind::RaggedBasis:
      return fmt::format("row {} has length {}; expected ambient dimension {}", row_, got_, expected_cols_);
    case Kind::InvalidDelta: return "LLL Lov\xC3\xA1sz factor \xCE\xB4 must lie strictly between \xC2\xBC and 1";
    case Kind::IterationLimit:
      return fmt::format("LLL reduction aborted after {} swaps (degenerate span or oversized basis)", iterations_);
  }
  return {};
}

std::string LllError::fmt_debug() const {
  switch (kind_) {
    case Kind::EmptyBasis: return "EmptyBasis";
    case Kind::RaggedBasis:
      return fmt::format("RaggedBasis {{ row: {}, expected_cols: {}, got: {} }}", row_, expected_cols_, got_);
    case Kind::InvalidDelta: return fmt::format("InvalidDelta({})", delta_.to_string());
    case Kind::IterationLimit: return fmt::format("IterationLimit {{ iterations: {} }}", iterations_);
  }
  return {};
}

std::string_view LatticeGeometryError::code() const noexcept {
  switch (kind_) {
    case Kind::Reduction: return reduction_->code();
    case Kind::NonSquareGram: return "E-LAT-005";
    case Kind::AsymmetricGram: return "E-LAT-006";
    case Kind::NotPositiveDefinite: return "E-LAT-007";
    case Kind::RankTooLarge: return "E-LAT-008";
    case Kind::EnumerationBudget: return "E-LAT-009";
    case Kind::NonIntegralGram: return "E-LAT-010";
    case Kind::DimensionMismatch: return "E-LAT-011";
    case Kind::InvalidParameter: return "E-LAT-012";
    case Kind::NoBasis: return "E-LAT-013";
    case Kind::Internal: return "E-LAT-014";
  }
  return "E-LAT-014";
}

std::string LatticeGeometryError::fmt() const {
  switch (kind_) {
    case Kind::Reduction: return reduction_->fmt();
    case Kind::NonSquareGram: return fmt::format("a Gram matrix must be square; got {}x{}", a_, b_);
    case Kind::AsymmetricGram:
      return fmt::format("Gram matrix is not symmetric: entry ({},{}) differs from ({},{})", a_, b_, b_, a_);
    case Kind::NotPositiveDefinite:
      return fmt::format("quadratic form is not positive definite (leading minor {} is not positive)", a_);
    case Kind::RankTooLarge:
      return fmt::format("lattice enumeration is capped at rank {}; this lattice has rank {}", b_, a_);
    case Kind::EnumerationBudget:
      return fmt::format("lattice enumeration exceeded its budget of {} nodes without finishing", a_);
    case Kind::NonIntegralGram:
      return fmt::format("this operation needs an integral Gram matrix; entry ({},{}) is not an integer", a_, b_);
    case Kind::DimensionMismatch: return fmt::format("expected a vector of length {}, got {}", a_, b_);
    case Kind::InvalidParameter: return fmt::format("unsupported lattice parameter: {}", detail());
    case Kind::NoBasis: return "this lattice was built from a Gram matrix and has no ambient coordinates";
    case Kind::Internal: return fmt::format("internal lattice invariant violated: {}", detail());
  }
  return {};
}

std::string LatticeGeometryError::fmt_debug() const {
  switch (kind_) {
    case Kind::Reduction: return fmt::format("Reduction({})", reduction_->fmt_debug());
    case Kind::NonSquareGram: return fmt::format("NonSquareGram {{ rows: {}, cols: {} }}", a_, b_);
    case Kind::AsymmetricGram: return fmt::format("AsymmetricGram {{ row: {}, col: {} }}", a_, b_);
    case Kind::NotPositiveDefinite: return fmt::format("NotPositiveDefinite {{ pivot: {} }}", a_);
    case Kind::RankTooLarge: return fmt::format("RankTooLarge {{ rank: {}, max: {} }}", a_, b_);
    case Kind::EnumerationBudget: return fmt::format("EnumerationBudget {{ budget: {} }}", a_);
    case Kind::NonIntegralGram: return fmt::format("NonIntegralGram {{ row: {}, col: {} }}", a_, b_);
    case Kind::DimensionMismatch: return fmt::format("DimensionMismatch {{ expected: {}, got: {} }}", a_, b_);
    case Kind::InvalidParameter: return fmt::format("InvalidParameter {{ detail: \"{}\" }}", detail());
    case Kind::NoBasis: return "NoBasis";
    case Kind::Internal: return fmt::format("Internal {{ detail: \"{}\" }}", detail());
  }
  return {};
}

}  // namespace tessaryn
