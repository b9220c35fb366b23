/*
 * Assembles Lean proof text for one derivation step at a time, pairing each tactic with binders
 * whose names (hx, hne) the text refers to. The simplifier side runs its stages in a fixed order,
 * and an early stage can end the search with no tactic before the name table is read. The
 * differentiation side dispatches on the rule name to branches that match shapes; sums and
 * unmatched products go to a generic choice that tries the weakest hypothesis first. Expressions
 * are compared by pool id throughout. Nothing is proved here, so a hypothesis renamed in a binder
 * must be renamed in its tactic as well.
 */
#include "lean/tactics.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <vector>

#include "lean/names.h"
#include "lean/positive_names.h"
#include "lean/render.h"
#include "lean/walkers.h"

namespace tessaryn::lean {

namespace {

constexpr std::string_view kNe = " \xE2\x89\xA0 0";      // " ≠ 0"

// Joins the parts with a newline between them and none at the end: {"by", "    ring"} gives "by",
// a line break, then "    ring". The parts carry their own indentation, which Lean needs to see
// the lines as one tactic block.
std::string lines(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) {
    if (!out.empty()) out += '\n';
    out += p;
  }
  return out;
}

// Writes one `simp only` call over the lemmas, then each entry of `after` on its own line at the
// same four-space indent, so that Lean reads them as successive tactics of one block. The text is
// never empty when the loop starts, hence the flag for the first comma instead of the emptiness
// test used in `lines`.
std::string simp_tactic(std::initializer_list<std::string_view> lemmas, std::initializer_list<std::string_view> after) {
  std::string out = "by\n    simp (config := { maxDischargeDepth := 8 }) only [";
  bool first = true;
  for (std::string_view l : lemmas) {
    if (!first) out += ", ";
    first = false;
    out += l;
  }
  out += "]";
  for (std::string_view a : after) {
    out += "\n    ";
    out += a;
  }
  return out;
}

// The binder of a variable and its hypothesis hx: non-zero or positive.
std::string nonzero_hypotheses(const std::string& x) {
  // The name hx is a contract with the tactics used beside this binder: `reciprocal_simp_tactic`
  // and `reciprocal_power_tactic` write hx literally where a proof of x ≠ 0 is wanted.
  return "(" + x + std::string(kReal) + " (hx : " + x + std::string(kNe) + ")";
}
// Here hx proves 0 < x, so tactics paired with this binder write hx.ne' to obtain x ≠ 0. Swapping
// the two binder functions would leave the tactic with a hypothesis of the wrong type.
std::string positive_hypotheses(const std::string& x) {
  return "(" + x + std::string(kReal) + " (hx : 0 < " + x + ")";
}

}  // namespace

// `deriv_add`, `deriv_mul` and the like apply only once simp has shown that the parts are
// differentiable, which is why the differentiability lemmas stand in the same list. The closing
// `ring` is under `try` because simp may already have closed the goal. The text is built once in a
// static, so the returned view stays valid for later callers.
std::string_view polynomial_simp_tactic() {
  static const std::string text = simp_tactic(
      {"deriv_add", "deriv_mul", "deriv_pow", "deriv_const", "deriv_id''", "Real.deriv_sin", "Real.deriv_cos",
       "Real.deriv_exp", "Real.deriv_sinh", "Real.deriv_cosh", "differentiableAt_pow", "differentiableAt_id'",
       "differentiableAt_const", "Real.differentiableAt_sin", "Real.differentiableAt_cos", "Real.differentiableAt_exp",
       "Real.differentiableAt_sinh", "Real.differentiableAt_cosh", "DifferentiableAt.add", "DifferentiableAt.mul",
       "DifferentiableAt.pow"},
      {"try ring"});
  return text;
}

// The entry `differentiableAt_inv.mpr hx` ties this text to a binder hx : x ≠ 0, and `field_simp`
// uses the same hx to clear the denominators. Without that binder the proof does not elaborate.
std::string_view reciprocal_simp_tactic() {
  static const std::string text = simp_tactic(
      {"deriv_add", "deriv_mul", "deriv_pow", "deriv_pow''", "deriv_const", "deriv_id''", "deriv_inv",
       "differentiableAt_pow", "differentiableAt_id'", "differentiableAt_const", "DifferentiableAt.add",
       "DifferentiableAt.mul", "DifferentiableAt.pow", "differentiableAt_inv.mpr hx"},
      {"field_simp [hx]", "try ring"});
  return text;
}

