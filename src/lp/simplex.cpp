// The two-phase exact simplex (see simplex.h).
#include "lp/simplex.h"

#include <gmp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "base/panic.h"
#include "budget/budget.h"
#include "flint/fmpq_bridge.h"

namespace tessaryn::lp {
namespace {

uint64_t sat_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}
uint64_t sat_mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}

// 50·m·(k + 1) + 200,000, saturating.
uint64_t iteration_cap(uint64_t m, uint64_t k) { return sat_add(sat_mul(sat_mul(50, m), sat_add(k, 1)), 200000); }

// Eliminates column j from `row` with the (already normalised) pivot row,
// touching only the pivot row's non-zero columns.
void eliminate(std::vector<Rational>& row, const std::vector<Rational>& prow, const std::vector<uint64_t>& nz,
               uint64_t j, mpq_t tmp, mpq_t factor) {
  if (row[j].is_zero()) return;
  mpq_set(factor, row[j].get());
  for (uint64_t c : nz) {
    mpq_mul(tmp, factor, prow[c].get());
    mpq_sub(row[c].get(), row[c].get(), tmp);
  }
}

// Pivot on (r, j), also updating the extra row `costs` (the reduced costs,
// with the negated objective value as its last entry).
void pivot_with_costs(Tableau& rows, std::vector<uint64_t>& basis, uint64_t r, uint64_t j,
                      std::vector<Rational>* costs) {
  std::vector<Rational>& prow = rows[r];
  if (prow[j].is_zero()) panic("simplex pivot on a zero entry");
  mpq_t inv, tmp, factor;
  mpq_init(inv);
  mpq_init(tmp);
  mpq_init(factor);
  mpq_inv(inv, prow[j].get());
  std::vector<uint64_t> nz;
  for (uint64_t c = 0; c < prow.size(); ++c) {
    if (prow[c].is_zero()) continue;
    mpq_mul(prow[c].get(), prow[c].get(), inv);
    nz.push_back(c);
  }
  for (uint64_t i = 0; i < rows.size(); ++i)
    if (i != r) eliminate(rows[i], prow, nz, j, tmp, factor);
  if (costs != nullptr) eliminate(*costs, prow, nz, j, tmp, factor);
  basis[r] = j;
  mpq_clear(inv);
  mpq_clear(tmp);
  mpq_clear(factor);
}

// --- the guided path ---------------------------------------------------------
//
// An extended-precision run of the two phases proposes an optimal basis;
// the basis is then certified exactly: x_B = B⁻¹b ≥ 0 and every reduced
// cost c_j − yᵀA_j ≥ 0 with Bᵀy = c_B, solved by FLINT in exact rationals.
// A certified basis is optimal, whatever rounding led to it. When no basis
// is proposed or the proposal fails its certificate, the exact simplex
// decides from the start.

using Real = __float128;
Real rabs(Real x) { return x < 0 ? -x : x; }
bool rfinite(Real x) { return x == x && rabs(x) < static_cast<Real>(1e300); }
using RealRows = std::vector<std::vector<Real>>;
enum class FloatStatus { Optimal, Unbounded, Failed, Stopped };
// The outcome Stopped carrying the refusal.
LpOutcome stopped_outcome(budget::BudgetError stop) { return LpOutcome{LpOutcome::Kind::Stopped, {}, std::move(stop)}; }
constexpr Real kTol = static_cast<Real>(1e-20);

void float_pivot(RealRows& t, std::vector<uint64_t>& basis, std::vector<Real>& red, uint64_t r, uint64_t j) {
  std::vector<Real>& prow = t[r];
  const Real inv = static_cast<Real>(1) / prow[j];
  for (Real& x : prow) x *= inv;
  prow[j] = static_cast<Real>(1);
  const auto elim = [&](std::vector<Real>& row) {
    const Real f = row[j];
    if (f == static_cast<Real>(0)) return;
    for (std::size_t c = 0; c < row.size(); ++c)
      if (prow[c] != static_cast<Real>(0)) row[c] -= f * prow[c];
    row[j] = static_cast<Real>(0);
  };
  for (uint64_t i = 0; i < t.size(); ++i)
    if (i != r) elim(t[i]);
  elim(red);
  basis[r] = j;
}

