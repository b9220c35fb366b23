// The solver, the registry, type checking, lowering and global removal.
#include <gtest/gtest.h>

#include "ast/constraint.h"
#include "ast/printer.h"
#include "pipeline.h"
#include "sort/base.h"
#include "sort/bignum.h"
#include "sort/builtin.h"

namespace typecheck_test {

using namespace tessaryn::egraph;
using tessaryn::egraph::testing::Pipeline;

namespace {

// The default Span prints as "Panic" in describe(), so the expected texts further down hold no
// source positions. Two calls with one name give terms the solver treats as the same.
AtomArg var(const char* name) { return AtomArg::make_var(Span(), Symbol(name)); }
AtomArg lit(std::int64_t i) { return AtomArg::make_literal(Span(), Literal::of_int(i)); }
// Built on first use and kept until the process ends. Tests also hand sorts from here to a
// pipeline's registry, where calls still resolve with them.
const TypeRegistry& builtins() {
  static const TypeRegistry reg = new_type_registry();
  return reg;
}
SortRef literal_sort(Literal::Kind kind) { return builtins().literal_sort(kind); }
SortRef i64() { return literal_sort(Literal::Kind::Int); }
SortRef str() { return literal_sort(Literal::Kind::String); }
std::string sort_of(const SortAssignment& a, const AtomArg& t) {
  const SortRef* s = a.find(t);
  return s ? (*s)->name().string() : "<none>";
}

}  // namespace

TEST(Solver, ConstraintKinds) {
  {
    // The order of the two calls matters: x is i64 by the time the String constraint is tried, so
    // String is the sort that fails.
    InferenceProblem p;
    p.add_constraint(make_has_sort(var("x"), i64()));
    p.add_constraint(make_has_sort(var("x"), str()));
    auto r = p.solve();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, SolveError::Kind::Inconsistent);
    EXPECT_EQ(r.error().first->name().str(), "String");  // the constraint's sort
    EXPECT_EQ(r.error().second->name().str(), "i64");   // the sort x had
  }
  {
    // SameSort carries a sort across terms, whichever side has it.
    InferenceProblem p;
    // The one known sort arrives last and must travel c, a, b. Visiting each constraint a single
    // time in this order would leave b open, because both equalities come before c has a sort.
    p.add_constraint(make_same_sort(var("a"), var("b")));
    p.add_constraint(make_same_sort(var("c"), var("a")));
    p.add_constraint(make_has_sort(var("c"), i64()));
    // A required term left without a sort makes solve() fail, so the ASSERT_TRUE below already
    // covers b.
    p.add_required(var("b"));
    auto r = p.solve();
    ASSERT_TRUE(r);
    EXPECT_EQ(sort_of(*r, var("b")), "i64");
  }
  {
    // A failing AllOf leaves nothing of its parts behind.
    InferenceProblem p;
    // Within the first alternative y takes i64 and 1 takes String, then the third part asks i64
    // for 1 and the whole AllOf fails. If y kept its i64, the second alternative would clash with
    // it and no alternative would be left.
    std::vector<ConstraintPtr> parts;
    parts.push_back(make_has_sort(var("y"), i64()));
    parts.push_back(make_has_sort(lit(1), str()));
    parts.push_back(make_has_sort(lit(1), i64()));
    std::vector<ConstraintPtr> alts;
    alts.push_back(make_all_of(std::move(parts)));
    std::vector<ConstraintPtr> second;
    second.push_back(make_has_sort(var("y"), str()));
    alts.push_back(make_all_of(std::move(second)));
    p.add_constraint(make_one_of(std::move(alts)));
    auto r = p.solve();
    ASSERT_TRUE(r);
    EXPECT_EQ(sort_of(*r, var("y")), "String");
    // The literal was not added as required, so having no sort is not an error. Literals get a
    // sort here through constraints alone.
    EXPECT_EQ(sort_of(*r, lit(1)), "<none>");
  }
  {
    // Two alternatives that both hold leave the assignment alone; the
    // required term then fails to be assigned.
    InferenceProblem p;
    std::vector<ConstraintPtr> alts;
    alts.push_back(make_has_sort(var("z"), i64()));
    alts.push_back(make_has_sort(var("z"), str()));
    p.add_constraint(make_one_of(std::move(alts)));
    // Without this line solve() could succeed and leave z open, as it does for the literal in the
    // block above.
    p.add_required(var("z"));
    auto r = p.solve();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, SolveError::Kind::Unassigned);
    EXPECT_EQ(r.error().to_type_error().debug(), "InferenceFailure(z)");
  }
  {
    // No alternative: the errors of all alternatives, in order.
    InferenceProblem p;
    // Fixing w to i64 beforehand is what makes the first alternative inconsistent. The second one
    // fails whatever has been assigned.
    p.add_constraint(make_has_sort(var("w"), i64()));
    std::vector<ConstraintPtr> alts;
    alts.push_back(make_has_sort(var("w"), str()));
    alts.push_back(make_unsatisfiable(FailureCase::arity(Span(), Symbol("f"), {var("w")}, 3)));
    p.add_constraint(make_one_of(std::move(alts)));
    auto r = p.solve();
    ASSERT_FALSE(r);
    ASSERT_EQ(r.error().kind, SolveError::Kind::NoAlternative);
    ASSERT_EQ(r.error().errors.size(), 2u);
    EXPECT_EQ(r.error().errors[0].kind, SolveError::Kind::Inconsistent);
    EXPECT_EQ(r.error().errors[1].kind, SolveError::Kind::Impossible);
  }
  std::vector<ConstraintPtr> parts;
  parts.push_back(make_same_sort(var("a"), var("b")));
  parts.push_back(make_has_sort(var("a"), i64()));
  // describe() prints a sort in its debug form, I64Sort, and not by the name "i64" that error
  // texts use.
  EXPECT_EQ(make_all_of(std::move(parts))->describe(), "(Var(Panic, a) = Var(Panic, b) /\\ Var(Panic, a) = I64Sort)");
  std::vector<ConstraintPtr> alts;
  alts.push_back(make_has_sort(lit(2), i64()));
  alts.push_back(make_has_sort(lit(2), str()));
  EXPECT_EQ(make_one_of(std::move(alts))->describe(),
            "(Literal(Panic, Int(2)) = I64Sort \\/ Literal(Panic, Int(2)) = StringSort)");
}

