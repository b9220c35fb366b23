// Numeric evaluation: the tree evaluator, register programs (compilation,
// one point, batches), the complex evaluator and the exact and double back
// ends of evaluate, on a sum of about 10^4 nodes of mixed shapes.
#include <cmath>
#include <vector>

#include "bench_main.h"
#include "eval/complex_eval.h"
#include "eval/evaluate.h"
#include "eval/program.h"
#include "eval/tree_f64.h"
#include "kernel/pool.h"

namespace tessaryn {
namespace {

// The three sums and their symbols live in one pool, and their ids are used only together with it.
// The pool is declared first because the initializers of x and y already call it.
struct Fixture {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId mixed;       // every shape
  ExprId elementary;  // sin, cos, exp, log, sqrt only
  ExprId rational;    // sums, products and integer powers only

  ExprId n(int v) { return pool.integer_i32(v); }
  ExprId q(int a, int b) { return pool.rational_i32(a, b); }
  ExprId f(const char* name, ExprId a) { return pool.func(name, {a}); }

  // Term i takes shape i % shapes, so the argument cuts the switch short: 7 reaches every case,
  // while 5 stops after case 4 and leaves out atan and the default shape, which keeps elementary
  // to its five functions.
  ExprId build(int terms, int shapes) {
    std::vector<ExprId> out;
    for (int i = 0; i < terms; ++i) {
      // The constants cycle with periods 9 and 7 for a, 5 and 3 for b, while c is new for each
      // term. For i = 10 they are a = 2/5, b = -2/2 and c = 11. Shape 2 does not use c, so it
      // repeats after 315 terms, the least common multiple: terms 2 and 317 are the same product.
      const ExprId a = q(i % 9 + 1, i % 7 + 2), b = q(i % 5 - 2, i % 3 + 1), c = n(i + 1);
      const ExprId ax = pool.mul({a, x});
      switch (i % shapes) {
        case 0: out.push_back(pool.mul({c, f("sin", pool.add({ax, pool.mul({b, y})}))})); break;
        case 1: out.push_back(pool.mul({f("cos", pool.add({pool.mul({x, y}), b})), pool.pow(pool.add({x, c}), n(2))})); break;
        case 2: out.push_back(pool.mul({f("exp", pool.mul({n(-1), pool.pow(ax, n(2))})), pool.add({y, b})})); break;
        // For real x and y the logarithm's argument is at least c, which is 4 or more here, and x
        // + c is positive at the real points bound below, so the term stays finite.
        case 3:
          out.push_back(pool.mul({f("log", pool.add({pool.pow(x, n(2)), pool.pow(y, n(2)), c})),
                                  pool.pow(pool.add({x, c}), n(-1))}));
          break;
        case 4: out.push_back(pool.mul({f("sqrt", pool.add({pool.mul({a, pool.pow(y, n(2))}), c})), f("sin", pool.add({x, b}))})); break;
        case 5: out.push_back(pool.pow(f("atan", pool.add({pool.mul({c, x}), pool.mul({n(-1), y})})), n(2))); break;
        default: out.push_back(pool.mul({pool.pow(pool.add({x, b}), n(i % 4 + 2)), f("cos", pool.mul({a, y}))})); break;
      }
    }
    return pool.add(out);
  }

