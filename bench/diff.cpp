// Differentiation: the symbolic derivative of an expression of about 10^4
// distinct nodes, forward mode on the same expression, and the gradient of
// an expression in 100 variables (reverse mode against one symbolic
// derivative per variable). bench/python_diff.py times the same expressions
// against SymPy. GiNaC differentiates the same mixed expression when the
// program was built with it (TESSARYN_HAVE_GINAC).
//
// Each iteration differentiates in a fresh pool, so that no node of an
// earlier iteration is found already interned. BM_DiffMixed and
// BM_GinacDiffMixed time the derivative alone; the *AndRelease pair also
// times giving back the memory of the expression and of its derivative
// (the pool, GiNaC's reference-counted trees), which GiNaC pays node by node.
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <memory>
#include <vector>

#include "diff/diff.h"
#include "simplify/engine.h"

#ifdef TESSARYN_HAVE_GINAC
#include <ginac/ginac.h>
#endif

namespace {

using namespace tessaryn;

struct Builder {
  ExprPool& p;
  ExprId n(int v) { return p.integer_i32(v); }
  ExprId f(const char* name, ExprId a) { return p.func(name, {a}); }
  ExprId pw(ExprId b, int e) { return p.pow(b, n(e)); }
  ExprId div(ExprId a, int c) { return p.mul({a, p.pow(n(c), n(-1))}); }
};

// The sum of `terms` terms of seven shapes in x, consecutive pairs
// multiplied every other time (the same expression as bench/python_diff.py).
ExprId mixed_expression(ExprPool& pool, ExprId x, int terms) {
  Builder b{pool};
  std::vector<ExprId> t;
  for (int i = 0; i < terms; ++i) {
    const int c = i + 1;
    switch (i % 7) {
      case 0: t.push_back(pool.mul({b.n(c), b.f("sin", pool.add({pool.mul({x, b.n(c)}), b.n(i)}))})); break;
      case 1: t.push_back(pool.mul({b.f("cos", b.pw(x, i % 5 + 2)), x})); break;
      case 2: t.push_back(pool.mul({b.f("exp", b.div(x, c)), pool.add({x, b.n(c)})})); break;
      case 3: t.push_back(b.f("log", pool.add({b.pw(x, 2), b.n(c)}))); break;
      case 4: t.push_back(pool.mul({b.f("sqrt", pool.add({x, b.n(c)})), b.f("sin", x)})); break;
      case 5: t.push_back(b.pw(b.f("atan", pool.mul({b.n(c), x})), 2)); break;
      default:
        t.push_back(pool.mul({b.pw(pool.add({x, b.n(c)}), i % 4 + 2), b.f("cos", pool.mul({b.n(c), x}))}));
    }
  }
  std::vector<ExprId> sum;
  for (int i = 0; i + 1 < terms; i += 2) {
    if (i % 4 == 0) {
      sum.push_back(pool.mul({t[i], t[i + 1]}));
    } else {
      sum.push_back(t[i]);
      sum.push_back(t[i + 1]);
    }
  }
  return pool.add(std::move(sum));
}

// sum_i sin(x_i x_{i+1}) + exp(x_i) x_{i+7}^2 + log(1 + x_i^2) / x_{i+3}.
ExprId many_variables(ExprPool& pool, const std::vector<ExprId>& v) {
  Builder b{pool};
  const std::size_t n = v.size();
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < n; ++i) {
    terms.push_back(b.f("sin", pool.mul({v[i], v[(i + 1) % n]})));
    terms.push_back(pool.mul({b.f("exp", v[i]), b.pw(v[(i + 7) % n], 2)}));
    terms.push_back(pool.mul({b.f("log", pool.add({b.n(1), b.pw(v[i], 2)})), pool.pow(v[(i + 3) % n], b.n(-1))}));
  }
  return pool.add(std::move(terms));
}

// A fresh pool with the mixed expression of `terms` terms in x.
struct MixedCase {
  std::unique_ptr<ExprPool> pool = std::make_unique<ExprPool>();
  ExprId x = pool->symbol("x", Domain::Real);
  ExprId e = 0;
};
MixedCase mixed_case(int terms) {
  MixedCase c;
  c.e = mixed_expression(*c.pool, c.x, terms);
  return c;
}

// A fresh pool with the expression in the 100 variables x0 ... x99.
struct ManyCase {
  std::unique_ptr<ExprPool> pool = std::make_unique<ExprPool>();
  std::vector<ExprId> vars;
  ExprId e = 0;
};
ManyCase many_case() {
  ManyCase c;
  for (int i = 0; i < 100; ++i) c.vars.push_back(c.pool->symbol("x" + std::to_string(i), Domain::Real));
  c.e = many_variables(*c.pool, c.vars);
  return c;
}

void BM_DiffMixed(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto [pool, x, e] = mixed_case(static_cast<int>(state.range(0)));
    const std::size_t before = pool->len();
    state.ResumeTiming();
    auto d = diff_impl::diff(e, x, *pool);
    benchmark::DoNotOptimize(d);
    state.PauseTiming();
    state.counters["steps"] = static_cast<double>(d->log.size());
    state.counters["new_nodes"] = static_cast<double>(pool->len() - before);
    pool.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DiffMixed)->Arg(2600)->Unit(benchmark::kMillisecond);

