/*
 * Does exact arithmetic on residues modulo m and on polynomials over them, up to factoring such
 * polynomials and extracting square roots. Elements travel as plain rational vectors and become
 * antic elements just for one product or inverse, when impl_ is set; with a null impl_ the generic
 * routines run instead. Factoring goes down and up again: shifted and norm_of turn a polynomial
 * over the field into a rational one, qpoly::factor splits that, and nf_poly::gcd lifts the pieces
 * back. sqrt is this factoring applied to y² − x. Where an optional comes back empty, the cause
 * may be a budget stop as well as a mathematical refusal.
 */
#include "integrate/risch/alg_field.h"

#include <flint/fmpq_poly.h>
#include <antic/nf.h>
#include <antic/nf_elem.h>

#include <algorithm>

#include "base/panic.h"
#include "budget/budget.h"
#include "integrate/risch/coeff_poly.h"
#include "integrate/risch/rde.h"

namespace tessaryn {

namespace {

const Rational kOne(1, 1);

// The caller must have initialised out and must clear it. Zeroing it first lets the loop skip zero
// coefficients.
void to_fmpq_poly(fmpq_poly_t out, std::span<const Rational> p) {
  fmpq_poly_zero(out);
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (!p[i].is_zero()) fmpq_poly_set_coeff_mpq(out, static_cast<slong>(i), p[i].get());
  }
}

RatUniPoly from_fmpq_poly(const fmpq_poly_t p) {
  RatUniPoly out(static_cast<std::size_t>(std::max<slong>(fmpq_poly_length(p), 0)));
  for (std::size_t i = 0; i < out.size(); ++i) fmpq_poly_get_coeff_mpq(out[i].get(), p, static_cast<slong>(i));
  return qpoly::trimmed(std::move(out));
}

// The full budget check; a refusal is recorded for the caller's entry point.
bool budget_refuses() {
  budget::CheckResult r = budget::check();
  if (r) return false;
  budget::record_refusal(r.error());
  return true;
}

}  // namespace

// make rejects a single distinct factor just when its multiplicity is above one, so a list of size
// 1 here means a repeated factor: t² + 2t + 1 has the one factor t + 1, twice.
std::string NotAFieldError::message() const {
  if (factors.empty()) return "the defining polynomial is constant: no number field";
  return "the defining polynomial is reducible over the rationals (" + std::to_string(factors.size()) +
         " distinct factors" + (factors.size() == 1 ? ", repeated" : "") + "): no number field";
}

// antic's field context; immutable after construction, so shared.
struct AlgNumField::Impl {
  nf_t nf;
  explicit Impl(std::span<const Rational> m) {
    fmpq_poly_t p;
    fmpq_poly_init(p);
    to_fmpq_poly(p, m);
    // p is a temporary and is cleared right after, so the context must not depend on it once
    // nf_init returns.
    nf_init(nf, p);
    fmpq_poly_clear(p);
  }
  ~Impl() { nf_clear(nf); }
  // The destructor clears nf, so a copied Impl would clear the same context twice. Fields share
  // one Impl through the shared_ptr instead.
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
};

namespace {

// An antic element built from a rational vector (reduced by antic).
struct NfElemHandle {
  // Held by reference, because the destructor and get() need the context again; a handle must not
  // outlive its field's Impl.
  const AlgNumField::Impl& k;
  nf_elem_t e;
  NfElemHandle(const AlgNumField::Impl& field, std::span<const Rational> a) : k(field) {
    nf_elem_init(e, k.nf);
    fmpq_poly_t p;
    fmpq_poly_init(p);
    to_fmpq_poly(p, a);
    nf_elem_set_fmpq_poly(e, p, k.nf);
    fmpq_poly_clear(p);
  }
  // Makes a slot for a result, to be filled by an antic call such as nf_elem_mul before get()
  // reads it.
  explicit NfElemHandle(const AlgNumField::Impl& field) : k(field) { nf_elem_init(e, k.nf); }
  ~NfElemHandle() { nf_elem_clear(e, k.nf); }
  RatUniPoly get() const {
    fmpq_poly_t p;
    fmpq_poly_init(p);
    nf_elem_get_fmpq_poly(p, e, k.nf);
    RatUniPoly out = from_fmpq_poly(p);
    fmpq_poly_clear(p);
    return out;
  }
};

}  // namespace

