/*
 * Searches for exact proofs that a rational polynomial is non-negative, either everywhere or where
 * given constraints hold, and records them as weighted squares times constraint products. The two
 * drivers, sos_decompose and prove_nonneg, convert expressions to polynomials, look for a negative
 * point on a small grid, then pose the proof as an exact linear program or a Gram matrix search.
 * The searches match coefficients monomial by monomial, so their state is mostly maps from
 * exponent vectors to sparse rows. Every certificate a driver returns has first gone through
 * finish_certificate, which re-expands it and compares it with the target. A budget stop travels
 * as an error of its own, apart from the empty optional that means nothing was found.
 */
#include "positivity/certificate.h"

#include <algorithm>
#include <map>
#include <utility>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/display.h"
#include "lp/simplex.h"
#include "positivity/gram_search.h"

namespace tessaryn::positivity {

using groebner::GbTerm;

std::string_view kind_name(CertificateKind k) noexcept {
  switch (k) {
    case CertificateKind::Sos: return "sos";
    case CertificateKind::Handelman: return "handelman";
    case CertificateKind::Putinar: return "putinar";
  }
  // Reached when k holds a value outside the cases above, so the function has a defined result for
  // any input.
  return "sos";
}

namespace {

// Multiplying by a nonzero constant leaves the monomials and their order as they were and makes no
// coefficient vanish, so the term list can be adopted without rebuilding it through from_terms.
// Zero is handled first because it would leave terms with zero coefficients in that list.
RatPoly scale(const RatPoly& p, const Rational& c) {
  if (c.is_zero()) return RatPoly(p.n_vars());
  std::vector<GbTerm> t = p.terms();
  for (auto& term : t) term.coeff *= c;
  return groebner::GbPolyAccess::adopt(p.n_vars(), std::move(t));
}

// Builds x0² + x1² + …, the base of the multipliers that check, multiplier and multiplier_search
// raise to a power. All three must use the same polynomial, or a certificate found with a
// multiplier would not re-expand. For n = 0 the term list is empty.
RatPoly sum_of_squared_vars(std::size_t n) {
  std::vector<GbTerm> t;
  for (std::size_t i = 0; i < n; ++i) {
    Exponents e(n, 0);
    e[i] = 2;
    t.push_back({std::move(e), Rational(1, 1)});
  }
  return RatPoly::from_terms(n, std::move(t));
}

// Exact evaluation by repeated multiplication, so the sign of the result can be used as a proof
// that a point is negative or feasible. x needs at least as many entries as each exponent vector;
// the zero polynomial gives the empty sum, 0.
Rational eval(const RatPoly& p, const std::vector<Rational>& x) {
  Rational sum;
  for (const auto& t : p.terms()) {
    Rational v = t.coeff;
    for (std::size_t i = 0; i < t.exp.size(); ++i)
      for (uint32_t k = 0; k < t.exp[i]; ++k) v *= x[i];
    sum += v;
  }
  return sum;
}

uint32_t total(const Exponents& e) {
  uint32_t s = 0;
  for (uint32_t v : e) s += v;
  return s;
}

// Exponents of the product of two monomials. The length is taken from a, so b must be at least as
// long.
Exponents add_exp(const Exponents& a, const Exponents& b) {
  Exponents r(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) r[i] = a[i] + b[i];
  return r;
}

// The admission of one exact LP before it runs: the simplex polls the
// budget once per pivot, but each pivot rewrites the whole tableau and a
// run takes about one pivot per row, so the run is charged up front with
// its expected work, one step per 4096 entry updates (rows · (columns +
// rows) entries, rows pivots). A step limit that this exceeds refuses before
// any pivot, with the refusal (also recorded in the slot).
budget::CheckResult lp_admitted(const lp::LinearProgram& prog) {
  // With 100 rows and 300 columns, entries is 100 · 400 = 40000 and work is 4000000, so the poll
  // charges 1 + 976 = 977 steps. The leading 1 makes even an empty program cost a step, and the m
  // != 0 test keeps the division defined.
  const uint64_t m = prog.rows.size(), n = prog.num_vars;
  const uint64_t entries = m * (n + m);
  const uint64_t work = m != 0 && entries > UINT64_MAX / m ? UINT64_MAX : entries * m;
  return budget::poll(1 + work / 4096);
}

// lp::solve on the rows: the solution, nothing when the LP has no optimum,
// or the Budget kind of a stop (of the admission or of the simplex).
std::expected<std::optional<std::vector<Rational>>, SosError> solve_lp(const lp::LinearProgram& prog) {
  if (auto admitted = lp_admitted(prog); !admitted) return std::unexpected(SosError(admitted.error()));
  lp::LpOutcome out = lp::solve(prog);
  if (const budget::BudgetError* stop = out.budget_refusal()) return std::unexpected(SosError(*stop));
  if (out.kind == lp::LpOutcome::Kind::Optimal) return std::move(out.x);
  // Infeasible, unbounded and pivot-limited runs all end here as "no solution"; a caller that has
  // to tell them apart must look at the outcome kind itself, as diagonally_dominant_over does.
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------
// The record

Searched<RatPoly> PositivityCertificate::expand_terms_checked() const {
  // Sums, over the terms, the expanded squares multiplied by the constraints the term names. An
  // index listed twice multiplies by that constraint twice, and an empty product leaves the
  // squares as they are. An index out of range gives the zero polynomial rather than an error,
  // which is why check validates the indexes before calling this.
  const std::size_t n = target.n_vars();
  RatPoly sum(n);
  for (const auto& term : terms) {
    Searched<RatPoly> s = sos::expand_squares_checked(term.squares, n);
    if (!s) return s;
    for (uint32_t i : term.product) {
      if (i >= constraints.size()) return RatPoly(n);
      auto m = RatPoly::mul(*s, constraints[i]);
      if (!m) {
        // A product can fail with or without a budget refusal attached. A refusal is recorded and
        // passed up as an error, so that a stop is not mistaken for an expansion that differs from
        // the target.
        if (!m.error().refusal) return RatPoly(n);
        budget::record_refusal(*m.error().refusal);
        return std::unexpected(*m.error().refusal);
      }
      *s = std::move(*m);
    }
    sum = RatPoly::add(sum, *s);
  }
  return sum;
}

// Structural rules come first, then the algebra. Positive weights are what make the right-hand
// side visibly non-negative, so an identity that holds with a negative weight is still refused. On
// success the result is the power N for which target · (Σxᵢ²)^N equals the expansion; multiplier
// relies on that number.
std::expected<uint32_t, SosError> PositivityCertificate::check() const {
  auto failed = [](std::string text) { return std::unexpected(SosError(SosError::Kind::VerificationFailed, std::move(text))); };
  const std::size_t n = target.n_vars();
  for (const auto& term : terms) {
    // Products must be in non-decreasing order, with repeats allowed: {0, 0, 2} passes and {2, 0}
    // fails. This gives each multiset of constraints one spelling, the one handelman_index_sets
    // generates.
    for (std::size_t k = 1; k < term.product.size(); ++k)
      if (term.product[k] < term.product[k - 1]) return failed("a constraint product is not sorted");
    for (uint32_t i : term.product)
      if (i >= constraints.size()) return failed("a constraint index is out of range");
    for (const auto& s : term.squares) {
      if (s.w.sign() <= 0) return failed("a square has a weight that is not positive");
      if (s.q.n_vars() != n) return failed("a square has the wrong number of variables");
    }
  }
  for (const auto& g : constraints)
    if (g.n_vars() != n) return failed("a constraint has the wrong number of variables");
  const Searched<RatPoly> rhs = expand_terms_checked();
  if (!rhs) return std::unexpected(SosError(rhs.error()));
  RatPoly lhs = target;
  const RatPoly sigma = sum_of_squared_vars(n);
  // lhs holds target · σ^k at the top of each round. If the squares expand to p · (x² + y²), round
  // 0 compares p and fails, round 1 compares p · σ and returns 1. Other kinds than Sos get the
  // plain comparison at k = 0 and nothing more, and without variables σ is zero, so multiplying
  // would prove nothing.
  for (uint32_t k = 0; k <= kMaxMultiplierPower; ++k) {
    if (lhs == *rhs) return k;
    if (n == 0 || kind != CertificateKind::Sos) break;
    auto m = RatPoly::mul(lhs, sigma);
    if (!m) {
      if (!m.error().refusal) return failed("the budget stopped the re-expansion");
      budget::record_refusal(*m.error().refusal);
      return std::unexpected(SosError(*m.error().refusal));
    }
    lhs = std::move(*m);
  }
  return failed("the certificate does not re-expand to the target (times (sum of squared variables)^N, N <= 4)");
}

// The power is not stored in the record: it is found again by running check, so this call costs a
// full re-expansion. A certificate that fails the check has no multiplier and gives an empty
// optional, while a budget stop stays an error. Power 0 gives the constant 1.
std::expected<std::optional<RatPoly>, SosError> PositivityCertificate::multiplier() const {
  auto k = check();
  if (!k) {
    if (k.error().budget_refusal()) return std::unexpected(std::move(k.error()));
    return std::nullopt;
  }
  const std::size_t n = target.n_vars();
  auto p = RatPoly::pow(sum_of_squared_vars(n), *k);
  if (!p) {
    if (!p.error().refusal) return std::nullopt;
    budget::record_refusal(*p.error().refusal);
    return std::unexpected(SosError(*p.error().refusal));
  }
  return std::move(*p);
}

uint64_t PositivityCertificate::num_squares() const {
  uint64_t c = 0;
  for (const auto& t : terms) c += t.squares.size();
  return c;
}

// ---------------------------------------------------------------------------
// Bases and the diagonally dominant search

namespace gram {

// Lists the exponent vectors in n variables with total degree at most d, C(n + d, d) of them. For
// n = 2 and d = 1 the walk emits (0,0), (0,1), (1,0). The final sort puts lower degrees first and
// breaks ties lexicographically, so basis indexes are deterministic and the constant monomial has
// index 0.
std::vector<Exponents> monomials_up_to(std::size_t n, uint32_t d) {
  std::vector<Exponents> out;
  Exponents cur(n, 0);
  // Explicit stack of (position, remaining degree) through the recursion.
  struct Frame {
    // The variable whose exponent this frame chooses.
    std::size_t pos;
    // Degree still available to this variable and the ones after it; it is also the largest
    // exponent the frame tries.
    uint32_t rem;
    // Next exponent to try; the frame is finished once this passes rem.
    uint32_t next;
  };
  // With no variables the single monomial is the empty exponent vector; the walk below would index
  // cur[0], which does not exist.
  if (n == 0) return {Exponents{}};
  std::vector<Frame> st{{0, d, 0}};
  while (!st.empty()) {
    Frame& f = st.back();
    if (f.next > f.rem) {
      st.pop_back();
      continue;
    }
    const uint32_t v = f.next++;
    // cur is shared by all frames and is not reset when one is popped. That works because every
    // later position is written again before the next vector is emitted.
    cur[f.pos] = v;
    if (f.pos + 1 == n) {
      out.push_back(cur);
    } else {
      // Both values are copied out before the push, since push_back may reallocate the stack and
      // leave f dangling.
      const std::size_t pos = f.pos + 1;
      const uint32_t rem = f.rem - v;
      st.push_back({pos, rem, 0});
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const Exponents& a, const Exponents& b) {
    const uint32_t ta = total(a), tb = total(b);
    if (ta != tb) return ta < tb;
    return a < b;
  });
  return out;
}

namespace {
// Coefficient pairs (a, b) for the candidates a·mᵢ ± b·mⱼ. The pair (1, 1) has to stay first
// because the reduced table stops after the first entry. Nine ratios times two signs give the 18
// columns per pair used in the size computation, so the table and that number must change
// together.
constexpr std::pair<int, int> kRatios[] = {{1, 1}, {1, 2}, {2, 1}, {1, 3}, {3, 1}, {2, 3}, {3, 2}, {1, 4}, {4, 1}};
}

Searched<std::optional<std::vector<std::pair<Rational, RatPoly>>>> diagonally_dominant_search(
    const RatPoly& p, uint32_t d, std::vector<std::string>* trail) {
  return diagonally_dominant_over(p, monomials_up_to(p.n_vars(), d), d, trail);
}

// Looks for weights that write p as a sum of squares of single basis monomials and of two-monomial
// forms. Each candidate square is one LP column and each monomial one equality row, so a solution
// is an exact identity. An empty optional means no such combination was found, or that the search
// was not run to its end; the trail, when given, tells the size and pivot limits apart from a
// failed search.
Searched<std::optional<std::vector<std::pair<Rational, RatPoly>>>> diagonally_dominant_over(
    const RatPoly& p, const std::vector<Exponents>& basis, uint32_t d, std::vector<std::string>* trail) {
  const std::size_t n = p.n_vars();
  const uint64_t nb = basis.size();
  // Candidate linear forms: (index, coefficient) lists.
  std::vector<std::vector<std::pair<uint64_t, Rational>>> cands;
  const uint64_t pairs = nb * (nb - 1) / 2;
  // With 12 basis monomials there are 66 pairs and 12 + 18 · 66 = 1200 columns, so all ratios are
  // used. With 13 there are 78 pairs and 1416 columns would be needed, so each pair keeps only mᵢ
  // + mⱼ and mᵢ − mⱼ, giving 13 + 156 = 169.
  const bool full_table = nb + 18 * pairs < 1201;
  const uint64_t columns = nb + pairs * (full_table ? 18 : 2);
  // Product monomials have degree ≤ 2d: at most monomials_up_to(n, 2d) rows;
  // bound the rows by the number of pair products instead of enumerating.
  const uint64_t row_bound = std::min<uint64_t>(nb * (nb + 1) / 2 + p.n_terms(), UINT64_MAX / 2);
  // Dividing the ceiling instead of multiplying the two sizes avoids overflow in the comparison,
  // and the columns != 0 test covers an empty basis. The refusal goes to the trail as NOT SEARCHED
  // so that the caller does not read it as a negative answer.
  if (columns != 0 && row_bound > kMaxTableauEntries / columns) {
    if (trail)
      trail->push_back("diagonally dominant search over the degree-" + std::to_string(d) + " basis NOT SEARCHED — " +
                       std::to_string(columns) + " candidate squares by up to " + std::to_string(row_bound) +
                       " monomial rows exceed the tableau ceiling of " + std::to_string(kMaxTableauEntries) +
                       " entries");
    return std::nullopt;
  }
  if (auto r = budget::check_alloc_bytes(row_bound * columns * 32); !r) {
    budget::record_refusal(r.error());
    return std::unexpected(r.error());
  }
  cands.reserve(columns);
  // Candidate order fixes the column numbers: cands[c] and LP variable c belong together until the
  // solution is read back below.
  for (uint64_t k = 0; k < nb; ++k) cands.push_back({{k, Rational(1, 1)}});
  for (uint64_t i = 0; i < nb; ++i)
    for (uint64_t j = i + 1; j < nb; ++j)
      for (const auto& [a, b] : kRatios) {
        cands.push_back({{i, Rational(a, 1)}, {j, Rational(b, 1)}});
        cands.push_back({{i, Rational(a, 1)}, {j, Rational(-b, 1)}});
        if (!full_table) break;
      }
  // Coefficients of each candidate square per monomial.
  std::map<Exponents, std::vector<std::pair<uint64_t, Rational>>> rows;
  for (uint64_t c = 0; c < cands.size(); ++c) {
    // The square is accumulated per monomial before it enters the rows, so a column appears at
    // most once in each row. For x + y the double loop gives x²: 1, xy: 1 + 1 = 2, y²: 1.
    std::map<Exponents, Rational> sq;
    for (const auto& [r, cr] : cands[c])
      for (const auto& [s, cs] : cands[c]) sq[add_exp(basis[r], basis[s])] += cr * cs;
    for (auto& [e, v] : sq)
      if (!v.is_zero()) rows[e].push_back({c, v});
  }
  // Creates an empty row for each monomial of p that no candidate square produces. Without it the
  // LP would have no equation for that monomial and could return weights that do not reproduce p.
  for (const auto& t : p.terms()) rows[t.exp];
  // An empty basis represents the zero polynomial, as an empty sum, and nothing else.
  if (nb == 0) {
    if (p.is_zero()) return std::vector<std::pair<Rational, RatPoly>>{};
    return std::nullopt;
  }
  lp::LinearProgram prog = lp::new_problem(cands.size());
  // Any feasible point is a valid decomposition; the objective is simply the sum of the weights.
  std::fill(prog.objective.begin(), prog.objective.end(), Rational(1, 1));
  std::map<Exponents, Rational> target;
  for (const auto& t : p.terms()) target[t.exp] = t.coeff;
  for (auto& [e, entries] : rows) {
    lp::LpRow row;
    row.coefficients.assign(cands.size(), Rational());
    for (auto& [c, v] : entries) row.coefficients[c] = v;
    row.relation = lp::LpRelation::Eq;
    auto it = target.find(e);
    if (it != target.end()) row.rhs = it->second;
    // Here the equation reads 0 = nonzero coefficient, which no weights satisfy, so the simplex
    // need not run.
    if (entries.empty() && !row.rhs.is_zero()) return std::nullopt;
    prog.rows.push_back(std::move(row));
  }
  if (auto admitted = lp_admitted(prog); !admitted) return std::unexpected(admitted.error());
  lp::LpOutcome res = lp::solve(prog);
  if (const budget::BudgetError* stop = res.budget_refusal()) return std::unexpected(*stop);
  if (res.kind == lp::LpOutcome::Kind::IterationLimit && trail)
    trail->push_back("diagonally dominant search over the degree-" + std::to_string(d) +
                     " basis NOT SEARCHED to the end — the exact simplex reached its pivot limit on " +
                     std::to_string(prog.rows.size()) + " rows by " + std::to_string(cands.size()) +
                     " candidate squares; this is a budget that fired, not an infeasible LP");
  if (res.kind != lp::LpOutcome::Kind::Optimal) return std::nullopt;
  const std::vector<Rational>* x = &res.x;
  std::vector<std::pair<Rational, RatPoly>> out;
  for (uint64_t c = 0; c < cands.size() && c < x->size(); ++c) {
    // Candidates with weight zero contribute nothing and would break the rule in check that
    // weights are positive.
    if ((*x)[c].sign() <= 0) continue;
    std::vector<GbTerm> t;
    for (const auto& [k, v] : cands[c]) t.push_back({basis[k], v});
    out.push_back({(*x)[c], RatPoly::from_terms(n, std::move(t))});
  }
  return out;
}

// Keeps a monomial m when 2m lies in the convex hull of the support, the Newton polytope. Squares
// in a sum-of-squares form of the polynomial can contain no other monomials, so the reduction
// loses no certificate. bound must hold the per-variable maximum exponents of support: the box
// comparison is a cheap necessary test that saves an LP for each monomial it rejects.
Searched<std::vector<Exponents>> half_newton_filter(const std::vector<Exponents>& candidates, std::size_t n,
                                                    const Exponents& bound, const std::vector<Exponents>& support) {
  std::vector<Exponents> kept;
  for (const auto& m : candidates) {
    Exponents twice(n);
    bool box = true;
    for (std::size_t i = 0; i < n; ++i) {
      twice[i] = 2 * m[i];
      if (twice[i] > bound[i]) box = false;
    }
    if (!box) continue;
    auto inside = psd::in_convex_hull(support, twice);
    if (!inside) return std::unexpected(inside.error());
    if (*inside) kept.push_back(m);
  }
  return kept;
}

}  // namespace gram

// ---------------------------------------------------------------------------
// Exact PSD

namespace psd {

// Exact LDLᵀ with diagonal pivoting. On success the pairs (d, l) satisfy a0 = Σ d·l·lᵀ with each d
// positive; a non-square, non-symmetric or non-PSD matrix gives an empty optional. For
// [[4,2],[2,1]] the first pivot is 4 with l = (1, 1/2), the remainder is 1 − 4 · 1/4 = 0, and the
// form is 4(x + y/2)².
Searched<std::optional<std::vector<std::pair<Rational, std::vector<Rational>>>>> ldl_psd(const RatMatrix& a0) {
  const std::size_t n = a0.size();
  for (const auto& row : a0)
    if (row.size() != n) return std::nullopt;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      if (a0[i][j] != a0[j][i]) return std::nullopt;
  RatMatrix a = a0;
  std::vector<std::pair<Rational, std::vector<Rational>>> out;
  std::vector<bool> done(n, false);
  for (std::size_t step = 0; step < n; ++step) {
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    // Largest remaining diagonal entry as the pivot.
    std::size_t piv = n;
    for (std::size_t i = 0; i < n; ++i)
      if (!done[i] && (piv == n || a[i][i] > a[piv][piv])) piv = i;
    // The pivot is the largest remaining diagonal entry. A negative one already shows that the
    // matrix is not PSD.
    if (a[piv][piv].sign() < 0) return std::nullopt;
    // When the largest remaining diagonal entry is zero, a nonzero entry in the remaining block is
    // either a negative diagonal or an off-diagonal beside zero diagonals, and both rule out PSD.
    // If the whole block is zero, the factorisation is complete with fewer than n terms, which is
    // the rank-deficient case.
    if (a[piv][piv].is_zero()) {
      // PSD requires every remaining entry to vanish.
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
          if (!done[i] && !done[j] && !a[i][j].is_zero()) return std::nullopt;
      break;
    }
    // Copied because the elimination below overwrites a[piv][piv] while the value is still needed.
    // The column l is likewise computed in full before any entry changes.
    const Rational dpiv = a[piv][piv];
    std::vector<Rational> l(n);
    for (std::size_t i = 0; i < n; ++i)
      if (!done[i]) l[i] = a[i][piv] / dpiv;
    for (std::size_t i = 0; i < n; ++i) {
      if (done[i]) continue;
      for (std::size_t j = 0; j < n; ++j)
        if (!done[j]) a[i][j] -= dpiv * l[i] * l[j];
    }
    done[piv] = true;
    out.push_back({dpiv, std::move(l)});
  }
  return out;
}

// Row i of the hull LP: the i-th exponent of each point, with one column per point. Each point
// must have more than i entries.
std::vector<Rational> exponent_column(const std::vector<Exponents>& points, std::size_t i) {
  std::vector<Rational> out;
  out.reserve(points.size());
  for (const auto& pt : points) out.push_back(Rational(static_cast<long>(pt[i]), 1));
  return out;
}

// Asks whether non-negative weights summing to 1 combine the points into query. With points (4,0)
// and (0,4), the query (2,2) is inside with weights 1/2 and 1/2, while (2,0) is outside because
// its coordinates sum to 2 instead of 4.
Searched<bool> in_convex_hull(const std::vector<Exponents>& points, const Exponents& query) {
  if (points.empty()) return false;
  lp::LinearProgram prog = lp::new_problem(points.size());
  for (std::size_t i = 0; i < query.size(); ++i) {
    lp::LpRow row;
    row.relation = lp::LpRelation::Eq;
    row.coefficients = exponent_column(points, i);
    row.rhs = Rational(static_cast<long>(query[i]), 1);
    prog.rows.push_back(std::move(row));
  }
  // The weights must sum to 1; without this row the test would be for the cone spanned by the
  // points instead of their hull.
  lp::LpRow one;
  one.relation = lp::LpRelation::Eq;
  one.coefficients.assign(points.size(), Rational(1, 1));
  one.rhs = Rational(1, 1);
  prog.rows.push_back(std::move(one));
  if (auto admitted = lp_admitted(prog); !admitted) return std::unexpected(admitted.error());
  const lp::LpOutcome out = lp::solve(prog);
  if (const budget::BudgetError* stop = out.budget_refusal()) return std::unexpected(*stop);
  // An outcome that is not proven infeasible, such as a pivot limit, counts as inside. For
  // half_newton_filter this errs towards keeping a monomial: the basis may be larger than needed,
  // but none is dropped without proof.
  return out.kind != lp::LpOutcome::Kind::Infeasible;
}

// Chooses the monomials for a Gram matrix of p. If each term of p has degree exactly 2d, squares
// can use only monomials of degree d, so the others go first; the half-Newton filter then follows.
// For n = 2 and d = 2 the homogeneous case cuts 6 monomials to 3: x², xy and y².
Searched<GramBasis> gram_basis(const RatPoly& p, uint32_t d) {
  const std::size_t n = p.n_vars();
  std::vector<Exponents> basis = gram::monomials_up_to(n, d);
  bool homogeneous = !p.is_zero();
  for (const auto& t : p.terms())
    if (total(t.exp) != 2 * d) homogeneous = false;
  if (homogeneous) std::erase_if(basis, [&](const Exponents& e) { return total(e) != d; });
  GramBasis out;
  // Taken after the homogeneity cut but before the half-Newton filter, so it is not the size of
  // the full degree-d basis; multiplier_search computes that count separately for its log.
  out.size_before = basis.size();
  // The filter may solve one LP per monomial with a column per term of p, so it is skipped when
  // that product is large. Skipping costs size, not correctness, since the unfiltered basis
  // contains the filtered one.
  if (!basis.empty() && !p.is_zero() && basis.size() * p.n_terms() <= 400000) {
    std::vector<Exponents> pts;
    Exponents maxe(n, 0);
    for (const auto& t : p.terms()) {
      pts.push_back(t.exp);
      for (std::size_t i = 0; i < n; ++i) maxe[i] = std::max(maxe[i], t.exp[i]);
    }
    auto kept = gram::half_newton_filter(basis, n, maxe, pts);
    if (!kept) return std::unexpected(kept.error());
    basis = std::move(*kept);
  }
  out.basis = std::move(basis);
  return out;
}

}  // namespace psd

// ---------------------------------------------------------------------------
// Drivers

namespace sos {

// Drops non-positive weights and zero polynomials silently, which keeps the weight rule of check.
// A dropped negative weight changes the sum, so callers depend on the later re-expansion to notice
// it.
void push_square(std::vector<WeightedSquare>& squares, const Rational& w, RatPoly q) {
  if (w.sign() <= 0 || q.is_zero()) return;
  squares.push_back({std::move(q), w});
}

// Expands Σ w·q². A budget refusal is recorded and returned as an error, while any other failed
// product gives the zero polynomial, so zero here does not by itself prove that the squares
// cancel.
Searched<RatPoly> expand_squares_checked(const std::vector<WeightedSquare>& squares, std::size_t n) {
  RatPoly sum(n);
  for (const auto& s : squares) {
    if (s.w.is_zero()) continue;
    auto sq = RatPoly::mul(s.q, s.q);
    if (!sq) {
      if (const std::optional<budget::BudgetError>& refusal = sq.error().refusal) {
        budget::record_refusal(*refusal);
        return std::unexpected(*refusal);
      }
      return RatPoly(n);
    }
    sum = RatPoly::add(sum, scale(*sq, s.w));
  }
  return sum;
}

// Tries a grid of small rationals for a point where all constraints hold and p is negative. Such a
// point is an exact refutation, whereas an empty result proves nothing: the grid is finite, and it
// is skipped altogether when it would exceed the point limit.
std::expected<std::optional<std::vector<Rational>>, SosError> find_witness(const RatPoly& p,
                                                                          const std::vector<RatPoly>& constraints,
                                                                          std::size_t n) {
  static const Rational kValues[] = {Rational(0, 1), Rational(1, 1),  Rational(-1, 1),
                                     Rational(1, 2), Rational(-1, 2), Rational(2, 1),
                                     Rational(-2, 1), Rational(3, 1), Rational(-3, 1)};
  // Takes a prefix of kValues, so the order of that table matters: 9 values for up to 2 variables
  // (81 points), 5 for 3 or 4 (at most 625), and just 0, 1 and −1 beyond that.
  const uint64_t k = n <= 2 ? 9 : (n <= 4 ? 5 : 3);
  uint64_t count = 1;
  for (std::size_t i = 0; i < n; ++i) {
    if (count > kWitnessPointLimit / k) return std::nullopt;
    count *= k;
  }
  std::vector<Rational> x(n);
  for (uint64_t idx = 0; idx < count; ++idx) {
    // Polls once per 64 points, starting with the first, so even a tiny grid notices a pending
    // stop.
    if ((idx & 63) == 0)
      if (auto polled = budget::poll(); !polled) return std::unexpected(SosError(polled.error()));
    // The digits of idx in base k select the coordinates, so each grid point is visited once. For
    // two variables, idx = 11 gives 11 % 9 = 2 and 11 / 9 = 1, hence x = (−1, 1).
    uint64_t r = idx;
    for (std::size_t j = 0; j < n; ++j) {
      x[j] = kValues[r % k];
      r /= k;
    }
    bool ok = true;
    for (const auto& g : constraints)
      if (eval(g, x).sign() < 0) {
        ok = false;
        break;
      }
    if (ok && eval(p, x).sign() < 0) return x;
  }
  return std::nullopt;
}

std::string format_point(const std::vector<std::string>& names, const std::vector<Rational>& point) {
  std::string s;
  for (std::size_t i = 0; i < point.size() && i < names.size(); ++i) {
    if (i) s += ", ";
    s += names[i] + " = " + point[i].to_string();
  }
  return s;
}

// Lists the multisets of at most level constraint indexes, shortest first, beginning with the
// empty set whose product is 1. For m = 2 and level 2 these are {}, {0}, {1}, {0,0}, {0,1}, {1,1},
// which is C(4, 2) = 6.
std::vector<std::vector<uint32_t>> handelman_index_sets(uint32_t m, uint32_t level) {
  std::vector<std::vector<uint32_t>> out{{}};
  if (m == 0) return out;
  std::vector<std::vector<uint32_t>> prev{{}};
  for (uint32_t len = 1; len <= level; ++len) {
    std::vector<std::vector<uint32_t>> next;
    for (const auto& s : prev) {
      // Starting at the last index instead of 0 yields each multiset once and in non-decreasing
      // order, as check requires; starting at the last index itself, not one past it, permits
      // repeats.
      const uint32_t start = s.empty() ? 0 : s.back();
      for (uint32_t i = start; i < m; ++i) {
        auto t = s;
        t.push_back(i);
        next.push_back(std::move(t));
      }
    }
    out.insert(out.end(), next.begin(), next.end());
    prev = std::move(next);
  }
  return out;
}

// Multiplies the named constraints together, starting from 1 so that the empty index set gives the
// constant column of the Handelman LP. Budget refusals are recorded and keep their own kind; other
// failures become InvalidInput.
std::expected<RatPoly, SosError> constraint_product(const std::vector<uint32_t>& index,
                                                    const std::vector<RatPoly>& constraints, std::size_t n) {
  RatPoly r = RatPoly::constant(Rational(1, 1), n);
  for (uint32_t i : index) {
    if (i >= constraints.size())
      return std::unexpected(SosError(SosError::Kind::InvalidInput, "constraint index out of range"));
    auto m = RatPoly::mul(r, constraints[i]);
    if (!m) {
      if (const std::optional<budget::BudgetError>& refusal = m.error().refusal) {
        budget::record_refusal(*refusal);
        return std::unexpected(SosError(*refusal));
      }
      return std::unexpected(SosError(SosError::Kind::InvalidInput, m.error().message));
    }
    r = std::move(*m);
  }
  return r;
}

// The last gate of both drivers. The search results are not relied on: the record is re-expanded,
// and a mismatch comes out as an error instead of a certificate. The multiplier power found by
// check is discarded here and recomputed by multiplier when needed.
std::expected<PositivityCertificate, SosError> finish_certificate(PositivityCertificate c) {
  auto k = c.check();
  if (!k) return std::unexpected(std::move(k.error()));
  return c;
}

namespace {

std::string trace_lines(const std::vector<std::string>& trail) {
  std::string s;
  for (const auto& l : trail) s += "\n  - " + l;
  return s;
}

struct Prepared {
  std::vector<std::string> names;
  RatPoly target;
};

// The error of a conversion to a certificate polynomial that failed: the
// stop when it stopped (the conversion's Stopped error carries every stop
// and size refusal it met), else NotPolynomial.
SosError conversion_refusal(const poly::ConversionError& e) {
  if (const budget::BudgetError* stop = e.budget_refusal()) return SosError(*stop);
  return SosError(SosError::Kind::NotPolynomial, e.name());
}

// names[i] is the text of vars[i], and the target is converted over the same list, so exponent
// position i, names[i] and vars[i] refer to one variable throughout the record.
std::expected<Prepared, SosError> prepare(ExprId target, const std::vector<ExprId>& vars, const ExprPool& pool) {
  Prepared p;
  for (ExprId v : vars) {
    std::string s;
    display::fmt_plain(pool, v, s);
    p.names.push_back(std::move(s));
  }
  auto t = RatPoly::from_expr_over_vars(target, vars, pool);
  if (!t) return std::unexpected(conversion_refusal(t.error()));
  p.target = std::move(*t);
  return p;
}

// Fills in only what both drivers share; constraints, terms, kind, degree and log are left for the
// caller.
PositivityCertificate base_record(const std::vector<ExprId>& vars, Prepared&& prep) {
  PositivityCertificate c;
  c.vars = vars;
  c.var_names = std::move(prep.names);
  c.target = std::move(prep.target);
  return c;
}

std::vector<WeightedSquare> to_squares(std::vector<std::pair<Rational, RatPoly>> found) {
  std::vector<WeightedSquare> sq;
  for (auto& [w, q] : found) push_square(sq, w, std::move(q));
  return sq;
}

// p = s²·r with r free of repeated factor pairs, from the exact factorisation
// over ℚ; nothing when p has no square factor of positive degree (or the
// factorisation or a product fails otherwise); the refusal of a budget stop
// in the factorisation or a product (also recorded).
using SquareSplit = std::expected<std::optional<std::pair<RatPoly, RatPoly>>, budget::BudgetError>;
SquareSplit split_square_factor(const RatPoly& p) {
  const std::size_t n = p.n_vars();
  const groebner::MonomialOrder order = groebner::MonomialOrder::Lex;
  auto checked = RatPoly::factor_or_stop(p, order);
  if (!checked) return std::unexpected(checked.error());
  const auto& fac = *checked;
  if (!fac) return std::nullopt;
  // The product, or nothing; its budget refusal is recorded and kept in
  // `stop`.
  std::optional<budget::BudgetError> stop;
  const auto product = [&stop](const RatPoly& a, const RatPoly& b) -> std::optional<RatPoly> {
    auto r = RatPoly::mul(a, b);
    if (r) return std::move(*r);
    if (r.error().refusal) {
      budget::record_refusal(*r.error().refusal);
      stop = *r.error().refusal;
    }
    return std::nullopt;
  };
  const auto failed = [&stop]() -> SquareSplit {
    if (stop) return std::unexpected(*stop);
    return std::nullopt;
  };
  RatPoly s = RatPoly::constant(Rational(1, 1), n);
  RatPoly r = RatPoly::constant(Rational(1, 1), n);
  bool any = false;
  for (const auto& [f, e] : *fac) {
    // A factor f^e gives e / 2 copies to s and e % 2 to r. For (x − 1)³·y, s becomes x − 1 and r
    // becomes (x − 1)·y.
    for (uint32_t k = 0; k < e / 2; ++k) {
      auto m = product(s, f);
      if (!m) return failed();
      s = std::move(*m);
      any = true;
    }
    if (e % 2) {
      auto m = product(r, f);
      if (!m) return failed();
      r = std::move(*m);
    }
  }
  if (!any) return std::nullopt;
  auto s2 = product(s, s);
  if (!s2) return failed();
  auto full = product(*s2, r);
  if (!full) return failed();
  // The product of the factors may differ from p by a constant, so r is rescaled by the ratio of
  // leading coefficients; both must be read in the same monomial order. For p = 2(x − 1)³y with
  // factors x − 1 and y the ratio is 2, and r becomes 2(x − 1)y. A negative sign of p also ends up
  // in r, since s² cannot carry it.
  const auto* lp = p.leading_term(order);
  const auto* lf = full->leading_term(order);
  if (!lp || !lf) return std::nullopt;
  r = scale(r, lp->coeff / lf->coeff);
  return std::make_pair(std::move(s), std::move(r));
}

// The Reznick multipliers σ = (Σxᵢ²)ᴺ, N = 1..4, each over the full PSD
// Gram search of σ·p on its half-Newton-reduced basis: the squares and the
// basis degree, nothing, or the Budget kind of a stop.
std::expected<std::optional<std::pair<std::vector<WeightedSquare>, uint32_t>>, SosError> multiplier_search(
    const RatPoly& p, std::size_t n, std::optional<uint32_t> basis_degree, std::vector<std::string>& trail) {
  const RatPoly sigma1 = sum_of_squared_vars(n);
  RatPoly s = p;
  for (uint32_t N = 1; N <= kMaxMultiplierPower; ++N) {
    if (auto polled = budget::poll(); !polled) return std::unexpected(SosError(polled.error()));
    auto m = RatPoly::mul(s, sigma1);
    if (!m) {
      if (const std::optional<budget::BudgetError>& refusal = m.error().refusal) {
        budget::record_refusal(*refusal);
        return std::unexpected(SosError(*refusal));
      }
      return std::nullopt;
    }
    // s accumulates the multiplier: in round N it equals p · (Σxᵢ²)^N. Its degree grows by 2 each
    // round, so the required basis degree grows by 1; a p of degree 6 needs degree 4 at N = 1.
    s = std::move(*m);
    uint32_t dp = RatPoly::total_degree(s) / 2;
    if (basis_degree) dp = std::max(dp, *basis_degree);
    const uint64_t before = gram::monomials_up_to(n, dp).size();
    auto reduced = psd::gram_basis(s, dp);
    if (!reduced) return std::unexpected(SosError(reduced.error()));
    const psd::GramBasis& gb = *reduced;
    const uint64_t after = gb.basis.size();
    // The size test uses the reduced basis, which is what the Gram search works on. Going over it
    // ends the whole loop, not just this power, and the log says so.
    if (after > kMultiplierBasisBudget) {
      trail.push_back("multiplier search: N=" + std::to_string(N) + " NOT SEARCHED — σ·p would need a degree-" +
                      std::to_string(dp) + " basis of " + std::to_string(after) + " monomials (" +
                      std::to_string(before) + " before the homogeneity and half-Newton reductions), over the search "
                      "budget of " + std::to_string(kMultiplierBasisBudget) + "; stopping here, so no multiplier "
                      "power from N=" + std::to_string(N) + " up was searched at all");
      return std::nullopt;
    }
    trail.push_back("multiplier search: trying σ = (Σxᵢ²)^" + std::to_string(N) +
                    ", searching the full PSD Gram cone for σ·p over the degree-" + std::to_string(dp) +
                    " monomial basis (" + std::to_string(after) + " monomials, " + std::to_string(before) +
                    " before reduction)");
    auto found = psd::gram_search_over(s, gb.basis, trail);
    if (!found) return std::unexpected(SosError(found.error()));
    if (*found) {
      trail.push_back("multiplier search succeeded at N=" + std::to_string(N));
      // The squares belong to σ·p, not to p. The certificate still stores p as its target, and
      // check recovers N by multiplying the target up until both sides agree.
      return std::make_pair(std::move(**found), dp);
    }
    trail.push_back("multiplier search: N=" + std::to_string(N) +
                    " produced no certificate (see the lines above for what ran at this power and what was skipped)");
  }
  return std::nullopt;
}

}  // namespace

// Runs from cheap to costly: constant target, grid witness, odd degree, diagonally dominant search
// on the square-free part and on p, full Gram search, then multipliers. The first success returns.
// Failing all of them is reported as undecided, with the trail attached, because none of these
// searches refutes non-negativity.
std::expected<PositivityCertificate, SosError> sos_decompose(ExprId target, const std::vector<ExprId>& vars,
                                                             const ExprPool& pool, std::optional<uint32_t> basis_degree) {
  using K = SosError::Kind;
  if (vars.empty()) return std::unexpected(SosError(K::InvalidInput, "at least one variable is required"));
  // A refusal already pending is an earlier stop: it ends this call as the
  // Budget kind (the searches below answer nothing while it is pending).
  if (auto s = budget::poll(); !s) return std::unexpected(SosError(s.error()));
  auto prep = prepare(target, vars, pool);
  if (!prep) return std::unexpected(prep.error());
  PositivityCertificate c = base_record(vars, std::move(*prep));
  const std::size_t n = vars.size();
  // A reference into c, so it is valid only until c is moved into finish_certificate.
  const RatPoly& p = c.target;
  // Constant target.
  if (p.is_zero() || (p.n_terms() == 1 && total(p.terms()[0].exp) == 0)) {
    const Rational k = p.is_zero() ? Rational() : p.terms()[0].coeff;
    if (k.sign() < 0)
      return std::unexpected(SosError(K::NegativeSomewhere, "the target is the negative constant " + k.to_string()));
    c.log.push_back("target is the non-negative constant " + k.to_string());
    CertificateTerm term;
    // For the zero target push_square drops the weight 0, leaving a term without squares that
    // expands to zero, which is the target.
    push_square(term.squares, k, RatPoly::constant(Rational(1, 1), n));
    c.terms.push_back(std::move(term));
    return finish_certificate(std::move(c));
  }
  // Runs before the parity test so that an actual negative value wins over the weaker answer: p =
  // x is refuted at x = −1 instead of being reported as having odd degree.
  auto w = find_witness(p, {}, n);
  if (!w) return std::unexpected(std::move(w.error()));
  if (*w)
    return std::unexpected(SosError(K::NegativeSomewhere, "p(" + format_point(c.var_names, **w) + ") = " +
                                                              eval(p, **w).to_string() + " < 0"));
  const uint32_t deg = RatPoly::total_degree(p);
  // The leading parts of squares with positive weights cannot cancel over the reals, so a sum of
  // squares has even degree.
  if (deg % 2 != 0)
    return std::unexpected(SosError(
        K::NoCertificate, "total degree " + std::to_string(deg) +
                              " is odd, so p cannot be a sum of squares (no witness point was found on the sampling "
                              "grid, so this is a statement about the SOS question, not a claim that p is negative)"));
  const uint32_t d = basis_degree.value_or(deg / 2);
  if (d > kMaxBasisDegree)
    return std::unexpected(SosError(K::InvalidInput,
                                    "basis_degree above 12 is refused: the monomial basis (and the exact LP over it) "
                                    "grows too fast to be useful"));
  std::vector<std::string> trail;
  std::optional<std::vector<std::pair<Rational, RatPoly>>> found;
  SquareSplit split = split_square_factor(p);
  if (!split) return std::unexpected(SosError(split.error()));
  // An explicit basis_degree asks for a search of p itself at that degree, so the split is not
  // used then, although the factorisation has already run.
  if (*split && !basis_degree) {
    // p = s²·r: a certificate of r, each square multiplied by s.
    const RatPoly& r = (*split)->second;
    const uint32_t dr = RatPoly::total_degree(r) / 2;
    trail.push_back("exact factorisation: p = s^2 * r with s of degree " +
                    std::to_string(RatPoly::total_degree((*split)->first)) +
                    "; searching the diagonally dominant cone for r over the degree-" + std::to_string(dr) +
                    " monomial basis");
    auto fr = gram::diagonally_dominant_search(r, dr, &trail);
    if (!fr) return std::unexpected(SosError(fr.error()));
    if (*fr) {
      found.emplace();
      // Turns w·q² in the certificate of r into w·(q·s)² for p. With p = (x − 1)²(x² + 1), r = 1²
      // + x² gives p = (x − 1)² + (x(x − 1))².
      for (auto& [w, q] : **fr) {
        auto m = RatPoly::mul(q, (*split)->first);
        if (!m) {
          if (const std::optional<budget::BudgetError>& refusal = m.error().refusal) {
            budget::record_refusal(*refusal);
            return std::unexpected(SosError(*refusal));
          }
          break;
        }
        found->push_back({w, std::move(*m)});
      }
    }
  }
  if (!found) {
    trail.push_back("searching the diagonally dominant cone over the degree-" + std::to_string(d) + " monomial basis");
    auto dd = gram::diagonally_dominant_search(p, d, &trail);
    if (!dd) return std::unexpected(SosError(dd.error()));
    found = std::move(*dd);
  }
  // The one-term SOS certificate of these squares at this degree, with the
  // search log so far.
  auto sos_certificate = [&](std::vector<WeightedSquare> squares, uint32_t degree) {
    CertificateTerm term;
    term.squares = std::move(squares);
    c.terms.push_back(std::move(term));
    c.degree = degree;
    c.kind = CertificateKind::Sos;
    c.log = std::move(trail);
    return finish_certificate(std::move(c));
  };
  if (found) return sos_certificate(to_squares(std::move(*found)), d);
  trail.push_back("diagonally dominant search failed; trying the full PSD Gram cone directly");
  auto sq = psd::full_gram_search(p, d, trail);
  if (!sq) return std::unexpected(SosError(sq.error()));
  if (*sq) {
    trail.push_back("full PSD Gram search succeeded (p is SOS but its Gram matrix is not diagonally dominant)");
    return sos_certificate(std::move(**sq), d);
  }
  auto multiplied = multiplier_search(p, n, basis_degree, trail);
  if (!multiplied) return std::unexpected(std::move(multiplied.error()));
  if (*multiplied) return sos_certificate(std::move((*multiplied)->first), (*multiplied)->second);
  return std::unexpected(SosError(
      K::NoCertificate,
      "undecided, not a refutation — no diagonally dominant or general PSD Gram matrix over the degree-" + std::to_string(d) +
          " monomial basis reproduces p, and no Reznick multiplier (Σxᵢ²)^N up to N=" +
          std::to_string(kMaxMultiplierPower) +
          " that was actually searched made σ·p SOS either. None of this is a proof that p is not SOS (with or "
          "without a multiplier), and still less that p is not non-negative — only that no certificate of these "
          "shapes was found at this size. Read the trace below before treating this as exhaustive: a line marked NOT "
          "SEARCHED is a budget that fired, not a search that came up empty. Raise basis_degree, or fall back to "
          "tessaryn.decide.\nwhat the search actually did:" +
          trace_lines(trail)));
}

// Seeks a Handelman form: target = Σ cₖ · (product of constraints), with cₖ ≥ 0 and products of at
// most level factors. For target x − x² with constraints x and 1 − x, level 2 contains the product
// x(1 − x) and weight 1 on it suffices. Without constraints the question is a plain sum-of-squares
// one and goes to sos_decompose.
std::expected<PositivityCertificate, SosError> prove_nonneg(ExprId target, const std::vector<ExprId>& constraints,
                                                            const std::vector<ExprId>& vars, const ExprPool& pool,
                                                            const Options& options) {
  using K = SosError::Kind;
  if (constraints.empty()) return sos_decompose(target, vars, pool, options.basis_degree);
  if (vars.empty()) return std::unexpected(SosError(K::InvalidInput, "at least one variable is required"));
  if (options.level < 1 || options.level > 8)
    return std::unexpected(SosError(K::InvalidInput, "level must be between 1 and 8"));
  // A refusal already pending is an earlier stop, as in sos_decompose.
  if (auto s = budget::poll(); !s) return std::unexpected(SosError(s.error()));
  auto prep = prepare(target, vars, pool);
  if (!prep) return std::unexpected(prep.error());
  PositivityCertificate c = base_record(vars, std::move(*prep));
  const std::size_t n = vars.size();
  for (ExprId g : constraints) {
    auto gp = RatPoly::from_expr_over_vars(g, vars, pool);
    if (!gp) return std::unexpected(conversion_refusal(gp.error()));
    c.constraints.push_back(std::move(*gp));
  }
  auto w = find_witness(c.target, c.constraints, n);
  if (!w) return std::unexpected(std::move(w.error()));
  if (*w)
    return std::unexpected(SosError(K::NegativeSomewhere, "p(" + format_point(c.var_names, **w) + ") = " +
                                                              eval(c.target, **w).to_string() +
                                                              " < 0 at a point satisfying every constraint"));
  const uint32_t level = static_cast<uint32_t>(options.level);
  const uint32_t m = static_cast<uint32_t>(c.constraints.size());
  // C(m + level, level) columns; admit before listing them.
  uint64_t cols = 1;
  bool over = false;
  for (uint32_t i = 1; i <= level; ++i) {
    // After step i the value is C(m + i, i), so the division is exact. For m = 2 and level 2 it
    // runs 1 · 3 / 1 = 3, then 3 · 4 / 2 = 6, the number of sets handelman_index_sets returns.
    cols = cols * (m + i) / i;
    if (cols > kMaxTableauEntries) over = true;
  }
  const std::string no_cert =
      "undecided, not a refutation — no non-negative combination of constraint products up to level " +
      std::to_string(level) + " reproduces the target. Raise level. Record this as unknown, not as a closed branch";
  if (over)
    return std::unexpected(SosError(K::NoCertificate, no_cert + "\nwhat the search actually did:" +
                                                          trace_lines({"Handelman search at level " +
                                                                       std::to_string(level) + " NOT SEARCHED — " +
                                                                       std::to_string(cols) +
                                                                       "+ constraint products exceed the tableau "
                                                                       "ceiling"})));
  const auto sets = handelman_index_sets(m, level);
  std::vector<RatPoly> products;
  std::map<Exponents, std::vector<std::pair<uint64_t, Rational>>> rows;
  for (uint64_t k = 0; k < sets.size(); ++k) {
    if (auto r = budget::poll(); !r) return std::unexpected(SosError(r.error()));
    auto pr = constraint_product(sets[k], c.constraints, n);
    if (!pr) return std::unexpected(std::move(pr.error()));
    // Each product is one column, numbered by its position in sets; its terms are spread over the
    // monomial rows. The numbering has to stay that of sets, because the solution is read back by
    // the same index.
    for (const auto& t : pr->terms()) rows[t.exp].push_back({k, t.coeff});
    products.push_back(std::move(*pr));
  }
  // Adds rows for target monomials that no product contains, so the LP sees them as equations it
  // cannot satisfy instead of ignoring them.
  for (const auto& t : c.target.terms()) rows[t.exp];
  if (rows.size() > kMaxTableauEntries / std::max<uint64_t>(sets.size(), 1))
    return std::unexpected(SosError(
        K::NoCertificate, no_cert + "\nwhat the search actually did:" +
                              trace_lines({"Handelman search at level " + std::to_string(level) + " NOT SEARCHED — " +
                                           std::to_string(rows.size()) + " monomial rows by " +
                                           std::to_string(sets.size()) + " products exceed the tableau ceiling of " +
                                           std::to_string(kMaxTableauEntries) + " entries"})));
  // The size refusal is recorded here by hand before it is returned, so that later polls can see
  // it as pending.
  if (auto r = budget::check_alloc_bytes(rows.size() * sets.size() * 32); !r) {
    budget::record_refusal(r.error());
    return std::unexpected(SosError(r.error()));
  }
  std::map<Exponents, Rational> tgt;
  for (const auto& t : c.target.terms()) tgt[t.exp] = t.coeff;
  lp::LinearProgram prog = lp::new_problem(sets.size());
  for (auto& [e, entries] : rows) {
    lp::LpRow row;
    row.relation = lp::LpRelation::Eq;
    row.coefficients.assign(sets.size(), Rational());
    for (auto& [k, v] : entries) row.coefficients[k] = v;
    if (auto it = tgt.find(e); it != tgt.end()) row.rhs = it->second;
    prog.rows.push_back(std::move(row));
  }
  auto solved = solve_lp(prog);
  if (!solved) return std::unexpected(std::move(solved.error()));
  const std::optional<std::vector<Rational>>& x = *solved;
  // The simplex may have found the system infeasible or hit its pivot limit; either way the answer
  // is "undecided at this level", since a higher level adds more products.
  if (!x) return std::unexpected(SosError(K::NoCertificate, no_cert));
  for (uint64_t k = 0; k < sets.size() && k < x->size(); ++k) {
    if ((*x)[k].is_zero()) continue;
    CertificateTerm term;
    term.product = sets[k];
    // The LP weight becomes the weight of the square 1², so a Handelman term has the same shape as
    // a sum-of-squares term and check can expand both alike.
    push_square(term.squares, (*x)[k], RatPoly::constant(Rational(1, 1), n));
    c.terms.push_back(std::move(term));
  }
  c.log.push_back("Handelman search over " + std::to_string(sets.size()) + " constraint products up to level " +
                  std::to_string(level));
  c.degree = level;
  c.kind = CertificateKind::Handelman;
  return finish_certificate(std::move(c));
}

// Prints the terms from last stored to first. The sign is taken off the coefficient and written as
// the separator, so terms −3x and 1 in that printing order give "-3*x + 1". Variables beyond the
// names supplied fall back to x followed by their index.
std::string poly_text(const RatPoly& p, const std::vector<std::string>& names) {
  if (p.is_zero()) return "0";
  std::string s;
  const auto& ts = p.terms();
  for (std::size_t idx = ts.size(); idx-- > 0;) {
    const auto& t = ts[idx];
    Rational c = t.coeff;
    const bool neg = c.sign() < 0;
    if (neg) c = -c;
    if (s.empty()) {
      if (neg) s += "-";
    } else {
      s += neg ? " - " : " + ";
    }
    std::string mono;
    for (std::size_t i = 0; i < t.exp.size(); ++i) {
      if (t.exp[i] == 0) continue;
      if (!mono.empty()) mono += "*";
      mono += i < names.size() ? names[i] : "x" + std::to_string(i);
      if (t.exp[i] > 1) mono += "^" + std::to_string(t.exp[i]);
    }
    // A coefficient of 1 may be left out only in front of a monomial; for the constant term it is
    // the whole text and must be printed.
    if (mono.empty()) {
      s += c.to_string();
    } else {
      if (c != Rational(1, 1)) s += c.to_string() + "*";
      s += mono;
    }
  }
  return s;
}

namespace {

// The right-hand side of the identity: the weighted squares times their
// constraint products.
std::string identity_rhs(const PositivityCertificate& c) {
  std::string rhs;
  for (const auto& t : c.terms) {
    for (const auto& sq : t.squares) {
      if (!rhs.empty()) rhs += " + ";
      if (sq.w != Rational(1, 1)) rhs += sq.w.to_string() + "*";
      for (uint32_t i : t.product) rhs += "(" + poly_text(c.constraints[i], c.var_names) + ")*";
      rhs += "(" + poly_text(sq.q, c.var_names) + ")^2";
    }
  }
  return rhs.empty() ? "0" : rhs;
}

}  // namespace

std::expected<std::string, SosError> identity_text_or_stop(const PositivityCertificate& c) {
  const std::string rhs = identity_rhs(c);
  const std::string p = poly_text(c.target, c.var_names);
  auto m = c.multiplier();
  if (!m) return std::unexpected(std::move(m.error()));
  // A multiplier that is a lone constant term is power 0, that is 1, and is left out; otherwise
  // the left side shows the target times the multiplier, since the squares expand to that product.
  if (*m && !((*m)->n_terms() == 1 && total((*m)->terms()[0].exp) == 0))
    return "(" + p + ") * (" + poly_text(**m, c.var_names) + ") = " + rhs;
  return p + " = " + rhs;
}

// States what is claimed without checking it: an unconditional inequality when there are no
// constraints, otherwise an implication with the constraints as hypotheses.
std::string claim_text(const PositivityCertificate& c) {
  const std::string p = poly_text(c.target, c.var_names);
  if (c.constraints.empty()) {
    std::string names;
    for (std::size_t i = 0; i < c.var_names.size(); ++i) names += (i ? ", " : "") + c.var_names[i];
    return "0 <= " + p + "  for all real " + names;
  }
  std::string hyp;
  for (std::size_t i = 0; i < c.constraints.size(); ++i)
    hyp += (i ? " and " : "") + std::string("0 <= ") + poly_text(c.constraints[i], c.var_names);
  return hyp + "  ==>  0 <= " + p;
}

}  // namespace sos

}  // namespace tessaryn::positivity
