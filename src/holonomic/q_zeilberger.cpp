/*
 * Searches for a recurrence in n, sum_j A_j F(n + j, k) = G(n, k + 1) - G(n, k) with G = R F, by
 * trying pairs (order J, certificate degree D). For a given J the shift quotients of the term are
 * brought to a Gosper form, which turns the question into a linear system over Q(q)(N) for a
 * polynomial x(K) and the coefficients a_j. A solved system is cleared of denominators and
 * accepted only after the identity has been checked exactly. Budget stops end the search with an
 * error, while size ceilings give up one probe and are remembered for the final message.
 */
#include "holonomic/q_zeilberger.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "budget/budget.h"
#include "elim/elim.h"
#include "poly/int_gcd.h"
#include "simplify/engine.h"

namespace tessaryn::qzeil {
namespace {

using poly::FieldMeter;
using qfield::q_field_stop;

constexpr std::string_view kFieldCeilingLabel = "q-Zeilberger field-element ceiling";

// Saturates at the maximum, so a count too large for 64 bits still compares as above a ceiling
// instead of wrapping to a small number.
uint64_t sat_add(uint64_t a, uint64_t b) {
  uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<uint64_t>::max() : r;
}
uint64_t sat_mul(uint64_t a, uint64_t b) {
  uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<uint64_t>::max() : r;
}

// Saves the field meter's state, switches it on with count 0 and no gathered
// work and clears the q-field stop record; puts everything back on every
// exit.
class GuardScope {
 public:
  // The work gathered so far is dropped too, so that ticks of earlier callers do not count towards
  // this search's ceiling.
  GuardScope() : saved_count_(poly::FieldMeter::count()), saved_pending_(poly::FieldMeter::pending()) {
    poly::FieldMeter::count() = 0;
    poly::FieldMeter::pending().reset();
    poly::FieldMeter::reset_work();
    q_field_stop() = {};
  }
  ~GuardScope() {
    poly::FieldMeter::count() = saved_count_;
    poly::FieldMeter::pending() = saved_pending_;
    q_field_stop() = {};
  }
  GuardScope(const GuardScope&) = delete;
  GuardScope& operator=(const GuardScope&) = delete;