std::expected<AlgNumField, NotAFieldError> AlgNumField::make(RatUniPoly m) {
  m = qpoly::trimmed(std::move(m));
  qpoly::Factorization f = qpoly::factor(m);
  if (f.factors.size() != 1 || f.factors[0].second != 1) return std::unexpected(NotAFieldError{m, f.factors});
  // Built while m still holds the polynomial; the next line moves m away. The modulus is kept as
  // given apart from trimming, so it need not be monic.
  auto impl = std::make_shared<const Impl>(m);
  return AlgNumField(std::move(m), std::move(impl));
}

AlgNumField AlgNumField::unchecked(RatUniPoly m) {
  m = qpoly::trimmed(std::move(m));
  if (m.empty()) panic("AlgNumField: zero defining polynomial");
  // The null Impl marks the field as unproved: mul and inverse take their generic branch, and
  // factor_squarefree and sqrt refuse.
  return AlgNumField(std::move(m), nullptr);
}

// The remainder on division by m. With m = t² − 2, the vector of t² + t becomes that of 2 + t.
AlgNumField::Elem AlgNumField::reduce(std::span<const Rational> a) const {
  return number_field::poly_div_rem<number_field::RationalField>({}, a, m_).second;
}

// Operands need not be reduced, since the sum is; nf_poly::add relies on this when it adds an
// empty vector just to reduce a coefficient.
AlgNumField::Elem AlgNumField::add(std::span<const Rational> a, std::span<const Rational> b) const {
  return reduce(number_field::poly_add<number_field::RationalField>({}, a, b));
}

AlgNumField::Elem AlgNumField::sub(std::span<const Rational> a, std::span<const Rational> b) const {
  return reduce(number_field::poly_sub<number_field::RationalField>({}, a, b));
}

AlgNumField::Elem AlgNumField::mul(std::span<const Rational> a, std::span<const Rational> b) const {
  if (impl_) {
    // Loading an operand into a handle reduces it, so a and b may have any length, as in the
    // generic branch below.
    NfElemHandle x(*impl_, a), y(*impl_, b), r(*impl_);
    nf_elem_mul(r.e, x.e, y.e, impl_->nf);
    return r.get();
  }
  return reduce(number_field::poly_mul<number_field::RationalField>({}, a, b));
}

AlgNumField::Elem AlgNumField::neg(std::span<const Rational> a) const {
  return reduce(qpoly::scale(a, Rational(-1, 1)));
}

AlgNumField::Elem AlgNumField::from_i64(int64_t n) const {
  return reduce(RatUniPoly{Rational(Integer(static_cast<long>(n)))});
}

AlgNumField::Elem AlgNumField::from_rational(const Rational& c) const { return reduce(RatUniPoly{c}); }

// Looks at the coefficient vector alone, with no modulus at hand. An unreduced multiple of m
// counts as nonzero, so reduce first.
bool AlgNumField::is_zero(std::span<const Rational> a) { return qpoly::is_zero(a); }

std::optional<AlgNumField::Elem> AlgNumField::inverse(std::span<const Rational> a) const {
  if (impl_) {
    NfElemHandle x(*impl_, a);
    // Zero has to be caught before nf_elem_inv, which cannot invert it. The test runs on the
    // loaded, hence reduced, element, so a multiple of m is caught too.
    if (nf_elem_is_zero(x.e, impl_->nf)) return std::nullopt;
    NfElemHandle r(*impl_);
    nf_elem_inv(r.e, x.e, impl_->nf);
    return r.get();
  }
  return qpoly::inverse_mod(a, m_);
}