  Fixture() {
    mixed = build(2300, 7);
    elementary = build(2300, 5);
    std::vector<ExprId> out;
    // With no functions and no negative powers, each term is rational at a rational point. For i =
    // 8 the term is 9/2 * (x + 8)^1 * y.
    for (int i = 0; i < 2300; ++i) {
      out.push_back(pool.mul({q(i + 1, i % 7 + 1), pool.pow(pool.add({x, n(i % 13)}), n(i % 4 + 1)), y}));
    }
    rational = pool.add(out);
  }
};

// Built on the first call and then shared. It is never deleted, so the pool's destructor does not
// run at program exit. Callers fetch it before their timed loop, which keeps the building out of
// the timing.
Fixture& fixture() {
  static Fixture* f = new Fixture();
  return *f;
}

void BM_TreeF64(benchmark::State& state) {
  Fixture& f = fixture();
  jit::BindingMap b;
  double xv = 0.3;
  for (auto _ : state) {
    b.insert_or_assign(f.x, xv);
    b.insert_or_assign(f.y, 0.7);
    benchmark::DoNotOptimize(eval::eval_f64_fresh(f.mixed, b, f.pool));
    // A new x on each pass keeps the evaluation from being repeated at one fixed point.
    xv += 1e-6;
  }
}
BENCHMARK(BM_TreeF64);

void BM_ProgramCompile(benchmark::State& state) {
  Fixture& f = fixture();
  const std::vector<ExprId> inputs{f.x, f.y};
  for (auto _ : state) benchmark::DoNotOptimize(program::compile(f.pool, f.mixed, inputs));
}
BENCHMARK(BM_ProgramCompile);

void BM_ProgramRun(benchmark::State& state) {
  Fixture& f = fixture();
  auto prog = program::compile(f.pool, f.mixed, std::vector<ExprId>{f.x, f.y});
  std::vector<double> r = prog->initial_registers();
  double xv = 0.3;
  for (auto _ : state) {
    // Registers 0 and 1 are the inputs in the order given to compile: x, then y.
    r[0] = xv;
    r[1] = 0.7;
    benchmark::DoNotOptimize(program::run(*prog, r));
    xv += 1e-6;
  }
  state.counters["instructions"] = static_cast<double>(prog->instructions().size());
}
BENCHMARK(BM_ProgramRun);

void BM_ProgramBatch(benchmark::State& state) {
  Fixture& f = fixture();
  auto prog = program::compile(f.pool, f.mixed, std::vector<ExprId>{f.x, f.y});
  std::vector<double> xs(1000), ys(1000, 0.7), out(1000);
  for (int i = 0; i < 1000; ++i) xs[i] = 0.3 + i * 1e-3;
  // The columns follow the input order of compile. They are views, so xs and ys must stay alive
  // and keep their size during the loop.
  std::vector<std::span<const double>> cols{xs, ys};
  for (auto _ : state) program::run_batch(*prog, cols, out, 0);
  // Counts points rather than passes, so the rate compares with one pass of BM_ProgramRun.
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ProgramBatch);

void BM_Complex(benchmark::State& state) {
  Fixture& f = fixture();
  complex_eval::Bindings b;
  b.insert_or_assign(f.x, {0.3, 0.1});
  b.insert_or_assign(f.y, {0.7, -0.2});
  for (auto _ : state) benchmark::DoNotOptimize(complex_eval::eval_complex(f.elementary, f.pool, b));
}
BENCHMARK(BM_Complex);

void BM_EvaluateF64(benchmark::State& state) {
  Fixture& f = fixture();
  evaluate::F64Bindings b;
  b.insert_or_assign(f.x, 0.3);
  b.insert_or_assign(f.y, 0.7);
  for (auto _ : state) benchmark::DoNotOptimize(evaluate::eval_f64_finite(f.elementary, f.pool, b));
}
BENCHMARK(BM_EvaluateF64);

void BM_EvaluateExact(benchmark::State& state) {
  Fixture& f = fixture();
  evaluate::ExactBindings b;
  // At this point x + k has denominator 7 and the exponents reach 4, so the denominator of every
  // partial sum divides 420 * 7^4 * 5 and the numbers stay small.
  b.insert_or_assign(f.x, Rational(3, 7));
  b.insert_or_assign(f.y, Rational(-2, 5));
  for (auto _ : state) benchmark::DoNotOptimize(evaluate::eval_exact(f.rational, f.pool, b));
}
BENCHMARK(BM_EvaluateExact);

// The back ends alone on the small expression of bench/python_evaluate_loop.py
// (x^2 + 3x + 1, one binding): the limit of a call of evaluate or subs from
// Python, which adds the argument conversion and the result object.
struct Small {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  // At x = 0.75 the value is 0.5625 + 2.25 + 1 = 3.8125, at x = 7 it is 49 + 21 + 1 = 71.
  ExprId e = pool.add({pool.pow(x, pool.integer_i32(2)), pool.mul({pool.integer_i32(3), x}), pool.integer_i32(1)});
};
Small& small() {
  static Small s;
  return s;
}

void BM_SmallEvaluateF64(benchmark::State& state) {
  Small& s = small();
  for (auto _ : state) {
    evaluate::F64Bindings b;  // built per call, as the binding layer does
    b.insert_or_assign(s.x, 0.75);
    benchmark::DoNotOptimize(evaluate::eval_f64_finite(s.e, s.pool, b));
  }
}
BENCHMARK(BM_SmallEvaluateF64);

void BM_SmallEvaluateExact(benchmark::State& state) {
  Small& s = small();
  for (auto _ : state) {
    evaluate::ExactBindings b;
    b.insert_or_assign(s.x, Rational(Integer(7)));
    benchmark::DoNotOptimize(evaluate::eval_exact(s.e, s.pool, b));
  }
}
BENCHMARK(BM_SmallEvaluateExact);

void BM_SmallSubstitute(benchmark::State& state) {
  Small& s = small();
  // Made before the loop, so only the map and the substitution are timed. The pool is kept between
  // passes, so later passes find the nodes of the first already interned.
  const ExprId seven = s.pool.integer_i32(7);
  for (auto _ : state) {
    SubstMap m;
    m.insert_or_assign(s.x, seven);
    benchmark::DoNotOptimize(s.pool.substitute(s.e, m));
  }
}
BENCHMARK(BM_SmallSubstitute);

}  // namespace
}  // namespace tessaryn

TESSARYN_BENCHMARK_MAIN();
