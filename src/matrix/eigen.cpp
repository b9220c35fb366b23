/*
 * Finds eigenvalues in closed form, then eigenvectors and a diagonalization. The calls are
 * layered: diagonalize uses eigenvects, which uses eigenvalues, which checks the pairs of
 * eigenvalues_with_multiplicity against the matrix. Those pairs come from factoring the
 * characteristic polynomial when its coefficients are rational, and otherwise from root formulas
 * for at most three rows. Most formulas run through a CheckedSimplifier whose stop is read after a
 * batch of calls, so it has to be tested before the batch's results are used. The linalg functions
 * at the end bring expressions to a settled form, which lets diagonalize compare two sides by node
 * id.
 */
#include "matrix/eigen.h"

#include <algorithm>
#include <limits>
#include <string>

#include <absl/container/flat_hash_map.h>

#include "base/panic.h"
#include "budget/budget.h"
#include "kernel/walk.h"
#include "kernel/id_hash.h"
#include "matrix/printed_order.h"
#include "matrix/rational.h"
#include "matrix/spectrum.h"
#include "poly/unipoly.h"
#include "simplify/engine.h"
#include "simplify/expanded.h"
#include "zero_test/zero_test.h"

namespace tessaryn {

namespace eigen {

namespace {

ExprId Q(const Rational& r, ExprPool& pool) { return rational_node(r, pool); }
ExprId Q(long n, long d, ExprPool& pool) { return rational_node(Rational(n, d), pool); }
ExprId Int(int v, ExprPool& pool) { return pool.integer_i32(v); }
ExprId sqrt_of(ExprId x, ExprPool& pool) { return pool.func("sqrt", {x}); }

std::unexpected<EigenError> eigen_error(EigenError e) { return std::unexpected(std::move(e)); }

std::unexpected<EigenError> stopped(const budget::BudgetError& stop) { return std::unexpected(EigenError(stop)); }

// The roots of one irreducible integer factor (constant term first).
std::expected<std::vector<ExprId>, EigenError> factor_roots(const std::vector<Integer>& f, ExprPool& pool) {
  // The degree is the vector's size less one, so the last coefficient is taken to be non-zero; the
  // quadratic and cubic cases divide by it. Degree 0 has no roots, and a degree above 3 is
  // answered with NoClosedForm carrying that degree.
  rules::CheckedSimplifier S(pool);
  const std::size_t deg = f.empty() ? 0 : f.size() - 1;
  switch (deg) {
    case 0: return std::vector<ExprId>{};
    case 1: return std::vector<ExprId>{linear_root(f[0], f[1], pool)};
    case 2: {
      const Integer &c = f[0], &b = f[1], &a = f[2];
      ExprId r1, r2;
      // With a linear term this is (-b ± sqrt(b^2 - 4ac)) / (2a). Without one the roots are ±
      // sqrt(-c/a), which keeps the radicand small: for 2x^2 - 6 it is sqrt(3), where the general
      // formula would start from sqrt(48).
      if (!b.is_zero()) {
        const Integer disc = b * b - Integer(4) * a * c;
        const ExprId s = S(sqrt_of(pool.integer(disc), pool));
        const ExprId half_a = Q(Rational(Integer(1), Integer(2) * a), pool);
        r1 = S(pool.mul({half_a, S(pool.add({pool.integer(-b), s}))}));
        r2 = S(pool.mul({half_a, S(pool.add({pool.integer(-b), S(pool.mul({Int(-1, pool), s}))}))}));
      } else {
        const ExprId t = Q(Rational(-c, a), pool);
        const ExprId s = S(sqrt_of(t, pool));
        r1 = s;
        r2 = S(pool.mul({Int(-1, pool), s}));
      }
      if (S.stop()) return stopped(*S.stop());
      auto [x, y] = ordered_pair(r1, r2, pool);
      return std::vector<ExprId>{x, y};
    }
    case 3: {
      auto roots = cubic_roots_with({f[0], f[1], f[2], f[3]}, S, pool);
      if (S.stop()) return stopped(*S.stop());
      return std::vector<ExprId>(roots.begin(), roots.end());
    }
    default: return std::unexpected(EigenError::NoClosedForm{deg});
  }
}

// The exact route on an integer polynomial.
std::expected<EigenPairs, EigenError> exact_route(const poly::UniPoly& p, ExprPool& pool) {
  // Each root takes the exponent of its irreducible factor as its multiplicity. For (x - 1)^2 (x^2
  // - 2) the pairs are 1 with 2, and sqrt(2) and -sqrt(2) with 1 each. One factor without
  // closed-form roots fails the whole call, so a partial spectrum is not returned.
  auto f = poly::UniPolyFactorization::factor(p);
  if (!f) {
    if (const budget::BudgetError* stop = f.error().budget_refusal()) return stopped(*stop);
    return std::unexpected(EigenError::Factor{f.error()});
  }
  EigenPairs out;
  for (const auto& [g, e] : f->factors) {
    if (auto s = budget::poll(); !s) return stopped(s.error());
    auto roots = factor_roots(g.poly.to_integers(), pool);
    if (!roots) return std::unexpected(roots.error());
    for (ExprId r : *roots) out.emplace_back(r, e);
  }
  sort_by_display(out, pool);
  return out;
}

// Solves lambda^2 - tr*lambda + det = 0, with discriminant tr^2 - 4 det. The discriminant is
// tested for zero before its root is taken, so that a double root is reported once with
// multiplicity 2. For [[a, 1], [0, a]] the trace is 2a and the determinant a^2, the discriminant
// vanishes, and the answer is a twice.
std::expected<EigenPairs, EigenError> symbolic_2x2(const Matrix& m, ExprPool& pool) {
  rules::CheckedSimplifier S(pool);
  const ExprId a = m.at(0, 0), b = m.at(0, 1), c = m.at(1, 0), d = m.at(1, 1);
  const ExprId minus_one = Int(-1, pool);
  const ExprId tr = S(pool.add({a, d}));
  const ExprId det = S(pool.add({pool.mul({a, d}), pool.mul({minus_one, pool.mul({b, c})})}));
  const ExprId disc = S(pool.add({pool.pow(tr, Int(2, pool)), pool.mul({minus_one, pool.mul({Int(4, pool), det})})}));
  const ExprId half = Q(1, 2, pool);
  if (S.stop()) return stopped(*S.stop());
  const zero_test::CheckedVerdict disc_zero = zero_test::check_zero(pool, disc);
  if (!disc_zero) return stopped(disc_zero.error());
  if (*disc_zero == zero_test::ZeroVerdict::Zero) {
    const ExprId double_root = S(pool.mul({half, tr}));
    if (S.stop()) return stopped(*S.stop());
    return EigenPairs{{double_root, 2}};
  }
  // Reached for each verdict but Zero, so an undecided discriminant is treated as two roots. The
  // id comparison further down still merges them when both simplify to the same node.
  const ExprId s = S(sqrt_of(disc, pool));
  const ExprId l1 = S(pool.mul({half, S(pool.add({tr, s}))}));
  const ExprId l2 = S(pool.mul({half, S(pool.add({tr, S(pool.mul({minus_one, s}))}))}));
  if (S.stop()) return stopped(*S.stop());
  if (l1 == l2) return EigenPairs{{l1, 2}};
  auto [x, y] = ordered_pair(l1, l2, pool);
  return EigenPairs{{x, 1}, {y, 1}};
}

std::expected<EigenPairs, EigenError> symbolic_3x3(const Matrix& m, ExprPool& pool) {
  rules::CheckedSimplifier S(pool);
  auto cp = characteristic_polynomial(m, pool);
  if (!cp) return std::unexpected(cp.error());
  const auto [p0, lambda] = *cp;
  // The coefficients can only be read off a sum of monomials in lambda, hence the expansion first.
  // degree_in accepts more shapes than split_monomial: a leftover product such as lambda * (lambda
  // + a) has a degree but no single coefficient, and collect_coefficients then answers false.
  auto expanded = simplify::simplify_expanded_or_stop(p0, pool);
  if (!expanded) return stopped(expanded.error());
  const ExprId e = expanded->value;
  auto deg = degree_in(e, lambda, pool);
  if (!deg || *deg != 3) return std::unexpected(EigenError::NoClosedForm{3});
  std::vector<ExprId> slots(4, Int(0, pool));
  if (!collect_coefficients(e, lambda, slots, pool)) return std::unexpected(EigenError::NoClosedForm{3});
  std::array<ExprId, 4> c;
  for (std::size_t j = 0; j < 4; ++j) c[j] = S(slots[j]);
  const ExprId minus_one = Int(-1, pool);
  const ExprId inv = S(pool.pow(c[3], minus_one));
  const ExprId B = S(pool.mul({c[2], inv}));
  const ExprId C = S(pool.mul({c[1], inv}));
  const ExprId D = S(pool.mul({c[0], inv}));
  // Divided by the leading coefficient the cubic is x^3 + B x^2 + C x + D. Substituting x = t -
  // B/3 removes the square term and leaves t^3 + p t + q, with p = C - B^2/3 and q = 2B^3/27 -
  // BC/3 + D. The value t0 = -B/3 is added back to each root at the end.
  const ExprId p = S(pool.add({C, pool.mul({minus_one, Q(1, 3, pool), pool.pow(B, Int(2, pool))})}));
  const ExprId q =
      S(pool.add({pool.mul({Q(2, 27, pool), pool.pow(B, Int(3, pool))}), pool.mul({Q(-1, 3, pool), B, C}), D}));
  const ExprId t0 = S(pool.mul({minus_one, S(pool.mul({Q(1, 3, pool), B}))}));
  if (S.stop()) return stopped(*S.stop());
  const zero_test::CheckedVerdict pv = zero_test::check_zero(pool, p);
  if (!pv) return stopped(pv.error());
  const zero_test::CheckedVerdict qv = zero_test::check_zero(pool, q);
  if (!qv) return stopped(qv.error());
  const bool p_zero = *pv == zero_test::ZeroVerdict::Zero;
  const bool q_zero = *qv == zero_test::ZeroVerdict::Zero;
  // With p and q both zero the cubic is t^3 = 0, so t0 is a triple root. Only a proved zero counts
  // here; an undecided p or q goes on to the general formula.
  if (p_zero && q_zero) return EigenPairs{{t0, 3}};
  ExprId u, v;
  // With p = 0 the equation is t^3 = -q, so one cube root is enough. The general branch divides by
  // 3u, and its choice of square root could make u zero in this case.
  if (p_zero) {
    u = S(pool.pow(S(pool.mul({minus_one, q})), Q(1, 3, pool)));
    v = Int(0, pool);
  } else {
    const ExprId delta = S(pool.add({pool.pow(S(pool.mul({Q(1, 2, pool), q})), Int(2, pool)),
                                     pool.pow(S(pool.mul({Q(1, 3, pool), p})), Int(3, pool))}));
    u = S(pool.pow(S(pool.add({S(pool.mul({Q(-1, 2, pool), q})), S(sqrt_of(delta, pool))})), Q(1, 3, pool)));
    // The two cube roots are not independent: u * v must equal -p/3, or u + v is no root of the
    // cubic. The signs of symbolic entries are unknown, so v is derived from u instead of taking a
    // second cube root whose branch might not match. u^3 times (-q/2 - sqrt(delta)) is -(p/3)^3,
    // so u can vanish only when p does.
    v = S(pool.mul({minus_one, p, S(pool.pow(S(pool.mul({Int(3, pool), u})), minus_one))}));
  }
  const ExprId i = imaginary_unit(pool);
  const ExprId sqrt3 = sqrt_of(Int(3, pool), pool);
  // The primitive cube roots of unity, (-1 ± i sqrt(3)) / 2. Each root pairs u and v with
  // conjugate factors, because omega * omega_bar = 1 keeps the product of the two parts at -p/3.
  const ExprId omega = S(pool.add({Q(-1, 2, pool), pool.mul({Q(1, 2, pool), sqrt3, i})}));
  const ExprId omega_bar = S(pool.add({Q(-1, 2, pool), pool.mul({Q(-1, 2, pool), sqrt3, i})}));
  const ExprId one = Int(1, pool);
  const ExprId r1 = S(pool.add({S(pool.add({pool.mul({one, u}), pool.mul({one, v})})), t0}));
  const ExprId r2 = S(pool.add({S(pool.add({pool.mul({omega, u}), pool.mul({omega_bar, v})})), t0}));
  const ExprId r3 = S(pool.add({S(pool.add({pool.mul({omega_bar, u}), pool.mul({omega, v})})), t0}));
  if (S.stop()) return stopped(*S.stop());
  EigenPairs out;
  // Roots that simplified to the same node are merged and their multiplicities added, so the
  // multiplicities sum to 3 in every case.
  for (ExprId r : {r1, r2, r3}) {
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& pr) { return pr.first == r; });
    if (it == out.end()) out.emplace_back(r, 1);
    else ++it->second;
  }
  sort_by_display(out, pool);
  return out;
}

// Integer coefficients of the polynomial with these rational coefficients,
// scaled by the lcm of the denominators.
poly::UniPoly scaled_integer_poly(const std::vector<Rational>& coeffs, ExprId var) {
  // Multiplying by a non-zero constant leaves the roots unchanged. For {1/2, -3/4, 1} the lcm is 4
  // and the result is {2, -3, 4}. The division of the lcm by a denominator is exact by
  // construction, which mpz_divexact requires.
  Integer l(1);
  for (const Rational& q : coeffs) mpz_lcm(l.get(), l.get(), q.den_ptr());
  std::vector<Integer> ints;
  ints.reserve(coeffs.size());
  for (const Rational& q : coeffs) {
    Integer v;
    mpz_divexact(v.get(), l.get(), q.den_ptr());
    mpz_mul(v.get(), v.get(), q.num_ptr());
    ints.push_back(std::move(v));
  }
  return poly::UniPoly{flint::FlintPoly::from_integers(ints), var};
}

}  // namespace