std::vector<std::vector<Rational>> AlgNumField::mul_matrix(std::span<const Rational> x) const {
  const int64_t n = degree();
  // A constant modulus has no power basis; a 1×1 matrix keeps the trace and the determinant
  // defined.
  if (n < 1) return {{qpoly::coeff(reduce(x), 0)}};
  const Elem xr = reduce(x);
  std::vector<std::vector<Rational>> M(static_cast<std::size_t>(n), std::vector<Rational>(static_cast<std::size_t>(n)));
  for (int64_t v = 0; v < n; ++v) {
    // e is the basis element t^v: v zeros followed by a one. With m = t² − 2 and x = 1 + t the
    // products are 1 + t and 2 + t, which fill the columns and give the rows (1, 2) and (1, 1).
    RatUniPoly e(static_cast<std::size_t>(v + 1));
    e.back() = kOne;
    const Elem p = mul(xr, e);
    for (int64_t k = 0; k < n; ++k) M[static_cast<std::size_t>(k)][static_cast<std::size_t>(v)] = qpoly::coeff(p, k);
  }
  return M;
}

Rational AlgNumField::trace(std::span<const Rational> x) const {
  Rational t;
  const auto M = mul_matrix(x);
  for (std::size_t i = 0; i < M.size(); ++i) t += M[i][i];
  return t;
}

RatUniPoly AlgNumField::minimal_polynomial(std::span<const Rational> x) const {
  const int64_t n = degree();
  // Powers 1, x, x², …: the first one in the span of the earlier ones gives
  // the minimal polynomial. The degree is at most n.
  std::vector<Elem> powers{from_i64(1)};
  for (int64_t d = 1; d <= n; ++d) {
    powers.push_back(mul(powers.back(), x));
    // Solve Σ_{i<d} c_i x^i = x^d coordinatewise.
    std::vector<std::vector<Rational>> rows(static_cast<std::size_t>(n), std::vector<Rational>(static_cast<std::size_t>(d)));
    std::vector<Rational> rhs(static_cast<std::size_t>(n));
    for (int64_t k = 0; k < n; ++k) {
      for (int64_t i = 0; i < d; ++i) rows[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] = qpoly::coeff(powers[static_cast<std::size_t>(i)], k);
      rhs[static_cast<std::size_t>(k)] = qpoly::coeff(powers.back(), k);
    }
    // The result has two layers: the outer one fails when the solve is stopped, the inner one is
    // empty when the system has no solution.
    rational_rde::LinearSolve s = rational_rde::solve_linear_system(std::move(rows), std::move(rhs), static_cast<std::size_t>(d));
    // An empty polynomial marks the stopped solve. It cannot be mistaken for an answer, because a
    // real one ends in the coefficient 1.
    if (!s) return {};
    // No solution means x^d is independent of the lower powers, so the next degree is tried. Going
    // upwards is what makes the first hit minimal.
    if (!*s) continue;
    RatUniPoly mp;
    // x^d = Σ c_i·x^i becomes x^d − Σ c_i·x^i, hence the sign. For x = 1 + t with t² = 2, x² = 3 +
    // 2t = 1 + 2x, so c = (1, 2) and the result is y² − 2y − 1.
    for (const Rational& c : **s) mp.push_back(-c);
    mp.push_back(kOne);
    return mp;
  }
  panic("AlgNumField: no minimal polynomial within the field degree");
}

namespace {

// The determinant of a rational matrix by Gaussian elimination over ℚ.
Rational determinant(std::vector<std::vector<Rational>> a) {
  // The matrix must be square. It is taken by value because the elimination overwrites it.
  const std::size_t n = a.size();
  Rational det(1, 1);
  for (std::size_t c = 0; c < n; ++c) {
    // Arithmetic is exact, so the first nonzero entry serves as pivot and no search for a large
    // one is needed. A column without one makes the determinant zero.
    std::size_t p = c;
    while (p < n && a[p][c].is_zero()) ++p;
    if (p == n) return Rational();
    if (p != c) {
      std::swap(a[p], a[c]);
      // Swapping two rows flips the sign of the determinant; subtracting multiples of the pivot
      // row below leaves it unchanged.
      det = -det;
    }
    det *= a[c][c];
    const Rational inv = kOne / a[c][c];
    for (std::size_t r = c + 1; r < n; ++r) {
      if (a[r][c].is_zero()) continue;
      const Rational f = a[r][c] * inv;
      for (std::size_t j = c; j < n; ++j) a[r][j] -= f * a[c][j];
    }
  }
  return det;
}

}  // namespace