TEST(Solver, PrimitiveTypeConstraints) {
  TypeRegistry reg = new_type_registry();
  // The list holds the inputs followed by the output, so three sorts mean two arguments and a
  // result. Four terms cannot fit, and the answer is a single constraint that cannot hold instead
  // of one constraint per term.
  FixedSignatureConstraint fixed(Span(), {i64(), i64(), i64()}, Symbol("f"));
  auto cs = fixed.constraints_for({var("a"), var("b"), var("c"), var("d")}, reg);
  ASSERT_EQ(cs.size(), 1u);
  SortAssignment a;
  // The assignment is still empty, which shows that the failure does not depend on any sort being
  // known.
  auto r = cs[0]->update(a);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, SolveError::Kind::Impossible);
  EXPECT_EQ(r.error().failure.expected, 3u);
  // The error shown to users leaves out the result: expected 3 becomes 2 arguments, and the last
  // of the four terms, d, is dropped from the printed call.
  EXPECT_EQ(r.error().to_type_error().debug(), "Arity { expr: (f a b c), expected: 2 }");

  // No fixed length and no input sort are given. A single input has nothing to be equated with, so
  // the one constraint left is the one for the output sort.
  UniformSignatureConstraint only_output(std::nullopt, Span(), nullptr, i64(), Symbol("g"));
  EXPECT_EQ(only_output.constraints_for({var("a"), var("r")}, reg).size(), 1u);
  // With neither sort given, each later term is tied to the first one, so three terms give two
  // equalities, a = b and a = c.
  UniformSignatureConstraint same(3, Span(), nullptr, nullptr, Symbol("ordering-min"));
  auto s = same.constraints_for({var("a"), var("b"), var("c")}, reg);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0]->describe(), "Var(Panic, a) = Var(Panic, b)");
  EXPECT_EQ(s[1]->describe(), "Var(Panic, a) = Var(Panic, c)");
}

