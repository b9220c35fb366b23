/*
 * Turns an expression in q, n and k into a product of a rational part, two exponential bases, a
 * quadratic power of q and q-Pochhammer factors. From that product it computes the term's
 * quotients under shifts of k and n and its value at an integer point; the last functions turn
 * field elements back into expressions. The parser first tries to read a node as one rational
 * function of q, q^n and q^k and splits it only when that fails. Field operations report failure
 * as an empty result and a budget stop is recorded outside the term, so code that gets an empty
 * result looks for a recorded stop before it names a mathematical cause.
 */
#include "holonomic/q_term.h"

#include <fmt/format.h>

#include <limits>

#include "error_catalog/error_catalog.h"
#include "kernel/walk.h"

namespace tessaryn::qzeil {
namespace {

// The tower is filled from the inside: q is the variable of RatFn, QnkFrac holds it as a constant,
// and QqnkFrac holds that as a coefficient, so the element is free of q^n and q^k.
QqnkFrac q_element() { return QqnkFrac::from_coeff(QnkFrac::from_const(RatFn::from_poly(qgcd::x()))); }
QqnkFrac const_element(Rational c) {
  return QqnkFrac::from_coeff(QnkFrac::from_const(RatFn::from_const(std::move(c))));
}
QqnkFrac lift(const RatFn& w) { return QqnkFrac::from_coeff(QnkFrac::from_const(w)); }

bool form_ok(int64_t x) { return x >= -kMaxFormComponent && x <= kMaxFormComponent; }

QHolonomicError linear_overflow() { return QHolonomicError::unsupported("linear form overflow"); }
QHolonomicError shift_overflow() { return QHolonomicError::unsupported("shift overflow"); }
// The budget stop recorded by the q-field division or the field meter.
std::optional<QHolonomicError> field_stop() {
  if (const auto& b = qfield::q_field_stop().budget) return stopped_error(*b);
  // A pending refusal of another kind, or one that carries no budget error, does not count as a
  // stop and falls through to nullopt.
  if (const auto& m = poly::FieldMeter::pending(); m && m->kind == poly::FieldRefusal::Kind::Budget && m->budget)
    return stopped_error(*m->budget);
  return std::nullopt;
}

// The budget stop that made a q-field operation answer nothing: the one the
// division or the meter recorded, or a refusal pending on the thread that
// halted the meter (its operations then answer at once). A halted meter
// has a refusal pending, which the poll answers without checking the
// budget.
std::optional<QHolonomicError> recorded_stop() {
  if (auto e = field_stop()) return e;
  if (poly::FieldMeter::halted())
    if (auto pending = budget::poll(); !pending) return QHolonomicError::stopped(pending.error());
  return std::nullopt;
}

// e, or the budget stop when one made the field operation behind e answer
// nothing.
QHolonomicError or_stop(QHolonomicError e) { return recorded_stop().value_or(std::move(e)); }

QHolonomicError zero_factor() { return QHolonomicError::not_q("q-Pochhammer factor is identically zero"); }

std::string range_text(std::string_view e) {
  return fmt::format("exponent {} is outside the supported range (|e| <= {})", e, kMaxQPower);
}
std::string range_text(int64_t e) { return range_text(std::to_string(e)); }

// Multiplies part by part; the exponents add because q^A * q^B = q^(A+B). Equal factors are
// appended without being merged, which does no harm because the quotients and the value treat the
// list as a plain product.
QTerm term_mul(QTerm a, const QTerm& b) {
  a.R = QqnkFrac::mul(a.R, b.R);
  a.wk = RatFn::mul(a.wk, b.wk, ratfn::metered);
  a.wn = RatFn::mul(a.wn, b.wn, ratfn::metered);
  a.E = QuadExponent::add(a.E, b.E);
  a.factors.insert(a.factors.end(), b.factors.begin(), b.factors.end());
  return a;
}

// 1 - q^f.
std::expected<QqnkFrac, QHolonomicError> pochhammer_factor(const LinearForm& f) {
  // Only the form with all three components zero is refused. 1 - q^(n-2) vanishes at n = 2, yet it
  // is a non-zero element of the field and may be divided by.
  if (f.n == 0 && f.k == 0 && f.c == 0)
    return std::unexpected(QHolonomicError::not_q(
        "a q-Pochhammer factor 1 - q^0 is identically zero, so the term is not a well-defined q-hypergeometric term"));
  auto m = QqnkFrac::monomial(f.n, f.k, f.c);
  if (!m) return std::unexpected(or_stop(linear_overflow()));
  return QqnkFrac::sub(QqnkFrac::one(), *m);
}

// prod_{j=lo}^{hi-1} (1 - q^(w + d j)).
std::expected<QqnkFrac, QHolonomicError> factor_run(LinearForm w, int64_t d, int64_t lo, int64_t hi) {
  // An empty range gives 1, and the bounds may be negative. Only the constant component moves with
  // j: w = n + 1, d = 2, j from 0 to 1 gives (1 - q^(n+1))(1 - q^(n+3)).
  QqnkFrac acc = QqnkFrac::one();
  for (int64_t j = lo; j < hi; ++j) {
    // Looked at before each factor, so a long run ends soon after a stop instead of multiplying on
    // to hi.
    if (auto e = stop_check()) return std::unexpected(std::move(*e));
    LinearForm f = w;
    int64_t dj = 0;
    if (__builtin_mul_overflow(d, j, &dj) || __builtin_add_overflow(w.c, dj, &f.c) || !form_ok(f.c))
      return std::unexpected(linear_overflow());
    auto p = pochhammer_factor(f);
    if (!p) return p;
    acc = QqnkFrac::mul(acc, *p);
  }
  return acc;
}

// The quotient of (q^u; q^d)_v after u grows by su and v by sv, over the factor before the shift.
// Both products are mostly the same, so only the factors at their two ends remain: upper holds
// those at the far end, lower those at the start. For u = k + 1, d = 1, v = n, su = 1, sv = 0 the
// result is (1 - q^(n+k+1)) / (1 - q^(k+1)).
std::expected<QqnkFrac, QHolonomicError> pochhammer_shift_quotient(const QPochFactor& f, int64_t su, int64_t sv) {
  const int64_t d = f.d;
  if (d < 1) return std::unexpected(QHolonomicError::invalid("the q-Pochhammer base step must be a positive integer"));
  // The test of d has to come first, since a zero d would divide by zero here. With d = 2, su = -4
  // passes and gives m = -2, while su = 3 would start the product between two old factors, and
  // nothing would cancel.
  if (su % d != 0)
    return std::unexpected(QHolonomicError::unsupported(fmt::format(
        "(q^u; q^{0})_v shifts its first argument by {1}, which q^{0} does not divide: the quotient is an infinite "
        "product and is outside the class this module supports",
        d, su)));
  const int64_t m = su / d;
  int64_t o = 0;
  // o is how far the far end moves, in factors: sv from the length and m from the start. With sv =
  // -1 and m = 1 it stays where it was, o is 0 and upper is 1.
  if (__builtin_add_overflow(sv, m, &o)) return std::unexpected(shift_overflow());
  if (o > kMaxShiftFactors || o < -kMaxShiftFactors)
    return std::unexpected(QHolonomicError::unsupported(fmt::format(
        "a shift quotient would expand to {} explicit factors (limit {})", o < 0 ? -o : o, kMaxShiftFactors)));
  // w = u + d * v is the exponent just past the last factor of the unshifted product. The products
  // d * v are held to the form limit before the additions, and the sums again after them.
  LinearForm w;
  int64_t dvn = 0, dvk = 0, dvc = 0;
  if (__builtin_mul_overflow(d, f.v.n, &dvn) || __builtin_mul_overflow(d, f.v.k, &dvk) ||
      __builtin_mul_overflow(d, f.v.c, &dvc) || !form_ok(dvn) || !form_ok(dvk) || !form_ok(dvc) ||
      __builtin_add_overflow(f.u.n, dvn, &w.n) || __builtin_add_overflow(f.u.k, dvk, &w.k) ||
      __builtin_add_overflow(f.u.c, dvc, &w.c) || !form_ok(w.n) || !form_ok(w.k) || !form_ok(w.c))
    return std::unexpected(linear_overflow());
  // For negative o the far end moved back, so the factors w - d, ..., w + d * o have left the
  // product; they are multiplied here and inverted below.
  std::expected<QqnkFrac, QHolonomicError> upper = o >= 0 ? factor_run(w, d, 0, o) : factor_run(w, d, o, 0);
  if (!upper) return upper;
  if (o < 0) {
    auto r = QqnkFrac::recip(*upper);
    if (!r) return std::unexpected(recorded_stop().value_or(zero_factor()));
    upper = std::move(*r);
  }
  // su is a multiple of d, so m = 0 means that the first argument does not move and the start
  // needs no correction.
  if (m == 0) return upper;
  if (m > kMaxShiftFactors || m < -kMaxShiftFactors)
    return std::unexpected(QHolonomicError::unsupported(
        fmt::format("a q-Pochhammer of constant length {} exceeds the limit of {} factors", m, kMaxShiftFactors)));
  // Only the n and k components are tested here, because factor_run copies them unchanged; it
  // checks the constant component itself for each j.
  if (!form_ok(f.u.n) || !form_ok(f.u.k)) return std::unexpected(linear_overflow());
  // lower is (q^u; q^d)_m, from the identity (q^(u+dm); q^d)_L = (q^u; q^d)_(m+L) / (q^u; q^d)_m.
  // For negative m this is itself the reciprocal of the factors in front of u, hence the inversion
  // in that branch.
  std::expected<QqnkFrac, QHolonomicError> lower = QqnkFrac::one();
  if (m > 0) {
    lower = factor_run(f.u, d, 0, m);
    if (!lower) return lower;
  } else {
    auto run = factor_run(f.u, d, m, 0);  // the factors u - d, ..., u + d m
    if (!run) return run;
    auto r = QqnkFrac::recip(*run);
    if (!r) return std::unexpected(recorded_stop().value_or(zero_factor()));
    lower = std::move(*r);
  }
  // A product the budget stopped is abandoned as zero: the division then
  // fails on the stop, not on a zero factor.
  auto out = QqnkFrac::div(*upper, *lower);
  if (!out) return std::unexpected(recorded_stop().value_or(zero_factor()));
  return std::move(*out);
}

// Checks that q^(A*k + B*n + C) is a monomial in q, q^n and q^k. A single fractional coefficient
// is enough to refuse, since q^(k/2) is not in the field. The letter x only serves the message.
std::expected<LinearForm, QHolonomicError> shift_form(const Rational& A, const Rational& B, const Rational& C,
                                                      std::string_view x) {
  auto fit = [](const Rational& r) -> std::optional<int64_t> {
    if (!r.is_integer() || !r.num().fits_i64()) return std::nullopt;
    return r.num().to_i64();
  };
  auto a = fit(A), b = fit(B), c = fit(C);
  if (!a || !b || !c)
    return std::unexpected(QHolonomicError::unsupported(
        fmt::format("the quadratic exponent of q leaves Q(q)(q^n)(q^k) under the {}-shift: its quotient exponent "
                    "{}·k + {}·n + {} is not integral",
                    x, A.to_string(), B.to_string(), C.to_string())));
  if (!form_ok(*a) || !form_ok(*b) || !form_ok(*c)) return std::unexpected(linear_overflow());
  // LinearForm is ordered n, k, constant, while A belongs to k and B to n, hence the swap.
  return LinearForm{*b, *a, *c};
}

std::expected<QTerm, QHolonomicError> parse_function(const ExprData& d, const QContext& cx) {
  const std::string_view name = d.name();
  const auto args = d.args();
  if (name == "qbinomial" && args.size() == 2) {
    auto N = linear_from_expr(args[0], cx);
    if (!N) return std::unexpected(QHolonomicError::not_q("qbinomial(N, K): N must be integer-affine in n and k"));
    auto K = linear_from_expr(args[1], cx);
    if (!K) return std::unexpected(QHolonomicError::not_q("qbinomial(N, K): K must be integer-affine in n and k"));
    LinearForm D;
    if (__builtin_sub_overflow(N->n, K->n, &D.n) || __builtin_sub_overflow(N->k, K->k, &D.k) ||
        __builtin_sub_overflow(N->c, K->c, &D.c) || !form_ok(D.n) || !form_ok(D.k) || !form_ok(D.c))
      return std::unexpected(linear_overflow());
    const LinearForm one{0, 0, 1};
    QTerm t;
    // qbinomial(N, K) = (q; q)_N / ((q; q)_K (q; q)_(N-K)), each factor with first argument q^1
    // and step 1. For N = n, K = k the k-shift quotient comes out as (1 - q^(n-k)) / (1 -
    // q^(k+1)).
    t.factors = {{one, 1, *N, 1}, {one, 1, *K, -1}, {one, 1, D, -1}};
    return t;
  }
  if (name == "qpochhammer" && args.size() == 3) {
    auto u = linear_from_expr(args[0], cx);
    if (!u) return std::unexpected(QHolonomicError::not_q("qpochhammer(u, d, v): u must be integer-affine in n and k"));
    auto step = build::small_int32(args[1], cx.pool);
    if (!step) return std::unexpected(QHolonomicError::not_q("qpochhammer(u, d, v): d must be a positive integer literal"));
    // A literal below 1 is reported as invalid input, whereas a step that is no small integer
    // literal is reported above as not q-hypergeometric.
    if (*step < 1) return std::unexpected(QHolonomicError::invalid("qpochhammer(u, d, v): the base step d must be at least 1"));
    auto v = linear_from_expr(args[2], cx);
    if (!v) return std::unexpected(QHolonomicError::not_q("qpochhammer(u, d, v): v must be integer-affine in n and k"));
    QTerm t;
    t.factors = {{*u, *step, *v, 1}};
    return t;
  }
  return std::unexpected(QHolonomicError::not_q(
      fmt::format("{}/{} is not a q-hypergeometric factor; supported heads are qpochhammer(u, d, v) and qbinomial(N, K)",
                  name, args.size())));
}

}  // namespace

// --- errors ------------------------------------------------------------------------

QHolonomicError stopped_error(const budget::BudgetError& e) {
  budget::record_refusal(e);
  // The computation's first refusal is the one it reports: the one pending
  // now, e unless an earlier one was. A refusal is pending, so the poll
  // answers it without checking the budget.
  const budget::CheckResult pending = budget::poll();
  return QHolonomicError::stopped(pending ? e : pending.error());
}

// Unlike recorded_stop, this polls the budget in every case, so it can also turn up a stop that no
// field operation has met yet.
std::optional<QHolonomicError> stop_check() {
  if (auto r = budget::poll(); !r) return QHolonomicError::stopped(r.error());
  return field_stop();
}

// --- exponents and forms -----------------------------------------------------------

bool QuadExponent::is_constant() const {
  // Slot 5, the constant, is left out: it cancels in a shift quotient, so q^(1/2) as a constant
  // factor does not matter there although it is not in the field.
  for (int i = 0; i < 5; ++i)
    if (!r[i].is_zero()) return false;
  return true;
}

QuadExponent md_zero_linear_form() { return QuadExponent{}; }

QuadExponent QuadExponent::constant(Rational c) {
  QuadExponent e = md_zero_linear_form();
  e.r[5] = std::move(c);
  return e;
}

QuadExponent QuadExponent::add(const QuadExponent& a, const QuadExponent& b) {
  QuadExponent e;
  for (int i = 0; i < 6; ++i) e.r[i] = a.r[i] + b.r[i];
  return e;
}

std::optional<QuadExponent> QuadExponent::mul(const QuadExponent& a, const QuadExponent& b) {
  // Monomials as exponent pairs (deg n, deg k): k^2, nk, n^2, k, n, 1.
  static constexpr int kN[6] = {0, 1, 2, 0, 1, 0};
  static constexpr int kK[6] = {2, 1, 0, 1, 0, 0};
  QuadExponent e;
  for (int i = 0; i < 6; ++i) {
    if (a.r[i].is_zero()) continue;
    for (int j = 0; j < 6; ++j) {
      if (b.r[j].is_zero()) continue;
      const int dn = kN[i] + kN[j], dk = kK[i] + kK[j];
      // Zero coefficients were skipped, so only a product that really occurs can refuse: (n + 1) *
      // k gives nk + k, while nk * k has degree 3.
      if (dn + dk > 2) return std::nullopt;
      int slot = 5;
      // Every pair of total degree at most 2 occurs exactly once in the tables, so the search
      // finds its slot. For i = 3 (k) and j = 4 (n) the pair is (1, 1), which is slot 1 (nk).
      for (int s = 0; s < 6; ++s)
        if (kN[s] == dn && kK[s] == dk) slot = s;
      e.r[slot] = e.r[slot] + a.r[i] * b.r[j];
    }
  }
  return e;
}

Rational QuadExponent::at(int64_t n0, int64_t k0) const {
  const Rational n(n0, 1), k(k0, 1);
  // Computed in rationals because fractions may cancel only in the sum: k^2/2 - k/2 at k = 3 is
  // 9/2 - 3/2 = 3. The squares cannot overflow either.
  return r[0] * k * k + r[1] * n * k + r[2] * n * n + r[3] * k + r[4] * n + r[5];
}

std::optional<QuadExponent> quad_from_expr(ExprId expr, const QContext& cx, int depth) {
  // Depth kMaxQDepth is still read and the next level refused, which bounds the recursion.
  if (depth >= kMaxQDepth + 1) return std::nullopt;
  QuadExponent e = md_zero_linear_form();
  // n and k are matched by id before the node's kind is looked at, so the switch below has to deal
  // with numbers and operations only.
  if (expr == cx.n) {
    e.r[4] = Rational(1, 1);
    return e;
  }
  if (expr == cx.k) {
    e.r[3] = Rational(1, 1);
    return e;
  }
  const ExprData& d = cx.pool.node(expr);
  switch (d.kind()) {
    case Kind::Integer: return QuadExponent::constant(Rational(d.integer()));
    case Kind::Rational: return QuadExponent::constant(d.rational());
    case Kind::Add: {
      for (ExprId c : d.args()) {
        auto x = quad_from_expr(c, cx, depth + 1);
        if (!x) return std::nullopt;
        e = QuadExponent::add(e, *x);
      }
      return e;
    }
    case Kind::Mul: {
      e = QuadExponent::constant(Rational(1, 1));
      for (ExprId c : d.args()) {
        auto x = quad_from_expr(c, cx, depth + 1);
        if (!x) return std::nullopt;
        auto p = QuadExponent::mul(e, *x);
        if (!p) return std::nullopt;
        e = std::move(*p);
      }
      return e;
    }
    case Kind::Pow: {
      auto p = build::small_int32(d.exp(), cx.pool);
      // The upper limit follows from the degree bound of 2; the lower one keeps the loop of
      // repeated multiplication short.
      if (!p || *p > 2 || *p < -kMaxQPower) return std::nullopt;
      auto b = quad_from_expr(d.base(), cx, depth + 1);
      if (!b) return std::nullopt;
      if (*p < 0) {
        // A negative power of a non-zero constant (the pool writes c/2 as c * 2^-1).
        if (!b->is_constant() || b->r[5].is_zero()) return std::nullopt;
        Rational v(1, 1);
        const Rational inv = Rational(1, 1) / b->r[5];
        for (int i = 0; i < -*p; ++i) v = v * inv;
        return QuadExponent::constant(std::move(v));
      }
      // Starting from 1 makes an exponent of 0 give the constant 1 for any base that could be
      // read.
      e = QuadExponent::constant(Rational(1, 1));
      for (int i = 0; i < *p; ++i) {
        auto m = QuadExponent::mul(e, *b);
        if (!m) return std::nullopt;
        e = std::move(*m);
      }
      return e;
    }
    default: return std::nullopt;
  }
}

// Reads through the quadratic form and then asks that the three quadratic slots be zero and the
// rest integers within the form limit. Terms are collected first, so n/2 + n/2 is accepted as n,
// while n/2 alone is refused.
std::optional<LinearForm> linear_from_expr(ExprId expr, const QContext& cx) {
  auto e = quad_from_expr(expr, cx, 0);
  if (!e || !e->r[0].is_zero() || !e->r[1].is_zero() || !e->r[2].is_zero()) return std::nullopt;
  int64_t out[3] = {};
  // Slots 4, 3, 5 are n, k and the constant, the order of LinearForm: 2*n - k + 3 becomes {2, -1,
  // 3}.
  const Rational* src[3] = {&e->r[4], &e->r[3], &e->r[5]};
  for (int i = 0; i < 3; ++i) {
    if (!src[i]->is_integer() || !src[i]->num().fits_i64()) return std::nullopt;
    out[i] = src[i]->num().to_i64();
    if (!form_ok(out[i])) return std::nullopt;
  }
  return LinearForm{out[0], out[1], out[2]};
}

// An empty result has more than one cause: an exponent beyond kMaxBasePower, or RatFn::pow giving
// no answer. Callers check for a stop before they choose the error.
std::optional<RatFn> uni_pow(const RatFn& w, int64_t e) {
  if (e > kMaxBasePower || e < -kMaxBasePower) return std::nullopt;
  return RatFn::pow(w, e, ratfn::metered);
}

// Reads the base w of a power such as w^n, which must be free of n and k. Unlike q_frac_from_expr
// it has no branch for a symbolic exponent, so q^n is refused here.
std::optional<RatFn> q_rat_from_expr(ExprId expr, const QContext& cx, int depth) {
  if (depth >= kMaxQDepth + 1) return std::nullopt;
  if (expr == cx.q) return RatFn::from_poly(qgcd::x());
  const ExprData& d = cx.pool.node(expr);
  switch (d.kind()) {
    case Kind::Integer: return RatFn::from_const(Rational(d.integer()));
    case Kind::Rational: return RatFn::from_const(d.rational());
    case Kind::Add:
    case Kind::Mul: {
      const bool sum = d.kind() == Kind::Add;
      RatFn acc = sum ? RatFn::zero() : RatFn::one();
      for (ExprId c : d.args()) {
        auto x = q_rat_from_expr(c, cx, depth + 1);
        if (!x) return std::nullopt;
        acc = sum ? RatFn::add(acc, *x, ratfn::metered) : RatFn::mul(acc, *x, ratfn::metered);
      }
      return acc;
    }
    case Kind::Pow: {
      auto p = build::small_int32(d.exp(), cx.pool);
      if (!p || *p > kMaxQPower || *p < -kMaxQPower) return std::nullopt;
      auto b = q_rat_from_expr(d.base(), cx, depth + 1);
      if (!b) return std::nullopt;
      return uni_pow(*b, *p);
    }
    default: return std::nullopt;
  }
}

std::optional<QqnkFrac> q_frac_from_expr(ExprId expr, const QContext& cx, int depth) {
  if (depth >= kMaxQDepth + 1) return std::nullopt;
  if (expr == cx.q) return q_element();
  // n and k may occur only inside an exponent of q; as plain values they are not in the field
  // built from q, q^n and q^k.
  if (expr == cx.n || expr == cx.k) return std::nullopt;
  const ExprData& d = cx.pool.node(expr);
  switch (d.kind()) {
    case Kind::Integer: return const_element(Rational(d.integer()));
    case Kind::Rational: return const_element(d.rational());
    case Kind::Add:
    case Kind::Mul: {
      const bool sum = d.kind() == Kind::Add;
      QqnkFrac acc = sum ? QqnkFrac::zero() : QqnkFrac::one();
      for (ExprId c : d.args()) {
        auto x = q_frac_from_expr(c, cx, depth + 1);
        if (!x) return std::nullopt;
        acc = sum ? QqnkFrac::add(acc, *x) : QqnkFrac::mul(acc, *x);
      }
      return acc;
    }
    case Kind::Pow: {
      // An integer exponent is tried first and works on any base this function can read; a
      // symbolic one is allowed on q alone.
      if (auto p = build::small_int32(d.exp(), cx.pool)) {
        if (*p > kMaxQPower || *p < -kMaxQPower) return std::nullopt;
        auto b = q_frac_from_expr(d.base(), cx, depth + 1);
        if (!b) return std::nullopt;
        return QqnkFrac::pow(*b, *p);
      }
      // (q^2)^n is left to parse_qterm, which reads q^2 as a base and keeps it in wn.
      if (d.base() != cx.q) return std::nullopt;
      auto f = linear_from_expr(d.exp(), cx);
      if (!f) return std::nullopt;
      return QqnkFrac::monomial(f->n, f->k, f->c);
    }
    default: return std::nullopt;
  }
}

// --- the parser --------------------------------------------------------------------

std::expected<QTerm, QHolonomicError> parse_qterm(ExprId expr, const QContext& cx, int depth) {
  if (depth > kMaxQDepth) return std::unexpected(QHolonomicError::not_q("expression nests deeper than the parser supports"));
  // The whole node comes first because this is the only way a sum gets in: 1 - q^n is accepted
  // here, and the switch below has no case for Kind::Add.
  if (auto r = q_frac_from_expr(expr, cx, 0)) {
    QTerm t;
    t.R = std::move(*r);
    return t;
  }
  // The attempt may have failed because of the budget; going on would then report a good term as
  // not q-hypergeometric.
  if (auto e = stop_check()) return std::unexpected(std::move(*e));
  const ExprData d = cx.pool.get(expr);
  switch (d.kind()) {
    case Kind::Mul: {
      // The product starts from a default QTerm, so the defaults of its parts must stand for 1.
      // The same holds wherever a term is returned with only some parts set.
      QTerm acc;
      for (ExprId f : d.args()) {
        auto t = parse_qterm(f, cx, depth + 1);
        if (!t) return t;
        acc = term_mul(std::move(acc), *t);
      }
      return acc;
    }
    case Kind::Pow: {
      if (auto e = build::small_int32(d.exp(), cx.pool)) {
        auto b = parse_qterm(d.base(), cx, depth + 1);
        if (!b) return b;
        const int64_t p = *e;
        if (p > kMaxQPower || p < -kMaxQPower) return std::unexpected(QHolonomicError::not_q(range_text(p)));
        QTerm t = std::move(*b);
        for (QPochFactor& f : t.factors) {
          // The accumulated power of nested integer powers keeps the same range.
          const int64_t np = static_cast<int64_t>(f.power) * p;
          if (np > kMaxQPower || np < -kMaxQPower) return std::unexpected(QHolonomicError::not_q(range_text(p)));
          f.power = static_cast<int32_t>(np);
        }
        // Two layers of failure: the outer one is a budget stop, the inner empty value means that
        // the power has no answer.
        auto R = QqnkFrac::pow_or_stop(t.R, p);
        if (!R) return std::unexpected(stopped_error(R.error()));
        auto wk = uni_pow(t.wk, p);
        auto wn = uni_pow(t.wn, p);
        if (!*R || !wk || !wn) {
          if (auto s = stop_check()) return std::unexpected(std::move(*s));
          return std::unexpected(QHolonomicError::not_q(range_text(p)));
        }
        t.R = std::move(**R);
        t.wk = std::move(*wk);
        t.wn = std::move(*wn);
        // (q^E)^p = q^(p*E), so every coefficient is scaled, the constant included.
        for (Rational& c : t.E.r) c = c * Rational(p, 1);
        return t;
      }
      // An integer-affine exponent of q is normally taken by q_frac_from_expr already, so this
      // branch serves quadratic or fractional ones, such as q^(k*(k-1)/2). Whether they are
      // integral is not asked here but at each shift or evaluation.
      if (d.base() == cx.q) {
        auto E = quad_from_expr(d.exp(), cx, 0);
        if (!E)
          return std::unexpected(QHolonomicError::not_q(
              fmt::format("q^({}) needs an exponent that is a polynomial of degree <= 2 in n and k",
                          to_plain_string(cx.pool, d.exp()))));
        QTerm t;
        t.E = std::move(*E);
        return t;
      }
      auto w = q_rat_from_expr(d.base(), cx, 0);
      // An integer exponent past 32 bits on a base outside Q(q) is a power out
      // of range, not a symbolic exponent.
      if (!w && cx.pool.node(d.exp()).kind() == Kind::Integer)
        return std::unexpected(QHolonomicError::not_q(range_text(cx.pool.node(d.exp()).integer().to_string())));
      if (!w)
        return std::unexpected(QHolonomicError::not_q(fmt::format(
            "a power with a symbolic exponent needs a base in Q(q), got {}", to_plain_string(cx.pool, d.base()))));
      // A zero base would make the term's shift quotient 0 / 0, and it has no negative powers.
      if (w->is_zero()) return std::unexpected(QHolonomicError::not_q("zero raised to a symbolic power"));
      auto L = linear_from_expr(d.exp(), cx);
      if (!L)
        return std::unexpected(QHolonomicError::not_q(
            fmt::format("the exponent {} is not integer-affine in n and k", to_plain_string(cx.pool, d.exp()))));
      // The exponent is split by variable: 2^(3*n - k + 2) gives wn = 8, wk = 1/2 and the constant
      // 4, which goes into R.
      auto wk = uni_pow(*w, L->k);
      auto wn = uni_pow(*w, L->n);
      auto wc = uni_pow(*w, L->c);
      if (!wk || !wn || !wc) {
        if (auto s = stop_check()) return std::unexpected(std::move(*s));
        return std::unexpected(QHolonomicError::not_q("exponential base overflow"));
      }
      QTerm t;
      t.wk = std::move(*wk);
      t.wn = std::move(*wn);
      t.R = lift(*wc);
      return t;
    }
    case Kind::Func: return parse_function(d, cx);
    default:
      return std::unexpected(
          QHolonomicError::not_q(fmt::format("{} is not a q-hypergeometric factor", to_plain_string(cx.pool, expr))));
  }
}

// --- shift quotients ---------------------------------------------------------------

std::expected<QqnkFrac, QHolonomicError> QTerm::shift_k_quotient() const {
  if (R.is_zero()) return std::unexpected(QHolonomicError::not_q("term vanishes identically"));
  auto Rs = QqnkFrac::shift_k(R, 1);
  if (!Rs) return std::unexpected(or_stop(linear_overflow()));
  auto Q = QqnkFrac::div(*Rs, R);
  if (!Q) return std::unexpected(or_stop(QHolonomicError::not_q("term vanishes identically")));
  // A stopped operation can leave a zero behind as its result, so the stop is looked for before Q
  // enters the product.
  if (auto e = stop_check()) return std::unexpected(std::move(*e));
  QqnkFrac out = QqnkFrac::mul(*Q, lift(wk));
  if (!E.is_constant()) {
    // E(n, k+1) - E(n, k) = 2*r0*k + r1*n + (r0 + r3). For k*(k-1)/2, r0 = 1/2 and r3 = -1/2,
    // which leaves q^k; for k^2/2 the constant is 1/2 and the shift is refused.
    auto f = shift_form(Rational(2, 1) * E.r[0], E.r[1], E.r[0] + E.r[3], "k");
    if (!f) return std::unexpected(std::move(f.error()));
    auto m = QqnkFrac::monomial(f->n, f->k, f->c);
    if (!m) return std::unexpected(or_stop(linear_overflow()));
    out = QqnkFrac::mul(out, *m);
  }
  for (const QPochFactor& f : factors) {
    if (auto e = stop_check()) return std::unexpected(std::move(*e));
    // One step in k moves u and v by their k components. The quotient is taken for the bare factor
    // and raised to its power afterwards, which may be negative.
    auto P = pochhammer_shift_quotient(f, f.u.k, f.v.k);
    if (!P) return P;
    auto Pp = QqnkFrac::pow_or_stop(*P, f.power);
    if (!Pp) return std::unexpected(stopped_error(Pp.error()));
    if (!*Pp) {
      if (auto e = stop_check()) return std::unexpected(std::move(*e));
      return std::unexpected(zero_factor());
    }
    out = QqnkFrac::mul(out, **Pp);
  }
  return out;
}

// The term at n + a over the term at n; a may be negative. It follows the scheme of
// shift_k_quotient, except that here wk cancels and each amount is scaled by a.
std::expected<QqnkFrac, QHolonomicError> QTerm::shift_n_quotient(int64_t a) const {
  // Shift 0 is answered before R is looked at, so even a term that vanishes gets 1.
  if (a == 0) return QqnkFrac::one();
  if (R.is_zero()) return std::unexpected(QHolonomicError::not_q("term vanishes identically"));
  auto Rs = QqnkFrac::shift_n(R, a);
  if (!Rs) return std::unexpected(or_stop(shift_overflow()));
  auto Q = QqnkFrac::div(*Rs, R);
  if (!Q) return std::unexpected(or_stop(QHolonomicError::not_q("term vanishes identically")));
  if (auto e = stop_check()) return std::unexpected(std::move(*e));
  auto w = uni_pow(wn, a);
  if (!w) {
    if (auto s = stop_check()) return std::unexpected(std::move(*s));
    return std::unexpected(QHolonomicError::not_q("w^n has a zero base"));
  }
  QqnkFrac out = QqnkFrac::mul(*Q, lift(*w));
  if (!E.is_constant()) {
    const Rational ar(a, 1);
    // E(n+a, k) - E(n, k) = a*r1*k + 2*a*r2*n + a^2*r2 + a*r4. For E = n^2 and a = 2 this is 4*n +
    // 4.
    auto f = shift_form(ar * E.r[1], Rational(2, 1) * ar * E.r[2], ar * ar * E.r[2] + ar * E.r[4], "n");
    if (!f) return std::unexpected(std::move(f.error()));
    auto m = QqnkFrac::monomial(f->n, f->k, f->c);
    if (!m) return std::unexpected(or_stop(linear_overflow()));
    out = QqnkFrac::mul(out, *m);
  }
  for (const QPochFactor& f : factors) {
    if (auto e = stop_check()) return std::unexpected(std::move(*e));
    int64_t su = 0, sv = 0;
    // a comes from the caller without a limit, so its products with the components are checked for
    // overflow.
    if (__builtin_mul_overflow(a, f.u.n, &su) || __builtin_mul_overflow(a, f.v.n, &sv))
      return std::unexpected(shift_overflow());
    auto P = pochhammer_shift_quotient(f, su, sv);
    if (!P) return P;
    auto Pp = QqnkFrac::pow_or_stop(*P, f.power);
    if (!Pp) return std::unexpected(stopped_error(Pp.error()));
    if (!*Pp) {
      if (auto e = stop_check()) return std::unexpected(std::move(*e));
      return std::unexpected(zero_factor());
    }
    out = QqnkFrac::mul(out, **Pp);
  }
  return out;
}

// --- values ------------------------------------------------------------------------

namespace {

std::optional<int64_t> form_at(const LinearForm& f, int64_t n0, int64_t k0) {
  int64_t a = 0, b = 0, r = 0;
  if (__builtin_mul_overflow(f.n, n0, &a) || __builtin_mul_overflow(f.k, k0, &b) || __builtin_add_overflow(a, b, &r) ||
      __builtin_add_overflow(r, f.c, &r))
    return std::nullopt;
  return r;
}

}  // namespace

// Empty both when a form overflows at the point and when q_pochhammer has no value there; a caller
// that must tell these apart has to test the sizes itself first.
std::optional<RatFn> qpochhammer_value(const QPochFactor& f, int64_t n0, int64_t k0) {
  auto u = form_at(f.u, n0, k0);
  auto v = form_at(f.v, n0, k0);
  if (!u || !v) return std::nullopt;
  qfield::QPochhammerValue p = qfield::q_pochhammer(*u, f.d, *v);
  if (!p.has_value()) return std::nullopt;
  return std::move(p.value);
}

// There are three outcomes: an error when the evaluation is refused or stopped, an empty optional
// when the term has no value at the point, as at a pole, and otherwise the value as a function of
// q.
std::expected<std::optional<RatFn>, QHolonomicError> qterm_value(const QTerm& t, int64_t n0, int64_t k0) {
  using Out = std::expected<std::optional<RatFn>, QHolonomicError>;
  const QHolonomicError too_big = QHolonomicError::unsupported(fmt::format(
      "evaluating the summand at (n, k) = ({}, {}) needs a power of q beyond the limit |e| <= {}", n0, k0,
      qfield::kMaxDenseExponent));
  auto R = QqnkFrac::eval(t.R, n0, k0);
  if (!R) return Out(std::nullopt);
  if ((k0 > qfield::kMaxDenseExponent || k0 < -qfield::kMaxDenseExponent) ||
      (n0 > qfield::kMaxDenseExponent || n0 < -qfield::kMaxDenseExponent))
    return std::unexpected(too_big);
  // w^e for the k- and n-bases; a base of 1 needs no product. A longer
  // power than RatFn::pow multiplies out is refused, not taken for a pole.
  auto base_power = [&](const RatFn& w, int64_t e) -> std::expected<RatFn, QHolonomicError> {
    if (w == RatFn::one()) return w;
    auto p = RatFn::pow(w, e, ratfn::metered);
    if (p) return std::move(*p);
    if (auto s = stop_check()) return std::unexpected(std::move(*s));
    return std::unexpected(QHolonomicError::unsupported(
        fmt::format("evaluating the summand at (n, k) = ({}, {}) needs a power of its base beyond the limit |e| <= {}",
                    n0, k0, ratfn::kMaxPowExponent)));
  };
  auto wk = base_power(t.wk, k0);
  if (!wk) return std::unexpected(std::move(wk.error()));
  auto wn = base_power(t.wn, n0);
  if (!wn) return std::unexpected(std::move(wn.error()));
  RatFn acc = RatFn::mul(*R, RatFn::mul(*wk, *wn), ratfn::metered);
  // Integrality is needed at this point only: q^(k/2) has a value at k = 4 although its shift
  // quotient is refused.
  const Rational e = t.E.at(n0, k0);
  if (!e.is_integer())
    return std::unexpected(QHolonomicError::unsupported(
        fmt::format("the exponent of q at (n, k) = ({}, {}) is {}, not an integer", n0, k0, e.to_string())));
  if (!e.num().fits_i64()) return std::unexpected(too_big);
  auto qe = qfield::q_pow(e.num().to_i64());
  if (!qe) return std::unexpected(too_big);
  acc = RatFn::mul(acc, *qe, ratfn::metered);
  for (const QPochFactor& f : t.factors) {
    if (auto s = stop_check()) return std::unexpected(std::move(*s));
    auto u = form_at(f.u, n0, k0);
    auto v = form_at(f.v, n0, k0);
    if (!u || !v) return std::unexpected(too_big);
    int64_t dv = 0, top = 0;
    // The exponents in the product lie between u and u + d*v, so testing these two covers them
    // all. Excessive sizes are refused here so that an empty qpochhammer_value below can be read
    // as a missing value.
    if (__builtin_mul_overflow(f.d, *v, &dv) || __builtin_add_overflow(*u, dv, &top) ||
        !qfield::q_pow(top).has_value() || !qfield::q_pow(*u).has_value() || *v > qfield::kMaxPochhammerLength ||
        *v < -qfield::kMaxPochhammerLength)
      return std::unexpected(too_big);
    auto p = qpochhammer_value(f, n0, k0);
    if (!p) {
      if (auto s = stop_check()) return std::unexpected(std::move(*s));
      return Out(std::nullopt);
    }
    // A vanishing factor stays 0 under a positive power and is a pole under
    // a negative one.
    if (p->is_zero()) {
      if (f.power < 0) return Out(std::nullopt);
      if (f.power > 0) acc = RatFn::zero();
      // A power of 0 leaves acc as it was. The loop also goes on after acc became 0, since a later
      // factor may still be a pole, and then the term has no value at all.
      continue;
    }
    auto pp = RatFn::pow(*p, f.power, ratfn::metered);
    if (!pp) {
      if (auto s = stop_check()) return std::unexpected(std::move(*s));
      return Out(std::nullopt);
    }
    acc = RatFn::mul(acc, *pp, ratfn::metered);
  }
  return Out(std::move(acc));
}

// --- expressions -------------------------------------------------------------------

namespace {

// Writes (q^x)^i as q^(i*x), and as plain q^x for i = 1. Callers handle i = 0 themselves, so no
// q^(0*x) is built.
ExprId q_power(ExprPool& pool, ExprId q, ExprId x, int64_t i) {
  if (i == 1) return pool.pow(q, x);
  return pool.pow(q, pool.mul({pool.integer_i64(i), x}));
}

}  // namespace

// The index of a coefficient is its power of q^n, and zero coefficients are skipped: coefficients
// 1, 0, -1 give 1 + (-1)*q^(2*n). For the zero polynomial sum_of receives an empty list.
ExprId qn_poly_to_expr(ExprPool& pool, ExprId q, ExprId n, const QnkPoly& p) {
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    if (p.coeffs[i].is_zero()) continue;
    const ExprId c = ratfn::to_expr(pool, q, p.coeffs[i]);
    terms.push_back(i == 0 ? c : pool.mul({c, q_power(pool, q, n, static_cast<int64_t>(i))}));
  }
  return build::sum_of(std::move(terms), pool);
}

