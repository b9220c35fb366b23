// The e-graph simplifier's driver: which inputs reach the engine, what the
// engine and the folding passes make of them, the derivation log, the cache
// of prepared e-graphs, engine failures and budget refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "budget/budget.h"
#include "kernel/display.h"
#include "simplify/egraph/driver.h"
#include "simplify/egraph/prepared.h"
#include "simplify/egraph/program.h"
#include "simplify/engine.h"
#include "../../support/budget_stops.h"
#include "../../support/pool_fixture.h"

namespace tessaryn::egraph::driver_test {
namespace {

struct Fx : testing_support::PoolFixtureXY {
  // For integers outside the 64-bit range. The parse result is dereferenced at once, so digits
  // must be a valid decimal number.
  ExprId big(const char* digits) { return p.integer(*Integer::from_string(digits)); }
  ExprId raw_add(std::vector<ExprId> v) { return p.intern(ExprData::add(IdVec(v))); }
  ExprId raw_mul(std::vector<ExprId> v) { return p.intern(ExprData::mul(IdVec(v))); }
  ExprId f1(std::string_view name, ExprId a) { return p.func(name, {a}); }
};

// Tests compare the whole list, so a surplus or missing step fails as well as a wrong name.
std::vector<std::string> rule_names(const Derived& d) {
  std::vector<std::string> out;
  for (const RewriteStep& s : d.log.steps) out.emplace_back(s.rule);
  return out;
}

// Starts from the default configuration, so a row states only the setting it changes.
EgraphConfig with(std::function<void(EgraphConfig&)> edit) {
  EgraphConfig c;
  edit(c);
  return c;
}

struct Case {
  const char* label;
  std::function<ExprId(Fx&)> input;
  std::function<ExprId(Fx&)> expected;  // empty: the input itself, with an empty log
  EgraphConfig config{};
};

// Runs each row in its own Fx and checks value and log together. A changed value must come with
// exactly one egraph_simplify step leading from the input to that value, however many rules fired;
// an unchanged one must leave the log empty. Which log is demanded depends on the value actually
// returned, so the log is checked even when the value is wrong.
void run_table(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Fx f;
    const ExprId in = c.input(f);
    // The driver returns a std::expected; value() throws if it holds a budget stop, which fails
    // the test instead of comparing a missing result.
    Derived d = simplify_egraph_or_stop(in, f.p, c.config).value();
    const ExprId want = c.expected ? c.expected(f) : in;
    EXPECT_EQ(d.value, want) << c.label << ": got " << f.text(d.value) << ", want " << f.text(want);
    if (d.value == in) {
      EXPECT_TRUE(d.log.empty()) << c.label;
    } else {
      // An ASSERT returns from run_table, so a failure here also ends the remaining rows.
      ASSERT_EQ(rule_names(d), std::vector<std::string>{"egraph_simplify"}) << c.label;
      EXPECT_EQ(d.log.steps[0].before, in);
      EXPECT_EQ(d.log.steps[0].after, d.value);
      EXPECT_TRUE(d.log.steps[0].side_conditions.empty());
    }
  }
}

TEST(EgraphDriver, Simplifications) {
  const std::string i64max = "9223372036854775807";
  // Some rows fix limits, not only results. x + x becomes 2*x even with iter_limit = 0, so
  // collecting like terms does not depend on a rule iteration. 1^x and 2^4294967296 must come back
  // untouched. The sin^2 + cos^2 input appears with the trigonometric rules switched off to show
  // that the result 1 really comes from them.
  run_table({
      {"x * x^-1", [](Fx& f) { return f.raw_mul({f.x, f.pw(f.x, f.n(-1))}); }, [](Fx& f) { return f.n(1); }},
      {"x^-1 * x", [](Fx& f) { return f.raw_mul({f.pw(f.x, f.n(-1)), f.x}); }, [](Fx& f) { return f.n(1); }},
      {"sin^2 + cos^2", [](Fx& f) { return f.p.add({f.pw(f.f1("sin", f.x), f.n(2)), f.pw(f.f1("cos", f.x), f.n(2))}); },
       [](Fx& f) { return f.n(1); }},
      {"sin^2 + cos^2, combined schedule",
       [](Fx& f) { return f.p.add({f.pw(f.f1("sin", f.x), f.n(2)), f.pw(f.f1("cos", f.x), f.n(2))}); },
       [](Fx& f) { return f.n(1); }, with([](EgraphConfig& c) { c.disjoint_schedule = false; })},
      {"sin^2 + cos^2 without the trigonometric rules",
       [](Fx& f) { return f.p.add({f.pw(f.f1("sin", f.x), f.n(2)), f.pw(f.f1("cos", f.x), f.n(2))}); }, nullptr,
       with([](EgraphConfig& c) { c.include_trig_rules = false; })},
      {"sin*sin + cos*cos", [](Fx& f) {
         // The squares are written as products s*s and c*c, not as powers, so the identity has to
         // be recognised in that form too.
         const ExprId s = f.f1("sin", f.y), c = f.f1("cos", f.y);
         return f.p.add({f.raw_mul({s, s}), f.raw_mul({c, c})});
       },
       [](Fx& f) { return f.n(1); }},
      {"x + x with no iteration at all", [](Fx& f) { return f.raw_add({f.x, f.x}); },
       [](Fx& f) { return f.p.mul({f.n(2), f.x}); }, with([](EgraphConfig& c) { c.iter_limit = 0; })},
      {"(-1)(-1)x", [](Fx& f) { return f.raw_mul({f.n(-1), f.raw_mul({f.n(-1), f.x})}); },
       [](Fx& f) { return f.x; }},
      {"2^3", [](Fx& f) { return f.pw(f.n(2), f.n(3)); }, [](Fx& f) { return f.n(8); }},
      {"2 + 3", [](Fx& f) { return f.raw_add({f.n(2), f.n(3)}); }, [](Fx& f) { return f.n(5); }},
      {"2 * 3 * x", [](Fx& f) { return f.raw_mul({f.n(2), f.n(3), f.x}); },
       [](Fx& f) { return f.p.mul({f.n(6), f.x}); }},
      {"0^0", [](Fx& f) { return f.pw(f.n(0), f.n(0)); }, [](Fx& f) { return f.n(1); }},
      {"1^-7", [](Fx& f) { return f.pw(f.n(1), f.n(-7)); }, [](Fx& f) { return f.n(1); }},
      {"(-1)^-3", [](Fx& f) { return f.pw(f.n(-1), f.n(-3)); }, [](Fx& f) { return f.n(-1); }},
      {"(-1)^4", [](Fx& f) { return f.pw(f.n(-1), f.n(4)); }, [](Fx& f) { return f.n(1); }},
      // The power pass leaves 2^-1; the basic pass's constant folding makes it a rational.
      {"2^-1", [](Fx& f) { return f.pw(f.n(2), f.n(-1)); }, [](Fx& f) { return f.p.rational_i32(1, 2); }},
      {"2^4294967296", [](Fx& f) { return f.pw(f.n(2), f.big("4294967296")); }, nullptr},
      {"1^x", [](Fx& f) { return f.pw(f.n(1), f.x); }, nullptr},
      {"x + (-1)x", [](Fx& f) { return f.p.add({f.x, f.p.mul({f.n(-1), f.x})}); }, [](Fx& f) { return f.n(0); }},
      {"i64 max coefficients", [i64max](Fx& f) {
         // Adding the two coefficients gives 2 * (2^63 - 1) = 18446744073709551614, more than a
         // signed 64-bit integer holds, so the expected coefficient is the exact one and not a
         // wrapped -2.
         const ExprId k = f.big(i64max.c_str());
         return f.raw_add({f.p.mul({k, f.x}), f.p.mul({k, f.x})});
       },
       [](Fx& f) { return f.p.mul({f.big("18446744073709551614"), f.x}); }},
      {"x + y: nothing to do", [](Fx& f) { return f.p.add({f.x, f.y}); }, nullptr},
      {"f(x + 0) * 1", [](Fx& f) { return f.raw_mul({f.f1("f", f.raw_add({f.x, f.n(0)})), f.n(1)}); },
       [](Fx& f) { return f.f1("f", f.x); }},
      {"shared: (x+0)^2 + (x+0)^2", [](Fx& f) {
         // One node is used as both operands. The x + 0 inside is simplified, but the two equal
         // squares stay two operands and are not merged into 2*x^2.
         const ExprId s = f.pw(f.raw_add({f.x, f.n(0)}), f.n(2));
         return f.raw_add({s, s});
       },
       // Only symbols are collected as like terms.
       [](Fx& f) { return f.p.add({f.pw(f.x, f.n(2)), f.pw(f.x, f.n(2))}); }},
      {"opaque parts come back: x/2 + 0.5 + 0", [](Fx& f) {
         // The fraction 1/2 and the float 0.5 are equal in value but must both return as the nodes
         // they were, neither converted nor combined; only the 0 goes away.
         return f.raw_add({f.p.mul({f.p.rational_i32(1, 2), f.x}), f.p.float_f64(53, 0.5), f.n(0)});
       },
       [](Fx& f) { return f.p.add({f.p.mul({f.p.rational_i32(1, 2), f.x}), f.p.float_f64(53, 0.5)}); }},
  });
}

TEST(EgraphDriver, NodeLimit) {
  // The limit is inclusive and counts distinct nodes, not occurrences: x + x has two, the sum and
  // x, so limits 0 and 1 refuse it and 2 lets it through.
  Fx f;
  const ExprId e = f.raw_add({f.x, f.x});  // two distinct nodes
  // A refusal still gives back a value, namely the input, but its log holds one step whose before
  // and after are both that input. This sets it apart from an input with nothing to simplify,
  // whose log is empty.
  Derived refused = simplify_egraph_or_stop(e, f.p, with([](EgraphConfig& c) { c.node_limit = 0; })).value();
  EXPECT_EQ(refused.value, e);
  ASSERT_EQ(rule_names(refused), std::vector<std::string>{"egraph_node_limit_exceeded"});
  EXPECT_EQ(refused.log.steps[0].before, e);
  EXPECT_EQ(refused.log.steps[0].after, e);
  EXPECT_EQ(rule_names(simplify_egraph_or_stop(e, f.p, with([](EgraphConfig& c) { c.node_limit = 1; })).value()),
            std::vector<std::string>{"egraph_node_limit_exceeded"});
  Derived passed = simplify_egraph_or_stop(e, f.p, with([](EgraphConfig& c) { c.node_limit = 2; })).value();
  EXPECT_EQ(passed.value, f.p.mul({f.n(2), f.x}));
  EXPECT_EQ(rule_names(passed), std::vector<std::string>{"egraph_simplify"});
  // Every node kind counts, inside a predicate too.
  absl::flat_hash_set<ExprId> seen;
  // The five are x, 1, x + 1, y and the comparison itself.
  const ExprId pred = f.p.lt(f.raw_add({f.x, f.n(1)}), f.y);
  // Adds to the set it is given without clearing it, so repeated calls build a union and a node
  // already present adds nothing.
  collect_subterms(pred, f.p, seen);
  EXPECT_EQ(seen.size(), 5u);
  collect_subterms(f.x, f.p, seen);  // already there
  EXPECT_EQ(seen.size(), 5u);
}

// For these inputs the driver must be indistinguishable from a direct call of rules::simplify, in
// value and in log. Where a row adds 0 or a second x, it gives the rewrite engine something to do
// beside the part that rules the e-graph out.
TEST(EgraphDriver, DeclinedInputsGoToTheRewriteEngine) {
  struct Declined {
    const char* label;
    std::function<ExprId(Fx&)> input;
  };
  const std::vector<Declined> cases = {
      {"0^-1 inside", [](Fx& f) { return f.raw_add({f.x, f.x, f.pw(f.n(0), f.n(-1))}); }},
      {"0.0^-2.5", [](Fx& f) { return f.raw_add({f.x, f.x, f.pw(f.p.float_f64(53, 0.0), f.p.float_f64(53, -2.5))}); }},
      {"(x - x)^-1: the zero test decides zero",
       [](Fx& f) { return f.raw_mul({f.y, f.pw(f.p.add({f.x, f.p.mul({f.n(-1), f.x})}), f.n(-1))}); }},
      {"a non-commutative symbol",
       [](Fx& f) { return f.raw_add({f.p.intern(ExprData::symbol("A", Domain::Real, false)), f.n(0), f.x, f.x}); }},
      {"infinity", [](Fx& f) { return f.raw_add({f.p.infinity(), f.n(0), f.x, f.x}); }},
      {"a NaN float", [](Fx& f) { return f.raw_add({f.p.float_f64(53, std::nan("")), f.x, f.x}); }},
  };
  for (const Declined& c : cases) {
    Fx f;
    const ExprId in = c.input(f);
    // Both runs use the same pool, so the values can be compared by id. The logs are compared in
    // formatted form, which covers every step that the text shows.
    Derived got = simplify_egraph_or_stop(in, f.p, EgraphConfig{}).value();
    Derived want = rules::simplify(in, f.p);
    EXPECT_EQ(got.value, want.value) << c.label;
    EXPECT_EQ(got.log.fmt(f.p), want.log.fmt(f.p)) << c.label;
    // Guards against both sides agreeing while the e-graph had handled the input after all.
    EXPECT_NE(rule_names(got), std::vector<std::string>{"egraph_simplify"}) << c.label;
  }
}

TEST(EgraphDriver, CancellationNeedsANonzeroBase) {
  // b = sin(x)^2 + cos(x)^2 - 1 is zero, which the rewrite engine's zero
  // test cannot see; inside the e-graph b becomes 0. b * b^-1 must not
  // become 1 (0/0).
  Fx f;
  // Built with p.add and left unsimplified, so its zero value is hidden behind the trigonometric
  // identity.
  const ExprId b = f.p.add({f.pw(f.f1("sin", f.x), f.n(2)), f.pw(f.f1("cos", f.x), f.n(2)), f.n(-1)});
  // The premise: if the zero test called b nonzero, cancelling b * b^-1 would be legitimate and
  // the checks below would mean nothing.
  EXPECT_NE(is_zero(f.p, b), kNonZero);
  Derived d = simplify_egraph_or_stop(f.raw_mul({b, f.pw(b, f.n(-1))}), f.p, EgraphConfig{}).value();
  EXPECT_NE(d.value, f.n(1)) << f.text(d.value);
  // An exponent that only becomes -1 inside the e-graph counts too.
  const ExprId minus_one = f.raw_add({f.n(-2), f.n(1)});
  Derived e = simplify_egraph_or_stop(f.raw_mul({b, f.pw(b, minus_one)}), f.p, EgraphConfig{}).value();
  EXPECT_NE(e.value, f.n(1)) << f.text(e.value);
  // With bases known to be nonzero the cancellation runs.
  EXPECT_EQ(simplify_egraph_or_stop(f.raw_mul({f.pw(f.n(3), f.n(-1)), f.n(3)}), f.p, EgraphConfig{}).value().value, f.n(1));
  // A bare symbol cancels as well, although the zero test answers kUndecided for a real x; the
  // other factor, sin(x), must survive.
  const ExprId s = f.f1("sin", f.x);
  EXPECT_EQ(simplify_egraph_or_stop(f.raw_mul({f.x, f.pw(f.x, f.n(-1)), s}), f.p, EgraphConfig{}).value().value, s);
}

// The verdict has three values, and kUndecided is not a weak form of either answer. x - x is
// decided as zero, but x + 1 stays open because a real x may be -1, while a symbol declared
// positive is nonzero by its domain alone.
TEST(EgraphDriver, ZeroTest) {
  Fx f;
  struct Case {
    const char* label;
    std::function<ExprId(Fx&)> e;
    std::uint8_t verdict;
  };
  const std::vector<Case> cases = {
      {"0", [](Fx& f) { return f.n(0); }, kZero},
      {"x - x", [](Fx& f) { return f.p.add({f.x, f.p.mul({f.n(-1), f.x})}); }, kZero},
      {"0.0", [](Fx& f) { return f.p.float_f64(53, 0.0); }, kZero},
      {"3/4", [](Fx& f) { return f.p.rational_i32(3, 4); }, kNonZero},
      {"pi - 3", [](Fx& f) { return f.p.add({f.p.pi(), f.n(-3)}); }, kNonZero},
      {"a positive symbol", [](Fx& f) { return f.p.symbol("p", Domain::Positive); }, kNonZero},
      {"a real symbol", [](Fx& f) { return f.x; }, kUndecided},
      {"x + 1", [](Fx& f) { return f.p.add({f.x, f.n(1)}); }, kUndecided},
  };
  // is_zero returns a std::expected, and one that holds a stop equals no verdict, so an
  // interrupted test would fail here too. The rows can share one Fx because no ids are compared.
  for (const Case& c : cases) EXPECT_EQ(is_zero(f.p, c.e(f)), c.verdict) << c.label;
}

TEST(EgraphDriver, EngineFailureKeepsTheInput) {
  // 2^40 * 2^40 overflows the engine's 64-bit integers in a constant-folding
  // action, which stops the engine's run ...
  {
    // Runs the engine directly, without the driver, to establish that this program really fails
    // there; otherwise the correct result below could have come from the engine itself.
    auto g = prepared_egraph(prelude_text(PreludeOptions{}));
    ASSERT_TRUE(g);
    // 1099511627776 is 2^40, so the inner product is 2^80. The program spells out the same k * k *
    // x that the driver gets below.
    auto r = g->run_program_text(std::nullopt, schedule_text(EgraphConfig{}, "",
                                                              "(Mul (Mul (Num 1099511627776) (Num 1099511627776)) "
                                                              "(Var \"a0\"))"));
    EXPECT_FALSE(r);
  }
  // ... and the driver then puts the input through the folding passes,
  // whose integers are exact.
  Fx f;
  const ExprId k = f.n(1099511627776);
  const ExprId e = f.raw_mul({k, k, f.x});
  Derived d = simplify_egraph_or_stop(e, f.p, EgraphConfig{}).value();
  // 2^80 written out: the exact product, with x still beside it.
  EXPECT_EQ(d.value, f.p.mul({f.big("1208925819614629174706176"), f.x})) << f.text(d.value);
  // The step carries the usual name, so the log does not reveal that the engine failed and the
  // folding passes did the work.
  EXPECT_EQ(rule_names(d), std::vector<std::string>{"egraph_simplify"});
  // An engine failure is not a budget stop and must not leave one pending for the next caller.
  EXPECT_FALSE(budget::stopped());
  // The same for a sum, with the combined schedule.
  const ExprId h = f.n(int64_t{1} << 62);
  const ExprId s = f.raw_add({h, h, f.y});
  Derived t = simplify_egraph_or_stop(s, f.p, with([](EgraphConfig& c) { c.disjoint_schedule = false; })).value();
  EXPECT_EQ(t.value, f.p.add({f.big("9223372036854775808"), f.y})) << f.text(t.value);
}

TEST(EgraphDriver, PreparedEgraphCache) {
  // The sizes below are absolute, and earlier tests on this thread may have left entries behind.
  clear_prepared_cache();
  Fx f;
  const ExprId e = f.raw_add({f.x, f.n(0)});
  simplify_egraph_or_stop(e, f.p, with([](EgraphConfig& c) { c.disjoint_schedule = false; })).value();
  EXPECT_EQ(prepared_cache_size(), 1u);
  // The other schedule needs an e-graph of its own, so the count rises to 2. The next call changes
  // only the expression, which must reuse an entry and not add one.
  simplify_egraph_or_stop(e, f.p, EgraphConfig{}).value();
  EXPECT_EQ(prepared_cache_size(), 2u);
  simplify_egraph_or_stop(f.raw_add({f.y, f.n(0)}), f.p, EgraphConfig{}).value();
  EXPECT_EQ(prepared_cache_size(), 2u);

  // A copy is independent of the cached e-graph.
  const std::string prelude = prelude_text(PreludeOptions{});
  auto first = prepared_egraph(prelude);
  ASSERT_TRUE(first);
  // Defines q in the first copy only. If the copies shared state with the cached e-graph, the
  // second one would know q and the extraction below would succeed.
  ASSERT_TRUE(first->run_program_text(std::nullopt, "(let q (Num 1))"));
  auto second = prepared_egraph(prelude);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->run_program_text(std::nullopt, "(extract q)"));

