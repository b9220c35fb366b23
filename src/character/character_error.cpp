#include "character/character_error.h"

#include <utility>

#include "error_catalog/error_catalog.h"

namespace tessaryn::character {

CharacterError CharacterError::group(group::GroupError e) {
  if (const budget::BudgetError* b = e.budget_refusal()) return budget(*b);
  CharacterError r(Kind::Group);
  r.group_ = std::move(e);
  return r;
}

CharacterError CharacterError::number_field(numfield::NumberFieldError e) {
  if (const budget::BudgetError* b = e.budget_refusal()) return budget(*b);
  CharacterError r(Kind::NumberField);
  r.nf_ = std::move(e);
  return r;
}

CharacterError CharacterError::finite_field(ffield::FiniteFieldError e) {
  if (e.kind() == ffield::FiniteFieldError::Kind::DimensionTooLarge)
    if (std::optional<budget::BudgetError> b = budget::take_refusal()) return budget(*b);
  CharacterError r(Kind::FiniteField);
  r.ff_ = std::move(e);
  return r;
}

CharacterError CharacterError::class_cap(uint64_t cap, std::string order) {
  CharacterError r(Kind::ClassCap);
  r.a_ = cap;
  r.text_ = std::move(order);
  return r;
}

CharacterError CharacterError::class_cap_ceiling(uint64_t cap, uint64_t ceiling) {
  CharacterError r(Kind::ClassCapCeiling);
  r.a_ = cap;
  r.b_ = ceiling;
  return r;
}

CharacterError CharacterError::exponent_field_ceiling(uint64_t e, uint64_t degree, uint64_t max) {
  CharacterError r(Kind::ExponentFieldCeiling);
  r.a_ = e;
  r.b_ = degree;
  r.c_ = max;
  return r;
}

CharacterError CharacterError::no_working_prime(uint64_t e, uint64_t last, std::string order) {
  CharacterError r(Kind::NoWorkingPrime);
  r.a_ = e;
  r.b_ = last;
  r.text_ = std::move(order);
  return r;
}

CharacterError CharacterError::not_in_group(std::string element) {
  CharacterError r(Kind::NotInGroup);
  r.text_ = std::move(element);
  return r;
}

CharacterError CharacterError::class_index(uint64_t index, uint64_t count) {
  CharacterError r(Kind::ClassIndex);
  r.a_ = index;
  r.b_ = count;
  return r;
}

CharacterError CharacterError::check_failed(std::string_view check, std::string detail) {
  CharacterError r(Kind::CheckFailed);
  r.check_ = check;
  r.text_ = std::move(detail);
  return r;
}

CharacterError CharacterError::split_incomplete(uint64_t got, uint64_t required) {
  CharacterError r(Kind::SplitIncomplete);
  r.a_ = got;
  r.b_ = required;
  return r;
}

CharacterError CharacterError::internal(std::string detail) {
  CharacterError r(Kind::Internal);
  r.text_ = std::move(detail);
  return r;
}

CharacterError CharacterError::budget(budget::BudgetError refusal) {
  CharacterError r(Kind::Budget);
  r.budget_ = refusal;
  return r;
}

std::string CharacterError::code() const {
  switch (kind_) {
    case Kind::Group: return std::string(group_->code());
    case Kind::NumberField: return std::string(nf_->code());
    case Kind::FiniteField: return ff_->code();
    case Kind::ClassCap: return "E-CHAR-001";
    case Kind::ClassCapCeiling: return "E-CHAR-002";
    case Kind::ExponentFieldCeiling: return "E-CHAR-003";
    case Kind::NoWorkingPrime: return "E-CHAR-004";
    case Kind::NotInGroup: return "E-CHAR-005";
    case Kind::ClassIndex: return "E-CHAR-006";
    case Kind::CheckFailed: return "E-CHAR-007";
    case Kind::SplitIncomplete: return "E-CHAR-008";
    case Kind::Internal: return "E-CHAR-009";
    case Kind::Budget: return std::string(budget_->code());
  }
  return "E-CHAR-009";
}

int CharacterError::category() const noexcept {
  switch (kind_) {
    case Kind::Group: return group_->category();
    case Kind::NumberField: return nf_->category();
    case Kind::FiniteField: return 0;
    case Kind::ClassCap:
    case Kind::ClassCapCeiling:
    case Kind::ExponentFieldCeiling:
    case Kind::Budget: return 3;
    case Kind::NotInGroup:
    case Kind::ClassIndex: return 0;
    default: return 4;
  }
}

std::string CharacterError::message() const {
  using error_catalog::format_message;
  switch (kind_) {
    case Kind::Group: return group_->message();
    case Kind::NumberField: return nf_->message();
    case Kind::FiniteField: return ff_->message();
    case Kind::ClassCap: return format_message(code(), {text_, a_});
    case Kind::ClassCapCeiling: return format_message(code(), {a_, b_});
    case Kind::ExponentFieldCeiling: return format_message(code(), {a_, a_, a_, b_, c_});
    case Kind::NoWorkingPrime: return format_message(code(), {a_, text_, b_});
    case Kind::NotInGroup: return format_message(code(), {text_});
    case Kind::ClassIndex: return format_message(code(), {a_, b_});
    case Kind::CheckFailed: return format_message(code(), {check_, text_});
    case Kind::SplitIncomplete: return format_message(code(), {a_, b_});
    case Kind::Internal: return format_message(code(), {text_});
    case Kind::Budget: return budget_->message();
  }
  return {};
}

}  // namespace tessaryn::character
