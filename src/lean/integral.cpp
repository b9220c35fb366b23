// Certificates of antiderivatives and definite integrals through the
// fundamental theorem of calculus.
#include <unordered_map>
#include <unordered_set>

#include "base/panic.h"
#include "diff/diff.h"
#include "kernel/walk.h"
#include "lean/certificate.h"
#include "lean/certificates.h"
#include "lean/names.h"
#include "lean/render.h"
#include "lean/walkers.h"
#include "simplify/engine.h"

namespace tessaryn::lean {

// Compared with the logarithm header, this one also imports ArctanDeriv, which the arctangent
// proof terms below rely on.
std::string_view integral_header() {
  return "import Mathlib.Tactic\n"
         "import Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv\n"
         "import Mathlib.Analysis.SpecialFunctions.Trigonometric.ArctanDeriv\n"
         "import Mathlib.Analysis.SpecialFunctions.ExpDeriv\n"
         "import Mathlib.Analysis.Calculus.Deriv.Pow\n"
         "import Mathlib.MeasureTheory.Integral.IntervalIntegral\n"
         "import Mathlib.MeasureTheory.Integral.FundThmCalculus\n"
         "\n"
         "open Real\n"
         "\n";
}

// The last two imports serve the logarithm proof: they provide intervalIntegrable_log and
// hasDerivAt_mul_log.
std::string_view log_integral_header() {
  return "import Mathlib.Tactic\n"
         "import Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv\n"
         "import Mathlib.Analysis.SpecialFunctions.ExpDeriv\n"
         "import Mathlib.Analysis.Calculus.Deriv.Pow\n"
         "import Mathlib.MeasureTheory.Integral.IntervalIntegral\n"
         "import Mathlib.MeasureTheory.Integral.FundThmCalculus\n"
         "import Mathlib.Analysis.SpecialFunctions.Integrals\n"
         "import Mathlib.Analysis.SpecialFunctions.Log.NegMulLog\n"
         "\n"
         "open Real\n"
         "\n";
}

namespace {

// The Linear kinds take an affine argument such as 2x + 1, whose slope must be divided out of the
// antiderivative; Cos, Sin and Exp take the bare variable.
enum class TermKind { Cos, Sin, Exp, Power, Arctan, LinearCos, LinearSin, LinearExp };

struct Classified {
  TermKind kind;
  int64_t m = 0;      // Power: the exponent; Arctan: the flag (1 for 1 + x^2)
  ExprId inner = 0;   // the linear kinds: the affine argument
};

// The integrand kinds of one term.
std::optional<Classified> classify_integrand_term(ExprId t, ExprId x, ExprPool& pool) {
  // A result of 2 means that the term is no such reciprocal. The other results tell the order of
  // the sum and are kept in m, because the Lean proof depends on that order.
  if (const int r = classify_reciprocal(t, pool, x); r != 2) return Classified{TermKind::Arctan, r};
  if (t == x) return Classified{TermKind::Power, 1};
  // The exponent must stay below INT64_MAX because the proof later computes m + 1. Powers with a
  // zero or negative exponent do not pass here.
  if (auto k = var_power(t, pool, x); k && *k > 0 && *k < INT64_MAX) return Classified{TermKind::Power, *k};
  const ExprData& n = pool.node(t);
  if (n.kind() != Kind::Func || n.args().size() != 1) return std::nullopt;
  const std::string_view f = n.name();
  const ExprId u = n.args()[0];
  if (f != "cos" && f != "sin" && f != "exp") return std::nullopt;
  // The bare variable is tested before the affine case, so cos(x) gets the direct Mathlib lemma
  // instead of a chain through the affine argument.
  if (u == x) return Classified{f == "cos" ? TermKind::Cos : f == "sin" ? TermKind::Sin : TermKind::Exp};
  if (!affine_derivative_term(u, pool, x)) return std::nullopt;
  auto slope = linear_coefficient(u, pool, x);
  // A zero slope is refused because linear_term_proof divides by the slope.
  if (!slope || is_number_zero(*slope, pool)) return std::nullopt;
  return Classified{f == "cos" ? TermKind::LinearCos : f == "sin" ? TermKind::LinearSin : TermKind::LinearExp, 0, u};
}

ExprId func1(ExprPool& pool, std::string_view name, ExprId a) { return pool.func(name, {a}); }

// Builds the proof for cos, sin or exp of an affine u by differentiating the outer function at u
// and dividing by the slope s. For cos(2x + 1), the sine of u has derivative cos(2x + 1)·2, and
// div_const (2) removes the factor, so F is sin(2x + 1)/2. The classifier has already established
// that both the derivative term and the slope exist, hence the panics.
std::optional<AntiderivativeProof> linear_term_proof(const Classified& c, ExprId x, std::string_view xn,
                                                     ExprPool& pool) {
  auto a = affine_derivative_term(c.inner, pool, x);
  auto slope = linear_coefficient(c.inner, pool, x);
  if (!a) panic("classified linear inner");
  if (!slope) panic("classified linear slope");
  const ExprId s = *slope;
  const std::string st = expr_to_lean(s, pool);
  const bool one = is_number_one(s, pool);
  std::string d0, name;
  std::string_view fn;
  switch (c.kind) {
    case TermKind::LinearCos: d0 = "(" + *a + ").sin", name = "Real.sin", fn = "sin"; break;
    // The antiderivative of sin is -cos, so the derivative proof of cos is negated here, and both
    // the rendered name and the expression built in p.at must carry the same sign.
    case TermKind::LinearSin: d0 = "((" + *a + ").cos).neg", name = "-Real.cos", fn = "cos"; break;
    default: d0 = "(" + *a + ").exp", name = "Real.exp", fn = "exp"; break;
  }
  const bool negate = c.kind == TermKind::LinearSin;
  AntiderivativeProof p;
  // With slope 1 the division is left out of the proof term, and the same flag goes to the
  // renderer, so the proof and the displayed F keep the same form.
  p.deriv_term = one ? d0 : "(" + d0 + ").div_const (" + st + ")";
  p.integrable_term = "((by continuity) : Continuous _).intervalIntegrable _ _";
  p.render = renaming_text(expr_to_lean(c.inner, pool), std::string(xn), name, st, one);
  const ExprId u = c.inner;
  // Captures ids and flags by value, so the closure outlives this call; the pool is passed in on
  // each use. It builds F at a point by replacing x in u and multiplying by s^-1. That factor is
  // written for slope 1 too, unlike in the text, so a caller should compare values after
  // simplification, not by raw node.
  p.at = [u, x, s, fn, negate](ExprId point, ExprPool& pl) {
    const ExprId arg = pl.substitute(u, SubstMap{{x, point}});
    ExprId g = func1(pl, fn, arg);
    if (negate) g = pl.mul({pl.integer_i64(-1), g});
    return pl.mul({g, pl.pow(s, pl.integer_i64(-1))});
  };
  return p;
}

// Each case keeps four things in step: the HasDerivAt term, the integrability term, F as text and
// F as an expression. Changing the form of F in one of them means changing the others, or the file
// would prove a value other than the one reported. The integrand f itself is read only in the
// arctangent case.
std::optional<AntiderivativeProof> integrand_term_proof(const Classified& c, ExprId f, ExprId x, std::string_view xn,
                                                        ExprPool& pool) {
  const std::string x_name(xn);
  AntiderivativeProof p;
  switch (c.kind) {
    case TermKind::Cos:
      p = {"Real.hasDerivAt_sin " + x_name, "Real.continuous_cos.intervalIntegrable _ _", sine_text(),
           [](ExprId t, ExprPool& pl) { return func1(pl, "sin", t); }};
      return p;
    case TermKind::Sin:
      // The derivative of cos is -sin, so the negated proof yields --sin x; the simpa in
      // integral_certificate has to reduce that to sin x.
      p = {"(Real.hasDerivAt_cos " + x_name + ").neg", "Real.continuous_sin.intervalIntegrable _ _",
           negated_cosine_text(),
           [](ExprId t, ExprPool& pl) { return pl.mul({pl.integer_i64(-1), func1(pl, "cos", t)}); }};
      return p;
    case TermKind::Exp:
      p = {"Real.hasDerivAt_exp " + x_name, "Real.continuous_exp.intervalIntegrable _ _", exponential_text(),
           [](ExprId t, ExprPool& pl) { return func1(pl, "exp", t); }};
      return p;
    case TermKind::Power: {
      // For x^3, m = 3 and n = 4: the proof is (hasDerivAt_pow 4 x).div_const 4 and F is x^4/4.
      // The classifier's bound on m keeps m + 1 from overflowing.
      const int64_t m = c.m, n = c.m + 1;
      p = {"(hasDerivAt_pow " + std::to_string(n) + " " + x_name + ").div_const " + std::to_string(n),
           m == 1 ? "continuous_id.intervalIntegrable _ _"
                  : "(continuous_pow " + std::to_string(m) + ").intervalIntegrable _ _",
           power_over_text(n), [n](ExprId t, ExprPool& pl) {
             return pl.mul({pl.pow(t, pl.integer_i64(n)), pl.rational_i64_pair(1, n)});
           }};
      return p;
    }
    case TermKind::Arctan: {
      const bool one_first = c.m == 1;
      // The continuity and the non-zero proof must follow the written order of the sum, because
      // each lemma fixes which summand is the constant. The t in the non-zero proof is the one
      // bound by the fun t in integrable_term.
      const std::string continuity =
          one_first ? "(continuous_const.add (continuous_pow 2))" : "((continuous_pow 2).add continuous_const)";
      const std::string nonzero = one_first ? "(add_pos_of_pos_of_nonneg zero_lt_one (sq_nonneg t)).ne'"
                                            : "(add_pos_of_nonneg_of_pos (sq_nonneg t) zero_lt_one).ne'";
      // hasDerivAt_arctan' states the derivative with 1 + x^2 in that order. For x^2 + 1 the goal
      // is spelled out from f itself and closed by commuting the sum.
      p.deriv_term = one_first ? "Real.hasDerivAt_arctan' " + x_name
                               : "(show HasDerivAt Real.arctan " + expr_to_lean(f, pool) + " " + x_name +
                                     " by simpa [add_comm] using Real.hasDerivAt_arctan' " + x_name + ")";
      p.integrable_term = "(" + continuity + ".inv\xE2\x82\x80 (fun t => " + nonzero + ")).intervalIntegrable _ _";  // ₀
      p.render = arctan_text();
      p.at = [](ExprId t, ExprPool& pl) { return func1(pl, "atan", t); };
      return p;
    }
    default: return linear_term_proof(c, x, xn, pool);
  }
}

// One term alone (steps 1 and 2 of the builder).
std::optional<AntiderivativeProof> single_term_proof(ExprId t, ExprId x, std::string_view xn, ExprPool& pool) {
  auto c = classify_integrand_term(t, x, pool);
  if (!c) return std::nullopt;
  return integrand_term_proof(*c, t, x, xn, pool);
}

}  // namespace

// Tries a single term, then a number times a single term, then a sum, whose summands recurse
// through the same three attempts. A number times a sum, such as 3·(cos x + sin x), gets no proof,
// because the other factor must be a single term.
std::optional<AntiderivativeProof> antiderivative_proof(ExprId f, ExprId x, std::string_view x_name, ExprPool& pool) {
  if (auto p = single_term_proof(f, x, x_name, pool)) return p;
  if (auto split = split_number_factor(f, pool)) {
    auto term = single_term_proof(split->other, x, x_name, pool);
    if (!term) return std::nullopt;
    const std::string c = expr_to_lean(split->number, pool);
    // The side of the number is kept as f has it: 3 before cos x gives .const_mul (3), and a
    // trailing 3 gives .mul_const (3). The rendered F follows the same side.
    const std::string side = split->number_first ? ".const_mul (" : ".mul_const (";
    AntiderivativeProof p;
    p.deriv_term = "(" + term->deriv_term + ")" + side + c + ")";
    p.integrable_term = "(" + term->integrable_term + ")" + side + c + ")";
    p.render = split->number_first ? product_text_first(c, term->render) : product_text_last(c, term->render);
    const ExprId number = split->number;
    p.at = [number, inner = term->at](ExprId t, ExprPool& pl) { return pl.mul({number, inner(t, pl)}); };
    return p;
  }
  const ExprData& n = pool.node(f);
  if (n.kind() != Kind::Add || n.args().size() < 2) return std::nullopt;
  // The summands are copied first, since the recursive calls receive a mutable pool and the loop
  // should not depend on a view into the node.
  const std::vector<ExprId> terms(n.args().begin(), n.args().end());
  std::optional<AntiderivativeProof> acc;
  for (ExprId t : terms) {
    auto p = antiderivative_proof(t, x, x_name, pool);
    // One summand without a proof gives up the whole sum, as a partial antiderivative would prove
    // nothing about f.
    if (!p) return std::nullopt;
    if (!acc) {
      acc = std::move(p);
      continue;
    }
    AntiderivativeProof sum;
    // Folds from the left, so three summands become (a.add b).add c, and the text, the
    // integrability term and the expression are nested the same way.
    sum.deriv_term = "(" + acc->deriv_term + ").add (" + p->deriv_term + ")";
    sum.integrable_term = "(" + acc->integrable_term + ").add (" + p->integrable_term + ")";
    sum.render = sum_text(acc->render, p->render);
    sum.at = [f1 = acc->at, f2 = p->at](ExprId t, ExprPool& pl) { return pl.add({f1(t, pl), f2(t, pl)}); };
    acc = std::move(sum);
  }
  return acc;
}

// Checks the claim by differentiating F and comparing the result with the simplified f, then lets
// the differentiation log serve as the proof. For F = sin x and f = cos x, both sides must end at
// the same cos x node. No integration takes place here.
std::expected<std::string, budget::BudgetError> derivative_certificate(ExprId antiderivative, ExprId integrand,
                                                                       ExprId x, ExprPool& pool) {
  if (pool.kind(x) != Kind::Symbol) return std::string();
  const CheckedShape basic = is_basic_integrand(antiderivative, x, pool);
  if (!basic) return std::unexpected(basic.error());
  if (!*basic) return std::string();
  auto d = diff_impl::diff(antiderivative, x, pool);
  if (!d) {
    // Only a budget stop is passed on as an error; another failure of the differentiation just
    // means that there is no certificate.
    if (const budget::BudgetError* stop = d.error().budget_refusal()) return std::unexpected(*stop);
    return std::string();
  }
  // The integrand is simplified because the comparison is by node id, so an unsimplified f could
  // differ from the derivative in form alone.
  const auto s = rules::simplify_or_stop(integrand, pool);
  if (!s) return std::unexpected(s.error());
  if (s->value != d->value) return std::string();
  std::expected<std::string, budget::BudgetError> written = derivation_to_lean(d->log, d->value, pool, true, x);
  if (!written) return std::unexpected(std::move(written.error()));
  std::string text = std::move(*written);
  if (text.empty()) return {};
  const std::string xn = var_name(x, pool);
  const std::string tf = expr_to_lean(integrand, pool), tF = expr_to_lean(antiderivative, pool);
  const std::string comment = "-- \xE2\x88\xAB " + tf + " d" + xn + " = " + tF +  // ∫
                              "\n-- certified via the FTC derivative relation: deriv (fun " + xn + " => " + tF + ") " +
                              xn + " = " + tf + "\n";
  // The comment goes before the first step's heading, so the header and its imports stay at the
  // top of the file. Without such a heading it is appended.
  if (const std::size_t at = text.find("-- Step 1"); at != std::string::npos) text.insert(at, comment);
  else text += comment;
  // The text is checked again because the comment has just brought in newly rendered expressions.
  return withheld_unless_proof(std::move(text));
}

namespace {

// Accepts the logarithm of x itself only, since log_integral has its antiderivative fixed as x log
// x - x.
bool is_log_of(ExprId f, ExprId x, const ExprPool& pool) {
  return is_application_to(f, pool, x) && pool.node(f).name() == "log";
}

// Whether a bound is or contains ∞ or depends on x, or the budget's stop of
// the test for ∞.
std::expected<bool, budget::BudgetError> improper_or_dependent(ExprId bound, ExprId x, const ExprPool& pool) {
  const ExprData& n = pool.node(bound);
  if (n.kind() == Kind::Symbol && n.name() == kInfinityName) return true;
  const std::expected<bool, budget::BudgetError> infinite = contains_infinity(bound, pool);
  // Returns early both on a budget stop and on a found infinity, so the dependence test runs only
  // for a finite bound. A bound that contains x would be confused with the integration variable.
  if (!infinite || *infinite) return infinite;
  return pool.contains_free(bound, x);
}

// The names the integral's example binds for itself.
bool is_integral_local(std::string_view name) {
  for (std::string_view l : {"ha", "hb", "hx", "hxpos", "hderiv", "hint"})
    if (name == l) return true;
  return false;
}

// Whether the bounds' symbols keep their own names in the example.
bool bound_names_free(ExprId a, ExprId b, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> symbols;
  // A bound that is itself a symbol counts too.
  for (ExprId bound : {a, b}) {
    if (pool.kind(bound) == Kind::Symbol) symbols.push_back(bound);
    walk::append_arithmetic_symbols(bound, pool, symbols);
  }
  const std::string xn = var_name(x, pool);
  std::unordered_map<std::string, ExprId> names;
  for (ExprId s : symbols) {
    auto id = identifier(pool.node(s).name());
    if (!id || is_integral_local(*id) || is_library_name(*id) || *id == xn) return false;
    // One name for one symbol: a symbol met twice is no clash.
    if (auto [it, inserted] = names.emplace(*id, s); !inserted && it->second != s) return false;
  }
  return true;
}

// Proves the integral of log x with F = x log x - x. This needs both bounds positive, which the
// file either proves for numbers or assumes for symbols. From 1 to 2 the stated value is (2 log 2
// - 2) - (1 log 1 - 1).
std::string log_integral(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool) {
  const std::string xn = var_name(x, pool);
  const std::string at = expr_to_lean(a, pool), bt = expr_to_lean(b, pool), ft = expr_to_lean(f, pool);
  std::string binders, facts, h = "hb";
  if (is_positive_number(a, pool) && is_positive_number(b, pool)) {
    facts = "  have ha : (0 : \xE2\x84\x9D) < " + at + " := by norm_num\n" +
            "  have hb : (0 : \xE2\x84\x9D) < " + bt + " := by norm_num\n";
  } else {
    // Bounds that are not both positive numbers must both be plain symbols, since the hypotheses
    // are stated about bare names; a mix such as 1 to t gives the empty text.
    if (pool.kind(a) != Kind::Symbol || pool.kind(b) != Kind::Symbol) return {};
    auto p = identifier(pool.node(a).name());
    auto q = identifier(pool.node(b).name());
    if (!p || !q || *p == xn || *q == xn || is_integral_local(*p) || is_integral_local(*q)) return {};
    if (is_library_name(*p) || is_library_name(*q)) return {};
    if (a != b && *p == *q) return {};
    if (a != b) {
      binders = "(" + *p + std::string(kReal) + " (" + *q + std::string(kReal) + " (ha : 0 < " + *p + ") (hb : 0 < " +
                *q + ") ";
    } else {
      binders = "(" + *p + std::string(kReal) + " (ha : 0 < " + *p + ") ";
      // With equal bounds only one variable and one hypothesis are bound, so ha also has to stand
      // where hb would be used below.
      h = "ha";
    }
  }
  const std::string fx = "(" + xn + ") * Real.log (" + xn + ") - (" + xn + ")";
  const std::string v = "((" + bt + ") * Real.log (" + bt + ") - (" + bt + ")) - ((" + at + ") * Real.log (" + at +
                        ") - (" + at + "))";
  std::string out(log_integral_header());
  out += "-- \xE2\x88\xAB " + xn + " in " + at + ".." + bt + ", " + ft + " = F " + bt + " - F " + at + "   (F = fun " +
         xn + " => " + fx + ")\n";
  out += "-- certified via the second FTC for interval integrals, under 0 < a and 0 < b:\n";
  out += "--   intervalIntegral.integral_eq_sub_of_hasDerivAt (deriv F = f on uIcc) (IntervalIntegrable f)\n";
  out += "-- IntervalIntegrable log needs 0 \xE2\x88\x89 uIcc a b (intervalIntegrable_log + Set.not_mem_uIcc_of_lt).\n";  // ∉
  out += "example " + binders + ": \xE2\x88\xAB " + xn + " in (" + at + ")..(" + bt + "), " + ft + " = " + v + " := by\n";
  out += facts;
  out += "  have hderiv : \xE2\x88\x80 " + xn + " \xE2\x88\x88 Set.uIcc (" + at + ") (" + bt + "),\n";  // ∀ ∈
  out += "      HasDerivAt (fun (" + xn + std::string(kReal) + " => " + fx + ") (" + ft + ") " + xn + " := by\n";
  out += "    intro " + xn + " hx\n";
  // Membership in uIcc gives min a b ≤ x as hx.1, and lt_min gives 0 < min a b, so x is positive
  // on the whole interval whichever bound is larger.
  out += "    have hxpos : (0 : \xE2\x84\x9D) < " + xn + " := lt_of_lt_of_le (lt_min ha " + h + ") hx.1\n";
  // The derivative of x log x is log x + 1, and subtracting the derivative of x leaves log x. The
  // product lemma needs x ≠ 0, which is why hxpos comes first.
  out += "    simpa using (hasDerivAt_mul_log hxpos.ne').sub (hasDerivAt_id " + xn + ")\n";
  out += "  have hint : IntervalIntegrable (fun (" + xn + std::string(kReal) + " => " + ft +
         ") MeasureTheory.volume (" + at + ") (" + bt + ") :=\n";
  out += "    intervalIntegral.intervalIntegrable_log (Set.not_mem_uIcc_of_lt ha " + h + ")\n";
  out += "  exact intervalIntegral.integral_eq_sub_of_hasDerivAt hderiv hint\n";
  return withheld_unless_proof(std::move(out));
}

}  // namespace

// Runs the cheap refusals on the bounds first, then gives log x its own path and uses the
// antiderivative table for the rest. For x^2 from 0 to 3 the table supplies F = x^3/3, which is
// rendered at x for the derivative goal and at 3 and 0 for the stated value.
std::expected<std::string, budget::BudgetError> integral_certificate(ExprId f, ExprId x, ExprId a, ExprId b,
                                                                     ExprPool& pool) {
  if (pool.kind(x) != Kind::Symbol) return std::string();
  std::expected<bool, budget::BudgetError> unfit = improper_or_dependent(a, x, pool);
  // The second bound is tested only when the first passed, so a stop or a refusal from the first
  // one is not overwritten.
  if (unfit && !*unfit) unfit = improper_or_dependent(b, x, pool);
  if (!unfit) return std::unexpected(unfit.error());
  if (*unfit) return std::string();
  if (!bound_names_free(a, b, x, pool)) return {};
  // The logarithm is handled before the table because its derivative proof holds only under
  // positivity, which the general example has no hypothesis for.
  if (is_log_of(f, x, pool)) return log_integral(f, x, a, b, pool);
  const std::string xn = var_name(x, pool);
  auto p = antiderivative_proof(f, x, xn, pool);
  if (!p) return {};
  const std::string at = expr_to_lean(a, pool), bt = expr_to_lean(b, pool), ft = expr_to_lean(f, pool);
  const std::string fx = p->render(xn), fb = p->render(bt), fa = p->render(at);
  const std::string v = "(" + fb + ") - (" + fa + ")";
  std::string out(integral_header());
  out += "-- \xE2\x88\xAB " + xn + " in " + at + ".." + bt + ", " + ft + " = F " + bt + " - F " + at + "   (F = fun " +
         xn + " => " + fx + ")\n";
  out += "-- certified via the second FTC for interval integrals:\n";
  out += "--   intervalIntegral.integral_eq_sub_of_hasDerivAt (deriv F = f on uIcc) (IntervalIntegrable f)\n";
  out += "example : \xE2\x88\xAB " + xn + " in (" + at + ")..(" + bt + "), " + ft + " = " + v + " := by\n";
  out += "  have hderiv : \xE2\x88\x80 " + xn + " \xE2\x88\x88 Set.uIcc (" + at + ") (" + bt + "),\n";
  out += "      HasDerivAt (fun (" + xn + std::string(kReal) + " => " + fx + ") (" + ft + ") " + xn + " := by\n";
  // The membership hypothesis is dropped with an underscore, because the table's derivative proofs
  // hold at every real x, unlike the logarithm's.
  out += "    intro " + xn + " _\n";
  out += "    simpa using " + p->deriv_term + "\n";
  out += "  have hint : IntervalIntegrable (fun (" + xn + std::string(kReal) + " => " + ft +
         ") MeasureTheory.volume (" + at + ") (" + bt + ") :=\n";
  out += "    " + p->integrable_term + "\n";
  out += "  exact intervalIntegral.integral_eq_sub_of_hasDerivAt hderiv hint\n";
  return withheld_unless_proof(std::move(out));
}

std::expected<std::optional<ExprId>, budget::BudgetError> integral_certificate_value(ExprId f, ExprId x, ExprId a,
                                                                                     ExprId b, ExprPool& pool) {
  // The full certificate is written first and only tested for emptiness, so a value is returned
  // only where a certificate exists. The cost is that a caller wanting both builds the text twice.
  const std::expected<std::string, budget::BudgetError> text = integral_certificate(f, x, a, b, pool);
  if (!text) return std::unexpected(text.error());
  if (text->empty()) return std::nullopt;
  std::function<ExprId(ExprId, ExprPool&)> at;
  if (is_log_of(f, x, pool)) {
    at = [](ExprId t, ExprPool& pl) {
      // Must remain the same function as the F written in log_integral, or the value compared with
      // the result would not be the one that the file proves.
      return pl.add({pl.mul({t, pl.func("log", {t})}), pl.mul({pl.integer_i64(-1), t})});
    };
  } else {
    auto p = antiderivative_proof(f, x, var_name(x, pool), pool);
    if (!p) return std::nullopt;
    at = p->at;
  }
  const ExprId fb = at(b, pool), fa = at(a, pool);
  // The difference is built as fb + (-1)·fa and not simplified here. For x from 0 to 2 it stands
  // for 2^2·(1/2) - 0^2·(1/2), which is 2.
  return pool.add({fb, pool.mul({pool.integer_i64(-1), fa})});
}

}  // namespace tessaryn::lean