// The log and sqrt lemmas are specialised to hx.ne', so simp can use them only at x itself, not at
// an inner expression. They need hx : 0 < x from `positive_hypotheses`; the x ≠ 0 of the
// reciprocal tactic has no ne' of this kind.
std::string_view extended_simp_tactic() {
  static const std::string text = simp_tactic(
      {"deriv_add", "deriv_mul", "deriv_pow", "deriv_const", "deriv_id''", "Real.deriv_sin", "Real.deriv_cos",
       "Real.deriv_exp", "Real.deriv_sinh", "Real.deriv_cosh", "(Real.hasDerivAt_log hx.ne').deriv",
       "(Real.hasDerivAt_sqrt hx.ne').deriv", "differentiableAt_pow", "differentiableAt_id'", "differentiableAt_const",
       "Real.differentiableAt_sin", "Real.differentiableAt_cos", "Real.differentiableAt_exp",
       "Real.differentiableAt_sinh", "Real.differentiableAt_cosh", "Real.differentiableAt_log hx.ne'",
       "(Real.hasDerivAt_sqrt hx.ne').differentiableAt", "DifferentiableAt.add", "DifferentiableAt.mul",
       "DifferentiableAt.pow"},
      {"try field_simp [hx.ne']", "try ring", "try tauto"});
  return text;
}

// --- simplifier steps ------------------------------------------------------------

std::string_view rule_table_tactic(std::string_view rule) {
  // An entry "by sorry" is a marker and not a proof: `tactic_for_rule` searches the text for that
  // word and then answers nothing. Several marked rules, such as log_of_product and
  // abs_of_positive, can still be proved by the positivity stage, which runs before this table is
  // read.
  static const std::unordered_map<std::string_view, std::string_view> kTable = {
      {"mul_one", "by simp [mul_one]"},
      {"pow_one", "by simp [pow_one]"},
      {"sin_neg", "by simp [Real.sin_neg]"},
      {"cos_neg", "by simp [Real.cos_neg]"},
      {"int_sin", "by sorry"},
      {"int_cos", "by sorry"},
      {"int_exp", "by sorry"},
      {"add_zero", "by simp [add_zero]"},
      {"mul_zero", "by simp [mul_zero]"},
      {"pow_zero", "by simp [pow_zero]"},
      {"sum_rule", "by ring"},
      {"log_rule", "by sorry"},
      {"const_fold", "by ring"},
      {"log_of_exp", "by simp [Real.log_exp]"},
      {"exp_of_log", "by sorry"},
      {"log_of_pow", "by simp [Real.log_pow]"},
      {"power_rule", "by ring"},
      {"expand_mul", "by ring"},
      {"tan_expand", "by rw [Real.tan_eq_sin_div_cos, div_eq_mul_inv]"},
      {"sum_of_logs", "by sorry"},
      {"flatten_mul", "by ring"},
      {"flatten_add", "by ring"},
      {"constant_rule", "by ring"},
      {"log_of_product", "by sorry"},
      {"abs_of_positive", "by sorry"},
      {"log_of_quotient", "by sorry"},
      {"product_of_exps", "by simp only [\xE2\x86\x90 Real.exp_add]"},  // ←
      {"canonical_order", "by ring"},
      {"collect_add_terms", "by ring"},
      {"expand_polynomial", "by ring"},
      {"sin_sq_plus_cos_sq", "by simp [Real.sin_sq_add_cos_sq, Real.cos_sq_add_sin_sq]"},
      {"collect_mul_factors", "by ring"},
      {"constant_multiple_rule", "by ring"},
      {"log_of_product_positive", "by sorry"},
  };
  auto it = kTable.find(rule);
  // An unlisted name still gets a tactic, so a new simplifier rule that has no proof must be
  // entered with the marker. `static_derivative_tactic` does the opposite and answers nothing for
  // unknown names.
  return it == kTable.end() ? std::string_view("by ring_nf; simp") : it->second;
}