ExprId rational_node(const Rational& r, ExprPool& pool) { return pool.rational_from_parts(r.num(), r.den()); }

ExprId linear_root(const Integer& c0, const Integer& c1, ExprPool& pool) {
  return rational_node(Rational(-c0, c1), pool);
}

// The return type has no room for a refusal, and the local simplifier is gone on return. A caller
// that has to notice a stop passes its own simplifier to real_cube_root_with.
ExprId real_cube_root(const Rational& g, const Rational& delta, bool minus_sqrt, ExprPool& pool) {
  rules::CheckedSimplifier S(pool);
  return real_cube_root_with(g, delta, minus_sqrt, S, pool);
}

// The real cube root of g + sqrt(delta), or of g - sqrt(delta) when minus_sqrt is set, for delta
// >= 0. The principal power 1/3 of a negative number is complex, so a negative radicand is negated
// first and the sign put in front of the root.
ExprId real_cube_root_with(const Rational& g, const Rational& delta, bool minus_sqrt, rules::CheckedSimplifier& S,
                           ExprPool& pool) {
  const ExprId s = S(sqrt_of(rational_node(delta, pool), pool));
  const ExprId neg_s = S(pool.mul({Int(-1, pool), s}));
  const ExprId sigma_s = minus_sqrt ? neg_s : s;
  const ExprId minus_sigma_s = minus_sqrt ? s : neg_s;
  const Rational g2 = g * g;
  const bool g_nonneg = g.sign() >= 0;
  // The sign of the radicand is decided exactly, by comparing delta with g^2 instead of evaluating
  // a square root. With g = -1/2 and delta = 31/108, delta exceeds 1/4, so g + sqrt(delta) is
  // positive and used directly, while g - sqrt(delta) is negative and becomes -(1/2 +
  // sqrt(31/108))^(1/3).
  const bool nonneg = minus_sqrt ? (g_nonneg && mpq_cmp(delta.get(), g2.get()) <= 0)
                                 : (g_nonneg || mpq_cmp(delta.get(), g2.get()) >= 0);
  const ExprId third = Q(1, 3, pool);
  if (nonneg) return S(pool.pow(pool.add({rational_node(g, pool), sigma_s}), third));
  return S(pool.mul({Int(-1, pool), S(pool.pow(pool.add({rational_node(-g, pool), minus_sigma_s}), third))}));
}

