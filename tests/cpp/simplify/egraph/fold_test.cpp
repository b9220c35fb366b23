// The folding passes that follow an extraction.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "kernel/display.h"
#include "simplify/egraph/fold.h"
#include "../../support/pool_fixture.h"

namespace tessaryn::egraph::fold_test {
namespace {

// Runs the folding passes over small expressions and checks which ones they rewrite, which they
// leave alone, and how they stop when a budget refuses. Inputs and expected results are built in
// the same expression pool, so a plain comparison of ids decides each case. A pass takes a root
// id, the pool and a memo, and returns either the folded id or a budget error; the memoised form
// also records its answer under the root. Most tests feed a table of builders to one shared loop,
// and the rest call the passes directly to check memo handling, very deep input and refusals.
struct Fx : testing_support::PoolFixtureXY {
  // The parse result is dereferenced unchecked, so digits has to be a valid decimal integer.
  ExprId big(const char* digits) { return p.integer(*Integer::from_string(digits)); }
  // Interns the node directly instead of going through p.add, so a case can hand a pass x + 0 or a
  // sum inside a sum in just this operand order.
  ExprId raw_add(std::vector<ExprId> v) { return p.intern(ExprData::add(IdVec(v))); }
  ExprId raw_mul(std::vector<ExprId> v) { return p.intern(ExprData::mul(IdVec(v))); }
  ExprId f1(std::string_view name, ExprId a) { return p.func(name, {a}); }
  // Builds a piecewise with one branch. The span views a local pair, so it is valid only for the
  // duration of the call.
  ExprId piecewise(ExprId cond, ExprId value, ExprId otherwise) {
    const std::pair<ExprId, ExprId> branch{cond, value};
    return p.piecewise(std::span(&branch, 1), otherwise);
  }
};

using Pass = Folded (*)(ExprId, ExprPool&, FoldMemo&);

struct Case {
  const char* label;
  std::function<ExprId(Fx&)> input;
  std::function<ExprId(Fx&)> expected;  // empty: the input itself
};

// Each case gets its own pool and memo, so no id or memo entry carries over from one case to the
// next. A refused pass ends the whole table, because ASSERT_TRUE returns from this function; a
// wrong result is reported and the loop goes on.
void run_table(Pass pass, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Fx f;
    const ExprId in = c.input(f);
    FoldMemo memo;
    const Folded folded = pass(in, f.p, memo);
    ASSERT_TRUE(folded) << c.label;
    const ExprId got = *folded;
    // Built in the pool the pass used, since ids from two pools cannot be compared. A nullptr in a
    // table gives an empty function, which selects the input itself.
    const ExprId want = c.expected ? c.expected(f) : in;
    EXPECT_EQ(got, want) << c.label << ": got " << to_plain_string(f.p, got) << ", want " << to_plain_string(f.p, want);
    EXPECT_EQ(memo.at(in), got) << c.label;
  }
}

// Covers where an integer power has an integer value that is cheap to hold. A negative exponent
// folds only for the bases 1 and -1, so 2^-1 and 0^-1 stay. For those two bases the size of the
// exponent does not matter either: 2^70+1 is odd, so (-1)^(2^70+1) is -1.
TEST(EgraphFold, IntegerPowers) {
  // 3^200 by repeated multiplication.
  Integer three_200(1);
  // Multiplied out step by step so that the expected value does not come from a power routine.
  for (int i = 0; i < 200; ++i) three_200 *= Integer(3);
  // The two large powers of two bracket the size limit: 2^(2^25) needs about 4 MiB and folds,
  // 2^(2^27) would need about 16 MiB and stays. Children fold before their parent, so sqrt(2^2)
  // becomes sqrt(4) and then 2, while sqrt(8) has no integer root. The 2^3 inside the piecewise
  // stays a power because the pass does not enter the branches.
  run_table(&fold_integer_powers_memo,
            {
                {"2^3", [](Fx& f) { return f.pw(f.n(2), f.n(3)); }, [](Fx& f) { return f.n(8); }},
                {"0^0", [](Fx& f) { return f.pw(f.n(0), f.n(0)); }, [](Fx& f) { return f.n(1); }},
                {"0^5", [](Fx& f) { return f.pw(f.n(0), f.n(5)); }, [](Fx& f) { return f.n(0); }},
                {"(-2)^3", [](Fx& f) { return f.pw(f.n(-2), f.n(3)); }, [](Fx& f) { return f.n(-8); }},
                {"2^-1 stays", [](Fx& f) { return f.pw(f.n(2), f.n(-1)); }, nullptr},
                {"0^-1 stays", [](Fx& f) { return f.pw(f.n(0), f.n(-1)); }, nullptr},
                {"1^-7", [](Fx& f) { return f.pw(f.n(1), f.n(-7)); }, [](Fx& f) { return f.n(1); }},
                {"1^(2^80)", [](Fx& f) { return f.pw(f.n(1), f.big("1208925819614629174706176")); },
                 [](Fx& f) { return f.n(1); }},
                {"(-1)^-3", [](Fx& f) { return f.pw(f.n(-1), f.n(-3)); }, [](Fx& f) { return f.n(-1); }},
                {"(-1)^4", [](Fx& f) { return f.pw(f.n(-1), f.n(4)); }, [](Fx& f) { return f.n(1); }},
                {"(-1)^(2^70+1)", [](Fx& f) { return f.pw(f.n(-1), f.big("1180591620717411303425")); },
                 [](Fx& f) { return f.n(-1); }},
                {"2^4294967296 stays", [](Fx& f) { return f.pw(f.n(2), f.big("4294967296")); }, nullptr},
                {"1^x stays", [](Fx& f) { return f.pw(f.n(1), f.x); }, nullptr},
                {"3^200", [](Fx& f) { return f.pw(f.n(3), f.n(200)); },
                 [three_200](Fx& f) { return f.p.integer(three_200); }},
                {"2^(2^25): within the size limit", [](Fx& f) { return f.pw(f.n(2), f.n(1 << 25)); },
                 [](Fx& f) { return f.p.integer(Integer::pow2(1u << 25)); }},
                {"2^(2^27): beyond the size limit", [](Fx& f) { return f.pw(f.n(2), f.n(1 << 27)); }, nullptr},
                {"(2^2)^3 folds inside out", [](Fx& f) { return f.pw(f.pw(f.n(2), f.n(2)), f.n(3)); },
                 [](Fx& f) { return f.n(64); }},
                {"x + 2^3: sums rebuilt", [](Fx& f) { return f.raw_add({f.x, f.pw(f.n(2), f.n(3))}); },
                 [](Fx& f) { return f.p.add({f.x, f.n(8)}); }},
                {"sqrt(2^2): folded, then sqrt_integer", [](Fx& f) { return f.f1("sqrt", f.pw(f.n(2), f.n(2))); },
                 [](Fx& f) { return f.n(2); }},
                {"sqrt(16)", [](Fx& f) { return f.f1("sqrt", f.n(16)); }, [](Fx& f) { return f.n(4); }},
                {"sqrt(8) stays", [](Fx& f) { return f.f1("sqrt", f.n(8)); }, nullptr},
                {"piecewise untouched",
                 [](Fx& f) { return f.piecewise(f.p.lt(f.x, f.n(0)), f.pw(f.n(2), f.n(3)), f.n(0)); }, nullptr},
            });
}

TEST(EgraphFold, APowerTheMemoryLimitRefusesStopsThePass) {
  // A power left unfolded under the byte limit would answer another value
  // than the pass without it: the refusal is the pass's answer, and nothing
  // is memoised.
  Fx f;
  // The value would take roughly 198,000 bytes, far over the 4096 allowed below. The input is
  // built before the budget is pushed, so the limit applies to the pass and not to the setup.
  const ExprId e = f.raw_add({f.x, f.pw(f.n(3), f.n(1000000))});  // about 1.6 million bits
  budget::push_budget(budget::Budget{.max_bytes = 4096});
  FoldMemo memo;
  const Folded got = fold_integer_powers_memo(e, f.p, memo);
  // Popped before the first ASSERT, since an early return from there would otherwise leave the
  // budget in force for later tests.
  budget::pop_budget();
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), budget::BudgetError::Kind::Memory);
  EXPECT_EQ(got.error().code(), "E-BUDGET-004");
  // An empty optional never equals a value, so this also fails when no refusal was recorded.
  EXPECT_EQ(pending, got.error());  // recorded for the callers that read the slot
  EXPECT_FALSE(memo.contains(e));
}

