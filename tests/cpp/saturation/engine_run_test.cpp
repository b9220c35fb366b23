// The runtime through whole programs: errors as values, push and pop, the
// run loop's schedules and seminaive search, budgets and cancellation,
// fact files, and extraction against a plain fixpoint.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include <pthread.h>

#include "budget/budget.h"
#include "../support/cpu_time.h"
#include "engine/egraph.h"
#include "engine/extract.h"
#include "engine/log.h"
#include "engine/state.h"
#include "ast/parser.h"
#include "ast/reader.h"
#include "base/panic.h"

namespace engine_run_test {

using namespace tessaryn;
using namespace tessaryn::egraph;

namespace {

std::vector<std::string> ok(EGraph& g, const std::string& text) {
  auto r = g.run_program_text(std::nullopt, text);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? *r : std::vector<std::string>{};
}

std::string error_of(EGraph& g, const std::string& text) {
  auto r = g.run_program_text(std::nullopt, text);
  EXPECT_FALSE(r) << "the program ran";
  return r ? std::string() : r.error().message();
}

// Collects log lines while alive.
class LogCapture {
 public:
  explicit LogCapture(LogLevel level = LogLevel::Trace) {
    set_log_sink(
        [this](LogLevel, std::string_view target, std::string_view msg) {
          std::lock_guard<std::mutex> lock(mu_);
          lines_.push_back(std::string(target) + ": " + std::string(msg));
        },
        level);
  }
  ~LogCapture() { set_log_sink(nullptr, LogLevel::Off); }
  bool contains(std::string_view text) const {
    std::lock_guard<std::mutex> lock(mu_);
    for (const std::string& l : lines_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::string dump() const {
    std::lock_guard<std::mutex> lock(mu_);
    std::string out;
    for (const std::string& l : lines_) out += l + "\n";
    return out;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace

TEST(EngineErrors, TextsOfReturnedErrors) {
  const std::string prelude =
      "(datatype E (A) (B E) (F String) (G i64))\n"
      "(constructor U () E :unextractable)\n"
      "(function m (i64) i64 :merge (max old new))\n"
      "(set (m 1) 1)\n";
  struct Case {
    const char* program;
    std::string error;
  } cases[] = {
      {"(let big (+ 9223372036854775807 1))",
       "Evaluating primitive Prim(+) failed. (Prim(+) Value { bits: 9223372036854775807 } Value { bits: 1 })"},
      // Rule names come from their text, double quotes turned into single.
      {"(rewrite (F \"x\") (G (+ 9223372036854775807 1)))\n(F \"x\")\n(run 1)",
       "error while running actions for (rewrite (F 'x') (G (+ 9223372036854775807 1))): Evaluating primitive "
       "Prim(+) failed. (Prim(+) Value { bits: 9223372036854775807 } Value { bits: 1 })"},
      {"(subsume (m 1))", "Cannot subsume function with merge: m"},
      {"(extract (U))", "extraction failure: Value { bits: 0 }"},
      {"(extract (A) -1)", "Cannot extract negative number of variants"},
      {"(rule ((A)) () :name \"r\")\n(rule ((B (A))) () :name \"r\")", "Rule 'r' was already present"},
      {"(unstable-combined-ruleset c c)", "Combined ruleset c contains itself"},
      // Only e-classes can be united; equal values of other sorts are fine.
      {"(union 1 1)\n(union 1 2)",
       "Cannot union values of the sort i64, which are not e-classes: Value { bits: 1 } != Value { bits: 2 }"},
      {"(A)\n(rule ((= x (A))) ((panic \"stop\")))\n(run 1)", "Panic: stop"},
      {"(set (m 2) (+ (m 1) (m 7)))", "Not found: No value found for m [Value { bits: 7 }]"},
      {"(output \"/nonexistent-dir/x.txt\" (A))",
       "In 1:1-37: (output \"/nonexistent-dir/x.txt\" (A))\nIO error: /nonexistent-dir/x.txt: No such file or "
       "directory (os error 2)"},
      {"(input G \"/nonexistent-dir/g.tsv\")",
       "Failed to open file /nonexistent-dir/g.tsv: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    EGraph g;
    ok(g, prelude);
    EXPECT_EQ(error_of(g, c.program), c.error) << c.program;
  }
}

TEST(EngineErrors, StopsOfTheRunAreNotCaughtByFail) {
  EGraph g;
  ok(g, "(datatype E (A) (B E))");
  EXPECT_EQ(error_of(g, "(fail (extract (A) -1))\n(A)"), "Cannot extract negative number of variants");
  // An ordinary error is caught.
  ok(g, "(fail (check (= (A) (B (A)))))");
}

TEST(EnginePushPop, RestoresTheStateAndKeepsReportsAndMessages) {
  EGraph g;
  ok(g, "(datatype E (A) (B E))\n(relation r (i64))\n(rule ((r x) (< x 3)) ((r (+ x 1))))\n(r 0)");
  std::uint32_t ts = g.timestamp();
  g.push();
  ok(g, "(sort S)\n(run 5)\n(union (A) (B (A)))\n(extract (B (A)))");
  EXPECT_EQ(g.table_size("r"), 4u);
  g.print_msg("kept");
  ASSERT_TRUE(g.pop());
  EXPECT_EQ(g.table_size("r"), 1u);
  EXPECT_EQ(g.timestamp(), ts);
  EXPECT_FALSE(g.type_registry().lookup_sort(Symbol("S")));  // the declaration is undone
  ASSERT_TRUE(g.extract_report());                           // the extraction report survives
  EXPECT_EQ(g.extract_report()->termdag->to_string(g.extract_report()->term), "(A)");
  ASSERT_TRUE(g.recent_run_report());
  EXPECT_EQ(g.recent_run_report()->rule_match_counts.begin()->second, 3u);
  // The messages made in between come back with the next run.
  EXPECT_EQ(ok(g, ""), (std::vector<std::string>{"kept"}));
  auto r = g.pop();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("Tried to pop too much"), std::string::npos);
}

TEST(EnginePushPop, NestedPushesHoldOneSavedStateEach) {
  // Each saved state holds no saved states of its own: deep nesting is
  // linear, not exponential.
  EGraph g;
  ok(g, "(relation r (i64))");
  std::string rows;
  for (int i = 0; i < 2000; ++i) rows += "(r " + std::to_string(i) + ")\n";
  ok(g, rows);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 40; ++i) ok(g, "(push)\n(r " + std::to_string(10000 + i) + ")");
  EXPECT_EQ(g.saved_states(), 40u);
  EGraph copy = g;  // copies the 40 saved states too
  EXPECT_EQ(copy.saved_states(), 40u);
  for (int i = 0; i < 40; ++i) ok(g, "(pop)");
  EXPECT_EQ(g.table_size("r"), 2000u);
  EXPECT_EQ(copy.table_size("r"), 2040u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(EngineMessages, DisabledAndCollapsed) {
  EGraph g;
  ok(g, "(set-option interactive_mode 1)");
  g.disable_messages();
  EXPECT_TRUE(ok(g, "(datatype E (A))\n(extract (A))").empty());
  ok(g, "(push)\n(pop)");
  EXPECT_FALSE(g.messages_enabled());  // a pop keeps them off
  EXPECT_EQ(g.extract_report()->kind, ExtractReport::Kind::Best);

  EGraph h;
  h.print_msg("a");
  h.print_msg("");
  h.print_msg("");
  h.print_msg("b");
  h.print_msg("");
  EXPECT_EQ(ok(h, ""), (std::vector<std::string>{"a", "", "b", ""}));
  // Messages of a failed run are handed back by the next successful one.
  EXPECT_FALSE(h.run_program_text(std::nullopt, "(print-size)\n(pop)"));
  EXPECT_EQ(ok(h, ""), (std::vector<std::string>{""}));
}

TEST(EngineCopies, AreIndependent) {
  EGraph g;
  ok(g, "(datatype E (A) (C) (B E))\n(let x (B (A)))");
  EGraph c = g;
  ok(c, "(union x (A))\n(B (C))");
  EXPECT_EQ(g.table_size("B"), 1u);
  EXPECT_EQ(c.table_size("B"), 2u);
  ok(g, "(fail (check (= x (A))))");
  ok(c, "(check (= x (A)))");
}

TEST(EngineSchedules, IterationsAndTimestamps) {
  EGraph g;
  ok(g,
     "(relation r (i64))\n(ruleset grow)\n(ruleset none)\n"
     "(rule ((r x) (< x 2)) ((r (+ x 1))) :ruleset grow)\n(r 0)");
  // Repeat 5 on a ruleset that stops changing after two repetitions runs
  // three; each iteration advances the timestamp by two.
  std::uint32_t t0 = g.timestamp();
  ok(g, "(run-schedule (repeat 5 (run grow)))");
  EXPECT_EQ(g.timestamp() - t0, 6u);
  EXPECT_EQ(g.table_size("r"), 3u);
  EXPECT_TRUE(g.recent_run_report()->updated);
  // Saturating a ruleset that derives nothing runs once and reports no change.
  t0 = g.timestamp();
  ok(g, "(run-schedule (saturate (run none)))");
  EXPECT_EQ(g.timestamp() - t0, 2u);
  EXPECT_FALSE(g.recent_run_report()->updated);
  ok(g, "(run-schedule (repeat 0 (run grow)))");
  EXPECT_TRUE(g.recent_run_report()->ruleset_rebuild_times.empty());
  // :until facts that hold: the rebuild is made and recorded, nothing is
  // searched, the timestamp moves by one.
  t0 = g.timestamp();
  ok(g, "(run grow 3 :until (r 0))");
  EXPECT_EQ(g.timestamp() - t0, 1u);
  EXPECT_TRUE(g.recent_run_report()->ruleset_rebuild_times.contains(Symbol("grow")));
  EXPECT_TRUE(g.recent_run_report()->ruleset_search_times.empty());
}

TEST(EngineSchedules, CombinedRulesetsTimeEveryLevel) {
  EGraph g;
  ok(g,
     "(relation r (i64))\n(ruleset b)\n(ruleset c)\n(unstable-combined-ruleset a b c)\n"
     "(rule ((r x)) ((r 1)) :ruleset b)\n(r 0)\n(run a 1)");
  const RunReport& rep = *g.recent_run_report();
  for (const char* name : {"a", "b", "c"}) {
    EXPECT_TRUE(rep.ruleset_search_times.contains(Symbol(name))) << name;
    EXPECT_TRUE(rep.ruleset_apply_times.contains(Symbol(name))) << name;
  }
  EXPECT_TRUE(rep.ruleset_rebuild_times.contains(Symbol("a")));
  EXPECT_FALSE(rep.ruleset_rebuild_times.contains(Symbol("b")));
}

TEST(EngineSeminaive, OnlyMatchesWithANewRowAreFound) {
  EGraph g;
  ok(g,
     "(relation r (i64))\n(relation s (i64))\n(relation t (i64))\n"
     "(rule ((r x) (s x)) ((t x)) :name \"join\")\n"
     "(r 1)\n(s 1)\n(r 3)\n(run 1)");
  EXPECT_EQ(*g.recent_run_report()->rule_match_counts.find(Symbol("join")), 1u);
  // (3: old r, new s) and (4: both new) are found once each; (1) is old.
  ok(g, "(s 3)\n(r 4)\n(s 4)\n(run 1)");
  EXPECT_EQ(*g.recent_run_report()->rule_match_counts.find(Symbol("join")), 2u);
  ok(g, "(run 1)");
  EXPECT_EQ(*g.recent_run_report()->rule_match_counts.find(Symbol("join")), 0u);
  // A rule added later sees every existing row in its first search.
  ok(g, "(rule ((r x) (s x)) ((t x)) :name \"late\")\n(run 1)");
  EXPECT_EQ(*g.recent_run_report()->rule_match_counts.find(Symbol("late")), 3u);
}

TEST(EngineSeminaive, QueriesWithoutTables) {
  EGraph g;
  ok(g, "(function n () i64 :merge (+ old new))\n(set (n) 0)\n(rule () ((set (n) 2)) :name \"always\")");
  // A rule without atoms matches in every iteration: the first set merges
  // 0 + 2; later ones set the value the row already has, which changes
  // nothing (a set merges only a different value).
  ok(g, "(run 3)");
  ok(g, "(check (= (n) 2))");
  // Facts of primitives alone are evaluated without a table.
  ok(g, "(check (= 2 (+ 1 1)) (< 1 2))");
  EXPECT_NE(error_of(g, "(check (= 3 (+ 1 1)))").find("Check failed"), std::string::npos);
}

TEST(EngineSeminaive, QueryPlansFollowTheVariableCosts) {
  EGraph g;
  ok(g,
     "(function F (i64 i64 i64) i64 :no-merge)\n(relation P (i64 i64))\n(relation Q (i64))\n"
     "(rule ((P x y) (Q x) (= (F x 1 2) z) (P y y) (= w (+ z 1))) () :name \"q\")");
  engine::State& st = g.state();
  const engine::CompiledQuery& q = *st.rulesets.find(Symbol())->rules.find(Symbol("q"))->query;
  // Every table needs a row, or the plan is absent.
  EXPECT_FALSE(st.plan_join(q, std::vector<std::pair<std::uint32_t, std::uint32_t>>(4, {0u, 100u}), false));
  ok(g, "(set (F 1 1 2) 5)\n(P 1 1)\n(Q 1)");
  auto plan = st.plan_join(q, std::vector<std::pair<std::uint32_t, std::uint32_t>>(4, {0u, 100u}), false);
  ASSERT_TRUE(plan);
  using K = engine::JoinInstr::Kind;
  const auto& p = plan->program;
  // The literals of F first (column 1, then column 2), then x (in three
  // atoms), y (two atoms, linked to x), the variables of one atom each
  // (among them the relations' unit outputs), and last the call binding w.
  ASSERT_EQ(p.size(), 9u) << engine::program_text(*plan);
  EXPECT_EQ(p[0].kind, K::ConstrainConstant);
  EXPECT_EQ(p[0].column, 1u);
  EXPECT_EQ(p[1].column, 2u);
  EXPECT_EQ(p[2].variable, Symbol("x"));
  EXPECT_EQ(p[2].accesses.size(), 3u);
  EXPECT_EQ(p[3].variable, Symbol("y"));
  for (int i = 4; i < 8; ++i) EXPECT_EQ(p[i].accesses.size(), 1u);
  EXPECT_EQ(p[8].kind, K::Call);
  EXPECT_FALSE(p[8].check);
  EXPECT_EQ(plan->first_columns[2], 1u);
  // (P y y): one access on column 0 and a same-columns check.
  ASSERT_EQ(plan->atoms[3].checks.size(), 1u);
  EXPECT_TRUE(plan->atoms[3].checks[0].same_columns);
  ok(g, "(run 1)");
  EXPECT_EQ(*g.recent_run_report()->rule_match_counts.find(Symbol("q")), 1u);
}

TEST(EngineBudget, RefusalsEndTheRunAsErrorValues) {
  const std::string endless = "(relation r (i64))\n(rule ((r x)) ((r (+ x 1))))\n(r 0)\n";
  {
    EGraph g;
    ok(g, endless);
    budget::push_budget(budget::Budget{.max_steps = 50});
    auto r = g.run_program_text(std::nullopt, "(run-schedule (saturate (run)))");
    budget::pop_budget();
    ASSERT_FALSE(r);
    const auto* b = r.error().get_if<EngineError::Budget>();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->refusal.code(), "E-BUDGET-002");
    EXPECT_TRUE(budget::is_budget_marker(r.error().message()));
    // The e-graph stays usable.
    ok(g, "(print-size r)");
  }
  {
    EGraph g;
    ok(g, endless);
    budget::push_budget(budget::Budget{.wall = std::chrono::milliseconds(30)});
    auto r = g.run_program_text(std::nullopt, "(run 1000000000)");
    budget::pop_budget();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().which(), EngineError::Kind::Budget);
  }
  {
    EGraph g;
    ok(g, endless);
    budget::request_cancel();
    auto r = g.run_program_text(std::nullopt, "(run-schedule (saturate (run)))");
    budget::clear_cancel();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().get_if<EngineError::Budget>()->refusal.code(), "E-BUDGET-003");
  }
  {
    // Within one iteration: the search polls every so many matches.
    EGraph g;
    std::string rows = "(relation r (i64))\n(relation pair (i64 i64))\n";
    for (int i = 0; i < 300; ++i) rows += "(r " + std::to_string(i) + ")\n";
    ok(g, rows + "(rule ((r x) (r y)) ((pair x y)))");
    budget::push_budget(budget::Budget{.max_steps = 5});
    auto r = g.run_program_text(std::nullopt, "(run 1)");
    budget::pop_budget();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().which(), EngineError::Kind::Budget);
    EXPECT_EQ(g.table_size("pair"), 0u);  // refused before any application
  }
}

namespace {

// Programs whose last command runs one long loop of the engine. `setup`
// runs without a budget; `command` is the long part. `scale` sets the size:
// small enough that the command finishes in a moment, or large enough that
// it would run for many seconds if its loop did not poll.
struct LongLoop {
  const char* loop;
  std::string setup;
  std::string command;
  // Prints the same afterwards whether the command finished or was refused
  // (none: nothing to compare).
  std::string after = {};
};

std::string doubling(const char* constructor, int iterations) {
  // 2^(iterations+1) - 1 rows (x 0) for x = 0, 1, 2, ...
  return std::string("(ruleset grow)\n(rule ((") + constructor + " x 0)) ((" + constructor + " (+ (* 2 x) 1) 0) (" +
         constructor + " (+ (* 2 x) 2) 0)) :ruleset grow)\n(" + constructor + " 0 0)\n(run grow " +
         std::to_string(iterations) + ")\n";
}

// A query enumerating every pair of rows and matching none.
LongLoop query_loop(int iterations) {
  return {"query execution",
          "(relation R (i64 i64))\n(relation hit (i64))\n" + doubling("R", iterations) +
              "(ruleset search)\n(rule ((R a b) (R c d) (= (+ a c) -1)) ((hit a)) :ruleset search)\n",
          "(run search 1)"};
}

// Sort inference over a chain of equalities written from its far end: only
// x0 has a known sort, and each pass of the solver carries it one link on.
LongLoop type_check_loop(int links) {
  std::string body;
  for (int i = links - 1; i >= 0; --i) body += "(= x" + std::to_string(i) + " x" + std::to_string(i + 1) + ") ";
  return {"type checking", "(relation r (i64))\n", "(rule (" + body + "(= x0 5)) ((r x0)))"};
}

std::vector<LongLoop> polled_loops() {
  std::vector<LongLoop> out;
  out.push_back(query_loop(9));
  LongLoop check = query_loop(9);
  check.loop = "fact check";
  check.command = "(fail (check (R a b) (R c d) (= (+ a c) -1)))";
  out.push_back(check);
  // Two chains of F of depth 3000 over two leaves: uniting the leaves makes
  // the rebuild merge one level per pass.
  std::string a = "(Leaf 0)", b = "(Leaf 1)";
  for (int i = 0; i < 3000; ++i) {
    a = "(F " + a + ")";
    b = "(F " + b + ")";
  }
  // A refused rebuild leaves its work for the next one, which completes it:
  // every level of the two chains merged, 3000 rows of F.
  out.push_back({"rebuild", "(datatype T (Leaf i64) (F T))\n" + a + "\n" + b + "\n",
                 "(union (Leaf 0) (Leaf 1))\n(print-size F)", "(print-size F)"});
  out.push_back({"extraction", "(datatype T (C i64 i64))\n" + doubling("C", 16), "(extract (C 0 0))"});
  out.push_back(type_check_loop(1200));
  std::string commands;
  for (int i = 0; i < 3000; ++i) commands += "(r " + std::to_string(i) + ")\n";
  out.push_back({"commands", "(relation r (i64))\n", commands});
  return out;
}

struct Limited {
  std::optional<EngineError> error;
  double wall = 0;  // seconds taken
  double cpu = 0;   // seconds of this thread's CPU time spent
};

// Runs the command under the budget; its error, with the time taken.
Limited run_limited(EGraph& g, const std::string& command, const budget::Budget& limits) {
  budget::push_budget(limits);
  auto start = std::chrono::steady_clock::now();
  double cpu_start = testing_cpu::thread_cpu_seconds();
  auto r = g.run_program_text(std::nullopt, command);
  Limited out;
  out.cpu = testing_cpu::thread_cpu_seconds() - cpu_start;
  out.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  budget::pop_budget();
  if (!r) out.error = r.error();
  return out;
}

std::string refusal_code(const std::optional<EngineError>& e) {
  if (!e) return "<the command finished>";
  const auto* b = e->get_if<EngineError::Budget>();
  return b ? std::string(b->refusal.code()) : "<not a budget error: " + e->message() + ">";
}

}  // namespace

// Every long loop polls: with a step limit far below the loop's own polls
// the command is refused, while without a limit it finishes.
TEST(EngineBudget, EveryLongLoopPollsTheStepLimit) {
  for (const LongLoop& l : polled_loops()) {
    EGraph prepared;
    ok(prepared, l.setup);
    EGraph free_run = prepared;
    auto r = free_run.run_program_text(std::nullopt, l.command);
    EXPECT_TRUE(r) << l.loop << ": " << (r ? "" : r.error().message());
    EGraph limited = prepared;
    auto run = run_limited(limited, l.command, budget::Budget{.max_steps = 20});
    EXPECT_EQ(refusal_code(run.error), "E-BUDGET-002") << l.loop;
    if (!l.after.empty()) EXPECT_EQ(ok(limited, l.after), ok(free_run, l.after)) << l.loop;
  }
}

// Loops that would run for many seconds stop soon after the wall limit: the
// work done is what a tenth of a second allows plus one stretch between two
// polls. It is measured in CPU time, which a busy machine does not stretch
// (it only delays when the limit is noticed, in wall time).
TEST(EngineBudget, LongLoopsStopSoonAfterTheWallLimit) {
  for (const LongLoop& l : {query_loop(15), type_check_loop(40000)}) {
    EGraph g;
    ok(g, l.setup);
    auto run = run_limited(g, l.command, budget::Budget{.wall = std::chrono::milliseconds(100)});
    EXPECT_EQ(refusal_code(run.error), "E-BUDGET-001") << l.loop;
    EXPECT_LT(run.cpu, 1.5) << l.loop;
    EXPECT_LT(run.wall, 30.0) << l.loop;
  }
}

// A cancel from another thread stops them soon after it is requested.
TEST(EngineBudget, LongLoopsStopSoonAfterACancelFromAnotherThread) {
  for (const LongLoop& l : {query_loop(15), type_check_loop(40000)}) {
    EGraph g;
    ok(g, l.setup);
    // The CPU time this thread spends between the cancel and the return
    // (as above: not stretched by a busy machine).
    const clockid_t runner = testing_cpu::this_thread_clock();
    double cancelled = 0;
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      cancelled = testing_cpu::cpu_seconds(runner);
      budget::request_cancel();
    });
    auto r = g.run_program_text(std::nullopt, l.command);
    const double returned = testing_cpu::thread_cpu_seconds();
    canceller.join();
    budget::clear_cancel();
    std::optional<EngineError> error;
    if (!r) error = r.error();
    EXPECT_EQ(refusal_code(error), "E-BUDGET-003") << l.loop;
    EXPECT_LT(returned - cancelled, 1.5) << l.loop;
    // The e-graph stays usable.
    ok(g, "(print-size)");
  }
}

TEST(EngineFiles, OutputAppendsAndInputReads) {
  auto dir = std::filesystem::temp_directory_path() / ("tessaryn_sat_files_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream(dir / "out.txt") << "before\n";
    std::ofstream(dir / "facts.tsv") << "1\t2\n 3 \t4 \r\n";
  }
  EGraph g;
  g.set_fact_directory(dir.string());
  ok(g,
     "(datatype E (A) (B E))\n(relation edge (i64 i64))\n"
     "(output \"out.txt\" (B (A)) (A))\n(input edge \"facts.tsv\")");
  std::ifstream in(dir / "out.txt");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "before\n(B (A))\n(A)\n");
  EXPECT_EQ(g.table_size("edge"), 2u);
  ok(g, "(check (edge 3 4))");
  std::filesystem::remove_all(dir);
}

