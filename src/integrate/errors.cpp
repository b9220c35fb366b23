#include "integrate/errors.h"

#include <fmt/format.h>

#include "error_catalog/error_catalog.h"

namespace tessaryn::integrate {

IntegrationError IntegrationError::not_implemented(std::string message) {
  return IntegrationError(Kind::NotImplemented, std::move(message), 0);
}
IntegrationError IntegrationError::division_by_zero() { return IntegrationError(Kind::DivisionByZero, {}, 0); }
IntegrationError IntegrationError::unsupported_extension(std::uint32_t degree) {
  return IntegrationError(Kind::UnsupportedExtension, {}, degree);
}
IntegrationError IntegrationError::non_elementary(std::string reason) {
  return IntegrationError(Kind::NonElementary, std::move(reason), 0);
}

IntegrationError IntegrationError::from_budget(const budget::BudgetError& refusal) {
  IntegrationError e(Kind::NotImplemented, fmt::format("{}[{}] {}", kBudgetMarker, refusal.code(), refusal.message()),
                     0);
  e.refusal_ = refusal;
  return e;
}

bool IntegrationError::is_budget_marked() const noexcept {
  return kind_ == Kind::NotImplemented && text_.size() >= kBudgetMarker.size() && text_.starts_with(kBudgetMarker);
}

namespace {
// The budget code named in a marked message: "[[budget]][E-BUDGET-00n]" with
// n from 1 to 6.
std::optional<std::string> marked_budget_code(const std::string& m) {
  if (m.size() < 24 || !m.starts_with(kBudgetMarker)) return std::nullopt;
  const std::string_view b = std::string_view(m).substr(10, 14);
  if (!b.starts_with("[E-BUDGET-00") || b[13] != ']' || b[12] < '1' || b[12] > '6') return std::nullopt;
  return std::string(b.substr(1, 12));
}
}  // namespace

std::string IntegrationError::code() const {
  switch (kind_) {
    case Kind::DivisionByZero: return "E-INT-002";
    case Kind::UnsupportedExtension: return "E-INT-003";
    case Kind::NonElementary: return "E-INT-004";
    case Kind::NotImplemented: break;
  }
  if (refusal_) return std::string(refusal_->code());
  if (auto c = marked_budget_code(text_)) return *c;
  return "E-INT-001";
}

std::string IntegrationError::message() const {
  switch (kind_) {
    case Kind::DivisionByZero: return "integrate: division by zero";
    case Kind::UnsupportedExtension:
      return fmt::format(
          "integrate: algebraic extension of degree {} is not supported (v1.1 supports only degree-2 / sqrt "
          "extensions)",
          degree_);
    case Kind::NonElementary: return "integrate: no elementary antiderivative exists: " + text_;
    case Kind::NotImplemented: break;
  }
  if (is_budget_marked()) return "integrate: " + text_.substr(kBudgetMarker.size());
  return "integrate: not implemented: " + text_;
}

std::optional<std::string_view> IntegrationError::remediation_entry() const {
  switch (kind_) {
    case Kind::DivisionByZero: return std::nullopt;
    case Kind::UnsupportedExtension:
      return "v1.1 supports sqrt(P(x)) only; higher-degree radicals (cbrt, nth-root) are planned for v2.0";
    case Kind::NonElementary:
      return "this integrand has no closed-form antiderivative in terms of elementary functions; use a numeric "
             "integrator or elliptic-integral library";
    case Kind::NotImplemented: break;
  }
  const std::string c = code();
  if (c.starts_with("E-BUDGET-")) {
    return error_catalog::remediation_for(c);
  }
  return "only power, linearity, sin/cos/exp rules and algebraic (sqrt) rules are implemented; use a numeric "
         "integrator for arbitrary functions";
}

}  // namespace tessaryn::integrate
