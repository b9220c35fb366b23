/*
 * Derives the code and the text of a series error; a stored budget stop takes precedence over the
 * kind in both, and message() is fmt() run on an empty string.
 */
#include "calculus/series_error.h"

#include "error_catalog/error_catalog.h"

namespace tessaryn {

std::string_view SeriesError::code() const noexcept {
  if (stop_) return stop_->code();
  return error_catalog::code_of(kind_);
}

void SeriesError::fmt(std::string& sink) const {
  if (stop_) {
    sink += stop_->message();
    return;
  }
  if (kind_ == Kind::Diff && diff_) {
    sink += error_catalog::format_message(code(), {diff_->message()});
    return;
  }
  sink += error_catalog::format_message(error_catalog::code_of(Kind::InvalidOrder));
}

std::string SeriesError::message() const {
  std::string out;
  fmt(out);
  return out;
}

}  // namespace tessaryn