TEST(Registry, BuiltInContent) {
  TypeRegistry reg = new_type_registry();
  // The names are compared in iteration order, so adding or moving a built-in sort changes this
  // expectation as well as the set of names.
  std::vector<std::string> sorts;
  for (const auto& [name, sort] : reg.sorts) sorts.push_back(name.string());
  EXPECT_EQ(sorts, (std::vector<std::string>{"Unit", "String", "bool", "i64", "f64", "BigInt", "BigRat"}));
  std::vector<std::string> presorts;
  for (const auto& [name, fn] : reg.presorts) presorts.push_back(name.string());
  EXPECT_EQ(presorts, (std::vector<std::string>{"Map", "Set", "Vec", "UnstableFn", "MultiSet"}));
  // These names are reserved in a fresh registry, before any Vec, Set or Map sort has been
  // declared.
  for (const char* r : {"rebuild", "vec-push", "set-get", "map-length", "unstable-app", "unstable-multiset-map"})
    EXPECT_TRUE(reg.is_reserved(Symbol(r))) << r;
  // Looking like a container operation is not enough to be reserved.
  EXPECT_FALSE(reg.is_reserved(Symbol("multiset-pick")));
  // The position of value-eq is pinned, not just its presence: it must stay the last primitive
  // registered.
  EXPECT_EQ(reg.primitives.at_position(reg.primitives.size() - 1).first.str(), "value-eq");
  // "+" overloads in registration order: String, i64, f64, BigInt, BigRat.
  std::vector<std::string> plus;
  SortRef s = str();
  for (const PrimitiveRef& p : *reg.lookup_primitives(Symbol("+"))) {
    // The String overload is not a FixedPrimitive, so a failed cast is recorded as "String". The
    // others are named by the sort of their first argument. A new overload without a fixed
    // signature would also show up as "String".
    auto fixed = dynamic_cast<const FixedPrimitive*>(p.get());
    plus.push_back(fixed ? fixed->sorts()[0]->name().string() : "String");
  }
  EXPECT_EQ(plus, (std::vector<std::string>{"String", "i64", "f64", "BigInt", "BigRat"}));
  EXPECT_EQ(reg.lookup_primitives(Symbol("bits"))->size(), 1u);
  EXPECT_EQ(reg.lookup_primitives(Symbol("to-string"))->size(), 3u);
  // Addresses are compared, not names: the typed getter and the lookup by name must give the very
  // same sort object.
  EXPECT_EQ(get_sort_i64(reg).get(), reg.lookup_sort(Symbol("i64")).get());
  EXPECT_EQ(get_sort_bigrat(reg)->name().str(), "BigRat");
  // Literals have the registered built-in sorts.
  EXPECT_EQ(reg.literal_sort(Literal::Kind::Float).get(), get_sort_f64(reg).get());
  EXPECT_EQ(reg.literal_sort(Literal::Kind::Unit).get(), get_sort_unit(reg).get());
  // A registry copy shares its sort objects.
  TypeRegistry copy = reg;
  EXPECT_EQ(get_sort_unit(copy).get(), get_sort_unit(reg).get());
}

