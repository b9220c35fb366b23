#include "solver/transcendental/transcendental.h"

#include <cmath>
#include <map>
#include <string>
#include <string_view>

#include <absl/container/flat_hash_map.h>

#include "ball/ball.h"
#include "kernel/id_hash.h"
#include "kernel/numbers.h"
#include "kernel/walk.h"

namespace tessaryn::transcendental {

namespace {

constexpr int kMaxDepth = 256;

enum class Tri : uint8_t { Yes, No, Unknown };

struct Ctx {
  ExprPool& pool;
  Kind kind(ExprId e) const { return pool.node(e).kind(); }
  std::vector<ExprId> args(ExprId e) const {
    const ExprData& n = pool.node(e);
    if (n.kind() == Kind::Pow) return {n.base(), n.exp()};
    if (n.kind() == Kind::Add || n.kind() == Kind::Mul || n.kind() == Kind::Func)
      return {n.args().begin(), n.args().end()};
    return {};
  }
  ExprId I(long v) { return pool.integer(Integer(v)); }
};

bool is_transcendental_name(std::string_view s) {
  for (std::string_view n : {"ln", "exp", "log", "sin", "cos", "tan", "asin", "acos", "atan", "sinh", "cosh", "tanh",
                             "asinh", "acosh", "atanh", "lambert_w"})
    if (s == n) return true;
  return false;
}

// The predicates below answer bool, a stopped search reading as not found:
// the rewriting rules that ask them (a dozen places) answer a rewrite or
// nothing and have no stop of their own to pass on, and the refusal stays
// in the pending slot for the solver's entry point.

// e is, or contains through its arithmetic, the node v.
bool depends_on(Ctx& c, ExprId e, ExprId v) {
  return walk::find_node(
             e, c.pool, [&](ExprId id, const ExprData&) { return id == v; }, walk::ArithmeticChildren{}) ==
         walk::Search::kFound;
}

// e is, or contains, an application of an accepted name with an argument
// that is or contains x.
template <class Accept>
bool contains_app_of(Ctx& c, ExprId e, ExprId x, Accept accept) {
  return walk::find_node(
      e, c.pool,
      [&](ExprId, const ExprData& n) {
        if (n.kind() != Kind::Func || !accept(n.name())) return false;
        for (ExprId a : n.args())
          if (depends_on(c, a, x)) return true;
        return false;
      },
      walk::ArithmeticChildren{}) == walk::Search::kFound;
}
bool contains_transcendental_of(Ctx& c, ExprId e, ExprId x) {
  return contains_app_of(c, e, x, [](std::string_view s) { return is_transcendental_name(s); });
}
bool contains_exp_log_of(Ctx& c, ExprId e, ExprId x) {
  return contains_app_of(c, e, x, [](std::string_view s) { return s == "exp" || s == "log" || s == "ln"; });
}

bool is_value(Ctx& c, ExprId e, long v) {
  const ExprData& n = c.pool.node(e);
  if (n.kind() == Kind::Integer) return n.integer() == Integer(v);
  if (n.kind() == Kind::Rational) return n.rational() == Rational(v, 1);
  if (n.kind() == Kind::Float) return n.flt().to_double() == static_cast<double>(v);
  return false;
}
bool is_zero(Ctx& c, ExprId e) { return is_value(c, e, 0); }
bool is_one(Ctx& c, ExprId e) { return is_value(c, e, 1); }

Rational exact_double(double d) {
  int ex = 0;
  const double m = std::frexp(d, &ex);
  const double scaled = std::ldexp(m, 53);
  Integer num(static_cast<long>(scaled));
  ex -= 53;
  if (ex >= 0) {
    mpz_mul_2exp(num.get(), num.get(), static_cast<mp_bitcnt_t>(ex));
    return Rational(num);
  }
  Integer den;
  mpz_ui_pow_ui(den.get(), 2, static_cast<unsigned long>(-ex));
  return Rational(num, den);
}

std::optional<Rational> rational_value(Ctx& c, ExprId e, int depth = 0) {
  if (depth >= kMaxDepth) return std::nullopt;
  const ExprData& n = c.pool.node(e);
  switch (n.kind()) {
    case Kind::Integer: return Rational(n.integer());
    case Kind::Rational: return n.rational();
    case Kind::Float: {
      const double d = n.flt().to_double();
      if (!std::isfinite(d)) return std::nullopt;
      return exact_double(d);
    }
    case Kind::Add:
    case Kind::Mul: {
      const bool add = n.kind() == Kind::Add;
      Rational acc = add ? Rational(0, 1) : Rational(1, 1);
      for (ExprId a : n.args()) {
        auto v = rational_value(c, a, depth + 1);
        if (!v) return std::nullopt;
        if (add) acc += *v;
        else acc *= *v;
      }
      return acc;
    }
    default: return std::nullopt;
  }
}

ExprId rational_to_expr(Ctx& c, const Rational& q) {
  if (q.den() == Integer(1)) return c.pool.integer(q.num());
  return c.pool.rational_from_parts(q.num(), q.den());
}

ExprId sum_terms(Ctx& c, std::vector<ExprId> ts) {
  std::vector<ExprId> kept;
  for (ExprId t : ts) {
    const ExprData& n = c.pool.node(t);
    if (n.kind() == Kind::Integer && n.integer().sign() == 0) continue;
    kept.push_back(t);
  }
  if (kept.empty()) return c.I(0);
  if (kept.size() == 1) return kept[0];
  return c.pool.add(std::move(kept));
}

ExprId isolate_var(Ctx& c, ExprId coef, ExprId k, ExprId value) {
  return c.pool.mul({c.pool.add({value, c.pool.mul({c.I(-1), k})}), c.pool.pow(coef, c.I(-1))});
}

using Affine = std::optional<std::pair<ExprId, ExprId>>;

Affine affine_in_var(Ctx& c, ExprId e, ExprId x) {
  if (e == x) return std::pair{c.I(1), c.I(0)};
  if (!depends_on(c, e, x)) return std::pair{c.I(0), e};
  const Kind k = c.kind(e);
  if (k == Kind::Add) {
    std::vector<ExprId> cs, ks;
    for (ExprId t : c.args(e)) {
      auto d = affine_in_var(c, t, x);
      if (!d) return std::nullopt;
      cs.push_back(d->first);
      ks.push_back(d->second);
    }
    return std::pair{sum_terms(c, cs), sum_terms(c, ks)};
  }
  if (k == Kind::Mul) {
    std::vector<ExprId> dep, rest;
    for (ExprId f : c.args(e)) (depends_on(c, f, x) ? dep : rest).push_back(f);
    if (dep.size() != 1) return std::nullopt;
    auto d = affine_in_var(c, dep[0], x);
    if (!d) return std::nullopt;
    const ExprId g = rest.empty() ? c.I(1) : c.pool.mul(rest);
    return std::pair{c.pool.mul({g, d->first}), c.pool.mul({g, d->second})};
  }
  return std::nullopt;
}

Affine affine_in_kernel(Ctx& c, ExprId e, ExprId u, int depth = 0) {
  if (depth >= kMaxDepth) return std::nullopt;
  if (e == u) return std::pair{c.I(1), c.I(0)};
  if (!depends_on(c, e, u)) return std::pair{c.I(0), e};
  const ExprData& n = c.pool.node(e);
  if (n.kind() == Kind::Pow) {
    const ExprData& ex = c.pool.node(n.exp());
    if (ex.kind() != Kind::Integer || !ex.integer().fits_i64()) return std::nullopt;
    const int64_t k = ex.integer().to_i64();
    if (k == 0) return std::pair{c.I(0), c.I(1)};
    if (k == 1) return affine_in_kernel(c, n.base(), u, depth + 1);
    return std::nullopt;
  }
  if (n.kind() == Kind::Add) {
    std::vector<ExprId> cs, ks;
    for (ExprId t : c.args(e)) {
      auto d = affine_in_kernel(c, t, u, depth + 1);
      if (!d) return std::nullopt;
      cs.push_back(d->first);
      ks.push_back(d->second);
    }
    return std::pair{sum_terms(c, cs), sum_terms(c, ks)};
  }
  if (n.kind() == Kind::Mul) {
    std::vector<ExprId> dep, rest;
    for (ExprId f : c.args(e)) (depends_on(c, f, u) ? dep : rest).push_back(f);
    if (dep.size() != 1) return std::nullopt;
    auto d = affine_in_kernel(c, dep[0], u, depth + 1);
    if (!d) return std::nullopt;
    const ExprId g = rest.empty() ? c.I(1) : c.pool.mul(rest);
    auto times = [&](ExprId a) {
      if (is_zero(c, a)) return c.I(0);
      if (is_one(c, a)) return g;
      return c.pool.mul({g, a});
    };
    return std::pair{times(d->first), times(d->second)};
  }
  return std::nullopt;
}

bool is_free_of(Ctx& c, ExprId e, ExprId x) {
  if (auto d = affine_in_var(c, e, x)) return is_zero(c, d->first);
  return !depends_on(c, e, x);
}

// The depth memo of the recursive walks below: a node's answer and the
// greatest depth at which it was reached. A walk that succeeds at some depth
// succeeds, with the same answer, at every smaller depth (only the depth
// limit depends on the depth), so a node met again no deeper is answered
// from the memo: each node is walked at most once per depth, not once per
// path through a shared graph.
template <class T>
using DepthMemo = absl::flat_hash_map<ExprId, std::pair<T, int>, ExprIdHash>;

std::optional<ExprId> substitute_at(Ctx& c, ExprId e, ExprId v, ExprId w, DepthMemo<ExprId>& memo, int depth) {
  if (e == v) return w;
  if (depth >= kMaxDepth) return std::nullopt;
  const ExprData& n = c.pool.node(e);
  const Kind k = n.kind();
  if (k != Kind::Add && k != Kind::Mul && k != Kind::Pow && k != Kind::Func) return e;
  if (auto it = memo.find(e); it != memo.end() && depth <= it->second.second) return it->second.first;
  const std::string name = k == Kind::Func ? std::string(n.name()) : std::string();
  std::vector<ExprId> args = c.args(e);
  for (ExprId& a : args) {
    auto s = substitute_at(c, a, v, w, memo, depth + 1);
    if (!s) return std::nullopt;
    a = *s;
  }
  ExprId out;
  switch (k) {
    case Kind::Add: out = c.pool.add(std::move(args)); break;
    case Kind::Mul: out = c.pool.mul(std::move(args)); break;
    case Kind::Pow: out = c.pool.pow(args[0], args[1]); break;
    default: out = c.pool.func(name, std::move(args)); break;
  }
  memo[e] = {out, depth};
  return out;
}

std::optional<ExprId> substitute(Ctx& c, ExprId e, ExprId v, ExprId w) {
  DepthMemo<ExprId> memo;
  return substitute_at(c, e, v, w, memo, 0);
}

struct Kernel {
  ExprId node, arg;
  int kind;
};
enum class Walk : uint8_t { Trig, Exp, ExpLog };

// Collects the kernels of the walk; false when the expression is rejected.
bool collect(Ctx& c, ExprId e, ExprId x, Walk mode, std::vector<Kernel>& out, DepthMemo<bool>& seen,
             int depth = 0) {
  if (depth >= kMaxDepth) return false;
  // A node walked before, no less deep, has already added its kernels.
  if (auto it = seen.find(e); it != seen.end() && depth <= it->second.second) return true;
  seen[e] = {true, depth};
  const ExprData& n = c.pool.node(e);
  if (n.kind() != Kind::Func) {
    for (ExprId a : c.args(e))
      if (!collect(c, a, x, mode, out, seen, depth + 1)) return false;
    return true;
  }
  const std::string_view name = n.name();
  bool involves = false;
  for (ExprId a : n.args()) involves = involves || depends_on(c, a, x);
  const std::vector<ExprId> args(n.args().begin(), n.args().end());
  if (!involves) {
    for (ExprId a : args)
      if (!collect(c, a, x, mode, out, seen, depth + 1)) return false;
    return true;
  }
  switch (mode) {
    case Walk::Trig: {
      const int kind = name == "sin" ? 0 : name == "cos" ? 1 : name == "tan" ? 2 : -1;
      if (kind < 0 || args.size() != 1 || contains_transcendental_of(c, args[0], x)) return false;
      out.push_back({e, args[0], kind});
      return true;
    }
    case Walk::Exp: {
      if (name == "exp") {
        if (args.size() != 1 || contains_transcendental_of(c, args[0], x)) return false;
        out.push_back({e, args[0], 0});
        return true;
      }
      if (is_transcendental_name(name)) return false;
      for (ExprId a : args)
        if (!collect(c, a, x, mode, out, seen, depth + 1)) return false;
      return true;
    }
    case Walk::ExpLog: {
      const int kind = name == "exp" ? 0 : (name == "log" || name == "ln") ? 1 : -1;
      if (kind < 0 || args.size() != 1 || contains_exp_log_of(c, args[0], x)) return false;
      out.push_back({e, args[0], kind});
      return true;
    }
  }
  return false;
}

// The single distinct kernel of an accepted walk.
std::optional<Kernel> single_kernel(Ctx& c, ExprId e, ExprId x, Walk mode, bool* rejected = nullptr) {
  std::vector<Kernel> ks;
  DepthMemo<bool> seen;
  const bool ok = collect(c, e, x, mode, ks, seen);
  if (rejected) *rejected = !ok;
  if (!ok || ks.empty()) return std::nullopt;
  for (const Kernel& k : ks)
    if (k.node != ks[0].node) return std::nullopt;
  return ks[0];
}

// −b/a: a rational when both have values, else (−1)·b·a^(−1).
ExprId neg_ratio(Ctx& c, ExprId b, ExprId a) {
  auto vb = rational_value(c, b), va = rational_value(c, a);
  if (vb && va && !va->is_zero()) {
    Rational q;
    mpq_div(q.get(), vb->get(), va->get());
    return rational_to_expr(c, -q);
  }
  return c.pool.mul({c.I(-1), b, c.pool.pow(a, c.I(-1))});
}

std::optional<ExprId> constant_multiple(Ctx& c, ExprId a, ExprId g, ExprId x) {
  if (a == g) return c.I(1);
  if (c.kind(a) == Kind::Mul) {
    std::vector<ExprId> dep, rest;
    for (ExprId f : c.args(a)) (depends_on(c, f, x) ? dep : rest).push_back(f);
    if (dep.empty()) return std::nullopt;
    const ExprId dpart = dep.size() == 1 ? dep[0] : c.pool.mul(dep);
    if (dpart == g) return rest.empty() ? c.I(1) : c.pool.mul(rest);
  }
  auto da = affine_in_var(c, a, x), dg = affine_in_var(c, g, x);
  if (!da || !dg) return std::nullopt;
  auto a1 = rational_value(c, da->first), b1 = rational_value(c, dg->first);
  if (!a1 || !b1 || b1->is_zero()) return std::nullopt;
  Rational r;
  mpq_div(r.get(), a1->get(), b1->get());
  auto a0 = rational_value(c, da->second), b0 = rational_value(c, dg->second);
  if (a0 && b0) {
    if (!(*a0 == r * *b0)) return std::nullopt;
  } else if (is_zero(c, da->second) && is_zero(c, dg->second)) {
  } else if (!is_zero(c, dg->second)) {
    if (c.pool.mul({rational_to_expr(c, r), dg->second}) != da->second) return std::nullopt;
  } else {
    return std::nullopt;
  }
  return rational_to_expr(c, r);
}

using KPoly = std::map<uint32_t, Rational>;

std::optional<KPoly> poly_mul(const KPoly& a, const KPoly& b) {
  KPoly out;
  for (const auto& [ea, ca] : a)
    for (const auto& [eb, cb] : b) {
      const uint64_t e = uint64_t{ea} + eb;
      if (e > 64) return std::nullopt;
      out[static_cast<uint32_t>(e)] += ca * cb;
    }
  return out;
}

bool poly_in_kernel(Ctx& c, ExprId e, ExprId u, const Rational& q, KPoly& M, int depth = 0) {
  if (depth >= kMaxDepth) return false;
  if (e == u) {
    M[1] += q;
    return true;
  }
  const ExprData& n = c.pool.node(e);
  switch (n.kind()) {
    case Kind::Integer: M[0] += q * Rational(n.integer()); return true;
    case Kind::Rational: M[0] += q * n.rational(); return true;
    case Kind::Float: {
      const double d = n.flt().to_double();
      if (!std::isfinite(d)) return false;
      M[0] += q * exact_double(d);
      return true;
    }
    case Kind::Add:
      for (ExprId t : n.args())
        if (!poly_in_kernel(c, t, u, q, M, depth + 1)) return false;
      return true;
    case Kind::Mul: {
      KPoly P{{0, Rational(1, 1)}};
      for (ExprId f : n.args()) {
        KPoly F;
        if (!poly_in_kernel(c, f, u, Rational(1, 1), F, depth + 1)) return false;
        auto m = poly_mul(P, F);
        if (!m) return false;
        P = std::move(*m);
      }
      for (const auto& [k, v] : P) M[k] += q * v;
      return true;
    }
    case Kind::Pow: {
      const ExprData& ex = c.pool.node(n.exp());
      if (ex.kind() != Kind::Integer || ex.integer().sign() < 0 || ex.integer() > Integer(4096)) return false;
      KPoly B;
      if (!poly_in_kernel(c, n.base(), u, Rational(1, 1), B, depth + 1)) return false;
      KPoly P{{0, Rational(1, 1)}};
      for (long i = 0; i < ex.integer().to_i64(); ++i) {
        auto m = poly_mul(P, B);
        if (!m) return false;
        P = std::move(*m);
      }
      for (const auto& [k, v] : P) M[k] += q * v;
      return true;
    }
    default: return false;
  }
}

// |d| <= 1, decided on the exact rational value: a level a hair above 1
// rounds to the double 1, but its asin and acos are not real.
Tri inverse_trig_admissible(Ctx& c, int kind, ExprId d) {
  auto v = rational_value(c, d);
  if (!v) return Tri::Unknown;
  if (kind == 2) return Tri::Yes;
  const Rational magnitude = v->sign() < 0 ? -*v : *v;
  return mpq_cmp_ui(magnitude.get(), 1, 1) <= 0 ? Tri::Yes : Tri::No;
}

// z >= −1/e, decided with a ball of e^(−1); a rational z is never −1/e, so
// raising the precision decides (up to a cap, past which it is unknown).
Tri lambert_admissible(Ctx& c, ExprId z) {
  auto v = rational_value(c, z);
  if (!v) return Tri::Unknown;
  if (v->sign() >= 0) return Tri::Yes;
  for (uint32_t prec = 64; prec <= 8192; prec *= 2) {
    const ArbBall inv_e = ArbBall::exact_f64(-1.0, prec).exp();
    const ArbBall s = ArbBall::from_rational(*v, prec).add(inv_e);
    if (!s.contains_zero()) return s.mid().to_double() > 0 ? Tri::Yes : Tri::No;
  }
  return Tri::Unknown;
}

bool perfect_square(const Integer& n) { return n.sign() >= 0 && mpz_perfect_square_p(n.get()) != 0; }
Integer isqrt(const Integer& n) {
  Integer r;
  mpz_sqrt(r.get(), n.get());
  return r;
}

// The integer symbol of the solution families: "n", or the first of "m",
// "k", "n1", "n2", … that names no symbol of the equation.
ExprId family_symbol(Ctx& c, ExprId e) {
  std::vector<ExprId> syms;
  walk::append_arithmetic_symbols(e, c.pool, syms);
  auto taken = [&](const std::string& name) {
    for (ExprId s : syms)
      if (c.pool.symbol_name(s) == name) return true;
    return false;
  };
  std::string name = "n";
  for (int i = 0; taken(name); ++i) name = i == 0 ? "m" : i == 1 ? "k" : "n" + std::to_string(i - 1);
  return c.pool.symbol(name, Domain::Integer);
}

// A symbol of domain Complex or NonZero may take complex values.
bool complex_domain(Domain d) { return d == Domain::Complex || d == Domain::NonZero; }

// The unknown is read over the complex numbers.
bool complex_unknown(const ExprPool& pool, ExprId x) {
  const ExprData& n = pool.node(x);
  return n.kind() == Kind::Symbol && complex_domain(n.domain());
}
bool complex_unknown(Ctx& c, ExprId x) { return complex_unknown(c.pool, x); }

// e is built of numbers and real symbols (pi among them) by sums, products
// and integer powers: a real number where it is defined. A stopped search
// reads as real, as the predicates above read a stop as not found.
bool real_constant(Ctx& c, ExprId e) {
  return walk::find_node(e, c.pool, [&](ExprId, const ExprData& n) {
    switch (n.kind()) {
      case Kind::Integer:
      case Kind::Rational:
      case Kind::Float:
      case Kind::Add:
      case Kind::Mul: return false;
      case Kind::Symbol: return complex_domain(n.domain());
      case Kind::Pow: return c.pool.node(n.exp()).kind() != Kind::Integer;
      default: return true;
    }
  }) != walk::Search::kFound;
}

// arg = c·x + k with real c and k: a real x gives a real arg, so a value of
// arg that is not real gives an x that is not real.
bool real_affine(Ctx& c, const std::pair<ExprId, ExprId>& affine) {
  return real_constant(c, affine.first) && real_constant(c, affine.second);
}

// The answer of a shape that found the single solution s: for a real
// unknown, a solution that is certainly not real is no solution, and the
// empty list says that complex ones exist.
Answer single(Ctx& c, ExprId x, Solution s) {
  if (s.non_real && !complex_unknown(c, x)) return Answer{{}, ComplexOnly{std::move(s), {}}};
  Answer a;
  a.solutions.push_back(std::move(s));
  return a;
}

std::optional<Answer> trig_shape(Ctx& c, ExprId e, ExprId x) {
  auto k = single_kernel(c, e, x, Walk::Trig);
  if (!k) return std::nullopt;
  auto arg = affine_in_var(c, k->arg, x);
  if (!arg) return std::nullopt;
  const ExprId u = c.pool.symbol("__u_trig__", Domain::Real);
  auto s = substitute(c, e, k->node, u);
  if (!s) return std::nullopt;
  auto ab = affine_in_kernel(c, *s, u);
  if (!ab) return std::nullopt;
  const auto [alpha, beta] = *ab;
  if (!is_free_of(c, alpha, x) || !is_free_of(c, beta, x) || is_zero(c, alpha)) return std::nullopt;
  const ExprId d = neg_ratio(c, beta, alpha);
  // A sine or cosine level outside [−1, 1]: no real solution; the principal
  // value is complex, and the families below are still every solution.
  const bool non_real = inverse_trig_admissible(c, k->kind, d) == Tri::No;
  static constexpr Inverse kInv[] = {Inverse::Asin, Inverse::Acos, Inverse::Atan};
  const Inverse f = kInv[k->kind];
  const ExprId a = c.pool.func(std::string(inverse_name(f)), {d});
  // The other solutions of t(arg) = d, as values of arg.
  PrincipalBranch b{f, k->node, k->arg, d, a, family_symbol(c, e), {}};
  b.non_real = non_real;
  const ExprId pi = c.pool.pi();
  const ExprId minus_a = c.pool.mul({c.I(-1), a});
  const ExprId period = f == Inverse::Atan ? c.pool.mul({pi, b.n}) : c.pool.mul({c.I(2), pi, b.n});
  if (f == Inverse::Asin) b.others.push_back(c.pool.add({pi, minus_a, period}));
  if (f == Inverse::Acos) b.others.push_back(c.pool.add({minus_a, period}));
  b.others.push_back(c.pool.add({a, period}));
  return single(c, x,
                Solution{isolate_var(c, arg->first, arg->second, a), std::move(b), non_real && real_affine(c, *arg)});
}

std::optional<Answer> lambert_shape(Ctx& c, ExprId e, ExprId x) {
  auto k = single_kernel(c, e, x, Walk::Exp);
  if (!k) return std::nullopt;
  auto arg = affine_in_var(c, k->arg, x);
  if (!arg || is_zero(c, arg->first)) return std::nullopt;
  const ExprId w = c.pool.symbol("__e_lambert__", Domain::Real);
  auto s = substitute(c, e, k->node, w);
  if (!s) return std::nullopt;
  auto ab = affine_in_kernel(c, *s, w);
  if (!ab) return std::nullopt;
  const auto [A, B] = *ab;
  if (!is_free_of(c, B, x) || depends_on(c, A, w)) return std::nullopt;
  auto r = constant_multiple(c, A, k->arg, x);
  if (!r || depends_on(c, *r, x) || is_zero(c, *r)) return std::nullopt;
  const ExprId z = neg_ratio(c, B, *r);
  // Below −1/e no branch of W is real: W₀(z) is the principal complex value.
  const Tri admissible = lambert_admissible(c, z);
  const bool non_real = admissible == Tri::No;
  const ExprId w0 = c.pool.func("lambert_w", {z});
  Solution out{isolate_var(c, arg->first, arg->second, w0), std::nullopt, non_real && real_affine(c, *arg)};
  // arg·exp(arg) = z has a second real solution W₋₁(z) when −1/e < z < 0;
  // for z ≥ 0, W₀(z) is the only real one, and the branches W_k, k ≠ 0,
  // give the complex solutions, which count for a complex unknown only.
  const auto v = rational_value(c, z);
  if (!v || v->sign() < 0 || complex_unknown(c, x)) {
    PrincipalBranch b{Inverse::LambertW, k->node, k->arg, z, w0, family_symbol(c, e), {}};
    if (non_real || (v && v->sign() >= 0)) b.second_real_branch = PrincipalBranch::Second::No;
    else if (v && admissible == Tri::Yes) b.second_real_branch = PrincipalBranch::Second::Yes;
    else b.second_real_branch = PrincipalBranch::Second::Unknown;
    b.non_real = non_real;
    out.branch = std::move(b);
  }
  return single(c, x, std::move(out));
}

// The kernel of an exp/log walk and the other kernels as its powers: one
// distinct kernel, or exp kernels whose arguments are positive integer
// multiples k·g of the argument g of one of them (exp(2x) = (exp x)^2).
struct KernelPowers {
  Kernel base;
  std::vector<std::pair<ExprId, int64_t>> powers;  // kernel node, k >= 2
};

std::optional<KernelPowers> kernel_powers(Ctx& c, ExprId e, ExprId x) {
  std::vector<Kernel> ks;
  DepthMemo<bool> seen;
  if (!collect(c, e, x, Walk::ExpLog, ks, seen) || ks.empty()) return std::nullopt;
  std::vector<Kernel> distinct;
  for (const Kernel& k : ks)
    if (std::none_of(distinct.begin(), distinct.end(), [&](const Kernel& d) { return d.node == k.node; }))
      distinct.push_back(k);
  if (distinct.size() == 1) return KernelPowers{distinct[0], {}};
  // Each argument as a rational multiple r_i of the first one's; their
  // gcd q (gcd of the numerators over the lcm of the denominators, with
  // the common sign) makes every r_i/q a positive integer.
  std::vector<Rational> r;
  for (const Kernel& k : distinct) {
    if (k.kind != 0) return std::nullopt;
    auto m = constant_multiple(c, k.arg, distinct[0].arg, x);
    if (!m) return std::nullopt;
    auto v = rational_value(c, *m);
    if (!v || v->is_zero()) return std::nullopt;
    r.push_back(std::move(*v));
  }
  const int sign = r[0].sign();
  Integer num_gcd, den_lcm(1L);
  for (const Rational& v : r) {
    if (v.sign() != sign) return std::nullopt;
    mpz_gcd(num_gcd.get(), num_gcd.get(), v.num().get());
    mpz_lcm(den_lcm.get(), den_lcm.get(), v.den().get());
  }
  Rational q(num_gcd, den_lcm);
  if (sign < 0) q = -q;
  KernelPowers out;
  bool have_base = false;
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    Rational k;
    mpq_div(k.get(), r[i].get(), q.get());
    if (!k.is_integer() || !k.num().fits_i64()) return std::nullopt;
    const int64_t n = k.num().to_i64();
    if (n == 1) {
      out.base = distinct[i];
      have_base = true;
    } else {
      out.powers.push_back({distinct[i].node, n});
    }
  }
  // Without a kernel of multiple 1 the polynomial in exp(g) has no term of
  // degree 1 or less in it, and its degree is above 2 anyway.
  if (!have_base) return std::nullopt;
  return out;
}

std::optional<Answer> kernel_shape(Ctx& c, ExprId e, ExprId x) {
  auto kp = kernel_powers(c, e, x);
  if (!kp) return std::nullopt;
  const Kernel* k = &kp->base;
  auto arg = affine_in_var(c, k->arg, x);
  if (!arg) return std::nullopt;
  const ExprId u = c.pool.symbol("__u_kernel__", Domain::Real);
  auto s = substitute(c, e, k->node, u);
  for (const auto& [node, n] : kp->powers) {
    if (!s) break;
    s = substitute(c, *s, node, c.pool.pow(u, c.I(n)));
  }
  if (!s || depends_on(c, *s, x) || depends_on(c, *s, k->node)) return std::nullopt;
  KPoly M;
  if (!poly_in_kernel(c, *s, u, Rational(1, 1), M)) return std::nullopt;
  for (const auto& [deg, v] : M)
    if (deg > 2 && !v.is_zero()) return std::nullopt;
  if (!M.empty() && M.rbegin()->first > 2) return std::nullopt;
  Rational cf[3] = {M[0], M[1], M[2]};
  int m = 0;
  for (int i = 2; i >= 1; --i)
    if (!cf[i].is_zero()) {
      m = i;
      break;
    }
  // Every coefficient zero: the equation holds everywhere, which is no
  // finite list; hand it on.
  if (m == 0 && cf[0].is_zero()) return std::nullopt;
  std::vector<Rational> roots;
  if (m == 1) {
    Rational q;
    mpq_div(q.get(), cf[0].get(), cf[1].get());
    roots.push_back(-q);
  } else if (m == 2) {
    const Rational disc = cf[1] * cf[1] - Rational(4, 1) * cf[2] * cf[0];
    // Roots that are not real: a real argument makes the kernel real, so a
    // real unknown has no solution (the polynomial's complex roots give
    // complex ones). They are not formed here: for any other unknown or
    // argument, hand on.
    if (disc.sign() < 0) {
      if (complex_unknown(c, x) || !real_affine(c, *arg)) return std::nullopt;
      return Answer{{}, ComplexOnly{std::nullopt, k->node}};
    }
    if (!perfect_square(disc.num()) || !perfect_square(disc.den())) return std::nullopt;
    const Rational sq(isqrt(disc.num()), isqrt(disc.den()));
    const Rational two_a = Rational(2, 1) * cf[2];
    Rational r1, r2;
    const Rational n1 = -cf[1] + sq, n2 = -cf[1] - sq;
    mpq_div(r1.get(), n1.get(), two_a.get());
    mpq_div(r2.get(), n2.get(), two_a.get());
    roots.push_back(r1);
    if (!(r1 == r2)) roots.push_back(r2);
  }
  // log is inverted by exp, one-to-one: each root gives the only solution.
  // exp(arg) = r has no solution for r = 0; for r > 0 the real log gives the
  // only real one, and log(r) + 2πi·n every one; for r < 0 no solution is
  // real and log(r) is the principal complex value, which a real unknown
  // leaves out. The family is recorded where it holds solutions that count:
  // for r < 0, and for a complex unknown.
  Answer out;
  std::optional<Solution> left_out;
  const bool complex_x = complex_unknown(c, x);
  for (const Rational& r : roots) {
    const ExprId level = rational_to_expr(c, r);
    if (k->kind != 0) {
      out.solutions.push_back({isolate_var(c, arg->first, arg->second, c.pool.func("exp", {level})), {}});
      continue;
    }
    if (r.sign() == 0) continue;
    const ExprId principal = c.pool.func("log", {level});
    Solution s{isolate_var(c, arg->first, arg->second, principal), std::nullopt,
               r.sign() < 0 && real_affine(c, *arg)};
    if (r.sign() < 0 || complex_x) {
      PrincipalBranch b{Inverse::Log, k->node, k->arg, level, principal, family_symbol(c, e), {}};
      b.non_real = r.sign() < 0;
      b.others.push_back(
          c.pool.add({principal, c.pool.mul({c.I(2), c.pool.pi(), c.pool.imaginary_unit(), b.n})}));
      s.branch = std::move(b);
    }
    if (s.non_real && !complex_x) {
      if (!left_out) left_out = std::move(s);
      continue;
    }
    out.solutions.push_back(std::move(s));
  }
  if (out.solutions.empty() && left_out) out.complex_only = ComplexOnly{std::move(left_out), {}};
  return out;
}

}  // namespace