 private:
  std::optional<uint64_t> saved_count_;
  std::optional<poly::FieldRefusal> saved_pending_;
};

// A size or tick stop recorded during the current probe.
bool size_or_tick_stop() {
  return q_field_stop().size.has_value() ||
         (poly::FieldMeter::pending() && poly::FieldMeter::pending()->kind != poly::FieldRefusal::Kind::Budget);
}

// Call it only after stop_check has looked at the records, since a pending budget refusal would be
// erased here as well.
void clear_records() {
  q_field_stop() = {};
  poly::FieldMeter::pending().reset();
}

// K^i as a dense polynomial with i + 1 coefficients, lowest power first: i = 2 gives 0, 0, 1.
QqnkPoly k_power(uint64_t i) {
  QqnkPoly p;
  p.coeffs.assign(i + 1, QnkFrac::zero());
  p.coeffs.back() = QnkFrac::one();
  return p;
}

// Everything that depends on the order J but not on the degree D, so it is built once per order.
// If usable stays false, the probes of that order are passed over without an error.
struct OrderData {
  bool usable = false;
  std::vector<QqnkFrac> s;  // F(n + j, k)/F(n, k)
  // Common denominator in K of all the quotients s_j; it returns in the denominator of the
  // certificate.
  QqnkPoly L;
  QqnkPoly a, b_prev, c;  // a'(K), b'(K/q), c(K)
  // P_j = c s_j L for j = 0 .. J, the polynomials whose combination sum_j a_j P_j the Gosper
  // equation must reach.
  std::vector<QqnkPoly> P;
};

// Writes s_j = p_j / L and splits the K-quotient of F / L as a'(K)/b'(K) * c(qK)/c(K). The unknown
// a_j appear only in sum_j a_j p_j, so this splitting serves every choice of them. Errors are
// budget stops or a failed shift quotient; other failures return the data with usable still false.
std::expected<OrderData, QHolonomicError> build_order(const QTerm& F, const QqnkFrac& r, uint64_t J) {
  OrderData od;
  for (uint64_t j = 0; j <= J; ++j) {
    auto s = F.shift_n_quotient(static_cast<int64_t>(j));
    if (!s) return std::unexpected(std::move(s.error()));
    od.s.push_back(std::move(*s));
  }
  QqnkPoly L = QqnkPoly::one();
  for (const QqnkFrac& s : od.s) {
    if (auto e = stop_check()) return std::unexpected(std::move(*e));
    L = QqnkPoly::lcm(L, s.den);
  }
  if (auto e = stop_check()) return std::unexpected(std::move(*e));
  if (L.is_zero()) return od;
  auto p = qfield::clear_q_denominators_by(L, od.s);
  if (!p) return od;
  // F(n, k)/L(K) has the shift quotient r(K) L(K)/L(qK), so L goes to the numerator and L(qK) to
  // the denominator.
  QqnkPoly a = QqnkPoly::mul(r.num, L);
  auto Lq = QqnkPoly::shift_k(L, 1);
  if (!Lq) return od;
  QqnkPoly b = QqnkPoly::mul(r.den, *Lq);
  QqnkPoly c = QqnkPoly::one();
  if (!a.is_zero() && !b.is_zero()) {
    const QnkFrac u = a.leading_coeff(), v = b.leading_coeff();
    // The leading coefficients are taken out before the gcd scan and their quotient rho is
    // multiplied back into a afterwards, so a/b as a whole is unchanged.
    auto rho = QnkFrac::div(u, v);
    auto ui = qfield::recip(u), vi = qfield::recip(v);
    if (!rho || !ui || !vi) return od;
    a = QqnkPoly::scale(a, *ui);
    b = QqnkPoly::scale(b, *vi);
    // Shifts 0 .. bound - 1 are tried; degrees 2 and 3 give bound 22, hence shifts 0 to 21.
    const int64_t bound = std::max<int64_t>(a.deg() + b.deg(), 1) + 17;
    for (int64_t j = 0; j < bound; ++j) {
      if (auto e = stop_check()) return std::unexpected(std::move(*e));
      auto bj = QqnkPoly::shift_k(b, j);
      if (!bj) break;
      QqnkPoly g = QqnkPoly::gcd(a, *bj);
      if (g.deg() < 1) continue;
      // g divides b(q^j K), so the factor to remove from b itself is g(q^-j K).
      auto gb = QqnkPoly::shift_k(g, -j);
      if (!gb) continue;
      auto an = QqnkPoly::exact_div(a, g);
      auto bn = an ? QqnkPoly::exact_div(b, *gb) : std::nullopt;
      if (!an || !bn) continue;
      a = std::move(*an);
      b = std::move(*bn);
      // Removing g(K) from a and g(q^-j K) from b leaves the quotient g(K)/g(q^-j K), which equals
      // c(qK)/c(K) for c = prod_{i=1..j} g(q^-i K). For j = 2 that is c = g(K/q) g(K/q^2); for j =
      // 0 the factors cancel and c is unchanged.
      for (int64_t i = 1; i <= j; ++i) {
        auto gi = QqnkPoly::shift_k(g, -i);
        if (!gi) return od;
        c = QqnkPoly::mul(c, *gi);
      }
      // a and b have changed, so smaller shifts are looked at again; the increment makes j 0. The
      // scan ends because each removal lowers the degree of a by at least 1.
      j = -1;  // restart the scan
    }
    a = QqnkPoly::scale(a, *rho);
  }
  // The Gosper equation a'(K) x(qK) - b'(K/q) x(K) = sum_j a_j P_j(K) needs b' at K/q.
  auto bp = QqnkPoly::shift_k(b, -1);
  if (!bp) return od;
  od.L = std::move(L);
  od.a = std::move(a);
  od.b_prev = std::move(*bp);
  // Must come before c is moved into od on the next statement.
  for (QqnkPoly& pj : *p) od.P.push_back(QqnkPoly::mul(c, pj));
  od.c = std::move(c);
  od.usable = true;
  return od;
}

// NoSolution and Refused both let the search go on; Refused also records that the bounds were not
// fully explored.
enum class ProbeEnd { NoSolution, Refused, Solved };

struct ProbeResult {
  ProbeEnd end = ProbeEnd::NoSolution;
  std::vector<QnkFrac> x;  // x_0 .. x_D, a_0 .. a_{J-1}
};

// The rows over Q(q)(N) and their right-hand sides as the matrix of the
// one elimination sweep (elim::eliminate). Every entry update is an
// operation in Q(q)(N) whose cost grows with the entries: the budget is
// polled before each one, and an entry past the size ceiling refuses the
// probe. A stop inside a row update is kept and ends the sweep at its next
// poll (the rows are then of no use).
struct ProbeRows {
  // References to the caller's data: the sweep works in place and solve reads the reduced rows
  // afterwards.
  std::vector<std::vector<QnkFrac>>& a;
  std::vector<QnkFrac>& rhs;
  std::size_t cols;
  QnkFrac inv = QnkFrac::zero();
  std::optional<QHolonomicError> error;  // a budget stop
  bool refused = false;                  // a size ceiling
  bool no_inverse = false;               // a pivot without an inverse