TEST(Registry, CallResolution) {
  Pipeline p;
  p.run("(function f (i64) i64 :no-merge)");
  ASSERT_EQ(p.error, "");
  const TypeRegistry& reg = p.registry;
  SortRef f64 = literal_sort(Literal::Kind::Float);
  // A signature for resolution ends with the output sort, so three entries describe a call with
  // two arguments, which is why input.size() is 2 below.
  std::vector<SortRef> ints{i64(), i64(), i64()};
  ResolvedCall plus = ResolvedCall::resolve(Symbol("+"), ints, reg);
  ASSERT_TRUE(plus.is_primitive());
  EXPECT_EQ(plus.as_primitive().input.size(), 2u);
  EXPECT_EQ(plus.output()->name().str(), "i64");
  std::vector<SortRef> floats{f64, f64, f64};
  EXPECT_EQ(ResolvedCall::resolve(Symbol("+"), floats, reg).as_primitive().output->name().str(), "f64");
  std::vector<SortRef> fsig{i64(), i64()};
  ResolvedCall f = ResolvedCall::resolve(Symbol("f"), fsig, reg);
  ASSERT_TRUE(f.is_func());
  EXPECT_EQ(f.as_func().name.str(), "f");
  // No overload of + takes an i64 with an f64, and nothing converts one to the other. try_resolve
  // reports this as an empty result.
  std::vector<SortRef> mixed{i64(), f64, i64()};
  EXPECT_FALSE(ResolvedCall::try_resolve(Symbol("+"), mixed, reg));
  const PrimitiveRef& lt = reg.lookup_primitives(Symbol("<"))->front();
  // A comparison has Unit as its output. The rejected list differs from this one in the second
  // argument alone.
  std::vector<SortRef> lt_ok{i64(), i64(), literal_sort(Literal::Kind::Unit)};
  std::vector<SortRef> lt_bad{i64(), str(), literal_sort(Literal::Kind::Unit)};
  EXPECT_TRUE(primitive_accepts(*lt, lt_ok, reg));
  EXPECT_FALSE(primitive_accepts(*lt, lt_bad, reg));
}

TEST(TypeCheck, DeclarationsStayRegisteredAfterErrors) {
  Pipeline p;
  EXPECT_EQ(p.type_error("(constructor C () i64)"),
            "In 1:1-22: (constructor C () i64)\nThe output type of constructor function C must be sort");
  // The same text fails for another reason the second time: the name was registered before the
  // output sort was refused, and it stays bound.
  EXPECT_EQ(p.type_error("(constructor C () i64)"), "In 1:1-22: (constructor C () i64)\nFunction already bound C");
  Pipeline q;
  q.run("(function f (i64) i64 :no-merge)");
  EXPECT_EQ(q.type_error("(function f (String) i64 :no-merge)"),
            "In 1:1-35: (function f (String) i64 :no-merge)\nFunction already bound f");
  // The refused redeclaration is nevertheless what the lookup returns now: the input is String and
  // no longer i64.
  EXPECT_EQ(q.registry.lookup_function(Symbol("f"))->input[0]->name().str(), "String");
  Pipeline g;
  g.run("(let x 1)");
  EXPECT_EQ(g.registry.lookup_global(Symbol("x"))->name().str(), "i64");
  // Unlike a function, a global may be bound again, and the lookup then gives the newer sort.
  g.run("(let x \"s\")");
  EXPECT_EQ(g.error, "");
  EXPECT_EQ(g.registry.lookup_global(Symbol("x"))->name().str(), "String");
  // A merge expression sees old and new at the output sort.
  EXPECT_EQ(Pipeline().type_error("(function m (i64) i64 :merge (+ old new))"), "");
  // old is an i64 and "s" a String, so no overload of + fits. The 27 characters compared are the
  // heading; the errors of the single overloads follow it.
  EXPECT_EQ(Pipeline().type_error("(function m (i64) i64 :merge (+ old \"s\"))").substr(0, 27),
            "All alternative definitions");
}