// As with real_cube_root, a stop of the local simplifier does not reach the caller; factor_roots
// uses cubic_roots_with for that reason.
std::array<ExprId, 3> cubic_roots(const std::array<Integer, 4>& coeffs, ExprPool& pool) {
  rules::CheckedSimplifier S(pool);
  return cubic_roots_with(coeffs, S, pool);
}

std::array<ExprId, 3> cubic_roots_with(const std::array<Integer, 4>& coeffs, rules::CheckedSimplifier& S,
                                       ExprPool& pool) {
  const Rational a(coeffs[3]);
  if (a.is_zero()) panic("cubic_roots: zero leading coefficient");
  const Rational B = Rational(coeffs[2]) / a, C = Rational(coeffs[1]) / a, D = Rational(coeffs[0]) / a;
  const Rational three(3, 1), two(2, 1), nine(9, 1), twenty_seven(27, 1);
  // The shift x = t - B/3 gives t^3 + p t + q, and delta = (q/2)^2 + (p/3)^3 decides the branch.
  // All of this is exact rational arithmetic, so the sign of delta is certain. The coefficients
  // arrive constant term first, and a zero leading one panics.
  const Rational p = C - B * B / three;
  const Rational q = D + (two * B * B * B - nine * B * C) / twenty_seven;
  const Rational h = q / two, k = p / three;
  const Rational delta = h * h + k * k * k;
  const ExprId minus_one = Int(-1, pool);
  const ExprId shift = S(pool.mul({minus_one, rational_node(B / three, pool)}));
  std::array<ExprId, 3> t;
  // A negative delta means three distinct real roots, which radicals could express only through
  // complex numbers, so the cosine form is used. It also forces k < 0, which makes sqrt(-k) real
  // and non-zero. For x^3 - 3x + 1, h = 1/2, k = -1 and delta = -3/4; the first angle is
  // acos(-1/2)/3 = 2 pi/9 and the first root 2 cos(2 pi/9), about 1.532.
  if (delta.sign() < 0) {
    const ExprId m = S(sqrt_of(rational_node(-k, pool), pool));
    const ExprId A = S(pool.mul({Int(2, pool), m}));
    const ExprId m3 = S(pool.pow(m, Int(3, pool)));
    const ExprId arg = S(pool.mul({rational_node(-h, pool), pool.pow(m3, minus_one)}));
    const ExprId pi = pool.pi();
    for (int j = 0; j < 3; ++j) {
      const ExprId turns = pool.mul({pool.mul({Int(2, pool), pi}), Int(j, pool)});
      const ExprId theta = S(pool.mul({Q(1, 3, pool), pool.add({pool.func("acos", {arg}), turns})}));
      t[static_cast<std::size_t>(j)] = S(pool.mul({A, pool.func("cos", {theta})}));
    }
  } else {
    // Both cube roots are real, so their product is the real number -k that the formula needs. The
    // real root is u + v and the other two are -(u + v)/2 ± i sqrt(3)/2 (u - v). For x^3 - 2, h =
    // -1, k = 0 and delta = 1, so u is the cube root of 2 and v is 0.
    const ExprId u = real_cube_root_with(-h, delta, false, S, pool);
    const ExprId v = real_cube_root_with(-h, delta, true, S, pool);
    const ExprId s = S(pool.add({u, v}));
    const ExprId mid = S(pool.mul({minus_one, Q(1, 2, pool), s}));
    const ExprId dif = S(pool.add({u, pool.mul({minus_one, v})}));
    const ExprId w = S(pool.mul({Q(1, 2, pool), sqrt_of(Int(3, pool), pool), dif, imaginary_unit(pool)}));
    t[0] = s;
    t[1] = S(pool.add({mid, w}));
    t[2] = S(pool.add({mid, pool.mul({minus_one, w})}));
  }
  std::array<ExprId, 3> out;
  for (std::size_t j = 0; j < 3; ++j) out[j] = S(pool.add({t[j], shift}));
  return out;
}