TEST(EgraphFold, LikeTerms) {
  // Coefficients of the same symbol are added, and a sum left with one term becomes that term. The
  // limits show in the cases that stay: sin(x) is not collected as a base, and neither is a term
  // whose coefficient is 2^64. Collected terms come after the rest, so y + f(x) + x + y gives
  // f(x), x, 2*y.
  run_table(&merge_like_terms_memo,
            {
                {"i64 max coefficients",
                 [](Fx& f) {
                   // This is 2^63 - 1, the largest signed 64-bit value. Two of them add up to 2^64
                   // - 2, so the sum of coefficients has to be formed without 64-bit overflow.
                   const ExprId k = f.big("9223372036854775807");
                   return f.raw_add({f.p.mul({k, f.x}), f.p.mul({k, f.x})});
                 },
                 [](Fx& f) { return f.p.mul({f.big("18446744073709551614"), f.x}); }},
                {"3x + 5 stays", [](Fx& f) { return f.p.add({f.p.mul({f.n(3), f.x}), f.n(5)}); }, nullptr},
                {"2 sin(x) + sin(x) not merged",
                 [](Fx& f) { return f.p.add({f.p.mul({f.n(2), f.f1("sin", f.x)}), f.f1("sin", f.x)}); }, nullptr},
                {"x + (-1)x", [](Fx& f) { return f.p.add({f.x, f.p.mul({f.n(-1), f.x})}); },
                 [](Fx& f) { return f.n(0); }},
                {"x + x", [](Fx& f) { return f.p.add({f.x, f.x}); }, [](Fx& f) { return f.p.mul({f.n(2), f.x}); }},
                {"x*3 + y + x, either factor order",
                 [](Fx& f) { return f.raw_add({f.raw_mul({f.x, f.n(3)}), f.y, f.x}); },
                 [](Fx& f) { return f.p.add({f.p.mul({f.n(4), f.x}), f.y}); }},
                {"2x + 3y + (-2)x", [](Fx& f) {
                   // The x coefficients cancel, 2 + (-2) = 0, so the term disappears and 3*y is
                   // left on its own, not as a sum with one operand.
                   return f.p.add({f.p.mul({f.n(2), f.x}), f.p.mul({f.n(3), f.y}), f.p.mul({f.n(-2), f.x})});
                 },
                 [](Fx& f) { return f.p.mul({f.n(3), f.y}); }},
                {"2^64 x + x: the big coefficient is not collected",
                 [](Fx& f) { return f.p.add({f.p.mul({f.big("18446744073709551616"), f.x}), f.x}); }, nullptr},
                {"sin(x + x): inside a function",
                 [](Fx& f) { return f.f1("sin", f.p.add({f.x, f.x})); },
                 [](Fx& f) { return f.f1("sin", f.p.mul({f.n(2), f.x})); }},
                {"bases in id order, rest first",
                 [](Fx& f) { return f.p.add({f.y, f.f1("f", f.x), f.x, f.y}); },
                 [](Fx& f) { return f.p.add({f.f1("f", f.x), f.x, f.p.mul({f.n(2), f.y})}); }},
            });
}

