#include "matgroup/errors.h"

#include "error_catalog/error_catalog.h"

namespace tessaryn::matgroup {

static_assert(std::size(error_catalog::KindCodes<MatGroupError::Kind>::codes) ==
              static_cast<std::size_t>(MatGroupError::Kind::Budget) + 1);

MatGroupError MatGroupError::field(ffield::FiniteFieldError e) {
  MatGroupError out(Kind::Field);
  out.field_ = std::move(e);
  return out;
}

MatGroupError MatGroupError::group(group::GroupError e) {
  if (const budget::BudgetError* b = e.budget_refusal()) return budget(*b);
  MatGroupError out(Kind::Group);
  out.group_ = std::move(e);
  return out;
}

MatGroupError MatGroupError::not_square(uint64_t rows, uint64_t cols) {
  MatGroupError e(Kind::NotSquare);
  e.a_ = rows;
  e.b_ = cols;
  return e;
}

MatGroupError MatGroupError::wrong_degree(uint64_t expected, uint64_t got) {
  MatGroupError e(Kind::WrongDegree);
  e.a_ = expected;
  e.b_ = got;
  return e;
}

MatGroupError MatGroupError::field_mismatch(std::string group_field, std::string other_field) {
  MatGroupError e(Kind::FieldMismatch);
  e.text_ = std::move(group_field);
  e.text2_ = std::move(other_field);
  return e;
}

MatGroupError MatGroupError::singular_generator(uint64_t index) {
  MatGroupError e(Kind::SingularGenerator);
  e.a_ = index;
  return e;
}

MatGroupError MatGroupError::degree_too_large(uint64_t degree, uint64_t max) {
  MatGroupError e(Kind::DegreeTooLarge);
  e.a_ = degree;
  e.b_ = max;
  return e;
}

MatGroupError MatGroupError::orbit_too_large(uint64_t passed, uint64_t cap) {
  MatGroupError e(Kind::OrbitTooLarge);
  e.a_ = passed;
  e.b_ = cap;
  return e;
}

MatGroupError MatGroupError::schreier_budget(uint64_t budget) {
  MatGroupError e(Kind::SchreierBudget);
  e.a_ = budget;
  return e;
}

MatGroupError MatGroupError::too_many_elements(std::string order, uint64_t cap) {
  MatGroupError e(Kind::TooManyElements);
  e.text_ = std::move(order);
  e.a_ = cap;
  return e;
}

MatGroupError MatGroupError::field_too_large(std::string q, uint64_t cap) {
  MatGroupError e(Kind::FieldTooLarge);
  e.text_ = std::move(q);
  e.a_ = cap;
  return e;
}

MatGroupError MatGroupError::unsupported(std::string_view construction, std::string reason) {
  MatGroupError e(Kind::Unsupported);
  e.text_ = std::string(construction);
  e.text2_ = std::move(reason);
  return e;
}

MatGroupError MatGroupError::commutant_too_large(uint64_t dimension, std::string count, uint64_t cap) {
  MatGroupError e(Kind::CommutantTooLarge);
  e.a_ = dimension;
  e.text_ = std::move(count);
  e.b_ = cap;
  return e;
}

MatGroupError MatGroupError::zero_vector() { return MatGroupError(Kind::ZeroVector); }

MatGroupError MatGroupError::internal(std::string what) {
  MatGroupError e(Kind::Internal);
  e.text_ = std::move(what);
  return e;
}

MatGroupError MatGroupError::budget(budget::BudgetError refusal) {
  MatGroupError e(Kind::Budget);
  e.budget_ = refusal;
  return e;
}

std::string MatGroupError::code() const {
  if (field_) return field_->code();
  if (group_) return std::string(group_->code());
  if (budget_) return std::string(budget_->code());
  return std::string(error_catalog::code_of(kind_));
}

int MatGroupError::category() const noexcept {
  if (field_) return field_->category();
  if (group_) return group_->category();
  const std::string_view c = budget_ ? budget_->code() : error_catalog::code_of(kind_);
  return static_cast<int>(error_catalog::find(c)->category);
}

std::string MatGroupError::message() const {
  using error_catalog::format_message;
  switch (kind_) {
    case Kind::Field: return field_->message();
    case Kind::Group: return group_->message();
    case Kind::Budget: return budget_->message();
    case Kind::NotSquare: return format_message(code(), {a_, b_});
    case Kind::WrongDegree: return format_message(code(), {a_, b_});
    case Kind::FieldMismatch: return format_message(code(), {text_, text2_});
    case Kind::SingularGenerator: return format_message(code(), {a_});
    case Kind::DegreeTooLarge: return format_message(code(), {a_, b_});
    case Kind::OrbitTooLarge: return format_message(code(), {a_, b_});
    case Kind::SchreierBudget: return format_message(code(), {a_});
    case Kind::TooManyElements: return format_message(code(), {text_, a_});
    case Kind::FieldTooLarge: return format_message(code(), {text_, a_});
    case Kind::Unsupported: return format_message(code(), {text_, text2_});
    case Kind::CommutantTooLarge: return format_message(code(), {a_, text_, b_});
    case Kind::ZeroVector: return format_message(code());
    case Kind::Internal: return format_message(code(), {text_});
  }
  return {};
}

}  // namespace tessaryn::matgroup