// The largest-reduced-cost rule, falling back to Bland's rule while pivots
// are degenerate; k columns, the right-hand side last.
// A column whose ratio test finds no row is set aside until the next pivot
// (in a programme known to be bounded it is rounding noise).
FloatStatus float_iterate(RealRows& t, std::vector<uint64_t>& basis, const std::vector<Real>& cost, uint64_t k,
                          bool bounded, std::optional<budget::BudgetError>& stop, bool bland = false) {
  const uint64_t m = t.size();
  std::vector<Real> red(k + 1, static_cast<Real>(0));
  for (uint64_t c = 0; c < k && c < cost.size(); ++c) red[c] = cost[c];
  for (uint64_t i = 0; i < m; ++i) {
    const Real cb = basis[i] < cost.size() ? cost[basis[i]] : static_cast<Real>(0);
    if (cb == static_cast<Real>(0)) continue;
    for (uint64_t c = 0; c <= k; ++c) red[c] -= cb * t[i][c];
  }
  const uint64_t cap = iteration_cap(m, k);
  bool degenerate = false;
  std::vector<bool> aside(k, false);
  bool any_aside = false;
  for (uint64_t it = 0;; ++it) {
    uint64_t enter = k;
    for (uint64_t c = 0; c < k; ++c) {
      if (red[c] >= -kTol || aside[c]) continue;
      if (enter == k || (!degenerate && !bland && red[c] < red[enter])) enter = c;
      if (degenerate || bland) break;
    }
    if (enter == k) return any_aside && !bounded ? FloatStatus::Unbounded : FloatStatus::Optimal;
    if (it >= cap) return FloatStatus::Failed;
    if ((it & 15) == 0)
      if (auto s = budget::poll(); !s) return stop = s.error(), FloatStatus::Stopped;
    uint64_t leave = m;
    Real best = static_cast<Real>(0);
    for (uint64_t i = 0; i < m; ++i) {
      const Real a = t[i][enter];
      if (a <= kTol) continue;
      const Real ratio = (t[i][k] > 0 ? t[i][k] : static_cast<Real>(0)) / a;
      if (leave == m || ratio < best || (ratio == best && basis[i] < basis[leave])) {
        best = ratio;
        leave = i;
      }
    }
    if (leave == m) {
      aside[enter] = true;
      any_aside = true;
      continue;
    }
    if (any_aside) {
      std::fill(aside.begin(), aside.end(), false);
      any_aside = false;
    }
    degenerate = best <= kTol;
    float_pivot(t, basis, red, leave, enter);
  }
}

// Row, then column equilibration of the first v columns (the cost scaled
// with its columns, then by its largest entry): the optimal bases stay the
// same and the tolerances become relative.
bool equilibrate(RealRows& d, uint64_t v, std::vector<Real>& cost) {
  const uint64_t m = d.size();
  for (uint64_t i = 0; i < m; ++i) {
    Real scale = static_cast<Real>(0);
    for (uint64_t c = 0; c < v; ++c) scale = rabs(d[i][c]) > scale ? rabs(d[i][c]) : scale;
    if (scale > static_cast<Real>(0)) {
      for (uint64_t c = 0; c < v; ++c) d[i][c] /= scale;
      d[i][v] /= scale;
    }
  }
  for (uint64_t c = 0; c < v; ++c) {
    Real scale = static_cast<Real>(0);
    for (uint64_t i = 0; i < m; ++i) scale = rabs(d[i][c]) > scale ? rabs(d[i][c]) : scale;
    if (scale == static_cast<Real>(0)) continue;
    for (uint64_t i = 0; i < m; ++i) d[i][c] /= scale;
    cost[c] /= scale;
  }
  Real scale = static_cast<Real>(0);
  for (Real x : cost) scale = rabs(x) > scale ? rabs(x) : scale;
  if (scale > static_cast<Real>(0))
    for (Real& x : cost) x /= scale;
  for (Real x : cost)
    if (!rfinite(x)) return false;
  for (const auto& row : d)
    for (Real x : row)
      if (!rfinite(x)) return false;
  return true;
}