  ProbeRows(std::vector<std::vector<QnkFrac>>& rows_, std::vector<QnkFrac>& rhs_, std::size_t cols_)
      : a(rows_), rhs(rhs_), cols(cols_) {}

  bool ended() const { return error || refused; }
  std::size_t rows() const { return a.size(); }
  bool is_zero(std::size_t i, std::size_t l) const { return a[i][l].is_zero(); }
  void swap_rows(std::size_t p, std::size_t r, std::size_t) {
    std::swap(a[p], a[r]);
    std::swap(rhs[p], rhs[r]);
  }
  // Scales row r so that its entry in column l becomes 1. The inverse is computed before the loop
  // because the loop overwrites that entry. A false return leaves the row half scaled, so the
  // system must then be dropped.
  bool pivot(std::size_t r, std::size_t l) {
    auto q = qfield::recip(a[r][l]);
    if (!q) {
      no_inverse = true;
      return false;
    }
    inv = std::move(*q);
    for (std::size_t c = l; c < cols; ++c) {
      if (a[r][c].is_zero()) continue;
      if ((error = stop_check())) return false;
      a[r][c] = QnkFrac::mul(a[r][c], inv);
    }
    rhs[r] = QnkFrac::mul(rhs[r], inv);
    return true;
  }
  // Subtracts f times pivot row r from row b, which needs a 1 at a[r][l]. With pivot row 1, 2 | 5
  // and row b 3, 7 | 16, f is 3 and row b becomes 0, 1 | 1.
  void clear(std::size_t b, std::size_t r, std::size_t l) {
    // A copy, because the first step of the loop, c = l, sets a[b][l] to zero while f is still
    // needed.
    const QnkFrac f = a[b][l];
    for (std::size_t c = l; c < cols; ++c) {
      if (a[r][c].is_zero()) continue;
      if (c != l && (error = stop_check())) return;
      a[b][c] = QnkFrac::sub(a[b][c], QnkFrac::mul(f, a[r][c]));
      if (qfield::q_size(a[b][c]) > qfield::kMaxFieldElementTerms) {
        refused = true;
        return;
      }
    }
    rhs[b] = QnkFrac::sub(rhs[b], QnkFrac::mul(f, rhs[r]));
  }
  bool stop_column() const { return ended(); }
  // The budget is asked first: its refusal ends the whole search, whereas a size or tick stop only
  // refuses this probe.
  bool stop_row() {
    if (ended()) return true;
    if ((error = stop_check())) return true;
    refused = size_or_tick_stop();
    return refused;
  }
};

// Gauss–Jordan elimination over Q(q)(N).
std::expected<ProbeResult, QHolonomicError> solve(std::vector<std::vector<QnkFrac>> rows, std::vector<QnkFrac> rhs) {
  const std::size_t m = rows.size(), cols = m ? rows[0].size() : 0;
  ProbeRows sweep(rows, rhs, cols);
  std::vector<std::size_t> pivots;
  const elim::Outcome out = elim::eliminate(sweep, cols, elim::Sweep::reduce, &pivots);
  // The recorded stops are read before the outcome, since a sweep that was cut short says nothing
  // about whether a solution exists.
  if (sweep.error) return std::unexpected(std::move(*sweep.error));
  if (sweep.refused) return ProbeResult{ProbeEnd::Refused, {}};
  if (out != elim::Outcome::done) return ProbeResult{};
  const std::size_t prow = pivots.size();
  std::vector<std::size_t> pivot_col(m, cols);
  for (std::size_t r = 0; r < prow; ++r) pivot_col[r] = pivots[r];
  for (std::size_t r = 0; r < m; ++r) {
    bool zero_row = true;
    for (const QnkFrac& e : rows[r]) zero_row = zero_row && e.is_zero();
    // A row 0 = nonzero makes the system inconsistent, so no x and a_j exist for this J and D.
    if (zero_row && !rhs[r].is_zero()) return ProbeResult{};
  }
  // Reduced rows: each pivot row reads x_p + sum_{c > p, free} e_c x_c = rhs, free unknowns 0.
  std::vector<QnkFrac> x(cols, QnkFrac::zero());
  // Runs from the last pivot row upwards so that each x[c] to the right is already known. Rows 1,
  // 0, 2 | 5 and 0, 1, 3 | 7 have pivots 0 and 1; x_2 is free and stays 0, giving x_1 = 7 and x_0
  // = 5.
  for (std::size_t r = prow; r-- > 0;) {
    if (auto e = stop_check()) return std::unexpected(std::move(*e));
    const std::size_t p = pivot_col[r];
    QnkFrac acc = rhs[r];
    for (std::size_t c = p + 1; c < cols; ++c) {
      if (rows[r][c].is_zero() || x[c].is_zero()) continue;
      if (auto e = stop_check()) return std::unexpected(std::move(*e));
      acc = QnkFrac::sub(acc, QnkFrac::mul(rows[r][c], x[c]));
    }
    auto v = QnkFrac::div(acc, rows[r][p]);
    if (!v) return ProbeResult{};
    x[p] = std::move(*v);
  }
  return ProbeResult{ProbeEnd::Solved, std::move(x)};
}

std::string exhausted_text(const QZeilbergerOpts& opts, bool refused) {
  std::string note;
  if (refused)
    note = fmt::format(
        " (at least one (order, degree) combination within these bounds was refused by this module's resource "
        "ceilings rather than attempted — MAX_SYSTEM_CELLS = {} equations x unknowns for any single probe, "
        "MAX_CUMULATIVE_SYSTEM_CELLS = {} across the whole search, MAX_FIELD_ELEMENT_TERMS = {} rational numbers in "
        "any one coefficient of the linear system; so this is NOT a statement that no q-recurrence exists within "
        "these bounds)",
        kMaxSystemCells, kMaxCumulativeSystemCells, qfield::kMaxFieldElementTerms);
  return fmt::format("no verified q-recurrence of order <= {} with certificate degree <= {} in q^k was found{}",
                     opts.max_order, opts.max_degree, note);
}

// Visits the schedule in order; `visit` returns false to stop.
template <class Visit>
void for_each_probe(const QZeilbergerOpts& opts, Visit&& visit) {
  if (opts.minimal) {
    // J != 0 ends the loop if J wraps round after the largest 64-bit value.
    for (uint64_t J = 1; J <= opts.max_order && J != 0; ++J)
      for (uint64_t D = 0; D <= opts.max_degree; ++D) {
        if (!visit(J, D)) return;
        if (D == std::numeric_limits<uint64_t>::max()) break;
      }
    return;
  }
  // The weight of the last pair: max_order 2 and max_degree 4 give 3 + 4 = 7, reached by (2, 4).
  const uint64_t last = sat_add(sat_mul(3, opts.max_order - 1), opts.max_degree);
  for (uint64_t w = 0;; ++w) {
    for (uint64_t J = 1; J <= opts.max_order; ++J) {
      const uint64_t base = sat_mul(3, J - 1);
      if (base > w) break;
      const uint64_t D = w - base;
      if (D <= opts.max_degree && !visit(J, D)) return;
      if (J == std::numeric_limits<uint64_t>::max()) break;
    }
    if (w >= last) return;
  }
}

// The lcm of the denominators of the coefficients, as a RatFn polynomial;
// the refusal when the budget stopped it (polled before each coefficient).
std::expected<RatFn, budget::BudgetError> q_denominator_lcm(const std::vector<QnkPoly>& A) {
  RatFn lam = RatFn::one();
  for (const QnkPoly& p : A)
    for (const RatFn& c : p.coeffs) {
      if (c.is_zero()) continue;
      if (auto polled = budget::poll(); !polled) return std::unexpected(polled.error());
      const RatUniPoly g = ratfn::metered_gcd(lam.num, c.den);
      auto part = RatFn::div(RatFn::from_poly_normalized(c.den), RatFn::from_poly_normalized(g), ratfn::metered);
      if (part) lam = RatFn::mul(lam, *part, ratfn::metered);
    }
  return lam;
}

}  // namespace

// Lists the first `limit` pairs using the same schedule as search, without doing any algebra.
std::vector<std::pair<uint64_t, uint64_t>> q_probe_plan(const QZeilbergerOpts& opts, uint64_t limit) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for_each_probe(opts, [&](uint64_t J, uint64_t D) {
    if (out.size() >= limit) return false;
    out.emplace_back(J, D);
    return true;
  });
  return out;
}