TEST(EngineFiles, IncludedFilesRunTheirCommandsInOrder) {
  auto dir = std::filesystem::temp_directory_path() / ("tessaryn_sat_include_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string inner = (dir / "inner.egg").string(), outer = (dir / "outer.egg").string();
  const std::string self = (dir / "self.egg").string(), bad = (dir / "bad.egg").string();
  {
    std::ofstream(inner) << "(r 1)\n";
    std::ofstream(outer) << "(relation r (i64))\n(include \"" << inner << "\")\n(r 2)\n";
    std::ofstream(self) << "(include \"" << self << "\")\n";
    std::ofstream(bad) << "(r 5)\n(relation\n";
  }
  EGraph g;
  ok(g, "(include \"" + outer + "\")\n(r 3)");
  EXPECT_EQ(g.table_size("r"), 3u);
  ok(g, "(check (r 1))\n(check (r 2))\n(check (r 3))");
  // A file that includes itself stops at the nesting limit.
  EXPECT_NE(error_of(g, "(include \"" + self + "\")").find("includes nested more than 64 levels deep"),
            std::string::npos);
  // A parse error anywhere in an included file is the include's error, and
  // none of that file's commands runs; the commands before it have run.
  EXPECT_FALSE(error_of(g, "(r 4)\n(include \"" + bad + "\")").empty());
  ok(g, "(check (r 4))");
  EXPECT_EQ(g.table_size("r"), 4u);
  std::filesystem::remove_all(dir);
}

TEST(EngineLogs, CommandAndLoopLines) {
  LogCapture logs;
  EGraph g;
  ok(g, "(datatype E (A) (C) (B E))\n(B (A))\n(B (C))");
  EXPECT_FALSE(logs.contains("Rebuild before command"));
  // The union makes B(A) and B(C) congruent: the rebuild unites them.
  ok(g, "(union (A) (C))\n(B (A))");
  EXPECT_TRUE(logs.contains("vintra: Rebuild before command: "));
  ok(g, "(rule ((B x)) ((B (B x))))\n(run 3 :until (B (A)))");
  EXPECT_TRUE(logs.contains("vintra: Breaking early because of facts:\n (B (A ))!")) << logs.dump();
  EXPECT_TRUE(logs.contains("vintra: Declared rule (rule ((B x))"));
  logs.clear();
  ok(g, "(run 1)");
  EXPECT_TRUE(logs.contains("vintra::gj: Query:\n(B x $B"));
  EXPECT_TRUE(logs.contains("New atom: (B x $B"));
  EXPECT_TRUE(logs.contains("vintra: Searched for "));
  EXPECT_TRUE(logs.contains("vintra::gj: Matched "));
}

TEST(EngineDeepTerms, LongChainsRunAndExtract) {
  EGraph g;
  std::string term = "(Z)";
  for (int i = 0; i < 3000; ++i) term = "(S " + term + ")";
  ok(g, "(datatype N (Z) (S N))\n(let deep " + term + ")\n(rewrite (S (S x)) x)");
  ok(g, "(run-schedule (saturate (run)))");
  auto out = ok(g, "(extract deep)");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], "(Z)");
}