TEST(EgraphFold, Basic) {
  // Folding runs from the leaves up, so one simplification can enable the next: in (x^0 + -1) * y,
  // x^0 becomes 1, the sum becomes 0 and the product becomes 0. A sum or product reduced to one
  // operand is replaced by that operand. As with the powers, piecewise branches are not entered.
  run_table(&fold_basic_memo,
            {
                {"x + 0", [](Fx& f) { return f.raw_add({f.x, f.n(0)}); }, [](Fx& f) { return f.x; }},
                {"x * 1", [](Fx& f) { return f.raw_mul({f.x, f.n(1)}); }, [](Fx& f) { return f.x; }},
                {"x^1", [](Fx& f) { return f.pw(f.x, f.n(1)); }, [](Fx& f) { return f.x; }},
                {"x^0", [](Fx& f) { return f.pw(f.x, f.n(0)); }, [](Fx& f) { return f.n(1); }},
                {"0 * x", [](Fx& f) { return f.raw_mul({f.n(0), f.x}); }, [](Fx& f) { return f.n(0); }},
                {"2 + 3", [](Fx& f) { return f.raw_add({f.n(2), f.n(3)}); }, [](Fx& f) { return f.n(5); }},
                {"(x + 0) + y: nested sums flattened",
                 [](Fx& f) { return f.raw_add({f.raw_add({f.x, f.n(0)}), f.y}); },
                 [](Fx& f) { return f.p.add({f.x, f.y}); }},
                {"(x*1)*(y*1)", [](Fx& f) { return f.raw_mul({f.raw_mul({f.x, f.n(1)}), f.raw_mul({f.y, f.n(1)})}); },
                 [](Fx& f) { return f.p.mul({f.x, f.y}); }},
                {"(x^0 + -1) * y: folds to 0",
                 [](Fx& f) { return f.raw_mul({f.raw_add({f.pw(f.x, f.n(0)), f.n(-1)}), f.y}); },
                 [](Fx& f) { return f.n(0); }},
                {"exp(x + 0)", [](Fx& f) { return f.f1("exp", f.raw_add({f.x, f.n(0)})); },
                 [](Fx& f) { return f.f1("exp", f.x); }},
                {"piecewise untouched",
                 [](Fx& f) { return f.piecewise(f.p.lt(f.x, f.n(0)), f.raw_add({f.x, f.n(0)}), f.n(0)); }, nullptr},
                {"x + y stays", [](Fx& f) { return f.p.add({f.x, f.y}); }, nullptr},
            });
}