  // A prelude that fails is not cached; a full cache is emptied first.
  EXPECT_FALSE(prepared_egraph("(datatype"));
  EXPECT_FALSE(prepared_egraph("(union (Num 1))"));
  // Neither failed prelude may take up an entry, or the count would have moved from 2.
  EXPECT_EQ(prepared_cache_size(), 2u);
  // Each pass uses a new relation name, because a repeated prelude would be found in the cache and
  // the size would never reach the limit.
  for (int i = 0; prepared_cache_size() < kPreparedCacheEntries; ++i)
    ASSERT_TRUE(prepared_egraph("(relation R" + std::to_string(i) + " (i64))"));
  EXPECT_EQ(prepared_cache_size(), kPreparedCacheEntries);
  // One prelude more than fits: the cache does not evict a single entry but drops them all and
  // then stores the new one, hence size 1.
  ASSERT_TRUE(prepared_egraph("(relation Extra (i64))"));
  EXPECT_EQ(prepared_cache_size(), 1u);
  clear_prepared_cache();
  EXPECT_EQ(prepared_cache_size(), 0u);

  // Each thread has its own cache.
  std::thread other([] { EXPECT_EQ(prepared_cache_size(), 0u); });
  simplify_egraph_or_stop(e, f.p, EgraphConfig{}).value();
  other.join();
  EXPECT_EQ(prepared_cache_size(), 1u);
}

