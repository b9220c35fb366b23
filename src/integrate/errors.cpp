#include "integrate/errors.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "error_catalog/error_catalog.h"

namespace tessaryn::integrate {

namespace {

// What a caller can do about a NotImplemented refusal, by its reason. A
// reason is recognised by fixed phrases of its texts; the first row with a
// phrase that the text holds names the catalogue variant of E-INT-001 that
// gives the remediation, so a more specific phrase stands before a more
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

std::optional<std::string> IntegrationErrorFields::NotImplemented::remediation_text(std::string_view code) const {
  for (const ReasonRemediation& row : kReasonRemediations) {
    for (const std::string_view phrase : row.phrases) {
      if (!phrase.empty() && text.find(phrase) != std::string::npos) {
        if (auto variant = error_catalog::raised_variant(code, row.key)) return std::string(*variant);
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

bool IntegrationError::states_divergence() const noexcept {
  // The openings of the definite integrator's divergence statements; a text
  // that only quotes one (the refusal of a summand, whose divergence says
  // nothing about the sum) does not count.
  static constexpr std::string_view kDivergencePhrases[] = {"improper integral: the integrand has a pole at",
                                                            "divergent integral"};
  const std::string* text = not_implemented_text();
  if (text == nullptr) return false;
  for (const std::string_view phrase : kDivergencePhrases)
    if (text->starts_with(phrase)) return true;
  return false;
}

std::string IntegrationErrorFields::Stopped::message() const {
  return error_catalog::format_message_form(error_catalog::code_of(Kind::NotImplemented), "budget",
                                            {fmt::format("[{}] {}", refusal.code(), refusal.message())});
}

}  // namespace tessaryn::integrate