// The proposed optimal basis of the standard form (t's first v columns and
// its last entry), or none; `stop` holds the refusal of a budget stop.
std::optional<std::vector<uint64_t>> propose_basis(const Tableau& t, uint64_t n, uint64_t v,
                                                   const std::vector<Rational>& objective, bool bland,
                                                   std::optional<budget::BudgetError>& stop) {
  const uint64_t m = t.size();
  const uint64_t last = t[0].size() - 1;
  RealRows d(m, std::vector<Real>(v + 1));
  for (uint64_t i = 0; i < m; ++i) {
    for (uint64_t c = 0; c < v; ++c) d[i][c] = static_cast<Real>(mpq_get_d(t[i][c].get()));
    d[i][v] = static_cast<Real>(mpq_get_d(t[i][last].get()));
  }
  std::vector<Real> cost(v, static_cast<Real>(0));
  for (uint64_t j = 0; j < n && j < objective.size(); ++j) cost[j] = static_cast<Real>(mpq_get_d(objective[j].get()));
  if (!equilibrate(d, v, cost)) return std::nullopt;
  // Start from the slack of every row where it is +1 (a unit column); the
  // other rows get an artificial column (columns v, v + 1, …).
  std::vector<uint64_t> basis(m, UINT64_MAX);
  for (uint64_t c = n; c < v; ++c) {
    uint64_t row = m;
    bool unit = true;
    for (uint64_t i = 0; i < m && unit; ++i) {
      if (d[i][c] == static_cast<Real>(0)) continue;
      if (row != m || d[i][c] <= static_cast<Real>(0)) unit = false;
      row = i;
    }
    if (unit && row != m && basis[row] == UINT64_MAX) basis[row] = c;
  }
  uint64_t artificial = 0;
  for (uint64_t i = 0; i < m; ++i)
    if (basis[i] == UINT64_MAX) ++artificial;
  const uint64_t k1 = v + artificial;
  RealRows d1(m, std::vector<Real>(k1 + 1, static_cast<Real>(0)));
  std::vector<Real> cost1(k1, static_cast<Real>(0));
  uint64_t next = v;
  for (uint64_t i = 0; i < m; ++i) {
    for (uint64_t c = 0; c < v; ++c) d1[i][c] = d[i][c];
    d1[i][k1] = d[i][v];
    // A unit slack column is already in the tableau's normal form.
    if (basis[i] == UINT64_MAX) {
      d1[i][next] = static_cast<Real>(1);
      cost1[next] = static_cast<Real>(1);
      basis[i] = next++;
    } else {
      const Real inv = static_cast<Real>(1) / d1[i][basis[i]];
      for (Real& x : d1[i]) x *= inv;
    }
  }
  if (artificial != 0) {
    FloatStatus s1 = float_iterate(d1, basis, cost1, k1, true, stop, bland);
    if (s1 == FloatStatus::Stopped) return std::nullopt;
    if (s1 != FloatStatus::Optimal) return std::nullopt;
    std::vector<Real> none(k1 + 1, static_cast<Real>(0));
    for (uint64_t i = 0; i < m; ++i) {
      if (basis[i] < v) continue;
      if (rabs(d1[i][k1]) > static_cast<Real>(1e-15)) return std::nullopt;  // infeasible, or rounding
      uint64_t col = v;
      Real best = kTol;
      for (uint64_t c = 0; c < v; ++c)
        if (rabs(d1[i][c]) > best) {
          best = rabs(d1[i][c]);
          col = c;
        }
      if (col == v) return std::nullopt;  // a redundant row: the exact path removes it
      float_pivot(d1, basis, none, i, col);
    }
  }
  RealRows d2(m, std::vector<Real>(v + 1));
  for (uint64_t i = 0; i < m; ++i) {
    for (uint64_t c = 0; c < v; ++c) d2[i][c] = d1[i][c];
    d2[i][v] = d1[i][k1];
  }
  d1.clear();
  FloatStatus s2 = float_iterate(d2, basis, cost, v, false, stop, bland);
  if (s2 == FloatStatus::Stopped) return std::nullopt;
  // Unbounded or capped in rounded arithmetic, the basis reached is still
  // a proposal: its exact certificate, or the exact simplex from it, decides.
  return basis;
}