// ---------------------------------------------------------------------------
// Extraction against a plain fixpoint of full passes.

namespace {

struct Naive {
  std::map<std::uint64_t, std::pair<Cost, TermId>> table;
  std::size_t passes = 0;
};

// The table of the plain fixpoint, also serving the container sorts that
// ask for their elements' terms.
struct NaiveTable final : ExtractorAccess {
  engine::UnionFind* uf = nullptr;
  std::map<std::uint64_t, std::pair<Cost, TermId>> table;
  std::optional<ExtractedTerm> best_term(Value v, TermDagAccess& dag, const SortRef& sort) override {
    if (!sort->is_eq_sort()) return sort->extract_term(v, *this, dag);
    auto it = table.find(uf->find_root(v.bits));
    if (it == table.end()) return std::nullopt;
    return ExtractedTerm{it->second.first, it->second.second};
  }
};

Naive naive_extract(engine::State& st, TermDag& dag) {
  Naive out;
  NaiveTable t;
  t.uf = &st.unionfind;
  auto& uf = st.unionfind;
  std::vector<std::uint32_t> ctors = st.extractable_functions();
  bool changed = true;
  while (changed) {
    changed = false;
    ++out.passes;
    for (std::uint32_t fi : ctors) {
      const engine::Function& f = st.function_at(fi);
      if (!f.output_sort->is_eq_sort()) continue;
      for (std::size_t off = 0; off < f.table.offset_count(); ++off) {
        if (!f.table.is_live(off) || f.table.row(off).subsumed) continue;
        Cost cost = f.decl.cost ? *f.decl.cost : 1;
        std::vector<TermId> kids;
        bool skip = false;
        std::span<const Value> key = f.table.key(off);
        for (std::size_t j = 0; j < key.size() && !skip; ++j) {
          auto c = t.best_term(key[j], dag, f.input_sorts[j]);
          if (!c) {
            skip = true;
            break;
          }
          kids.push_back(c->term);
          cost = saturating_add(cost, c->cost);
        }
        if (skip) continue;
        std::uint64_t k = uf.find_root(f.table.row(off).value.bits);
        auto it = t.table.find(k);
        if (it == t.table.end() || it->second.first > cost) {
          t.table[k] = {cost, dag.app(f.name(), kids)};
          changed = true;
        }
      }
    }
  }
  out.table = std::move(t.table);
  return out;
}

}  // namespace