std::pair<ExprId, ExprId> ordered_pair(ExprId a, ExprId b, const ExprPool& pool) {
  // Swaps only when b prints strictly before a, so on a tie the given order stays.
  if (expr_order::printed_less(pool, b, a)) return {b, a};
  return {a, b};
}

void sort_by_display(EigenPairs& pairs, const ExprPool& pool) {
  std::stable_sort(pairs.begin(), pairs.end(),
                   [&](const auto& x, const auto& y) { return expr_order::printed_less(pool, x.first, y.first); });
}

// Nothing is returned when x is not visibly a polynomial in lambda: lambda inside a function,
// under a compound base, or with a negative or non-integer exponent. Degrees add over a product,
// with a check against overflow, and the largest term counts in a sum. The answer is read from the
// shape alone, so terms that would cancel still count.
std::optional<int64_t> degree_in(ExprId x, ExprId lambda, const ExprPool& pool) {
  if (x == lambda) return 1;
  if (pool.is_arithmetic_free_of(x, lambda)) return 0;
  const ExprData& node = pool.node(x);
  switch (node.kind()) {
    case Kind::Pow: {
      if (node.base() != lambda) return std::nullopt;
      const ExprData& e = pool.node(node.exp());
      if (e.kind() != Kind::Integer || e.integer().sign() < 0 || !e.integer().fits_i64()) return std::nullopt;
      return e.integer().to_i64();
    }
    case Kind::Mul: {
      int64_t sum = 0;
      for (ExprId a : node.args()) {
        auto d = degree_in(a, lambda, pool);
        if (!d || *d > std::numeric_limits<int64_t>::max() - sum) return std::nullopt;
        sum += *d;
      }
      return sum;
    }
    case Kind::Add: {
      int64_t best = 0;
      for (ExprId a : node.args()) {
        auto d = degree_in(a, lambda, pool);
        if (!d) return std::nullopt;
        best = std::max(best, *d);
      }
      return best;
    }
    default: return std::nullopt;
  }
}

