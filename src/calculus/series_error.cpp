#include "calculus/series_error.h"

#include "error_catalog/error_catalog.h"

namespace tessaryn {

std::string_view SeriesError::code() const noexcept {
  return kind_ == Kind::Diff ? "E-SERIES-001" : "E-SERIES-002";
}

void SeriesError::fmt(std::string& sink) const {
  if (kind_ == Kind::Diff && diff_) {
    sink += error_catalog::format_message(code(), {diff_->message()});
    return;
  }
  sink += error_catalog::format_message("E-SERIES-002");
}

std::string SeriesError::message() const {
  std::string out;
  fmt(out);
  return out;
}

}  // namespace tessaryn