TEST(EngineExtraction, WorklistMatchesFullPasses) {
  std::mt19937 rng(7);
  for (int round = 0; round < 25; ++round) {
    EGraph g;
    std::string prog =
        "(datatype T (L i64) (U T) (P T T) (Q T T))\n"
        "(constructor Z () T :cost 0)\n(constructor H (T) T :cost 5)\n(constructor X (T T) T :unextractable)\n"
        "(sort TV (Vec T))\n(constructor W (TV) T)\n";
    ok(g, prog);
    // Random terms built bottom-up, then random unions.
    std::vector<std::string> terms;
    std::string text;
    for (int i = 0; i < 60; ++i) {
      std::string t;
      int pick = terms.empty() ? 0 : static_cast<int>(rng() % 8);
      auto any = [&] { return terms[rng() % terms.size()]; };
      switch (pick) {
        case 0: t = "(L " + std::to_string(rng() % 5) + ")"; break;
        case 1: t = "(U " + any() + ")"; break;
        case 2: t = "(P " + any() + " " + any() + ")"; break;
        case 3: t = "(Q " + any() + " " + any() + ")"; break;
        case 4: t = "(Z)"; break;
        case 5: t = "(H " + any() + ")"; break;
        case 6: t = "(W (vec-of " + any() + " " + any() + "))"; break;
        default: t = "(X " + any() + " " + any() + ")"; break;
      }
      terms.push_back(t);
      text += "(let t" + std::to_string(i) + " " + t + ")\n";
    }
    for (int i = 0; i < 25; ++i)
      text += "(union t" + std::to_string(rng() % 60) + " t" + std::to_string(rng() % 60) + ")\n";
    ok(g, text + "(print-size)");
    engine::State& st = g.state();
    TermDag fast_dag, slow_dag;
    engine::Extractor fast(st, fast_dag);
    Naive slow = naive_extract(st, slow_dag);
    EXPECT_EQ(fast.passes(), slow.passes) << "round " << round;
    EXPECT_EQ(fast_dag.size(), slow_dag.size()) << "round " << round;
    for (std::uint64_t id = 0; id < st.unionfind.size(); ++id) {
      std::uint64_t leader = st.unionfind.find_root(id);
      auto e = fast.entry(leader);
      auto it = slow.table.find(leader);
      ASSERT_EQ(e.has_value(), it != slow.table.end()) << "round " << round << " class " << leader;
      if (!e) continue;
      EXPECT_EQ(e->cost, it->second.first);
      EXPECT_EQ(fast_dag.to_string(e->term), slow_dag.to_string(it->second.second));
      EXPECT_EQ(e->term, it->second.second);  // the same terms made in the same order
    }
  }
}

