// Filter.Tendsto certificates of textbook limits.
#include "lean/certificate.h"
#include "lean/certificates.h"
#include "lean/substituted.h"
#include "lean/walkers.h"

namespace tessaryn::lean {

// Opening Real, Filter and Topology lets the proofs below write cos_zero or tendsto_id
// unqualified; a lemma from another namespace needs its full name.
std::string_view limit_header() {
  return "import Mathlib.Tactic\n"
         "import Mathlib.Analysis.SpecialFunctions.ExpDeriv\n"
         "import Mathlib.Analysis.SpecialFunctions.Pow.Real\n"
         "import Mathlib.Analysis.SpecialFunctions.Pow.Deriv\n"
         "import Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv\n"
         "import Mathlib.Analysis.Calculus.Deriv.Slope\n"
         "import Mathlib.Topology.Algebra.Order.LiminfLimsup\n"
         "\n"
         "open Real Filter Topology\n"
         "\n";
}

namespace {

// The name alone is not enough: a symbol spelled like infinity but with another domain, or a
// non-commutative one, counts as an ordinary symbol.
bool is_infinity(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  return n.kind() == Kind::Symbol && n.name() == kInfinityName && n.domain() == Domain::Positive &&
         n.symbol_commutative();
}

struct LimitProof {
  std::string tactic;
  bool at_zero;  // the punctured neighbourhood of 0 rather than +∞
};

// x^n e^-x with n from 1 to 64 (x alone is n = 1); the power is tried as the
// first factor first.
std::optional<int64_t> power_times_exp_neg(ExprId f, ExprId x, const ExprPool& pool) {
  const ExprData& n = pool.node(f);
  if (n.kind() != Kind::Mul || n.args().size() != 2) return std::nullopt;
  const auto power = [&](ExprId t) -> std::optional<int64_t> {
    if (t == x) return 1;
    auto p = small_power_of(t, x, pool);
    if (p && p->small) return p->n;
    return std::nullopt;
  };
  const ExprId a = n.args()[0], b = n.args()[1];
  if (auto k = power(a); k && is_exp_of_negation(b, x, pool)) return k;
  if (auto k = power(b); k && is_exp_of_negation(a, x, pool)) return k;
  return std::nullopt;
}

// Matches the shapes of f and the claimed limit together, and the first match wins. The point is
// not seen here; at_zero records which one the lemma covers, and limit_certificate must compare
// it.
std::optional<LimitProof> limit_proof(ExprId f, ExprId x, ExprId limit, const ExprPool& pool) {
  const bool to_infinity = is_infinity(limit, pool);
  // sin x / x is the slope of sin at 0, so its limit is the derivative there, cos 0, which
  // cos_zero rewrites to 1. This is the only entry that sets at_zero.
  if (is_integer(limit, pool, 1) && is_sin_over(f, x, pool))
    return LimitProof{"by\n"
                      "    have h := hasDerivAt_iff_tendsto_slope.mp (Real.hasDerivAt_sin (0 : \xE2\x84\x9D))\n"
                      "    simp only [cos_zero] at h\n"
                      "    convert h using 1\n"
                      "    ext x\n"
                      "    simp [slope, sin_zero, sub_zero, smul_eq_mul, mul_comm]",
                      true};
  // The integer in the base must equal the one in the limit, as in (1 + 3/x)^x with e^3. Since c
  // holds a value here, a limit of another form compares unequal.
  if (auto c = one_plus_over_power(f, x, pool); c && exp_of_integer(limit, pool) == c)
    return LimitProof{"by\n    simpa [div_eq_mul_inv, one_div, mul_comm] using tendsto_one_plus_div_rpow_exp (" +
                          std::to_string(*c) + " : \xE2\x84\x9D)",
                      false};
  if (is_integer(limit, pool, 0) && is_exp_of_negation(f, x, pool))
    return LimitProof{"tendsto_exp_neg_atTop_nhds_zero", false};
  if (is_integer(limit, pool, 0)) {
    if (auto n = power_times_exp_neg(f, x, pool))
      return LimitProof{"by\n    simpa [mul_comm] using tendsto_pow_mul_exp_neg_atTop_nhds_zero " + std::to_string(*n),
                        false};
  }
  if (to_infinity && is_application_to(f, pool, x) && pool.node(f).name() == "exp")
    return LimitProof{"tendsto_exp_atTop", false};
  if (to_infinity && f == x) return LimitProof{"tendsto_id", false};
  if (to_infinity) {
    // The lemma wants a proof that the exponent is not zero, and Nat.succ_ne_zero k proves k + 1 ≠
    // 0, hence n - 1: for x^3 it prints 2.
    if (auto p = small_power_of(f, x, pool); p && p->small)
      return LimitProof{"tendsto_pow_atTop (Nat.succ_ne_zero " + std::to_string(p->n - 1) + ")", false};
  }
  if (is_integer(limit, pool, 0) && (is_reciprocal_of(f, x, pool) || is_one_times_reciprocal(f, x, pool)))
    return LimitProof{"by\n    simpa [mul_one] using tendsto_inv_atTop_zero", false};
  return std::nullopt;
}

}  // namespace

// Gives an empty string when x is not a symbol, no known shape matches, or point is not the one
// the lemma is about.
std::string limit_certificate(ExprId f, ExprId x, ExprId point, ExprId limit, ExprPool& pool) {
  if (pool.kind(x) != Kind::Symbol) return {};
  auto proof = limit_proof(f, x, limit, pool);
  if (!proof) return {};
  // The lemma is about one point; a limit elsewhere is another statement.
  if (proof->at_zero ? !is_integer(point, pool, 0) : !is_infinity(point, pool)) return {};
  // The binder and the body are rendered by separate calls, so both must spell x alike, or the
  // body would not refer to the bound variable.
  const std::string xn = var_name(x, pool);
  const std::string ft = expr_to_lean(f, pool);
  std::string target, value;
  if (is_infinity(limit, pool)) {
    target = "Filter.atTop";
    value = "+\xE2\x88\x9E";  // +∞
  } else {
    value = real_zero_one_or_term(limit, limit, pool);
    // nhds takes the value as a single argument, so text without a leading parenthesis is wrapped:
    // 0 becomes (nhds (0)).
    target = value.starts_with("(") ? "(nhds " + value + ")" : "(nhds (" + value + "))";
  }
  const std::string source =
      proof->at_zero ? "(nhdsWithin (0 : \xE2\x84\x9D) ({0} : Set \xE2\x84\x9D)\xE1\xB6\x9C)" : "Filter.atTop";  // ᶜ
  // The first literal is split before the 0 because a hex escape takes every hex digit that
  // follows, and \x920 would not fit in a char.
  const std::string label = proof->at_zero ? "x\xE2\x86\x92" "0" : "x\xE2\x86\x92+\xE2\x88\x9E";  // x→0, x→+∞
  std::string out(limit_header());
  out += "-- Filter.Tendsto certificate: lim_{" + label + "} f(x) = " + value + "\n";
  out += "example : Filter.Tendsto (fun (" + xn + " : \xE2\x84\x9D) => " + ft + ") " + source + " " + target + " :=\n";
  out += "  " + proof->tactic + "\n";
  return withheld_unless_proof(std::move(out));
}

}  // namespace tessaryn::lean