TEST(EgraphDriver, PreparedEgraphsTouchNoFile) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tessaryn_egraph_files";
  std::filesystem::create_directories(dir);
  const std::string out = (dir / "written.txt").string();
  const std::string facts = (dir / "facts.tsv").string();
  // Removes a file left by an earlier run, so that finding it later proves that this run wrote it.
  std::filesystem::remove(out);
  {
    std::FILE* fp = std::fopen(facts.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    std::fputs("1\n2\n", fp);
    std::fclose(fp);
  }
  // The added relation gives the input command a table to load into, and its size later shows
  // whether any row got through.
  const std::string prelude = prelude_text(PreludeOptions{}) + "(relation Facts (i64))\n";
  // An ordinary e-graph reads and writes these files ...
  {
    // The control run: it shows that the commands are well formed and the paths usable, so the
    // refusals that follow are due to the prepared e-graph and not to a bad program.
    EGraph g;
    ASSERT_TRUE(g.run_program_text(std::nullopt, prelude));
    auto r = g.run_program_text(std::nullopt, "(input Facts \"" + facts + "\")\n(output \"" + out + "\" (Num 1))\n");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(std::filesystem::exists(out));
    // Must go again, since the last check of the test takes its absence as proof that no prepared
    // e-graph wrote it.
    std::filesystem::remove(out);
  }
  // ... the prepared ones refuse every program that names one.
  auto prepared = prepared_egraph(prelude);
  ASSERT_TRUE(prepared);
  EXPECT_FALSE(prepared->file_access_allowed());
  // The rows cover writing, reading and including, and also a file command that is not plainly the
  // first thing in the program: one is wrapped in fail, another follows a valid let.
  const std::vector<std::string> programs = {
      "(output \"" + out + "\" (Num 1))",
      "(input Facts \"" + facts + "\")",
      "(include \"" + facts + "\")",
      "(fail (output \"" + out + "\" (Num 1)))",
      "(let ok (Num 1))\n(output \"" + out + "\" ok)",
  };
  for (const std::string& program : programs) {
    // Each program runs on a fresh copy, so a let from one cannot affect the next. This also
    // checks that a copy keeps the restriction.
    EGraph g = *prepared;
    auto r = g.run_program_text(std::nullopt, program);
    ASSERT_FALSE(r) << program;
    // The message is checked because a syntax error would fail as well and would prove nothing
    // about file access.
    EXPECT_NE(r.error().message().find("File access is disabled"), std::string::npos) << r.error().message();
    EXPECT_EQ(g.table_size("Facts"), 0u) << program;
  }
  // The restriction has to hold already while the prelude is being loaded, not only for programs
  // run afterwards.
  EXPECT_FALSE(prepared_egraph("(include \"" + facts + "\")"));
  EXPECT_FALSE(std::filesystem::exists(out));
  std::filesystem::remove_all(dir);
}