TEST(TypeCheck, ActionsAndRules) {
  Pipeline p;
  p.run("(datatype E (C) (D E)) (function f (i64) i64 :no-merge) (relation R (i64))");
  ASSERT_EQ(p.error, "");
  // The solver already refuses arguments of other sorts; a change of a
  // primitive passes it and is refused when the change is typed.
  EXPECT_EQ(p.type_error("(delete (f \"a\"))"),
            "In 1:12-14: \"a\"\n Expect expression \"a\" to have type String, but get type i64");
  EXPECT_EQ(p.type_error("(delete (+ 1 2))"), "In 1:1-16: (delete (+ 1 2))\nUnbound function +");
  EXPECT_EQ(p.type_error("(delete (f 1))"), "");
  // Lookups of Custom functions are refused only in rule heads.
  EXPECT_EQ(p.type_error("(rule ((= x (f 1))) ((R (f 2))))"),
            "In 1:25-29: (f 2)\nValue lookup of non-constructor function f in rule is disallowed.");
  // The lookup of f sits in the body and the head uses its result x. The constructors D and C may
  // be called in a head, unlike f.
  EXPECT_EQ(p.type_error("(rule ((= x (f 1))) ((R x) (D (C))))"), "");
  EXPECT_EQ(p.type_error("(R (f 3))"), "");
  // An error of the body is reported before one of the head.
  EXPECT_EQ(p.type_error("(rule ((nope)) ((let y 1) (let y 2)))"), "In 1:8-13: (nope)\nUnbound function nope");
  // The body binds x but not y. The span 1:25-25 shows that columns count from 1 and that the end
  // is inclusive, since y is one character long.
  EXPECT_EQ(p.type_error("(rule ((f x)) ((union x y)))"), "In 1:25-25: y\nUnbound symbol y");
}

TEST(TypeCheck, ErrorRenderings) {
  TypeError all = TypeError::AllAlternativeFailed{
      {TypeError::UnboundFunction{Symbol("a"), Span::host("x.cpp", 1, 2)},
       TypeError::UnboundFunction{Symbol("b"), Span::host("x.cpp", 3, 4)}}};
  // A host span prints its line, column and file without quoting any source, unlike the spans of
  // parsed text in the tests above.
  EXPECT_EQ(all.message(),
            "All alternative definitions considered failed\n  At 1:2 of x.cpp\nUnbound function a\n"
            "  At 3:4 of x.cpp\nUnbound function b\n");
  TypeError mismatch = TypeError::FunctionTypeMismatch{str(), {i64(), literal_sort(Literal::Kind::Float)}, i64(), {}};
  // The list of actual inputs is empty, so nothing stands between "actual " and " => i64"; that is
  // where the two spaces come from.
  EXPECT_EQ(mismatch.message(), "Function type mismatch: expected i64, f64 => String, actual  => i64");
}

TEST(Lowering, FreshNamesAndCoreActions) {
  TypeRegistry reg = new_type_registry();
  NameGenerator gen;
  Parser parser;
  auto expr = [&](const char* text) {
    // The entry point parses whole commands, so the fact is wrapped in a check and taken out
    // again. The result is used unchecked, so the text must parse.
    auto cmds = parse::parse_program_text(parser, std::nullopt, std::string("(check ") + text + ")");
    return std::get<Command::Check>((*cmds)[0].node).facts[0];
  };
  // Queries: result variables parent first, atoms children first.
  auto [q, mapped] = facts_to_query({expr("(= (f (g x)) z)")}, reg, gen);
  // f is numbered on the way down and gets $f0, its argument g then gets $g1. The atoms come out
  // the other way round: g, then f, then the equality of $f0 with z.
  ASSERT_EQ(q.atoms.size(), 3u);
  EXPECT_EQ(q.atoms[0].head.call.str(), "g");
  EXPECT_EQ(q.atoms[0].args.back().var.str(), "$g1");
  EXPECT_EQ(q.atoms[1].args[0].var.str(), "$g1");
  EXPECT_EQ(q.atoms[1].args[1].var.str(), "$f0");
  EXPECT_TRUE(q.atoms[2].head.is_eq);
  // The mapped fact keeps the variable that holds the value of its left side, so later steps can
  // refer to it without lowering the call again.
  EXPECT_EQ(term_of(mapped[0].lhs, reg).var.str(), "$f0");

  // Actions: arguments first.
  auto actions = [&](const char* text) {
    auto cmds = parse::parse_program_text(parser, std::nullopt, std::string("(rule () (") + text + "))");
    return std::get<Command::Rule>((*cmds)[0].node).rule.head;
  };
  NameGenerator g2;
  // Holds the names an action may refer to. actions_to_core reads it and adds each name it
  // defines, so the calls below build on one another.
  NameBound bound;
  bound.insert(Symbol("x"));
  auto r = actions_to_core(actions("(let y (f (g x)))"), reg, bound, g2);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->first.size(), 3u);
  // The inner call draws its name first here, the reverse of the query above, because an action
  // can use only what earlier actions have bound.
  EXPECT_EQ(r->first[0].var.str(), "$g0");
  EXPECT_EQ(r->first[1].var.str(), "$f1");
  EXPECT_EQ(r->first[2].kind, NameCoreAction::Kind::LetArg);
  // The four names are x, $g0, $f1 and y.
  EXPECT_EQ(bound.size(), 4u);
  EXPECT_EQ(g2.counter(), 2u);
  bound.insert(Symbol("a"));
  bound.insert(Symbol("b"));
  auto s = actions_to_core(actions("(set (f a) (g b))"), reg, bound, g2);
  ASSERT_TRUE(s);
  // The target (f a) is not looked up, so it needs no variable. Only the value (g b) gets one, and
  // the counter goes on from 2 to give $g2.
  ASSERT_EQ(s->first.size(), 2u);
  EXPECT_EQ(s->first[1].kind, NameCoreAction::Kind::Set);
  EXPECT_EQ(s->first[1].t1.var.str(), "$g2");
  // The first let binds z, so the second is refused. Only the start of the error text is compared,
  // up to the name.
  auto twice = actions_to_core(actions("(let z (h 1)) (let z 2)"), reg, bound, g2);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().debug().substr(0, 17), "AlreadyDefined(z,");
  auto unbound = actions_to_core(actions("(union q (h 1))"), reg, bound, g2);
  ASSERT_FALSE(unbound);
  EXPECT_EQ(unbound.error().debug().substr(0, 10), "Unbound(q,");
}