std::string_view inverse_name(Inverse f) {
  switch (f) {
    case Inverse::Asin: return "asin";
    case Inverse::Acos: return "acos";
    case Inverse::Atan: return "atan";
    case Inverse::LambertW: return "lambert_w";
    case Inverse::Log: return "log";
  }
  return "asin";
}

bool other_real_solutions(const PrincipalBranch& b) {
  switch (b.inverse) {
    case Inverse::Asin:
    case Inverse::Acos:
    case Inverse::Atan: return !b.non_real;
    case Inverse::LambertW: return b.second_real_branch != PrincipalBranch::Second::No;
    case Inverse::Log: break;
  }
  return false;
}

bool other_solutions_may_exist(const PrincipalBranch& b, ExprId x, const ExprPool& pool) {
  if (!complex_unknown(pool, x)) return other_real_solutions(b);
  if (b.inverse != Inverse::LambertW) return true;
  // W_k(0) for k ≠ 0 is no number: x·eˣ = 0 has the one solution 0.
  const ExprData& n = pool.node(b.level);
  return !((n.kind() == Kind::Integer && n.integer().is_zero()) ||
           (n.kind() == Kind::Rational && n.rational().is_zero()));
}

std::optional<Answer> solve_transcendental(ExprId e, ExprId x, ExprPool& pool) {
  Ctx c{pool};
  if (auto r = trig_shape(c, e, x)) return r;
  if (auto r = lambert_shape(c, e, x)) return r;
  return kernel_shape(c, e, x);
}

}  // namespace tessaryn::transcendental