namespace {

// Stage 1: 2·sin(u)·cos(u) = sin(2u).
std::optional<StepTactic> double_angle(const RewriteStep& step, const ExprPool& pool) {
  // The first one-argument sine among the factors supplies u. For u = x the text commutes x * 2
  // into 2 * x, the form that `Real.sin_two_mul` rewrites, and leaves the rest to `ring`. The
  // identity holds for all reals, so no hypothesis is attached.
  const std::optional<std::vector<ExprId>> factors = mul_operands(step.before, pool);
  if (!factors) return std::nullopt;
  for (ExprId f : *factors) {
    const ExprData& fn = pool.node(f);
    if (fn.kind() == Kind::Func && fn.name() == "sin" && fn.args().size() == 1)
      return StepTactic{std::nullopt,
                        "by rw [mul_comm (" + expr_to_lean(fn.args()[0], pool) +
                            " : \xE2\x84\x9D) (2 : \xE2\x84\x9D), Real.sin_two_mul]; ring"};
  }
  return std::nullopt;
}

// The hypothesis that b is non-zero, for a symbol x or sin, cos, exp of a
// symbol.
std::optional<std::string> nonzero_base_hypotheses(ExprId b, const ExprPool& pool) {
  // The hypothesis is called hne because `reciprocal_cancellation` passes that name to
  // `field_simp`. For a function base it speaks of the value, as in Real.sin x ≠ 0, and not of x.
  // A base of another shape, such as a sum, gives nothing, and the caller then withholds the
  // tactic.
  const ExprData& n = pool.node(b);
  if (n.kind() == Kind::Symbol) {
    auto x = identifier(n.name());
    if (!x) return std::nullopt;
    return "(" + *x + std::string(kReal) + " (hne : " + *x + std::string(kNe) + ")";
  }
  if (auto fs = function_of_symbol(b, pool); fs && (fs->first == "sin" || fs->first == "cos" || fs->first == "exp")) {
    auto x = identifier(fs->second);
    if (!x) return std::nullopt;
    return "(" + *x + std::string(kReal) + " (hne : Real." + fs->first + " " + *x + std::string(kNe) + ")";
  }
  return std::nullopt;
}

// Stage 2: b^k1 · b^k2 = b^(k1 + k2) with a negative exponent. Nothing when
// the stage does not apply; a decided answer (possibly no tactic) otherwise.
std::optional<std::optional<StepTactic>> reciprocal_cancellation(const RewriteStep& step, ExprPool& pool) {
  const ExprData& b = pool.node(step.before);
  if (b.kind() != Kind::Mul || b.args().size() != 2) return std::nullopt;
  const auto [b1, k1] = as_power(b.args()[0], pool);
  const auto [b2, k2] = as_power(b.args()[1], pool);
  // Both factors must share one base id and at least one exponent must be negative. With two
  // non-negative exponents the identity needs no x ≠ 0, so the step is left to the later stages.
  if (b1 != b2 || (k1 >= 0 && k2 >= 0)) return std::nullopt;
  int64_t m = 0;
  // An exponent sum outside int64_t leaves the stage undecided instead of comparing the result
  // with a wrapped exponent.
  if (__builtin_add_overflow(k1, k2, &m)) return std::nullopt;
  bool recognised = false;
  // The result must be exactly the power that the exponents predict. For x^3 · x^-1, m is 2 and
  // only x^2 is accepted; for x^3 · x^-2, m is 1 and either x or an explicit x^1 will do; for x ·
  // x^-1, m is 0 and the result must be the Integer 1. Interning makes the id comparison a
  // comparison of structure.
  if (m == 0) recognised = step.after == pool.integer_i64(1);
  else if (m == 1) recognised = step.after == b1 || step.after == pool.pow(b1, pool.integer_i64(1));
  else recognised = step.after == pool.pow(b1, pool.integer_i64(m));
  if (!recognised) return std::nullopt;
  auto hyp = nonzero_base_hypotheses(b1, pool);
  // This returns a filled outer optional around an empty inner one: the stage applies but has no
  // proof. A plain nullopt would mean "not decided" and let the step run on to the name table,
  // which could answer without the needed hypothesis.
  if (!hyp) return std::optional<StepTactic>{};
  // With m = 0 `field_simp` is expected to finish the goal, and a `ring` after it would fail for
  // want of a goal. Otherwise powers of the base remain and `ring` matches them.
  return std::optional<StepTactic>{StepTactic{*hyp, m == 0 ? "by field_simp [hne]" : "by\n    field_simp [hne]\n    ring"}};
}

// Stage 3: (x^-1)^-1 = x.
std::optional<StepTactic> double_reciprocal(const RewriteStep& step, ExprPool& pool) {
  auto x = double_reciprocal_base(step.before, pool);
  if (!x) return std::nullopt;
  if (step.after != *x && step.after != pool.pow(*x, pool.integer_i64(1))) return std::nullopt;
  // No hypothesis is needed even at x = 0, because Mathlib defines the inverse of zero as zero, so
  // `inv_inv` holds for every real.
  return StepTactic{std::nullopt, "by simp [inv_inv]"};
}

// The exponents of each non-numeric base among the factors, by base id.
std::map<ExprId, std::vector<int64_t>> exponent_map(ExprId e, const ExprPool& pool) {
  std::map<ExprId, std::vector<int64_t>> out;
  // A base that occurs more than once keeps all its exponents: x · x^-2 records 1 and -2 under x.
  // Numeric bases are left out, since whether a number is zero needs no hypothesis.
  for (ExprId f : product_factors(e, pool)) {
    const auto [base, k] = as_power(f, pool);
    const Kind bk = pool.kind(base);
    if (bk == Kind::Integer || bk == Kind::Rational || bk == Kind::Float) continue;
    out[base].push_back(k);
  }
  return out;
}

// The list must not be empty, as the minimum is dereferenced at once. `exponent_map` creates an
// entry only when it pushes an exponent, so its lists qualify.
int64_t smallest(const std::vector<int64_t>& ks) { return *std::min_element(ks.begin(), ks.end()); }

// Stage 4: a product of three or more factors may not lose a reciprocal
// (the identity would then need a base to be non-zero that no hypothesis
// states). True when the step passes.
bool keeps_reciprocals(const RewriteStep& step, const ExprPool& pool) {
  const ExprData& b = pool.node(step.before);
  if (b.kind() != Kind::Mul || b.args().size() < 3) return true;
  const auto before = exponent_map(step.before, pool);
  const auto after = exponent_map(step.after, pool);
  for (const auto& [base, ks] : before) {
    const int64_t kb = smallest(ks);
    if (kb >= 0) continue;
    // A base that survives must keep an exponent at least as negative as before. Going from x^-2 ·
    // y · z to x^-1 · y · z compares -1 with -2 and fails the step.
    if (auto it = after.find(base); it != after.end()) {
      if (smallest(it->second) > kb) return false;
      continue;
    }
    // A base that vanished is accepted only if the result has a base not seen before with a
    // negative exponent, as when x^-1 and y^-1 merge into a power -1 of x · y. If no such base
    // exists, the reciprocal was cancelled and the step is vetoed.
    bool new_reciprocal = false;
    for (const auto& [abase, aks] : after)
      if (!before.contains(abase) && smallest(aks) < 0) new_reciprocal = true;
    if (!new_reciprocal) return false;
  }
  return true;
}

// Stage 5: the logarithm and absolute-value rules under positivity of
// symbols. Nothing when the stage does not decide.
std::optional<StepTactic> positive_side_conditions(const RewriteStep& step, const ExprPool& pool) {
  if (step.side_conditions.empty()) return std::nullopt;
  auto names = positive_symbol_names(step.side_conditions, pool);
  if (!names) return std::nullopt;
  // The two lists run in parallel: hyps[i] names the proof that ids[i] is positive. One name that
  // has no Lean identifier leaves the whole stage undecided, as a partial binder list would not
  // state every condition.
  std::vector<std::string> ids, hyps;
  for (const std::string& n : *names) {
    auto id = identifier(n);
    auto h = prefixed_identifier("h", n);
    if (!id || !h) return std::nullopt;
    ids.push_back(*id);
    hyps.push_back(*h);
  }
  std::string tactic;
  const std::string_view rule = step.rule;
  // The number of symbols is tested with the rule because the texts index hyps directly. Log rules
  // use `ne_of_gt` to turn positivity into the non-zero proofs that `Real.log_mul` asks for, in
  // the order of the names. The quotient is handled as x times the inverse of y, hence
  // `inv_ne_zero` and `Real.log_inv`. With three symbols, log_of_product matches no case here,
  // then meets its marker in the name table and gets no tactic.
  if (ids.size() == 1 && rule == "abs_of_positive") tactic = "by rw [abs_of_pos " + hyps[0] + "]";
  else if (ids.size() == 1 && rule == "exp_of_log") tactic = "by rw [Real.exp_log " + hyps[0] + "]";
  else if (ids.size() == 2 && (rule == "sum_of_logs" || rule == "log_of_product" || rule == "log_of_product_positive"))
    tactic = "by rw [Real.log_mul (ne_of_gt " + hyps[0] + ") (ne_of_gt " + hyps[1] + ")]";
  else if (ids.size() == 2 && rule == "log_of_quotient")
    tactic = "by rw [Real.log_mul (ne_of_gt " + hyps[0] + ") (inv_ne_zero (ne_of_gt " + hyps[1] +
             ")), Real.log_inv]; ring";
  else return std::nullopt;
  // All variables are bound before any hypothesis. Two symbols x and y give the binders of x and y
  // first, then 0 < x and 0 < y.
  std::string binders;
  for (const std::string& id : ids) binders += (binders.empty() ? "(" : " (") + id + std::string(kReal);
  for (std::size_t i = 0; i < ids.size(); ++i) binders += " (" + hyps[i] + " : 0 < " + ids[i] + ")";
  return StepTactic{binders, tactic, true};
}

}  // namespace