TEST(Lowering, CanonicalRule) {
  Pipeline p;
  auto cmds = p.run(
      "(function f (i64) i64 :no-merge)"
      "(rule ((= x (f y)) (= x z) (= 1 2) (= 3 3) (= w 4)) ((union x y) (union w 5)))");
  ASSERT_EQ(p.error, "");
  const auto& rule = std::get<ResolvedCommand::Rule>(cmds.back().node).rule;
  auto core = lower_rule(rule, p.registry, p.parser.symbol_gen);
  ASSERT_TRUE(core);
  // x and z are equal, so x disappears and the atom reads (f y z). The equality 3 = 3 holds and is
  // dropped, while 1 = 2 stays as a value-eq filter that lets nothing match.
  EXPECT_EQ(query_text(core->body), "(f y z) \nwhere \n(value-eq 1 2 ())\n");
  ASSERT_EQ(core->head.size(), 2u);
  // The replacements made in the body must reach the head too: (union x y) turns into a union of z
  // and y.
  EXPECT_EQ(core->head[0].t1.var.name.str(), "z");
  EXPECT_EQ(core->head[0].t2.var.name.str(), "y");
  EXPECT_TRUE(core->head[1].t1.is_literal());  // w was replaced by 4
  EXPECT_EQ(core->head[1].t1.lit.i, 4);
  EXPECT_EQ(query_filters(core->body).size(), 1u);
  std::vector<ResolvedVar> vars = query_variables(core->body);
  // x and w were replaced, so y and z are left, in the order in which the atom mentions them.
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[0].name.str(), "y");
  EXPECT_EQ(atom_text(core->body.atoms[0]), "(f y z) ");
}