TEST(EngineExtraction, TiesCostsAndPasses) {
  EGraph g;
  ok(g,
     "(datatype T (F T) (G T) (H))\n(constructor Zero (T) T :cost 0)\n"
     "(constructor Big (T) T :cost 9223372036854775807)\n"
     "(let a (F (G (H))))\n(let z (Zero (H)))\n(let big (Big (Big (Big (H)))))");
  engine::State& st = g.state();
  auto class_of = [&](const char* global) {
    std::uint32_t fi = st.function_index(Symbol(global));
    return st.unionfind.find_root(st.function_at(fi).table.row(0).value.bits);
  };
  TermDag dag;
  engine::Extractor ex(st, dag);
  // F is declared before G before H: the chain F(G(H)) fills one class per
  // pass, and a fourth pass confirms the fixpoint.
  EXPECT_EQ(ex.passes(), 4u);
  EXPECT_EQ(ex.entry(class_of("a"))->cost, 3u);
  // A function of cost 0 costs the sum of its children.
  EXPECT_EQ(ex.entry(class_of("z"))->cost, 1u);
  // Costs saturate instead of wrapping.
  EXPECT_EQ(ex.entry(class_of("big"))->cost, std::numeric_limits<Cost>::max());
  // Equal costs keep the first arrival (function order, then row order); a
  // strictly cheaper row replaces it.
  ok(g, "(union a (Zero (Zero (Zero (H)))))\n(union (G (H)) (F (H)))");
  EXPECT_EQ(ok(g, "(extract (G (H)))"), std::vector<std::string>{"(F (H))"});
  EXPECT_EQ(ok(g, "(extract a)"), std::vector<std::string>{"(Zero (Zero (Zero (H))))"});
  ok(g, "(union a (H))");
  EXPECT_EQ(ok(g, "(extract a)"), std::vector<std::string>{"(H)"});
  // Variants: the class's rows in function order, the function's own cost
  // playing no part.
  EXPECT_EQ(ok(g, "(extract (H) 2)"), std::vector<std::string>{"(\n   (F (F (H)))\n   (H)\n)"});
}

