// Certificates of sums (through a telescoping antidifference) and of the
// factorial product.
#include "lean/certificate.h"
#include "lean/certificates.h"
#include "lean/names.h"
#include "lean/render.h"
#include "lean/substituted.h"
#include "lean/walkers.h"

namespace tessaryn::lean {

namespace {

using CheckedText = std::expected<std::string, budget::BudgetError>;

// a || b() over checked answers: b is asked only when a answers false, and
// the first stop is the answer.
template <class B>
CheckedShape or_else(CheckedShape a, B&& b) {
  // Returns both a stop and a true answer at once; the caller must still look at the error before
  // the value.
  if (!a || *a) return a;
  return b();
}

CheckedShape is_or_arithmetic_in(ExprId e, ExprId k, const ExprPool& pool) {
  // The bare index is accepted without a walk.
  if (e == k) return true;
  return is_polynomial_in(e, k, pool);
}

// The infinity symbol itself is recognised by name; other bounds are searched for an infinity
// inside them, and that search can stop on the budget.
CheckedShape is_infinite_bound(ExprId b, const ExprPool& pool) {
  const ExprData& n = pool.node(b);
  if (n.kind() == Kind::Symbol && n.name() == kInfinityName) return true;
  return contains_infinity(b, pool);
}

CheckedShape either_bound_infinite(ExprId lo, ExprId hi, const ExprPool& pool) {
  // The upper bound is looked at only when the lower one proved finite, which also saves its walk.
  return or_else(is_infinite_bound(lo, pool), [&] { return is_infinite_bound(hi, pool); });
}

// A bound as the theorem writes it: a number, or a symbol's identifier.
std::optional<SumBound> theorem_bound(const PointValue& p) {
  if (const int64_t* n = std::get_if<int64_t>(&p)) return SumBound{*n};
  // The check is made on the converted identifier, since that is the name the theorem will
  // declare.
  auto id = identifier(std::get<std::string>(p));
  // A bound named like a library constant would not be a variable.
  if (!id || is_library_name(*id)) return std::nullopt;
  return SumBound{*id};
}

}  // namespace

// Writes two examples: the one-step identity for every natural k, then its sum over range n, which
// telescopes to G n - G 0. `ft` must be written in k and `gt` in t, as the quantifier and the
// lambda bind those names. Both hold k unrestricted, so a summand that needs k ≠ 0 does not belong
// here.
std::string gosper_identity_text(std::string_view gt, std::string_view ft, std::string_view index, bool pow_succ) {
  const std::string g(gt), f(ft), i(index);
  const std::string lam = "(fun t : \xE2\x84\x95 => " + g + ")";  // ℕ
  std::string out(finset_header());
  out += "-- Gosper antidifference: G(k+1) \xE2\x88\x92 G(k) = F(k)\n";  // −
  out += "example (k" + std::string(kNat) + " :\n";
  out += "    " + lam + " (k + 1) - " + lam + " k = " + f + " := by\n";
  // `pow_succ` splits b ^ (k + 1) into b ^ k * b, so that ring can work with the single power b ^
  // k.
  out += pow_succ ? "  simp\n  try rw [pow_succ]\n  ring\n" : "  simp\n  ring\n";
  out += "\n";
  out += "-- The difference telescopes on Finset.range.\n";
  out += "example (n" + std::string(kNat) + " :\n";
  out += "    \xE2\x88\x91 " + i + " \xE2\x88\x88 range n, " + f + " = " + lam + " n - " + lam + " 0 := by\n";  // ∑ ∈
  out += "  let G : \xE2\x84\x95 \xE2\x86\x92 \xE2\x84\x9D := fun t => " + g + "\n";
  out += "  have h\xCE\x94 : \xE2\x88\x80 k : \xE2\x84\x95, G (k + 1) - G k = " + f + " := by\n";
  out += pow_succ ? "    intro k\n    simp [G, pow_succ]\n    ring\n" : "    intro k\n    simp [G]\n    ring\n";
  out += "  calc\n";
  out += "    \xE2\x88\x91 " + i + " \xE2\x88\x88 range n, " + f + "\n";
  out += "        = \xE2\x88\x91 k \xE2\x88\x88 range n, (G (k + 1) - G k) := sum_congr rfl fun k _ => (h\xCE\x94 k).symm\n";
  out += "    _ = G n - G 0 := sum_range_sub G n\n";
  out += "    _ = " + lam + " n - " + lam + " 0 := by simp [G]\n";
  return out;
}

// An empty string means no certificate and an error means a budget stop. The shape tests on
// summand and antidifference come first, then their texts, then the bounds and finally the value;
// each later stage relies on what the earlier ones refused.
CheckedText sum_certificate(const SumCertificateInput& sum, ExprPool& pool) {
  const ExprId f = sum.summand, k = sum.index, s = sum.antidifference;
  if (pool.kind(k) != Kind::Symbol) return std::string();
  const CheckedShape arithmetic = is_or_arithmetic_in(f, k, pool);
  if (!arithmetic) return std::unexpected(arithmetic.error());
  if (!*arithmetic) return std::string();
  const CheckedShape antidifference_arithmetic = is_or_arithmetic_in(s, k, pool);
  if (!antidifference_arithmetic) return std::unexpected(antidifference_arithmetic.error());
  if (!*antidifference_arithmetic) return std::string();
  // One denominator holding the index, in either expression, is enough to need k ≠ 0 in the proof.
  const CheckedShape in_denominators =
      or_else(in_denominator(f, k, pool), [&] { return in_denominator(s, k, pool); });
  if (!in_denominators) return std::unexpected(in_denominators.error());
  const bool reciprocal = *in_denominators;
  const CheckedShape in_exponents = or_else(in_exponent(f, k, pool), [&] { return in_exponent(s, k, pool); });
  if (!in_exponents) return std::unexpected(in_exponents.error());
  bool pow_succ = false;
  if (*in_exponents) {
    // The proof steps handle either denominators or exponentials of the index, not both together,
    // so the mixture is refused. From here on `reciprocal` and `pow_succ` are never both true.
    if (reciprocal) return std::string();
    // Both exponentials need integer bases greater than 1: the first "no"
    // (or stop) ends the test.
    CheckedShape bases = integer_base_exponentials(f, k, pool);
    if (bases && *bases) bases = integer_base_exponentials(s, k, pool);
    if (!bases) return std::unexpected(bases.error());
    if (!*bases) return std::string();
    pow_succ = true;
  }
  // The antidifference is written in t, the argument of G in the proof, and the summand in k, the
  // variable of the identity and the sum.
  const CheckedTerm gt = real_term_or_variable(s, k, "t", pool);
  if (!gt) return std::unexpected(gt.error());
  const CheckedTerm ft = real_term_or_variable(f, k, "k", pool);
  if (!ft) return std::unexpected(ft.error());
  if (!*gt || !*ft) return std::string();
  // A summand without the index, such as a constant, leaves the sum's variable unused; the
  // underscore marks that for Lean.
  const std::string index = pool.contains_free(f, k) ? "k" : "_k";
  if (!sum.definite) {
    // The indefinite text claims the identity for every natural k, 0 included, which a denominator
    // in the index rules out.
    if (reciprocal) return std::string();
    return withheld_unless_proof(gosper_identity_text(**gt, **ft, index, pow_succ));
  }
  const CheckedShape infinite = either_bound_infinite(sum.lo, sum.hi, pool);
  if (!infinite) return std::unexpected(infinite.error());
  if (*infinite) return std::string();
  auto lo_p = finite_limit_point(sum.lo, k, pool);
  auto hi_p = finite_limit_point(sum.hi, k, pool);
  if (!lo_p || !hi_p) return {};
  const int64_t* lo = std::get_if<int64_t>(&*lo_p);
  // The lower bound must be a number, since no telescoping step exists for a symbolic one.
  if (!lo) return {};
  const int64_t* hi_n = std::get_if<int64_t>(&*hi_p);
  // Under a symbolic upper bound the step is proved for lo = 0 and lo = 1 only; lo = 2 up to n
  // ends here.
  if (!hi_n && *lo != 0 && *lo != 1) return {};
  // For lo = 5 and hi = 2 the range is empty and Lean's sum is 0, while the telescoped side would
  // be G 3 - G 5. Equal bounds pass and give one term.
  if (hi_n && *lo > *hi_n) return {};
  // A range from 0 contains k = 0, so the proof could not derive k ≠ 0.
  if (*lo == 0 && reciprocal) return {};
  if (!sum.value) return {};
  const ExprId v = *sum.value;
  if (v == k) return std::string();
  const CheckedShape polynomial =
      is_polynomial_avoiding(v, hi_n ? std::nullopt : std::optional<ExprId>(sum.hi), k, pool);
  if (!polynomial) return std::unexpected(polynomial.error());
  if (!*polynomial) return std::string();
  auto hi_b = theorem_bound(*hi_p);
  if (!hi_b) return {};
  std::optional<std::string> value_text;
  if (hi_n) {
    value_text = expr_to_lean(v, pool);
  } else {
    // The theorem declares a symbolic hi as a natural number, so the value must mention it as the
    // cast "(n : ℝ)". The std::get holds because theorem_bound turns a name into a name, and hi_n
    // is null here.
    CheckedTerm term = real_term_or_variable(v, sum.hi, std::get<std::string>(*hi_b), pool);
    if (!term) return std::unexpected(std::move(term.error()));
    value_text = std::move(*term);
  }
  if (!value_text) return {};
  // `reciprocal` is passed as `in_range`: the identity is then claimed just for k in the range,
  // where lo ≥ 1 gives k ≠ 0.
  return withheld_unless_proof(
      telescoping_sum_theorem(**gt, **ft, *value_text, index, SumBound{*lo}, *hi_b, reciprocal, pow_succ));
}

CheckedText product_certificate(ExprId factor, ExprId index, ExprId lo, ExprId hi, ExprPool& pool) {
  // Covers the product of the index itself and nothing else; bounds equal to the index are refused
  // because the index is bound inside the product.
  if (factor != index || lo == index || hi == index) return std::string();
  const CheckedShape infinite = either_bound_infinite(lo, hi, pool);
  if (!infinite) return std::unexpected(infinite.error());
  if (*infinite) return std::string();
  auto lo_p = limit_point(lo, pool);
  // The factorial lemma starts at 1, so any other lower bound has no certificate.
  if (!lo_p || *lo_p != PointValue{int64_t{1}}) return {};
  auto hi_p = limit_point(hi, pool);
  if (!hi_p) return {};
  std::string head, n;
  if (const int64_t* h = std::get_if<int64_t>(&*hi_p)) {
    if (*h == 0) return {};
    head = "example";
    n = std::to_string(*h);
  } else {
    auto q = identifier(std::get<std::string>(*hi_p));
    if (!q || is_library_name(*q)) return {};
    // A symbolic bound becomes a natural-number parameter of the example; a numeric one needs
    // none. With hi = 5 the statement ends in ", k = Nat.factorial 5".
    head = "example (" + *q + std::string(kNat);
    n = *q;
  }
  std::string out(finset_header());
  out += "-- \xE2\x88\x8F_{k=1}^{n} k = n!  (Mathlib Finset.prod_Ico_id_eq_factorial)\n";  // ∏
  out += head + " : \xE2\x88\x8F k \xE2\x88\x88 Icc (1" + std::string(kNat) + " " + n + ", k = Nat.factorial " + n +
         " := by\n";
  // The rewrite turns Icc 1 n into the half-open interval up to the successor of n, the form in
  // which the lemma states its product.
  out += "  rw [\xE2\x86\x90 Nat.Ico_succ_right]\n";  // ←
  out += "  exact prod_Ico_id_eq_factorial " + n + "\n";
  return withheld_unless_proof(std::move(out));
}

}  // namespace tessaryn::lean
