#include "character/character_error.h"

#include <utility>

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
  const auto n = [](uint64_t v) { return std::to_string(v); };
  switch (kind_) {
    case Kind::Group: return group_->message();
    case Kind::NumberField: return nf_->message();
    case Kind::FiniteField: return ff_->message();
    case Kind::ClassCap:
      return "the group has order " + text_ + ", above the conjugacy-class enumeration cap of " + n(a_) +
             "; classes here are found by conjugating every element, so its order is known exactly but its classes "
             "will not be listed";
    case Kind::ClassCapCeiling:
      return "a conjugacy-class cap of " + n(a_) + " is above the hard ceiling of " + n(b_);
    case Kind::ExponentFieldCeiling:
      return "exp G = " + n(a_) + ", so character values live in Q(zeta_" + n(a_) + ") of degree phi(" + n(a_) +
             ") = " + n(b_) + ", above this module's ceiling of " + n(c_);
    case Kind::NoWorkingPrime:
      return "no prime p = 1 (mod " + n(a_) + ") with p > " + text_ + " was found at or below " + n(b_);
    case Kind::NotInGroup: return text_ + " is not an element of this group";
    case Kind::ClassIndex:
      return "class index " + n(a_) + " is out of range: this group has " + n(b_) + " conjugacy classes";
    case Kind::CheckFailed:
      return "the computed result failed its own " + std::string(check_) + " check and was withheld: " + text_;
    case Kind::SplitIncomplete:
      return "the class multiplication matrices split the space into " + n(a_) + " common eigenspaces, not the " +
             n(b_) + " required";
    case Kind::Internal: return "internal character-table invariant violated: " + text_;
    case Kind::Budget: return budget_->message();
  }
  return {};
}

}  // namespace tessaryn::character