ExprId qn_frac_to_expr(ExprPool& pool, ExprId q, ExprId n, const QnkFrac& f) {
  const ExprId num = qn_poly_to_expr(pool, q, n, f.num);
  // A denominator of 1 is dropped; any other is written as a power of -1, so the result is a
  // product and not a separate division node.
  if (f.den == QnkPoly::one()) return num;
  return pool.mul({num, pool.pow(qn_poly_to_expr(pool, q, n, f.den), pool.integer_i64(-1))});
}

// The same layout one level up: powers of q^k, whose coefficients are themselves fractions in q^n
// and so may bring their own denominators into the sum.
ExprId qqnk_poly_to_expr(ExprPool& pool, ExprId q, ExprId n, ExprId k, const QqnkPoly& p) {
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    if (p.coeffs[i].is_zero()) continue;
    const ExprId c = qn_frac_to_expr(pool, q, n, p.coeffs[i]);
    terms.push_back(i == 0 ? c : pool.mul({c, q_power(pool, q, k, static_cast<int64_t>(i))}));
  }
  return build::sum_of(std::move(terms), pool);
}

ExprId qqnk_frac_to_expr(ExprPool& pool, ExprId q, ExprId n, ExprId k, const QqnkFrac& f) {
  const ExprId num = qqnk_poly_to_expr(pool, q, n, k, f.num);
  // The difference from 1 is tested for zero, which settles den = 1 by value.
  if (QqnkPoly::sub(f.den, QqnkPoly::one()).is_zero()) return num;
  return pool.mul({num, pool.pow(qqnk_poly_to_expr(pool, q, n, k, f.den), pool.integer_i64(-1))});
}

}  // namespace tessaryn::qzeil
