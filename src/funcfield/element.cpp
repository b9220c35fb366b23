/*
 * Multiplies and compares functions (p + q·y)/d with polynomial arithmetic that replaces y² by
 * a(x), and finds their zeros and poles. divisor_of_function treats numerator and denominator as
 * two polynomial functions and subtracts their divisors. Each of these comes from the rational
 * roots of the norm, whose multiplicities are shared out between the places above each root, and
 * the order at infinity, computed separately from degrees, checks the total.
 */
#include "funcfield/element.h"

#include <algorithm>

#include "funcfield/divisor.h"
#include "poly/ratunipoly.h"

namespace tessaryn::funcfield {

namespace {

std::string quoted_list(const RatUniPoly& p) {
  std::string out = "[";
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (i) out += ", ";
    out += "\"" + rational_text(p[i]) + "\"";
  }
  return out + "]";
}

// The charged products of one computation, the first stop kept: after a
// stop a product answers the placeholder 1 and the caller answers the stop.
struct CheckedProducts {
  std::optional<budget::BudgetError> stop;
  RatUniPoly operator()(const RatUniPoly& a, const RatUniPoly& b) {
    if (stop) return qgcd::one();
    auto r = qgcd::mul_charged_or_stop(a, b);
    if (r) return std::move(*r);
    stop = std::move(r.error());
    return qgcd::one();
  }
};

}  // namespace

FunctionFieldElement FunctionFieldElement::make(const FunctionField& field, const RatUniPoly& p, const RatUniPoly& q) {
  FunctionFieldElement e;
  e.field_ = field;
  e.p_ = qgcd::trimmed(p);
  e.q_ = qgcd::trimmed(q);
  e.d_ = qgcd::one();
  return e;
}

std::expected<FunctionFieldElement, FunctionFieldError> FunctionFieldElement::with_denominator(
    const FunctionField& field, const RatUniPoly& p, const RatUniPoly& q, const RatUniPoly& d) {
  RatUniPoly dd = qgcd::trimmed(d);
  // Trimming comes first, so a list holding nothing but zeros is already empty here and is refused
  // as zero.
  if (dd.empty())
    return std::unexpected(FunctionFieldError::catalogued(FunctionFieldErrorKind::UnsupportedCurve,
                                                          {"a function-field element cannot have a zero denominator"}));
  FunctionFieldElement e = make(field, p, q);
  e.d_ = std::move(dd);
  return e;
}

FunctionFieldElement FunctionFieldElement::x(const FunctionField& field) {
  return make(field, {Rational(), Rational(1, 1)}, {});
}
FunctionFieldElement FunctionFieldElement::y(const FunctionField& field) { return make(field, {}, qgcd::one()); }

std::expected<FunctionFieldElement, FunctionFieldError> FunctionFieldElement::mul(
    const FunctionFieldElement& o) const {
  if (auto r = field_.ensure_same_curve(o.field_); !r) return std::unexpected(r.error());
  const RatUniPoly& a = field_.curve();
  FunctionFieldElement e;
  e.field_ = field_;
  CheckedProducts m;
  // (p₁ + q₁y)(p₂ + q₂y) has the y-free part p₁p₂ + q₁q₂·a, because y² = a; the mixed products
  // below form the coefficient of y.
  e.p_ = qgcd::trimmed(qgcd::add(m(p_, o.p_), m(m(q_, o.q_), a)));
  e.q_ = qgcd::trimmed(qgcd::add(m(p_, o.q_), m(q_, o.p_)));
  e.d_ = qgcd::trimmed(m(d_, o.d_));
  // One test after the last product is enough because the first stop is kept, but it must precede
  // the return: e may by now be built from placeholder ones.
  if (m.stop) return std::unexpected(FunctionFieldError::stopped(*m.stop));
  return e;
}

RatUniPoly FunctionFieldElement::numerator_norm() const {
  return qgcd::trimmed(qgcd::sub(qgcd::mul_charged(p_, p_), qgcd::mul_charged(qgcd::mul_charged(q_, q_), field_.curve())));
}

// Cross-multiplying avoids reducing either fraction; it decides equality only because neither
// denominator is zero.
bool FunctionFieldElement::equals(const FunctionFieldElement& o) const {
  return field_.equals(o.field_) && qgcd::equal(qgcd::mul_charged(p_, o.d_), qgcd::mul_charged(o.p_, d_)) &&
         qgcd::equal(qgcd::mul_charged(q_, o.d_), qgcd::mul_charged(o.q_, d_));
}

std::string FunctionFieldElement::repr() const {
  return "FunctionFieldElement(p=" + quoted_list(p_) + ", q=" + quoted_list(q_) + ", d=" + quoted_list(d_) + ")";
}