TEST(EgraphDriver, BudgetRefusalsAreReportedNotSwallowed) {
  Fx f;
  ExprId e = f.x;
  // 200 nested levels, each with a removable 0, give work well beyond the 50 steps allowed below.
  for (int i = 0; i < 200; ++i) e = f.raw_add({f.f1("sin", e), f.n(i), f.n(0)});
  for (auto kind : {budget::BudgetError::Kind::Steps, budget::BudgetError::Kind::Cancelled}) {
    // Without this the second pass could reuse the e-graph prepared by an earlier run; both kinds
    // of stop should meet the full path, preparation included.
    clear_prepared_cache();
    if (kind == budget::BudgetError::Kind::Steps) {
      budget::push_budget(budget::Budget{.max_steps = 50});
    } else {
      budget::request_cancel();
    }
    std::expected<Derived, budget::BudgetError> d = simplify_egraph_or_stop(e, f.p, EgraphConfig{});
    // The limit or the cancel request is withdrawn before any ASSERT, since an early return would
    // otherwise leave it in force for the tests that follow.
    if (kind == budget::BudgetError::Kind::Steps) {
      budget::pop_budget();
    } else {
      budget::clear_cancel();
    }
    // A stop is visible in two places, the returned error and the pending refusal, and both must
    // name the same kind. Taking the refusal also clears the way for the unlimited run below.
    auto refusal = budget::take_refusal();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind(), kind);
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error().kind(), kind);
  }
  // Without a limit the same input simplifies.
  Derived d = simplify_egraph_or_stop(e, f.p, EgraphConfig{}).value();
  EXPECT_FALSE(budget::stopped());
  EXPECT_NE(d.value, e);
}

