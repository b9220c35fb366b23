// Translation between pool expressions and terms of the datatype Expr.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/panic.h"
#include "engine/egraph.h"
#include "kernel/display.h"
#include "simplify/egraph/program.h"
#include "simplify/egraph/translate.h"
#include "../../support/pool_fixture.h"

namespace tessaryn::egraph::translate_test {
namespace {

// Each case makes its own Fx, so ids and interned nodes from one case cannot leak into the next.
// The base part of the fixture is built before the members here, which is what lets z's
// initializer use the pool p.
struct Fx : testing_support::PoolFixtureXY {
  ExprId z = p.symbol("z", Domain::Real);
  // Takes decimal text because 2^63 fits no signed 64-bit integer. The parse result is
  // dereferenced unchecked, so the digits must form a valid integer.
  ExprId big(const char* digits) { return p.integer(*Integer::from_string(digits)); }
  ExprId f1(std::string_view name, ExprId a) { return p.func(name, {a}); }
};

// The context and its names are dropped on return, so this suits only tests that look at the text;
// converting back needs the names and therefore a context kept by the caller.
std::string nested(const ExprPool& pool, ExprId id) {
  SexprContext ctx(pool);
  std::string out;
  expr_to_sexpr(ctx, id, out);
  return out;
}

// The term the engine extracts for `root` when no rule runs, converted back.
Converted through_engine(ExprPool& pool, const std::string& lets, const std::string& root, const NameMap& names) {
  // The prelude must run before the second program, because it declares the constructors that the
  // lets and the root are written with. This function returns a value, so it can only use EXPECT,
  // as gtest's ASSERT needs a void function; callers assert on ok instead.
  EGraph g;
  auto prelude = g.run_program_text(std::nullopt, prelude_text(PreludeOptions{}));
  EXPECT_TRUE(prelude) << prelude.error().message();
  // The lets go first, since the root may refer to the names they bind. The final extract leaves
  // the report that is read below.
  auto r = g.run_program_text(std::nullopt, lets + "(let __expr " + root + ")\n(extract __expr)\n");
  EXPECT_TRUE(r) << r.error().message();
  if (!r || !g.extract_report()) return {};
  TermMemo memo;
  // A term id means something only inside its own term DAG, so both are taken from the same report
  // and the memo starts empty.
  return term_to_expr(*g.extract_report()->termdag, g.extract_report()->term, pool, names, memo);
}

TEST(EgraphTranslate, RootTexts) {
  struct Case {
    const char* label;
    // A function rather than an id, because an id belongs to the pool of the Fx that the loop
    // creates for this case.
    std::function<ExprId(Fx&)> input;
    // Null skips the comparison of the text; the name maps and the round trip are still checked.
    const char* text;
  };
  // Names are handed out as a0, a1 and so on, at the first meeting of a node. Whatever the
  // datatype cannot express goes out whole under one such name: f(x, y) is just (Var "a0"), and x
  // gets no name of its own. The same happens to calls with no argument, to names such as my-f,
  // and to integers outside 64 bits: 2^63-1 is still a Num, while 2^63 is a Var.
  const std::vector<Case> cases = {
      {"x", [](Fx& f) { return f.x; }, "(Var \"a0\")"},
      {"x*y*z", [](Fx& f) { return f.p.mul({f.x, f.y, f.z}); }, "(Mul (Mul (Var \"a0\") (Var \"a1\")) (Var \"a2\"))"},
      {"x+y+z", [](Fx& f) { return f.p.add({f.x, f.y, f.z}); }, "(Add (Add (Var \"a0\") (Var \"a1\")) (Var \"a2\"))"},
      {"x+x: one name for both", [](Fx& f) { return f.p.add({f.x, f.x}); }, "(Add (Var \"a0\") (Var \"a0\"))"},
      {"f(x)", [](Fx& f) { return f.f1("f", f.x); }, "(Fn \"f\" (Var \"a0\"))"},
      {"tan(x)", [](Fx& f) { return f.f1("tan", f.x); }, "(Fn \"tan\" (Var \"a0\"))"},
      {"A_9(x)", [](Fx& f) { return f.f1("A_9", f.x); }, "(Fn \"A_9\" (Var \"a0\"))"},
      {"sin(x)", [](Fx& f) { return f.f1("sin", f.x); }, "(Sin (Var \"a0\"))"},
      {"cos exp log sqrt",
       [](Fx& f) { return f.f1("cos", f.f1("exp", f.f1("log", f.f1("sqrt", f.x)))); },
       "(Cos (Exp (Log (Sqrt (Var \"a0\")))))"},
      {"Sin(x): names are exact", [](Fx& f) { return f.f1("Sin", f.x); }, "(Fn \"Sin\" (Var \"a0\"))"},
      {"my-f(x)", [](Fx& f) { return f.f1("my-f", f.x); }, "(Var \"a0\")"},
      {"f\xC3\xA9(x)", [](Fx& f) { return f.f1("f\xC3\xA9", f.x); }, "(Var \"a0\")"},
      {"f(x, y)", [](Fx& f) { return f.p.func("f", {f.x, f.y}); }, "(Var \"a0\")"},
      {"f()", [](Fx& f) { return f.p.func("f", {}); }, "(Var \"a0\")"},
      {"-2^63", [](Fx& f) { return f.big("-9223372036854775808"); }, "(Num -9223372036854775808)"},
      {"2^63-1", [](Fx& f) { return f.big("9223372036854775807"); }, "(Num 9223372036854775807)"},
      {"2^63", [](Fx& f) { return f.big("9223372036854775808"); }, "(Var \"a0\")"},
      {"1/2", [](Fx& f) { return f.p.rational_i32(1, 2); }, "(Var \"a0\")"},
      {"0.5", [](Fx& f) { return f.p.float_f64(53, 0.5); }, "(Var \"a0\")"},
      {"x^2 + 1/2 + 0.5",
       [](Fx& f) { return f.p.add({f.p.pow(f.x, f.n(2)), f.p.rational_i32(1, 2), f.p.float_f64(53, 0.5)}); },
       nullptr},
      {"x < y (a predicate)", [](Fx& f) { return f.p.mul({f.n(3), f.p.lt(f.x, f.y)}); }, nullptr},
      {"(x*y)^(-1)", [](Fx& f) { return f.p.pow(f.p.mul({f.x, f.y}), f.n(-1)); },
       "(Pow (Mul (Var \"a0\") (Var \"a1\")) (Num -1))"},
  };
  for (const Case& c : cases) {
    Fx f;
    const ExprId e = c.input(f);
    SexprContext ctx(f.p);
    std::string root;
    expr_to_sexpr(ctx, e, root);
    if (c.text) {
      EXPECT_EQ(root, c.text) << c.label;
    }
    // This includes x+x, which repeats only a leaf, so the plain nested text loses nothing by
    // having no lets.
    EXPECT_FALSE(has_shared_structure(f.p, e)) << c.label;
    // The two maps name the same nodes.
    EXPECT_EQ(ctx.names.size(), ctx.opaque_names.size()) << c.label;
    // One map goes from id to name, the other from name to id. Equal sizes together with every
    // entry leading back to its id make them exact inverses; a missing name would throw in at().
    for (const auto& [id, name] : ctx.opaque_names) EXPECT_EQ(ctx.names.at(name), id) << c.label;
    // Extracted again without any rule, the term is the input.
    Converted back = through_engine(f.p, "", root, ctx.names);
    ASSERT_TRUE(back.ok) << c.label;
    // The pool interns its nodes, so equal ids mean equal structure, including the operand order
    // that the left-nested text had to carry through the engine.
    EXPECT_EQ(back.id, e) << c.label << ": " << to_plain_string(f.p, back.id);
  }
}

TEST(EgraphTranslate, SharedFormBindsEveryChildOnce) {
  Fx f;
  const ExprId p2 = f.p.pow(f.x, f.n(2));
  // The sum keeps both operands, so the node p2 is reached twice; being a power and not a leaf, it
  // counts as shared.
  const ExprId e = f.p.add({p2, p2});
  ASSERT_TRUE(has_shared_structure(f.p, e));
  SexprContext ctx(f.p);
  LetMemo memo;
  std::string root, lets;
  expr_to_sexpr_shared(ctx, e, root, memo, lets);
  // Children are bound before parents: x becomes __t0, 2 becomes __t1, and x^2 uses both as __t2.
  // The root gets no let and is written directly in terms of the names.
  EXPECT_EQ(lets, "(let __t0 (Var \"a0\"))\n(let __t1 (Num 2))\n(let __t2 (Pow __t0 __t1))\n");
  EXPECT_EQ(root, "(Add __t2 __t2)");
  EXPECT_EQ(let_bind(ctx, p2, memo, lets), "__t2");  // already bound
  Converted back = through_engine(f.p, lets, root, ctx.names);
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.id, e);

