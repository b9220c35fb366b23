// Triangular back-substitution of a lex basis in closed form: degree ≤ 2,
// or a univariate polynomial with rational coefficients whose irreducible
// factors over Q have degree ≤ 2.
#include "base/panic.h"
#include "poly/ratunipoly.h"
#include "solver/solve/solve.h"

namespace tessaryn::solver {

namespace {

// An exponent of 1 returns v itself rather than a pow node; the caller in coefficient_of_power
// skips exponent 0 beforehand.
ExprId power_node(ExprId v, uint32_t e, ExprPool& pool) {
  return e == 1 ? v : pool.pow(v, pool.integer(Integer(static_cast<unsigned long>(e))));
}

// Keeps the first n_solve slots and drops the parameter slots behind them. The panic guards an
// invariant of back_substitute: each pass fills one empty solve slot per branch, so after n_solve
// passes none is left empty.
Tuple branch_to_tuple(const SolvedValues& branch, std::size_t n_solve) {
  Tuple t;
  t.reserve(n_solve);
  for (std::size_t i = 0; i < n_solve; ++i) {
    if (!branch[i]) panic("all solve vars assigned");
    t.push_back(*branch[i]);
  }
  return t;
}

// True only when zero is proven, by the syntax or by an exact rational value. False means "not
// shown to be zero", so callers must not read it as proof of a non-zero value.
bool exact_zero(ExprId e, const ExprPool& pool) {
  if (is_syntactic_zero(e, pool)) return true;
  auto q = exact_rational_value(e, pool);
  return q && q->is_zero();
}

// The polynomial picked to extend one branch: slot is the variable it solves for, coeffs[d] its
// coefficient of power d. undecided marks a leading coefficient that could be shown neither zero
// nor non-zero. When factors is non-empty the roots come from it and coeffs is not used.
struct Candidate {
  std::size_t slot = 0;
  uint32_t degree = 0;
  std::vector<ExprId> coeffs;
  bool undecided = false;
  // Set when the polynomial's degree is above 2: its distinct monic
  // irreducible factors over Q (coefficients constant term first), each of
  // degree 1 or 2, whose roots are the polynomial's roots.
  std::vector<std::vector<ExprId>> factors;
};

ExprId rational_node(const Rational& q, ExprPool& pool) {
  return q.den() == Integer(1) ? pool.integer(q.num()) : pool.rational_from_parts(q.num(), q.den());
}

// The distinct roots of c[0] + c[1] v + ... + c[m] v^m for m = 1 or 2 (c[m]
// is nonzero): the quotient, or the two branches of the quadratic formula
// (one when the discriminant is exactly zero).
void closed_form_roots(const std::vector<ExprId>& c, uint32_t m, ExprPool& pool, std::vector<ExprId>& roots) {
  if (m == 1) {
    roots.push_back(quotient(build::neg(c[0], pool), c[1], pool));
    return;
  }
  // For c = (6, -5, 1): four_ac = 24, disc = 25 - 24 = 1, and the roots are (5 + 1)/2 = 3 and (5 -
  // 1)/2 = 2.
  const ExprId four_ac = pool.mul({pool.integer_i32(4), c[2], c[0]});
  const ExprId disc = pool.add({pool.pow(c[1], pool.integer_i32(2)), build::neg(four_ac, pool)});
  const ExprId two_a = pool.mul({pool.integer_i32(2), c[2]});
  const ExprId minus_b = build::neg(c[1], pool);
  if (exact_zero(disc, pool)) {
    roots.push_back(quotient(minus_b, two_a, pool));
    return;
  }
  const ExprId r = pool.func("sqrt", {disc});
  roots.push_back(quotient(pool.add({minus_b, r}), two_a, pool));
  roots.push_back(quotient(pool.add({minus_b, build::neg(r, pool)}), two_a, pool));
}

// A polynomial of degree above 2 in its one unassigned variable solves in
// closed form when its coefficients are exact rationals and it factors over
// Q into factors of degree ≤ 2 (x^3 - 10^-30 x = x (x - 10^-15)(x + 10^-15)):
// the candidate with those factors. Nothing when a coefficient is not a
// rational or a factor has a larger degree; the budget's refusal when it
// stops the factorisation.
std::expected<std::optional<Candidate>, budget::BudgetError> factored_candidate(std::size_t slot,
                                                                                const std::vector<ExprId>& c,
                                                                                ExprPool& pool) {
  std::vector<Rational> q;
  q.reserve(c.size());
  for (ExprId e : c) {
    auto r = exact_rational_value(e, pool);
    if (!r) return std::optional<Candidate>();
    q.push_back(std::move(*r));
  }
  qgcd::Factorization fac = qgcd::factor(q);
  // A budget stop is an error that ends the whole solve, so it is tested before the refusals,
  // which merely mean that this polynomial offers no candidate.
  if (fac.stop) return std::unexpected(std::move(*fac.stop));
  if (fac.refused || fac.factors.empty()) return std::optional<Candidate>();
  Candidate cand{slot, static_cast<uint32_t>(c.size() - 1), c, false, {}};
  // Multiplicity is ignored, so x^3 - 4x^2 + 5x - 2 = (x - 1)^2 (x - 2) gives the roots 1 and 2
  // once each. A single factor outside degrees 1 and 2 rejects the polynomial, because its roots
  // would be missing from the result.
  for (const auto& [f, multiplicity] : fac.factors) {
    if (f.size() < 2 || f.size() > 3) return std::optional<Candidate>();
    std::vector<ExprId> fc;
    for (const Rational& a : f) fc.push_back(rational_node(a, pool));
    cand.factors.push_back(std::move(fc));
  }
  return std::optional<Candidate>(std::move(cand));
}

}  // namespace

// Sums the terms whose exponent in slot k is exactly d, leaving that power out and putting the
// branch's values in for the other variables. With p = 3x^2 y + x^2 - y, k the slot of x and y =
// 5, d = 2 builds 3·5 + 1, d = 1 gives 0 and d = 0 gives -1·5.
ExprId coefficient_of_power(const GbPoly& p, std::size_t k, uint32_t d, std::span<const ExprId> vars,
                            const SolvedValues& values, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (const groebner::GbTerm& t : p.terms()) {
    const uint32_t at = k < t.exp.size() ? t.exp[k] : 0;
    if (at != d) continue;
    std::vector<ExprId> factors;
    for (std::size_t j = 0; j < t.exp.size(); ++j) {
      if (j == k || t.exp[j] == 0) continue;
      if (j >= vars.size()) panic("solver::coefficient_of_power: exponent slot beyond the variable list");
      // A variable without a value in this branch stands for itself; values may be shorter than
      // vars.
      const ExprId v = j < values.size() && values[j] ? *values[j] : vars[j];
      factors.push_back(power_node(v, t.exp[j], pool));
    }
    // A coefficient of 1 is left out unless the term has no other factor: a bare x^d must still
    // contribute 1.
    if (!(t.coeff == Rational(1, 1)) || factors.empty()) {
      const ExprId c = t.coeff.den() == Integer(1) ? pool.integer(t.coeff.num())
                                                   : pool.rational_from_parts(t.coeff.num(), t.coeff.den());
      factors.insert(factors.begin(), c);
    }
    terms.push_back(factors.size() == 1 ? factors[0] : pool.mul(std::move(factors)));
  }
  if (terms.empty()) return pool.integer_i32(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

// Entry i belongs to power lo + i, with explicit zeros for absent powers, so with lo = 0 the index
// is the degree. The result is empty when hi < lo.
std::vector<ExprId> univariate_coefficients(const GbPoly& p, std::size_t k, uint32_t lo, uint32_t hi,
                                            std::span<const ExprId> vars, const SolvedValues& values,
                                            ExprPool& pool) {
  std::vector<ExprId> out;
  for (uint32_t d = lo; d <= hi && hi >= lo; ++d) out.push_back(coefficient_of_power(p, k, d, vars, values, pool));
  return out;
}

// Works breadth first: generation holds partial assignments, and each pass gives every surviving
// branch one more variable, taken from a polynomial with a single unassigned one. For x^2 - 1 and
// y - x, the first pass yields x = 1 and x = -1, the second (1, 1) and (-1, -1). Branches may
// choose different variables in the same pass.
std::expected<BackSubstitution, SolveFailure> back_substitute(std::span<const GbPoly> polys,
                                                              std::span<const ExprId> variables, std::size_t n_solve,
                                                              ExprPool& pool, SideConditions& conditions) {
  const std::size_t n_all = variables.size();
  SolvedValues first(n_all);
  // Parameters are assigned to themselves, so they count as known when unassigned variables are
  // sought and stay symbolic in the coefficients.
  for (std::size_t i = n_solve; i < n_all; ++i) first[i] = variables[i];
  std::vector<SolvedValues> generation{std::move(first)};
  if (n_solve == 0) return BackSubstitution(std::vector<Tuple>{Tuple{}});

  for (std::size_t pass = 0; pass < n_solve; ++pass) {
    std::vector<SolvedValues> next;
    std::optional<uint64_t> failed_degree;
    for (std::size_t b = 0; b < generation.size(); ++b) {
      if (auto stop = budget::poll(); !stop) return std::unexpected(SolveFailure(stop.error()));
      const SolvedValues& branch = generation[b];
      std::optional<Candidate> cand;
      std::optional<uint32_t> high;  // smallest degree above 2 seen
      std::vector<std::pair<std::size_t, const GbPoly*>> tall;  // (variable, polynomial) of those
      for (const GbPoly& p : polys) {
        std::optional<std::size_t> only;
        bool several = false;
        // Stops at the second unassigned variable. Polynomials with none or several are passed
        // over for this branch.
        for (std::size_t s = 0; s < n_all && !several; ++s) {
          if (branch[s] || GbPoly::degree_in(p, s) == 0) continue;
          if (only) several = true;
          else only = s;
        }
        if (!only || several) continue;
        const uint32_t t = GbPoly::degree_in(p, *only);
        if (t > 2) {
          if (!high || t < *high) high = t;
          tall.emplace_back(*only, &p);
          continue;
        }
        // The lowest degree wins and ties keep the earlier polynomial; testing this first avoids
        // building coefficients for a polynomial that cannot win.
        if (cand && t >= cand->degree) continue;
        std::vector<ExprId> c = univariate_coefficients(p, *only, 0, t, variables, branch, pool);
        const ExprId lead = c[t];
        bool accepted = false, undecided = false;
        // An exact rational leading coefficient decides by itself. Otherwise a ball that excludes
        // zero in its real or imaginary part accepts, one that contains zero in both rejects, and
        // an evaluation with neither value nor failure accepts as undecided.
        if (auto q = exact_rational_value(lead, pool)) {
          accepted = !q->is_zero();
        } else {
          BallMemo memo;
          BallEval be = ball_pair_eval(memo, lead, pool);
          if (be.value) accepted = !(contains_f64(be.value->re, 0.0) && contains_f64(be.value->im, 0.0));
          else if (!be.failed) accepted = undecided = true;
        }
        if (!accepted) continue;
        cand = Candidate{*only, t, std::move(c), undecided};
      }
      // Factoring is tried only when no polynomial of degree 1 or 2 was accepted.
      if (!cand) {
        for (const auto& [slot, p] : tall) {
          const uint32_t t = GbPoly::degree_in(*p, slot);
          auto f = factored_candidate(slot, univariate_coefficients(*p, slot, 0, t, variables, branch, pool), pool);
          if (!f) return std::unexpected(SolveFailure(f.error()));
          if (*f && (!cand || t < cand->degree)) cand = std::move(**f);
        }
      }
      if (!cand) {
        // The error waits until the remaining branches have been visited, so a budget stop or a
        // non-triangular result there is returned instead. If several branches fail, the last
        // one's degree is reported.
        if (high) {
          failed_degree = *high;
          if (b + 1 == generation.size()) return std::unexpected(SolveFailure(SolverError::DegreeTooHigh{*high}));
          continue;
        }
        if (n_solve < n_all) return BackSubstitution(NotTriangular{});
        // Without parameters: a partial branch that some polynomial already
        // rules out dies; otherwise the basis is not triangular.
        BallMemo memo;
        std::vector<std::optional<BallPair>> point(n_all);
        for (std::size_t s = 0; s < n_all; ++s) {
          if (!branch[s]) continue;
          BallEval be = ball_pair_eval(memo, *branch[s], pool);
          if (be.value) point[s] = std::move(*be.value);
        }
        bool dies = false;
        for (const GbPoly& p : polys) {
          auto v = eval_gbpoly_ball(p, point);
          // One part whose ball excludes zero proves that the polynomial cannot vanish here. An
          // evaluation without a result proves nothing and leaves the branch alive.
          if (v && (!contains_f64(v->re, 0.0) || !contains_f64(v->im, 0.0))) {
            dies = true;
            break;
          }
        }
        if (dies) continue;
        return BackSubstitution(NotTriangular{});
      }
      const std::vector<ExprId>& c = cand->coeffs;
      std::vector<ExprId> roots;
      if (!cand->factors.empty()) {
        for (const std::vector<ExprId>& f : cand->factors)
          closed_form_roots(f, static_cast<uint32_t>(f.size() - 1), pool, roots);
      } else {
        // The root formulas divide by the leading coefficient, so one whose non-vanishing is open
        // is recorded as a condition.
        if (cand->undecided) conditions.record(c[cand->degree]);
        uint32_t m = 0;
        // The effective degree m is the highest power whose coefficient is not proven zero, which
        // keeps a proven zero out of the divisor. If none remains, the branch gets no children.
        for (uint32_t k = cand->degree; k > 0; --k) {
          if (!exact_zero(c[k], pool)) {
            m = k;
            break;
          }
        }
        if (m == 0) continue;
        closed_form_roots(c, m, pool, roots);
      }
      // Each root copies the branch, so two roots make two independent children; next is separate
      // from generation, which keeps the branch reference valid.
      for (ExprId root : roots) {
        SolvedValues child = branch;
        child[cand->slot] = root;
        next.push_back(std::move(child));
      }
    }
    // One branch of too high a degree fails the whole pass, even if others produced children,
    // since the solution list would be incomplete.
    if (failed_degree) return std::unexpected(SolveFailure(SolverError::DegreeTooHigh{*failed_degree}));
    if (next.empty()) return BackSubstitution(Inconsistent{});
    generation = std::move(next);
  }
  std::vector<Tuple> out;
  out.reserve(generation.size());
  for (const SolvedValues& b : generation) out.push_back(branch_to_tuple(b, n_solve));
  return BackSubstitution(std::move(out));
}

}  // namespace tessaryn::solver