// The order of the stages carries meaning. The double angle returns its own answer even when that
// is empty, so it never reaches the table's default, and the reciprocal veto stands before the
// positivity stage and the table because neither of them looks for a cancelled base.
std::optional<StepTactic> tactic_for_rule(const RewriteStep& step, ExprPool& pool) {
  if (step.rule == "sin_double_angle") return double_angle(step, pool);
  // A decided answer is returned as it is, including "no tactic"; only an undecided stage lets the
  // search go on.
  if (auto decided = reciprocal_cancellation(step, pool)) return *decided;
  if (auto t = double_reciprocal(step, pool)) return t;
  if (!keeps_reciprocals(step, pool)) return std::nullopt;
  if (auto t = positive_side_conditions(step, pool)) return t;
  const std::string_view tactic = rule_table_tactic(step.rule);
  if (tactic.find("sorry") != std::string_view::npos) return std::nullopt;
  return StepTactic{std::nullopt, std::string(tactic)};
}

// --- differentiation steps ----------------------------------------------------------

std::optional<std::string_view> static_derivative_tactic(std::string_view rule) {
  if (rule == "sum_rule" || rule == "product_rule" || rule == "diff_univariate_poly") return polynomial_simp_tactic();
  // `sin_cos_exp_branch` and `power_branch` dereference the result of this function without a
  // test, so the entries for diff_sin, diff_cos, diff_exp and the three power rules must stay in
  // the table.
  static const std::unordered_map<std::string_view, std::string_view> kTable = {
      {"diff_sin", "by simp [Real.deriv_sin, one_mul, mul_one]"},
      {"diff_cos", "by simp [Real.deriv_cos, one_mul, mul_one]"},
      {"diff_exp", "by simp [Real.deriv_exp, one_mul, mul_one]"},
      {"diff_log", "by simp [Real.deriv_log, one_mul, mul_one]"},
      {"diff_const", "by simp [deriv_const]"},
      {"power_rule", "by simp [deriv_pow, deriv_mul]; try ring"},
      {"diff_identity", "by simp [deriv_id]"},
      {"power_rule_n1", "by simp [deriv_pow, deriv_mul]; try ring"},
      {"power_rule_n0", "by simp [deriv_const]"},
  };
  auto it = kTable.find(rule);
  if (it == kTable.end()) return std::nullopt;
  return it->second;
}