  // A deeper DAG: children before parents, each distinct node once, and the
  // chain of a sum of three written left-nested with names.
  Fx g;
  const ExprId s = g.f1("sin", g.x);
  const ExprId m = g.p.mul({s, g.y});
  const ExprId d = g.p.add({m, m, s});
  SexprContext c2(g.p);
  LetMemo memo2;
  std::string root2, lets2;
  expr_to_sexpr_shared(c2, d, root2, memo2, lets2);
  // The sum visits s first, which binds x as __t0 and sin(x) as __t1. The product then adds only y
  // as __t2, because sin(x) is already in the memo, and becomes __t3 itself. Its second occurrence
  // in the sum adds no line.
  EXPECT_EQ(lets2,
            "(let __t0 (Var \"a0\"))\n(let __t1 (Sin __t0))\n(let __t2 (Var \"a1\"))\n"
            "(let __t3 (Mul __t2 __t1))\n");  // y comes before sin(x) in the product
  // The operands in the pool's order: the ids of s, m, m.
  std::vector<std::string> names;
  // The order is read from the node instead of being assumed, since the pool decides how a sum's
  // operands are arranged. at() would throw if an operand had never been bound.
  for (ExprId a : g.p.node(d).args()) names.push_back(memo2.at(a));
  EXPECT_EQ(root2, "(Add (Add " + names[0] + " " + names[1] + ") " + names[2] + ")");
  Converted back2 = through_engine(g.p, lets2, root2, c2.names);
  ASSERT_TRUE(back2.ok);
  EXPECT_EQ(back2.id, d);
}

TEST(EgraphTranslate, SharingTest) {
  Fx f;
  const ExprId s = f.f1("sin", f.x);
  EXPECT_TRUE(has_shared_structure(f.p, f.p.mul({s, f.f1("cos", s)})));      // sin(x) twice
  EXPECT_FALSE(has_shared_structure(f.p, f.p.mul({f.x, f.f1("cos", f.x)})));  // only a leaf twice
  EXPECT_FALSE(has_shared_structure(f.p, f.p.add({f.n(2), f.n(2)})));         // Num leaves
  // Both pow calls return the same id by interning, so this is a repeated compound node even
  // though its parts, 2 and x, are leaves.
  EXPECT_TRUE(has_shared_structure(f.p, f.p.add({f.p.pow(f.n(2), f.x), f.p.pow(f.n(2), f.x)})));
}

TEST(EgraphTranslate, WriteNaryAndTheEmptyOperandList) {
  std::string out;
  const std::vector<std::string> kids{"a", "b", "c", "d"};
  // Folding from the left: a and b are joined first, then c, then d. The constructors are binary,
  // so n operands need n-1 heads, here three.
  write_nary("Mul", kids, out);
  EXPECT_EQ(out, "(Mul (Mul (Mul a b) c) d)");
  out.clear();
  // With a single operand there is nothing to join, so it is written bare, without the head.
  write_nary("Add", std::vector<std::string>{"a"}, out);
  EXPECT_EQ(out, "a");
  try {
    write_nary("Add", {}, out);
    // Reached only if write_nary returns normally, so a silent acceptance of the empty list fails
    // the test.
    FAIL() << "no panic";
  } catch (const InternalFailure& e) {
    // Searches for a part of the message, so text added around it does no harm. The escapes are
    // the UTF-8 bytes of a dash.
    EXPECT_NE(std::string(e.what()).find("Add node must have at least one argument \xE2\x80\x94 ExprPool invariant "
                                         "violated"),
              std::string::npos);
  }
}

TEST(EgraphTranslate, BackConversionFailures) {
  Fx f;
  // Only a0 is known here, which is what makes the term for a7 below fail.
  NameMap names{{"a0", f.x}};
  auto lit_int = [](std::int64_t v) { return Term::literal(Literal::of_int(v)); };
  auto lit_str = [](const char* s) { return Term::literal(Literal::of_string(Symbol(s))); };
  TermDag dag;
  const TermId a0 = dag.add_node(Term::app(Symbol("Var"), {dag.add_node(lit_str("a0"))}));
  const TermId unknown = dag.add_node(Term::app(Symbol("Var"), {dag.add_node(lit_str("a7"))}));
  const TermId num = dag.add_node(Term::app(Symbol("Num"), {dag.add_node(lit_int(4))}));
  // The literal's type decides, not its content: the string "4" is not accepted as the number 4.
  const TermId num_str = dag.add_node(Term::app(Symbol("Num"), {dag.add_node(lit_str("4"))}));
  const TermId foo = dag.add_node(Term::app(Symbol("Foo"), {a0}));
  const TermId add1 = dag.add_node(Term::app(Symbol("Add"), {a0}));
  const TermId sin2 = dag.add_node(Term::app(Symbol("Sin"), {a0, num}));
  const TermId fn_bad = dag.add_node(Term::app(Symbol("Fn"), {num, a0}));
  const TermId fn_ok = dag.add_node(Term::app(Symbol("Fn"), {dag.add_node(lit_str("g")), a0}));
  const TermId bare = dag.add_node(lit_int(3));
  const TermId var = dag.add_var(Symbol("q"));
  // The Pow itself is well formed; it must fail only because its exponent does.
  const TermId inner_fail = dag.add_node(Term::app(Symbol("Pow"), {a0, unknown}));
  const TermId mul = dag.add_node(Term::app(Symbol("Mul"), {num, fn_ok}));
  struct Case {
    const char* label;
    TermId term;
    bool ok;
    // Read only when ok is true; the 0 in the failing rows is a filler.
    ExprId want;
  };
  const std::vector<Case> cases = {
      {"known name", a0, true, f.x},
      {"unknown name", unknown, false, 0},
      {"Num", num, true, f.n(4)},
      {"Num of a string", num_str, false, 0},
      {"unknown head", foo, false, 0},
      {"Add with one child", add1, false, 0},
      {"Sin with two children", sin2, false, 0},
      {"Fn without a name", fn_bad, false, 0},
      {"Fn", fn_ok, true, f.f1("g", f.x)},
      {"a bare literal", bare, false, 0},
      {"a variable", var, false, 0},
      {"a failing child", inner_fail, false, 0},
      {"Mul", mul, true, f.p.mul({f.n(4), f.f1("g", f.x)})},
  };
  for (const Case& c : cases) {
    // Many cases contain a0, so a memo carried over could answer from an earlier case instead of
    // converting.
    TermMemo memo;
    Converted r = term_to_expr(dag, c.term, f.p, names, memo);
    EXPECT_EQ(r.ok, c.ok) << c.label;
    if (c.ok) {
      EXPECT_EQ(r.id, c.want) << c.label;
    }
    // Outcomes are remembered, failures too.
    ASSERT_TRUE(memo.contains(c.term)) << c.label;
    EXPECT_EQ(memo.at(c.term).ok, c.ok) << c.label;
  }
}

TEST(EgraphTranslate, Flattening) {
  Fx f;
  const ExprId inner = f.p.intern(ExprData::add(IdVec{f.y, f.z}));
  // Interning directly keeps the nested sum and the operand order exactly as given, so there is
  // something left to flatten.
  const ExprId outer = f.p.intern(ExprData::add(IdVec{inner, f.x, inner}));
  // Each occurrence of inner is expanded in place to y, z. Order and duplicates survive, giving
  // five terms from three operands.
  EXPECT_EQ(flatten_add_terms(outer, f.p), (std::vector<ExprId>{f.y, f.z, f.x, f.y, f.z}));
  // A sum is no product, so it comes back whole as its own single factor.
  EXPECT_EQ(flatten_mul_factors(outer, f.p), std::vector<ExprId>{outer});
  const ExprId m = f.p.intern(ExprData::mul(IdVec{f.p.intern(ExprData::mul(IdVec{f.x, f.y})), f.z}));
  EXPECT_EQ(product_operands(m, f.p), (std::vector<ExprId>{f.x, f.y, f.z}));
  EXPECT_EQ(sum_operands(f.x, f.p), std::vector<ExprId>{f.x});
}

TEST(EgraphTranslate, DeepExpressionsBothWays) {
  // A chain far deeper than any call stack would take recursively.
  constexpr int kDepth = 200000;
  Fx f;
  ExprId e = f.x;
  // Even steps wrap in g and odd ones in sin. The last step, 199999, is odd, so sin is outermost,
  // as the prefix check below expects.
  for (int i = 0; i < kDepth; ++i) e = f.f1(i % 2 ? "sin" : "g", e);
  std::string text = nested(f.p, e);
  EXPECT_EQ(text.rfind("(Sin (Fn \"g\" (Sin ", 0), 0u);
  // One closing parenthesis for each wrapper and one more for the innermost Var.
  EXPECT_EQ(std::count(text.begin(), text.end(), ')'), kDepth + 1);

  // The same chain as a term DAG, converted back.
  TermDag dag;
  TermId t = dag.add_node(Term::app(Symbol("Var"), {dag.add_node(Term::literal(Literal::of_string(Symbol("a0"))))}));
  const TermId g_name = dag.add_node(Term::literal(Literal::of_string(Symbol("g"))));
  // Must use the same parity as the loop that built e, or the ids compared at the end would
  // differ.
  for (int i = 0; i < kDepth; ++i)
    t = i % 2 ? dag.add_node(Term::app(Symbol("Sin"), {t})) : dag.add_node(Term::app(Symbol("Fn"), {g_name, t}));
  TermMemo memo;
  Converted back = term_to_expr(dag, t, f.p, NameMap{{"a0", f.x}}, memo);
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.id, e);

  // A sum chain of many terms converts in one flattening.
  TermId s = dag.add_node(Term::app(Symbol("Var"), {dag.add_node(Term::literal(Literal::of_string(Symbol("a0"))))}));
  std::vector<ExprId> terms{f.x};
  for (int i = 1; i < 50000; ++i) {
    // Builds 49,999 nested binary Adds, each holding the previous sum on its left; terms records
    // the same operands for one flat sum.
    s = dag.add_node(Term::app(Symbol("Add"), {s, dag.add_node(Term::app(Symbol("Num"), {dag.add_node(
                                                                            Term::literal(Literal::of_int(i)))}))}));
    terms.push_back(f.n(i));
  }
  TermMemo memo2;
  Converted sum = term_to_expr(dag, s, f.p, NameMap{{"a0", f.x}}, memo2);
  ASSERT_TRUE(sum.ok);
  // The whole chain must become a single sum of 50,000 operands, not a nest of two-operand sums.
  EXPECT_EQ(sum.id, f.p.add(terms));
}

}  // namespace
}  // namespace tessaryn::egraph::translate_test