// Extracted strings print as string literals that read back as the same
// strings, whatever characters they hold.
TEST(EngineExtraction, PrintedStringsReadBack) {
  // Program text written here with only the two escapes the reader needs
  // (line feeds and tabs stay raw), so the check does not lean on the
  // printer's own escaping.
  auto program_literal = [](const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
    return out + "\"";
  };
  const std::vector<std::string> pieces = {"\"", "\\", "\n", "\t", "\r", "\x01", " ", ";", "(", ")", "a",
                                           "\xC3\xA9", "\xE2\x88\x80", "\xF0\x9F\x98\x80", "\\n", "\\\""};
  std::mt19937 rng(11);
  std::vector<std::string> texts = {"", "q\"uote", "\\", "\n\n"};
  for (int i = 0; i < 200; ++i) {
    std::string t;
    for (std::size_t k = rng() % 8; k > 0; --k) t += pieces[rng() % pieces.size()];
    texts.push_back(t);
  }
  EGraph g;
  ok(g, "(datatype S (Str String))");
  std::string program;
  for (const std::string& t : texts) program += "(extract (Str " + program_literal(t) + "))\n";
  std::vector<std::string> lines = ok(g, program);
  ASSERT_EQ(lines.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // One line each: line feeds inside a string are printed escaped.
    EXPECT_EQ(lines[i].find('\n'), std::string::npos) << lines[i];
    auto read = read_all_sexprs(std::make_shared<const SourceFile>(SourceFile{std::nullopt, lines[i]}));
    ASSERT_TRUE(read) << lines[i] << ": " << read.error().render();
    ASSERT_EQ(read->size(), 1u);
    const SExpr& e = read->front();
    ASSERT_TRUE(e.is_list() && e.items.size() == 2 && e.items[1].is_literal()) << lines[i];
    EXPECT_EQ(e.items[1].lit.s.string(), texts[i]) << lines[i];
  }
}