namespace {

// The name of an elementary function (sin, cos, exp) of x itself.
std::optional<std::string> elementary_of_var(ExprId f, ExprId var, const ExprPool& pool) {
  if (!is_application_to(f, pool, var)) return std::nullopt;
  const std::string_view name = pool.node(f).name();
  if (name == "sin" || name == "cos" || name == "exp") return std::string(name);
  return std::nullopt;
}

StepTactic fixed(std::string_view tactic) { return StepTactic{std::nullopt, std::string(tactic)}; }

std::optional<StepTactic> sin_cos_exp_branch(const RewriteStep& step, std::string_view w, ExprId var,
                                             const ExprPool& pool) {
  // For f(x) itself the table's one-line simp proof is enough. For another argument u the branch
  // needs a term proving the derivative of u; it tries the power lemma first, then the general
  // inner term, and answers nothing if both fail.
  if (is_application_to(step.before, pool, var)) return fixed(*static_derivative_tactic(step.rule));
  const ExprData& n = pool.node(step.before);
  if (n.kind() != Kind::Func || n.args().size() != 1) return std::nullopt;
  const ExprId u = n.args()[0];
  auto t = pow_deriv_lemma(u, pool, var, var_name(var, pool));
  if (!t) t = inner_derivative_term(u, pool, var);
  if (!t) return std::nullopt;
  // The word w is used as a Lean method name: hg.sin is the chain rule for the sine applied to the
  // inner derivative hg. `push_cast` is under `try` because there may be no cast to move.
  return fixed(lines({"by", "    have hg := " + *t, "    rw [(hg." + std::string(w) + ").deriv]", "    try push_cast",
                      "    ring"}));
}

CheckedTactic power_branch(const RewriteStep& step, ExprId var, const ExprPool& pool) {
  const ExprData& n = pool.node(step.before);
  if (n.kind() == Kind::Pow && n.base() == var) {
    // The final false excludes the extended fragment, the one that `generic_derivative_tactic`
    // tests with true. A stop is handed up as an error, so that running out of budget is not taken
    // for "not in the fragment".
    const std::expected<bool, budget::BudgetError> fragment = is_certifiable_fragment(step.before, pool, var, false);
    if (!fragment) return std::unexpected(fragment.error());
    if (*fragment) return fixed(*static_derivative_tactic(step.rule));
  }
  // power_rule_n1 and power_rule_n0 have only the table proof above. Only power_rule goes on,
  // first to negative powers of x, then to powers of sin, cos or exp of x.
  if (step.rule != "power_rule") return std::nullopt;
  if (auto t = reciprocal_power_tactic(step.before, var, pool)) return t;
  return function_power_tactic(step.before, var, pool);
}

CheckedTactic product_branch(const RewriteStep& step, ExprId var, const ExprPool& pool) {
  const ExprData& n = pool.node(step.before);
  const std::string x = var_name(var, pool);
  if (n.kind() == Kind::Mul && n.args().size() == 2) {
    // A quotient f·g^-1 of two elementary functions of x (the second factor
    // is tried as the reciprocal first).
    const ExprId a = n.args()[0], b = n.args()[1];
    std::optional<ExprId> recip, other;
    bool recip_second = false;
    // `recip_second` keeps the written order of the factors, since the rewrite must meet the
    // product as it stands in the goal: sin(x) · cos(x)^-1 uses hf.mul hg, and cos(x)^-1 · sin(x)
    // uses hg.mul hf.
    if (auto g = reciprocal_base(b, pool)) recip = g, other = a, recip_second = true;
    else if (auto g2 = reciprocal_base(a, pool)) recip = g2, other = b;
    if (recip) {
      auto f_name = elementary_of_var(*other, var, pool);
      auto g_name = elementary_of_var(*recip, var, pool);
      // If either part is not sin, cos or exp of x, as in x · sin(x)^-1, nothing is returned here
      // and the remaining patterns are still tried.
      if (f_name && g_name) {
        const std::string hyp = "(" + x + std::string(kReal) + " (hne : Real." + *g_name + " " + x + std::string(kNe) + ")";
        const std::string p = recip_second ? "hf.mul hg" : "hg.mul hf";
        return StepTactic{hyp, lines({"by", "    have hf := " + *elementary_lemma(*f_name) + " " + x,
                                      "    have hg := (" + *elementary_lemma(*g_name) + " " + x + ").inv hne",
                                      "    rw [(" + p + ").deriv]", "    field_simp [hne]", "    try ring"})};
      }
    }
    // A number times sin, cos or exp of an affine argument other than x.
    if (auto split = split_number_factor(step.before, pool)) {
      const ExprData& g = pool.node(split->other);
      if (g.kind() == Kind::Func && g.args().size() == 1 && g.args()[0] != var &&
          (g.name() == "sin" || g.name() == "cos" || g.name() == "exp")) {
        if (auto a_term = affine_derivative_term(g.args()[0], pool, var)) {
          const std::string c = *number_text(split->number, pool);
          // The side of the number selects the lemma: 2 · sin(3x) needs const_mul 2, and sin(3x) ·
          // 2 needs mul_const 2. The wrong one states the derivative of a differently ordered
          // product, which the rewrite would not find.
          const std::string m = (split->number_first ? "const_mul " : "mul_const ") + c;
          return fixed(lines({"by", "    have hg := " + *a_term,
                              "    rw [((hg." + std::string(g.name()) + ")." + m + ").deriv]", "    try push_cast",
                              "    ring"}));
        }
      }
    }
  }
  return generic_derivative_tactic(step.before, var, pool);
}

std::optional<StepTactic> registered_primitive_branch(const RewriteStep& step, ExprId var, const ExprPool& pool) {
  if (!is_application_to(step.before, pool, var)) return std::nullopt;
  const std::string_view f = pool.node(step.before).name();
  const std::string x = var_name(var, pool);
  // Mathlib gives the derivative of tan as 1 / cos², while the step is stated through 1 + tan².
  // hinv equates the inverse of 1 + tan² with cos², hsq inverts that equation, and after the
  // rewrite both sides speak of cos² for `ring` to close. All of it rests on cos x ≠ 0.
  if (f == "tan")
    return StepTactic{"(" + x + std::string(kReal) + " (hne : Real.cos " + x + std::string(kNe) + ")",
                      lines({"by", "    have hderiv := (Real.hasDerivAt_tan hne).deriv",
                             "    have hinv : (1 + Real.tan " + x + " ^ 2)\xE2\x81\xBB\xC2\xB9 = Real.cos " + x +
                                 " ^ 2 := Real.inv_one_add_tan_sq hne",
                             "    have hsq : 1 + Real.tan " + x + " ^ 2 = (Real.cos " + x +
                                 " ^ 2)\xE2\x81\xBB\xC2\xB9 := by rw [\xE2\x86\x90 hinv, inv_inv]",
                             "    rw [hderiv, one_div, hsq]", "    ring"})};
  if (f == "sinh") return fixed("by simp [Real.deriv_sinh, one_mul, mul_one]");
  if (f == "cosh") return fixed("by simp [Real.deriv_cosh, one_mul, mul_one]");
  if (f == "atan") return fixed(lines({"by", "    rw [(Real.hasDerivAt_arctan' " + x + ").deriv]", "    ring"}));
  // One hypothesis holds both bounds: hx.1.ne' yields x ≠ -1 and hx.2.ne yields x ≠ 1, the two
  // arguments of the arcsin lemma.
  if (f == "asin")
    return StepTactic{"(" + x + std::string(kReal) + " (hx : -1 < " + x + " \xE2\x88\xA7 " + x + " < 1)",  // ∧
                      lines({"by", "    have hderiv := (Real.hasDerivAt_arcsin hx.1.ne' hx.2.ne).deriv",
                             "    rw [hderiv, one_div]", "    ring"})};
  // No hypothesis is attached, because cosh is positive everywhere and the proof derives hne
  // itself. tanh is unfolded to sinh / cosh, differentiated by the quotient rule, and reduced with
  // cosh² - sinh² = 1.
  if (f == "tanh")
    return fixed(lines({"by", "    have hne : Real.cosh " + x + std::string(kNe) + " := (Real.cosh_pos " + x + ").ne'",
                        "    simp only [Real.tanh_eq_sinh_div_cosh]",
                        "    have hderiv := ((Real.hasDerivAt_sinh " + x + ").div (Real.hasDerivAt_cosh " + x +
                            ") hne).deriv",
                        "    rw [hderiv]", "    field_simp [hne]",
                        "    simp [pow_two, sub_eq_add_neg, Real.cosh_sq_sub_sinh_sq]"}));
  return std::nullopt;
}

}  // namespace

