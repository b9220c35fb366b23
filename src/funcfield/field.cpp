/*
 * Builds the normalised model Y² = a(x) from y-coefficients or from a radicand, and answers
 * questions about it. Both public factories reduce their input to one polynomial D and hand it to
 * a private builder, which strips square factors, adjusts the constant, computes the genus and
 * records the change of coordinate. The other methods read those stored results, so evaluation and
 * the point tests work in the normalised coordinate. Budget polls between the long steps turn a
 * stop into an error value.
 */
#include "funcfield/field.h"

#include <gmp.h>

#include <algorithm>
#include <cstdio>

#include "budget/budget.h"
#include "integrate/algebraic/torsion/find_order.h"
#include "poly/ratunipoly.h"

namespace tessaryn::funcfield {

namespace {

FunctionFieldError unsupported(const std::string& inner) {
  return FunctionFieldError::catalogued(FunctionFieldErrorKind::UnsupportedCurve, {inner});
}

}  // namespace

std::string rational_text(const Rational& q) { return q.to_string(); }

// The refusal is stored beside its text because code() reads it: code_of gives an empty string for
// Stopped.
FunctionFieldError FunctionFieldError::stopped(const budget::BudgetError& refusal) {
  return {FunctionFieldErrorKind::Stopped, refusal.message(), refusal};
}
FunctionFieldError FunctionFieldError::too_large(const std::string& what) {
  return catalogued(FunctionFieldErrorKind::TooLarge, {what});
}
FunctionFieldError FunctionFieldError::withheld(const std::string& what) {
  return catalogued(FunctionFieldErrorKind::Withheld, {what});
}
FunctionFieldError FunctionFieldError::non_rational(const std::string& what) {
  return catalogued(FunctionFieldErrorKind::NonRationalPlace, {what});
}
FunctionFieldError FunctionFieldError::catalogued(FunctionFieldErrorKind kind,
                                                  std::initializer_list<error_catalog::MessageField> fields) {
  return {kind, error_catalog::format_message(code_of(kind), fields)};
}
FunctionFieldError FunctionFieldError::catalogued_form(FunctionFieldErrorKind kind, std::string_view key,
                                                       std::initializer_list<error_catalog::MessageField> fields) {
  return {kind, error_catalog::format_message_form(code_of(kind), key, fields)};
}

// The code is the enumerator's number, so TooLarge, the tenth, gives "E-FFLD-010"; reordering the
// enum would change the codes. A uint8_t has at most three digits, so ten characters and the
// terminator fit in the buffer.
std::string FunctionFieldError::code_of(FunctionFieldErrorKind kind) {
  if (kind == FunctionFieldErrorKind::Stopped) return {};
  char buf[16];
  std::snprintf(buf, sizeof buf, "E-FFLD-%03u", static_cast<unsigned>(kind));
  return buf;
}


std::expected<FunctionField, FunctionFieldError> FunctionField::from_coeffs(const std::vector<RatUniPoly>& coeffs) {
  // d ends as the highest index with a non-zero coefficient, so zero entries past y² are ignored.
  // An empty or all-zero list leaves −1 and is refused below.
  int64_t d = -1;
  for (std::size_t i = 0; i < coeffs.size(); ++i)
    if (!qgcd::is_zero(coeffs[i])) d = static_cast<int64_t>(i);
  if (d != 2)
    return std::unexpected(
        unsupported("deg_y f = " + std::to_string(d) + ", but only quadratic models (deg_y f = 2) are implemented"));
  const RatUniPoly c2p = qgcd::trimmed(coeffs[2]);
  if (qgcd::degree(c2p) != 0)
    return std::unexpected(unsupported("the y² coefficient has degree " + std::to_string(qgcd::degree(c2p)) +
                                       " in x; only a non-zero rational constant is accepted"));
  const Rational c2 = c2p[0];
  const RatUniPoly c1 = qgcd::trimmed(coeffs[1]);
  const RatUniPoly c0 = qgcd::trimmed(coeffs[0]);
  // The charged product answers a placeholder on a stop: the poll after it
  // discards it.
  RatUniPoly c1sq = qgcd::mul_charged(c1, c1);
  if (auto stop = budget::poll(); !stop) return std::unexpected(FunctionFieldError::stopped(stop.error()));
  // On the curve (2·c2·y + c1)² = c1² − 4·c2·c0, so completing the square leaves this D. For y² +
  // 2y − x³, c1 = {2} and c0 = {0, 0, 0, −1} give D = 4 + 4x³.
  RatUniPoly D = qgcd::trimmed(qgcd::sub(c1sq, qgcd::scale(c0, Rational(4, 1) * c2)));
  if (auto stop = budget::poll(); !stop) return std::unexpected(FunctionFieldError::stopped(stop.error()));
  return from_discriminant(std::move(D), c2, c1, false);
}

// The radicand serves as D directly, with no factor 4; the last argument records that Y comes from
// y and not from 2·c2·y + c1.
std::expected<FunctionField, FunctionFieldError> FunctionField::hyperelliptic(const RatUniPoly& a) {
  return from_discriminant(qgcd::trimmed(a), Rational(1, 1), RatUniPoly{}, true);
}

// Expects D trimmed, since an empty list is its test for zero; both callers trim.
std::expected<FunctionField, FunctionFieldError> FunctionField::from_discriminant(RatUniPoly D, Rational c2,
                                                                                  RatUniPoly c1, bool from_radicand) {
  if (D.empty())
    return std::unexpected(unsupported(
        "the discriminant c₁² − 4c₂c₀ is identically zero, so f is a perfect square and defines a double line, not a "
        "curve"));
  // Each step below is a few passes over all the coefficients (seconds at
  // degree 10^5 and more): the budget is asked between them.
  auto split = util::squarefree_split(D);
  if (!split) return std::unexpected(FunctionFieldError::stopped(split.error()));
  if (auto stop = budget::poll(); !stop) return std::unexpected(FunctionFieldError::stopped(stop.error()));
  auto [R, S] = std::move(*split);
  // Here D = R·S² with R squarefree. The constant step gives a = k²·R, so multiplying the old
  // coordinate by k and dividing it by S yields Y² = a; S and k are kept as b and scale.
  auto [a, k] = util::normalise_constant(R);
  if (auto stop = budget::poll(); !stop) return std::unexpected(FunctionFieldError::stopped(stop.error()));
  if (qgcd::degree(a) <= 0)
    return std::unexpected(unsupported("after removing square factors the discriminant is the constant " +
                                       rational_text(qgcd::coeff(a, 0)) +
                                       ", so y is algebraic over ℚ and f factors over a quadratic number field; this "
                                       "is not a function field of a curve"));
  auto g = find_order::squarefree_check(2, a);
  // Asked before g is read, so that a stop inside the check is reported as Stopped and not as an
  // unsupported curve.
  if (auto stop = budget::poll(); !stop) return std::unexpected(FunctionFieldError::stopped(stop.error()));
  if (!g)
    return std::unexpected(
        unsupported("the genus formula declined the normalised model (a is not squarefree of positive degree)"));
  FunctionField F;
  F.a_ = std::move(a);
  F.norm_ = Normalisation{std::move(c1), std::move(S), std::move(c2), std::move(k), from_radicand};
  F.genus_ = *g;
  return F;
}

int64_t FunctionField::curve_degree() const { return qgcd::degree(a_); }

// Odd degree means a single place at infinity, which canonical_divisor and riemann_roch rely on. A
// negative degree needs its own test, as −1 % 2 is −1 in C++, not 1.
bool FunctionField::is_imaginary() const {
  const int64_t d = curve_degree();
  return d < 0 || d % 2 == 1;
}

bool FunctionField::is_normalised() const {
  return norm_.c2 == Rational(1, 1) && norm_.c1.empty() && qgcd::degree(norm_.b) == 0 &&
         norm_.scale == Rational(1, 1);
}

std::string FunctionField::normalisation() const {
  if (is_normalised()) return "Y = y (identity)";
  const std::string degb = std::to_string(qgcd::degree(norm_.b));
  if (norm_.from_radicand)
    return "Y = " + rational_text(norm_.scale) + "·y / b(x), with deg b = " + degb;
  return "Y = " + rational_text(norm_.scale) + "·(2·" + rational_text(norm_.c2) + "·y + c₁(x)) / b(x), with deg c₁ = " +
         std::to_string(qgcd::degree(norm_.c1)) + " and deg b = " + degb;
}

Rational FunctionField::eval(const Rational& x) const {
  return qgcd::eval_at(a_, x);
}

// y is the normalised Y; a point of the input model must first go through the recorded change of
// coordinate.
bool FunctionField::contains_point(const Rational& x, const Rational& y) const { return eval(x) == y * y; }

bool FunctionField::is_branch_point(const Rational& x) const { return eval(x).is_zero(); }

std::expected<void, FunctionFieldError> FunctionField::require_imaginary(std::string_view operation) const {
  if (is_imaginary()) return {};
  return std::unexpected(
      FunctionFieldError::catalogued(FunctionFieldErrorKind::ImaginaryModelOnly, {operation, curve_degree(), genus_}));
}

bool FunctionField::equals(const FunctionField& other) const { return qgcd::equal(a_, other.a_); }

std::expected<void, FunctionFieldError> FunctionField::ensure_same_curve(const FunctionField& other) const {
  if (equals(other)) return {};
  return std::unexpected(
      FunctionFieldError::catalogued(FunctionFieldErrorKind::DifferentCurves, {fmt(), other.fmt()}));
}

std::expected<Divisor, FunctionFieldError> FunctionField::canonical_divisor() const {
  if (auto r = require_imaginary("canonical_divisor"); !r) return std::unexpected(r.error());
  Divisor K{{}, a_};
  // With one place at infinity, dx/y has divisor (2g − 2)·∞: 2·∞ for genus 2, −2·∞ for genus 0.
  // The cast to signed comes before the subtraction, which would wrap in uint64_t for genus 0.
  K.add_term(Place::infinity(), Integer(2 * static_cast<int64_t>(genus_) - 2));
  return K;
}

std::string FunctionField::fmt() const { return curve_text(a_); }

std::string curve_text(const RatUniPoly& a_) {
  std::string out = "y² = ";
  bool first = true;
  // Runs from the highest power down and skips zeros. Signs stay with the coefficients: {1, −1, 0,
  // 1} gives "y² = x^3 + -1·x + 1".
  for (int64_t i = static_cast<int64_t>(a_.size()) - 1; i >= 0; --i) {
    const Rational& c = a_[static_cast<std::size_t>(i)];
    if (c.is_zero()) continue;
    if (!first) out += " + ";
    first = false;
    const bool one = c == Rational(1, 1);
    if (i == 0)
      out += rational_text(c);
    else if (i == 1)
      out += one ? "x" : rational_text(c) + "·x";
    else
      out += (one ? std::string() : rational_text(c) + "·") + "x^" + std::to_string(i);
  }
  if (first) out += "0";
  return out;
}

}  // namespace tessaryn::funcfield
