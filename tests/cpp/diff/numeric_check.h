// A high-precision evaluator that is independent of the differentiator
// (MPFR for arithmetic, arb for the built-in functions), random expressions
// over the built-in functions, and central differences to check derivatives
// against.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "../support/arb_reference.h"
#include "kernel/pool.h"

namespace tessaryn::testing_diff {

// Evaluates expressions in 640-bit arithmetic and estimates their derivatives by central
// differences, to judge what the differentiator returns. value_at runs a new Evaluator for one
// point, central_difference calls it twice at shifted points, and close compares the outcome with
// a derivative's value. The precision is tied to the step of 2^-200: subtracting two nearby
// samples costs about 200 bits and the method's own error is of order 2^-400, which leaves far
// more than the tolerance of 1e-30 needs. Generator supplies random expressions to test.
inline constexpr mpfr_prec_t kPrec = 640;

using Env = std::unordered_map<ExprId, Float>;

class Evaluator {
 public:
  // Pool and point are held by reference and must outlive the evaluator. Cached values belong to
  // this one point, so another point needs another evaluator.
  Evaluator(const ExprPool& pool, const Env& env) : pool_(pool), env_(env) {}

  // The value, or nothing outside the real domain (or for a node this
  // evaluator does not know).
  std::optional<Float> eval(ExprId id) {
    // Failures are cached too, as an empty optional, so a shared node without a value is also
    // worked out only once.
    if (auto it = cache_.find(id); it != cache_.end()) return it->second;
    std::optional<Float> v = compute(id);
    // Infinities and NaN count as no value, so a pole or a domain error inside a function reaches
    // the caller as nothing.
    if (v && !mpfr_number_p(v->get())) v.reset();
    // The entry is added only after compute returns, since the recursion inside it adds entries to
    // the same map.
    cache_.emplace(id, v);
    return v;
  }

 private:
  std::optional<Float> compute(ExprId id) {
    const ExprData& n = pool_.node(id);
    Float r(kPrec);
    switch (n.kind()) {
      case Kind::Symbol:
        // The point is looked up first, so a symbol called pi takes the constant only when the
        // point gives it no value.
        if (auto it = env_.find(id); it != env_.end()) return it->second;
        if (n.name() == "pi") {
          mpfr_const_pi(r.get(), MPFR_RNDN);
          return r;
        }
        return std::nullopt;
      case Kind::Integer:
        mpfr_set_z(r.get(), n.integer().get(), MPFR_RNDN);
        return r;
      case Kind::Rational:
        mpfr_set_q(r.get(), n.rational().get(), MPFR_RNDN);
        return r;
      case Kind::Float:
        mpfr_set(r.get(), n.flt().get(), MPFR_RNDN);
        return r;
      case Kind::Add:
        mpfr_set_zero(r.get(), 1);
        for (ExprId a : n.args()) {
          auto v = eval(a);
          // One operand without a value leaves the whole sum without one. Products do the same,
          // even when another factor is 0.
          if (!v) return std::nullopt;
          mpfr_add(r.get(), r.get(), v->get(), MPFR_RNDN);
        }
        return r;
      case Kind::Mul:
        mpfr_set_ui(r.get(), 1, MPFR_RNDN);
        for (ExprId a : n.args()) {
          auto v = eval(a);
          if (!v) return std::nullopt;
          mpfr_mul(r.get(), r.get(), v->get(), MPFR_RNDN);
        }
        return r;
      case Kind::Pow: {
        auto b = eval(n.base());
        if (!b) return std::nullopt;
        const ExprData& e = pool_.node(n.exp());
        // The kind of the exponent node decides, not its value. With an integer node a negative
        // base is fine, (-2)^3 = -8, while (-8)^(1/3) takes the general path below and gives
        // nothing.
        if (e.kind() == Kind::Integer) {
          // Zero to a negative power is a pole, so it is turned away before the call.
          if (mpfr_zero_p(b->get()) && e.integer().sign() < 0) return std::nullopt;
          mpfr_pow_z(r.get(), b->get(), e.integer().get(), MPFR_RNDN);
          return r;
        }
        auto x = eval(n.exp());
        if (!x) return std::nullopt;
        // A zero base is refused here as well, so even 0^(1/2) has no value for this evaluator.
        if (mpfr_sgn(b->get()) <= 0) return std::nullopt;
        mpfr_pow(r.get(), b->get(), x->get(), MPFR_RNDN);
        return r;
      }
      case Kind::Func: {
        std::vector<Float> args;
        for (ExprId a : n.args()) {
          auto v = eval(a);
          if (!v) return std::nullopt;
          args.push_back(std::move(*v));
        }
        if (n.name() == "atan2" && args.size() == 2) {
          mpfr_atan2(r.get(), args[0].get(), args[1].get(), MPFR_RNDN);
          return r;
        }
        auto iv = testing_ref::value(n.name(), args, kPrec + 32);
        if (!iv) return std::nullopt;
        // The reference gives a lower and an upper end at 32 extra bits. Their midpoint, (lo + hi)
        // / 2, serves as the value.
        mpfr_add(r.get(), iv->lo.get(), iv->hi.get(), MPFR_RNDN);
        mpfr_div_2ui(r.get(), r.get(), 1, MPFR_RNDN);
        return r;
      }
      case Kind::Piecewise: {
        for (std::size_t i = 0; i < n.branch_count(); ++i) {
          // Conditions are tried in order and the first true one selects its branch; later
          // branches are not evaluated and may be undefined. A condition that cannot be decided
          // ends the search with nothing instead of moving on.
          auto c = truth(n.condition(i));
          if (!c) return std::nullopt;
          if (*c) return eval(n.value(i));
        }
        return eval(n.default_value());
      }
      default:
        return std::nullopt;
    }
  }

