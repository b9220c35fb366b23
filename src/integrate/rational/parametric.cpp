// ∫ (α·x + β)/(A·x² + B·x + C) dx with coefficients that hold parameters.
//
// With h = B/(2A) and s² = C/A − h², the denominator is A·((x + h)² + s²).
// The antiderivative's form follows the sign of s²: an arctangent where it
// is positive, a logarithm of a quotient where it is negative, −1/(A(x + h))
// where it is zero. When s² is a square u² (or −u²) written out, the form is
// taken for u ≠ 0; otherwise the sign must be known from the symbols'
// domains and the assumptions in force, and an unknown sign is a refusal
// that names it.
#include <fmt/format.h>

#include <gmp.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "integrate/rational/rational.h"
#include "kernel/display.h"
#include "kernel/walk.h"
#include "simplify/assumptions.h"
#include "simplify/engine.h"
#include "simplify/expanded.h"

namespace tessaryn::rational_integrate {
namespace {

using assumptions::is_zero_number;
using assumptions::known_sign;

// The simplifications of one integration, checked: the first budget stop
// is kept, and every later call answers its operand unchanged.
class Simplifications {
 public:
  explicit Simplifications(ExprPool& pool) : pool_(pool) {}
  ExprId simplified(ExprId e) {
    if (stop_) return e;
    auto r = rules::simplified_or_stop(e, pool_);
    if (!r) {
      stop_ = r.error();
      return e;
    }
    return *r;
  }
  ExprId expand(ExprId e) {
    if (stop_) return e;
    auto r = simplify::simplify_expanded_or_stop(e, pool_);
    if (!r) {
      stop_ = r.error();
      return e;
    }
    return r->value;
  }
  const std::optional<budget::BudgetError>& stop() const noexcept { return stop_; }