// Fresh names are interned for the life of the process, so programs run
// again and again on one e-graph (or on copies of a prepared one) must draw
// the names they drew before instead of new ones.
TEST(EngineFreshNames, RepeatedProgramsInternNoNewNames) {
  const std::string prelude =
      "(datatype Math (Num i64) (Add Math Math) (Mul Math Math))\n"
      "(rewrite (Add a b) (Add b a))\n"
      "(rule ((= e (Mul (Num 1) x))) ((union e x)))\n"
      "(let two (Num 2))\n"
      "(rule ((= e (Add x two))) ((union e (Add two x))))\n";
  // Every command draws fresh names: lowering of actions, checks and
  // extractions, the simplify shorthand and its global, and the run.
  const std::string program =
      "(union (Add (Num 1) (Mul (Num 1) (Num 2))) (Add (Num 2) (Num 3)))\n"
      "(extract (Add (Num 1) (Add two (Num 3))))\n"
      "(run 2)\n"
      "(check (= (Add (Num 1) (Num 2)) (Add (Num 2) (Num 1))))\n"
      "(simplify (repeat 2 (run)) (Mul (Num 1) (Add (Num 4) two)))\n"
      "(fail (check (= (Num 1) (Num 2))))\n";
  EGraph g;
  ok(g, prelude);
  for (int i = 0; i < 3; ++i) ok(g, program);
  const std::size_t interned = Symbol::interned_count();
  const std::uint64_t counter = g.state().parser.symbol_gen.counter();
  for (int i = 0; i < 40; ++i) ok(g, program);
  EXPECT_EQ(Symbol::interned_count(), interned);
  EXPECT_EQ(g.state().parser.symbol_gen.counter(), counter);
  EXPECT_EQ(ok(g, "(extract (Add (Num 1) (Num 2)))"), (std::vector<std::string>{"(Add (Num 1) (Num 2))"}));

  // The embedding of the e-graph simplifier: copies of a prepared e-graph
  // run one schedule each on an expression of the same shape.
  EGraph prepared;
  ok(prepared, prelude);
  auto run_copy = [&](int k) {
    EGraph copy = prepared;
    copy.disable_messages();
    ok(copy, "(let expr (Add (Mul (Num 1) (Num " + std::to_string(k) + ")) two))\n(run 3)\n(extract expr)");
    ASSERT_TRUE(copy.extract_report());
  };
  run_copy(0);
  const std::size_t after_first = Symbol::interned_count();
  for (int k = 1; k < 40; ++k) run_copy(k);
  EXPECT_EQ(Symbol::interned_count(), after_first);
}