// Under every step limit the checked driver answers the unstopped value or
// the stop left pending, never a value while a refusal is pending: on an
// input the e-graph engine takes (guard, engine, folding passes) and on
// inputs it hands to the rewrite engine, a non-commutative one and one
// whose base the zero test finds zero. The zero test itself answers the
// rewrite engine's stop under every way of stopping it.
TEST(EgraphDriver, TheCheckedDriverAnswersItsStop) {
  Fx f;
  const ExprId A = f.p.intern(ExprData::symbol("A", Domain::Real, false));
  // Kept as the unsimplified sum x + (-1)*x, so that the zero test has something to decide when it
  // meets it under the exponent -1.
  const ExprId x_minus_x = f.p.add({f.x, f.p.mul({f.n(-1), f.x})});
  const struct {
    const char* label;
    ExprId input;
    std::uint64_t dense;
  } cases[] = {
      {"the e-graph's input", f.raw_add({f.raw_mul({f.x, f.pw(f.x, f.n(-1))}), f.pw(f.n(2), f.n(10)), f.y, f.y}), 12},
      {"a non-commutative input", f.raw_add({f.raw_mul({A, f.n(1)}), f.n(0), f.x, f.x, f.raw_add({f.y, f.n(0)})}), 24},
      {"a zero base under -1", f.raw_mul({f.raw_add({f.y, f.n(0), f.y}), f.pw(x_minus_x, f.n(-1))}), 24},
  };
  for (const auto& c : cases) {
    // Reduces the driver's answer to an id or a bare stop, the two outcomes the helper tells
    // apart. The runs share one pool, so their answers can be compared by id.
    const auto run = [&]() -> std::expected<ExprId, testing_support::BareStop> {
      auto r = simplify_egraph_or_stop(c.input, f.p, EgraphConfig{});
      if (!r) return std::unexpected(testing_support::BareStop{r.error()});
      return r->value;
    };
    const int stops =
        testing_support::expect_the_answer_or_the_stop(c.dense, run, [](ExprId a, ExprId b) { return a == b; });
    // Without at least one stop, the comparison would only have seen finished runs and would have
    // shown nothing about interruption.
    EXPECT_GT(stops, 0) << c.label;
  }
  const ExprId sum = f.p.add({f.pw(f.f1("sin", f.x), f.n(2)), f.x, f.x});
  const testing_support::FailingCalls<budget::BudgetError> calls{
      {"is_zero", [&]() -> std::optional<budget::BudgetError> {
         // Returns the error when the test was stopped and nullopt when it ran to the end; in that
         // case the verdict must be the ordinary one, kUndecided, and not one made up from partial
         // work.
         const auto r = is_zero(f.p, sum);
         if (!r) return r.error();
         EXPECT_EQ(*r, kUndecided);
         return std::nullopt;
       }}};
  testing_support::expect_refusal_under_every_way(calls);
}

