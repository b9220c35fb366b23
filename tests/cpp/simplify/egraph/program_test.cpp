// The engine program of the e-graph simplifier: the four preludes against
// their golden texts, the schedules, and that every prelude runs.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/egraph.h"
#include "simplify/egraph/program.h"

namespace tessaryn::egraph::program_test {
namespace {

// Checks the text that drives the e-graph engine, and that the engine accepts it. A config is
// turned into options for prelude_text, which yields the rules, and is also given to
// schedule_text, which yields the let, run and extract lines. Preludes are compared with golden
// files and schedules with literal lines. When both are run, the prelude has to go into the graph
// first, because the schedule names rulesets that it defines.
std::string golden(const std::string& name) {
  std::ifstream in(std::string(TESSARYN_SOURCE_DIR) + "/tests/cpp/simplify/egraph/golden/" + name);
  // EXPECT rather than ASSERT, which cannot be used in a function returning a value. A file that
  // fails to open is reported here and then read as empty text.
  EXPECT_TRUE(in) << name;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The newline is dropped and a final one adds no empty entry: "a\nb\n" gives a and b. Appending a
// newline to each entry restores a text that ends in one.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string l; std::getline(ss, l);) out.push_back(l);
  return out;
}

struct PreludeCase {
  bool disjoint;
  bool trig;
  const char* file;
};
// Both switches in all four combinations, each with its own golden file.
const PreludeCase kPreludes[] = {
    {true, true, "prelude_disjoint_trig.sat"},
    {true, false, "prelude_disjoint_no_trig.sat"},
    {false, true, "prelude_combined_trig.sat"},
    {false, false, "prelude_combined_no_trig.sat"},
};

TEST(EgraphProgram, PreludesMatchTheirGoldenTexts) {
  for (const PreludeCase& c : kPreludes) {
    // Created anew for each case, because the settings are overwritten further down.
    EgraphConfig config;
    config.disjoint_schedule = c.disjoint;
    config.include_trig_rules = c.trig;
    const std::string want = golden(c.file);
    EXPECT_EQ(prelude_text(prelude_options(config)), want) << c.file;
    // Only the three settings of the prelude matter: the counts, the limits
    // and the log/exp switch leave it alone.
    config.shrink_iters = 9;
    config.iter_limit = 1;
    config.node_limit = 4;
    config.include_log_exp_rules = false;
    EXPECT_EQ(prelude_text(prelude_options(config)), want) << c.file;
    // Without the cancellation rewrites, exactly their two lines are gone.
    std::string without;
    // Rebuilds the expected text by dropping each line that mentions the inverse pattern, so no
    // second set of golden files is needed.
    for (const std::string& l : lines(want))
      if (l.find("(Pow ?x (Num -1))") == std::string::npos) without += l + "\n";
    EXPECT_EQ(prelude_text(prelude_options(config, false)), without) << c.file;
    // Without this count, the comparison above would also pass if the filter matched nothing and
    // the switch had no effect.
    EXPECT_EQ(lines(want).size(), lines(without).size() + 2) << c.file;
  }
}

TEST(EgraphProgram, EveryPreludeRunsOnAFreshEgraph) {
  for (bool disjoint : {true, false})
    for (bool trig : {true, false})
      for (bool cancel : {true, false}) {
        // A new graph per combination, so that rules loaded by one prelude cannot help the next
        // schedule.
        EGraph g;
        // Three bools passed by position: swapping two of them would still compile and select
        // another prelude.
        const std::string prelude = prelude_text({disjoint, trig, cancel});
        auto r = g.run_program_text(std::nullopt, prelude);
        ASSERT_TRUE(r) << r.error().message() << "\n" << prelude;
        EXPECT_TRUE(r->empty());
        // The rulesets the schedule names exist.
        EgraphConfig config;
        config.disjoint_schedule = disjoint;
        config.include_trig_rules = trig;
        // Runs on the graph that already holds the prelude. The single extract yields a single
        // string, and constant folding turns 2 + 3 into (Num 5).
        auto s = g.run_program_text(std::nullopt, schedule_text(config, "", "(Add (Num 2) (Num 3))"));
        ASSERT_TRUE(s) << s.error().message();
        EXPECT_EQ(*s, std::vector<std::string>{"(Num 5)"});
      }
}

TEST(EgraphProgram, DefaultScheduleIsTheThirteenLines) {
  const std::string want =
      "(let __expr (Add (Num 2) (Num 3)))\n"
      "(run shrink-add 5)\n"
      "(run shrink-mul 5)\n"
      "(run shrink-pow 5)\n"
      "(run const-fold 3)\n"
      "(run explore-trig 3)\n"
      "(run explore-log 3)\n"
      "(run explore-mul 3)\n"
      "(run shrink-add 5)\n"
      "(run shrink-mul 5)\n"
      "(run shrink-pow 5)\n"
      "(run const-fold 3)\n"
      "(extract __expr)\n";
  // Compares the whole text, so the default counts, the order of the runs and the second shrink
  // round after exploring are all pinned.
  EXPECT_EQ(schedule_text(EgraphConfig{}, "", "(Add (Num 2) (Num 3))"), want);
}

TEST(EgraphProgram, ScheduleVariants) {
  struct Case {
    const char* label;
    EgraphConfig config;
    std::vector<std::string> runs;  // the lines between the let and the extract
  };
  // Starts from the defaults, so each case states only the settings it changes.
  auto cfg = [](auto&& edit) {
    EgraphConfig c;
    edit(c);
    return c;
  };
  const std::vector<Case> cases = {
      {"combined", cfg([](EgraphConfig& c) { c.disjoint_schedule = false; }),
       {"(run shrink 5)", "(run const-fold 3)", "(run explore 3)", "(run shrink 5)", "(run const-fold 3)"}},
      {"combined without log/exp: same lines",
       cfg([](EgraphConfig& c) {
         c.disjoint_schedule = false;
         c.include_log_exp_rules = false;
       }),
       {"(run shrink 5)", "(run const-fold 3)", "(run explore 3)", "(run shrink 5)", "(run const-fold 3)"}},
      {"iter_limit caps each count",
       cfg([](EgraphConfig& c) {
         c.disjoint_schedule = false;
         c.shrink_iters = 7;
         c.explore_iters = 1;
         c.const_fold_iters = 4;
         // Acts as an upper bound on each count: shrink 7 and const-fold 4 both become 2, while
         // explore 1 stays 1. With a limit of 0 the run lines are still written, with a count of
         // 0.
         c.iter_limit = 2;
       }),
       {"(run shrink 2)", "(run const-fold 2)", "(run explore 1)", "(run shrink 2)", "(run const-fold 2)"}},
      {"iter_limit 0", cfg([](EgraphConfig& c) { c.iter_limit = 0; }),
       {"(run shrink-add 0)", "(run shrink-mul 0)", "(run shrink-pow 0)", "(run const-fold 0)",
        "(run explore-trig 0)", "(run explore-log 0)", "(run explore-mul 0)", "(run shrink-add 0)",
        "(run shrink-mul 0)", "(run shrink-pow 0)", "(run const-fold 0)"}},
      {"no trig, no log/exp",
       cfg([](EgraphConfig& c) {
         c.include_trig_rules = false;
         c.include_log_exp_rules = false;
         // The largest unsigned 64-bit value has to be printed in full; passing through a signed
         // type would give -1. It also shows that the default iter_limit does not cap it.
         c.explore_iters = 18446744073709551615ull;
       }),
       {"(run shrink-add 5)", "(run shrink-mul 5)", "(run shrink-pow 5)", "(run const-fold 3)",
        "(run explore-mul 18446744073709551615)", "(run shrink-add 5)", "(run shrink-mul 5)",
        "(run shrink-pow 5)", "(run const-fold 3)"}},
      {"trig only", cfg([](EgraphConfig& c) { c.include_log_exp_rules = false; }),
       {"(run shrink-add 5)", "(run shrink-mul 5)", "(run shrink-pow 5)", "(run const-fold 3)",
        "(run explore-trig 3)", "(run explore-mul 3)", "(run shrink-add 5)", "(run shrink-mul 5)",
        "(run shrink-pow 5)", "(run const-fold 3)"}},
  };
  for (const Case& c : cases) {
    // Bindings supplied by the caller must appear unchanged ahead of __expr, whose term refers to
    // __t2.
    const std::string lets = "(let __t0 (Var \"a0\"))\n(let __t1 (Num 2))\n(let __t2 (Pow __t0 __t1))\n";
    std::vector<std::string> got = lines(schedule_text(c.config, lets, "(Add __t2 __t2)"));
    std::vector<std::string> want = {"(let __t0 (Var \"a0\"))", "(let __t1 (Num 2))", "(let __t2 (Pow __t0 __t1))",
                                     "(let __expr (Add __t2 __t2))"};
    want.insert(want.end(), c.runs.begin(), c.runs.end());
    want.push_back("(extract __expr)");
    EXPECT_EQ(got, want) << c.label;
  }
}

TEST(EgraphProgram, CombinedProgramIgnoresTheLogExpSwitch) {
  EgraphConfig on, off;
  // Only the combined form ignores the switch; in the disjoint schedule, turning it off removes
  // the explore-log line.
  on.disjoint_schedule = off.disjoint_schedule = false;
  off.include_log_exp_rules = false;
  EXPECT_EQ(prelude_text(prelude_options(on)) + schedule_text(on, "", "(Var \"a0\")"),
            prelude_text(prelude_options(off)) + schedule_text(off, "", "(Var \"a0\")"));
}

}  // namespace
}  // namespace tessaryn::egraph::program_test