void BM_DiffMixedAndRelease(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto [pool, x, e] = mixed_case(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    auto d = diff_impl::diff(e, x, *pool);
    benchmark::DoNotOptimize(d);
    d = {};
    pool.reset();
  }
}
BENCHMARK(BM_DiffMixedAndRelease)->Arg(2600)->Unit(benchmark::kMillisecond);

void BM_DiffForwardMixed(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto [pool, x, e] = mixed_case(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    auto d = diff::diff_forward(e, x, *pool);
    benchmark::DoNotOptimize(d);
    state.PauseTiming();
    pool.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DiffForwardMixed)->Arg(2600)->Unit(benchmark::kMillisecond);

// The simplifier alone on the raw derivative.
void BM_SimplifyRawDerivative(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto [pool, x, e] = mixed_case(static_cast<int>(state.range(0)));
    auto g = diff::grad(e, std::vector<ExprId>{x}, *pool);  // the raw adjoint: an unsimplified derivative
    state.ResumeTiming();
    Derived s = rules::simplify(g->at(0), *pool);
    benchmark::DoNotOptimize(s);
    state.PauseTiming();
    pool.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SimplifyRawDerivative)->Arg(2600)->Unit(benchmark::kMillisecond);

void BM_Grad100(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto [pool, vars, e] = many_case();
    state.ResumeTiming();
    auto g = diff::grad(e, vars, *pool);
    benchmark::DoNotOptimize(g);
    state.PauseTiming();
    pool.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Grad100)->Unit(benchmark::kMicrosecond);

// The same 100 partial derivatives, one symbolic derivative each.
void BM_Diff100Separately(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto [pool, vars, e] = many_case();
    state.ResumeTiming();
    for (ExprId v : vars) benchmark::DoNotOptimize(diff_impl::diff(e, v, *pool));
    state.PauseTiming();
    pool.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Diff100Separately)->Unit(benchmark::kMillisecond);

// Many small derivatives, c*x for c = 2 ... 399, in one pool: the cost of a
// call (the differentiation's and the simplifier's set-up) more than of
// the work per node.
void BM_DiffManySmall(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto pool = std::make_unique<ExprPool>();
    const ExprId x = pool->symbol("x", Domain::Real);
    std::vector<ExprId> es;
    for (int c = 2; c < 400; ++c) es.push_back(pool->mul({pool->integer_i32(c), x}));
    state.ResumeTiming();
    for (ExprId e : es) benchmark::DoNotOptimize(diff_impl::diff(e, x, *pool));
    state.PauseTiming();
    pool.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DiffManySmall)->Unit(benchmark::kMicrosecond);

#ifdef TESSARYN_HAVE_GINAC
// The mixed expression of mixed_expression, term for term, in GiNaC.
GiNaC::ex ginac_mixed_expression(const GiNaC::symbol& x, int terms) {
  using GiNaC::ex;
  std::vector<ex> t;
  for (int i = 0; i < terms; ++i) {
    const int c = i + 1;
    switch (i % 7) {
      case 0: t.push_back(c * GiNaC::sin(x * c + i)); break;
      case 1: t.push_back(GiNaC::cos(GiNaC::pow(x, i % 5 + 2)) * x); break;
      case 2: t.push_back(GiNaC::exp(x / c) * (x + c)); break;
      case 3: t.push_back(GiNaC::log(GiNaC::pow(x, 2) + c)); break;
      case 4: t.push_back(GiNaC::sqrt(x + c) * GiNaC::sin(x)); break;
      case 5: t.push_back(GiNaC::pow(GiNaC::atan(c * x), 2)); break;
      default: t.push_back(GiNaC::pow(x + c, i % 4 + 2) * GiNaC::cos(c * x));
    }
  }
  GiNaC::exvector sum;
  for (int i = 0; i + 1 < terms; i += 2) {
    if (i % 4 == 0) {
      sum.push_back(t[i] * t[i + 1]);
    } else {
      sum.push_back(t[i]);
      sum.push_back(t[i + 1]);
    }
  }
  return GiNaC::add(sum);
}

// The expression and its derivative are held by pointer so that their
// destructors run at a chosen point: with the timer paused, or (with
// `time_release`) inside the timing.
void ginac_diff_mixed(benchmark::State& state, bool time_release) {
  for (auto _ : state) {
    state.PauseTiming();
    auto x = std::make_unique<GiNaC::symbol>("x");
    auto e = std::make_unique<GiNaC::ex>(ginac_mixed_expression(*x, static_cast<int>(state.range(0))));
    state.ResumeTiming();
    auto d = std::make_unique<GiNaC::ex>(e->diff(*x));
    benchmark::DoNotOptimize(d);
    if (!time_release) state.PauseTiming();
    d.reset();
    e.reset();
    x.reset();
    if (!time_release) state.ResumeTiming();
  }
}

void BM_GinacDiffMixed(benchmark::State& state) { ginac_diff_mixed(state, false); }
BENCHMARK(BM_GinacDiffMixed)->Arg(2600)->Unit(benchmark::kMillisecond);

void BM_GinacDiffMixedAndRelease(benchmark::State& state) { ginac_diff_mixed(state, true); }
BENCHMARK(BM_GinacDiffMixedAndRelease)->Arg(2600)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

TESSARYN_BENCHMARK_MAIN()