namespace {

// p(y + c) by Horner's rule.
NfPoly shifted(const AlgNumField& k, const NfPoly& p, const NfElem& c) {
  NfPoly acc;
  const NfPoly lin{c, k.from_i64(1)};
  // acc starts empty and a product with the empty polynomial is empty, so the first round just
  // loads the leading coefficient.
  for (std::size_t i = p.size(); i-- > 0;) acc = nf_poly::add(k, nf_poly::mul(k, acc, lin), NfPoly{p[i]});
  return nf_poly::trim(std::move(acc));
}

// The norm Res_t(m, g) ∈ ℚ[y] of g ∈ K[y], from its values at deg(g)·n + 1
// integers (the value at y0 is the norm of g(y0) ∈ K, the determinant of
// its multiplication matrix); nothing when the budget stops the solve.
std::optional<RatUniPoly> norm_of(const AlgNumField& k, const NfPoly& g) {
  const int64_t n = k.degree();
  // The norm has degree deg(g)·n, which one more point than that determines. g must be nonzero,
  // since a degree of −1 would spoil the count. For g = y² − t with t² = 2 that is 5 points, 0 to
  // 4.
  const std::size_t npts = static_cast<std::size_t>(nf_poly::degree(g) * n + 1);
  std::vector<std::vector<Rational>> vander(npts, std::vector<Rational>(npts));
  std::vector<Rational> values(npts);
  for (std::size_t i = 0; i < npts; ++i) {
    const Rational y0(static_cast<long>(i), 1);
    Rational pw(1, 1);
    // Row i holds the powers 1, y0, y0², …, so the unknowns of the system are the norm's
    // coefficients, lowest first.
    for (std::size_t j = 0; j < npts; ++j, pw *= y0) vander[i][j] = pw;
    NfElem v;
    // Horner's rule inside K gives g(y0). For g = y² − t with t² = 2, y0 = 1 gives 1 − t, whose
    // matrix has determinant −1; this agrees with the norm y⁴ − 2 at 1.
    for (std::size_t c = g.size(); c-- > 0;) v = k.add(k.mul(v, k.from_rational(y0)), g[c]);
    values[i] = determinant(k.mul_matrix(v));
  }
  rational_rde::LinearSolve interp = rational_rde::solve_linear_system(std::move(vander), std::move(values), npts);
  if (!interp) {
    budget::record_refusal(interp.error());
    return std::nullopt;
  }
  // Distinct points make the matrix invertible, so a missing solution would be a broken invariant
  // and not an input error.
  if (!*interp) panic("AlgNumField: interpolation through distinct points failed");
  return qpoly::trimmed(RatUniPoly(**interp));
}

}  // namespace

