// The ansatz and its linear system, the exact sparse solve, and the
// assembly of the antiderivative from the solution.
#include <algorithm>
#include <map>

#include "integrate/risch_norman/internal.h"
#include "simplify/engine.h"
#include "kernel/walk.h"

namespace tessaryn::norman {
namespace {

bool same_poly(const MultiPoly& a, const MultiPoly& b) {
  if (a.vars != b.vars || a.terms.size() != b.terms.size()) return false;
  for (std::size_t i = 0; i < a.terms.size(); ++i)
    if (a.terms[i].exp != b.terms[i].exp || !(a.terms[i].coeff == b.terms[i].coeff)) return false;
  return true;
}

// Constants are skipped because their logarithm has derivative 0. A p whose negative is listed is
// skipped as well, since log(p) and log(−p) have the same derivative and would give two equal
// columns.
void push_log_candidate(std::vector<MultiPoly>& list, const MultiPoly& p) {
  if (MultiPoly::total_degree(p) == 0) return;
  const MultiPoly n = MultiPoly::neg(p);
  for (const MultiPoly& q : list)
    if (same_poly(q, p) || same_poly(q, n)) return;
  list.push_back(p);
}

// c * t^e * Q.
MultiPoly shift_scale(const MultiPoly& Q, const Integer& c, const Exponents& e) {
  MultiPoly r;
  r.vars = Q.vars;
  for (const poly::Term& t : Q.terms) {
    // Exponent vectors drop trailing zeros, so their lengths differ: [1] shifted by [0, 2] is
    // padded first and gives [1, 2].
    Exponents x(std::max(t.exp.size(), e.size()), 0);
    for (std::size_t i = 0; i < t.exp.size(); ++i) x[i] += t.exp[i];
    for (std::size_t i = 0; i < e.size(); ++i) x[i] += e[i];
    while (!x.empty() && x.back() == 0) x.pop_back();
    r.terms.push_back(poly::Term{std::move(x), t.coeff * c});
  }
  // Adding the same monomial to every exponent keeps lexicographic order
  // except across different lengths: sort to be sure.
  std::sort(r.terms.begin(), r.terms.end(), [](const poly::Term& a, const poly::Term& b) { return a.exp < b.exp; });
  std::erase_if(r.terms.edit(), [](const poly::Term& t) { return t.coeff.is_zero(); });
  return r;
}

// a·b; the product's error (a budget stop among them) when it fails.
std::expected<MultiPoly, poly::ConversionError> times(const MultiPoly& a, const MultiPoly& b) {
  if (is_constant_one(b)) return a;
  return MultiPoly::mul(a, b);
}

// The stop a failed product met, if that is why it failed.
std::optional<budget::BudgetError> stop_of(const poly::ConversionError& e) {
  if (const budget::BudgetError* r = e.budget_refusal()) return *r;
  return std::nullopt;
}

}  // namespace

// Sets up Σ c_u·(m_u/D)' + Σ c_v·p_v'/p_v = N/D with unknown c, where m_u are the monomials of the
// box and p_v the logarithm candidates. All derivatives are brought over one denominator C, and
// comparing the numerators' coefficients gives the rows. Unknowns 0 … nb − 1 belong to the box and
// the next nl to the logarithms; assemble reads the solution in the same order.
Ok<Ansatz> build_ansatz(const Ring& ring, const MultiPoly& N, const MultiPoly& D, Workers& workers) {
  const std::vector<ExprId>& vars = ring.vars;
  const std::size_t nv = vars.size();
  Ansatz a;
  // The monomial box, bounded before it is built.
  std::vector<std::uint32_t> bound(nv);
  std::uint64_t count = 1;
  for (std::size_t j = 0; j < nv; ++j) {
    // Degrees 1 in N and 1 in D give bound 3, so four exponents 0 … 3. Testing count after each
    // factor keeps it at 240 or less before the next multiplication, which therefore cannot
    // overflow.
    bound[j] = MultiPoly::degree_in(N, j) + MultiPoly::degree_in(D, j) + 1;
    count *= bound[j] + 1;
    if (count > 240) return std::unexpected(NormanDecline::size_cap("ansatz monomial box"));
  }
  std::vector<Exponents> box{Exponents{}};
  for (std::size_t j = 0; j < nv; ++j) {
    std::vector<Exponents> next;
    for (const Exponents& e : box)
      for (std::uint32_t k = 0; k <= bound[j]; ++k) {
        Exponents x = e;
        x.resize(nv, 0);
        x[j] = k;
        next.push_back(std::move(x));
      }
    box = std::move(next);
  }
  // Trimmed to the same form shift_scale produces, so the constant monomial becomes the empty
  // vector. The sort then fixes the numbering of the unknowns.
  for (Exponents& e : box)
    while (!e.empty() && e.back() == 0) e.pop_back();
  std::sort(box.begin(), box.end());
  box.erase(std::unique(box.begin(), box.end()), box.end());
  a.box = std::move(box);
  // Logarithm candidates: the factors of D that are not units, x, the logs.
  if (MultiPoly::total_degree(D) > 0) {
    auto fac = poly::factor_or_stop(D);
    if (!fac) return std::unexpected(NormanDecline::stopped(fac.error()));
    if (!*fac) return std::unexpected(NormanDecline::ring_arithmetic());
    for (const auto& [f, m] : (*fac)->factors) {
      if (f.terms.size() == 1) {
        bool exp_only = true;
        const Exponents& e = f.terms[0].exp;
        // ring.kinds has no entry for variable 0, hence the i − 1. A one-term factor is dropped
        // when kind-0 variables are all it involves; one with variable 0 or another kind stays a
        // candidate.
        for (std::size_t i = 0; i < e.size(); ++i)
          if (e[i] != 0 && (i == 0 || ring.kinds[i - 1] != 0)) exp_only = false;
        if (exp_only) continue;
      }
      push_log_candidate(a.logs, f);
    }
  }
  push_log_candidate(a.logs, monomial(vars, Exponents{1}));
  for (std::size_t i = 1; i < nv; ++i)
    if (ring.kinds[i - 1] == 1) {
      Exponents e(i + 1, 0);
      e[i] = 1;
      push_log_candidate(a.logs, monomial(vars, e));
    }
  const std::size_t nb = a.box.size(), nl = a.logs.size(), n = nb + nl;
  if (n >= 241) return std::unexpected(NormanDecline::size_cap("ansatz size"));
  if (n == 0) return std::unexpected(NormanDecline::did_not_close());

  // Derivatives of the candidates: monomials over L D^2, logs over L p.
  std::vector<MultiPoly> X(nv);
  // The numerator of (m/D)' is m'·D − m·D'. The D of the first part is multiplied into each
  // ring.P[j] once here and reused for every monomial.
  for (std::size_t j = 0; j < nv; ++j) {
    auto m = MultiPoly::mul(ring.P[j], D);
    if (!m) return std::unexpected(arithmetic_decline(m.error()));
    X[j] = std::move(*m);
  }
  auto E = derivation_numerator(D, ring);
  if (!E) return std::unexpected(E.error());
  auto D2 = MultiPoly::mul(D, D);
  if (!D2) return std::unexpected(arithmetic_decline(D2.error()));
  auto LD2 = MultiPoly::mul(ring.L, *D2);
  if (!LD2) return std::unexpected(arithmetic_decline(LD2.error()));
  std::vector<MultiPoly> numer(n);
  std::vector<MultiPoly> denom(nl);
  // One char per unknown rather than vector<bool>, whose packed bits would let workers setting
  // neighbouring flags race.
  std::vector<char> failed(n, 0);
  std::size_t per_item = E->terms.size() + ring.L.terms.size();
  for (const MultiPoly& x : X) per_item += x.terms.size();
  workers.for_each(n, n * per_item, [&](std::size_t u) -> std::optional<budget::BudgetError> {
    if (u < nb) {
      const Exponents& m = a.box[u];
      MultiPoly acc = constant(vars, 0);
      for (std::size_t j = 0; j < m.size(); ++j) {
        if (m[j] == 0) continue;
        // For m = [2, 1] the loop adds 2·X[0] shifted by [1, 1], then X[1] shifted by [2, 0]. Zero
        // exponents were skipped above, so the decrement cannot wrap.
        Exponents e = m;
        e[j] -= 1;
        acc = MultiPoly::add(std::move(acc), shift_scale(X[j], Integer(static_cast<unsigned long>(m[j])), e));
      }
      // For the constant monomial the loop adds nothing and this leaves −E, the numerator
      // belonging to 1/D.
      acc = MultiPoly::sub(std::move(acc), shift_scale(*E, Integer(1), m));
      numer[u] = std::move(acc);
      return std::nullopt;
    }
    const MultiPoly& p = a.logs[u - nb];
    auto d = derivation_numerator(p, ring);
    if (!d) {
      failed[u] = 1;
      return d.error().refusal;
    }
    auto lp = MultiPoly::mul(ring.L, p);
    if (!lp) {
      failed[u] = 1;
      return stop_of(lp.error());
    }
    numer[u] = std::move(*d);
    denom[u - nb] = std::move(*lp);
    return std::nullopt;
  });
  // Tested before the flags: an item that was stopped sets its flag too, and the stop would
  // otherwise be reported as an arithmetic failure.
  if (workers.stopped()) return std::unexpected(NormanDecline::stopped(*workers.refusal()));
  if (std::find(failed.begin(), failed.end(), 1) != failed.end())
    return std::unexpected(NormanDecline::ring_arithmetic());

  // One common denominator C.
  std::vector<const MultiPoly*> dens{&*LD2};
  // The order is relied on below: quot[0] serves the box monomials, quot[1 + v] logarithm
  // candidate v, and the last entry N/D. The pointers aim into denom, which must not be resized
  // while dens is in use.
  for (const MultiPoly& d : denom) dens.push_back(&d);
  dens.push_back(&D);
  MultiPoly C = *LD2;
  std::vector<MultiPoly> quot(dens.size());
  bool settled = false;
  // When C grows the scan starts again, because quotients taken from the smaller C no longer fit.
  // A denominator once merged divides every later multiple, so each forces at most one restart:
  // three denominators need at most three growing passes and a final one without growth.
  for (std::size_t pass = 0; pass <= dens.size() && !settled; ++pass) {
    settled = true;
    for (std::size_t k = 0; k < dens.size(); ++k) {
      auto q = MultiPoly::divides(C, *dens[k]);
      if (q) {
        quot[k] = std::move(*q);
        continue;
      }
      auto l = poly_lcm(C, *dens[k]);
      if (!l) return std::unexpected(l.error());
      C = std::move(*l);
      if (C.terms.size() > 2000) return std::unexpected(NormanDecline::size_cap("common denominator"));
      settled = false;
      break;
    }
  }
  if (!settled) return std::unexpected(NormanDecline::ring_arithmetic());
  std::vector<MultiPoly> scaled(n);
  std::size_t scale_work = 0;
  for (std::size_t u = 0; u < n; ++u)
    scale_work += numer[u].terms.size() * (u < nb ? quot[0] : quot[1 + (u - nb)]).terms.size();
  workers.for_each(n, scale_work, [&](std::size_t u) -> std::optional<budget::BudgetError> {
    const MultiPoly& q = u < nb ? quot[0] : quot[1 + (u - nb)];
    auto s = times(numer[u], q);
    if (!s) {
      failed[u] = 1;
      return stop_of(s.error());
    }
    scaled[u] = std::move(*s);
    return std::nullopt;
  });
  if (workers.stopped()) return std::unexpected(NormanDecline::stopped(*workers.refusal()));
  if (std::find(failed.begin(), failed.end(), 1) != failed.end())
    return std::unexpected(NormanDecline::ring_arithmetic());
  auto rhs = times(N, quot.back());
  if (!rhs) return std::unexpected(arithmetic_decline(rhs.error()));

  // The system: one equation per exponent vector, ascending.
  std::map<Exponents, std::size_t> keys;
  for (const MultiPoly& s : scaled)
    for (const poly::Term& t : s.terms) keys.emplace(t.exp, 0);
  // The right-hand side's exponents get rows too. One that no candidate produces becomes a row
  // without entries and with a non-zero rhs, which sparse_solve answers as Inconsistent.
  for (const poly::Term& t : rhs->terms) keys.emplace(t.exp, 0);
  if (keys.size() > 6000) return std::unexpected(NormanDecline::size_cap("linear system"));
  std::size_t idx = 0;
  for (auto& [k, v] : keys) v = idx++;
  System& sys = a.system;
  sys.unknowns = n;
  sys.rows.resize(keys.size());
  // Taking the unknowns in ascending order leaves each row's entries sorted by unknown, which the
  // leading-entry lookup and the merge in sparse_solve depend on.
  for (std::size_t u = 0; u < n; ++u)
    for (const poly::Term& t : scaled[u].terms)
      sys.rows[keys[t.exp]].entries.emplace_back(static_cast<std::uint32_t>(u), Rational(t.coeff));
  for (const poly::Term& t : rhs->terms) sys.rows[keys[t.exp]].rhs = Rational(t.coeff);
  return a;
}

// Eliminates column by column on a copy of the rows, substitutes back, and checks the result
// against the untouched s.rows. Inconsistent means a row was reduced to 0 = non-zero. GaveUp, from
// too many entries or a failed check, says nothing about solvability. The solution vector is
// written only once elimination has finished.
SolveOutcome sparse_solve(const System& s, std::vector<Rational>& solution, Workers& workers) {
  constexpr std::size_t kMaxNonzeros = 50000;
  std::size_t nnz = 0;
  for (const Row& r : s.rows) nnz += r.entries.size();
  if (nnz > kMaxNonzeros) return SolveOutcome::GaveUp;
  std::vector<Row> rows = s.rows;
  std::vector<std::vector<std::size_t>> col(s.unknowns);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].entries.empty()) {
      if (!rows[i].rhs.is_zero()) return SolveOutcome::Inconsistent;
      continue;
    }
    // Filed under its leading unknown, so when the elimination reaches u, col[u] holds the unused
    // rows whose first entry is at u. An unknown with no such row is free and ends as 0.
    col[rows[i].entries.front().first].push_back(i);
  }
  std::vector<std::pair<std::size_t, std::size_t>> pivots;
  for (std::size_t u = 0; u < s.unknowns; ++u) {
    if (col[u].empty()) continue;
    const std::vector<std::size_t> list = std::move(col[u]);
    col[u].clear();
    // The shortest row is taken as pivot to limit fill-in. The strict comparison keeps the earlier
    // row on a tie, so the choice depends on list order alone.
    std::size_t piv = list[0];
    for (std::size_t r : list)
      if (rows[r].entries.size() < rows[piv].entries.size()) piv = r;
    {
      Row& p = rows[piv];
      const Rational inv = Rational(1, 1) / p.entries.front().second;
      for (auto& [k, v] : p.entries) v = v * inv;
      p.rhs = p.rhs * inv;
    }
    const Row& p = rows[piv];
    std::vector<std::size_t> others;
    for (std::size_t r : list)
      if (r != piv) others.push_back(r);
    std::vector<long> delta(others.size(), 0);
    std::size_t work = others.size() * p.entries.size();
    for (std::size_t r : others) work += rows[r].entries.size();
    workers.for_each(others.size(), work, [&](std::size_t k) -> std::optional<budget::BudgetError> {
      Row& r = rows[others[k]];
      // The pivot row leads with 1, so the factor is r's own leading value. With pivot x + 2y = 3
      // and r being 3x + y = 5, f = 3 leaves −5y = −4. The leading entries cancel and are dropped,
      // which moves r to a later column. f is a copy because r's entries are replaced below.
      const Rational f = r.entries.front().second;
      std::vector<std::pair<std::uint32_t, Rational>> out;
      out.reserve(r.entries.size() + p.entries.size());
      std::size_t i = 0, j = 0;
      while (i < r.entries.size() || j < p.entries.size()) {
        if (j == p.entries.size() || (i < r.entries.size() && r.entries[i].first < p.entries[j].first)) {
          out.push_back(std::move(r.entries[i++]));
        } else if (i == r.entries.size() || p.entries[j].first < r.entries[i].first) {
          out.emplace_back(p.entries[j].first, -(f * p.entries[j].second));
          ++j;
        } else {
          Rational v = r.entries[i].second - f * p.entries[j].second;
          if (!v.is_zero()) out.emplace_back(r.entries[i].first, std::move(v));
          ++i;
          ++j;
        }
      }
      r.rhs = r.rhs - f * p.rhs;
      // Signed, since a merge can lengthen or shorten a row, and kept per item so that the shared
      // nnz is touched only after the workers finish.
      delta[k] = static_cast<long>(out.size()) - static_cast<long>(r.entries.size());
      r.entries = std::move(out);
      return std::nullopt;
    });
    if (workers.stopped()) return SolveOutcome::Stopped;
    // Filing in list order keeps the elimination the same on any number of
    // threads.
    for (std::size_t k = 0; k < others.size(); ++k) {
      nnz = static_cast<std::size_t>(static_cast<long>(nnz) + delta[k]);
      if (nnz > kMaxNonzeros) return SolveOutcome::GaveUp;
      const Row& r = rows[others[k]];
      if (!r.entries.empty()) col[r.entries.front().first].push_back(others[k]);
      else if (!r.rhs.is_zero()) return SolveOutcome::Inconsistent;
    }
    pivots.emplace_back(piv, u);
  }
  solution.assign(s.unknowns, Rational());
  // Runs backwards because the entries after a pivot row's leading 1 refer to higher unknowns,
  // which are already computed or free. In the example above y = 4/5, then x = 3 − 2·4/5 = 7/5.
  for (std::size_t k = pivots.size(); k-- > 0;) {
    const Row& r = rows[pivots[k].first];
    Rational v = r.rhs;
    for (std::size_t i = 1; i < r.entries.size(); ++i) v -= r.entries[i].second * solution[r.entries[i].first];
    solution[pivots[k].second] = std::move(v);
  }
  std::vector<char> bad(s.rows.size(), 0);
  std::size_t check_work = 0;
  for (const Row& r : s.rows) check_work += r.entries.size();
  workers.for_each(s.rows.size(), check_work, [&](std::size_t i) -> std::optional<budget::BudgetError> {
    Rational acc;
    for (const auto& [u, c] : s.rows[i].entries)
      if (!solution[u].is_zero()) acc += c * solution[u];
    if (!(acc == s.rows[i].rhs)) bad[i] = 1;
    return std::nullopt;
  });
  if (workers.stopped()) return SolveOutcome::Stopped;
  if (std::find(bad.begin(), bad.end(), 1) != bad.end()) return SolveOutcome::GaveUp;
  return SolveOutcome::Solved;
}