// Writes t as coefficient * lambda^degree. For 3 * a * lambda^2 the factors give (0, 3), (0, a)
// and (2, 1), which combine to degree 2 and coefficient 3 * a. A sum that contains lambda is
// refused, so the caller has to expand first.
std::optional<std::pair<int64_t, ExprId>> split_monomial(ExprId t, ExprId lambda, ExprPool& pool) {
  if (t == lambda) return std::pair<int64_t, ExprId>{1, Int(1, pool)};
  if (pool.is_arithmetic_free_of(t, lambda)) return std::pair<int64_t, ExprId>{0, t};
  // A copy of the node, so the loop over its factors does not hold a reference into the pool while
  // the recursion may add nodes to it.
  const ExprData node = pool.get(t);
  if (node.kind() == Kind::Pow) {
    if (node.base() != lambda) return std::nullopt;
    const ExprData& e = pool.node(node.exp());
    if (e.kind() != Kind::Integer || e.integer().sign() < 0 || !e.integer().fits_i64()) return std::nullopt;
    return std::pair<int64_t, ExprId>{e.integer().to_i64(), Int(1, pool)};
  }
  if (node.kind() != Kind::Mul) return std::nullopt;
  int64_t deg = 0;
  std::vector<ExprId> coeffs;
  for (ExprId f : node.args()) {
    auto s = split_monomial(f, lambda, pool);
    if (!s || s->first > std::numeric_limits<int64_t>::max() - deg) return std::nullopt;
    deg += s->first;
    if (!pool.is_integer_one(s->second)) coeffs.push_back(s->second);
  }
  if (coeffs.empty()) return std::pair<int64_t, ExprId>{deg, Int(1, pool)};
  if (coeffs.size() == 1) return std::pair<int64_t, ExprId>{deg, coeffs[0]};
  return std::pair<int64_t, ExprId>{deg, pool.mul(std::move(coeffs))};
}

