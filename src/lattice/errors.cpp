#include "lattice/errors.h"

#include <fmt/format.h>

#include "error_catalog/error_catalog.h"

namespace tessaryn {

std::string_view LllError::code() const noexcept {
  return error_catalog::code_of(kind_);
}

std::string LllError::message() const {
  using error_catalog::format_message;
  switch (kind_) {
    case Kind::EmptyBasis:
    case Kind::InvalidDelta: return format_message(code());
    case Kind::RaggedBasis: return format_message(code(), {row_, got_, expected_cols_});
    case Kind::IterationLimit: return format_message(code(), {iterations_});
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
  return reduction_ ? reduction_->code() : error_catalog::code_of(kind_);
}

std::string LatticeGeometryError::message() const {
  using error_catalog::format_message;
  switch (kind_) {
    case Kind::Reduction: return reduction_->message();
    case Kind::NonSquareGram:
    case Kind::NonIntegralGram:
    case Kind::DimensionMismatch: return format_message(code(), {a_, b_});
    case Kind::AsymmetricGram: return format_message(code(), {a_, b_, b_, a_});
    case Kind::NotPositiveDefinite:
    case Kind::EnumerationBudget: return format_message(code(), {a_});
    case Kind::RankTooLarge: return format_message(code(), {b_, a_});
    case Kind::InvalidParameter:
    case Kind::Internal: return format_message(code(), {detail()});
    case Kind::NoBasis: return format_message(code());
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
