// The equality-saturation engine on three kinds of workload:
//
// - Datalog: the transitive closure of a chain (n^2/2 paths) and of a sparse
//   random graph, and single-source reachability on chains and random
//   graphs of 10^3 to 10^5 edges;
// - associativity and commutativity of a sum of n symbols, saturated (the
//   e-graph holds 3^n - 2^(n+1) + 1 additions);
// - a math workload of 40 rewrite rules (ring laws, powers, logarithms,
//   derivatives, a little trigonometry) on random expressions of 10 to 10^4
//   nodes, run for a fixed number of iterations, then extracted.
//
// Each benchmark prepares an e-graph outside the timing and runs the
// schedule on a copy. Counters: rows (live rows afterwards), heap_MB (heap
// growth of the run, from mallinfo2), rebuild_ms (time the run loop spent
// rebuilding), and, for the rewriting workloads, final_rebuild_ms (the
// rebuild after the last iteration, outside the timing) and extract_ms (one
// extraction of the result, outside the timing).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/egraph.h"
#include "engine/state.h"

using tessaryn::egraph::EGraph;
using tessaryn::egraph::RunReport;

namespace {

void must(bool ok, benchmark::State& state, const char* what) {
  if (!ok) state.SkipWithError(what);
}

double heap_mb() {
  struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

double rebuild_ms(const RunReport& r) {
  double ms = 0;
  for (const auto& [name, d] : r.ruleset_rebuild_times) ms += d.seconds() * 1000.0;
  return ms;
}

// Runs `schedule` on copies of `prepared`; reports the counters.
void run_on_copies(benchmark::State& state, const EGraph& prepared, const std::string& schedule,
                   const std::string& extract = "") {
  double heap = 0, rebuild = 0, extract_ms = 0, final_rebuild_ms = 0;
  std::size_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    EGraph g = prepared;
    g.disable_messages();
    double before = heap_mb();
    state.ResumeTiming();
    auto r = g.run_program_text(std::nullopt, schedule);
    state.PauseTiming();
    must(r.has_value(), state, r ? "" : r.error().message().c_str());
    if (!r) break;
    heap = heap_mb() - before;
    rows = g.state().live_row_count();
    rebuild = rebuild_ms(*g.recent_run_report());
    if (!extract.empty()) {
      auto t0 = std::chrono::steady_clock::now();
      must(g.state().rebuild().has_value(), state, "rebuild failed");
      final_rebuild_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      t0 = std::chrono::steady_clock::now();
      auto e = g.run_program_text(std::nullopt, extract);
      must(e.has_value(), state, "extraction failed");
      extract_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["heap_MB"] = heap;
  state.counters["rebuild_ms"] = rebuild;
  if (!extract.empty()) {
    state.counters["final_rebuild_ms"] = final_rebuild_ms;
    state.counters["extract_ms"] = extract_ms;
  }
}

EGraph prepare(benchmark::State& state, const std::string& text) {
  EGraph g;
  g.disable_messages();
  auto r = g.run_program_text(std::nullopt, text);
  must(r.has_value(), state, r ? "" : r.error().message().c_str());
  return g;
}

// ---- Datalog ----

const char* kClosure =
    "(relation edge (i64 i64))\n(relation path (i64 i64))\n"
    "(rule ((edge x y)) ((path x y)))\n(rule ((path x y) (edge y z)) ((path x z)))\n";
const char* kReach =
    "(relation edge (i64 i64))\n(relation reach (i64))\n"
    "(rule ((reach x) (edge x y)) ((reach y)))\n(reach 0)\n";

std::string chain_edges(std::int64_t n) {
  std::string s;
  for (std::int64_t i = 0; i < n; ++i) s += "(edge " + std::to_string(i) + " " + std::to_string(i + 1) + ")\n";
  return s;
}

// m random edges on `nodes` nodes (fixed seed); the first edges make node 0
// reach a little further.
std::string random_edges(std::int64_t m, std::int64_t nodes) {
  std::mt19937_64 rng(12345);
  std::uniform_int_distribution<std::int64_t> pick(0, nodes - 1);
  std::string s;
  for (std::int64_t i = 0; i < m; ++i) s += "(edge " + std::to_string(pick(rng)) + " " + std::to_string(pick(rng)) + ")\n";
  return s;
}

void BM_ClosureChain(benchmark::State& state) {
  EGraph g = prepare(state, std::string(kClosure) + chain_edges(state.range(0)));
  run_on_copies(state, g, "(run-schedule (saturate (run)))");
}
BENCHMARK(BM_ClosureChain)->Arg(100)->Arg(300)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// Average out-degree 1/2: components stay small, so the closure is a small
// multiple of the edges.
void BM_ClosureRandomSparse(benchmark::State& state) {
  EGraph g = prepare(state, std::string(kClosure) + random_edges(state.range(0), 2 * state.range(0)));
  run_on_copies(state, g, "(run-schedule (saturate (run)))");
}
BENCHMARK(BM_ClosureRandomSparse)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ReachChain(benchmark::State& state) {
  EGraph g = prepare(state, std::string(kReach) + chain_edges(state.range(0)));
  run_on_copies(state, g, "(run-schedule (saturate (run)))");
}
BENCHMARK(BM_ReachChain)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Average out-degree 2: node 0 reaches most of the graph within a few
// iterations.
void BM_ReachRandom(benchmark::State& state) {
  EGraph g = prepare(state, std::string(kReach) + random_edges(state.range(0), state.range(0) / 2));
  run_on_copies(state, g, "(run-schedule (saturate (run)))");
}
BENCHMARK(BM_ReachRandom)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// ---- Associativity and commutativity ----

void BM_AcSum(benchmark::State& state) {
  std::int64_t n = state.range(0);
  std::string e = "(V \"x0\")";
  for (std::int64_t i = 1; i < n; ++i) e = "(Add " + e + " (V \"x" + std::to_string(i) + "\"))";
  EGraph g = prepare(state,
                     "(datatype E (V String) (Add E E))\n(rewrite (Add a b) (Add b a))\n"
                     "(rewrite (Add a (Add b c)) (Add (Add a b) c))\n(let e " + e + ")\n");
  run_on_copies(state, g, "(run-schedule (saturate (run)))", "(extract e)");
}
BENCHMARK(BM_AcSum)->DenseRange(6, 10)->Unit(benchmark::kMillisecond);

// ---- A math workload ----

const char* kMath = R"(
(datatype Math (Num i64) (Var String) (Add Math Math) (Mul Math Math) (Sub Math Math) (Div Math Math)
  (Pow Math Math) (Neg Math) (Ln Math) (Exp Math) (Sin Math) (Cos Math) (D String Math))
(rewrite (Add a b) (Add b a))
(rewrite (Mul a b) (Mul b a))
(rewrite (Add a (Add b c)) (Add (Add a b) c))
(rewrite (Add (Add a b) c) (Add a (Add b c)))
(rewrite (Mul a (Mul b c)) (Mul (Mul a b) c))
(rewrite (Mul (Mul a b) c) (Mul a (Mul b c)))
(rewrite (Mul a (Add b c)) (Add (Mul a b) (Mul a c)))
(rewrite (Add (Mul a b) (Mul a c)) (Mul a (Add b c)))
(rewrite (Add a (Num 0)) a)
(rewrite (Mul a (Num 1)) a)
(rewrite (Mul a (Num 0)) (Num 0))
(rewrite (Sub a b) (Add a (Neg b)))
(rewrite (Neg a) (Mul (Num -1) a))
(rewrite (Add a a) (Mul (Num 2) a))
(rewrite (Add (Num a) (Num b)) (Num (+ a b)))
(rewrite (Mul (Num a) (Num b)) (Num (* a b)))
(rewrite (Div a b) (Mul a (Pow b (Num -1))))
(rewrite (Mul a a) (Pow a (Num 2)))
(rewrite (Pow a (Num 1)) a)
(rewrite (Pow a (Num 0)) (Num 1))
(rewrite (Mul (Pow a b) (Pow a c)) (Pow a (Add b c)))
(rewrite (Pow (Pow a b) c) (Pow a (Mul b c)))
(rewrite (Pow (Mul a b) c) (Mul (Pow a c) (Pow b c)))
(rewrite (Ln (Mul a b)) (Add (Ln a) (Ln b)))
(rewrite (Ln (Pow a b)) (Mul b (Ln a)))
(rewrite (Ln (Exp a)) a)
(rewrite (Exp (Ln a)) a)
(rewrite (Exp (Add a b)) (Mul (Exp a) (Exp b)))
(rewrite (Ln (Num 1)) (Num 0))
(rewrite (D x (Var x)) (Num 1))
(rewrite (D x (Var y)) (Num 0) :when ((!= x y)))
(rewrite (D x (Num n)) (Num 0))
(rewrite (D x (Add a b)) (Add (D x a) (D x b)))
(rewrite (D x (Mul a b)) (Add (Mul a (D x b)) (Mul b (D x a))))
(rewrite (D x (Sin a)) (Mul (Cos a) (D x a)))
(rewrite (D x (Cos a)) (Mul (Neg (Sin a)) (D x a)))
(rewrite (D x (Exp a)) (Mul (Exp a) (D x a)))
(rewrite (D x (Ln a)) (Div (D x a) a))
(rewrite (D x (Pow a (Num n))) (Mul (Mul (Num n) (Pow a (Num (- n 1)))) (D x a)))
(rewrite (Add (Mul (Sin a) (Sin a)) (Mul (Cos a) (Cos a))) (Num 1))
)";

// A random expression of about n nodes: leaves are variables and small
// numbers, inner nodes the operators above (derivatives with respect to x).
std::string random_expr(std::int64_t n, std::mt19937_64& rng) {
  if (n <= 1) {
    static const char* leaves[] = {"(Var \"x\")", "(Var \"y\")", "(Var \"z\")", "(Num 1)", "(Num 2)", "(Num 3)"};
    return leaves[rng() % 6];
  }
  static const char* binary[] = {"Add", "Mul", "Sub", "Div", "Add", "Mul"};
  static const char* unary[] = {"Neg", "Ln", "Exp", "Sin", "Cos"};
  switch (rng() % 8) {
    case 0: return "(Pow " + random_expr(n - 2, rng) + " (Num " + std::to_string(2 + rng() % 3) + "))";
    case 1: return std::string("(") + unary[rng() % 5] + " " + random_expr(n - 1, rng) + ")";
    case 2: return "(D \"x\" " + random_expr(n - 1, rng) + ")";
    default: {
      std::int64_t left = 1 + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(n - 1));
      return std::string("(") + binary[rng() % 6] + " " + random_expr(left, rng) + " " +
             random_expr(n - 1 - left, rng) + ")";
    }
  }
}

void BM_MathRewrite(benchmark::State& state) {
  std::mt19937_64 rng(99);
  // Several expressions of at most 100 nodes, so that no one expression's
  // ring laws dominate.
  std::string lets;
  std::int64_t total = state.range(0), made = 0, k = 0;
  while (made < total) {
    std::int64_t n = std::min<std::int64_t>(100, total - made);
    lets += "(let e" + std::to_string(k++) + " " + random_expr(n, rng) + ")\n";
    made += n;
  }
  EGraph g = prepare(state, std::string(kMath) + lets);
  run_on_copies(state, g, "(run " + std::to_string(state.range(1)) + ")", "(extract e0)");
}
// Arguments: expression nodes, iterations. Three iterations over 10 to 10^4
// nodes; four iterations grow the e-graph a hundredfold more (2.2 million
// rows for 1000 nodes).
BENCHMARK(BM_MathRewrite)
    ->Args({10, 3})
    ->Args({100, 3})
    ->Args({1000, 3})
    ->Args({10000, 3})
    ->Args({100, 4})
    ->Args({300, 4})
    ->Args({1000, 4})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