TEST(EgraphDriver, DeepInput) {
  // sin(sin(... sin(x + 0) ...)) nested 3000 levels: deeper than the
  // Python entry points admit, as a caller inside the library may pass.
  Fx f;
  // Only the innermost x + 0 changes, but every sin above it has to be rebuilt, so the result is
  // right only if the change is carried through all 3000 levels. The expected tower grows in step,
  // without the 0.
  ExprId e = f.raw_add({f.x, f.n(0)}), want = f.x;
  for (int i = 0; i < 3000; ++i) {
    e = f.f1("sin", e);
    want = f.f1("sin", want);
  }
  Derived d = simplify_egraph_or_stop(e, f.p, EgraphConfig{}).value();
  EXPECT_EQ(d.value, want);
}

TEST(EgraphDriver, ThreadsAgree) {
  // Every level contains sin(y)^2 + cos(y)^2, a factor 1 and a number, so the trigonometric rules
  // and the folding both have work on each of the 30 levels.
  auto build = [](Fx& f) {
    ExprId e = f.x;
    for (int i = 0; i < 30; ++i)
      e = f.raw_add({f.raw_mul({f.f1("cos", e), f.n(1)}), f.pw(f.f1("sin", f.y), f.n(2)),
                     f.pw(f.f1("cos", f.y), f.n(2)), f.n(i)});
    return e;
  };
  Fx single;
  // The result is kept as text because each thread has its own pool, and ids from different pools
  // cannot be compared.
  const std::string want = single.text(simplify_egraph_or_stop(build(single), single.p, EgraphConfig{}).value().value);
  // Sized before the threads start: each one writes only its own element and the vector never
  // reallocates, so no lock is needed.
  std::vector<std::string> got(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      Fx f;
      got[t] = f.text(simplify_egraph_or_stop(build(f), f.p, EgraphConfig{}).value().value);
    });
  // All threads must have finished before got is read.
  for (auto& t : threads) t.join();
  for (const std::string& g : got) EXPECT_EQ(g, want);
}

}  // namespace
}  // namespace tessaryn::egraph::driver_test