std::optional<std::vector<NfPoly>> AlgNumField::factor_squarefree(const NfPoly& p_in) const {
  if (!impl_) return std::nullopt;
  // The lifted factors are made monic too, so their product can equal p only after p's leading
  // coefficient is divided out. A zero p comes back empty and fails the degree test that follows.
  std::optional<NfPoly> p = nf_poly::monic(*this, nf_poly::trim(p_in));
  if (!p || nf_poly::degree(*p) < 1) return std::nullopt;
  if (nf_poly::degree(*p) == 1) return std::vector<NfPoly>{*p};
  // Besides the degree of the norm, this bounds the dense system in norm_of to 97 by 97.
  if (static_cast<uint64_t>(nf_poly::degree(*p)) * static_cast<uint64_t>(degree()) > kMaxFactorNormDegree)
    return std::nullopt;
  // t as a field element. Reducing matters in a field of degree 1: for m = t − 3 it is the
  // rational 3.
  const Elem t = reduce(RatUniPoly{Rational(), kOne});
  for (int s = 0; s <= kMaxSqrtShift; ++s) {
    if (budget_refuses()) return std::nullopt;
    // g(y) = p(y + s·t): its norm is squarefree for all but finitely many s.
    const Elem st = mul(from_i64(s), t);
    // Why shifts are needed: over t² = 2, p = y² − 2 has norm (y² − 2)² at s = 0 and y²·(y² − 8)
    // at s = 1, both with repeated factors. At s = 2, g = (y + t)(y + 3t) has the squarefree norm
    // (y² − 2)(y² − 18).
    const NfPoly g = shifted(*this, *p, st);
    std::optional<RatUniPoly> norm = norm_of(*this, g);
    if (!norm) return std::nullopt;
    // A gcd of size 1 is a nonzero constant, so the norm shares no factor with its derivative and
    // is squarefree.
    if (qpoly::gcd(*norm, qpoly::derivative(*norm)).size() != 1) continue;
    // Squarefree norm: the K-factors of g are its gcds with the ℚ-factors.
    std::vector<NfPoly> out;
    int64_t total = 0;
    for (const auto& [f, mult] : qpoly::factor(*norm).factors) {
      std::optional<NfPoly> d = nf_poly::gcd(*this, g, nf_poly::from_rational_coeffs(*this, f));
      if (!d) return std::nullopt;
      if (nf_poly::degree(*d) < 1) continue;
      // Substituting y − s·t undoes the shift. In the example with s = 2, the factor y² − 2 of the
      // norm gives the gcd y + t, which goes back to y − t, a factor of y² − 2.
      std::optional<NfPoly> back = nf_poly::monic(*this, shifted(*this, *d, neg(st)));
      if (!back) return std::nullopt;
      total += nf_poly::degree(*back);
      out.push_back(std::move(*back));
    }
    // p squarefree: the factors account for its whole degree.
    if (total != nf_poly::degree(*p)) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

AlgNumField::SqrtOutcome AlgNumField::sqrt(std::span<const Rational> x_in) const {
  SqrtOutcome out;
  if (!impl_) return out;
  const Elem x = reduce(x_in);
  // Zero is answered here, with an empty root, because y² is not squarefree and factor_squarefree
  // would refuse it.
  if (x.empty()) {
    out.kind = SqrtOutcome::Kind::Root;
    return out;
  }
  // y² − x over K: a linear factor y − r gives the root r.
  std::optional<std::vector<NfPoly>> f = factor_squarefree(NfPoly{neg(x), Elem{}, from_i64(1)});
  // out still has its default kind Refused, so a failed factoring is not reported as a proof that
  // x is no square.
  if (!f) return out;
  for (const NfPoly& d : *f) {
    if (nf_poly::degree(d) == 1) {
      out.kind = SqrtOutcome::Kind::Root;
      // The factor is monic, y + d[0], so its root is −d[0]. Which of the two roots comes out
      // depends on the order of the factors.
      out.root = neg(d[0]);
      return out;
    }
  }
  // Reached when y² − x stayed in one piece of degree 2, so it has no root in K.
  out.kind = SqrtOutcome::Kind::NotASquare;
  return out;
}

namespace nf_poly {

namespace {

bool elem_zero(const NfElem& e) { return qpoly::is_zero(e); }

std::optional<NfElem> inv(const AlgNumField& k, const NfElem& a) { return k.inverse(a); }

}  // namespace

void trim_in_place(NfPoly& p) {
  while (!p.empty() && elem_zero(p.back())) p.pop_back();
}

NfPoly trim(NfPoly p) {
  trim_in_place(p);
  return p;
}

// Accepts untrimmed input by skipping zero coefficients at the top; the zero polynomial has degree
// −1, which callers use as their zero test.
int64_t degree(const NfPoly& p) {
  for (std::size_t i = p.size(); i > 0; --i) {
    if (!elem_zero(p[i - 1])) return static_cast<int64_t>(i) - 1;
  }
  return -1;
}

// Compares coefficient vectors without a modulus, so two different representatives of one residue
// would count as unequal. Trailing zero coefficients make no difference.
bool eq(const NfPoly& a_in, const NfPoly& b_in) {
  const NfPoly a = trim(a_in), b = trim(b_in);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!qpoly::equal(a[i], b[i])) return false;
  }
  return true;
}

NfPoly add(const AlgNumField& k, const NfPoly& a, const NfPoly& b) {
  NfPoly r(std::max(a.size(), b.size()));
  for (std::size_t i = 0; i < r.size(); ++i) {
    // Adding the empty (zero) element reduces a[i], so the result is reduced also at positions
    // where b has no coefficient.
    NfElem v = i < a.size() ? k.add({}, a[i]) : NfElem{};
    if (i < b.size()) v = k.add(v, b[i]);
    r[i] = std::move(v);
  }
  trim_in_place(r);
  return r;
}

NfPoly sub(const AlgNumField& k, const NfPoly& a, const NfPoly& b) {
  NfPoly r(std::max(a.size(), b.size()));
  for (std::size_t i = 0; i < r.size(); ++i) {
    // Where a is the shorter one, v starts as zero and the subtraction leaves −b[i].
    NfElem v = i < a.size() ? k.add({}, a[i]) : NfElem{};
    if (i < b.size()) v = k.sub(v, b[i]);
    r[i] = std::move(v);
  }
  trim_in_place(r);
  return r;
}

NfPoly mul(const AlgNumField& k, const NfPoly& a, const NfPoly& b) {
  // Also protects the size computed next, which would wrap around if both vectors were empty.
  if (degree(a) < 0 || degree(b) < 0) return {};
  NfPoly r(a.size() + b.size() - 1);
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (elem_zero(a[i])) continue;
    for (std::size_t j = 0; j < b.size(); ++j) r[i + j] = k.add(r[i + j], k.mul(a[i], b[j]));
  }
  trim_in_place(r);
  return r;
}