 private:
  ExprPool& pool_;
  std::optional<budget::BudgetError> stop_;
};

// The coefficients c_0 … c_max of e as a polynomial in x whose
// coefficients are free of x, read from its terms (c·x^k with c free of x);
// nothing for any other shape.
std::optional<std::vector<ExprId>> coefficients(ExprId e, ExprId x, std::size_t max, ExprPool& pool,
                                                Simplifications& simp) {
  std::vector<std::vector<ExprId>> parts(max + 1);
  std::vector<ExprId> terms;
  if (pool.kind(e) == Kind::Add) terms.assign(pool.node(e).ids().begin(), pool.node(e).ids().end());
  else terms.push_back(e);
  for (ExprId t : terms) {
    std::vector<ExprId> factors;
    if (pool.kind(t) == Kind::Mul) factors.assign(pool.node(t).ids().begin(), pool.node(t).ids().end());
    else factors.push_back(t);
    std::vector<ExprId> c;
    std::optional<std::size_t> k;
    for (ExprId f : factors) {
      if (!pool.contains_free(f, x)) {
        c.push_back(f);
        continue;
      }
      if (k) return std::nullopt;
      if (f == x) {
        k = 1;
        continue;
      }
      const ExprData& d = pool.node(f);
      if (d.kind() != Kind::Pow || d.base() != x || pool.kind(d.exp()) != Kind::Integer) return std::nullopt;
      const Integer& n = pool.node(d.exp()).integer();
      if (!n.fits_i64() || n.to_i64() < 1 || static_cast<std::uint64_t>(n.to_i64()) > max) return std::nullopt;
      k = static_cast<std::size_t>(n.to_i64());
    }
    parts[k.value_or(0)].push_back(build::product_of(c, pool));
  }
  std::vector<ExprId> out;
  for (auto& p : parts)
    out.push_back(p.empty() ? pool.integer_i32(0) : simp.simplified(p.size() == 1 ? p[0] : pool.add(p)));
  return out;
}

bool is_zero(ExprId e, const ExprPool& pool) { return is_zero_number(e, pool); }

// u with u² = e, for e written as a square: a power with an even integer
// exponent, a positive rational square, or a product of such factors.
std::optional<ExprId> written_square_root(ExprId e, ExprPool& pool) {
  const ExprData d = pool.get(e);
  switch (d.kind()) {
    case Kind::Integer:
    case Kind::Rational: {
      const Rational q = d.kind() == Kind::Integer ? Rational(d.integer()) : d.rational();
      if (q.sign() <= 0) return std::nullopt;
      const Integer a = q.num(), b = q.den();
      if (!mpz_perfect_square_p(a.get()) || !mpz_perfect_square_p(b.get())) return std::nullopt;
      Integer ra, rb;
      mpz_sqrt(ra.get(), a.get());
      mpz_sqrt(rb.get(), b.get());
      return pool.rational_from_parts(std::move(ra), std::move(rb));
    }
    case Kind::Pow: {
      if (pool.kind(d.exp()) != Kind::Integer) return std::nullopt;
      const Integer& n = pool.node(d.exp()).integer();
      if (!n.fits_i64() || n.to_i64() % 2 != 0 || n.to_i64() == 0) return std::nullopt;
      const std::int64_t half = n.to_i64() / 2;
      return half == 1 ? d.base() : pool.pow(d.base(), pool.integer_i64(half));
    }
    case Kind::Mul: {
      std::vector<ExprId> roots;
      for (ExprId f : d.ids()) {
        auto r = written_square_root(f, pool);
        if (!r) return std::nullopt;
        roots.push_back(*r);
      }
      return pool.mul(roots);
    }
    default: return std::nullopt;
  }
}

}  // namespace

ParametricOutcome integrate_parametric_quadratic(ExprId integrand, ExprId var, ExprPool& pool) {
  ParametricOutcome out;
  Simplifications simp(pool);
  // The outcome once a simplification stopped: the stop alone.
  auto stopped = [&] {
    out.stop = simp.stop();
    return out;
  };
  std::vector<ExprId> factors;
  if (pool.kind(integrand) == Kind::Mul) factors.assign(pool.node(integrand).ids().begin(), pool.node(integrand).ids().end());
  else factors.push_back(integrand);
  std::optional<ExprId> den;
  std::vector<ExprId> num;
  for (ExprId f : factors) {
    const ExprData& d = pool.node(f);
    if (d.kind() == Kind::Pow && pool.contains_free(d.base(), var) && pool.kind(d.exp()) == Kind::Integer &&
        pool.node(d.exp()).integer().fits_i64() && pool.node(d.exp()).integer().to_i64() == -1) {
      if (den) return out;
      den = d.base();
    } else {
      num.push_back(f);
    }
  }
  if (!den) return out;
  const ExprId N = simp.expand(build::product_of(num, pool));
  const ExprId D = simp.expand(*den);
  auto nc = coefficients(N, var, 1, pool, simp);
  auto dc = coefficients(D, var, 2, pool, simp);
  if (simp.stop()) return stopped();
  if (!nc || !dc || is_zero((*dc)[2], pool)) return out;
  // Only integrands with parameters: the rational integrator takes the rest.
  std::vector<ExprId> symbols;
  for (ExprId c : *nc) walk::append_arithmetic_symbols(c, pool, symbols);
  for (ExprId c : *dc) walk::append_arithmetic_symbols(c, pool, symbols);
  std::erase_if(symbols, [&](ExprId s) { return s == pool.pi() || s == pool.infinity(); });
  if (symbols.empty()) return out;
  const ExprId A = (*dc)[2], B = (*dc)[1], C = (*dc)[0];
  const ExprId alpha = (*nc)[1], beta = (*nc)[0];
  const ExprId h = simp.simplified(pool.mul({B, build::recip(pool.mul({pool.integer_i32(2), A}), pool)}));
  const ExprId s2 = simp.simplified(simp.expand(
      pool.add({pool.mul({C, build::recip(A, pool)}), pool.mul({pool.integer_i32(-1), pool.pow(h, pool.integer_i32(2))})})));
  const ExprId xh = pool.add({var, h});
  // ∫ 1/D, and whether D keeps one sign on the line (the arctangent case).
  ExprId F0 = 0;
  bool one_sign = false;
  auto arctangent = [&](ExprId u) {
    F0 = pool.mul(
        {build::recip(A, pool), build::recip(u, pool), pool.func("atan", {pool.mul({xh, build::recip(u, pool)})})});
    one_sign = true;
  };
  auto logarithm = [&](ExprId t) {
    const ExprId q =
        pool.mul({pool.add({xh, pool.mul({pool.integer_i32(-1), t})}), build::recip(pool.add({xh, t}), pool)});
    F0 = pool.mul({build::recip(pool.mul({pool.integer_i32(4), A, t}), pool),
                   pool.func("log", {pool.pow(q, pool.integer_i32(2))})});
  };
  const ExprId minus_s2 = simp.simplified(pool.mul({pool.integer_i32(-1), s2}));
  if (simp.stop()) return stopped();
  if (is_zero(s2, pool)) {
    F0 = pool.mul({pool.integer_i32(-1), build::recip(pool.mul({A, xh}), pool)});
  } else if (auto u = written_square_root(s2, pool)) {
    arctangent(*u);
  } else if (auto t = written_square_root(minus_s2, pool)) {
    logarithm(*t);
  } else {
    const Sign sg = known_sign(s2, pool);
    // s² = (4AC − B²)/(4A²) has the sign of Δ = 4AC − B², whose expanded
    // form the sign inference may settle where the quotient is beyond it
    // (1 − 1/(a + 1)² against 4a² + 8a for a > 0). Then u = √Δ/(2A) (or
    // √(−Δ)/(2A)): its sign is A's, which neither form depends on, and its
    // factors keep the signs that later limits of the answer need.
    Sign sd = kSignUnknown;
    ExprId disc = 0;
    if (sg == kSignUnknown) {
      disc = simp.expand(pool.add({pool.mul({pool.integer_i32(4), A, C}),
                                   pool.mul({pool.integer_i32(-1), pool.pow(B, pool.integer_i32(2))})}));
      if (simp.stop()) return stopped();
      sd = known_sign(disc, pool);
    }
    auto root_over_2A = [&](ExprId d) {
      return simp.simplified(
          pool.mul({pool.func("sqrt", {d}), build::recip(pool.mul({pool.integer_i32(2), A}), pool)}));
    };
    if (sg == kSignPositive) {
      arctangent(simp.simplified(pool.func("sqrt", {s2})));
    } else if (sg == kSignNegative) {
      logarithm(simp.simplified(pool.func("sqrt", {minus_s2})));
    } else if (sd == kSignPositive) {
      arctangent(root_over_2A(disc));
    } else if (sd == kSignNegative) {
      logarithm(root_over_2A(simp.simplified(pool.mul({pool.integer_i32(-1), disc}))));
    } else {
      out.refusal = fmt::format(
          "the sign of {} is unknown, and the antiderivative of {} depends on it (an arctangent where it is positive, "
          "a logarithm where it is negative); state the sign of the parameters (Assumptions.refine, or a "
          "Domain.Positive symbol) and retry",
          display::message_text(pool, s2), display::message_text(pool, integrand));
      return out;
    }
  }
  std::vector<ExprId> terms;
  if (!is_zero(alpha, pool)) {
    // α/(2A)·log|D|: log(D) or log(−D) where the sign of D is known, else
    // log(D²)/2.
    ExprId L = 0;
    const Sign sa = one_sign ? known_sign(A, pool) : kSignUnknown;
    if (sa == kSignPositive) L = pool.func("log", {D});
    else if (sa == kSignNegative) L = pool.func("log", {pool.mul({pool.integer_i32(-1), D})});
    else L = pool.mul({pool.rational_i32(1, 2), pool.func("log", {pool.pow(D, pool.integer_i32(2))})});
    terms.push_back(pool.mul({alpha, build::recip(pool.mul({pool.integer_i32(2), A}), pool), L}));
  }
  const ExprId rest = simp.simplified(pool.add({beta, pool.mul({pool.integer_i32(-1), alpha, h})}));
  if (simp.stop()) return stopped();
  if (!is_zero(rest, pool)) terms.push_back(pool.mul({rest, F0}));
  out.value = build::sum_of(terms, pool);
  return out;
}

}  // namespace tessaryn::rational_integrate
