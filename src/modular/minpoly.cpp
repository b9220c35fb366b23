/*
 * Finds the lowest-degree polynomial that vanishes at a square matrix by trial. A callback
 * supplies a characteristic polynomial and its symbol, the polynomial is factored, and products of
 * the factors are sorted by degree and evaluated at the matrix. A matrix of rationals takes an
 * exact arithmetic road, while other matrices build expressions and ask the zero-test callback
 * about their entries. The winner becomes an expression in the same symbol, and budget refusals
 * found on the way are turned into the Stopped error.
 */
#include "modular/minpoly.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "budget/budget.h"
#include "flint/int_mat.h"
#include "kernel/walk.h"
#include "simplify/engine.h"

namespace tessaryn::modular {

// A stop answers with the code of the refusal it carries, so the catalogue is consulted only for
// errors that hold none.
std::string_view MinpolyError::code() const noexcept {
  return stop_ ? stop_->code() : error_catalog::code_of(kind_);
}

// The index of a coefficient is its power: for 3x^2 - 2 the list is -2, 0, 3, so index 0 adds -2,
// index 1 is skipped and index 2 adds 3*var^2. Zero returns early because it would leave no terms
// to sum.
std::expected<ExprId, budget::BudgetError> to_expr_simplified(const poly::UniPoly& q, ExprId var, ExprPool& pool) {
  if (q.is_zero()) return pool.integer_i32(0);
  const std::vector<Integer> coeffs = q.poly.to_integers();
  rules::CheckedSimplifier simplified(pool);
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    if (coeffs[i].is_zero()) continue;
    const ExprId c = pool.integer(coeffs[i]);
    if (i == 0) {
      terms.push_back(c);
    } else if (i == 1) {
      terms.push_back(simplified(pool.mul({c, var})));
    } else {
      const ExprId power = pool.pow(var, pool.integer(Integer(static_cast<uint64_t>(i))));
      terms.push_back(simplified(pool.mul({c, power})));
    }
    // The simplifier returns an ExprId even when it was stopped, so stop() has to be read before
    // the terms are used any further.
    if (simplified.stop()) return std::unexpected(*simplified.stop());
  }
  const ExprId sum = simplified(build::sum_of(std::move(terms), pool));
  if (simplified.stop()) return std::unexpected(*simplified.stop());
  return sum;
}

namespace {

// Shared by all threads; the atomic increment gives concurrent calls different symbol names.
// Relaxed order is enough because no other data depends on it.
std::atomic<uint64_t> g_lambda_counter{0};

// Clamps to the maximum instead of wrapping. With a = 2^33 and b = 2^31 the quotient is 2^31 - 1,
// b exceeds it, and the maximum is returned. Testing a first avoids a division by zero.
uint64_t saturating_mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}

}  // namespace

// An empty optional means the method does not apply, and an error means a budget stop. For the
// diagonal matrix (2, 3) the coefficients 6, -5, 1 become 6 - 5*lambda + lambda^2.
CheckedCharPoly rational_charpoly(const Matrix& m, ExprPool& pool) {
  if (!m.is_square()) return std::nullopt;
  const std::size_t n = m.rows();
  std::vector<Rational> values;
  values.reserve(n * n);
  for (ExprId e : m.entries()) {
    auto q = pool.as_rational(e);
    if (!q) return std::nullopt;
    values.push_back(std::move(*q));
  }
  auto coeffs = flint_mat::charpoly_rational(values, n);
  if (!coeffs) {
    budget::record_refusal(coeffs.error());
    return std::unexpected(coeffs.error());
  }
  const uint64_t k = g_lambda_counter.fetch_add(1, std::memory_order_relaxed);
  const ExprId lambda = pool.symbol("__eigen_lambda_" + std::to_string(k), Domain::Complex);
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < coeffs->size(); ++i) {
    const Rational& c = (*coeffs)[i];
    if (c.is_zero()) continue;
    const ExprId cid = pool.rational_from_parts(c.num(), c.den());
    if (i == 0) terms.push_back(cid);
    else if (i == 1) terms.push_back(pool.mul({cid, lambda}));
    else terms.push_back(pool.mul({cid, pool.pow(lambda, pool.integer(Integer(static_cast<uint64_t>(i))))}));
  }
  auto poly = rules::simplified_or_stop(pool.add(std::move(terms)), pool);
  if (!poly) return std::unexpected(std::move(poly.error()));
  return std::pair{*poly, lambda};
}

