// Native compiled functions against the same expression's C source
// (emit_c_expr) compiled by the system's gcc -O2, in one run:
//   compile   compile_expr of an expression of about 10^3 distinct nodes (native)
//   per point CompiledFn::call in a loop  vs  the gcc function in a loop
//   batch     10^6 points: call_bulk on one thread, call_batch_parallel on one
//             thread and on all threads  vs  the gcc loop over the points
// Prints one "name value" line per measurement (seconds, best of five) and
// the ratios. The native and gcc runs of a row alternate, so that a slow
// minute of a shared host falls on both sides of the ratio.
// parallel_cpu_ratio is the processor time of all threads of the parallel
// run over that of the one-thread run (1 when the threads add no work of
// their own: a loaded machine lowers the speedup, not this ratio);
// the hypervisor's steal during the many-thread runs goes to stderr
// (host_steal.h). bench/python_jit.py runs it and adds SymPy lambdify.
//
//   build/bench/bench_jit [terms] [trig|powers]
// ("powers": squares, cubes, reciprocals and square roots besides sin.)
#include <dlfcn.h>
#include <tbb/global_control.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "horner/horner.h"
#include "host_steal.h"
#include "jit/compiled.h"
#include "startup/startup.h"

using namespace tessaryn;

namespace {

// sum over k of sin(k x + y) * cos(x y + k) + tanh(x / k - y): about 12
// distinct nodes per term.
ExprId build(ExprPool& p, ExprId x, ExprId y, int terms) {
  std::vector<ExprId> sum;
  const ExprId xy = p.mul({x, y});
  const ExprId minus_y = p.mul({p.integer_i32(-1), y});
  for (int k = 1; k <= terms; ++k) {
    const ExprId a = p.func("sin", {p.add({p.mul({p.integer_i32(k), x}), y})});
    const ExprId b = p.func("cos", {p.add({xy, p.integer_i32(k)})});
    const ExprId c = p.func("tanh", {p.add({p.mul({p.rational_i32(1, k), x}), minus_y})});
    sum.push_back(p.add({p.mul({a, b}), c}));
  }
  return p.add(sum);
}

// The same with powers, the shape of expanded polynomials and rational
// functions: sum over k of (k x + y)^2 sin(x - k y) + (x y + k)^3 / (x + k + 2)
// + (x^2 + y^2 + k)^(1/2), about 20 distinct nodes per term.
ExprId build_powers(ExprPool& p, ExprId x, ExprId y, int terms) {
  std::vector<ExprId> sum;
  const ExprId xy = p.mul({x, y});
  const ExprId squares = p.add({p.pow(x, p.integer_i32(2)), p.pow(y, p.integer_i32(2))});
  for (int k = 1; k <= terms; ++k) {
    const ExprId kk = p.integer_i32(k);
    const ExprId a = p.pow(p.add({p.mul({kk, x}), y}), p.integer_i32(2));
    const ExprId s = p.func("sin", {p.add({x, p.mul({p.integer_i32(-k), y})})});
    const ExprId b = p.pow(p.add({xy, kk}), p.integer_i32(3));
    const ExprId d = p.pow(p.add({x, p.integer_i32(k + 2)}), p.integer_i32(-1));
    const ExprId c = p.pow(p.add({squares, kk}), p.rational_i32(1, 2));
    sum.push_back(p.add({p.mul({a, s}), p.mul({b, d}), c}));
  }
  return p.add(sum);
}

double process_cpu_s() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The processor time of all threads per run, the mean over `runs` runs.
template <class F>
double cpu_per_run(int runs, F&& f) {
  const double c0 = process_cpu_s();
  for (int r = 0; r < runs; ++r) f();
  return (process_cpu_s() - c0) / runs;
}

template <class F>
double best_of(int runs, F&& f) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

// The best of `runs` runs of each of `a` and `b`, run in turn.
template <class A, class B>
std::pair<double, double> best_of_alternating(int runs, A&& a, B&& b) {
  double best_a = 1e300, best_b = 1e300;
  for (int r = 0; r < runs; ++r) {
    best_a = std::min(best_a, best_of(1, a));
    best_b = std::min(best_b, best_of(1, b));
  }
  return {best_a, best_b};
}

}  // namespace