//
// A double-precision run of the same two phases proposes an optimal basis;
// the basis is then certified exactly: x_B = B⁻¹b ≥ 0 and every reduced
// cost c_j − yᵀA_j ≥ 0 with Bᵀy = c_B, solved by FLINT in exact rationals.
// A certified basis is optimal, whatever rounding led to it. When the
// proposal fails (rounding, a redundant row, a basis that does not pass),
// the exact simplex runs from the start.

// Certifies the proposed basis of the standard-form tableau (the first v
// columns and the right-hand side) for the cost; the optimal x over the v
// columns, or none.
std::optional<std::vector<Rational>> certify_basis(const Tableau& t, uint64_t v, const std::vector<Rational>& cost,
                                                   const std::vector<uint64_t>& basis) {
  const uint64_t m = t.size();
  const uint64_t rhs = t[0].size() - 1;
  std::vector<bool> in_basis(v, false);
  for (uint64_t b : basis) {
    if (b >= v || in_basis[b]) return std::nullopt;
    in_basis[b] = true;
  }
  const slong sm = static_cast<slong>(m);
  flint::ScopedFmpqMat B(sm, sm), BT(sm, sm), rb(sm, 1), cb(sm, 1), xb(sm, 1), y(sm, 1);
  for (uint64_t i = 0; i < m; ++i) {
    for (uint64_t j = 0; j < m; ++j) {
      fmpq_set_mpq(fmpq_mat_entry(B.get(), i, j), t[i][basis[j]].get());
      fmpq_set_mpq(fmpq_mat_entry(BT.get(), j, i), t[i][basis[j]].get());
    }
    fmpq_set_mpq(fmpq_mat_entry(rb.get(), i, 0), t[i][rhs].get());
    if (basis[i] < cost.size()) fmpq_set_mpq(fmpq_mat_entry(cb.get(), i, 0), cost[basis[i]].get());
  }
  std::optional<std::vector<Rational>> out;
  bool ok = fmpq_mat_solve(xb.get(), B.get(), rb.get()) != 0 && fmpq_mat_solve(y.get(), BT.get(), cb.get()) != 0;
  for (uint64_t i = 0; ok && i < m; ++i) ok = fmpq_sgn(fmpq_mat_entry(xb.get(), i, 0)) >= 0;
  if (ok) {
    // Reduced costs of the non-basic columns.
    flint::ScopedFmpq d, tmp, a;
    for (uint64_t j = 0; ok && j < v; ++j) {
      if (in_basis[j]) continue;
      if (j < cost.size()) fmpq_set_mpq(d.get(), cost[j].get());
      else fmpq_zero(d.get());
      for (uint64_t i = 0; i < m; ++i) {
        if (t[i][j].is_zero()) continue;
        fmpq_set_mpq(a.get(), t[i][j].get());
        fmpq_mul(tmp.get(), fmpq_mat_entry(y.get(), i, 0), a.get());
        fmpq_sub(d.get(), d.get(), tmp.get());
      }
      ok = fmpq_sgn(d.get()) >= 0;
    }
  }
  if (ok) {
    std::vector<Rational> x(v);
    for (uint64_t i = 0; i < m; ++i) fmpq_get_mpq(x[basis[i]].get(), fmpq_mat_entry(xb.get(), i, 0));
    out = std::move(x);
  }
  return out;
}

// The exact tableau B⁻¹[A | b] of the standard form at a basis (one exact
// solve), or none when the basis matrix is singular.
std::optional<Tableau> exact_tableau(const Tableau& t, uint64_t v, const std::vector<uint64_t>& basis) {
  const uint64_t m = t.size();
  const uint64_t last = t[0].size() - 1;
  const slong sm = static_cast<slong>(m), sw = static_cast<slong>(v + 1);
  flint::ScopedFmpqMat B(sm, sm), AB(sm, sw), X(sm, sw);
  for (uint64_t i = 0; i < m; ++i) {
    for (uint64_t j = 0; j < m; ++j) fmpq_set_mpq(fmpq_mat_entry(B.get(), i, j), t[i][basis[j]].get());
    for (uint64_t c = 0; c < v; ++c) fmpq_set_mpq(fmpq_mat_entry(AB.get(), i, c), t[i][c].get());
    fmpq_set_mpq(fmpq_mat_entry(AB.get(), i, v), t[i][last].get());
  }
  std::optional<Tableau> rows;
  if (fmpq_mat_solve(X.get(), B.get(), AB.get()) != 0) {
    rows.emplace(m, std::vector<Rational>(v + 1));
    for (uint64_t i = 0; i < m; ++i)
      for (uint64_t c = 0; c <= v; ++c) fmpq_get_mpq((*rows)[i][c].get(), fmpq_mat_entry(X.get(), i, c));
  }
  return rows;
}

