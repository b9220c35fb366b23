/*
 * Searches for a telescoping identity by trying ansatz sizes in ascending order and solving one
 * exact homogeneous linear system per size. telescope_md computes the term's shift quotients,
 * build_order turns them into the fixed polynomials of one order, and solve_probe builds columns
 * from these, picks independent rows modulo a prime and extracts an exact null vector. OrderSystem
 * is the state shared by the probes of one order: it caches columns and row numbers. telescope_md
 * returns a solution only after recheck has confirmed it against freshly computed quotients, and
 * budget polls between the stages turn a stop into an error.
 */
#include "holonomic/md_telescope.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <tuple>

#include "budget/budget.h"
#include "flint/int_mat.h"
#include "gfp/gfp.h"

namespace tessaryn::telescoping2d {

namespace {

using E = Telescoping2dError;

constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

// Both helpers clamp to the largest value instead of wrapping, so an oversized count still
// compares as past a ceiling. sat_mul tests a != 0 first because its overflow test divides by a.
uint64_t sat_add(uint64_t a, uint64_t b) { return a > kU64Max - b ? kU64Max : a + b; }
uint64_t sat_mul(uint64_t a, uint64_t b) { return a != 0 && b > kU64Max / a ? kU64Max : a * b; }

MdPoly one_poly(std::size_t v) { return MdPoly::constant(Rational(1, 1), v); }

// --- the system of one order -------------------------------------------------------------

// A column of the linear system, scaled to integers by `scale` (the unknown
// of the unscaled column is scale times that of the scaled one): entries
// (row id, value, value modulo the prime).
struct Column {
  std::vector<std::tuple<uint32_t, Integer, uint64_t>> entries;
  Integer scale{1};
};

// The prime of the independence test: the Mersenne prime 2^61 - 1.
constexpr uint64_t kP = (uint64_t{1} << 61) - 1;

// Everything of a probe that depends on the order J only: the fixed
// polynomials, the monomial rows and the columns built so far (probes of one
// order share them; the columns of an unknown do not depend on the degree
// bounds of the probe).
struct OrderSystem {
  uint64_t J = 0;
  // v is the length of every exponent vector and has to be m + 1, n included: solve_probe counts
  // (c + 1)^(m + 1) monomials but decodes v digits for each.
  std::size_t m = 0, v = 0;
  std::vector<MdPoly> A;            // the certificate denominators A_t
  std::vector<MdPoly> NX;           // N_S X_S
  std::vector<MdPoly> YBQ;          // Y_t B_t Q_t
  // Indexed [t][r]. build_order stores the r = 0 entry and c_column appends higher powers on
  // demand, so entry r needs all lower ones present.
  std::vector<std::vector<MdPoly>> W;  // (x_t + 1)^r Y_t P_t A_t
  // Numbers monomials in the order columns first meet them. Numbers are never reassigned, because
  // cached columns store them.
  absl::btree_map<MdKey, uint32_t> row_id;
  // Both caches are std::map because solve_probe keeps pointers to the columns while further ones
  // are inserted, and map nodes do not move on insertion.
  std::map<std::pair<uint64_t, uint64_t>, Column> a_cols;           // (S, e)
  std::map<std::pair<std::size_t, MdKey>, Column> c_cols;           // (t, exponents)

  // Clears denominators with the lcm of the coefficient denominators: 1/2 and 2/3 give scale 6 and
  // entries 3 and 4. A zero polynomial gives no entries and scale 1, so its unknown is
  // unconstrained.
  Column make_column(const MdPoly& p) {
    Column col;
    for (const auto& [key, coef] : p.terms)
      if (!coef.is_integer()) mpz_lcm(col.scale.get(), col.scale.get(), coef.den_ptr());
    Integer tmp;
    for (const auto& [key, coef] : p.terms) {
      auto it = row_id.find(key);
      if (it == row_id.end()) it = row_id.emplace(key, static_cast<uint32_t>(row_id.size())).first;
      Integer z;
      mpz_divexact(z.get(), col.scale.get(), coef.den_ptr());
      mpz_mul(z.get(), z.get(), coef.num_ptr());
      // The floor remainder is non-negative for negative z too, so the residue lies in 0 .. kP - 1
      // as the modular elimination expects.
      mpz_fdiv_r_ui(tmp.get(), z.get(), kP);
      const uint64_t r = mpz_get_ui(tmp.get());
      col.entries.emplace_back(it->second, std::move(z), r);
    }
    return col;
  }