CheckedTactic generic_derivative_tactic(ExprId f, ExprId var, const ExprPool& pool) {
  const std::string x = var_name(var, pool);
  const std::expected<bool, budget::BudgetError> polynomial = is_certifiable_fragment(f, pool, var, false);
  if (!polynomial) return std::unexpected(polynomial.error());
  if (*polynomial) return fixed(polynomial_simp_tactic());
  // The walk only ever sets this flag to true, so it must start as false here. It is tested along
  // with the shape, so that an expression without a negative power of x is not given the
  // hypothesis x ≠ 0.
  bool has_reciprocal = false;
  const CheckedShape in_reciprocal = is_polynomial_in_reciprocal(f, var, pool, has_reciprocal);
  if (!in_reciprocal) return std::unexpected(in_reciprocal.error());
  if (*in_reciprocal && has_reciprocal) return StepTactic{nonzero_hypotheses(x), std::string(reciprocal_simp_tactic())};
  const std::expected<bool, budget::BudgetError> extended = is_certifiable_fragment(f, pool, var, true);
  if (!extended) return std::unexpected(extended.error());
  // The extended test comes last because its hypothesis 0 < x is the strongest of the three; an
  // earlier match yields a proof valid for more x.
  if (*extended) return StepTactic{positive_hypotheses(x), std::string(extended_simp_tactic())};
  return std::nullopt;
}