std::expected<QZeilbergerSolution, QHolonomicError> search(const QTerm& F, ExprId q, ExprId n, ExprId k,
                                                           ExprPool& pool, const QZeilbergerOpts& opts) {
  if (opts.max_order == 0 || opts.max_degree == 0)
    return std::unexpected(QHolonomicError::invalid("max_order and max_degree must both be at least 1"));
  // Must stand before the first field operation, so that all work below is metered from 0; its
  // destructor covers every return.
  GuardScope guard;
  if (auto e = stop_check()) return std::unexpected(std::move(*e));
  auto r = F.shift_k_quotient();
  if (!r) return std::unexpected(std::move(r.error()));

  std::vector<OrderData> orders;
  std::vector<uint64_t> counters;
  uint64_t cumulative = 0;
  bool refused = false;
  std::optional<QHolonomicError> error;
  std::optional<QZeilbergerSolution> found;

  // In the visitor, false ends the search and true moves to the next pair. The comma returns store
  // the error or the refusal flag first and then yield that bool.
  for_each_probe(opts, [&](uint64_t J, uint64_t D) -> bool {
    // Has to precede clear_records, which would otherwise wipe a pending budget refusal.
    if (auto e = stop_check()) return error = std::move(*e), false;
    // The tick ceiling ends the search as exhausted with the resource note, not as an error.
    if (poly::FieldMeter::count() && *poly::FieldMeter::count() > kMaxGuardTicks) return refused = true, false;
    if (counters.size() < J) counters.resize(J, 0);
    // Counted on entry, whatever the outcome; the totals feed the probe count and the minimality
    // flag.
    ++counters[J - 1];
    clear_records();
    // Fills the cache in order, so orders[J - 1] belongs to order J.
    while (orders.size() < J) {
      auto od = build_order(F, *r, orders.size() + 1);
      if (!od) return error = std::move(od.error()), false;
      orders.push_back(std::move(*od));
    }
    const OrderData& od = orders[J - 1];
    if (!od.usable) return true;
    // Columns x_0..x_D: a'(K) (qK)^i - b'(K/q) K^i; then -P_0 .. -P_{J-1}; rhs P_J.
    std::vector<QqnkPoly> columns;
    for (uint64_t i = 0; i <= D; ++i) {
      if (auto e = stop_check()) return error = std::move(*e), false;
      auto qi = qfield::q_pow(static_cast<int64_t>(i));
      if (!qi) return refused = true, true;
      const QqnkPoly ki = k_power(i);
      // K^i in x contributes q^i K^i to x(qK), hence the factor q^i on the a' side only.
      columns.push_back(QqnkPoly::sub(QqnkPoly::mul(od.a, QqnkPoly::scale(ki, QnkFrac::from_const(*qi))),
                                      QqnkPoly::mul(od.b_prev, ki)));
    }
    // a_J is fixed to 1, so P_J stays on the right and only P_0 .. P_{J-1} become columns. This
    // also rules out the zero solution.
    for (uint64_t j = 0; j < J; ++j) columns.push_back(QqnkPoly::neg(od.P[j]));
    int64_t top = -1;
    for (const QqnkPoly& c : columns) top = std::max(top, c.deg());
    for (const QqnkPoly& p : od.P) top = std::max(top, p.deg());
    // One equation for each power of K up to the highest degree, and at least one. Top degree 4
    // with J = 2 and D = 3 gives 5 equations in 6 unknowns, 30 cells.
    const uint64_t E = static_cast<uint64_t>(top + 1 < 1 ? 1 : top + 1);
    const uint64_t U = sat_add(sat_add(J, D), 1);
    const uint64_t cells = sat_mul(E, U);
    // Checked before the matrix is built; a probe turned away here adds nothing to the cumulative
    // count, so smaller ones can still run.
    if (cells > kMaxSystemCells || sat_add(cumulative, cells) > kMaxCumulativeSystemCells) return refused = true, true;
    std::vector<std::vector<QnkFrac>> rows(E);
    std::vector<QnkFrac> rhs;
    for (uint64_t row = 0; row < E; ++row) {
      for (const QqnkPoly& c : columns) rows[row].push_back(c.coeff(row));
      rhs.push_back(od.P[J].coeff(row));
    }
    auto sol = solve(std::move(rows), std::move(rhs));
    // Charged before the outcome is looked at, so probes without a solution use up the total as
    // well.
    cumulative = sat_add(cumulative, cells);
    if (!sol) return error = std::move(sol.error()), false;
    if (sol->end == ProbeEnd::Refused) return refused = true, true;
    if (sol->end == ProbeEnd::NoSolution) return true;
    // The certificate and the coefficients.
    QqnkPoly x;
    x.coeffs.assign(sol->x.begin(), sol->x.begin() + static_cast<std::ptrdiff_t>(D + 1));
    x = QqnkPoly::trim(std::move(x));
    std::vector<QnkFrac> a(sol->x.begin() + static_cast<std::ptrdiff_t>(D + 1), sol->x.end());
    a.push_back(QnkFrac::one());
    // G = b'(K/q) x(K)/(c L) F, because c sum_j a_j p_j cancels between the Gosper solution and
    // the summand.
    QqnkFrac R = QqnkFrac::normalize(QqnkFrac{QqnkPoly::mul(od.b_prev, x), QqnkPoly::mul(od.c, od.L)});
    if (auto e = stop_check()) return error = std::move(*e), false;
    // Common denominator of the a_j in Q(q)(N).
    QnkPoly La = QnkPoly::one();
    for (const QnkFrac& aj : a) {
      if (aj.is_zero()) continue;
      if (auto e = stop_check()) return error = std::move(*e), false;
      La = QnkPoly::lcm(La, aj.den);
    }
    std::vector<QnkPoly> A;
    for (const QnkFrac& aj : a) {
      if (auto e = stop_check()) return error = std::move(*e), false;
      QnkFrac t = QnkFrac::mul(aj, QnkFrac::from_poly(La));
      // If the denominator left after multiplying by La is free of N, its constant is divided into
      // the numerator so that A_j equals a_j La exactly.
      if (t.den.deg_k() == 0 && !t.den.coeffs.empty()) {
        auto ci = RatFn::recip(t.den.coeffs[0], ratfn::metered);
        A.push_back(ci ? QnkPoly::scale(t.num, *ci) : t.num);
      } else {
        A.push_back(t.num);
      }
    }
    if (A.back().is_zero()) return true;
    // The identity is linear in the A_j and R together, so R must take the same factor La as the
    // coefficients, and below the same lam.
    R = QqnkFrac::mul(R, QqnkFrac::from_coeff(QnkFrac::from_poly(La)));
    const auto lcm = q_denominator_lcm(A);
    if (!lcm) return error = stopped_error(lcm.error()), false;
    const RatFn& lam = *lcm;
    if (auto e = stop_check()) return error = std::move(*e), false;
    // lam clears the denominators in q, after which the coefficients are polynomials in both q^n
    // and q.
    for (QnkPoly& p : A) p = QnkPoly::scale(p, lam);
    R = QqnkFrac::mul(R, QqnkFrac::from_coeff(QnkFrac::from_const(lam)));
    if (auto e = stop_check()) return error = std::move(*e), false;
    if (size_or_tick_stop()) return refused = true, true;
    // Exact verification: sum_j A_j s_j == R(qK) r - R.
    QqnkFrac S = QqnkFrac::zero();
    // Both sides are divided by F(n, k), which leaves an identity between rational functions in K
    // over Q(q)(N).
    for (uint64_t j = 0; j <= J; ++j) {
      if (auto e = stop_check()) return error = std::move(*e), false;
      S = QqnkFrac::add(S, QqnkFrac::mul(QqnkFrac::from_coeff(QnkFrac::from_poly(A[j])), od.s[j]));
    }
    auto Rq = QqnkFrac::shift_k(R, 1);
    if (!Rq) return true;
    const QqnkFrac T = QqnkFrac::sub(QqnkFrac::mul(*Rq, *r), R);
    if (auto e = stop_check()) return error = std::move(*e), false;
    const bool identity = QqnkFrac::sub(S, T).is_zero();
    // A stop during the check abandons its values: never accept them.
    if (auto e = stop_check()) return error = std::move(*e), false;
    if (!identity) {
      // A mismatch while a size or tick stop is recorded may come from abandoned arithmetic, so it
      // counts as a refusal.
      if (size_or_tick_stop()) refused = true;
      return true;
    }
    QZeilbergerSolution out;
    out.order = J;
    rules::CheckedSimplifier simplified(pool);
    // The expressions are built from A and R before these are moved into the result.
    for (const QnkPoly& p : A) out.coeffs.push_back(simplified(qn_poly_to_expr(pool, q, n, p)));
    out.certificate = simplified(qqnk_frac_to_expr(pool, q, n, k, R));
    // A stop inside the simplifier discards the solution, even though the identity has been
    // verified.
    if (simplified.stop()) return error = QHolonomicError::stopped(*simplified.stop()), false;
    out.A = std::move(A);
    out.R = std::move(R);
    out.order_is_minimal = true;
    // The flag stays true only if each lower order has had all its degrees 0 .. max_degree
    // entered. With max_degree 3, a solution of order 2 needs a count of 4 for order 1; order 1
    // itself is minimal at once.
    for (uint64_t i = 1; i < J; ++i)
      if (i > counters.size() || counters[i - 1] != opts.max_degree + 1) out.order_is_minimal = false;
    found = std::move(out);
    return false;
  });
  uint64_t probes = 0;
  for (uint64_t c : counters) probes = sat_add(probes, c);
  if (error) return std::unexpected(std::move(*error));
  if (found) {
    found->probes = probes;
    return std::move(*found);
  }
  return std::unexpected(QHolonomicError::exhausted(exhausted_text(opts, refused)));
}

}  // namespace tessaryn::qzeil
