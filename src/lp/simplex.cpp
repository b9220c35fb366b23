// The two-phase exact simplex (see simplex.h).
#include "lp/simplex.h"

#include <gmp.h>

#include <limits>

#include "base/panic.h"
#include "budget/budget.h"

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
  for (uint64_t it = 0;; ++it) {
    uint64_t enter = k;
    for (uint64_t c = 0; c < k; ++c)
      if (red[c].sign() < 0) {
        enter = c;
        break;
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
    if (budget::stop_requested()) {
      result.status = IterateResult::Status::Stopped;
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
    pivot_with_costs(rows, basis, leave, enter, &red);
  }
  mpq_clear(best);
  mpq_clear(ratio);
  return result;
}

LpOutcome solve(const LinearProgram& problem) {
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
  // Phase I: minimise the sum of the artificial columns.
  std::vector<Rational> cost1(v + m);
  for (uint64_t i = 0; i < m; ++i) cost1[v + i] = Rational(1, 1);
  IterateResult p1 = iterate(t, basis, cost1);
  if (p1.status == IterateResult::Status::IterationLimit) return out.kind = Kind::IterationLimit, out;
  if (p1.status == IterateResult::Status::Stopped) return out.kind = Kind::Stopped, out;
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
  if (p2.status == IterateResult::Status::Stopped) return out.kind = Kind::Stopped, out;
  std::vector<Rational> x(v);
  for (uint64_t i = 0; i < t2.size(); ++i)
    if (basis2[i] < v) x[basis2[i]] = t2[i][v];
  x.resize(n);
  out.kind = Kind::Optimal;
  out.x = std::move(x);
  return out;
}

}  // namespace tessaryn::lp