// Names that outlive their program (the ruleset and rule of query-extract)
// keep their numbers: later programs draw above them.
TEST(EngineFreshNames, NamesHeldByTheEGraphAreNotDrawnAgain) {
  EGraph g;
  ok(g, "(datatype Math (Num i64))\n(Num 1)\n(Num 2)");
  for (int i = 1; i <= 3; ++i) {
    auto r = g.run_program_text(std::nullopt, "(query-extract (Num " + std::to_string(i % 2 + 1) + "))");
    ASSERT_TRUE(r) << "run " << i << ": " << r.error().message();
    EXPECT_EQ(g.state().rulesets.size(), 1u + static_cast<std::size_t>(i));
  }
  // A rule of the fourth run's ruleset next to the earlier ones.
  std::uint64_t before = g.state().first_unheld_fresh_number();
  EXPECT_GT(before, 0u);
  ok(g, "(query-extract (Num 1))");
  EXPECT_GT(g.state().first_unheld_fresh_number(), before);
}

// Function values applied inside actions evaluate a call each time; the
// names of one evaluation are drawn again by the next.
TEST(EngineFreshNames, FunctionApplicationsReuseTheirNames) {
  EGraph g;
  ok(g,
     "(datatype Math (Num i64) (Add Math Math))\n"
     "(sort MathFn (UnstableFn (Math) Math))\n"
     "(ruleset apply)\n"
     "(rule ((= e (Num n)) (< n 100000)) ((let f (unstable-fn \"Add\" (Num -1))) (union e (unstable-app f e))) "
     ":ruleset apply)");
  auto add_nums = [&](int from) {
    std::string text;
    for (int k = from; k < from + 300; ++k) text += "(Num " + std::to_string(k) + ")\n";
    ok(g, text);
  };
  add_nums(0);
  std::size_t before = Symbol::interned_count();
  ok(g, "(run apply 1)");
  // 300 applications; each draws the same names as the first.
  EXPECT_LT(Symbol::interned_count() - before, 10u);
  EXPECT_EQ(*g.table_size("Add"), 300u);
  for (int round = 1; round <= 3; ++round) {
    add_nums(300 * round);
    std::size_t start = Symbol::interned_count();
    ok(g, "(run apply 1)");
    EXPECT_EQ(Symbol::interned_count(), start) << "round " << round;
  }
}

// Programs nested as deep as the parser accepts run on a thread with a
// small stack: every stage that recurses per level of fail or schedule
// nesting stays inside it.
TEST(DeepNesting, ProgramsAtTheNestingLimitRunOnASmallStack) {
  const int n = static_cast<int>(kMaxCommandNesting);
  std::string fails = "(datatype E (Num i64))\n";
  for (int i = 0; i < n; ++i) fails += "(fail ";
  fails += "(check (= (Num 1) (Num 2)))" + std::string(n, ')');
  std::string schedules = "(datatype E (Num i64))\n(ruleset r)\n(run-schedule ";
  for (int i = 1; i < n; ++i) schedules += "(seq ";  // (run r) is the last level
  schedules += "(run r)" + std::string(n, ')');

  struct Job {
    const std::string* text;
    bool ok = false;
    std::string error;
  };
  auto run = [](void* arg) -> void* {
    auto* job = static_cast<Job*>(arg);
    EGraph g;
    auto r = g.run_program_text(std::nullopt, *job->text);
    job->ok = static_cast<bool>(r);
    if (!r) job->error = r.error().message();
    return nullptr;
  };
  for (const std::string* text : {&fails, &schedules}) {
    Job job{text, false, {}};
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's red zones multiply frame sizes.
    constexpr std::size_t kStack = 8 * 512 * 1024;
#else
    constexpr std::size_t kStack = 512 * 1024;
#endif
    ASSERT_EQ(pthread_attr_setstacksize(&attr, kStack), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, run, &job), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attr);
    // An even number of fails around a failing check fails at the top.
    EXPECT_EQ(job.ok, text == &schedules) << job.error;
  }
}

}  // namespace engine_run_test
