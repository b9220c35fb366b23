/*
 * Turns a LinearRecurrenceError into its code and sentence, letting a carried budget refusal
 * answer first in both methods.
 */
#include "recurrence/errors.h"

#include "error_catalog/error_catalog.h"

namespace tessaryn::recurrence {

std::string_view LinearRecurrenceError::code() const noexcept {
  // The code table holds an empty string for Stopped, so the refusal has to be asked before the
  // table.
  if (stop_) return stop_->code();
  return error_catalog::code_of(kind_);
}

std::string LinearRecurrenceError::message() const {
  using error_catalog::format_message_form;
  if (stop_) return std::string(stop_->message());
  // Here a_ is the expected count and b_ the count received; elsewhere a_ is the order.
  if (kind_ == Kind::InitialCount) return error_catalog::format_message(code(), {a_, b_});
  switch (why_) {
    case Reason::OrderRange: return error_catalog::format_message(code(), {a_});
    // The order fills both fields: the sentence's and the one of u(n+order).
    case Reason::ZeroLeading: return format_message_form(code(), "leading", {a_, a_});
    case Reason::ComplexRoots: return format_message_form(code(), "complex", {a_, detail_});
    case Reason::ZeroDoubleRoot: return format_message_form(code(), "double", {a_});
  }
  return {};
}

}  // namespace tessaryn::recurrence