// Slot j gathers the coefficient of lambda^j, and the caller sizes the vector to the highest
// degree it accepts plus one. On false some slots may already be filled, so they must not be used.
bool collect_coefficients(ExprId x, ExprId lambda, std::vector<ExprId>& slots, ExprPool& pool) {
  const auto one_term = [&](ExprId t) {
    auto s = split_monomial(t, lambda, pool);
    if (!s || s->first < 0 || static_cast<uint64_t>(s->first) >= slots.size()) return false;
    ExprId& slot = slots[static_cast<std::size_t>(s->first)];
    // An exact zero placeholder is replaced, which avoids sums such as 0 + a. A Float zero is kept
    // as a summand.
    if (zero_test::is_exact_zero(pool, slot) && pool.kind(slot) != Kind::Float) slot = s->second;
    else slot = pool.add({slot, s->second});
    return true;
  };
  if (pool.kind(x) == Kind::Add) {
    for (ExprId t : pool.children(x))
      if (!one_term(t)) return false;
    return true;
  }
  return one_term(x);
}

namespace {

// The routes of eigenvalues_with_multiplicity; a stop of the simplifier or
// of the zero test is the error value.
std::expected<EigenPairs, EigenError> eigenvalue_routes(const Matrix& m, ExprPool& pool) {
  if (!m.is_square()) return eigen_error(EigenError::NotSquare{});
  auto coeffs = rational_charpoly_coefficients(m, pool);
  if (!coeffs) return stopped(coeffs.error());
  // Rational entries go straight to factoring. A matrix with symbolic entries can still get there
  // through its polynomial: for [[0, x], [0, 0]] it is lambda^2. Only when the coefficients stay
  // symbolic does the number of rows choose a formula.
  if (*coeffs) {
    if (m.rows() == 0) return EigenPairs{};
    // The variable of the integer polynomial is never read back into an
    // expression, so no fresh symbol is needed here.
    return exact_route(scaled_integer_poly(**coeffs, pool.integer_i32(0)), pool);
  }
  auto cp = characteristic_polynomial(m, pool);
  if (!cp) return std::unexpected(cp.error());
  if (auto p = poly::UniPoly::from_expr_rational(cp->first, cp->second, pool)) return exact_route(*p, pool);
  switch (m.rows()) {
    case 1: {
      // The one eigenvalue of [a] is a.
      auto a = rules::simplified_or_stop(m.at(0, 0), pool);
      if (!a) return stopped(a.error());
      return EigenPairs{{*a, 1}};
    }
    case 2: return symbolic_2x2(m, pool);
    case 3: return symbolic_3x3(m, pool);
    default: return std::unexpected(EigenError::NoClosedForm{m.rows()});
  }
}

}  // namespace

// These pairs have not been compared with the matrix; eigenvalues does that.
std::expected<EigenPairs, EigenError> eigenvalues_with_multiplicity(const Matrix& m, ExprPool& pool) {
  return eigenvalue_routes(m, pool);
}

