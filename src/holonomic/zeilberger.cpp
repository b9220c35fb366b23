#include "holonomic/zeilberger.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>

#include "budget/budget.h"
#include "elim/elim.h"
#include "holonomic/hyper_term.h"
#include "holonomic/shifts.h"
#include "kernel/walk.h"
#include "poly/int_gcd.h"
#include "poly/ratunipoly.h"

namespace tessaryn::zeilberger {

using namespace qfield;

namespace {

// What one order J needs, built once per search.
struct OrderData {
  std::vector<QnkFrac> ratios;  // F(n+i, k)/F(n, k), i = 0..J
  QnkPoly D;                    // common denominator of the ratios
  QnkPoly A, Bprev, C;          // Gosper's split: A(k), B(k-1), C(k)
  std::vector<QnkPoly> P;       // C(k) D(k) ratio_i
};

// Why a search ended early.
enum class Stop { None, Budget, Meter };

// The stop of the field arithmetic, which answers no error of its own: the
// meter's refusal, or a budget stop of the halted meter (its own refusal,
// or one pending on the thread, which halts it too). A budget stop carries
// the computation's first refusal.
struct MeterStop {
  Stop kind = Stop::None;
  std::optional<budget::BudgetError> refusal;
};

// The refusal pending on the thread. Called when one is pending, so the
// poll answers it without checking the budget.
std::optional<budget::BudgetError> pending_refusal() {
  if (budget::CheckResult pending = budget::poll(); !pending) return pending.error();
  return std::nullopt;
}

MeterStop meter_stop() {
  const auto& r = poly::FieldMeter::pending();
  if (r) {
    if (r->kind != poly::FieldRefusal::Kind::Budget) return {Stop::Meter, std::nullopt};
    // The meter recorded its refusal on the thread as it halted; the one
    // pending is that one or an earlier one.
    if (r->budget) budget::record_refusal(*r->budget);
    return {Stop::Budget, pending_refusal()};
  }
  // Without a refusal of its own the meter (on for the whole search) is
  // halted exactly when a refusal is pending on the thread.
  if (poly::FieldMeter::halted()) return {Stop::Budget, pending_refusal()};
  return {};
}

// A specialisation n = n0 at which the monic polynomial p keeps its degree
// and has no coefficient with a pole.
std::optional<std::vector<Rational>> specialize_full(const QnkPoly& p, uint64_t n0) {
  auto s = QnkPoly::specialize_n(p, n0);
  if (!s || static_cast<int64_t>(s->size()) != p.deg_k() + 1 || s->back().is_zero()) return std::nullopt;
  return s;
}

// The shifts h >= 0 at which gcd(A(k), B(k+h)) may be non-trivial over ℚ(n).
// A and B are monic in k, so every monic common factor over ℚ(n) has
// coefficients without poles where theirs have none (Gauss's lemma over the
// localised ring), and it survives any specialisation of n at which A and
// B keep their degrees: the shift set at such a point contains every true
// shift. Each candidate is confirmed by an exact gcd afterwards. Nothing
// when no such point is found or a factorisation was refused; the refusal
// when the budget stopped the shift search.
std::expected<std::optional<std::vector<uint64_t>>, budget::BudgetError> candidate_shifts(const QnkPoly& A,
                                                                                           const QnkPoly& B) {
  if (A.deg_k() < 1 || B.deg_k() < 1) return std::optional(std::vector<uint64_t>{});
  static constexpr uint64_t kPoints[] = {1000003, 1299709, 1500007, 2000003, 2750159, 3000017, 4256233, 5000011};
  for (uint64_t n0 : kPoints) {
    auto a = specialize_full(A, n0);
    auto b = a ? specialize_full(B, n0) : std::nullopt;
    if (!a || !b) continue;
    return integer_shifts(*a, *b, 0);
  }
  return std::optional<std::vector<uint64_t>>();
}

// p(k - 1) p(k - 2) ... p(k - h).
QnkPoly falling_shift_product(const QnkPoly& g, uint64_t h) {
  QnkPoly out = QnkPoly::one();
  for (uint64_t i = 1; i <= h; ++i) out = QnkPoly::mul(out, QnkPoly::shift_k(g, -static_cast<int64_t>(i)));
  return out;
}

std::expected<OrderData, HolonomicError> build_order(const HyperTerm& term, const QnkFrac& r, uint64_t J) {
  OrderData od;
  for (uint64_t i = 0; i <= J; ++i) {
    auto q = n_shift_quotient(term, static_cast<int64_t>(i));
    if (!q) return std::unexpected(std::move(q.error()));
    od.ratios.push_back(std::move(*q));
  }
  od.D = QnkPoly::one();
  for (const QnkFrac& q : od.ratios) od.D = QnkPoly::lcm(od.D, q.den);
  std::vector<QnkPoly> p;
  for (const QnkFrac& q : od.ratios) {
    auto pi = QnkPoly::exact_div(QnkPoly::mul(q.num, od.D), q.den);
    if (!pi) return std::unexpected(HolonomicError::search_exhausted("the common denominator of the n-shift quotients did not divide exactly"));
    p.push_back(std::move(*pi));
  }
  QnkPoly A = QnkPoly::mul(r.num, od.D);
  QnkPoly B = QnkPoly::mul(r.den, QnkPoly::shift_k(od.D, 1));
  auto lambda = RatFn::div(A.leading_coeff(), B.leading_coeff(), ratfn::metered);
  if (!lambda) return std::unexpected(HolonomicError::not_proper("term vanishes identically"));
  A = QnkPoly::monic(A);
  B = QnkPoly::monic(B);
  QnkPoly C = QnkPoly::one();
  auto hs = candidate_shifts(A, B);
  if (!hs) return std::unexpected(HolonomicError::stopped(hs.error()));
  if (!*hs)
    return std::unexpected(
        HolonomicError::search_exhausted("the shift set of the Gosper split could not be computed (factorisation refused)"));
  for (uint64_t h : **hs) {
    if (auto polled = budget::poll(); !polled) return std::unexpected(HolonomicError::stopped(polled.error()));
    const QnkPoly g = QnkPoly::gcd(A, QnkPoly::shift_k(B, static_cast<int64_t>(h)));
    if (g.deg_k() < 1) continue;
    auto a2 = QnkPoly::exact_div(A, g);
    auto b2 = QnkPoly::exact_div(B, QnkPoly::shift_k(g, -static_cast<int64_t>(h)));
    if (!a2 || !b2) continue;
    A = std::move(*a2);
    B = std::move(*b2);
    if (h > 0) C = QnkPoly::mul(C, falling_shift_product(g, h));
  }
  od.A = QnkPoly::scale(A, *lambda);
  od.Bprev = QnkPoly::shift_k(B, -1);
  od.C = C;
  od.P = scale_each(p, C);
  return od;
}

// The candidate of a solved probe, or nothing when its exact re-check fails.
struct Candidate {
  std::vector<RatUniPoly> a;
  QnkFrac R;
};

std::optional<Candidate> assemble(const OrderData& od, const QnkFrac& r, uint64_t J, uint64_t d,
                                  const std::vector<RatFn>& x) {
  std::vector<RatFn> a(x.begin() + static_cast<std::ptrdiff_t>(d + 1), x.end());
  a.push_back(RatFn::one());
  QnkPoly f;
  for (uint64_t j = 0; j <= d; ++j) f.coeffs.push_back(x[j]);
  f = QnkPoly::trim(std::move(f));
  const QnkFrac R0 = QnkFrac::normalize({QnkPoly::mul(od.Bprev, f), QnkPoly::mul(od.C, od.D)});
  std::vector<RatUniPoly> an = normalize_coefficients(a);
  const QnkFrac R = QnkFrac::normalize({QnkPoly::scale(R0.num, RatFn::from_poly(an[J])), R0.den});
  // Sum_i a_i ratio_i - (R(k+1) r - R) must vanish in ℚ(n)(k).
  QnkFrac E = QnkFrac::zero();
  for (uint64_t i = 0; i <= J; ++i) {
    if (an[i].empty()) continue;
    E = QnkFrac::add(E, QnkFrac::mul(QnkFrac::from_const(RatFn::from_poly(an[i])), od.ratios[i]));
  }
  E = QnkFrac::sub(E, QnkFrac::sub(QnkFrac::mul(QnkFrac::shift_k(R, 1), r), R));
  if (!E.is_zero()) return std::nullopt;
  return Candidate{std::move(an), R};
}

// The budget stop that meter_stop() saw, as the family's stop.
HolonomicError stopped_error(const MeterStop& s) {
  if (s.refusal) return HolonomicError::stopped(*s.refusal);
  // A meter's budget refusal that came without the refusal itself.
  return HolonomicError::search_exhausted("the search was stopped by the budget");
}

}  // namespace

QnkPoly k_power(uint64_t j) {
  QnkPoly p;
  p.coeffs.assign(j, RatFn::zero());
  p.coeffs.push_back(RatFn::one());
  return p;
}

std::vector<QnkPoly> scale_each(std::span<const QnkPoly> ps, const QnkPoly& m) {
  std::vector<QnkPoly> out;
  out.reserve(ps.size());
  for (const QnkPoly& p : ps) out.push_back(QnkPoly::mul(p, m));
  return out;
}

bool lower_order_unswept(uint64_t start, uint64_t end, std::span<const uint64_t> counters, uint64_t max_degree) {
  for (uint64_t j = start; j < end; ++j)
    if (j - 1 >= counters.size() || counters[j - 1] != max_degree + 1) return true;
  return false;
}

std::vector<std::pair<uint64_t, uint64_t>> probe_plan(const ZeilbergerOpts& opts) {
  std::vector<std::pair<uint64_t, uint64_t>> plan;
  const uint64_t T = opts.max_order, U = opts.max_degree;
  if (opts.minimal) {
    for (uint64_t J = 1; J <= T; ++J)
      for (uint64_t d = 0; d <= U; ++d) plan.emplace_back(J, d);
    return plan;
  }
  for (uint64_t c = 0; c <= 3 * (T - 1) + U; ++c)
    for (uint64_t J = 1; J <= T; ++J) {
      const uint64_t base = 3 * (J - 1);
      if (c >= base && c - base <= U) plan.emplace_back(J, c - base);
    }
  return plan;
}

namespace {

// ℚ(n) as the entry arithmetic of elim::gauss_jordan, polling the budget
// before each column and each row operation; `stop` is the refusal that
// stopped it.
struct RatFnField {
  std::optional<budget::BudgetError> stop;
  using Entry = RatFn;
  static bool is_zero(const RatFn& a) noexcept { return a.is_zero(); }
  static bool invert(const RatFn& a, RatFn& out) {
    auto r = RatFn::recip(a, ratfn::metered);
    if (!r) return false;
    out = std::move(*r);
    return true;
  }
  static void scale(RatFn& a, const RatFn& inv) { a = RatFn::mul(a, inv, ratfn::metered); }
  static void sub_mul(RatFn& a, const RatFn& f, const RatFn& p) {
    a = RatFn::sub(a, RatFn::mul(f, p, ratfn::metered), ratfn::metered);
  }
  bool stop_column() { return polled_stop(); }
  bool stop_row() { return polled_stop(); }