// The guided solve of the standard form: Optimal when a proposed basis is
// certified (or reached by the exact simplex from a feasible proposal),
// Unbounded when that exact simplex finds it so, Stopped on a budget stop,
// none when the exact path decides from the start. A proposal that fails
// its certificate while infeasible is refined: the rounded simplex goes on
// from the exact tableau of that basis, which removes the rounding that
// the earlier pivots accumulated.
std::optional<LpOutcome> guided_attempt(const Tableau& t, uint64_t n, uint64_t v, const std::vector<Rational>& objective,
                                        bool bland) {
  std::optional<budget::BudgetError> stop;
  auto basis = propose_basis(t, n, v, objective, bland, stop);
  if (stop) return stopped_outcome(std::move(*stop));
  if (!basis) return std::nullopt;
  const uint64_t m = t.size();
  std::vector<Rational> cost(v);
  for (uint64_t j = 0; j < n && j < objective.size(); ++j) cost[j] = objective[j];
  constexpr int kRefinements = 4;
  for (int round = 0;; ++round) {
    if (auto x = certify_basis(t, v, cost, *basis)) {
      x->resize(n);
      return LpOutcome{LpOutcome::Kind::Optimal, std::move(*x), {}};
    }
    if (auto s = budget::poll(); !s) return stopped_outcome(s.error());
    auto rows = exact_tableau(t, v, *basis);
    if (!rows) return std::nullopt;
    bool feasible = true;
    for (uint64_t i = 0; i < m && feasible; ++i) feasible = (*rows)[i][v].sign() >= 0;
    if (feasible) {
      // The exact simplex from the feasible basis.
      IterateResult r = iterate(*rows, *basis, cost);
      switch (r.status) {
        case IterateResult::Status::Unbounded: return LpOutcome{LpOutcome::Kind::Unbounded, {}, {}};
        case IterateResult::Status::IterationLimit: return LpOutcome{LpOutcome::Kind::IterationLimit, {}, {}};
        case IterateResult::Status::Stopped: return stopped_outcome(std::move(*r.stop));
        case IterateResult::Status::Optimal: break;
      }
      std::vector<Rational> x(v);
      for (uint64_t i = 0; i < m; ++i) x[(*basis)[i]] = (*rows)[i][v];
      x.resize(n);
      return LpOutcome{LpOutcome::Kind::Optimal, std::move(x), {}};
    }
    if (round == kRefinements) return std::nullopt;
    // Refine: the rounded simplex from the exact tableau, columns scaled.
    RealRows d(m, std::vector<Real>(v + 1));
    for (uint64_t i = 0; i < m; ++i)
      for (uint64_t c = 0; c <= v; ++c) d[i][c] = static_cast<Real>(mpq_get_d((*rows)[i][c].get()));
    std::vector<Real> rc(v, static_cast<Real>(0));
    for (uint64_t j = 0; j < v; ++j) rc[j] = static_cast<Real>(mpq_get_d(cost[j].get()));
    for (uint64_t c = 0; c < v; ++c) {
      Real scale = static_cast<Real>(0);
      for (uint64_t i = 0; i < m; ++i) scale = rabs(d[i][c]) > scale ? rabs(d[i][c]) : scale;
      if (scale == static_cast<Real>(0)) continue;
      for (uint64_t i = 0; i < m; ++i) d[i][c] /= scale;
      rc[c] /= scale;
    }
    // Basic columns back to unit entries.
    for (uint64_t i = 0; i < m; ++i) {
      const Real e = d[i][(*basis)[i]];
      if (e == static_cast<Real>(0)) return std::nullopt;
      for (Real& x : d[i]) x /= e;
    }
    FloatStatus st = float_iterate(d, *basis, rc, v, false, stop, bland);
    if (st == FloatStatus::Stopped) return stopped_outcome(std::move(*stop));
  }
}

