#include "fpgroup/fp_error.h"

#include <algorithm>

#include "error_catalog/error_catalog.h"

namespace tessaryn::fpgroup {

std::string u128_text(unsigned __int128 v) {
  if (v == 0) return "0";
  std::string s;
  while (v != 0) {
    s.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  std::reverse(s.begin(), s.end());
  return s;
}

std::optional<FpGroupError> poll_budget() {
  if (auto r = budget::check(); !r) return FpGroupError::budget(r.error());
  return std::nullopt;
}

FpGroupError FpGroupError::bad_letter(uint64_t rank, int64_t letter) {
  FpGroupError e(Kind::BadLetter);
  e.a_ = rank;
  e.letter_ = letter;
  return e;
}
FpGroupError FpGroupError::malformed_presentation(std::string detail) {
  FpGroupError e(Kind::MalformedPresentation);
  e.detail_ = std::move(detail);
  return e;
}
FpGroupError FpGroupError::parse(std::string detail, uint64_t position) {
  FpGroupError e(Kind::Parse);
  e.detail_ = std::move(detail);
  e.a_ = position;
  return e;
}
FpGroupError FpGroupError::coset_limit(uint64_t live, uint64_t defined, uint64_t cap) {
  FpGroupError e(Kind::CosetLimit);
  e.a_ = live;
  e.b_ = defined;
  e.c_ = cap;
  return e;
}
FpGroupError FpGroupError::infinite_group(std::string abelianisation) {
  FpGroupError e(Kind::InfiniteGroup);
  e.detail_ = std::move(abelianisation);
  return e;
}
FpGroupError FpGroupError::coset_cap_too_large(uint64_t cap, uint64_t ceiling) {
  FpGroupError e(Kind::CosetCapTooLarge);
  e.a_ = cap;
  e.b_ = ceiling;
  return e;
}
FpGroupError FpGroupError::coset_out_of_range(uint64_t coset, uint64_t index) {
  FpGroupError e(Kind::CosetOutOfRange);
  e.a_ = coset;
  e.b_ = index;
  return e;
}
FpGroupError FpGroupError::degree_unsupported(uint64_t degree, uint64_t largest) {
  FpGroupError e(Kind::DegreeUnsupported);
  e.a_ = degree;
  e.b_ = largest;
  return e;
}
FpGroupError FpGroupError::cohomology_too_large(std::string detail) {
  FpGroupError e(Kind::CohomologyTooLarge);
  e.detail_ = std::move(detail);
  return e;
}
FpGroupError FpGroupError::malformed_module(std::string detail) {
  FpGroupError e(Kind::MalformedModule);
  e.detail_ = std::move(detail);
  return e;
}
FpGroupError FpGroupError::not_an_action(std::string detail) {
  FpGroupError e(Kind::NotAnAction);
  e.detail_ = std::move(detail);
  return e;
}
FpGroupError FpGroupError::group(group::GroupError g) {
  // A budget stop met inside the permutation-group code stays a budget stop.
  if (const budget::BudgetError* b = g.budget_refusal()) return budget(*b);
  FpGroupError e(Kind::Group);
  e.group_ = std::move(g);
  return e;
}
FpGroupError FpGroupError::normal_form(NormalFormError n) {
  FpGroupError e(Kind::NormalForm);
  e.normal_form_ = n;
  return e;
}
FpGroupError FpGroupError::internal(std::string detail) {
  FpGroupError e(Kind::Internal);
  e.detail_ = std::move(detail);
  return e;
}
FpGroupError FpGroupError::word_too_long(unsigned __int128 length, uint64_t cap) {
  FpGroupError e(Kind::WordTooLong);
  e.length_ = length;
  e.b_ = cap;
  return e;
}
FpGroupError FpGroupError::table_too_large(uint64_t order, uint64_t cap) {
  FpGroupError e(Kind::TableTooLarge);
  e.a_ = order;
  e.b_ = cap;
  return e;
}
FpGroupError FpGroupError::budget(budget::BudgetError b) {
  FpGroupError e(Kind::Budget);
  e.budget_ = b;
  return e;
}

const budget::BudgetError* FpGroupError::budget_refusal() const noexcept { return budget_ ? &*budget_ : nullptr; }

std::string_view FpGroupError::code() const noexcept {
  if (kind_ == Kind::Group) return group_->code();
  if (kind_ == Kind::NormalForm) return normal_form_->code();
  if (kind_ == Kind::Budget) return budget_->code();
  return error_catalog::code_of(kind_);
}

int FpGroupError::category() const noexcept {
  if (kind_ == Kind::Group) return group_->category();
  return static_cast<int>(error_catalog::find(code())->category);
}

std::string FpGroupError::message() const {
  using error_catalog::format_message;
  const std::string_view c = code();
  switch (kind_) {
    case Kind::BadLetter: return format_message(c, {letter_, a_});
    case Kind::MalformedPresentation: return format_message(c, {detail_});
    case Kind::Parse: return format_message(c, {a_, detail_});
    case Kind::CosetLimit: return format_message(c, {c_, a_, b_});
    case Kind::InfiniteGroup: return format_message(c, {detail_});
    case Kind::CosetCapTooLarge: return format_message(c, {a_, b_});
    case Kind::CosetOutOfRange: return format_message(c, {a_, b_});
    case Kind::DegreeUnsupported: return format_message(c, {b_, a_});
    case Kind::CohomologyTooLarge: return format_message(c, {detail_});
    case Kind::MalformedModule: return format_message(c, {detail_});
    case Kind::NotAnAction: return format_message(c, {detail_});
    case Kind::Group: return group_->message();
    case Kind::NormalForm: return normal_form_->message();
    case Kind::Internal: return format_message(c, {detail_});
    case Kind::WordTooLong: return format_message(c, {u128_text(length_), b_});
    case Kind::TableTooLarge: return format_message(c, {a_, b_, a_, a_});
    case Kind::Budget: return budget_->message();
  }
  return error_catalog::format_message_form("E-FPGRP-012", "unknown");
}

}  // namespace tessaryn::fpgroup