 private:
  bool polled_stop() {
    if (auto polled = budget::poll(); !polled) stop = polled.error();
    return stop.has_value();
  }
};

}  // namespace

std::expected<std::optional<std::vector<RatFn>>, budget::BudgetError> solve_linear_system(
    std::vector<std::vector<RatFn>> rows, std::vector<RatFn> rhs) {
  const std::size_t m = rows.size();
  const std::size_t cols = m == 0 ? 0 : rows[0].size();
  for (std::size_t l = 0; l < m; ++l) rows[l].push_back(std::move(rhs[l]));
  RatFnField field;
  std::vector<std::size_t> pivots;
  if (!elim::gauss_jordan(field, rows, cols, cols + 1, pivots)) {
    if (field.stop) return std::unexpected(*field.stop);
    return std::nullopt;
  }
  // The rows from the rank on are zero in every column: consistent when
  // their right-hand sides are zero too.
  for (std::size_t l = pivots.size(); l < m; ++l)
    if (!rows[l][cols].is_zero()) return std::nullopt;
  // Reduced row echelon form: the pivot variables read the right-hand
  // sides, the free ones stay 0.
  std::vector<RatFn> x(cols, RatFn::zero());
  for (std::size_t i = 0; i < pivots.size(); ++i) x[pivots[i]] = std::move(rows[i][cols]);
  return std::optional(std::move(x));
}

void clear_denominators(std::vector<RatUniPoly>& polys) {
  Integer L(1);
  for (const RatUniPoly& p : polys)
    for (const Rational& c : p) mpz_lcm(L.get(), L.get(), c.den_ptr());
  const Rational Lq(L);
  Integer G(0);
  for (RatUniPoly& p : polys)
    for (Rational& c : p) {
      c = c * Lq;
      mpz_gcd(G.get(), G.get(), c.num_ptr());
    }
  Rational scale(1, 1);
  if (mpz_cmp_ui(G.get(), 1) > 0) scale = Rational(Integer(1), G);
  for (auto it = polys.rbegin(); it != polys.rend(); ++it)
    if (!it->empty()) {
      if (it->back().sign() < 0) scale = -scale;
      break;
    }
  if (scale != Rational(1, 1))
    for (RatUniPoly& p : polys)
      for (Rational& c : p) c = c * scale;
}

std::vector<RatUniPoly> normalize_coefficients(std::span<const RatFn> a) {
  RatUniPoly L{Rational(1, 1)};
  for (const RatFn& x : a) {
    if (x.is_zero()) continue;
    const RatUniPoly g = ratfn::metered_gcd(L, x.den);
    auto q = qgcd::exact_div(x.den, g);
    L = q ? qgcd::mul(L, *q) : qgcd::mul(L, x.den);
  }
  std::vector<RatUniPoly> out;
  for (const RatFn& x : a) {
    if (x.is_zero()) {
      out.emplace_back();
      continue;
    }
    auto q = qgcd::exact_div(L, x.den);
    out.push_back(qgcd::mul(x.num, q ? *q : L));
  }
  clear_denominators(out);
  return out;
}

std::expected<ZeilbergerResult, HolonomicError> zeilberger(ExprId term, ExprId n, ExprId k, ExprPool& pool,
                                                          const ZeilbergerOpts& opts) {
  if (n == k)
    return std::unexpected(
        HolonomicError::invalid_input("the outer index n and the summation index k must be distinct symbols"));
  if (opts.max_order == 0 || opts.max_degree == 0)
    return std::unexpected(HolonomicError::invalid_input("max_order and max_degree must both be at least 1"));
  if (opts.max_degree >= kMaxProbes || opts.max_order > kMaxProbes / (opts.max_degree + 1))
    return std::unexpected(HolonomicError::invalid_input(
        fmt::format("max_order*(max_degree+1) must be at most {} probes (max_order = {}, max_degree = {})", kMaxProbes,
                    opts.max_order, opts.max_degree)));

  poly::FieldMeterScope meter;
  auto parsed = parse_term(term, n, k, pool);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  auto r = k_shift_quotient(*parsed);
  if (!r) return std::unexpected(std::move(r.error()));
  if (const MeterStop s = meter_stop(); s.kind == Stop::Budget) return std::unexpected(stopped_error(s));
  meter.clear();

  const auto plan = probe_plan(opts);
  std::vector<uint64_t> counters(opts.max_order, 0);
  std::vector<OrderData> orders;
  for (const auto& [J, d] : plan) {
    if (auto polled = budget::poll(); !polled) return std::unexpected(HolonomicError::stopped(polled.error()));
    poly::FieldMeter::count() = 0;
    ++counters[J - 1];
    while (orders.size() < J) {
      auto od = build_order(*parsed, *r, orders.size() + 1);
      const MeterStop s = meter_stop();
      if (s.kind == Stop::Budget) return std::unexpected(stopped_error(s));
      if (s.kind == Stop::Meter)
        return std::unexpected(HolonomicError::search_exhausted(fmt::format(
            "the exact gcds reached their work limit while the order-{} data was built", orders.size() + 1)));
      if (!od) return std::unexpected(std::move(od.error()));
      orders.push_back(std::move(*od));
    }
    const OrderData& od = orders[J - 1];
    // Columns: c_0..c_d, then a_0..a_{J-1}; right-hand side P_J.
    std::vector<QnkPoly> columns;
    for (uint64_t j = 0; j <= d; ++j) {
      const QnkPoly kj = k_power(j);
      columns.push_back(QnkPoly::sub(QnkPoly::mul(od.A, QnkPoly::shift_k(kj, 1)), QnkPoly::mul(od.Bprev, kj)));
    }
    for (uint64_t i = 0; i < J; ++i) columns.push_back(QnkPoly::neg(od.P[i]));
    int64_t M = 0;
    for (const QnkPoly& c : columns) M = std::max(M, c.deg_k());
    for (const QnkPoly& p : od.P) M = std::max(M, p.deg_k());
    std::vector<std::vector<RatFn>> rows(static_cast<std::size_t>(M + 1));
    std::vector<RatFn> rhs;
    for (int64_t row = 0; row <= M; ++row) {
      for (const QnkPoly& c : columns) rows[static_cast<std::size_t>(row)].push_back(c.coeff(static_cast<std::size_t>(row)));
      rhs.push_back(od.P[J].coeff(static_cast<std::size_t>(row)));
    }
    auto x = solve_linear_system(std::move(rows), std::move(rhs));
    MeterStop s = meter_stop();
    if (!x && s.kind != Stop::Meter) return std::unexpected(HolonomicError::stopped(x.error()));
    if (s.kind == Stop::None && *x) {
      auto cand = assemble(od, *r, J, d, **x);
      s = meter_stop();
      if (s.kind == Stop::None && cand) {
        ZeilbergerResult out;
        out.order = J;
        for (const RatUniPoly& a : cand->a) out.coeffs.push_back(qgcd::to_expr(a, n, pool));
        out.certificate = frac_to_expr(pool, n, k, cand->R);
        for (uint64_t c : counters) out.probes += c;
        out.order_is_minimal = !lower_order_unswept(1, J, counters, opts.max_degree);
        out.derivation.steps.push_back(RewriteStep{"zeilberger_certificate", term, out.certificate, {}});
        out.a = std::move(cand->a);
        out.R = std::move(cand->R);
        return out;
      }
    }
    if (s.kind == Stop::Budget) return std::unexpected(stopped_error(s));
    if (s.kind == Stop::Meter)
      return std::unexpected(HolonomicError::search_exhausted(
          fmt::format("the exact gcds reached their work limit at the probe of order {} and degree {}", J, d)));
  }
  return std::unexpected(HolonomicError::search_exhausted(
      fmt::format("no verified P-recursive relation of order <= {} with certificate degree <= {} in k was found for {}",
                  opts.max_order, opts.max_degree, to_plain_string(pool, term))));
}

}  // namespace tessaryn::zeilberger