std::expected<EigenPairs, EigenError> eigenvalues(const Matrix& m, ExprPool& pool) {
  auto pairs = eigenvalues_with_multiplicity(m, pool);
  if (!pairs) return pairs;
  std::vector<ExprId> flat;
  // check_spectrum takes a flat list, so each value is repeated by its multiplicity: 1 with 2 and
  // 5 with 1 become {1, 1, 5}. If the check answers with an error, the pairs are dropped and the
  // result is NoClosedForm with that detail.
  for (const auto& [v, k] : *pairs)
    for (uint64_t j = 0; j < k; ++j) flat.push_back(v);
  auto verdict = spectrum::check_spectrum(m, flat, pool);
  if (!verdict) return std::unexpected(EigenError::NoClosedForm{flat.size(), std::move(verdict.error())});
  if (verdict->stop) return std::unexpected(EigenError(*verdict->stop));
  return pairs;
}

std::expected<std::vector<EigenTriple>, EigenError> eigenvects(const Matrix& m, ExprPool& pool) {
  auto pairs = eigenvalues(m, pool);
  if (!pairs) return std::unexpected(pairs.error());
  std::vector<EigenTriple> out;
  for (const auto& [lambda, k] : *pairs) {
    auto basis = nullspace_basis(linalg::shift_diagonal(m, lambda, pool), pool, false);
    // The error is either a budget stop or the expression whose zero test stayed undecided.
    // Without that decision the dimension of the eigenspace is unknown, so no partial basis is
    // returned.
    if (!basis) {
      if (const auto* stop = std::get_if<budget::BudgetError>(&basis.error())) return stopped(*stop);
      return std::unexpected(
          EigenError::Eigenvectors{zero_test::undecided_detail(pool, std::get<ExprId>(basis.error()), false)});
    }
    out.push_back(EigenTriple{lambda, k, std::move(*basis)});
  }
  return out;
}

std::expected<DiagonalizeResult, EigenError> diagonalize(const Matrix& m, ExprPool& pool) {
  auto triples = eigenvects(m, pool);
  if (!triples) return std::unexpected(triples.error());
  const std::size_t n = m.rows();
  std::vector<Matrix> columns;
  std::vector<ExprId> values;
  for (const EigenTriple& t : *triples) {
    // A diagonalization needs as many independent eigenvectors as the multiplicity of each
    // eigenvalue. [[1, 1], [0, 1]] has the eigenvalue 1 twice but a single basis vector, and ends
    // here.
    if (t.basis.size() != t.multiplicity) return eigen_error(EigenError::NotDiagonalizable{});
    for (const Matrix& v : t.basis) {
      columns.push_back(v);
      values.push_back(t.value);
    }
  }
  if (columns.size() != n) return eigen_error(EigenError::NotDiagonalizable{});
  auto p = linalg::hstack_columns(columns);
  if (!p) return eigen_error(EigenError::Eigenvectors{});
  std::vector<ExprId> d(n * n, pool.integer_i32(0));
  // values and columns were filled together, so entry i of the diagonal belongs to column i of P;
  // the check that follows relies on this pairing.
  for (std::size_t i = 0; i < n; ++i) d[i * n + i] = values[i];
  const ExprId minus_one = pool.integer_i32(-1);
  rules::CheckedSimplifier simplified(pool);
  for (std::size_t c = 0; c < n; ++c) {
    for (std::size_t i = 0; i < n; ++i) {
      if (auto s = budget::poll(); !s) return stopped(s.error());
      std::vector<ExprId> terms;
      terms.reserve(n);
      // Checks M P = P D one entry at a time: the sum over k of m(i, k) p(k, c) against values[c]
      // * p(i, c).
      for (std::size_t k = 0; k < n; ++k) terms.push_back(pool.mul({m.at(i, k), p->at(k, c)}));
      const ExprId lhs = simplified(build::sum_of(std::move(terms), pool));
      const ExprId rhs = simplified(pool.mul({values[c], p->at(i, c)}));
      if (simplified.stop()) return stopped(*simplified.stop());
      const auto settled_lhs = linalg::check_settle(lhs, pool);
      if (!settled_lhs) return stopped(settled_lhs.error());
      const auto settled_rhs = linalg::check_settle(rhs, pool);
      if (!settled_rhs) return stopped(settled_rhs.error());
      // Equal ids of the settled forms prove the entry cheaply. Otherwise the difference is
      // expanded and put to the zero test, and each verdict but Zero, undecided included, rejects
      // the diagonalization.
      if (*settled_lhs == *settled_rhs) continue;
      const auto expanded_diff = simplify::simplify_expanded_or_stop(
          linalg::fold_sqrt_squares(pool.add({lhs, pool.mul({minus_one, rhs})}), pool), pool);
      if (!expanded_diff) return stopped(expanded_diff.error());
      const ExprId diff = linalg::fold_sqrt_squares(expanded_diff->value, pool);
      // An identity left unproved because the zero test stopped is the stop.
      const zero_test::CheckedVerdict verdict = zero_test::check_zero(pool, diff);
      if (!verdict) return stopped(verdict.error());
      if (*verdict != zero_test::ZeroVerdict::Zero) return eigen_error(EigenError::NotDiagonalizable{});
    }
  }
  return DiagonalizeResult{std::move(*p), Matrix(std::move(d), n, n)};
}

}  // namespace eigen