TEST(EgraphFold, FlattenedTermsAndFactors) {
  using Flatten = Flattened (*)(ExprId, ExprPool&, FoldMemo&);
  // Carries the function to call with each case, because the table mixes flattened_terms and
  // flattened_factors.
  struct FlatCase {
    const char* label;
    Flatten flatten;
    std::function<ExprId(Fx&)> input;
    std::function<std::vector<ExprId>(Fx&)> expected;
  };
  // The operands of a node, in its order.
  auto operands = [](Fx& f, ExprId e) {
    // Expected lists read the operand order from the interned node, so they do not assume how
    // p.add or p.mul arranges its operands.
    const auto a = f.p.node(e).args();
    return std::vector<ExprId>(a.begin(), a.end());
  };
  auto then = [](std::vector<ExprId> head, const std::vector<ExprId>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // Operands are folded one by one, and a result of the same kind as the parent is spliced in
  // place. For x + (y + f(x))*1 + 7 the product folds to a sum, giving x, the two operands of that
  // sum, then 7. Nothing is combined or dropped at this stage: x + 0*y + y^1 yields x, 0, y with
  // the zero kept. The lambdas capturing by reference use the two helpers above, which outlive the
  // table.
  const std::vector<FlatCase> cases{
      {"an operand folding to a sum is spliced in its place", &flattened_terms,
       [](Fx& f) { return f.raw_add({f.x, f.raw_mul({f.raw_add({f.y, f.f1("f", f.x)}), f.n(1)}), f.n(7)}); },
       [&](Fx& f) {
         return then(then({f.x}, operands(f, f.p.add({f.y, f.f1("f", f.x)}))), {f.n(7)});
       }},
      {"an operand folding to a non-sum is yielded as folded", &flattened_terms,
       [](Fx& f) { return f.raw_add({f.x, f.raw_mul({f.n(0), f.y}), f.pw(f.y, f.n(1))}); },
       [](Fx& f) { return std::vector<ExprId>{f.x, f.n(0), f.y}; }},
      {"a product among the terms stays whole", &flattened_terms,
       [](Fx& f) { return f.raw_add({f.raw_mul({f.x, f.y, f.n(1)}), f.x}); },
       [](Fx& f) { return std::vector<ExprId>{f.p.mul({f.x, f.y}), f.x}; }},
      {"nested sums: one level, in order, repeats kept", &flattened_terms,
       [](Fx& f) { return f.raw_add({f.raw_add({f.y, f.x}), f.x, f.raw_add({f.x, f.n(0)})}); },
       [&](Fx& f) { return then(operands(f, f.p.add({f.y, f.x})), {f.x, f.x}); }},
      {"a node that is not a sum is one operand", &flattened_terms,
       [](Fx& f) { return f.raw_mul({f.raw_add({f.x, f.y}), f.n(1)}); },
       [&](Fx& f) { return operands(f, f.p.add({f.x, f.y})); }},
      {"a symbol is itself", &flattened_terms, [](Fx& f) { return f.x; },
       [](Fx& f) { return std::vector<ExprId>{f.x}; }},
      {"a factor folding to a product is spliced in its place", &flattened_factors,
       [](Fx& f) { return f.raw_mul({f.y, f.pw(f.raw_mul({f.x, f.f1("g", f.y)}), f.n(1)), f.n(3)}); },
       [&](Fx& f) {
         return then(then({f.y}, operands(f, f.p.mul({f.x, f.f1("g", f.y)}))), {f.n(3)});
       }},
      {"a sum among the factors stays whole", &flattened_factors,
       [](Fx& f) { return f.raw_mul({f.n(2), f.raw_add({f.x, f.y, f.n(0)})}); },
       [](Fx& f) { return std::vector<ExprId>{f.n(2), f.p.add({f.x, f.y})}; }},
      {"factors fold on their own: 2^0 is 1, not dropped", &flattened_factors,
       [](Fx& f) { return f.raw_mul({f.pw(f.n(2), f.n(0)), f.raw_mul({f.x, f.y})}); },
       [&](Fx& f) { return then({f.n(1)}, operands(f, f.p.mul({f.x, f.y}))); }},
  };
  for (const FlatCase& c : cases) {
    Fx f;
    const ExprId in = c.input(f);
    FoldMemo memo;
    const Flattened got = c.flatten(in, f.p, memo);
    ASSERT_TRUE(got) << c.label;
    EXPECT_EQ(*got, c.expected(f)) << c.label;
    // Each operand went through the memoised pass: its folded form is kept.
    if (f.p.kind(in) == Kind::Add || f.p.kind(in) == Kind::Mul) {
      // The check depends on the kind of the input and not on the flattener, so a product given to
      // flattened_terms must also have its own operands memoised.
      for (ExprId op : operands(f, in)) EXPECT_TRUE(memo.contains(op)) << c.label;
    }
  }
}

TEST(EgraphFold, MemoisedAndPlainFormsAgree) {
  Fx f;
  // Holds an integer power, a product with 1 and a repeated x, so that each of the three passes is
  // offered something to rewrite.
  const ExprId e = f.raw_add({f.pw(f.n(2), f.n(3)), f.raw_mul({f.x, f.n(1)}), f.x});
  // The two arrays are parallel: index i has to name the same pass in both.
  const Pass plain[] = {&fold_integer_powers, &merge_like_terms, &fold_basic};
  const Pass memoised[] = {&fold_integer_powers_memo, &merge_like_terms_memo, &fold_basic_memo};
  for (int i = 0; i < 3; ++i) {
    // Two memos, so that the second call computes its answer instead of finding entries left by
    // the first.
    FoldMemo a, b;
    const ExprId r = plain[i](e, f.p, a).value();
    EXPECT_FALSE(a.contains(e));  // the plain form folds the node, memoising only its children
    EXPECT_EQ(memoised[i](e, f.p, b), r);
    EXPECT_EQ(b.at(e), r);
    // A memo entry is taken as it stands.
    FoldMemo c{{e, f.y}};
    // y is not a folded form of e, so getting it back shows that the lookup comes first and the
    // entry is not checked. A memo therefore must not be shared between different passes.
    EXPECT_EQ(memoised[i](e, f.p, c), f.y);
  }
}

TEST(EgraphFold, DeepInput) {
  // sin(sin(... sin(x + 0) + 0 ...) + 0) nested 100000 levels.
  constexpr int kDepth = 100000;
  Fx f;
  ExprId e = f.x, want = f.x;
  for (int i = 0; i < kDepth; ++i) {
    e = f.f1("sin", f.raw_add({e, f.n(0)}));
    want = f.f1("sin", want);
  }
  // One memo per pass, because an entry written by one pass would be taken by the next as its own
  // answer.
  FoldMemo a, b, c;
  ExprId r = fold_integer_powers_memo(e, f.p, a).value();
  r = merge_like_terms_memo(r, f.p, b).value();
  r = fold_basic_memo(r, f.p, c).value();
  EXPECT_EQ(r, want);
  // Sums nested without flattening fold to one sum.
  ExprId s = f.x;
  // Builds ((x + 1) + 1) + ... with 2000 ones, which has to come out as the two-operand sum x +
  // 2000.
  for (int i = 0; i < 2000; ++i) s = f.raw_add({s, f.n(1)});
  FoldMemo d;
  EXPECT_EQ(fold_basic_memo(s, f.p, d), f.p.add({f.x, f.n(2000)}));
}

TEST(EgraphFold, BudgetRefusalStopsAPass) {
  Fx f;
  ExprId e = f.x;
  for (int i = 0; i < 5000; ++i) e = f.raw_add({f.f1("sin", e), f.n(1)});
  // Three steps are far fewer than the 5000 levels built above, so the pass is refused partway
  // through. The expression is built first, outside the budget.
  budget::push_budget(budget::Budget{.max_steps = 3});
  FoldMemo memo;
  const Folded r = fold_basic_memo(e, f.p, memo);
  budget::pop_budget();
  auto refusal = budget::take_refusal();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), budget::BudgetError::Kind::Steps);
  EXPECT_EQ(r.error().code(), "E-BUDGET-002");
  // Guards the dereference of the optional on the next line.
  ASSERT_TRUE(refusal);
  EXPECT_EQ(*refusal, r.error());
  // A stopped pass must leave no entry for the root, or a later call with this memo would take it
  // as a finished result.
  EXPECT_FALSE(memo.contains(e));
}

}  // namespace
}  // namespace tessaryn::egraph::fold_test