std::optional<StepTactic> reciprocal_power_tactic(ExprId f, ExprId var, const ExprPool& pool) {
  auto k = negative_power_of(f, pool, var);
  if (!k) return std::nullopt;
  const std::string x = var_name(var, pool);
  // Negating through unsigned arithmetic is defined even for the smallest int64_t, where -k would
  // overflow. k = -3 gives m = 3, and the proof then differentiates the third power of the inverse
  // of x.
  const uint64_t m = uint64_t{0} - static_cast<uint64_t>(*k);
  if (m == 1)
    return StepTactic{nonzero_hypotheses(x), lines({"by", "    have h := (hasDerivAt_inv hx).deriv", "    rw [h]",
                                                    "    field_simp [hx]", "    try ring"})};
  return StepTactic{nonzero_hypotheses(x),
                    lines({"by", "    have hinv := hasDerivAt_inv hx", "    rw [(hinv.pow " + std::to_string(m) + ").deriv]",
                           "    field_simp [hx]", "    try ring"})};
}

std::optional<StepTactic> function_power_tactic(ExprId f, ExprId var, const ExprPool& pool) {
  auto parts = integer_power_parts(f, pool);
  if (!parts) return std::nullopt;
  auto g = elementary_of_var(parts->first, var, pool);
  if (!g) return std::nullopt;
  const std::string x = var_name(var, pool);
  const std::string l = *elementary_lemma(*g);
  const int64_t d = parts->second;
  // The derivative of a natural power brings in the exponent as a cast number, which `push_cast`
  // turns into a plain numeral before `ring`. Exponents 0, 1 and those below -1 match neither case
  // and get no tactic.
  if (d >= 2)
    return fixed(lines({"by", "    have hf := " + l + " " + x, "    rw [(hf.pow " + std::to_string(d) + ").deriv]",
                        "    push_cast", "    ring"}));
  if (d == -1)
    return StepTactic{"(" + x + std::string(kReal) + " (hne : Real." + *g + " " + x + std::string(kNe) + ")",
                      lines({"by", "    have hf := " + l + " " + x, "    rw [(hf.inv hne).deriv]", "    ring"})};
  return std::nullopt;
}