int main(int argc, char** argv) {
  install_layers();
  const int terms = argc > 1 ? std::atoi(argv[1]) : 84;
  const bool powers = argc > 2 && std::string(argv[2]) == "powers";
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
  const ExprId e = powers ? build_powers(p, x, y, terms) : build(p, x, y, terms);
  std::printf("shape %s\n", powers ? "powers" : "trig");
  const std::vector<ExprId> in = {x, y};
  std::printf("nodes %zu\n", jit::node_count(e, p));

  // Compile time of the native function (a fresh expression each run).
  double compile_s = 1e300;
  for (int r = 0; r < 5; ++r) {
    const ExprId fresh = p.add({e, p.integer_i32(1000 + r)});
    const auto t0 = std::chrono::steady_clock::now();
    auto f = jit::compile_expr(fresh, in, p, {std::nullopt, jit::CompileMode::Native});
    const auto t1 = std::chrono::steady_clock::now();
    if (!f || !f->is_native()) {
      std::printf("native compile failed\n");
      return 1;
    }
    compile_s = std::min(compile_s, std::chrono::duration<double>(t1 - t0).count());
  }
  std::printf("compile_native_s %.6f\n", compile_s);
  auto fn = jit::compile_expr(e, in, p, {std::nullopt, jit::CompileMode::Native});

  // gcc -O2 of the emitted C, with a loop driver beside it.
  const std::vector<std::string> names = {"x", "y"};
  auto c = horner::emit_c_functions(e, in, names, "f", p);
  const std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  const std::string src = dir + "/tessaryn_bench_jit.c", lib = dir + "/tessaryn_bench_jit.so";
  {
    std::ofstream out(src);
    out << "#include <math.h>\n" << *c
        << "void loop(const double* x, const double* y, double* out, long n) {\n"
           "  for (long i = 0; i < n; ++i) out[i] = f(x[i], y[i]);\n}\n";
  }
  const std::string cmd = "cc -O2 -shared -fPIC " + src + " -o " + lib + " -lm";
  const auto g0 = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) return 1;
  const auto g1 = std::chrono::steady_clock::now();
  std::printf("gcc_compile_s %.6f\n", std::chrono::duration<double>(g1 - g0).count());
  void* h = dlopen(lib.c_str(), RTLD_NOW);
  auto* gcc_f = reinterpret_cast<double (*)(double, double)>(dlsym(h, "f"));
  auto* gcc_loop = reinterpret_cast<void (*)(const double*, const double*, double*, long)>(dlsym(h, "loop"));

  const std::size_t n = 1000000;
  std::vector<double> xs(n), ys(n), out(n), ref(n);
  for (std::size_t i = 0; i < n; ++i) {
    xs[i] = -2.0 + 4.0 * static_cast<double>(i) / n;
    ys[i] = std::sin(static_cast<double>(i));
  }
  const std::size_t per_point = 200000;
  double sink = 0.0;
  auto [native_point, gcc_point] = best_of_alternating(
      5,
      [&] {
        double pt[2];
        for (std::size_t i = 0; i < per_point; ++i) {
          pt[0] = xs[i];
          pt[1] = ys[i];
          sink += fn->call(pt);
        }
      },
      [&] {
        for (std::size_t i = 0; i < per_point; ++i) sink += gcc_f(xs[i], ys[i]);
      });
  native_point /= per_point;
  gcc_point /= per_point;
  std::vector<double> flat(xs);
  flat.insert(flat.end(), ys.begin(), ys.end());
  const std::vector<std::span<const double>> cols = {xs, ys};
  const auto [native_bulk, gcc_batch] = best_of_alternating(
      5, [&] { fn->call_bulk(flat, out, n); },
      [&] { gcc_loop(xs.data(), ys.data(), ref.data(), static_cast<long>(n)); });
  double par1 = 0.0, cpu1 = 0.0, cpun = 0.0;
  {
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    par1 = best_of(5, [&] { fn->call_batch_parallel(cols, out, n); });
    cpu1 = cpu_per_run(3, [&] { fn->call_batch_parallel(cols, out, n); });
  }
  const unsigned threads = std::min(8u, std::thread::hardware_concurrency());
  double parn = 0.0;
  const auto cpu_before_parallel = tessaryn_bench::read_cpu_times();
  {
    tbb::global_control many(tbb::global_control::max_allowed_parallelism, threads);
    parn = best_of(5, [&] { fn->call_batch_parallel(cols, out, n); });
    cpun = cpu_per_run(3, [&] { fn->call_batch_parallel(cols, out, n); });
  }
  // The steal of the many-thread runs alone: a processor taken away from
  // one thread stalls the whole batch.
  tessaryn_bench::report_steal_since(cpu_before_parallel);
  double maxdiff = 0.0;
  for (std::size_t i = 0; i < n; ++i) maxdiff = std::max(maxdiff, std::fabs(out[i] - ref[i]));
  std::printf("native_point_ns %.2f\ngcc_point_ns %.2f\nratio_point %.3f\n", native_point * 1e9, gcc_point * 1e9,
              native_point / gcc_point);
  std::printf("native_bulk_1e6_s %.4f\ngcc_loop_1e6_s %.4f\nratio_batch %.3f\n", native_bulk, gcc_batch,
              native_bulk / gcc_batch);
  std::printf("parallel_1_thread_s %.4f\nparallel_%u_threads_s %.4f\nparallel_speedup %.2f\n", par1, threads, parn,
              par1 / parn);
  std::printf("parallel_cpu_1_thread_s %.4f\nparallel_cpu_%u_threads_s %.4f\nparallel_cpu_ratio %.3f\n", cpu1, threads,
              cpun, cpun / cpu1);
  std::printf("max_abs_diff_vs_gcc %.3g\n(sink %g)\n", maxdiff, sink);
  return 0;
}