NfPoly scale(const AlgNumField& k, const NfPoly& a, const NfElem& c) {
  if (elem_zero(c)) return {};
  NfPoly r;
  r.reserve(a.size());
  for (const NfElem& x : a) r.push_back(k.mul(x, c));
  trim_in_place(r);
  return r;
}

std::optional<NfPoly> pow(const AlgNumField& k, const NfPoly& p, uint64_t e) {
  const uint64_t d = static_cast<uint64_t>(std::max<int64_t>(degree(p), 1));
  // Dividing the cap by e tests d·e > cap without forming a product that could overflow. Counting
  // d as at least 1 makes the cap bound the number of rounds for constants as well.
  if (e != 0 && d > qpoly::kMaxPowerDegree / e) return std::nullopt;
  NfPoly acc{k.from_i64(1)};
  for (uint64_t i = 0; i < e; ++i) {
    if (budget_refuses()) return std::nullopt;
    acc = mul(k, acc, p);
  }
  return acc;
}

std::optional<std::vector<NfPoly>> factor_powers(const AlgNumField& k,
                                                 std::span<const std::pair<NfPoly, uint64_t>> factors) {
  // Results keep the order of the input, one power for each pair, and a single refusal discards
  // them all.
  std::vector<NfPoly> out;
  for (const auto& [p, e] : factors) {
    std::optional<NfPoly> pw = pow(k, p, e);
    if (!pw) return std::nullopt;
    out.push_back(std::move(*pw));
  }
  return out;
}

NfPoly derivative(const AlgNumField& k, const NfPoly& p) {
  if (p.size() <= 1) return {};
  NfPoly r;
  for (std::size_t i = 1; i < p.size(); ++i) r.push_back(k.mul(k.from_i64(static_cast<int64_t>(i)), p[i]));
  trim_in_place(r);
  return r;
}

