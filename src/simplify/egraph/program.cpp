/*
 * Writes the two texts of one engine program: prelude_text gives the declarations and rules,
 * schedule_text the expression, its run lines and the extraction. The schedule runs rulesets by
 * name, so both texts must be built with the same disjoint_schedule value, which prelude_options
 * carries over from the config. One rule table serves both layouts, and the layout decides which
 * ruleset a rule goes into. No state is kept between calls, so equal options give equal bytes, as
 * a cache keyed by the prelude's text needs.
 */
#include "simplify/egraph/program.h"

#include <array>

namespace tessaryn::egraph {

namespace {

// Comment lines are filled with box-drawing dashes to this many characters.
constexpr std::size_t kCommentWidth = 78;

// Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped, so a three-byte dash
// counts as one.
std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// A section comment: the text, then dashes up to the comment width (at
// least three), then a newline.
void comment_line(std::string& out, std::string_view text) {
  out += text;
  const std::size_t used = code_points(text);
  // The sum is tested first because the subtraction is unsigned and would wrap for a text longer
  // than the width. The 22 characters of the constant folding heading get 56 dashes; a text of 76
  // or more gets 3 and runs past the width.
  const std::size_t dashes = used + 3 <= kCommentWidth ? kCommentWidth - used : 3;
  for (std::size_t i = 0; i < dashes; ++i) out += "\xE2\x94\x80";  // ─
  out += '\n';
}

struct ShrinkRule {
  std::string_view lhs;
  std::string_view rhs;
  std::string_view group;  // the match-disjoint ruleset
  bool cancels_inverse;    // x·x^-1 -> 1
};

// Both operand orders are listed because the prelude has no commutativity rule to turn one into
// the other. The array order is also the order of the lines in the prelude.
constexpr std::array<ShrinkRule, 12> kShrinkRules{{
    {"(Add ?x (Num 0))", "?x", "shrink-add", false},
    {"(Add (Num 0) ?x)", "?x", "shrink-add", false},
    {"(Mul ?x (Num 1))", "?x", "shrink-mul", false},
    {"(Mul (Num 1) ?x)", "?x", "shrink-mul", false},
    {"(Mul ?x (Num 0))", "(Num 0)", "shrink-mul", false},
    {"(Mul (Num 0) ?x)", "(Num 0)", "shrink-mul", false},
    {"(Pow ?x (Num 1))", "?x", "shrink-pow", false},
    {"(Pow ?x (Num 0))", "(Num 1)", "shrink-pow", false},
    {"(Add ?x (Mul (Num -1) ?x))", "(Num 0)", "shrink-add", false},
    {"(Add (Mul (Num -1) ?x) ?x)", "(Num 0)", "shrink-add", false},
    {"(Mul ?x (Pow ?x (Num -1)))", "(Num 1)", "shrink-mul", true},
    {"(Mul (Pow ?x (Num -1)) ?x)", "(Num 1)", "shrink-mul", true},
}};

// A square can be written as a product or as a power with exponent 2, and either square can come
// first, which makes four patterns. A sum that mixes the two spellings matches none of them.
constexpr std::array<std::string_view, 4> kTrigLhs{
    "(Add (Mul (Sin ?x) (Sin ?x)) (Mul (Cos ?x) (Cos ?x)))",
    "(Add (Mul (Cos ?x) (Cos ?x)) (Mul (Sin ?x) (Sin ?x)))",
    "(Add (Pow (Sin ?x) (Num 2)) (Pow (Cos ?x) (Num 2)))",
    "(Add (Pow (Cos ?x) (Num 2)) (Pow (Sin ?x) (Num 2)))",
};

constexpr std::string_view kDatatype =
    "(datatype Expr\n"
    "  (Num i64)\n"
    "  (Var String)\n"
    "  (Add Expr Expr)\n"
    "  (Mul Expr Expr)\n"
    "  (Pow Expr Expr)\n"
    "  (Sin Expr)\n"
    "  (Cos Expr)\n"
    "  (Exp Expr)\n"
    "  (Log Expr)\n"
    "  (Sqrt Expr)\n"
    "  (Fn String Expr))\n";

// The four Pythagorean rewrites joined by newlines, without a final one;
// empty when the trigonometric rules are off.
std::string trig_rules(std::string_view ruleset, bool on) {
  std::string out;
  if (!on) return out;
  for (std::size_t i = 0; i < kTrigLhs.size(); ++i) {
    if (i > 0) out += '\n';
    out += rewrite_line(kTrigLhs[i], "(Num 1)", ruleset);
  }
  return out;
}

// The log/exp identities: none are written.
std::string log_exp_rules() { return {}; }

// Matches only when -1 is the left operand of both products.
std::string double_negation_line(std::string_view ruleset) {
  return rewrite_line("(Mul (Num -1) (Mul (Num -1) ?x))", "?x", ruleset) + "\n";
}

void shrink_group(std::string& out, std::string_view group, const PreludeOptions& o) {
  out += "(ruleset ";
  out += group;
  out += ")\n";
  // Table order within a group: rules 1, 2, 9, 10 for sums, 3 to 6, 11, 12
  // for products, 7, 8 for powers.
  for (const ShrinkRule& r : kShrinkRules) {
    // With cancel_inverses off, shrink-mul keeps four of its six rules; the other groups do not
    // change.
    if (r.group != group || (r.cancels_inverse && !o.cancel_inverses)) continue;
    out += rewrite_line(r.lhs, r.rhs, group);
    out += '\n';
  }
  out += '\n';
}

}  // namespace

PreludeOptions prelude_options(const EgraphConfig& config, bool cancel_inverses) {
  // Filled by position, and all three fields are bool, so reordering PreludeOptions would swap
  // settings without a compile error.
  return PreludeOptions{config.disjoint_schedule, config.include_trig_rules, cancel_inverses};
}

std::string rewrite_line(std::string_view lhs, std::string_view rhs, std::string_view ruleset) {
  std::string out = "(rewrite ";
  out += lhs;
  out += ' ';
  out += rhs;
  out += " :ruleset ";
  out += ruleset;
  out += ')';
  return out;
}

std::string prelude_text(const PreludeOptions& o) {
  std::string out = "\n";
  out += kDatatype;
  if (o.disjoint_schedule) {
    out += '\n';
    comment_line(out, "; \xE2\x94\x80\xE2\x94\x80 match-disjoint shrink groups (distinct LHS root symbols) ");
    shrink_group(out, "shrink-add", o);
    shrink_group(out, "shrink-mul", o);
    shrink_group(out, "shrink-pow", o);
    out += "(ruleset explore-trig)\n";
    out += trig_rules("explore-trig", o.include_trig_rules);
    out += "\n\n";
    // Declared although it stays empty, since the schedule runs explore-log whenever
    // include_log_exp_rules is set.
    out += "(ruleset explore-log)\n";
    out += log_exp_rules();
    out += "\n\n";
    out += "(ruleset explore-mul)\n";
    out += double_negation_line("explore-mul");
  } else {
    out += '\n';
    comment_line(out, "; \xE2\x94\x80\xE2\x94\x80 shrink ruleset: identity / absorption / cancellation ");
    out += "(ruleset shrink)\n";
    for (const ShrinkRule& r : kShrinkRules) {
      if (r.cancels_inverse && !o.cancel_inverses) continue;
      out += rewrite_line(r.lhs, r.rhs, "shrink");
      out += '\n';
    }
    out += '\n';
    comment_line(out, "; \xE2\x94\x80\xE2\x94\x80 explore ruleset: trig and log/exp identities (default: both enabled) ");
    out += "(ruleset explore)\n";
    out += trig_rules("explore", o.include_trig_rules);
    out += '\n';
    out += log_exp_rules();
    out += '\n';
    out += double_negation_line("explore");
  }
  out += '\n';
  comment_line(out, "; \xE2\x94\x80\xE2\x94\x80 constant folding ");
  // The union puts the folded number into the class of the sum or product: (Add (Num 2) (Num 3))
  // becomes equal to (Num 5). Both operands must be numbers, so (Add (Add x (Num 2)) (Num 3)) does
  // not fold.
  out +=
      "(ruleset const-fold)\n"
      "(rule ((= e (Add (Num ?a) (Num ?b))))\n"
      "      ((union e (Num (+ ?a ?b))))\n"
      "      :ruleset const-fold)\n"
      "(rule ((= e (Mul (Num ?a) (Num ?b))))\n"
      "      ((union e (Num (* ?a ?b))))\n"
      "      :ruleset const-fold)\n"
      "; integer powers are folded by the host after extraction: the engine's i64 operator ^ is exclusive-or\n";
  out += '\n';
  comment_line(out, "; \xE2\x94\x80\xE2\x94\x80 phased schedule ");
  return out;
}

std::string schedule_text(const EgraphConfig& config, std::string_view let_lines, std::string_view root) {
  const std::string s = std::to_string(config.effective_shrink());
  const std::string e = std::to_string(config.effective_explore());
  const std::string c = std::to_string(config.effective_const_fold());
  // The let lines go first because root may use the names they bind.
  std::string out(let_lines);
  out += "(let __expr ";
  out += root;
  out += ")\n";
  auto run = [&](std::string_view ruleset, const std::string& n) {
    out += "(run ";
    out += ruleset;
    out += ' ';
    out += n;
    out += ")\n";
  };
  if (config.disjoint_schedule) {
    // Run before exploring and again after it, so that what the explore rules produce is reduced
    // before the extraction.
    auto shrink_and_fold = [&] {
      run("shrink-add", s);
      run("shrink-mul", s);
      run("shrink-pow", s);
      run("const-fold", c);
    };
    shrink_and_fold();
    if (config.include_trig_rules) run("explore-trig", e);
    if (config.include_log_exp_rules) run("explore-log", e);
    run("explore-mul", e);
    shrink_and_fold();
  } else {
    run("shrink", s);
    run("const-fold", c);
    // Not tied to the trigonometric switch, because this ruleset also holds the double negation
    // rule.
    run("explore", e);
    run("shrink", s);
    run("const-fold", c);
  }
  out += "(extract __expr)\n";
  return out;
}

}  // namespace tessaryn::egraph
