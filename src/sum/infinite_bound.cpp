#include "sum/infinite_bound.h"

#include <gmp.h>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "calculus/limits.h"
#include "kernel/walk.h"
#include "poly/cancel.h"
#include "poly/ratunipoly.h"
#include "poly/ratfn.h"
#include "simplify/engine.h"

namespace tessaryn::sum {

namespace {

// The most linear factors one Gamma rewrite brings in; a class of Gamma
// arguments spread wider is left as it is (the limit engine then decides
// or refuses).
constexpr uint64_t kMaxGammaShift = 256;

bool has_symbol_named(ExprId e, std::string_view name, const ExprPool& pool) {
  std::vector<ExprId> symbols;
  walk::append_arithmetic_symbols(e, pool, symbols);
  for (ExprId s : symbols)
    if (pool.node(s).name() == name) return true;
  return false;
}

// A Gamma argument s·var + a with s = ±1 and a rational.
struct UnitAffine {
  int slope;
  Rational offset;
};

// Nothing for any other argument; the budget's refusal when it stops the
// reading.
std::expected<std::optional<UnitAffine>, budget::BudgetError> unit_affine(ExprId arg, ExprId var,
                                                                         const ExprPool& pool) {
  auto f = ratfn::expr_to_qx_fraction_or_refusal(arg, var, pool);
  if (!f) {
    if (const budget::BudgetError* stop = f.error().budget_refusal()) return std::unexpected(*stop);
    return std::nullopt;
  }
  if (qgcd::degree(f->den) != 0 || qgcd::degree(f->num) != 1) return std::nullopt;
  const Rational s = f->num[1] / f->den[0];
  if (s != Rational(1, 1) && s != Rational(-1, 1)) return std::nullopt;
  return UnitAffine{s.sign(), f->num[0] / f->den[0]};
}

Rational fractional_part(const Rational& a) {
  Integer fl;
  mpz_fdiv_q(fl.get(), a.num_ptr(), a.den_ptr());
  return a - Rational(fl);
}

// The Gamma functions of `var` in `e`, through sums, products, powers and
// function arguments (each node once, without recursion); the budget's
// refusal when it stops the walk.
std::expected<std::vector<ExprId>, budget::BudgetError> gammas_of(ExprId e, ExprId var, const ExprPool& pool) {
  std::vector<ExprId> out;
  const walk::WalkedOutcome walked = walk::for_each_node(
      e, pool,
      [&](ExprId id, const ExprData& d) {
        if (!pool.contains_free(id, var)) return false;
        if (d.kind() == Kind::Func && d.name() == "gamma" && d.args().size() == 1) out.push_back(id);
        return true;
      },
      // Last operand first: the order of the list, in which the rewrites
      // intern their products.
      walk::LastFirst<walk::ArithmeticChildren>{});
  if (const budget::BudgetError* stop = walked.stop()) return std::unexpected(*stop);
  return out;
}

// Writes every Γ(s·var + a) over the Γ of least offset a0 in its class
// (same s, offsets differing by integers) and cancels the result as one
// fraction; the closed form unchanged when nothing is rewritten. The
// budget's refusal when it stops the walk, a reading, a simplification or
// the cancellation.
std::expected<ExprId, budget::BudgetError> balance_gammas(ExprId e, ExprId var, ExprPool& pool) {
  struct Entry {
    ExprId node;
    Rational offset;
  };
  std::map<std::pair<int, Rational>, std::vector<Entry>> classes;
  auto gammas = gammas_of(e, var, pool);
  if (!gammas) return std::unexpected(gammas.error());
  for (ExprId g : *gammas) {
    auto read = unit_affine(pool.node(g).args()[0], var, pool);
    if (!read) return std::unexpected(read.error());
    const std::optional<UnitAffine>& u = *read;
    if (!u) continue;
    classes[{u->slope, fractional_part(u->offset)}].push_back(Entry{g, u->offset});
  }
  SubstMap map;
  for (const auto& [key, entries] : classes) {
    if (entries.size() < 2) continue;
    Rational a0 = entries[0].offset;
    for (const Entry& x : entries)
      if (x.offset < a0) a0 = x.offset;
    bool wide = false;
    for (const Entry& x : entries)
      if ((x.offset - a0).num() > Integer(static_cast<long>(kMaxGammaShift))) wide = true;
    if (wide) continue;
    const ExprId s_var = key.first > 0 ? var : pool.mul({pool.integer_i32(-1), var});
    auto shifted = [&](const Rational& c) {
      return rules::simplified_or_stop(pool.add({s_var, pool.rational_from_mpq(c.get())}), pool);
    };
    auto base_arg = shifted(a0);
    if (!base_arg) return std::unexpected(base_arg.error());
    const ExprId base = pool.func("gamma", {*base_arg});
    for (const Entry& x : entries) {
      if (x.offset == a0) continue;
      const long m = (x.offset - a0).num().to_i64();
      std::vector<ExprId> fs{base};
      for (long i = 0; i < m; ++i) {
        auto factor = shifted(a0 + Rational(i, 1));
        if (!factor) return std::unexpected(factor.error());
        fs.push_back(*factor);
      }
      map.emplace(x.node, pool.mul(std::move(fs)));
    }
  }
  if (map.empty()) return e;
  const ExprId rewritten = pool.substitute(e, map);
  auto c = cancel::cancel(rewritten, {var}, pool);
  if (c) return *c;
  if (const budget::BudgetError* stop = c.error().budget_refusal()) return std::unexpected(*stop);
  return rules::simplified_or_stop(rewritten, pool);
}

bool mentions_infinity(ExprId e, const ExprPool& pool) {
  std::vector<ExprId> symbols;
  walk::append_arithmetic_symbols(e, pool, symbols);
  for (ExprId s : symbols)
    if (limits::is_infinity(s, pool)) return true;
  return false;
}

// The limit of A + B·r^e: A a rational number, B a rational function of
// var, r a rational with |r| ≠ 0, 1, and e = s·var + b with rational s ≠ 0
// and b (integers for r < 0, so that r^e is real at every integer var). A
// where r^e tends to 0 (it beats every power of var); ±∞ by the sign of a
// constant B ≠ 0 where r > 0 and r^e grows; nothing otherwise (no limit for
// r < 0). The partial sums of a geometric series times a polynomial have
// this form; for a ratio as near 1 as 1 − 10^-30 the limit engine leaves
// the limit undecided. The budget's refusal when it stops a walk, a reading,
// a simplification or the cancellation.
std::expected<std::optional<BoundLimit>, budget::BudgetError> geometric_limit(ExprId closed, ExprId var, bool to_plus,
                                                                             ExprPool& pool) {
  std::vector<ExprId> powers;
  const walk::WalkedOutcome walked = walk::for_each_node(
      closed, pool,
      [&](ExprId id, const ExprData& d) {
        if (!pool.contains_free(id, var)) return false;
        if (d.kind() == Kind::Pow && !pool.contains_free(d.base(), var) &&
            std::find(powers.begin(), powers.end(), id) == powers.end())
          powers.push_back(id);
        return true;
      },
      walk::ArithmeticChildren{});
  if (const budget::BudgetError* stop = walked.stop()) return std::unexpected(*stop);
  if (powers.size() != 1) return std::nullopt;
  const ExprData& power = pool.node(powers[0]);
  const std::optional<Rational> r = pool.as_rational(power.base());
  if (!r || r->is_zero() || *r == Rational(1, 1) || *r == Rational(-1, 1)) return std::nullopt;
  auto exponent = ratfn::expr_to_qx_fraction_or_refusal(power.exp(), var, pool);
  if (!exponent) {
    if (const budget::BudgetError* stop = exponent.error().budget_refusal()) return std::unexpected(*stop);
    return std::nullopt;
  }
  if (qgcd::degree(exponent->den) != 0 || qgcd::degree(exponent->num) != 1) return std::nullopt;
  const Rational s = exponent->num[1] / exponent->den[0], b = exponent->num[0] / exponent->den[0];
  if (r->sign() < 0 && (!s.is_integer() || !b.is_integer())) return std::nullopt;
  const int slope = s.sign();
  // The closed form as A + B·P in the power P: A = closed(P = 0) a rational
  // number, B = closed(P = 1) - A a rational function of var, and the
  // difference closed - A - B·P cancelling to 0.
  const ExprId avoid[] = {closed};
  const ExprId P = infinite_bound_symbol("geometric_power", avoid, pool);
  const ExprId in_p = pool.substitute(closed, {{powers[0], P}});
  auto A_expr = rules::simplified_or_stop(pool.substitute(in_p, {{P, pool.integer_i32(0)}}), pool);
  if (!A_expr) return std::unexpected(A_expr.error());
  const std::optional<Rational> A = pool.as_rational(*A_expr);
  if (!A) return std::nullopt;
  auto B_expr = rules::simplified_or_stop(
      pool.add({pool.substitute(in_p, {{P, pool.integer_i32(1)}}), build::neg(*A_expr, pool)}), pool);
  if (!B_expr) return std::unexpected(B_expr.error());
  auto B_of_var = ratfn::expr_to_qx_fraction_or_refusal(*B_expr, var, pool);
  if (!B_of_var) {
    if (const budget::BudgetError* stop = B_of_var.error().budget_refusal()) return std::unexpected(*stop);
    return std::nullopt;
  }
  auto rest = cancel::cancel(pool.add({in_p, build::neg(*A_expr, pool), build::neg(pool.mul({*B_expr, P}), pool)}),
                             {P, var}, pool);
  if (!rest) {
    if (const budget::BudgetError* stop = rest.error().budget_refusal()) return std::unexpected(*stop);
    return std::nullopt;
  }
  if (const std::optional<Rational> z = pool.as_rational(*rest); !z || !z->is_zero()) return std::nullopt;
  // A constant B decides the sign of a growing power; a rational function
  // of var only the vanishing one (r^e beats every power of var).
  const std::optional<Rational> B = pool.as_rational(*B_expr);
  // r^e -> 0 when |r| < 1 and e -> +∞, or |r| > 1 and e -> −∞.
  const Rational size = r->sign() < 0 ? -*r : *r;
  const bool exponent_up = (slope > 0) == to_plus;
  const bool vanishes = (size < Rational(1, 1)) == exponent_up;
  const bool b_zero = B && B->is_zero();
  if (!vanishes && !b_zero && (!B || r->sign() < 0)) return std::nullopt;
  BoundLimit out;
  if (vanishes || b_zero) {
    out.kind = BoundLimit::Kind::Value;
    out.value = A->is_integer() ? pool.integer(A->num()) : pool.rational_from_mpq_owned(*A);
  } else {
    out.kind = B->sign() > 0 ? BoundLimit::Kind::PlusInfinity : BoundLimit::Kind::MinusInfinity;
  }
  return out;
}

}  // namespace

BoundKind bound_kind(ExprId bound, const ExprPool& pool) {
  if (limits::is_infinity(bound, pool)) return BoundKind::PlusInfinity;
  if (limits::is_negative_infinity(bound, pool)) return BoundKind::MinusInfinity;
  return BoundKind::Finite;
}

std::optional<Integer> integer_bound(ExprId bound, const ExprPool& pool) {
  const ExprData& d = pool.node(bound);
  if (d.kind() != Kind::Integer) return std::nullopt;
  return d.integer();
}

ExprId infinite_bound_symbol(std::string_view base, std::span<const ExprId> avoid, ExprPool& pool) {
  std::string name(base);
  for (int i = 1;; ++i) {
    bool clash = false;
    for (ExprId e : avoid) clash = clash || has_symbol_named(e, name, pool);
    if (!clash) return pool.symbol(name, Domain::Integer);
    name = std::string(base) + "_" + std::to_string(i);
  }
}

BoundLimit limit_at_infinite_bound(ExprId closed_form, ExprId var, bool to_plus, ExprPool& pool) {
  BoundLimit out;
  auto stopped = [&](const budget::BudgetError& stop) {
    out.kind = BoundLimit::Kind::Stopped;
    out.stop = stop;
    return out;
  };
  auto balanced = balance_gammas(closed_form, var, pool);
  if (!balanced) return stopped(balanced.error());
  const ExprId prepared = *balanced;
  const ExprId point = to_plus ? pool.infinity() : limits::negative_infinity(pool);
  auto r = limits::limit(prepared, var, point, limits::LimitDirection::Both, pool);
  if (!r) {
    if (const budget::BudgetError* stop = r.error().budget_refusal()) return stopped(*stop);
    // A run of its own (the sums are never evaluated inside a limit run)
    // answers a stop met anywhere in it as Stopped, one pending on the
    // thread included. A run nested in an enclosing one answers it as
    // another kind; the refusal its run noted is the stop.
    if (const std::optional<budget::BudgetError> refusal = limits::last_failure_detail()) {
      budget::record_refusal(*refusal);
      return stopped(*refusal);
    }
    auto geometric = geometric_limit(prepared, var, to_plus, pool);
    if (!geometric) return stopped(geometric.error());
    if (*geometric) return std::move(**geometric);
    out.reason = r.error().message();
    if (r.error().kind() == limits::LimitError::Kind::CannotCompute)
      if (auto note = limits::failure_note()) out.reason = limits::unknown_sign_message(*note);
    return out;
  }
  if (limits::is_infinity(*r, pool)) {
    out.kind = BoundLimit::Kind::PlusInfinity;
  } else if (limits::is_negative_infinity(*r, pool)) {
    out.kind = BoundLimit::Kind::MinusInfinity;
  } else if (pool.contains_free(*r, var) || mentions_infinity(*r, pool)) {
    out.reason = "the limit " + to_plain_string(pool, *r) + " is not a finite value";
  } else {
    out.kind = BoundLimit::Kind::Value;
    out.value = *r;
  }
  return out;
}

}  // namespace tessaryn::sum
