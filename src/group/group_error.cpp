#include "group/group_error.h"

#include <limits>

#include "error_catalog/error_catalog.h"

namespace tessaryn::group {
namespace {

// degree - 1, written as 0 for degree 0 (the messages name the last point).
uint64_t last_point(uint64_t degree) { return degree == 0 ? 0 : degree - 1; }

}  // namespace

GroupError GroupError::not_a_permutation(uint64_t degree, std::string detail) {
  GroupError e(Kind::NotAPermutation);
  e.a_ = degree;
  e.text_ = std::move(detail);
  return e;
}

GroupError GroupError::degree_mismatch(uint64_t left, uint64_t right) {
  GroupError e(Kind::DegreeMismatch);
  e.a_ = left;
  e.b_ = right;
  return e;
}

GroupError GroupError::point_out_of_range(uint64_t point, uint64_t degree) {
  GroupError e(Kind::PointOutOfRange);
  e.a_ = point;
  e.b_ = degree;
  return e;
}

GroupError GroupError::enumeration_cap(uint64_t cap, std::string order) {
  GroupError e(Kind::EnumerationCap);
  e.a_ = cap;
  e.text_ = std::move(order);
  return e;
}

GroupError GroupError::bsgs_degree_limit(uint64_t degree, uint64_t limit) {
  GroupError e(Kind::BsgsDegreeLimit);
  e.a_ = degree;
  e.b_ = limit;
  return e;
}

GroupError GroupError::constructor_unavailable(std::string_view name, uint64_t n, std::string_view reason) {
  GroupError e(Kind::ConstructorUnavailable);
  e.a_ = n;
  e.name_ = std::string(name);
  e.text_ = std::string(reason);
  return e;
}

GroupError GroupError::budget(budget::BudgetError refusal) {
  GroupError e(Kind::Budget);
  e.budget_ = refusal;
  return e;
}

std::string_view GroupError::code() const noexcept {
  if (kind_ == Kind::Budget) return budget_->code();
  return error_catalog::code_of(kind_);
}

int GroupError::category() const noexcept { return static_cast<int>(error_catalog::find(code())->category); }

std::string GroupError::message() const {
  using error_catalog::format_message;
  const std::string_view c = code();
  switch (kind_) {
    case Kind::NotAPermutation: return format_message(c, {last_point(a_), text_});
    case Kind::DegreeMismatch: return format_message(c, {a_, b_});
    case Kind::PointOutOfRange: return format_message(c, {a_, last_point(b_), b_});
    case Kind::EnumerationCap: return format_message(c, {text_, a_});
    case Kind::BsgsDegreeLimit: return format_message(c, {a_, b_});
    case Kind::ConstructorUnavailable: return format_message(c, {name_, a_, text_});
    case Kind::Budget: return budget_->message();
  }
  return {};
}

std::optional<GroupError> admit_words(uint64_t count) {
  const uint64_t bytes = count > std::numeric_limits<uint64_t>::max() / 8 ? std::numeric_limits<uint64_t>::max()
                                                                          : count * 8;
  if (auto r = budget::check_alloc_bytes(bytes); !r) return GroupError::budget(r.error());
  return std::nullopt;
}

}  // namespace tessaryn::group