std::expected<Divisor, FunctionFieldError> divisor_of_polynomial_function(const FunctionField& field,
                                                                          const RatUniPoly& p_in,
                                                                          const RatUniPoly& q_in,
                                                                          const std::string& label) {
  const RatUniPoly p = qgcd::trimmed(p_in), q = qgcd::trimmed(q_in);
  if (p.empty() && q.empty())
    return std::unexpected(FunctionFieldError::catalogued(FunctionFieldErrorKind::ZeroFunction));
  const RatUniPoly& a = field.curve();
  const int64_t n = qgcd::degree(a);
  CheckedProducts m;
  // The norm is (p + q·y)(p − q·y), a polynomial in x alone, so its multiplicity at a root α
  // counts the zeros of p + q·y at (α, β) and (α, −β) together.
  const RatUniPoly nrm = qgcd::trimmed(qgcd::sub(m(p, p), m(m(q, q), a)));
  if (m.stop) return std::unexpected(FunctionFieldError::stopped(*m.stop));
  if (nrm.empty())
    return std::unexpected(FunctionFieldError::withheld("the norm of " + label +
                                                        " vanished, which cannot happen for a squarefree curve"));
  auto roots = util::rational_roots(nrm);
  if (!roots) return std::unexpected(FunctionFieldError::stopped(roots.error()));
  if (!*roots)
    return std::unexpected(
        FunctionFieldError::non_rational(label + " has a norm that does not split into rational linear factors"));
  std::vector<std::pair<Place, Integer>> terms;
  Integer total(0);
  // Inside this loop m is the multiplicity of the root and hides the product helper of the same
  // name.
  for (const auto& [alpha, m] : **roots) {
    const Rational A = field.eval(alpha);
    if (!A.is_zero()) {
      auto beta = util::rational_sqrt(A);
      if (!beta)
        return std::unexpected(FunctionFieldError::non_rational(
            label + " vanishes over x = " + rational_text(alpha) + ", where a(x) = " + rational_text(A) +
            " is not a rational square, so the place there has degree 2"));
      // The zero polynomial is divisible without limit.
      const auto kp = util::root_multiplicity(p, alpha), kq = util::root_multiplicity(q, alpha);
      // k is the power of (x − α) common to p and q, which both places share. An empty polynomial
      // sets no limit, so the other one decides; both empty was refused at the start.
      const uint64_t k = !kp ? *kq : !kq ? *kp : std::min(*kp, *kq);
      const RatUniPoly p1 = util::divide_out_root(p, alpha, k), q1 = util::divide_out_root(q, alpha, k);
      // After the division p1 and q1 do not both vanish at α, and β ≠ 0, so p1 + β·q1 and p1 −
      // β·q1 cannot both be zero there. One place therefore has order exactly k and the other
      // takes the remaining m − k.
      const Rational w = qgcd::eval_at(p1, alpha) + *beta * qgcd::eval_at(q1, alpha);
      const int64_t ki = static_cast<int64_t>(k), mi = static_cast<int64_t>(m);
      int64_t ep = ki, em = mi - ki;
      // A zero w means the excess lies at (α, β) itself. For y − 1 on y² = x³ + 1 the norm is −x³,
      // so α = 0, m = 3, k = 0; with β = 1, w = −1 + 1 = 0 and the swap gives 3 to (0, 1) and 0 to
      // (0, −1).
      if (w.is_zero()) std::swap(ep, em);
      if (ep < 0 || em < 0)
        return std::unexpected(FunctionFieldError::withheld(
            "splitting the norm multiplicity " + std::to_string(m) + " at x = " + rational_text(alpha) +
            " produced a negative valuation (" + std::to_string(ep) + ", " + std::to_string(em) + ")"));
      terms.emplace_back(Place::finite(alpha, *beta), Integer(ep));
      terms.emplace_back(Place::finite(alpha, -*beta), Integer(em));
    } else {
      // Where a(α) = 0 the two places coincide, so this one receives the whole multiplicity: y on
      // y² = x³ − x has norm −(x³ − x) and order 1 at each of its three roots.
      terms.emplace_back(Place::finite(alpha, Rational()), Integer(static_cast<int64_t>(m)));
    }
    total = total + Integer(static_cast<int64_t>(m));
  }
  // At infinity x has a pole of order 2 and y one of order n. With n odd the two candidates differ
  // in parity, so they cannot tie and cancel, and the smaller is the exact order; this function
  // does not check the model itself.
  int64_t vinf = INT64_MAX;
  if (!p.empty()) vinf = -2 * qgcd::degree(p);
  if (!q.empty()) vinf = std::min(vinf, -2 * qgcd::degree(q) - n);
  if (!(Integer(vinf) == -total))
    return std::unexpected(FunctionFieldError::withheld("v_∞ from degree balance is " + (-total).to_string() +
                                                        ", but the degrees of " + label + " give " +
                                                        std::to_string(vinf)));
  terms.emplace_back(Place::infinity(), Integer(vinf));
  return make_divisor(field, terms);
}

std::expected<Divisor, FunctionFieldError> divisor_of_function(const FunctionFieldElement& e) {
  if (auto r = e.field().require_imaginary("divisor_of_function"); !r) return std::unexpected(r.error());
  if (e.is_zero())
    return std::unexpected(FunctionFieldError::catalogued(FunctionFieldErrorKind::ZeroFunction));
  auto N = divisor_of_polynomial_function(e.field(), e.p(), e.q(), "the numerator");
  if (!N) return N;
  // With q empty the norm is d², so a root of d of multiplicity k has m = 2k: k at each of two
  // places, or 2k at a single one with y = 0.
  auto M = divisor_of_polynomial_function(e.field(), e.d(), {}, "the denominator");
  if (!M) return M;
  return sub_divisors(*N, *M);
}

}  // namespace tessaryn::funcfield