NfPoly integral(const AlgNumField& k, const NfPoly& p_in) {
  const NfPoly p = trim(p_in);
  if (p.empty()) return {};
  // Position 0 is the constant of integration, chosen as zero. The coefficient of x^(i−1) then
  // lands at position i divided by i, so 4x becomes 2x².
  NfPoly r{NfElem{}};
  for (std::size_t i = 1; i <= p.size(); ++i) {
    std::optional<NfElem> iv = qpoly::inverse_mod(k.from_i64(static_cast<int64_t>(i)), k.modulus());
    if (!iv) panic("nonzero integer is invertible in a field");
    r.push_back(k.mul(p[i - 1], *iv));
  }
  trim_in_place(r);
  return r;
}

std::optional<NfPoly> monic(const AlgNumField& k, const NfPoly& p) {
  const int64_t d = degree(p);
  // The zero polynomial is returned as zero and is not a failure. An empty optional means that the
  // leading coefficient has no inverse, which an unchecked modulus can cause.
  if (d < 0) return NfPoly{};
  std::optional<NfElem> l = inv(k, p[static_cast<std::size_t>(d)]);
  if (!l) return std::nullopt;
  NfPoly r;
  for (const NfElem& x : p) r.push_back(k.mul(x, *l));
  trim_in_place(r);
  return r;
}

std::optional<std::pair<NfPoly, NfPoly>> div_rem(const AlgNumField& k, const NfPoly& a, const NfPoly& b) {
  const int64_t db = degree(b);
  if (db < 0) return std::nullopt;
  // One inverse of b's leading coefficient serves every step, and b needs no scaling to monic
  // form.
  std::optional<NfElem> lambda = inv(k, b[static_cast<std::size_t>(db)]);
  if (!lambda) return std::nullopt;
  NfPoly r = trim(a);
  if (r.empty() || degree(r) < db) return std::pair{NfPoly{}, std::move(r)};
  NfPoly q(static_cast<std::size_t>(degree(r) - db + 1));
  while (true) {
    if (budget_refuses()) return std::nullopt;
    const int64_t o = degree(r);
    if (o < db) break;
    // Each round cancels the leading term of r, so its degree falls and the loop ends. Dividing x²
    // − 2 by x − t with t² = 2: c = 1 leaves t·x − 2, then c = t leaves zero, and the quotient is
    // x + t.
    const NfElem c = k.mul(r[static_cast<std::size_t>(o)], *lambda);
    const std::size_t kk = static_cast<std::size_t>(o - db);
    for (std::size_t j = 0; j < b.size(); ++j) {
      // r is trimmed but b need not be. Zero coefficients of b above its degree would otherwise
      // index past the end of r.
      if (kk + j < r.size()) r[kk + j] = k.sub(r[kk + j], k.mul(c, b[j]));
    }
    q[kk] = c;
    trim_in_place(r);
    if (r.empty()) break;
  }
  trim_in_place(q);
  return std::pair{std::move(q), std::move(r)};
}

std::optional<NfPoly> rem(const AlgNumField& k, const NfPoly& a, const NfPoly& b) {
  auto d = div_rem(k, a, b);
  if (!d) return std::nullopt;
  return std::move(d->second);
}

std::optional<NfPoly> div_exact(const AlgNumField& k, const NfPoly& a, const NfPoly& b) {
  auto d = div_rem(k, a, b);
  // An empty answer covers both a nonzero remainder and a division that failed or was stopped.
  if (!d || degree(d->second) >= 0) return std::nullopt;
  return std::move(d->first);
}