// Two rounded attempts: the largest-reduced-cost rule, then Bland's rule
// throughout (a different path that often avoids the rounding trouble of
// the first).
std::optional<LpOutcome> guided_solve(const Tableau& t, uint64_t n, uint64_t v, const std::vector<Rational>& objective) {
  if (auto r = guided_attempt(t, n, v, objective, false)) return r;
  return guided_attempt(t, n, v, objective, true);
}

}  // namespace

LinearProgram new_problem(uint64_t num_vars) {
  LinearProgram p;
  p.num_vars = num_vars;
  p.objective.resize(num_vars);
  return p;
}

std::string LpOutcome::debug_text() const {
  switch (kind) {
    case Kind::Optimal: {
      std::string s = "Optimal([";
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (i != 0) s += ", ";
        s += x[i].to_string();
      }
      return s + "])";
    }
    case Kind::Infeasible: return "Infeasible";
    case Kind::Unbounded: return "Unbounded";
    case Kind::IterationLimit: return "IterationLimit";
    case Kind::Stopped: return "Stopped";
  }
  return "?";
}

void pivot(Tableau& rows, std::vector<uint64_t>& basis, uint64_t r, uint64_t j) {
  pivot_with_costs(rows, basis, r, j, nullptr);
}

IterateResult iterate(Tableau& rows, std::vector<uint64_t>& basis, const std::vector<Rational>& cost) {
  const uint64_t m = rows.size();
  const uint64_t width = m == 0 ? cost.size() + 1 : rows[0].size();
  const uint64_t k = width - 1;  // columns without the right-hand side
  // Reduced costs c_j − Σ_i c_basis(i)·a_ij; the last entry is −(value).
  std::vector<Rational> red(width);
  for (uint64_t c = 0; c < k && c < cost.size(); ++c) red[c] = cost[c];
  {
    mpq_t tmp;
    mpq_init(tmp);
    for (uint64_t i = 0; i < m; ++i) {
      const uint64_t b = basis[i];
      if (b >= cost.size() || cost[b].is_zero()) continue;
      for (uint64_t c = 0; c < width; ++c) {
        if (rows[i][c].is_zero()) continue;
        mpq_mul(tmp, cost[b].get(), rows[i][c].get());
        mpq_sub(red[c].get(), red[c].get(), tmp);
      }
    }
    mpq_clear(tmp);
  }
  const uint64_t cap = iteration_cap(m, k);
  mpq_t best, ratio;
  mpq_init(best);
  mpq_init(ratio);
  IterateResult result;
  bool degenerate = false;  // the last pivot left the objective unchanged
  for (uint64_t it = 0;; ++it) {
    uint64_t enter = k;
    if (degenerate) {
      for (uint64_t c = 0; c < k; ++c)
        if (red[c].sign() < 0) {
          enter = c;
          break;
        }
    } else {
      for (uint64_t c = 0; c < k; ++c)
        if (red[c].sign() < 0 && (enter == k || mpq_cmp(red[c].get(), red[enter].get()) < 0)) enter = c;
    }
    if (enter == k) {
      result.status = IterateResult::Status::Optimal;
      result.value = -red[k];
      break;
    }
    if (it >= cap) {
      result.status = IterateResult::Status::IterationLimit;
      break;
    }
    if (auto s = budget::poll(); !s) {
      result.status = IterateResult::Status::Stopped;
      result.stop = s.error();
      break;
    }
    uint64_t leave = m;
    for (uint64_t i = 0; i < m; ++i) {
      const Rational& a = rows[i][enter];
      if (a.sign() <= 0) continue;
      mpq_div(ratio, rows[i][k].get(), a.get());
      const int cmp = leave == m ? -1 : mpq_cmp(ratio, best);
      if (cmp < 0 || (cmp == 0 && basis[i] < basis[leave])) {
        leave = i;
        mpq_set(best, ratio);
      }
    }
    if (leave == m) {
      result.status = IterateResult::Status::Unbounded;
      break;
    }
    degenerate = mpq_sgn(best) == 0;
    pivot_with_costs(rows, basis, leave, enter, &red);
  }
  mpq_clear(best);
  mpq_clear(ratio);
  return result;
}