CheckedTactic deriv_tactic(const RewriteStep& step, ExprId var, const ExprPool& pool) {
  const std::string_view rule = step.rule;
  if (rule == "diff_sin") return sin_cos_exp_branch(step, "sin", var, pool);
  if (rule == "diff_cos") return sin_cos_exp_branch(step, "cos", var, pool);
  if (rule == "diff_exp") return sin_cos_exp_branch(step, "exp", var, pool);
  // Only the logarithm of x itself is accepted. No positivity is asked for, since Mathlib's
  // `Real.deriv_log` holds for every real, unlike the square root lemma below, which needs x ≠ 0.
  if (rule == "diff_log") {
    if (!is_application_to(step.before, pool, var)) return std::nullopt;
    return fixed("by simp [Real.deriv_log, one_mul, mul_one]");
  }
  if (rule == "diff_sqrt") {
    if (!is_application_to(step.before, pool, var)) return std::nullopt;
    return StepTactic{positive_hypotheses(var_name(var, pool)),
                      lines({"by", "    have h := (Real.hasDerivAt_sqrt hx.ne').deriv", "    rw [h]", "    ring"})};
  }
  if (rule == "power_rule" || rule == "power_rule_n1" || rule == "power_rule_n0") return power_branch(step, var, pool);
  if (rule == "sum_rule" || rule == "diff_univariate_poly") return generic_derivative_tactic(step.before, var, pool);
  if (rule == "product_rule") return product_branch(step, var, pool);
  if (rule == "diff_primitive_registry") return registered_primitive_branch(step, var, pool);
  // Of the names in the fixed table only diff_const and diff_identity reach this line, as the
  // others are dispatched above. A rule that the table does not list ends with no tactic.
  if (auto t = static_derivative_tactic(rule)) return fixed(*t);
  return std::nullopt;
}

}  // namespace tessaryn::lean