std::optional<NfPoly> gcd(const AlgNumField& k, const NfPoly& a, const NfPoly& b) {
  NfPoly r0 = trim(a), r1 = trim(b);
  while (degree(r1) >= 0) {
    if (budget_refuses()) return std::nullopt;
    auto d = div_rem(k, r0, r1);
    if (!d) return std::nullopt;
    // Moves the old divisor into r0 and the remainder into r1 in one step, the usual Euclidean
    // shift.
    r0 = std::exchange(r1, std::move(d->second));
  }
  const int64_t d0 = degree(r0);
  // Both inputs were zero, and this gives no gcd, whereas ext_gcd returns an empty polynomial for
  // the same input.
  if (d0 < 0) return std::nullopt;
  std::optional<NfElem> lambda = inv(k, r0[static_cast<std::size_t>(d0)]);
  if (!lambda) return std::nullopt;
  // Making the result monic fixes the gcd, which is otherwise determined just up to a nonzero
  // constant factor.
  for (NfElem& x : r0) x = k.mul(x, *lambda);
  return r0;
}

std::optional<std::tuple<NfPoly, NfPoly, NfPoly>> ext_gcd(const AlgNumField& k, const NfPoly& a, const NfPoly& b) {
  const NfPoly one{k.from_i64(1)};
  // Each pair of cofactors keeps s·a + t·b = r for its own remainder: the start values give a =
  // 1·a + 0·b and b = 0·a + 1·b, and the updates subtract the same quotient multiple from r, s and
  // t.
  NfPoly r0 = trim(a), r1 = trim(b), s0 = one, s1, t0, t1 = one;
  while (degree(r1) >= 0) {
    auto d = div_rem(k, r0, r1);
    if (!d) return std::nullopt;
    r0 = std::exchange(r1, std::move(d->second));
    NfPoly s2 = sub(k, s0, mul(k, d->first, s1));
    s0 = std::exchange(s1, std::move(s2));
    NfPoly t2 = sub(k, t0, mul(k, d->first, t1));
    t0 = std::exchange(t1, std::move(t2));
  }
  const int64_t d0 = degree(r0);
  if (d0 < 0) return std::tuple{NfPoly{}, std::move(s0), std::move(t0)};
  std::optional<NfElem> lambda = inv(k, r0[static_cast<std::size_t>(d0)]);
  if (!lambda) return std::nullopt;
  // All three are scaled by the same constant, so s·a + t·b = g still holds for the monic g.
  return std::tuple{scale(k, r0, *lambda), scale(k, s0, *lambda), scale(k, t0, *lambda)};
}

std::optional<NfPoly> inverse_mod(const AlgNumField& k, const NfPoly& a, const NfPoly& b) {
  auto e = ext_gcd(k, a, b);
  if (!e) return std::nullopt;
  auto& [g, s, t] = *e;
  // From s·a + t·b = g, s inverts a modulo b when g is a nonzero constant. A larger degree means a
  // common factor and hence no inverse.
  if (degree(g) != 0) return std::nullopt;
  std::optional<NfElem> mu = inv(k, g[0]);
  if (!mu) return std::nullopt;
  // The remainder picks the representative of lowest degree, below that of b.
  return rem(k, scale(k, s, *mu), b);
}

NfPoly from_rational_coeffs(const AlgNumField& k, std::span<const Rational> p) {
  NfPoly r;
  r.reserve(p.size());
  for (const Rational& c : p) r.push_back(k.from_rational(c));
  // Positions are kept and nothing is trimmed, so zero coefficients at the top of p stay as empty
  // elements.
  return r;
}

NfPoly s_minus_t_q(const AlgNumField& k, std::span<const Rational> s, std::span<const Rational> q) {
  const int64_t n = std::max(qpoly::degree(s), qpoly::degree(q));
  NfPoly r;
  for (int64_t i = 0; i <= n; ++i) {
    // The coefficient of x^i is the element s_i − q_i·t, written as a two-entry vector. S = x + 3
    // and Q = 2x give 3 and 1 − 2t. In a field of degree 1 the reduction turns t into a rational.
    r.push_back(k.reduce(RatUniPoly{qpoly::coeff(s, i), -qpoly::coeff(q, i)}));
  }
  return r;
}

}  // namespace nf_poly
}  // namespace tessaryn