LpOutcome solve(const LinearProgram& problem, bool guided) {
  using Kind = LpOutcome::Kind;
  const uint64_t n = problem.num_vars;
  LpOutcome out;
  if (problem.rows.empty()) {
    for (uint64_t j = 0; j < n && j < problem.objective.size(); ++j)
      if (problem.objective[j].sign() < 0) {
        out.kind = Kind::Unbounded;
        return out;
      }
    out.kind = Kind::Optimal;
    out.x.assign(n, Rational());
    return out;
  }
  // Standard form: n variables, one slack per inequality, then one
  // artificial column per row and the right-hand side.
  const uint64_t m = problem.rows.size();
  uint64_t w = 0;
  for (const LpRow& row : problem.rows) w += row.relation != LpRelation::Eq ? 1 : 0;
  const uint64_t v = n + w;
  Tableau t(m, std::vector<Rational>(v + m + 1));
  std::vector<uint64_t> basis(m);
  uint64_t slack = n;
  for (uint64_t i = 0; i < m; ++i) {
    const LpRow& row = problem.rows[i];
    std::vector<Rational>& r = t[i];
    for (uint64_t j = 0; j < n && j < row.coefficients.size(); ++j) r[j] = row.coefficients[j];
    if (row.relation == LpRelation::Ge) r[slack++] = Rational(-1, 1);
    else if (row.relation == LpRelation::Le) r[slack++] = Rational(1, 1);
    r[v + m] = row.rhs;
    if (row.rhs.sign() < 0)
      for (uint64_t c = 0; c < v; ++c) r[c] = -r[c];
    if (row.rhs.sign() < 0) r[v + m] = -row.rhs;
    r[v + i] = Rational(1, 1);
    basis[i] = v + i;
  }
  if (guided)
    if (auto fast = guided_solve(t, n, v, problem.objective)) return std::move(*fast);
  // Phase I: minimise the sum of the artificial columns.
  std::vector<Rational> cost1(v + m);
  for (uint64_t i = 0; i < m; ++i) cost1[v + i] = Rational(1, 1);
  IterateResult p1 = iterate(t, basis, cost1);
  if (p1.status == IterateResult::Status::IterationLimit) return out.kind = Kind::IterationLimit, out;
  if (p1.status == IterateResult::Status::Stopped) return stopped_outcome(std::move(*p1.stop));
  if (p1.status == IterateResult::Status::Unbounded) return out.kind = Kind::Unbounded, out;
  if (p1.value.sign() > 0) return out.kind = Kind::Infeasible, out;
  // Artificial columns left in the basis: pivot them out, or drop the row.
  std::vector<bool> drop(m, false);
  for (uint64_t i = 0; i < m; ++i) {
    if (basis[i] < v) continue;
    uint64_t col = v;
    for (uint64_t c = 0; c < v; ++c)
      if (!t[i][c].is_zero()) {
        col = c;
        break;
      }
    if (col == v) drop[i] = true;
    else pivot(t, basis, i, col);
  }
  Tableau t2;
  std::vector<uint64_t> basis2;
  for (uint64_t i = 0; i < m; ++i) {
    if (drop[i]) continue;
    std::vector<Rational> r(v + 1);
    for (uint64_t c = 0; c < v; ++c) r[c] = std::move(t[i][c]);
    r[v] = std::move(t[i][v + m]);
    t2.push_back(std::move(r));
    basis2.push_back(basis[i]);
  }
  t.clear();
  // Phase II on the real objective (slacks cost 0).
  std::vector<Rational> cost2(v);
  for (uint64_t j = 0; j < n && j < problem.objective.size(); ++j) cost2[j] = problem.objective[j];
  IterateResult p2 = iterate(t2, basis2, cost2);
  if (p2.status == IterateResult::Status::Unbounded) return out.kind = Kind::Unbounded, out;
  if (p2.status == IterateResult::Status::IterationLimit) return out.kind = Kind::IterationLimit, out;
  if (p2.status == IterateResult::Status::Stopped) return stopped_outcome(std::move(*p2.stop));
  std::vector<Rational> x(v);
  for (uint64_t i = 0; i < t2.size(); ++i)
    if (basis2[i] < v) x[basis2[i]] = t2[i][v];
  x.resize(n);
  out.kind = Kind::Optimal;
  out.x = std::move(x);
  return out;
}

}  // namespace tessaryn::lp
