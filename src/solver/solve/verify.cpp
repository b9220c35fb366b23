// Ball enclosures of candidate values, the exact and syntactic tests on
// them, and the check of candidate solution tuples.
#include <cmath>

#include "base/panic.h"
#include "kernel/walk.h"
#include "simplify/assumptions.h"
#include "solver/solve/solve.h"

namespace tessaryn::solver {

namespace {

ArbBall zero_ball() { return ArbBall::exact_f64(0.0, kBallPrec); }
ArbBall one_ball() { return ArbBall::exact_f64(1.0, kBallPrec); }

BallPair cadd(const BallPair& a, const BallPair& b) { return {a.re.add(b.re), a.im.add(b.im)}; }
BallPair cmul(const BallPair& a, const BallPair& b) {
  return {a.re.mul(b.re).sub(a.im.mul(b.im)), a.re.mul(b.im).add(a.im.mul(b.re))};
}
// Binary powering: `acc` collects the squarings whose bit is set in k. For k = 5 (binary 101) it
// takes z, skips z², then takes z⁴. The `k > 0` test after the shift saves a last squaring that
// nothing would use. k = 0 gives exactly 1 for each z, even one whose ball contains 0.
BallPair cpow(BallPair z, uint64_t k) {
  BallPair acc{one_ball(), zero_ball()};
  while (k > 0) {
    if (k & 1u) acc = cmul(acc, z);
    k >>= 1;
    if (k > 0) z = cmul(z, z);
  }
  return acc;
}
// conj(z) / (re² + im²); none when the denominator contains 0.
std::optional<BallPair> crecip(const BallPair& z) {
  const ArbBall m2 = z.re.mul(z.re).add(z.im.mul(z.im));
  auto re = ArbBall::checked_div(z.re, m2);
  auto im = ArbBall::checked_div(z.im.neg(), m2);
  if (!re || !im) return std::nullopt;
  return BallPair{std::move(*re), std::move(*im)};
}

// One part that misses 0 is enough, since a complex number is zero only when both parts are. False
// means only that 0 could not be ruled out.
bool ball_excludes_zero(const BallPair& v) { return !contains_f64(v.re, 0.0) || !contains_f64(v.im, 0.0); }


// The values at one coordinate denote the same number: the same expression,
// or a difference ball that contains 0 confirmed by equal exact values.
bool same_value(ExprId a, const BallPair& ea, ExprId b, const BallPair& eb, const ExprPool& pool) {
  if (a == b) return true;
  if (!ea.re.sub(eb.re).contains_zero() || !ea.im.sub(eb.im).contains_zero()) return false;
  auto qa = exact_rational_value(a, pool);
  if (!qa) return false;
  auto qb = exact_rational_value(b, pool);
  return qb && *qa == *qb;
}

}  // namespace

// False means that the ball of each polynomial contains 0, which is consistent with a common root
// but does not prove one.
bool some_poly_nonzero_at(std::span<const GbPoly> polys, std::span<const std::optional<BallPair>> point) {
  for (const GbPoly& p : polys) {
    auto v = eval_gbpoly_ball(p, point);
    if (!v || ball_excludes_zero(*v)) return true;
  }
  return false;
}

bool contains_f64(const ArbBall& b, double x) {
  if (b.prec() == 0) panic("precision out of range");
  return b.contains_f64(x);
}

// Each node ends in one of three states that callers tell apart: a value; no value with `failed`
// set, when an operation of a supported kind could not be enclosed, such as a reciprocal over a
// ball containing 0; or no value and no failure, when the node is of a kind not evaluated here,
// such as a free symbol. The unexpected result is separate from these and means that the budget
// stopped the walk.
std::expected<BallEval, budget::BudgetError> ball_pair_eval_or_stop(BallMemo& memo, ExprId e, const ExprPool& pool) {
  auto value = [&](ExprId, const ExprData& n, const BallMemo& done) -> std::optional<BallEval> {
    BallEval out;
    switch (n.kind()) {
      case Kind::Integer:
        out.value = BallPair{ArbBall::from_rational(Rational(n.integer()), kBallPrec), zero_ball()};
        break;
      case Kind::Rational: out.value = BallPair{ArbBall::from_rational(n.rational(), kBallPrec), zero_ball()}; break;
      case Kind::Float: out.value = BallPair{ArbBall::exact_f64(n.flt().to_double(), kBallPrec), zero_ball()}; break;
      case Kind::Add:
      case Kind::Mul: {
        const bool add = n.kind() == Kind::Add;
        BallPair acc = add ? BallPair{zero_ball(), zero_ball()} : BallPair{one_ball(), zero_ball()};
        bool ok = true;
        for (ExprId c : n.args()) {
          const BallEval& ce = done.at(c);
          if (!ce.value) {
            // The first operand without a value decides the state of the whole sum or product: its
            // failure is passed up, and an operand that is merely unsupported leaves this node
            // unsupported too.
            out.failed = ce.failed;
            ok = false;
            break;
          }
          acc = add ? cadd(acc, *ce.value) : cmul(acc, *ce.value);
        }
        if (ok) out.value = std::move(acc);
        break;
      }
      case Kind::Pow: {
        const ExprData& ex = pool.node(n.exp());
        // A symbolic, fractional or oversized exponent leaves the node without a value and without
        // a failure, so callers see it as undecided.
        if (ex.kind() != Kind::Integer || !ex.integer().fits_i64()) break;
        const int64_t k = ex.integer().to_i64();
        // Answered before the base is looked at, so a zeroth power is 1 even where the base has no
        // enclosure.
        if (k == 0) {
          out.value = BallPair{one_ball(), zero_ball()};
          break;
        }
        const BallEval& be = done.at(n.base());
        if (!be.value) {
          out.failed = be.failed;
          break;
        }
        // Negating the smallest int64 directly would overflow. Adding 1 first keeps the negation
        // in range, and the last 1 is added back as unsigned: k = -3 gives -(-2) = 2, then 3.
        const uint64_t mag = k < 0 ? static_cast<uint64_t>(-(k + 1)) + 1 : static_cast<uint64_t>(k);
        BallPair p = cpow(*be.value, mag);
        if (k > 0) {
          out.value = std::move(p);
        } else if (auto r = crecip(p)) {
          out.value = std::move(*r);
        } else {
          out.failed = true;
        }
        break;
      }
      case Kind::Func: {
        if (n.name() != "sqrt" || n.args().size() != 1) break;
        const BallEval& ae = done.at(n.args()[0]);
        if (!ae.value) {
          out.failed = ae.failed;
          break;
        }
        if (auto r = ball::complex_sqrt(ae.value->re, ae.value->im)) {
          out.value = BallPair{std::move(r->first), std::move(r->second)};
        } else {
          out.failed = true;
        }
        break;
      }
      default: break;
    }
    return out;
  };
  const walk::Computed<BallEval> r = walk::post_order_compute<BallEval>(e, pool, memo, value, walk::ArithmeticBases{});
  if (!r) return std::unexpected(r.error().refusal);
  return r->value_or(BallEval{});
}

BallEval ball_pair_eval(BallMemo& memo, ExprId e, const ExprPool& pool) {
  // A budget stop answers no value and no failure, which every caller takes
  // as a point left undecided; the refusal stays pending, and the solve's
  // next poll (or its read after the domain check) answers it as its stop.
  return ball_pair_eval_or_stop(memo, e, pool).value_or(BallEval{});
}

// A coordinate is needed only if some term uses it with a nonzero exponent, so a point with gaps
// still evaluates when the polynomial avoids them. A polynomial without terms gives the exact ball
// 0.
std::optional<BallPair> eval_gbpoly_ball(const GbPoly& p, std::span<const std::optional<BallPair>> points) {
  BallPair acc{zero_ball(), zero_ball()};
  for (const groebner::GbTerm& t : p.terms()) {
    BallPair term{ArbBall::from_rational(t.coeff, kBallPrec), zero_ball()};
    for (std::size_t j = 0; j < t.exp.size(); ++j) {
      if (t.exp[j] == 0) continue;
      if (j >= points.size() || !points[j]) return std::nullopt;
      term = cmul(term, cpow(*points[j], t.exp[j]));
    }
    acc = cadd(acc, term);
  }
  return acc;
}

// Reads zero off the shape of the expression and does no arithmetic: a sum counts only when each
// of its terms is itself zero, so 1 + (-1) is not recognised. True is therefore conclusive, while
// false says nothing about the value.
bool is_syntactic_zero(ExprId e, const ExprPool& pool) {
  auto value = [&](ExprId, const ExprData& n, const walk::NodeMemo<bool>& memo) -> std::optional<bool> {
    bool z = false;
    switch (n.kind()) {
      case Kind::Integer: z = n.integer().sign() == 0; break;
      case Kind::Rational: z = n.rational().is_zero(); break;
      case Kind::Add:
        z = true;
        for (ExprId c : n.args()) z = z && memo.at(c);
        break;
      case Kind::Pow: {
        const ExprData& ex = pool.node(n.exp());
        // The exponent must be a positive integer, because a zero base raised to 0 or to a
        // negative power is not zero.
        z = ex.kind() == Kind::Integer && ex.integer().sign() > 0 && memo.at(n.base());
        break;
      }
      case Kind::Func: z = n.name() == "sqrt" && n.args().size() == 1 && memo.at(n.args()[0]); break;
      default: break;
    }
    return z;
  };
  const walk::Computed<bool> r = walk::post_order_compute<bool>(e, pool, value, walk::ArithmeticBases{});
  // A stopped walk reads as not a syntactic zero: the callers go on to the
  // exact and ball tests, and the refusal stays pending for the solver's
  // check of the slot.
  return r && r->value_or(false);
}

// An empty inner optional means that the expression has no exact value by these rules: floats,
// symbols and functions have none, and one such operand removes the value of everything built on
// it. The outer error is kept for a walk stopped by the budget.
std::expected<std::optional<Rational>, budget::BudgetError> exact_rational_value_or_stop(ExprId e,
                                                                                        const ExprPool& pool) {
  // Powers whose value would pass this many bits are not formed.
  constexpr double kMaxBits = 1 << 22;
  using Value = std::optional<Rational>;
  auto value = [&](ExprId, const ExprData& n, const walk::NodeMemo<Value>& memo) -> std::optional<Value> {
    Value v;
    switch (n.kind()) {
      case Kind::Integer: v = Rational(n.integer()); break;
      case Kind::Rational: v = n.rational(); break;
      case Kind::Add:
      case Kind::Mul: {
        const bool add = n.kind() == Kind::Add;
        Rational acc = add ? Rational(0, 1) : Rational(1, 1);
        bool ok = true;
        for (ExprId c : n.args()) {
          const auto& cv = memo.at(c);
          if (!cv) {
            ok = false;
            break;
          }
          if (add) acc += *cv;
          else acc *= *cv;
        }
        if (ok) v = std::move(acc);
        break;
      }
      case Kind::Pow: {
        const ExprData& ex = pool.node(n.exp());
        if (ex.kind() != Kind::Integer || !ex.integer().fits_i64()) break;
        const int64_t k = ex.integer().to_i64();
        // Keeps the magnitude within 32 bits, so that it fits `unsigned long` on platforms where
        // that type is 32 bits wide, and makes the later `-k` free of overflow.
        if (k < -(int64_t{1} << 31) || k > (int64_t{1} << 31) - 1) break;
        const auto& bv = memo.at(n.base());
        // Zero to a negative power has to be refused here, since `mpq_inv` below would divide by
        // zero.
        if (!bv || (bv->is_zero() && k < 0)) break;
        const double bits = static_cast<double>(mpz_sizeinbase(bv->num_ptr(), 2) + mpz_sizeinbase(bv->den_ptr(), 2));
        // The product estimates the size of the result before any memory is spent on it. A base of
        // 3/2 counts 2 + 2 = 4 bits, so k = 1048576 reaches 4194304 and is still formed, while the
        // next k is refused.
        if (bits * std::fabs(static_cast<double>(k)) > kMaxBits) break;
        const unsigned long mag = static_cast<unsigned long>(k < 0 ? -k : k);
        Rational r;
        // Numerator and denominator are raised separately with no reduction afterwards: powers of
        // coprime integers stay coprime, so the fraction remains canonical. The inversion comes
        // last and also moves the sign: (-2/3) to the power -3 goes through -8/27 to -27/8.
        mpz_pow_ui(mpq_numref(r.get()), bv->num_ptr(), mag);
        mpz_pow_ui(mpq_denref(r.get()), bv->den_ptr(), mag);
        if (k < 0) mpq_inv(r.get(), r.get());
        v = std::move(r);
        break;
      }
      default: break;
    }
    // An empty `v` is returned inside an engaged outer optional, so "no exact value" is itself a
    // result for the node, and parents can look it up with `memo.at`.
    return v;
  };
  const walk::Computed<Value> r = walk::post_order_compute<Value>(e, pool, value, walk::ArithmeticBases{});
  if (!r) return std::unexpected(r.error().refusal);
  return r->value_or(std::nullopt);
}

std::optional<Rational> exact_rational_value(ExprId e, const ExprPool& pool) {
  // Stopped: no exact value (the refusal stays pending).
  return exact_rational_value_or_stop(e, pool).value_or(std::nullopt);
}

ExprId quotient(ExprId a, ExprId b, ExprPool& pool) { return pool.mul({a, build::recip(b, pool)}); }

// Rebuilds only the nodes above a replaced variable; an unchanged subtree keeps its id. Exponents
// are carried over as they are, so a variable inside one is not replaced. An empty result means
// that the walk was stopped.
std::optional<ExprId> substitute_values(ExprId e, std::span<const ExprId> solve_vars, const Tuple& tuple,
                                        ExprPool& pool, walk::NodeMemo<ExprId>& memo) {
  // Seeding the memo is what performs the substitution: the walk finds the tuple's value already
  // stored for each variable. `try_emplace` keeps entries from earlier calls, so one memo may
  // serve several expressions but only a single tuple. The tuple needs a value for each solve
  // variable.
  for (std::size_t i = 0; i < solve_vars.size(); ++i) memo.try_emplace(solve_vars[i], tuple[i]);
  auto value = [&](ExprId id, const ExprData& n, const walk::NodeMemo<ExprId>& done) -> std::optional<ExprId> {
    const Kind kind = n.kind();
    ExprId out = id;
    if (kind == Kind::Add || kind == Kind::Mul || kind == Kind::Func) {
      std::vector<ExprId> args(n.args().begin(), n.args().end());
      bool changed = false;
      for (ExprId& a : args) {
        const ExprId r = done.at(a);
        changed = changed || r != a;
        a = r;
      }
      if (changed) {
        if (kind == Kind::Add) out = pool.add(std::move(args));
        else if (kind == Kind::Mul) out = pool.mul(std::move(args));
        else out = pool.func(std::string(n.name()), std::move(args));
      }
    } else if (kind == Kind::Pow) {
      const ExprId base = n.base(), exp = n.exp();
      const ExprId nb = done.at(base);
      if (nb != base) out = pool.pow(nb, exp);
    }
    return out;
  };
  const walk::Computed<ExprId> r = walk::post_order_compute<ExprId>(e, pool, memo, value, walk::ArithmeticBases{});
  if (!r) return std::nullopt;
  return r->value_or(e);
}

std::variant<std::vector<Tuple>, Undecided> verify_solutions(const std::vector<Tuple>& tuples, const VerifyContext& ctx,
                                                             ExprPool& pool, SideConditions& conditions) {
  const std::size_t n_all = ctx.variables.size();
  const bool has_params = ctx.n_solve < n_all;
  // Phase 1: enclosures, the numerators, merging.
  BallMemo memo;
  struct Kept {
    // Points into the caller's `tuples`, which stays unchanged for the whole call.
    const Tuple* t;
    std::vector<BallPair> point;  // empty when unverified
  };
  std::vector<Kept> kept;
  for (const Tuple& t : tuples) {
    std::vector<BallPair> point;
    bool dropped = false, unverified = false;
    for (ExprId v : t) {
      BallEval be = ball_pair_eval(memo, v, pool);
      if (!be.value) {
        dropped = be.failed;
        unverified = !be.failed;
        break;
      }
      point.push_back(std::move(*be.value));
    }
    if (dropped) continue;
    // With parameters present the numerators cannot be evaluated from the tuple alone, so the
    // tuple goes on unverified. The empty point also keeps it out of the duplicate search below.
    if (unverified || has_params) {
      kept.push_back({&t, {}});
      continue;
    }
    std::vector<std::optional<BallPair>> opt(point.begin(), point.end());
    if (some_poly_nonzero_at(ctx.numerators, opt)) continue;
    bool duplicate = false;
    for (const Kept& k : kept) {
      if (k.point.empty()) continue;
      bool same = true;
      for (std::size_t i = 0; i < t.size() && same; ++i)
        same = same_value((*k.t)[i], k.point[i], t[i], point[i], pool);
      if (same) {
        duplicate = true;
        break;
      }
    }
    if (duplicate) continue;
    kept.push_back({&t, std::move(point)});
  }
  // Candidates existed but none survived, which is reported as undecided and not as an empty
  // solution set. An empty input passes on and gives an empty answer.
  if (!tuples.empty() && kept.empty()) return Undecided{};
  std::vector<Tuple> answer;
  if (ctx.guards.empty() && ctx.equations.empty()) {
    for (const Kept& k : kept) answer.push_back(*k.t);
    return answer;
  }
  bool inconclusive = false;
  for (const Kept& k : kept) {
    // Phase 2: the guards at the point (the parameters stand for themselves).
    std::vector<ExprId> at(k.t->begin(), k.t->end());
    // Appending the parameters in the order of `ctx.variables` lines up each position of `at` with
    // the same position in the guard's exponents.
    for (std::size_t i = ctx.n_solve; i < n_all; ++i) at.push_back(ctx.variables[i]);
    std::vector<ExprId> pending;
    bool drop = false;
    for (const GbPoly& guard : ctx.guards) {
      auto g = GbPoly::to_expr(guard, at, pool);
      if (!g) {
        drop = inconclusive = true;
        break;
      }
      // The tests run from conclusive to approximate, and the first one that settles the guard
      // ends its turn. An exact value decides both ways, so a nonzero one skips the remaining
      // tests.
      if (auto q = exact_rational_value(*g, pool)) {
        if (q->is_zero()) {
          drop = true;
          break;
        }
        continue;
      }
      if (is_syntactic_zero(*g, pool)) {
        drop = true;
        break;
      }
      const Sign s = assumptions::known_sign(*g, pool);
      if (s == kSignZero) {
        drop = true;
        break;
      }
      if (s == kSignNegative || s == kSignPositive) continue;
      BallMemo fresh;
      BallEval be = ball_pair_eval(fresh, *g, pool);
      if (be.value) {
        if (contains_f64(be.value->re, 0.0) && contains_f64(be.value->im, 0.0)) {
          // The ball cannot separate the guard from 0, so the tuple is left out, and the flag
          // records that this was not a proof.
          drop = inconclusive = true;
          break;
        }
        continue;
      }
      if (be.failed) {
        drop = true;
        break;
      }
      // Nothing could decide this guard, for example because it holds a parameter. It becomes a
      // side condition if the tuple passes the equations.
      pending.push_back(*g);
    }
    if (drop) continue;
    // Phase 3: the equations as written.
    if (!ctx.equations.empty()) {
      // Both memos live for one tuple and are shared by its equations. `subst` must not outlive
      // the tuple, because it holds that tuple's values for the variables.
      BallMemo tuple_memo;
      walk::NodeMemo<ExprId> subst;
      bool unverified = false;
      for (ExprId eq : ctx.equations) {
        const std::optional<ExprId> s = substitute_values(eq, ctx.variables.first(ctx.n_solve), *k.t, pool, subst);
        // Stopped: the tuples kept so far, which the solver's check of the
        // slot turns into the refusal.
        if (!s) return answer;
        BallEval be = ball_pair_eval(tuple_memo, *s, pool);
        if (be.value && ball_excludes_zero(*be.value)) {
          drop = true;
          break;
        }
        // The loop goes on after a failed enclosure, since a later equation may still refute the
        // tuple outright. An equation with neither value nor failure does not count against the
        // tuple.
        if (!be.value && be.failed) unverified = true;
      }
      if (drop) continue;
      if (unverified) {
        inconclusive = true;
        continue;
      }
    }
    // Recorded only now, so a tuple dropped by an equation leaves no conditions behind.
    for (ExprId p : pending) conditions.record(p);
    answer.push_back(*k.t);
  }
  // An empty list would claim that no candidate holds, which is not established once some tuple
  // was dropped without proof.
  if (answer.empty() && inconclusive) return Undecided{};
  return answer;
}

}  // namespace tessaryn::solver