namespace linalg {

namespace {

// Whether x is sqrt(-1) (or (-1)^(1/2)).
bool is_sqrt_minus_one(ExprId x, const ExprPool& pool) {
  auto r = zero_test::sqrt_radicand(pool, x);
  if (!r) return false;
  auto q = pool.as_rational(*r);
  return q && q->is_integer() && mpz_cmp_si(q->num_ptr(), -1) == 0;
}

using FoldMemo = absl::flat_hash_map<ExprId, ExprId, ExprIdHash>;

// Walks sums, products and powers and leaves other kinds of node as they are. The memo is keyed by
// node, so a shared subexpression is folded once. Past depth 512 a node not yet in the memo is
// returned unchanged, which bounds the recursion.
ExprId fold_i_squares(ExprId x, ExprPool& pool, FoldMemo& memo, uint32_t depth) {
  if (auto it = memo.find(x); it != memo.end()) return it->second;
  const Kind k = pool.kind(x);
  if (depth > 512 || (k != Kind::Add && k != Kind::Mul && k != Kind::Pow)) return x;
  ExprId out = x;
  if (k == Kind::Pow) {
    const ExprId base = pool.node(x).base(), exp = pool.node(x).exp();
    auto e = pool.as_rational(exp);
    auto radicand = zero_test::sqrt_radicand(pool, base);
    if (e && e->is_integer() && mpz_cmp_si(e->num_ptr(), 2) == 0 && is_sqrt_minus_one(base, pool)) {
      out = pool.integer_i32(-1);
    } else if (e && e->is_integer() && !e->is_zero() && mpz_even_p(e->num_ptr()) && radicand) {
      // sqrt(r)^(2k) = r^k on the principal branch, for every r and every
      // integer k.
      const ExprId r = fold_i_squares(*radicand, pool, memo, depth + 1);
      Integer k;
      mpz_tdiv_q_2exp(k.get(), e->num_ptr(), 1);
      if (e->sign() < 0) mpz_neg(k.get(), k.get());
      out = k.is_one() ? r : pool.pow(r, pool.integer(k));
    } else {
      const ExprId b2 = fold_i_squares(base, pool, memo, depth + 1);
      const ExprId e2 = fold_i_squares(exp, pool, memo, depth + 1);
      // A node is rebuilt only when a part of it changed, so input with nothing to fold keeps its
      // id, and check_settle can recognise a finished form by comparing ids.
      if (b2 != base || e2 != exp) out = pool.pow(b2, e2);
    }
  } else {
    std::vector<ExprId> args = pool.children(x);
    bool changed = false;
    for (ExprId& a : args) {
      const ExprId f = fold_i_squares(a, pool, memo, depth + 1);
      changed = changed || f != a;
      a = f;
    }
    if (changed) out = k == Kind::Add ? pool.add(std::move(args)) : pool.mul(std::move(args));
  }
  memo.emplace(x, out);
  return out;
}

}  // namespace

ExprId fold_sqrt_squares(ExprId x, ExprPool& pool) {
  FoldMemo memo;
  return fold_i_squares(x, pool, memo, 0);
}

std::expected<ExprId, budget::BudgetError> check_settle(ExprId x, ExprPool& pool) {
  ExprId cur = fold_sqrt_squares(x, pool);
  ExprId y = cur;
  // Folding can open the way for further simplification and the reverse, so the steps repeat until
  // a round returns its own input. The bound of 12 ends the loop if the forms do not settle; the
  // last one is then returned.
  for (int round = 0; round < 12; ++round) {
    auto e = simplify::simplify_expanded_or_stop(cur, pool);
    if (!e) return std::unexpected(std::move(e.error()));
    auto s = rules::simplified_or_stop(e->value, pool);
    if (!s) return std::unexpected(std::move(s.error()));
    y = fold_sqrt_squares(*s, pool);
    if (y == cur) return y;
    cur = y;
  }
  return y;
}

}  // namespace linalg

}  // namespace tessaryn
