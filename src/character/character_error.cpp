#include "character/character_error.h"

#include <utility>

#include "error_catalog/error_catalog.h"

namespace tessaryn::character {

static_assert(std::size(error_catalog::KindCodes<CharacterError::Kind>::codes) ==
              static_cast<std::size_t>(CharacterError::Kind::Budget) + 1);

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
  if (group_) return std::string(group_->code());
  if (nf_) return std::string(nf_->code());
  if (ff_) return ff_->code();
  if (budget_) return std::string(budget_->code());
  return std::string(error_catalog::code_of(kind_));
}

int CharacterError::category() const noexcept {
  if (group_) return group_->category();
  if (nf_) return nf_->category();
  if (ff_) return ff_->category();
  const std::string_view c = budget_ ? budget_->code() : error_catalog::code_of(kind_);
  return static_cast<int>(error_catalog::find(c)->category);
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