namespace {
ExprId scale_expr(const Rational& q, ExprId e, ExprPool& pool) {
  if (q == Rational(1, 1)) return e;
  const ExprId c = q.is_integer() ? pool.integer(q.num()) : pool.rational_from_parts(q.num(), q.den());
  return pool.mul({c, e});
}
}  // namespace

Ok<ExprId> assemble(const Ring& ring, const MultiPoly& D, const Ansatz& a, const std::vector<Rational>& sol,
                    ExprPool& pool) {
  Integer M(1);
  // M ends as the least common multiple of the solution's denominators: 1/2 and 1/3 take it from 1
  // to 2 to 6. As box coefficients they enter P as the integers 3 and 2, and the factor 1/6 is put
  // back when the rational part is scaled.
  for (const Rational& s : sol)
    if (!s.is_zero()) M = Integer(M * s.den()).floor_div(M.gcd(s.den()));
  MultiPoly P = constant(ring.vars, 0);
  for (std::size_t u = 0; u < a.box.size(); ++u) {
    if (sol[u].is_zero()) continue;
    MultiPoly m = monomial(ring.vars, a.box[u]);
    m.terms[0].coeff = (sol[u] * Rational(M)).num();
    P = MultiPoly::add(std::move(P), std::move(m));
  }
  std::vector<ExprId> terms;
  if (!P.is_zero()) {
    ExprId part;
    // The ansatz puts every monomial over the full D, so P may share factors with it: (x + 1)/(x +
    // 1)^2 reduces to 1/(x + 1).
    auto r = RationalFunction::normalize(P, D);
    // A failed reduction leaves P/D as it is, but a stop ends the call.
    if (!r && r.error().budget_refusal()) return std::unexpected(arithmetic_decline(r.error()));
    const MultiPoly& num = r ? r->numer : P;
    const MultiPoly& den = r ? r->denom : D;
    const ExprId n = MultiPoly::to_expr(num, pool);
    if (is_constant_one(den)) part = n;
    else part = pool.mul({n, pool.pow(MultiPoly::to_expr(den, pool), pool.integer_i32(-1))});
    terms.push_back(scale_expr(Rational(Integer(1), M), part, pool));
  }
  for (std::size_t j = 0; j < a.logs.size(); ++j) {
    const Rational& s = sol[a.box.size() + j];
    if (s.is_zero()) continue;
    terms.push_back(scale_expr(s, pool.func("log", {MultiPoly::to_expr(a.logs[j], pool)}), pool));
  }
  const ExprId F = build::sum_of(terms, pool);
  const auto simplified = rules::simplified_or_stop(F, pool);
  if (!simplified) return std::unexpected(NormanDecline::stopped(simplified.error()));
  return *simplified;
}

}  // namespace tessaryn::norman
