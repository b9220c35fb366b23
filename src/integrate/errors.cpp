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

// What a caller can do about a NotImplemented refusal, by its reason. A
// reason is recognised by fixed phrases of its texts; the first row with a
// phrase that the message holds gives the remediation, so a more specific
// phrase stands before a more general one. The remediations name only
// functions of the Python module.
struct ReasonRemediation {
  std::array<std::string_view, 5> phrases;  // unused ones empty
  std::string_view remediation;
};

constexpr ReasonRemediation kReasonRemediations[] = {
    // Indefinite integration.
    {{"requires exactly one sqrt(P(x)) generator"},
     "the algebraic routes work with one radical at a time; substitute for the radicals by hand (for example "
     "x = t**6 when x**(1/2) and x**(1/3) occur) and integrate in t, or use verified_integral(expr, var, a, b) for "
     "the value of a definite integral"},
    {{"radicand P is not a polynomial"},
     "the square-root routes need a polynomial under the root; change variables by hand so that the radicand "
     "becomes a polynomial in the new variable, or use verified_integral(expr, var, a, b) for the value of a "
     "definite integral"},
    {{"where base or exp is non-trivial"},
     "the rules integrate a power when its exponent is a number and its base is the variable or linear in it; "
     "give a symbolic exponent a value with subs(expr, {n: value}) and integrate again, write a power b**u with a "
     "constant base as exp(u*log(b)), or use verified_integral(expr, var, a, b) for the value of a definite "
     "integral"},
    {{"irreducible product of var-dependent factors"},
     "no method found an antiderivative of this product of factors that depend on the variable; rewriting the "
     "integrand with simplify(expr) or simplify_trig(expr) can bring it into a form a method takes, and "
     "verified_integral(expr, var, a, b) gives the value of a definite integral"},
    {{"no rule-engine chain rule"},
     "the argument of this function is not linear in the variable and no substitution fitted; try the "
     "substitution u = argument by hand, or use verified_integral(expr, var, a, b) for the value of a definite "
     "integral"},
    {{"does not differentiate back to the integrand"},
     "the antiderivative that was found disagrees with the integrand at a sample point, so it was withheld as "
     "wrong; use verified_integral(expr, var, a, b) for the value of a definite integral"},
    {{"is an antiderivative only piecewise"},
     "the antiderivative that was found jumps where the integrand is bounded, so it holds only between the "
     "jumps; verified_integral(expr, var, a, b) integrates the integrand itself over any interval"},
    {{"where the integrand is real"},
     "the antiderivative that was found is not real, or lies on another complex branch, on part of the line "
     "where the integrand is real, so it was withheld; use verified_integral(expr, var, a, b) for the value of a "
     "definite integral"},
    {{"could not be decided", "undecided", "not decided", "NotDecided", "proves nothing"},
     "the Risch routes could not decide whether an elementary antiderivative exists (this is no proof that "
     "none does); use verified_integral(expr, var, a, b) for the value of a definite integral"},
    // Definite integration.
    {{"the side condition that keeps the pole outside"},
     "for some values of its parameters the integrand has a pole inside the interval; give the parameters values "
     "with subs(expr, {a: value}), or choose bounds that keep the pole outside the interval"},
    {{"inside the interval of integration"},
     "the integrand has a pole or blows up inside the interval, so the integral diverges or exists only as a "
     "principal value; split the interval at that point and integrate each side with "
     "integrate_definite(expr, var, lower, upper) to see whether it converges"},
    {{"is not finite (the improper integral may diverge)"},
     "the antiderivative is unbounded at the infinite bound, so the improper integral diverges; only a finite "
     "interval has a value here"},
    {{"improper integral with an infinite bound"},
     "the limit of the antiderivative at the infinite bound could not be established; study it with "
     "limit(integrate(expr, var).value, var, point), or integrate over a finite interval with "
     "verified_integral(expr, var, a, b)"},
    {{"improper application of the fundamental theorem"},
     "the antiderivative is discontinuous or undefined inside the interval, so the difference of its values at "
     "the bounds is not the integral; verified_integral(expr, var, a, b) integrates the integrand itself"},
    {{"is not real and finite across"},
     "the integrand is not real and finite on all of the interval; integrate over a part of it on which the "
     "integrand is real and bounded"},
    {{"are symbolic, so the numeric checks"},
     "with symbolic bounds the conditions under which the difference of the antiderivative's values is the "
     "integral could not be stated for this integrand; give the bounds values with subs(expr, {a: value}) and "
     "integrate again"},
    {{"divergent integral"},
     "the integral diverges over this interval, so no finite value exists; an interval on which the integrand is "
     "bounded and decays fast enough has one"},
};

// Any other refusal: no method found an antiderivative.
constexpr std::string_view kDefaultRemediation =
    "no method of this integrator found an antiderivative; verified_integral(expr, var, a, b) gives the value of a "
    "definite integral as a rigorous enclosure";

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
  for (const ReasonRemediation& row : kReasonRemediations) {
    for (const std::string_view phrase : row.phrases)
      if (!phrase.empty() && text_.find(phrase) != std::string::npos) return row.remediation;
  }
  return kDefaultRemediation;
}

}  // namespace tessaryn::integrate