  // The column of the unknown coefficient of n^e in a_S: N_S X_S times n^e. Built once per (S, e),
  // since later probes with a larger a or c ask for it again.
  const Column& a_column(uint64_t S, uint64_t e) {
    auto it = a_cols.find({S, e});
    if (it != a_cols.end()) return it->second;
    MdKey mono(v, 0);
    mono[0] = static_cast<uint32_t>(e);
    return a_cols.emplace(std::make_pair(S, e), make_column(MdPoly::mul_monomial(NX[S], mono))).first->second;
  }

  // -(Y_t (mu' P_t A_t - mu B_t Q_t)) = mu Y_t B_t Q_t - (x_t + 1)^r_t (mu / x_t^r_t) Y_t P_t A_t.
  const Column& c_column(std::size_t t, const MdKey& mu) {
    auto key = std::make_pair(t, mu);
    auto it = c_cols.find(key);
    if (it != c_cols.end()) return it->second;
    // r is the exponent of x_t in mu. Shifting x_t turns only that factor into (x_t + 1)^r, which
    // W[t][r] already contains; the other factors stay in `rest`. For t = 0 and mu = n x_1^2, r is
    // 2, `rest` is n, and the subtracted part is n W[0][2].
    const uint32_t r = mu[t + 1];
    const MdPoly step = MdPoly::add(MdPoly::var(t + 1, v), one_poly(v));
    while (W[t].size() <= r) W[t].push_back(MdPoly::mul(W[t].back(), step));
    MdKey rest = mu;
    rest[t + 1] = 0;
    MdPoly col = MdPoly::add(MdPoly::mul_monomial(YBQ[t], mu), MdPoly::neg(MdPoly::mul_monomial(W[t][r], rest)));
    return c_cols.emplace(std::move(key), make_column(col)).first->second;
  }
};

// With P_t / Q_t = iq[t] and c_t = p_t / A_t, the identity divided by F has the denominators O_t =
// A_t B_t Q_t on the certificate side. Multiplying through by O_1 ... O_m leaves an equation
// between polynomials that is linear in the unknown coefficients of the a_S and p_t. Needs m >= 1,
// at least J + 1 entries in nq and m in iq.
std::expected<std::unique_ptr<OrderSystem>, Telescoping2dError> build_order(uint64_t J, std::size_t m,
                                                                            std::span<const MdFrac> nq,
                                                                            std::span<const MdFrac> iq,
                                                                            std::size_t v) {
  auto sys = std::make_unique<OrderSystem>();
  sys->J = J;
  sys->m = m;
  sys->v = v;
  MdPoly D = one_poly(v);
  for (uint64_t i = 0; i <= J; ++i) D = MdPoly::mul(D, nq[i].den);
  // L[S] is D without the factor nq[S].den, formed as a product over the other indices so that no
  // polynomial division is needed.
  std::vector<MdPoly> L(J + 1, one_poly(v));
  for (uint64_t S = 0; S <= J; ++S)
    for (uint64_t i = 0; i <= J; ++i)
      if (i != S) L[S] = MdPoly::mul(L[S], nq[i].den);
  std::vector<MdPoly> B(m), O(m);
  sys->A.resize(m);
  for (std::size_t t = 0; t < m; ++t) {
    sys->A[t] = MdPoly::mul(iq[t].den, D);
    // B_t is A_t at x_t + 1, the denominator of the shifted certificate; variable t + 1 is x_t
    // because variable 0 is n.
    B[t] = MdPoly::shift(sys->A[t], t + 1, 1);
    O[t] = MdPoly::mul(MdPoly::mul(sys->A[t], B[t]), iq[t].den);
    if (auto e = check_budget()) return std::unexpected(std::move(*e));
  }
  // X_S = L_S Q_1 B_1 Q_1 O_2 ... O_m; Y_t = the product of the O_k, k != t.
  MdPoly rest = one_poly(v);
  for (std::size_t t = 1; t < m; ++t) rest = MdPoly::mul(rest, O[t]);
  // O_1 divided by D: A_1 is Q_1 D, so O_1 = Q_1 D B_1 Q_1, and with D replaced by L_S this clears
  // the denominator of the S-th n-quotient exactly. Only the first index is treated this way; the
  // other O_t enter whole through `rest`.
  const MdPoly QBQ = MdPoly::mul(MdPoly::mul(iq[0].den, B[0]), iq[0].den);
  for (uint64_t S = 0; S <= J; ++S) sys->NX.push_back(MdPoly::mul(nq[S].num, MdPoly::mul(MdPoly::mul(L[S], QBQ), rest)));
  if (auto e = check_budget()) return std::unexpected(std::move(*e));
  sys->YBQ.resize(m);
  sys->W.resize(m);
  for (std::size_t t = 0; t < m; ++t) {
    MdPoly Y = one_poly(v);
    for (std::size_t k = 0; k < m; ++k)
      if (k != t) Y = MdPoly::mul(Y, O[k]);
    sys->W[t].push_back(MdPoly::mul(Y, MdPoly::mul(iq[t].num, sys->A[t])));
    sys->YBQ[t] = MdPoly::mul(Y, MdPoly::mul(B[t], iq[t].den));
    if (auto e = check_budget()) return std::unexpected(std::move(*e));
  }
  return sys;
}

// A row of one probe: (probe column, value).
using Row = std::vector<std::pair<uint32_t, const std::tuple<uint32_t, Integer, uint64_t>*>>;

// The rows (by index) that stay independent modulo the prime, in order.
std::expected<std::vector<std::size_t>, Telescoping2dError> independent_rows_mod_p(const std::vector<Row>& rows,
                                                                                   std::size_t U) {
  // piv[j] is a reduced row whose first non-zero entry is a 1 in column j, valid only where has[j]
  // is set. Each chosen row fills exactly one such slot, so at most U rows are chosen.
  std::vector<std::vector<uint64_t>> piv(U);
  std::vector<bool> has(U, false);
  std::vector<std::size_t> chosen;
  std::vector<uint64_t> v(U);
  // Word operations since the last poll (every 32 rows), charged a step per
  // 2^14: a row is cleared and filled, then reduced by one pivot row per
  // leading entry.
  uint64_t work = 0;
  // Stops as soon as U rows are found, since the rank cannot exceed the number of columns.
  for (std::size_t r = 0; r < rows.size() && chosen.size() < U; ++r) {
    if (r % 32 == 0) {
      if (auto e = check_budget(work >> 14)) return std::unexpected(std::move(*e));
      work = 0;
    }
    work += U;
    std::fill(v.begin(), v.end(), 0);
    for (const auto& [j, x] : rows[r]) v[j] = std::get<2>(*x);
    for (std::size_t j = 0; j < U; ++j) {
      if (v[j] == 0) continue;
      if (!has[j]) {
        // Normalising the leading entry to 1 lets later rows be reduced by their own entry f,
        // without another inversion.
        const uint64_t inv = gfp::inv_mod(v[j], kP);
        for (std::size_t l = j; l < U; ++l) v[l] = gfp::mul_mod(v[l], inv, kP);
        piv[j] = v;
        has[j] = true;
        chosen.push_back(r);
        break;
      }
      // p[j] is 1, so subtracting f times p clears v[j]. Entries left of j are already zero in
      // both rows, which is why the update starts at j.
      const uint64_t f = v[j];
      const std::vector<uint64_t>& p = piv[j];
      work += U - j;
      for (std::size_t l = j; l < U; ++l)
        if (p[l] != 0) v[l] = gfp::sub_mod(v[l], gfp::mul_mod(f, p[l], kP), kP);
    }
  }
  return chosen;
}

// The null-space basis of a reduced row echelon form: one vector per free
// column, ascending (scaled by the form's denominator).
std::vector<std::vector<Integer>> null_basis(const flint_mat::Rref& rr, std::size_t U) {
  // The first non-zero entry of each of the first rr.rank rows marks its pivot column;
  // pivot_col[k] therefore belongs to row k, which the loop below relies on.
  std::vector<std::size_t> pivot_col;
  std::vector<bool> is_pivot(U, false);
  for (std::size_t k = 0; k < rr.rank; ++k)
    for (std::size_t j = 0; j < U; ++j)
      if (mpz_sgn(rr.r.entries[k * U + j].get()) != 0) {
        pivot_col.push_back(j);
        is_pivot[j] = true;
        break;
      }
  std::vector<std::vector<Integer>> basis;
  for (std::size_t f = 0; f < U; ++f) {
    if (is_pivot[f]) continue;
    std::vector<Integer> vec(U);
    // Pivot entries of the form equal den, so setting the free unknown to den keeps the vector
    // integral. For the row (2, 0, 3) with den 2 and free column 2, the vector has 2 there and -3
    // in column 0: 2 * -3 + 3 * 2 = 0.
    vec[f] = rr.den;
    for (std::size_t k = 0; k < pivot_col.size(); ++k)
      mpz_neg(vec[pivot_col[k]].get(), rr.r.entries[k * U + f].get());
    basis.push_back(std::move(vec));
  }
  return basis;
}

std::expected<flint_mat::Rref, Telescoping2dError> rref_of(const std::vector<Row>& rows,
                                                           std::span<const std::size_t> which, std::size_t U) {
  // A dense row-major matrix of the selected rows; entries absent from the sparse rows stay zero.
  std::vector<Integer> entries(which.size() * U);
  for (std::size_t i = 0; i < which.size(); ++i)
    for (const auto& [j, x] : rows[which[i]]) entries[i * U + j] = std::get<1>(*x);
  auto rr = flint_mat::rref(entries, which.size(), U);
  if (!rr) {
    // The refusal is recorded first so that the poll can report it as Stopped; only if the poll
    // passes does the failure become an exhausted search.
    budget::record_refusal(rr.error());
    if (auto e = check_budget()) return std::unexpected(std::move(*e));
    return std::unexpected(E::exhausted(rr.error().message()));
  }
  if (auto e = check_budget()) return std::unexpected(std::move(*e));
  return std::move(*rr);
}

// Tests exactly, over the integers and not modulo the prime, that every row has zero product with
// vec, so a true result does not depend on the choice of prime.
bool annihilates(const std::vector<Row>& rows, const std::vector<Integer>& vec) {
  Integer acc;
  for (const Row& row : rows) {
    mpz_set_ui(acc.get(), 0);
    for (const auto& [j, x] : row)
      if (mpz_sgn(vec[j].get()) != 0) mpz_addmul(acc.get(), std::get<1>(*x).get(), vec[j].get());
    if (mpz_sgn(acc.get()) != 0) return false;
  }
  return true;
}

// Nothing means that no solution has a non-zero a_J. Calls with the same sys may come in any order
// of a and c, because cached columns and row numbers do not depend on them.
std::expected<std::optional<AnsatzSolution>, Telescoping2dError> solve_probe(OrderSystem& sys, uint64_t a,
                                                                             uint64_t c) {
  using Out = std::expected<std::optional<AnsatzSolution>, Telescoping2dError>;
  const uint64_t J = sys.J;
  const std::size_t m = sys.m, v = sys.v;
  // This product is not checked for overflow, so the size must be bounded beforehand; telescope_md
  // does so with unknown_count.
  uint64_t box = 1;
  for (std::size_t i = 0; i <= m; ++i) box *= (c + 1);
  const std::size_t a_cols = static_cast<std::size_t>((J + 1) * (a + 1));
  // Unknowns are laid out as J + 1 blocks of a + 1 coefficients, then m blocks of `box`
  // certificate coefficients. With J = 1, m = 2, a = 1, c = 1 this is 4 + 2 * 8 = 20.
  const std::size_t U = a_cols + m * static_cast<std::size_t>(box);
  std::vector<const Column*> cols(U);
  for (uint64_t S = 0; S <= J; ++S)
    for (uint64_t e = 0; e <= a; ++e) cols[static_cast<std::size_t>(S * (a + 1) + e)] = &sys.a_column(S, e);
  MdKey mu(v, 0);
  for (uint64_t idx = 0; idx < box; ++idx) {
    if (auto e = check_budget()) return std::unexpected(std::move(*e));
    // Reads idx as digits in base c + 1, the last variable being the lowest digit: for c = 2 and v
    // = 3, idx 5 gives (0, 1, 2). The decoding of the solution below must use the same order.
    uint64_t x = idx;
    for (std::size_t d = v; d-- > 0;) {
      mu[d] = static_cast<uint32_t>(x % (c + 1));
      x /= (c + 1);
    }
    for (std::size_t t = 0; t < m; ++t)
      cols[a_cols + t * static_cast<std::size_t>(box) + static_cast<std::size_t>(idx)] = &sys.c_column(t, mu);
  }
  // One row per monomial met in a column. The row order does not matter:
  // the reduced echelon form, and so the chosen solution, is that of the
  // row space.
  std::vector<Row> by_id(sys.row_id.size());
  for (std::size_t j = 0; j < U; ++j)
    for (const auto& entry : cols[j]->entries) by_id[std::get<0>(entry)].emplace_back(static_cast<uint32_t>(j), &entry);
  std::vector<Row> rows;
  rows.reserve(by_id.size());
  for (Row& r : by_id)
    if (!r.empty()) rows.push_back(std::move(r));
  by_id.clear();
  if (auto e = check_budget()) return std::unexpected(std::move(*e));

  // Rows independent modulo a prime are independent over Q; unless the
  // prime is unlucky they also span the row space, which the check of every
  // null vector against every row confirms (otherwise all rows are reduced).
  auto chosen = independent_rows_mod_p(rows, U);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  // The columns of a_J: for J = 1 and a = 1 they are 2 and 3. A solution with a_J = 0 is rejected
  // because it would not have order J.
  const std::size_t aj_lo = static_cast<std::size_t>(J * (a + 1)), aj_hi = aj_lo + static_cast<std::size_t>(a);
  // Independence modulo the prime implies independence over Q, so this early exit holds even for
  // an unlucky prime.
  if (chosen->size() == U) return Out(std::nullopt);  // only the zero solution
  auto rr = rref_of(rows, *chosen, U);
  if (!rr) return std::unexpected(std::move(rr.error()));
  auto basis = null_basis(*rr, U);
  auto has_aj = [&](const std::vector<Integer>& vec) {
    for (std::size_t j = aj_lo; j <= aj_hi; ++j)
      if (mpz_sgn(vec[j].get()) != 0) return true;
    return false;
  };
  // The solutions of all rows lie among those of the chosen rows.
  if (std::none_of(basis.begin(), basis.end(), has_aj)) return Out(std::nullopt);
  bool same = true;
  for (const auto& vec : basis) {
    if (auto e = check_budget()) return std::unexpected(std::move(*e));
    if (!annihilates(rows, vec)) {
      same = false;
      break;
    }
  }
  if (!same) {
    std::vector<std::size_t> all(rows.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    auto full = rref_of(rows, all, U);
    if (!full) return std::unexpected(std::move(full.error()));
    basis = null_basis(*full, U);
  }
  // The first match is taken. The basis follows from the reduced echelon form in ascending
  // free-column order, so the choice is reproducible.
  auto it = std::find_if(basis.begin(), basis.end(), has_aj);
  if (it == basis.end()) return Out(std::nullopt);
  std::vector<Integer> sol = std::move(*it);
  // Back to the unscaled columns, then coprime integers with the last
  // non-zero one positive.
  for (std::size_t j = 0; j < U; ++j) mpz_mul(sol[j].get(), sol[j].get(), cols[j]->scale.get());
  // Starting from 0 works because gcd(0, x) is |x|. For (4, -6, -2) the gcd is 2, which leaves (2,
  // -3, -1), and the sign step then gives (-2, 3, 1).
  Integer g(0);
  for (const Integer& x : sol) mpz_gcd(g.get(), g.get(), x.get());
  if (mpz_cmp_ui(g.get(), 1) > 0)
    for (Integer& x : sol) mpz_divexact(x.get(), x.get(), g.get());
  for (std::size_t j = sol.size(); j-- > 0;) {
    if (mpz_sgn(sol[j].get()) == 0) continue;
    if (mpz_sgn(sol[j].get()) < 0)
      for (Integer& x : sol) mpz_neg(x.get(), x.get());
    break;
  }
  AnsatzSolution out;
  out.order = J;
  for (uint64_t S = 0; S <= J; ++S) {
    MdPoly p;
    for (uint64_t e = 0; e <= a; ++e) {
      const Integer& x = sol[static_cast<std::size_t>(S * (a + 1) + e)];
      if (mpz_sgn(x.get()) == 0) continue;
      MdKey k(v, 0);
      k[0] = static_cast<uint32_t>(e);
      p.terms.emplace(std::move(k), Rational(x));
    }
    // Pushed even when p is zero: recheck uses the position in coeffs as the shift in n.
    out.coeffs.push_back(std::move(p));
  }
  for (std::size_t t = 0; t < m; ++t) {
    MdPoly p;
    for (uint64_t idx = 0; idx < box; ++idx) {
      const Integer& x = sol[a_cols + t * static_cast<std::size_t>(box) + static_cast<std::size_t>(idx)];
      if (mpz_sgn(x.get()) == 0) continue;
      MdKey k(v, 0);
      uint64_t y = idx;
      for (std::size_t d = v; d-- > 0;) {
        k[d] = static_cast<uint32_t>(y % (c + 1));
        y /= (c + 1);
      }
      p.terms.emplace(std::move(k), Rational(x));
    }
    // The denominator is copied, not moved, because later probes of this order still need sys.A.
    // The fraction is not reduced.
    out.certs.push_back(MdFrac{std::move(p), sys.A[t]});
  }
  return Out(std::move(out));
}

}  // namespace

// --- budget ---------------------------------------------------------------------------

std::optional<Telescoping2dError> check_budget(uint64_t steps) {
  if (auto polled = budget::poll(steps); !polled) return E::stopped(polled.error());
  return std::nullopt;
}

std::optional<uint64_t> unknown_count(uint64_t J, uint64_t m, uint64_t a, uint64_t c) {
  uint64_t box = 1;
  for (uint64_t i = 0; i < m + 1; ++i) {
    // c + 1 wraps to 0 for the largest c; the guard avoids dividing by it, and the test after the
    // product then returns nothing.
    if (c + 1 != 0 && box > kU64Max / (c + 1)) return std::nullopt;
    box *= (c + 1);
    if (c + 1 == 0) return std::nullopt;
  }
  // For J = 2, m = 2, a = 2, c = 2 this is 3 * 3 + 2 * 27 = 63.
  return sat_add(sat_mul(sat_add(J, 1), sat_add(a, 1)), sat_mul(m, box));
}

// --- one probe --------------------------------------------------------------------------

std::expected<std::optional<AnsatzSolution>, Telescoping2dError> solve_ansatz(
    uint64_t J, std::size_t m, uint64_t a, uint64_t c, std::span<const MdFrac> nq, std::span<const MdFrac> iq,
    std::size_t vars) {
  auto sys = build_order(J, m, nq, iq, vars);
  if (!sys) return std::unexpected(std::move(sys.error()));
  return solve_probe(**sys, a, c);
}

// --- the search ------------------------------------------------------------------------

namespace {

// Checks the identity divided by F, where each shifted F becomes a shift quotient. False also
// covers a quotient that could not be formed, so the caller polls the budget before acting on the
// result.
bool recheck(const MdTerm& F, const AnsatzSolution& s, std::size_t m) {
  const std::size_t v = m + 1;
  MdFrac L = MdFrac::constant(Rational(), v);
  for (uint64_t i = 0; i < s.coeffs.size(); ++i) {
    auto q = MdTerm::shift_quotient(F, 0, static_cast<int64_t>(i));
    if (!q) return false;
    L = MdFrac::add(L, MdFrac{MdPoly::mul(s.coeffs[i], q->num), q->den});
  }
  MdFrac R = MdFrac::constant(Rational(), v);
  for (std::size_t t = 0; t < m; ++t) {
    auto q = MdTerm::shift_quotient(F, t + 1, 1);
    if (!q) return false;
    const MdFrac& ct = s.certs[t];
    MdFrac sh{MdPoly::mul(MdPoly::shift(ct.num, t + 1, 1), q->num), MdPoly::mul(MdPoly::shift(ct.den, t + 1, 1), q->den)};
    R = MdFrac::add(R, MdFrac::sub(sh, ct));
  }
  return MdFrac::equals(L, R);
}

TelescopingMdCertificate finish_certificate(AnsatzSolution s, ExprId n, std::span<const ExprId> indices,
                                            ExprPool& pool) {
  TelescopingMdCertificate out;
  for (const MdPoly& a : s.coeffs) out.coeffs.push_back(MdPoly::to_expr(a, pool, n, indices));
  for (const MdFrac& c : s.certs) out.certs.push_back(MdFrac::to_expr(c, pool, n, indices));
  out.order = s.order;
  return out;
}

}  // namespace

std::expected<TelescopingMdCertificate, Telescoping2dError> telescope_md(ExprId term, ExprId n,
                                                                         std::span<const ExprId> indices,
                                                                         ExprPool& pool,
                                                                         const Telescoping2dOpts& opts) {
  const std::size_t m = indices.size();
  // build_order reads the first index quotient unconditionally, so an empty index list must end
  // here.
  if (m == 0) return std::unexpected(E::invalid("at least one bound index is required"));
  bool distinct = std::find(indices.begin(), indices.end(), n) == indices.end();
  for (std::size_t i = 0; distinct && i < m; ++i)
    for (std::size_t j = i + 1; j < m; ++j)
      if (indices[i] == indices[j]) distinct = false;
  if (!distinct) return std::unexpected(E::invalid("n and every bound index must be pairwise distinct symbols"));
  if (opts.max_order == 0) return std::unexpected(E::invalid("max_order must be at least 1"));
  // A refusal already pending is an earlier stop: it ends the call as the
  // Stopped kind before the term is read.
  if (auto e = check_budget()) return std::unexpected(std::move(*e));
  auto parsed = MdTerm::parse(term, n, indices, pool, 0);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const MdTerm& F = *parsed;
  // The index quotients do not depend on J and are computed once; the n-quotients are formed per
  // order below.
  std::vector<MdFrac> iq;
  for (std::size_t t = 1; t <= m; ++t) {
    auto q = MdTerm::shift_quotient(F, t, 1);
    if (!q) return std::unexpected(std::move(q.error()));
    if (q->den.is_zero()) return std::unexpected(E::not_hypergeometric("shift ratio has a zero denominator"));
    iq.push_back(std::move(*q));
  }
  uint64_t skipped_size = 0, skipped_budget = 0, large_sum = 0, probes = 0;
  for (uint64_t J = 1; J <= opts.max_order; ++J) {
    if (auto e = check_budget()) return std::unexpected(std::move(*e));
    // The unknown count only grows with J: once even the cheapest probe of
    // this order is past the single-probe ceiling, so is every later one.
    auto cheapest = unknown_count(J, m, 0, 0);
    if (!cheapest || *cheapest > MAX_ANSATZ_UNKNOWNS) {
      skipped_size = sat_add(skipped_size, 1);
      break;
    }
    std::vector<MdFrac> nq;
    // Starts at shift 0 because a_0 multiplies F itself, giving J + 1 quotients.
    for (uint64_t i = 0; i <= J; ++i) {
      auto q = MdTerm::shift_quotient(F, 0, static_cast<int64_t>(i));
      if (!q) return std::unexpected(std::move(q.error()));
      if (q->den.is_zero()) return std::unexpected(E::not_hypergeometric("shift ratio in n has a zero denominator"));
      nq.push_back(std::move(*q));
    }
    std::unique_ptr<OrderSystem> sys;  // built at the first probe of this order
    for (uint64_t a = 0; a <= opts.max_a_degree; ++a) {
      auto row_cheapest = unknown_count(J, m, a, 0);
      if (!row_cheapest || *row_cheapest > MAX_ANSATZ_UNKNOWNS) {
        skipped_size = sat_add(skipped_size, 1);
        break;  // a larger a-degree only adds unknowns
      }
      for (uint64_t c = 0; c <= opts.max_cert_degree; ++c) {
        auto U = unknown_count(J, m, a, c);
        if (!U || *U > MAX_ANSATZ_UNKNOWNS) {
          skipped_size = sat_add(skipped_size, 1);
          break;  // and so is every larger certificate degree
        }
        if (*U >= LARGE_PROBE_UNKNOWNS) {
          // Large probes share one allowance per call. With three indices, J = 1, a = 0, c = 2
          // needs 2 + 243 = 245 unknowns; at a = 1 the same c needs 247, and 492 is past 300, so
          // that probe is skipped while smaller ones still run.
          if (sat_add(large_sum, *U) > MAX_CUMULATIVE_LARGE_PROBE_UNKNOWNS) {
            skipped_budget = sat_add(skipped_budget, 1);
            continue;
          }
          large_sum += *U;
        }
        if (auto e = check_budget()) return std::unexpected(std::move(*e));
        ++probes;
        // Built late so that an order whose probes are all refused costs no polynomial products,
        // then reused for every later a and c of this order.
        if (!sys) {
          auto built = build_order(J, m, nq, iq, m + 1);
          if (!built) return std::unexpected(std::move(built.error()));
          sys = std::move(*built);
        }
        auto sol = solve_probe(*sys, a, c);
        if (!sol) return std::unexpected(std::move(sol.error()));
        if (!*sol) continue;
        const bool ok = recheck(F, **sol, m);
        // Polled before `ok` is read, so that a refusal left pending during the recheck ends the
        // call as Stopped and is not taken for a rejected solution.
        if (auto e = check_budget()) return std::unexpected(std::move(*e));
        if (!ok) continue;
        TelescopingMdCertificate cert = finish_certificate(std::move(**sol), n, indices, pool);
        cert.probes = probes;
        return cert;
      }
    }
  }
  // The note is added only if a ceiling skipped something, which separates a search cut short by
  // size from one that tried every combination within the bounds.
  std::string note;
  if (skipped_size != 0 || skipped_budget != 0)
    note = fmt::format(
        " (at least one (order, a_degree, cert_degree) combination within these bounds was skipped without being "
        "attempted, refused by this module's resource ceilings (MAX_ANSATZ_UNKNOWNS = {} unknowns for any single "
        "probe; MAX_CUMULATIVE_LARGE_PROBE_UNKNOWNS = {} total across every probe at or above {} unknowns in one "
        "search call) rather than attempted and left to run arbitrarily long — raising max_cert_degree or the "
        "bound-index count further will only make this worse, not better)",
        MAX_ANSATZ_UNKNOWNS, MAX_CUMULATIVE_LARGE_PROBE_UNKNOWNS, LARGE_PROBE_UNKNOWNS);
  return std::unexpected(E::exhausted(fmt::format(
      "no verified {}-index certificate of order <= {} was found for {} within a_degree <= {} and certificate degree "
      "<= {}{}",
      m, opts.max_order, to_plain_string(pool, term), opts.max_a_degree, opts.max_cert_degree, note)));
}

std::expected<Telescoping2dCertificate, Telescoping2dError> telescope2d(ExprId term, ExprId n, ExprId j, ExprId k,
                                                                        ExprPool& pool,
                                                                        const Telescoping2dOpts& opts) {
  // The order fixes the numbering: j is variable 1 and k variable 2, so certs[0] belongs to j and
  // certs[1] to k. Both exist on success because solve_probe pushes one certificate per index.
  const ExprId idx[2] = {j, k};
  auto r = telescope_md(term, n, idx, pool, opts);
  if (!r) return std::unexpected(std::move(r.error()));
  Telescoping2dCertificate out;
  out.coeffs = std::move(r->coeffs);
  out.order = r->order;
  out.cert1 = r->certs[0];
  out.cert2 = r->certs[1];
  out.probes = r->probes;
  return out;
}

}  // namespace tessaryn::telescoping2d
