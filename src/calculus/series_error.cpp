#include "calculus/series_error.h"

namespace tessaryn {

std::string_view SeriesError::code() const noexcept {
  return kind_ == Kind::Diff ? "E-SERIES-001" : "E-SERIES-002";
}

void SeriesError::fmt(std::string& sink) const {
  if (kind_ == Kind::Diff && diff_) {
    sink += diff_->message();
    return;
  }
  sink += "series order must be >= 1 and reachable: the expansion is not available at the order requested";
}

std::string SeriesError::message() const {
  std::string out;
  fmt(out);
  return out;
}

}  // namespace tessaryn
