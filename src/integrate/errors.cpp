#include "integrate/errors.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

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
  return kind_ == Kind::NotImplemented && budget::is_budget_marker(text_);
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

// What a caller can do about a NotImplemented refusal, by its reason. A
// reason is recognised by fixed phrases of its texts; the first row with a
// phrase that the message holds names the catalogue variant of E-INT-001
// that gives the remediation, so a more specific phrase stands before a more
// general one. Any other refusal has the code's raised remediation.
struct ReasonRemediation {
  std::array<std::string_view, 5> phrases;  // unused ones empty
  std::string_view key;                     // the variant of E-INT-001
};

constexpr ReasonRemediation kReasonRemediations[] = {
    // Indefinite integration.
    {{"requires exactly one sqrt(P(x)) generator"}, "several-radicals"},
    {{"radicand P is not a polynomial"}, "radicand"},
    {{"where base or exp is non-trivial"}, "symbolic-exponent"},
    {{"irreducible product of var-dependent factors"}, "product"},
    {{"no rule-engine chain rule"}, "chain-rule"},
    {{"does not differentiate back to the integrand"}, "wrong-answer"},
    {{"is an antiderivative only piecewise"}, "piecewise"},
    {{"where the integrand is real"}, "real-branch"},
    {{"is not decided by the domains of its symbols", "is unknown, and the antiderivative of"}, "unknown-sign"},
    {{"could not be decided", "undecided", "not decided", "NotDecided", "proves nothing"}, "undecided"},
    // Definite integration.
    {{"the side condition that keeps the pole outside"}, "pole-condition"},
    {{"inside the interval of integration"}, "pole-inside"},
    {{"is not finite (the improper integral may diverge)"}, "unbounded-at-infinity"},
    {{"improper integral with an infinite bound"}, "improper-limit"},
    {{"improper application of the fundamental theorem"}, "discontinuous-antiderivative"},
    {{"is not real and finite across"}, "not-real-finite"},
    {{"are symbolic, so the numeric checks"}, "symbolic-bounds"},
    {{"divergent integral"}, "divergent"},
};

}  // namespace

std::string IntegrationError::code() const {
  if (refusal_) return std::string(refusal_->code());
  // A NotImplemented built from a marked text without its refusal names the
  // budget code in the text only.
  if (kind_ == Kind::NotImplemented)
    if (auto c = marked_budget_code(text_)) return *c;
  return std::string(error_catalog::code_of(kind_));
}

std::string IntegrationError::message() const {
  using error_catalog::format_message;
  const std::string_view c = error_catalog::code_of(kind_);
  switch (kind_) {
    case Kind::DivisionByZero: return format_message(c);
    case Kind::UnsupportedExtension: return format_message(c, {degree_});
    case Kind::NonElementary: return format_message(c, {text_});
    case Kind::NotImplemented: break;
  }
  // A budget-marked refusal reads as the integration's stop, under the
  // budget's own code.
  if (is_budget_marked()) {
    const std::string_view refusal = std::string_view(text_).substr(kBudgetMarker.size());
    return error_catalog::format_message_form(c, "budget", {refusal});
  }
  return format_message(c, {text_});
}

std::optional<std::string_view> IntegrationError::remediation() const {
  const std::string c = code();
  if (c == error_catalog::code_of(Kind::NotImplemented)) {
    for (const ReasonRemediation& row : kReasonRemediations) {
      for (const std::string_view phrase : row.phrases) {
        if (!phrase.empty() && text_.find(phrase) != std::string::npos) {
          return error_catalog::raised_variant(c, row.key);
        }
      }
    }
  }
  return error_catalog::remediation_for(c);
}

}  // namespace tessaryn::integrate