TEST(RemoveGlobals, BindingsAndReferences) {
  Pipeline p;
  auto decl = p.run("(let x 5)");
  // A let becomes two commands: a function without arguments, and a set that stores its value.
  ASSERT_EQ(decl.size(), 2u);
  const auto& fn = std::get<ResolvedCommand::Function>(decl[0].node).decl;
  EXPECT_TRUE(fn.global_binding);
  EXPECT_TRUE(fn.unextractable);
  EXPECT_EQ(fn.subtype, FunctionSubtype::Custom);
  // A call without arguments prints with a blank before the closing parenthesis, as in "(x )". The
  // searches in the rule text further down rely on this.
  EXPECT_EQ(Pipeline::text(decl), "(function x () i64 :no-merge)\n(set (x ) 5)\n");
  EXPECT_EQ(Pipeline::text(p.run("(let y x)")), "(function y () i64 :no-merge)\n(set (y ) (x ))\n");
  EXPECT_EQ(Pipeline::text(p.run("(check (= x 5))")), "(check (= (x ) 5))\n");
  // The declaration moves out in front of the fail, and the set alone stays inside it.
  EXPECT_EQ(Pipeline::text(p.run("(fail (let z 1))")), "(function z () i64 :no-merge)\n(fail (set (z ) 1))\n");

  Pipeline q;
  q.run("(datatype Math (Num i64) (Add Math Math)) (let g (Num 1)) (let h (Num 2))");
  ASSERT_EQ(q.error, "");
  auto rules = q.run("(rule ((= e (Add g y))) ((union e (Add h g)) (union y g)))");
  ASSERT_EQ(q.error, "");
  std::string text = Pipeline::text(rules);
  // Globals of the query become calls; each one in the head draws a fresh
  // name, the map keeps the last, and one fact per global binds it.
  EXPECT_NE(text.find("(= e (Add (g ) y))"), std::string::npos) << text;
  // The search stops at "$h" because the number that follows depends on how many names were drawn
  // before.
  std::size_t first_fact = text.find("(= (h ) $h");
  std::size_t second_fact = text.find("(= (g ) $g");
  EXPECT_NE(first_fact, std::string::npos) << text;
  EXPECT_NE(second_fact, std::string::npos) << text;
  EXPECT_LT(first_fact, second_fact) << text;  // h occurs first in the head
  // g occurs twice in the head: both uses take the second name drawn for it.
  std::size_t g_pos = text.find("(= (g ) $g") + 10;
  // g_pos lies just past the ten characters of "(= (g ) $g", so the text up to the next
  // parenthesis is the number. A fact "(= (g ) $g7)" would give "$g7".
  std::string g_name = "$g" + text.substr(g_pos, text.find(')', g_pos) - g_pos);
  EXPECT_NE(text.find("(Add $h"), std::string::npos) << text;
  EXPECT_NE(text.find(g_name + "))"), std::string::npos) << text;
  EXPECT_NE(text.find("(union y " + g_name + ")"), std::string::npos) << text;
  // The global occurs in the body alone, where it turns into calls in place, so no binding fact is
  // added and the body keeps its one fact.
  auto only_query = q.run("(rule ((= e (Add g g))) ((union e e)))");
  EXPECT_EQ(std::get<ResolvedCommand::Rule>(only_query[0].node).rule.body.size(), 1u);
}

TEST(DeepNesting, TypeCheckLoweringAndGlobals) {
  // Deep enough that a pass using one native stack frame per nesting level would be expected to
  // run out of stack, which shows as a crash and not as a failed comparison.
  const int n = 100000;
  std::string deep, sum;
  for (int i = 0; i < n; ++i) deep += "(S ", sum += "(+ 1 ";
  deep += "(Z)";
  sum += "0";
  deep += std::string(n, ')');
  sum += std::string(n, ')');
  Pipeline p;
  auto cmds = p.run("(datatype N (Z) (S N)) (let g (S (Z))) (check (= 0 " + sum + ")) (rule ((= x " + deep +
                    ")) ((union x (S g))))");
  ASSERT_EQ(p.error, "");
  const auto& rule = std::get<ResolvedCommand::Rule>(cmds.back().node).rule;
  auto core = lower_rule(rule, p.registry, p.parser.symbol_gen);
  ASSERT_TRUE(core);
  // There are n atoms for S, one for (Z), and one that binds the global g used in the head. The
  // equality with x adds none, because x is replaced.
  EXPECT_EQ(core->body.atoms.size(), static_cast<std::size_t>(n) + 2);
}

}  // namespace typecheck_test