  std::optional<bool> truth(ExprId id) {
    const ExprData& n = pool_.node(id);
    // Only comparisons of two operands can be decided. Other predicates, equality among them, give
    // nothing, and so does the piecewise that asks.
    if (n.kind() != Kind::Predicate || n.args().size() != 2) return std::nullopt;
    auto a = eval(n.args()[0]), b = eval(n.args()[1]);
    if (!a || !b) return std::nullopt;
    const int c = mpfr_cmp(a->get(), b->get());
    switch (n.predicate_kind()) {
      case PredicateKind::Lt: return c < 0;
      case PredicateKind::Le: return c <= 0;
      case PredicateKind::Gt: return c > 0;
      case PredicateKind::Ge: return c >= 0;
      default: return std::nullopt;
    }
  }

  const ExprPool& pool_;
  const Env& env_;
  std::unordered_map<ExprId, std::optional<Float>> cache_;
};

inline Float make_float(double v) { return Float(kPrec, v); }

inline std::optional<Float> value_at(const ExprPool& pool, ExprId e, const Env& env) {
  Evaluator ev(pool, env);
  return ev.eval(e);
}

// The central difference of `e` in `var` at the point `env`, with step
// 2^-200; nothing when a sample falls outside the domain.
inline std::optional<Float> central_difference(const ExprPool& pool, ExprId e, ExprId var, const Env& env) {
  Float h(kPrec);
  mpfr_set_ui_2exp(h.get(), 1, -200, MPFR_RNDN);
  // The copies keep the caller's point unchanged. `var` must be in `env`, because at() throws on a
  // missing key.
  Env plus = env, minus = env;
  // 0.5 + 2^-200 needs about 200 bits, which fits in 640. In a plain double the step would vanish
  // and both samples would be equal.
  mpfr_add(plus.at(var).get(), env.at(var).get(), h.get(), MPFR_RNDN);
  mpfr_sub(minus.at(var).get(), env.at(var).get(), h.get(), MPFR_RNDN);
  auto fp = value_at(pool, e, plus), fm = value_at(pool, e, minus);
  if (!fp || !fm) return std::nullopt;
  Float d(kPrec);
  mpfr_sub(d.get(), fp->get(), fm->get(), MPFR_RNDN);
  // Divides by 2h in two steps that only move the exponent. For x^2 at 0.5 the difference is 2h,
  // halving gives h, and the factor 2^200 gives 1, which is 2x.
  mpfr_div_2ui(d.get(), d.get(), 1, MPFR_RNDN);
  mpfr_mul_2ui(d.get(), d.get(), 200, MPFR_RNDN);
  return d;
}

// |a - b| <= 1e-30 * max(1, |b|).
inline bool close(const Float& a, const Float& b) {
  Float diff(kPrec), scale(kPrec), tol(kPrec);
  mpfr_sub(diff.get(), a.get(), b.get(), MPFR_RNDN);
  mpfr_abs(diff.get(), diff.get(), MPFR_RNDN);
  mpfr_abs(scale.get(), b.get(), MPFR_RNDN);
  // Below 1 the test is absolute, so a derivative near 0 is not held to a relative error. For b =
  // 1000 the allowed gap is 1e-27.
  if (mpfr_cmp_ui(scale.get(), 1) < 0) mpfr_set_ui(scale.get(), 1, MPFR_RNDN);
  mpfr_set_d(tol.get(), 1e-30, MPFR_RNDN);
  mpfr_mul(tol.get(), tol.get(), scale.get(), MPFR_RNDN);
  return mpfr_cmp(diff.get(), tol.get()) <= 0;
}

inline std::string text(const Float& f) { return std::to_string(mpfr_get_d(f.get(), MPFR_RNDN)); }

// Random expressions over the given symbols and function names.
class Generator {
 public:
  Generator(ExprPool& pool, std::vector<ExprId> symbols, std::vector<std::string> functions, uint32_t seed,
            bool symbolic_powers)
      : pool_(pool), syms_(std::move(symbols)), fns_(std::move(functions)), rng_(seed),
        symbolic_powers_(symbolic_powers) {}