// Decides only what as_rational recognises as a number, which is why minimal_polynomial simplifies
// each entry before asking.
Verdict exact_zero_test(ExprPool& pool, ExprId expr) {
  auto q = pool.as_rational(expr);
  if (!q) return Verdict::Undecided;
  return q->is_zero() ? Verdict::Zero : Verdict::NonZero;
}

// For the diagonal matrix (2, 2, 3) the factors are x - 2 twice and x - 3 once. The candidates are
// (x - 2)(x - 3) and (x - 2)^2(x - 3), and the first already annihilates. Coefficients are
// integers, so the result need not be monic: x - 1/2 appears as 2x - 1.
std::expected<std::pair<ExprId, ExprId>, MinpolyError> minimal_polynomial(const Matrix& m, ExprPool& pool,
                                                                          const CharPolyFn& charpoly,
                                                                          const ZeroTestFn& zero_test) {
  if (!m.is_square()) return std::unexpected(MinpolyError::not_square());
  const std::size_t n = m.rows();
  const CheckedCharPoly cp = charpoly(m, pool);
  if (!cp) return std::unexpected(MinpolyError::stopped(cp.error()));
  if (!*cp) return std::unexpected(MinpolyError::not_square());
  const auto [c, lambda] = **cp;
  auto p = poly::UniPoly::from_expr_rational(c, lambda, pool);
  if (!p) {
    // A stop can arrive wrapped in a conversion error; it is unwrapped first so that it is not
    // reported as CharPoly.
    if (const budget::BudgetError* stop = p.error().budget_refusal())
      return std::unexpected(MinpolyError::stopped(*stop));
    return std::unexpected(MinpolyError::char_poly(p.error()));
  }
  auto f = poly::UniPolyFactorization::factor(*p);
  if (!f) {
    if (const budget::BudgetError* stop = f.error().budget_refusal())
      return std::unexpected(MinpolyError::stopped(*stop));
    return std::unexpected(MinpolyError::factor(f.error()));
  }
  // A constant polynomial has no factors, and the front() below needs at least one.
  if (f->factors.empty()) return std::unexpected(MinpolyError::matrix_operation());

  // Candidates: products of every factor to the powers 1 .. k, in
  // enumeration order, then stably by degree.
  uint64_t count = 1;
  // Multiplicities 3 and 2 give 6 candidates. Saturation keeps a huge count huge, so it cannot
  // wrap to a small number and pass the admission below.
  for (const auto& [g, k] : f->factors) count = saturating_mul(count, k);
  if (auto r = budget::check_growth(0, count); !r) return std::unexpected(MinpolyError::stopped(r.error()));
  std::vector<poly::UniPoly> candidates{poly::UniPoly{flint::FlintPoly::constant_i64(1), f->factors.front().first.var}};
  // Each round multiplies every product so far by g^1 to g^k. With multiplicities 2 and 1 the list
  // goes from 1 to g, g^2 and then to gh, g^2h. Keeping acc between steps costs one multiplication
  // per candidate.
  for (const auto& [g, k] : f->factors) {
    std::vector<poly::UniPoly> next;
    next.reserve(candidates.size() * k);
    for (const poly::UniPoly& s : candidates) {
      poly::UniPoly acc = s;
      for (uint32_t e = 1; e <= k; ++e) {
        auto prod = poly::UniPoly::mul_checked(acc, g);
        if (!prod) {
          if (const budget::BudgetError* stop = prod.error().budget_refusal())
            return std::unexpected(MinpolyError::stopped(*stop));
          return std::unexpected(MinpolyError::char_poly(prod.error()));
        }
        acc = std::move(*prod);
        next.push_back(acc);
      }
    }
    candidates = std::move(next);
  }
  // The search below stops at the first annihilating candidate, so this order is what makes the
  // answer minimal.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const poly::UniPoly& a, const poly::UniPoly& b) { return a.degree() < b.degree(); });

  // A matrix of rationals: each candidate is evaluated at M in exact integer
  // matrix arithmetic, the same test the symbolic road below makes with the
  // exact zero test, at the cost of integer products.
  {
    std::vector<Rational> values;
    values.reserve(n * n);
    for (ExprId e : m.entries()) {
      auto q = pool.as_rational(e);
      if (!q) break;
      values.push_back(std::move(*q));
    }
    // The loop above breaks at the first entry that is not a rational, so a full count proves that
    // all are. Otherwise the partial list is dropped and the symbolic road runs. The zero_test
    // callback is not used in this branch.
    if (values.size() == n * n) {
      for (const poly::UniPoly& q : candidates) {
        auto zero = flint_mat::annihilates_rational(values, n, q.poly.to_integers());
        if (!zero) return std::unexpected(MinpolyError::stopped(zero.error()));
        if (!*zero) continue;
        auto poly = to_expr_simplified(q, lambda, pool);
        if (!poly) return std::unexpected(MinpolyError::stopped(std::move(poly.error())));
        return std::pair{*poly, lambda};
      }
      // A true characteristic polynomial does not lead here: its full product is the last
      // candidate and annihilates by Cayley–Hamilton.
      return std::unexpected(MinpolyError::matrix_operation());
    }
  }
  // M^0, M^1, ... as the candidates need them.
  std::vector<Matrix> powers{Matrix::identity(n, pool)};
  const ExprId zero = pool.integer_i32(0);
  for (const poly::UniPoly& q : candidates) {
    if (auto s = budget::poll(); !s) return std::unexpected(MinpolyError::stopped(s.error()));
    const std::vector<Integer> coeffs = q.poly.to_integers();
    // powers[j] is M^j, so a candidate of degree d needs d + 1 matrices. Degrees ascend, so the
    // list only grows.
    while (powers.size() < coeffs.size()) {
      auto next = Matrix::matmul(powers.back(), m, pool);
      if (!next) {
        if (const budget::BudgetError* stop = next.error().budget_refusal())
          return std::unexpected(MinpolyError::stopped(*stop));
        return std::unexpected(MinpolyError::matrix_operation());
      }
      powers.push_back(std::move(*next));
    }
    bool annihilates = true;
    for (std::size_t idx = 0; idx < n * n && annihilates; ++idx) {
      std::vector<ExprId> terms{zero};
      // Entry idx of q(M) is the sum of c_j times entry idx of M^j.
      for (std::size_t j = 0; j < coeffs.size(); ++j)
        if (!coeffs[j].is_zero()) terms.push_back(pool.mul({pool.integer(coeffs[j]), powers[j].entries()[idx]}));
      auto simplified = rules::simplified_or_stop(pool.add(std::move(terms)), pool);
      if (!simplified) return std::unexpected(MinpolyError::stopped(std::move(simplified.error())));
      const ExprId entry = *simplified;
      // Polled per entry, a step per term: each sums products of large powers.
      if (auto s = budget::poll(coeffs.size()); !s) return std::unexpected(MinpolyError::stopped(s.error()));
      const CheckedVerdict verdict = zero_test(pool, entry);
      if (!verdict) return std::unexpected(MinpolyError::stopped(verdict.error()));
      switch (*verdict) {
        case Verdict::Zero: break;
        case Verdict::NonZero: annihilates = false; break;
        // Ends the whole call: moving on to the next candidate could return a polynomial of higher
        // degree than the minimal one.
        case Verdict::Undecided: {
          std::string text = to_plain_string(pool, entry);
          return std::unexpected(MinpolyError::undecided(std::move(text)));
        }
      }
    }
    if (annihilates) {
      auto poly = to_expr_simplified(q, lambda, pool);
      if (!poly) return std::unexpected(MinpolyError::stopped(std::move(poly.error())));
      return std::pair{*poly, lambda};
    }
  }
  return std::unexpected(MinpolyError::matrix_operation());
}

}  // namespace tessaryn::modular
