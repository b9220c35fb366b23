// The error of the series core: an order that cannot be reached, a
// differentiation failure met while expanding, or a budget stop.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "budget/budget.h"
#include "diff/diff_error.h"
#include "error_catalog/error_catalog.h"

namespace tessaryn {

class SeriesError {
 public:
  enum class Kind : uint8_t {
    InvalidOrder,  // E-SERIES-002: the order is 0 (or not reachable)
    Diff,          // E-SERIES-001: carries the differentiation error unchanged
    Stopped,       // the budget's stop, with the refusal's own code
  };

  static SeriesError invalid_order() { return SeriesError(Kind::InvalidOrder, std::nullopt); }
  static SeriesError diff(DiffError error) { return SeriesError(Kind::Diff, std::move(error)); }
  static SeriesError stopped(budget::BudgetError stop) {
    SeriesError e(Kind::Stopped, std::nullopt);
    e.stop_ = std::move(stop);
    return e;
  }

  Kind kind() const noexcept { return kind_; }
  // The carried differentiation error (Diff only).
  const std::optional<DiffError>& diff_error() const noexcept { return diff_; }
  // The budget stop of Stopped; nullptr for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept { return stop_ ? &*stop_ : nullptr; }

  // "E-SERIES-001" for Diff, "E-SERIES-002" for InvalidOrder, the refusal's
  // own code for Stopped.
  std::string_view code() const noexcept;
  // Appends the text: the order refusal, the differentiation error's own
  // text, or the refusal's own text. The limit error's text embeds it.
  void fmt(std::string& sink) const;
  std::string message() const;

  friend bool operator==(const SeriesError&, const SeriesError&) = default;

 private:
  SeriesError(Kind kind, std::optional<DiffError> diff) : kind_(kind), diff_(std::move(diff)) {}
  Kind kind_;
  std::optional<DiffError> diff_;
  std::optional<budget::BudgetError> stop_;
};

}  // namespace tessaryn

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::SeriesError::Kind> {
  static constexpr std::string_view codes[] = {"E-SERIES-002", "E-SERIES-001", ""};
};