  ExprId expr(int depth) {
    // At depth 0 or less the first test settles it and no random number is drawn. Above that, one
    // draw in four ends the branch early. Negative depths, as from expr(depth - 2), are therefore
    // fine.
    if (depth <= 0 || pick(4) == 0) return leaf();
    // The sixth choice, a power with an arbitrary exponent, is drawn only when symbolic_powers is
    // set.
    switch (pick(symbolic_powers_ ? 6 : 5)) {
      case 0: return pool_.add({expr(depth - 1), expr(depth - 1)});
      case 1: return pool_.mul({expr(depth - 1), expr(depth - 1), pick(2) ? leaf() : expr(depth - 2)});
      case 2: {
        static const int exps[] = {-2, -1, 2, 3, 4};
        return pool_.pow(expr(depth - 1), pool_.integer_i32(exps[pick(5)]));
      }
      case 3: {
        // A positive base keeps rational powers real.
        ExprId base = pool_.add({pool_.integer_i32(2), pool_.func("sin", {expr(depth - 1)})});
        static const int nums[][2] = {{1, 2}, {-1, 2}, {1, 3}, {5, 3}};
        const auto& q = nums[pick(4)];
        return pool_.pow(base, pool_.rational_i32(q[0], q[1]));
      }
      // The names must be those of one-argument functions, and the list must not be empty, or pick
      // would get an empty range.
      case 4: return pool_.func(fns_[pick(static_cast<int>(fns_.size()))], {expr(depth - 1)});
      default: {
        // 2 + cos(...) lies in [1, 3] for a real argument, so the power is real whatever the
        // exponent's value.
        ExprId base = pool_.add({pool_.integer_i32(2), pool_.func("cos", {expr(depth - 1)})});
        return pool_.pow(base, expr(depth - 1));
      }
    }
  }

 private:
  // Both bounds are inclusive, so this gives 0 to n - 1 and needs n >= 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  ExprId leaf() {
    switch (pick(4)) {
      // Integers run from -3 to 3, and the rationals below from 1/4 to 5/2. The other half of the
      // draws are symbols.
      case 0: return pool_.integer_i32(pick(7) - 3);
      case 1: return pool_.rational_i32(pick(5) + 1, pick(3) + 2);
      default: return syms_[pick(static_cast<int>(syms_.size()))];
    }
  }

  ExprPool& pool_;
  std::vector<ExprId> syms_;
  std::vector<std::string> fns_;
  std::mt19937 rng_;
  bool symbolic_powers_;
};

}  // namespace tessaryn::testing_diff
