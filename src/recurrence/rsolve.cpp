// rsolve: reading the equation, normalisation, the homogeneous part from
// the characteristic roots, the particular polynomial, initial values.
#include "recurrence/rsolve.h"

#include <fmt/format.h>
#include <gmp.h>

#include <algorithm>
#include <string>
#include <utility>

#include "budget/budget.h"
#include "flint/poly.h"
#include "flint/qmat.h"
#include "kernel/walk.h"
#include "poly/expand.h"
#include "poly/ratunipoly.h"
#include "poly/unipoly.h"
#include "recurrence/exprs.h"
#include "simplify/engine.h"

namespace tessaryn::rsolve {

namespace {

using flint::FlintPoly;
using recurrence::quotient;
using recurrence::rational_expr;
using recurrence::sqrt_of_rational;

// A FLINT power whose size estimate the budget refused (it records no
// refusal: the stops of the factorisation and the walks come as values).
RsolveError estimate_refused() { return RsolveError::unsupported("stopped by the budget"); }

// An expression that is not a sum counts as its own single addend, so the loop in read_equation
// needs no case for an equation of one term. The split goes one level deep and counts on the
// simplifier to have flattened nested sums.
std::vector<ExprId> addends(const ExprPool& pool, ExprId e) {
  if (pool.kind(e) == Kind::Add) return pool.children(e);
  return {e};
}

// The same one-level split for products. A power such as f(n)^2 stays one factor of kind Pow, so
// is_sequence does not match it.
std::vector<ExprId> factors(const ExprPool& pool, ExprId e) {
  if (pool.kind(e) == Kind::Mul) return pool.children(e);
  return {e};
}

// The two kinds for which the callers dereference as_rational without testing the result; widening
// this test would break that.
bool is_number(const ExprPool& pool, ExprId e) {
  const Kind k = pool.kind(e);
  return k == Kind::Integer || k == Kind::Rational;
}

// Matches on the function name alone. The number of arguments is tested by read_equation, so f(n,
// 2) counts as the sequence here and is refused there.
bool is_sequence(const ExprPool& pool, ExprId e, std::string_view name) {
  return pool.kind(e) == Kind::Func && pool.node(e).name() == name;
}

// (a, b) with index = a*n + b, on the simplified index; nothing when the
// index is not of that shape. Sums are flattened by the simplifier, so the
// recursion goes at most one level below a sum.
std::optional<std::pair<Rational, Rational>> decompose(const ExprPool& pool, ExprId e, ExprId n) {
  if (e == n) return std::pair{Rational(1, 1), Rational()};
  const Kind k = pool.kind(e);
  // A constant index gives a = 0, so f(3) passes this function and is refused by read_equation,
  // where a must be 1.
  if (k == Kind::Integer || k == Kind::Rational) return std::pair{Rational(), *pool.as_rational(e)};
  // The parts of a sum add up: n + 3 collects a = 1 from n and b = 3 from the constant, giving (1,
  // 3). One addend of another shape rejects the whole index.
  if (k == Kind::Add) {
    Rational a, b;
    for (ExprId c : pool.children(e)) {
      if (c == n) {
        a += Rational(1, 1);
        continue;
      }
      auto d = decompose(pool, c, n);
      if (!d) return std::nullopt;
      a += d->first;
      b += d->second;
    }
    return std::pair{a, b};
  }
  // A product counts when it is exactly a number times n, in either order: 2*n gives (2, 0). It is
  // reported as a valid affine form so that read_equation can refuse it with the message about the
  // coefficient.
  if (k == Kind::Mul) {
    const auto ch = pool.children(e);
    if (ch.size() != 2) return std::nullopt;
    for (int i = 0; i < 2; ++i)
      if (ch[i] == n && is_number(pool, ch[1 - i])) return std::pair{*pool.as_rational(ch[1 - i]), Rational()};
    return std::nullopt;
  }
  // n^1 reads as n; other powers fall through to the refusal.
  if (k == Kind::Pow) {
    const ExprData& node = pool.node(e);
    if (node.base() == n && pool.is_integer_one(node.exp())) return std::pair{Rational(1, 1), Rational()};
  }
  return std::nullopt;
}

// The index is simplified first because decompose matches shapes and does no algebra of its own.
std::optional<std::pair<Rational, Rational>> affine_index(ExprPool& pool, ExprId index, ExprId n,
                                                          rules::CheckedSimplifier& simp) {
  return decompose(pool, simp(index), n);
}

// An application of the sequence reachable through sums, products, powers
// and function arguments: kFound, kAbsent, or kStopped when the budget
// stops the search.
walk::SearchOutcome mentions_sequence(const ExprPool& pool, ExprId e, std::string_view name) {
  return walk::find_node(
      e, pool, [&](ExprId x, const ExprData&) { return is_sequence(pool, x, name); }, walk::ArithmeticChildren{});
}

// Why an addend that holds one application of the sequence and other
// factors besides numbers is refused: a factor with the sequence in it (a
// power or a function of it) makes the addend nonlinear; otherwise the
// other factors are a coefficient that is not a rational number -- one
// that depends on the recurrence variable, or a symbolic constant -- and
// only constant rational coefficients are supported.
std::string nonlinear_detail(ExprPool& pool, ExprId term, ExprId n, std::string_view name,
                             rules::CheckedSimplifier& simp) {
  // The addend must hold at least one plain application, since application.front() is read below
  // without a test. read_equation guarantees this by calling here once a shift has been found.
  std::vector<ExprId> coefficient, application;
  for (ExprId f : factors(pool, term)) {
    if (is_sequence(pool, f, name)) application.push_back(f);
    // A stopped search reads as none: this only chooses the wording of a
    // refusal, and the entry point reports the budget refusal instead.
    else if (mentions_sequence(pool, f, name) == walk::Search::kFound)
      return "the addend " + to_plain_string(pool, term) + " multiplies " + std::string(name) +
             " by a power or a function of it: only linear recurrences are solved";
    else coefficient.push_back(f);
  }
  // Numeric factors were collected too, so for 2*n*f(n) the message names the coefficient 2*n and
  // not just n.
  const ExprId c = simp(build::product_of(std::move(coefficient), pool));
  const std::string which = to_plain_string(pool, application.front());
  if (pool.contains_free(c, n))
    return "the coefficient " + to_plain_string(pool, c) + " of " + which +
           " depends on " + to_plain_string(pool, n) + ": recurrences with non-constant coefficients are not supported (only constant rational "
           "coefficients are)";
  return "the coefficient " + to_plain_string(pool, c) + " of " + which +
         " is not a rational number: symbolic coefficients are not supported (only constant rational coefficients "
         "are)";
}

struct Reading {
  // Keyed by b of f(n + b) and sorted, so closed_form reads the lowest and highest shift from the
  // two ends of the map.
  std::map<int64_t, Rational> shifts;
  // The addends without a plain application, with the sign they have in E = 0. closed_form negates
  // their sum when it moves them to the other side.
  std::vector<ExprId> rhs;
};

// Sorts the addends of E into sequence terms and the rest. 2*f(n+1) - 3*f(n) - n gives shifts {0:
// -3, 1: 2} and rhs {-n}. A success has at least one shift, which closed_form relies on when it
// reads both ends of the map.
std::expected<Reading, RsolveError> read_equation(ExprPool& pool, ExprId equation, ExprId n, std::string_view name,
                                                  rules::CheckedSimplifier& simp) {
  Reading out;
  for (ExprId term : addends(pool, simp(equation))) {
    // Starts at 1 so that a bare f(n) counts once.
    Rational coeff(1, 1);
    std::vector<ExprId> others;
    // Holds the shift and also marks that an application was seen in this addend; a second one, as
    // in f(n)*f(n-1), is caught by this mark.
    std::optional<int64_t> shift;
    for (ExprId f : factors(pool, term)) {
      if (is_number(pool, f)) {
        coeff *= *pool.as_rational(f);
        continue;
      }
      // Factors such as f(n)^2 or a function of f(n) land here as well. Beside a plain application
      // they lead to nonlinear_detail; alone they go to the right-hand side, where closed_form
      // searches for the sequence again.
      if (!is_sequence(pool, f, name)) {
        others.push_back(f);
        continue;
      }
      const auto args = pool.children(f);
      if (args.size() != 1)
        return std::unexpected(RsolveError::invalid("sequence applications must have exactly one index argument"));
      if (shift)
        return std::unexpected(RsolveError::non_linear(
            "the addend " + to_plain_string(pool, term) + " multiplies two applications of " + std::string(name) +
            ": only linear recurrences are solved"));
      auto ab = affine_index(pool, args[0], n, simp);
      if (!ab)
        return std::unexpected(
            RsolveError::invalid("sequence index must be an affine integer shift of the recurrence variable"));
      // f(2*n) stops here with a = 2, and f(3) with a = 0.
      if (!(ab->first - Rational(1, 1)).is_zero())
        return std::unexpected(RsolveError::invalid("recurrence variable must appear with coefficient 1 in each index"));
      if (!ab->second.is_integer()) return std::unexpected(RsolveError::invalid("index shift must be an integer"));
      const Integer b = ab->second.num();
      // The range is tested before the conversion to 64 bits. A shift that passes may still be
      // large; the order limit is applied later to the distance between the shifts, so f(n+5000) -
      // f(n+4999) is accepted as order 1.
      if (!b.fits_i64())
        return std::unexpected(RsolveError::unsupported(fmt::format(
            "index shift {} is too large (recurrence order is limited to {})", b.to_string(), kMaxOrder)));
      shift = b.to_i64();
    }
    if (shift) {
      // All numeric factors have gone into coeff, so anything left over is a coefficient that is
      // not a plain number, or a nonlinear factor.
      if (!others.empty()) return std::unexpected(RsolveError::non_linear(nonlinear_detail(pool, term, n, name, simp)));
      // Addends with the same shift add up. An entry whose sum is zero stays in the map, which is
      // why closed_form tests the leading coefficient.
      out.shifts[*shift] += coeff;
      continue;
    }
    // A coefficient of 1 is left out of the rebuilt product.
    const bool unit = (coeff - Rational(1, 1)).is_zero();
    ExprId piece;
    if (others.empty()) {
      piece = rational_expr(pool, coeff);
    } else if (others.size() == 1) {
      piece = unit ? others[0] : simp(pool.mul({rational_expr(pool, coeff), others[0]}));
    } else {
      std::vector<ExprId> fs;
      if (!unit) fs.push_back(rational_expr(pool, coeff));
      fs.insert(fs.end(), others.begin(), others.end());
      piece = simp(pool.mul(std::move(fs)));
    }
    out.rhs.push_back(piece);
  }
  // With no sequence term there is no order to determine, and the ends of an empty map could not
  // be read.
  if (out.shifts.empty()) return std::unexpected(RsolveError::invalid("no sequence term in equation"));
  return out;
}

// The right-hand side as exact rational coefficients, constant term first.
std::expected<RatUniPoly, RsolveError> rhs_polynomial(const ExprPool& pool, ExprId rhs, ExprId n) {
  // A failed conversion has two meanings that must stay apart: a budget stop is passed on as
  // Stopped, while the rest means that the right-hand side is not a polynomial in n.
  auto m = expand::to_rational_map(rhs, n, pool);
  if (!m) {
    if (const budget::BudgetError* stop = m.error().budget_refusal())
      return std::unexpected(RsolveError::stopped(*stop));
    return std::unexpected(RsolveError::non_polynomial_rhs(m.error().message()));
  }
  RatUniPoly p;
  for (const auto& [d, c] : *m) {
    // The map is sparse and the vector dense, so the gaps are filled with zeros: 1 + 3*n^2 becomes
    // [1, 0, 3].
    if (p.size() <= d) p.resize(d + 1);
    p[d] += c;
  }
  // A right-hand side of zero ends up as an empty vector, which closed_form takes as the sign of a
  // homogeneous equation.
  qgcd::trim(p);
  return p;
}

// The index is the position of the basis solution that the constant multiplies, so the order in
// which homogeneous_part builds its terms fixes which constant gets which name.
ExprId constant_symbol(ExprPool& pool, std::size_t i) {
  return pool.symbol("C" + std::to_string(i), Domain::Real);
}

// --- particular solutions -------------------------------------------------

RatUniPoly shifted_power(uint64_t a, const Rational& v) {
  // (x - v)^a: the coefficient of x^j is C(a, j) (-v)^(a-j).
  RatUniPoly p(a + 1);
  Integer binom(1);
  Rational mv = -v;
  std::vector<Rational> powers(a + 1);
  // Set to 1 without regard to v. At v = 0 the other powers vanish, and the result is x^a as it
  // should be.
  powers[0] = Rational(1, 1);
  for (uint64_t i = 1; i <= a; ++i) powers[i] = powers[i - 1] * mv;
  // For a = 2 and v = 1 the powers are 1, -1, 1 and the binomials 1, 2, 1, which gives [1, -2, 1],
  // the polynomial x^2 - 2x + 1.
  for (uint64_t j = 0; j <= a; ++j) {
    p[j] = Rational(binom) * powers[a - j];
    // C(a, j+1) = C(a, j) (a - j) / (j + 1)
    binom = binom * Integer(static_cast<unsigned long>(a - j));
    // The division leaves no remainder, because the product is (j + 1)*C(a, j+1); mpz_divexact_ui
    // is correct only in that case. In the last round the product is 0 and stays 0.
    mpz_divexact_ui(binom.get(), binom.get(), static_cast<unsigned long>(j + 1));
  }
  qgcd::trim(p);
  return p;
}

// L[n^j] for the normalised coefficients c' (highest shift first).
RatUniPoly apply_operator(const std::vector<Rational>& c, uint64_t j) {
  // Sums c[k]*(n - k)^j over k. For c = [1, -1] and j = 1 this is n - (n - 1) = 1: with 1 as a
  // characteristic root the degree drops, and this is what the choice of the ansatz has to make up
  // for.
  RatUniPoly acc;
  for (std::size_t k = 0; k < c.size(); ++k) {
    if (c[k].is_zero()) continue;
    acc = qgcd::add(acc, qgcd::scale(shifted_power(j, Rational(static_cast<long>(k), 1L)), c[k]));
  }
  return acc;
}

// The solution of a square system over ℚ, nothing when it is singular; a
// budget stop is recorded in the slot and answered as Stopped.
std::expected<std::optional<std::vector<Rational>>, RsolveError> solve_square(std::vector<std::vector<Rational>> rows,
                                                                              std::vector<Rational> rhs) {
  auto x = qmat::solve_square(std::move(rows), std::move(rhs));
  if (!x) {
    budget::record_refusal(x.error());
    return std::unexpected(RsolveError::stopped(x.error()));
  }
  return std::move(*x);
}

// Trimmed polynomials can be shorter than the system has rows; a missing coefficient counts as
// zero.
Rational coeff_at(const RatUniPoly& p, std::size_t i) { return i < p.size() ? p[i] : Rational(); }

// Solves for the ansatz monomials n^first .. n^(first + unknowns - 1) with
// one row per coefficient of n^0 .. n^(unknowns - 1).
std::expected<std::optional<RatUniPoly>, RsolveError> try_ansatz(const std::vector<Rational>& c, const RatUniPoly& rhs,
                                                                 uint64_t first, uint64_t unknowns) {
  // Row r stands for the power n^r in the equation, column j for the unknown factor of n^(first +
  // j). For c = [1, -1], rhs = n, first = 1 and two unknowns, the columns are L[n] = 1 and L[n^2]
  // = 2n - 1; the solution is 1/2 and 1/2, hence p = n/2 + n^2/2.
  std::vector<std::vector<Rational>> rows(unknowns, std::vector<Rational>(unknowns));
  for (uint64_t j = 0; j < unknowns; ++j) {
    const RatUniPoly col = apply_operator(c, first + j);
    for (uint64_t r = 0; r < unknowns; ++r) rows[r][j] = coeff_at(col, r);
  }
  // Powers from n^unknowns upward are not compared. This loses nothing while first equals the
  // multiplicity of the root 1, which lowers the images by that degree, and while unknowns exceeds
  // the degree of rhs. The callers keep both conditions.
  std::vector<Rational> b(unknowns);
  for (uint64_t r = 0; r < unknowns; ++r) b[r] = coeff_at(rhs, r);
  auto x = solve_square(std::move(rows), std::move(b));
  if (!x) return std::unexpected(x.error());
  // A singular system is an empty result and not an error, so the caller can go on to a larger
  // ansatz.
  if (!*x) return std::optional<RatUniPoly>{};
  // The entries below first stay zero. Those monomials solve the homogeneous equation and are
  // covered by its constants.
  RatUniPoly p(first + unknowns);
  for (uint64_t j = 0; j < unknowns; ++j) p[first + j] = (**x)[j];
  qgcd::trim(p);
  return std::optional<RatUniPoly>{std::move(p)};
}

// The terms are interned directly, without the simplifier; closed_form simplifies the sum into
// which the result goes.
ExprId polynomial_expr(ExprPool& pool, const RatUniPoly& p, ExprId n) {
  std::vector<ExprId> terms;
  for (std::size_t k = 0; k < p.size(); ++k) {
    if (p[k].is_zero()) continue;
    const ExprId c = pool.rational_from_parts(p[k].num(), p[k].den());
    if (k == 0)
      terms.push_back(c);
    else if (k == 1)
      terms.push_back(pool.intern(ExprData::mul({c, n})));
    else
      terms.push_back(pool.intern(ExprData::mul({c, pool.pow(n, pool.integer_i64(static_cast<int64_t>(k)))})));
  }
  // The zero polynomial has no terms, and a single term needs no sum around it.
  if (terms.empty()) return pool.integer_i32(0);
  if (terms.size() == 1) return terms[0];
  return pool.intern(ExprData::add(terms));
}

// --- the homogeneous part -------------------------------------------------

struct Homogeneous {
  ExprId expr;
  // constants[i] multiplies the i-th basis solution. apply_initials solves for them in this order.
  std::vector<ExprId> constants;
};

// Reverses c, because c has the highest shift first and a polynomial here has its constant term
// first. Putting r^n into the recurrence gives this polynomial: f(n) - f(n-1) - f(n-2) = 0 has c =
// [1, -1, -1] and chi = [-1, -1, 1], that is x^2 - x - 1.
RatUniPoly characteristic_poly(const std::vector<Rational>& c) {
  RatUniPoly chi(c.rbegin(), c.rend());
  qgcd::trim(chi);
  return chi;
}

// Gives two independent solutions, those that the order 2 constants multiply. homogeneous_part and
// apply_initials both call it with the same c and rely on getting the same pair in the same order;
// if one of them used another order, the constants would be swapped.
std::expected<std::pair<ExprId, ExprId>, RsolveError> order2_basis(ExprPool& pool, const std::vector<Rational>& c,
                                                                   ExprId n, rules::CheckedSimplifier& simp) {
  const RatUniPoly chi = characteristic_poly(c);
  if (chi.size() != 3) return std::unexpected(RsolveError::unsupported("expected order-2 characteristic"));
  if (chi[2].is_zero()) return std::unexpected(RsolveError::unsupported("degenerate characteristic"));
  // Dividing by the leading coefficient gives x^2 + B*x + C with roots (-B ± sqrt(D))/2. For x^2 -
  // x - 1, D is 5 and the roots are (1 ± sqrt(5))/2.
  const Rational B = chi[1] / chi[2], C = chi[0] / chi[2];
  const Rational D = B * B - Rational(4, 1) * C;
  if (D.sign() < 0) return std::unexpected(RsolveError::unsupported("complex roots"));
  // D need not be a square here: order 2 keeps irrational roots as expressions, whereas
  // characteristic_roots refuses them for higher orders.
  if (D.sign() > 0) {
    const ExprId s = sqrt_of_rational(pool, D);
    const ExprId half = pool.rational_i32(1, 2), mb = rational_expr(pool, -B);
    const ExprId r1 = simp(pool.mul({half, simp(pool.add({mb, s}))}));
    const ExprId r2 =
        simp(pool.mul({half, simp(pool.add({mb, build::neg(s, pool)}))}));
    return std::pair{simp(pool.pow(r1, n)), simp(pool.pow(r2, n))};
  }
  // With D = 0 both roots are -B/2, and the second solution comes from a factor n: x^2 - 4x + 4
  // gives 2^n and n*2^n.
  const Rational r = -B / Rational(2, 1);
  // n*0^n is zero for n >= 0, so it could not serve as a second independent solution.
  if (r.is_zero()) return std::unexpected(RsolveError::unsupported("degenerate characteristic (double root at 0)"));
  const ExprId b1 = simp(pool.pow(rational_expr(pool, r), n));
  return std::pair{b1, simp(pool.mul({n, b1}))};
}

// Takes both forms of the coefficients: order 1 reads its root from the normalised cn, the other
// orders build the characteristic polynomial from c, whose roots do not depend on the scale.
std::expected<Homogeneous, RsolveError> homogeneous_part(ExprPool& pool, const std::vector<Rational>& c,
                                                         const std::vector<Rational>& cn, ExprId n,
                                                         rules::CheckedSimplifier& simp) {
  const std::size_t order = c.size() - 1;
  if (order == 1) {
    // From f(n) + cn[1]*f(n-1) = 0. A root of 1 gives the constant solution, so the power is left
    // out.
    const Rational rho = -cn[1];
    const ExprId c0 = constant_symbol(pool, 0);
    const ExprId h = (rho - Rational(1, 1)).is_zero()
                         ? c0
                         : simp(pool.mul({c0, pool.pow(rational_expr(pool, rho), n)}));
    return Homogeneous{h, {c0}};
  }
  if (order == 2) {
    const ExprId c0 = constant_symbol(pool, 0), c1 = constant_symbol(pool, 1);
    auto basis = order2_basis(pool, c, n, simp);
    if (!basis) return std::unexpected(basis.error());
    const ExprId one = pool.integer_i32(1);
    const ExprId t0 = basis->first == one ? c0 : simp(pool.mul({c0, basis->first}));
    const ExprId t1 = basis->second == one ? c1 : simp(pool.mul({c1, basis->second}));
    return Homogeneous{simp(pool.add({t0, t1})), {c0, c1}};
  }
  // Order 0 also comes this way: its characteristic polynomial is a non-zero constant without
  // roots, no terms arise, and the answer is 0.
  auto roots = characteristic_roots(characteristic_poly(c));
  if (!roots) return std::unexpected(roots.error());
  uint64_t k = 0;
  // Counted with multiplicity, since a root of multiplicity m needs m constants.
  for (const auto& r : *roots) k += r.multiplicity;
  std::vector<ExprId> constants;
  for (uint64_t i = 0; i < k; ++i) constants.push_back(constant_symbol(pool, i));
  std::vector<ExprId> terms;
  // The index of the first constant that belongs to the current root.
  uint64_t v = 0;
  for (const auto& r : *roots) {
    if (auto stop = budget::poll(); !stop) return std::unexpected(RsolveError::stopped(stop.error()));
    const ExprId re = rational_expr(pool, r.root);
    // 1^n is 1 for every n; the simplifier keeps the power.
    const bool unit = (r.root - Rational(1, 1)).is_zero();
    const ExprId power = unit ? pool.integer_i32(1) : pool.pow(re, n);
    terms.push_back(simp(pool.mul({constants[v], simp(power)})));
    // A root r of multiplicity m adds n^i*r^n for i below m. With the roots 1 (twice) and 3 the
    // sum is C0 + C1*n + C2*3^n.
    for (uint64_t i = 1; i < r.multiplicity; ++i) {
      const ExprId ni = pool.pow(n, pool.integer_i64(static_cast<int64_t>(i)));
      const ExprId term = unit ? ni : pool.intern(ExprData::mul({ni, power}));
      terms.push_back(simp(pool.mul({constants[v + i], simp(term)})));
    }
    v += r.multiplicity;
  }
  if (v != k) return std::unexpected(RsolveError::unsupported("internal: constant count mismatch"));
  ExprId h;
  if (terms.empty())
    h = pool.integer_i32(0);
  else if (terms.size() == 1)
    h = terms[0];
  else h = simp(pool.add(std::move(terms)));
  return Homogeneous{h, std::move(constants)};
}

// --- initial values -----------------------------------------------------------

ExprId eval_at_integer(ExprPool& pool, ExprId e, ExprId n, int64_t k, rules::CheckedSimplifier& simp) {
  SubstMap m{{n, pool.integer_i64(k)}};
  return simp(pool.substitute(e, m));
}

// Fixes the constants by requiring the general solution to take the given values. The particular
// solution p is subtracted from them first, so that the homogeneous part alone has to match the
// remainder.
std::expected<ExprId, RsolveError> apply_initials(ExprPool& pool, ExprId n, const std::vector<Rational>& c, ExprId p,
                                                  ExprId general, const std::vector<ExprId>& constants,
                                                  const InitialValues& iv, rules::CheckedSimplifier& simp) {
  const std::size_t order = c.size() - 1;
  // Exactly as many values as the order: fewer leave constants open, more could contradict each
  // other.
  if (iv.size() != order)
    return std::unexpected(RsolveError::initial_values(
        fmt::format("need {} initial values for order {}, got {}", order, order, iv.size())));
  if (order == 1) {
    const auto& [i, y] = *iv.begin();
    // This c is not normalised, so the division by c[0] is needed to get the same root that
    // homogeneous_part read from cn.
    const Rational rho = -c[1] / c[0];
    // rho^i is 0 (i > 0) or undefined (i < 0) at rho = 0: no constant fits.
    if (rho.is_zero() && i != 0)
      return std::unexpected(RsolveError::initial_values(
          fmt::format("singular system: the characteristic root 0 to the power {} cannot be inverted", i)));
    const ExprId P = eval_at_integer(pool, p, n, i, simp);
    const ExprId R = simp(pool.pow(rational_expr(pool, rho), pool.integer_i64(i)));
    // Solves y = P + C0*rho^i for C0. For f(n) = 2*f(n-1) with f(1) = 6, P is 0 and R is 2, so C0
    // = 3 and the answer is 3*2^n.
    const ExprId k0 = quotient(pool, simp(pool.add({y, build::neg(P, pool)})), R);
    SubstMap m{{constants[0], k0}};
    return simp(pool.substitute(general, m));
  }
  if (order == 2) {
    if (iv.size() != 2) return std::unexpected(RsolveError::initial_values("need two integers"));
    // The map is sorted and its keys are distinct, so i < j. The singularity test below counts on
    // this.
    const auto& [i, yi] = *iv.begin();
    const auto& [j, yj] = *std::next(iv.begin());
    auto basis = order2_basis(pool, c, n, simp);
    if (!basis) return std::unexpected(basis.error());
    // The determinant b1(i) b2(j) - b1(j) b2(i), decided exactly from the
    // roots: with distinct real roots r1, r2 it is (r1 r2)^i (r2^k - r1^k)
    // up to sign (k = j - i > 0), zero exactly when r2 = -r1 and k is even;
    // a root 0 leaves only i = 0 solvable; a double root never vanishes.
    const Rational B = c[1] / c[0], C = c[2] / c[0];
    const Rational D = B * B - Rational(4, 1) * C;
    bool singular = false;
    // A negative D was refused by order2_basis, and D = 0 cannot be singular. For f(n) = 4*f(n-2)
    // the roots are 2 and -2: the indices 0 and 2 are singular because both solutions give 1 and
    // 4, while 0 and 1 work. The distance is taken in 128 bits because j - i can overflow 64.
    if (D.sign() > 0) {
      if (C.is_zero())
        singular = i != 0;
      else
        singular = B.is_zero() && (static_cast<__int128>(j) - i) % 2 == 0;
    }
    // Must come before the quotients, which divide by this determinant.
    if (singular)
      return std::unexpected(RsolveError::initial_values(fmt::format(
          "singular system: the basis solutions give a zero determinant at the indices {} and {}", i, j)));
    // What the homogeneous part has to contribute at i and at j.
    const ExprId ei = simp(pool.add({yi, build::neg(eval_at_integer(pool, p, n, i, simp), pool)}));
    const ExprId ej = simp(pool.add({yj, build::neg(eval_at_integer(pool, p, n, j, simp), pool)}));
    const ExprId b1i = eval_at_integer(pool, basis->first, n, i, simp);
    const ExprId b2i = eval_at_integer(pool, basis->second, n, i, simp);
    const ExprId b1j = eval_at_integer(pool, basis->first, n, j, simp);
    const ExprId b2j = eval_at_integer(pool, basis->second, n, j, simp);
    const ExprId m1 = pool.integer_i32(-1);
    // Cramer's rule for C0*b1 + C1*b2 = e at the two indices. With the roots 3 and 1 and the
    // values f(0) = 0, f(1) = 2, det is 1*1 - 3*1 = -2, n0 is -2 and n1 is 2, so C0 = 1, C1 = -1
    // and the answer is 3^n - 1.
    const ExprId det = simp(pool.add({pool.mul({b1i, b2j}), pool.mul({b1j, b2i, m1})}));
    const ExprId n0 = simp(pool.add({pool.mul({ei, b2j}), pool.mul({ej, b2i, m1})}));
    const ExprId n1 = simp(pool.add({pool.mul({b1i, ej}), pool.mul({b1j, ei, m1})}));
    SubstMap m{{constants[0], quotient(pool, n0, det)}, {constants[1], quotient(pool, n1, det)}};
    return simp(pool.substitute(general, m));
  }
  return std::unexpected(RsolveError::initial_values("initial values for order > 2 not implemented"));
}

}  // namespace

// --- characteristic roots -------------------------------------------------------

std::expected<std::vector<RootWithMultiplicity>, RsolveError> characteristic_roots(const RatUniPoly& chi_in) {
  std::vector<RootWithMultiplicity> roots;
  RatUniPoly chi = chi_in;
  qgcd::trim(chi);
  if (chi.size() >= 2) {
    // Scaling to integer coefficients leaves the roots unchanged and lets the integer
    // factorisation do the work.
    const FlintPoly fp = FlintPoly::from_integers(qgcd::to_integer_coefficients(chi));
    auto factored = poly::factor_raw_or_stop(fp);
    if (!factored) return std::unexpected(RsolveError::stopped(factored.error()));
    const std::optional<poly::IntFactorization>& fac = *factored;
    // Nothing only for the zero polynomial, which the trimmed chi of two or
    // more coefficients is not.
    if (!fac) return std::unexpected(estimate_refused());
    // A factor a*x + b has the root -b/a: 2x - 3 gives 3/2.
    std::vector<std::pair<Rational, uint32_t>> linear;
    // Points into the factor list held by factored, which must stay alive and unchanged until the
    // loop over rest is done.
    std::vector<std::pair<const FlintPoly*, uint32_t>> rest;
    for (const auto& [f, m] : fac->factors) {
      if (f.degree() == 1)
        linear.emplace_back(Rational(-f.coeff(0), f.coeff(1)), m);
      else
        rest.emplace_back(&f, m);
    }
    // The sort makes the numbering of the constants in homogeneous_part follow the size of the
    // roots and not the order in which the factors were found.
    std::sort(linear.begin(), linear.end(), [](const auto& a, const auto& b) { return mpq_cmp(a.first.get(), b.first.get()) < 0; });
    // Collects what is not taken as a root. Starting from the content keeps the product of left
    // and the taken factors equal to the factored polynomial.
    FlintPoly left = FlintPoly::constant(fac->content);
    for (std::size_t i = 0; i < linear.size(); ++i) {
      // The cap counts distinct roots; a root of high multiplicity uses one place.
      if (i < kMaxRationalRoots) {
        roots.push_back({linear[i].first, linear[i].second});
        continue;
      }
      // Beyond the cap the root stays in the tail.
      const Rational& r = linear[i].first;
      // Rebuilds the factor den*x - num of this root, with its full multiplicity.
      auto pw = FlintPoly::pow(FlintPoly::from_integers(std::vector<Integer>{-r.num(), r.den()}), linear[i].second);
      if (!pw) return std::unexpected(estimate_refused());
      left = FlintPoly::mul(left, *pw);
    }
    for (const auto& [f, m] : rest) {
      if (auto stop = budget::poll(); !stop) return std::unexpected(RsolveError::stopped(stop.error()));
      auto pw = FlintPoly::pow(*f, m);
      if (!pw) return std::unexpected(estimate_refused());
      left = FlintPoly::mul(left, *pw);
    }
    // From here on chi is the tail. When all factors were taken it is a non-zero constant of
    // length 1, and the roots found so far are the whole answer.
    chi.clear();
    for (const Integer& v : left.to_integers()) chi.emplace_back(v);
    qgcd::trim(chi);
  }
  const std::size_t len = chi.size();
  if (len <= 1) return roots;
  // A factor of degree 1 reaches the tail when its root lies beyond the cap, and a tail of degree
  // 1 means a single such root of multiplicity 1.
  if (len == 2) {
    if (chi[1].is_zero()) return std::unexpected(RsolveError::unsupported("degenerate characteristic"));
    roots.push_back({-chi[0] / chi[1], 1});
    return roots;
  }
  if (len == 3) {
    const Rational &g0 = chi[0], &g1 = chi[1], &g2 = chi[2];
    if (g2.is_zero()) return std::unexpected(RsolveError::unsupported("characteristic degree mismatch"));
    const Rational D = g1 * g1 - Rational(4, 1) * g2 * g0;
    const Rational two_g2 = Rational(2, 1) * g2;
    // Also a matter of roots beyond the cap: an irreducible quadratic factor has neither a zero
    // nor a square discriminant. x^2 - x - 1, for example, has D = 5 and is refused below.
    if (D.is_zero()) {
      roots.push_back({-g1 / two_g2, 2});
      return roots;
    }
    if (D.sign() < 0) return std::unexpected(RsolveError::unsupported("complex characteristic roots"));
    // A fraction in lowest terms is a square exactly when its numerator and denominator both are.
    // The integer square roots taken below are therefore exact.
    if (mpz_perfect_square_p(D.num_ptr()) == 0 || mpz_perfect_square_p(D.den_ptr()) == 0)
      return std::unexpected(RsolveError::unsupported("order-3+ with irreducible quadratic characteristic tail"));
    Integer sn, sd;
    mpz_sqrt(sn.get(), D.num_ptr());
    mpz_sqrt(sd.get(), D.den_ptr());
    const Rational s(sn, sd);
    roots.push_back({(-g1 + s) / two_g2, 1});
    roots.push_back({(-g1 - s) / two_g2, 1});
    return roots;
  }
  // A tail of degree 3 or more is refused as a whole, including the rational roots already found,
  // since a partial list would give a general solution with too few constants.
  return std::unexpected(RsolveError::unsupported(fmt::format("characteristic leftover degree {}", len - 1)));
}

std::expected<RatUniPoly, RsolveError> particular_polynomial(const std::vector<Rational>& c, const RatUniPoly& rhs) {
  // An empty rhs is treated as degree 0; the ansatz then solves for zero.
  const uint64_t d = rhs.empty() ? 0 : rhs.size() - 1;
  if (c.size() == 2) {
    const Rational rho = -c[1];
    // With rho = 1 constants are annihilated, so the ansatz starts at n and has to reach one
    // degree higher.
    const uint64_t m = (rho - Rational(1, 1)).is_zero() ? 1 : 0;
    for (uint64_t k = 0; k < 24; ++k) {
      const uint64_t top = d + m + k;
      // Larger k only raises the degree, so no later round could pass. A right-hand side of degree
      // 40 with rho = 1 needs degree 41 and ends here.
      if (top > 40) break;
      auto r = try_ansatz(c, rhs, m, top - m + 1);
      if (!r) return std::unexpected(r.error());
      // An empty result means a singular system and leads to the next degree, whereas the budget
      // stop above ends the search at once.
      if (*r) return std::move(**r);
    }
    return std::unexpected(RsolveError::unsupported("particular solution (order 1) failed"));
  }
  if (c.size() == 3) {
    // Resonance: when 1 is a characteristic root of multiplicity m
    // (1 + c_1 + c_2 = 0, and 2 + c_1 = 0 for a double root), the
    // operator lowers the degree of a polynomial by m and kills 1, ..., n^(m-1):
    // the ansatz starts at n^m and reaches degree d + m.
    const Rational one(1, 1), two(2, 1);
    uint64_t m = 0;
    // These are the characteristic polynomial and its derivative at 1. For c = [1, -3, 2] they are
    // 0 and -1, so m = 1; for [1, -2, 1] both are 0, so m = 2.
    if ((one + c[1] + c[2]).is_zero()) m = (two + c[1]).is_zero() ? 2 : 1;
    // Without this bound the cap of 42 could push top below d + m, and the system would then
    // ignore the highest coefficients of rhs.
    if (d + m <= 42) {
      uint64_t last = 0;
      for (uint64_t k = 0; k < 24; ++k) {
        // Four degrees more than needed; the superfluous unknowns come out as zero and try_ansatz
        // trims them. For d = 38 and m = 0 the first try already reaches 42, and the second would
        // repeat it.
        const uint64_t top = std::min<uint64_t>(d + m + 4 + k, 42);
        // The same system again gives the same verdict.
        if (k > 0 && top == last) break;
        last = top;
        auto r = try_ansatz(c, rhs, m, top - m + 1);
        if (!r) return std::unexpected(r.error());
        if (*r) return std::move(**r);
      }
    }
    return std::unexpected(RsolveError::unsupported("particular solution (order 2) failed"));
  }
  return std::unexpected(RsolveError::unsupported("non-homogeneous order > 2 is not implemented"));
}

namespace {

// Runs the steps in order: read, normalise, particular solution, homogeneous part, initial values.
// It does not test simp after each step, so solve has to ask for a stop before it uses the result.
std::expected<ExprId, RsolveError> closed_form(ExprPool& pool, ExprId equation, ExprId n, std::string_view seq_name,
                                               const std::optional<InitialValues>& initials,
                                               rules::CheckedSimplifier& simp) {
  auto reading = read_equation(pool, equation, n, seq_name, simp);
  if (!reading) return std::unexpected(reading.error());
  const int64_t max_shift = reading->shifts.rbegin()->first, min_shift = reading->shifts.begin()->first;
  // The difference of two 64-bit shifts may not fit in 64 bits, so it is formed in 128 and
  // compared with the limit before it becomes a vector size.
  const __int128 span = static_cast<__int128>(max_shift) - min_shift;
  if (span > static_cast<__int128>(kMaxOrder)) {
    const Integer wide = Integer(max_shift) - Integer(min_shift);
    return std::unexpected(RsolveError::unsupported(
        fmt::format("recurrence order {} exceeds the supported maximum {}", wide.to_string(), kMaxOrder)));
  }
  const std::size_t order = static_cast<std::size_t>(span);
  std::vector<Rational> c(order + 1);
  // Index 0 is the highest shift: {0: -3, 1: 2} gives c = [2, -3]. Shifts that do not occur keep
  // the coefficient 0.
  for (const auto& [s, q] : reading->shifts) c[static_cast<std::size_t>(max_shift - s)] += q;
  // The coefficients of the highest shift can cancel. The division by c[0] below needs it to be
  // non-zero.
  if (c[0].is_zero())
    return std::unexpected(RsolveError::invalid("leading coefficient of f(n) vanishes after normalization"));

  ExprId rhs = pool.integer_i32(0);
  // The collected addends stand on the left of E = 0, so their sum changes sign on the way to the
  // right.
  if (!reading->rhs.empty())
    rhs = simp(pool.mul({simp(pool.add(reading->rhs)), pool.integer_i32(-1)}));
  // Moves the equation so that its highest term is f(n). f(n+1) - f(n) - n = 0 has the right side
  // n, which becomes n - 1 for f(n) - f(n-1). Without this the particular solution would belong to
  // another equation.
  if (max_shift != 0) {
    // Negated as an Integer, because the lowest 64-bit value has no 64-bit negative.
    const ExprId shifted = simp(pool.add({n, pool.integer(-Integer(max_shift))}));
    SubstMap m{{n, shifted}};
    rhs = simp(pool.substitute(rhs, m));
  }
  // Catches applications that read_equation kept as ordinary factors, such as f(n)^2 standing
  // alone in an addend.
  const walk::SearchOutcome in_rhs = mentions_sequence(pool, rhs, seq_name);
  if (const budget::BudgetError* stop = in_rhs.stop()) return std::unexpected(RsolveError::stopped(*stop));
  if (in_rhs == walk::Search::kFound)
    return std::unexpected(RsolveError::invalid("right-hand side still references the sequence"));
  auto rp = rhs_polynomial(pool, rhs, n);
  if (!rp) return std::unexpected(rp.error());
  // The right side means nothing after a stop of its simplifications; the
  // systems of the particular solution are not solved for it.
  if (const std::optional<budget::BudgetError>& stop = simp.stop()) return std::unexpected(RsolveError::stopped(*stop));

  const Rational lead = c[0];
  std::vector<Rational> cn(c.size());
  for (std::size_t j = 0; j < c.size(); ++j) cn[j] = c[j] / lead;
  // The right side is divided by the same lead as the coefficients; particular_polynomial assumes
  // c'[0] = 1 and would otherwise solve a scaled equation.
  const RatUniPoly rhs_n = qgcd::scale(*rp, Rational(1, 1) / lead);

  ExprId particular = pool.integer_i32(0);
  // A homogeneous equation skips this block, and with it the limit to orders 1 and 2.
  if (!rhs_n.empty()) {
    if (order != 1 && order != 2)
      return std::unexpected(RsolveError::unsupported("non-homogeneous order > 2 is not implemented"));
    auto p = particular_polynomial(cn, rhs_n);
    if (!p) return std::unexpected(p.error());
    particular = polynomial_expr(pool, *p, n);
  }
  auto h = homogeneous_part(pool, c, cn, n, simp);
  if (!h) return std::unexpected(h.error());
  const ExprId general = simp(pool.add({h->expr, particular}));
  std::expected<ExprId, RsolveError> out = general;
  // Receives c and not cn, together with the particular part on its own, which has to be
  // subtracted from the given values. Without initial values the constants stay in the answer as
  // symbols.
  if (initials) out = apply_initials(pool, n, c, particular, general, h->constants, *initials, simp);
  return out;
}

}  // namespace

std::expected<ExprId, RsolveError> solve(ExprPool& pool, ExprId equation, ExprId n, std::string_view seq_name,
                                         const std::optional<InitialValues>& initials) {
  // The first stop of a simplification (also a refusal pending before the
  // call, which the first one answers); the steps after it are skipped, and
  // the expression or refusal built meanwhile means nothing.
  rules::CheckedSimplifier simp(pool);
  auto out = closed_form(pool, equation, n, seq_name, initials, simp);
  if (const std::optional<budget::BudgetError>& stop = simp.stop()) return std::unexpected(RsolveError::stopped(*stop));
  return out;
}

}  // namespace tessaryn::rsolve
