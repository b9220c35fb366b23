/*
 * Splits an ideal of rational polynomials into primary components paired with their associated
 * primes, and computes radicals. Both entries build a Gröbner basis first; decompose then tries
 * cheap cases before costly ones and recurses on the pieces of a split, sharing one Cache and
 * passing depth + 1. Next to the basis b travels source, a second generating set that must
 * describe the same ideal, because pieces are rebuilt from it. An empty optional means that a step
 * has no certificate and the next one should be tried, while an error (budget stop, refusal or
 * depth limit) is handed up.
 */
#include "ideal/primary.h"

#include <algorithm>
#include <utility>

#include "base/panic.h"
#include "error_catalog/error_catalog.h"
#include "poly/groebner/fglm.h"
#include "poly/multipoly.h"

namespace tessaryn::primary {

namespace {

using groebner::GbTerm;
using Fail = std::unexpected<PrimaryDecompositionError>;

// Fail converts to an IdealResult of whatever value type, so callers rewrap an inner error with
// Fail(x.error()) when the value types differ and return the inner result as it is when they
// match.
Fail stop(const budget::BudgetError& b) { return Fail(PrimaryDecompositionError::stopped(b)); }
// A failure with the text of the E-IDEAL-004 form `key`.
Fail failed(std::string_view key) {
  return Fail(PrimaryDecompositionError::failed(
      error_catalog::format_message_form(error_catalog::code_of(PrimaryDecompositionError::Kind::Failed), key)));
}
// A refusal of `kind` with the text of its code's form `key`: E-IDEAL-005
// for a radical, E-IDEAL-006 for a primary decomposition.
Fail refused(RefusalKind kind, std::string_view key = {}) {
  return Fail(PrimaryDecompositionError::refused(error_catalog::format_message_form(error_catalog::code_of(kind), key),
                                                 kind));
}

// A constant counts as univariate in every x_i, since no exponent speaks against it, so
// decompose_uncached and certified_radical deal with the unit ideal before they use this test. The
// zero polynomial never counts, which lets callers factor a match without a zero check.
bool univariate_in(const GbPoly& g, std::size_t i) {
  if (g.is_zero()) return false;
  for (const GbTerm& t : g.terms())
    for (std::size_t k = 0; k < t.exp.size(); ++k)
      if (k != i && t.exp[k] != 0) return false;
  return true;
}

// Also true for an empty list, which is how basis_of represents the zero ideal.
bool all_zero(std::span<const GbPoly> gens) {
  return std::all_of(gens.begin(), gens.end(), [](const GbPoly& g) { return g.is_zero(); });
}

// The dense coefficients of a polynomial univariate in x_i.
std::vector<Rational> dense_in(const GbPoly& g, std::size_t i) {
  // Only the exponent of x_i is read, so g must be univariate in x_i: two terms with the same
  // power of x_i would overwrite each other. The index is the exponent, so x^3 - 2 gives {-2, 0,
  // 0, 1}.
  uint32_t d = GbPoly::degree_in(g, i);
  std::vector<Rational> c(std::size_t{d} + 1);
  for (const GbTerm& t : g.terms()) c[t.exp[i]] = t.coeff;
  return c;
}

// The way back from dense form: q becomes a polynomial in x_i inside the ring of n variables, with
// its zero coefficients skipped. A negative degree runs no iteration and yields the zero
// polynomial.
GbPoly from_dense(const flint::FlintPoly& q, std::size_t i, std::size_t n) {
  std::vector<GbTerm> terms;
  for (int64_t k = 0; k <= q.degree(); ++k) {
    if (q.coeff_is_zero(static_cast<uint64_t>(k))) continue;
    Exponents e(n, 0);
    e[i] = static_cast<uint32_t>(k);
    terms.push_back(GbTerm{std::move(e), Rational(q.coeff(static_cast<uint64_t>(k)))});
  }
  return GbPoly::from_terms(n, std::move(terms));
}

// GbPoly::mul fails in two ways that must stay apart: a budget refusal is an ordinary error for
// the caller, while an exponent overflow panics.
IdealResult<GbPoly> multiply(const GbPoly& a, const GbPoly& b) {
  auto m = GbPoly::mul(a, b);
  if (!m) {
    if (m.error().refusal) return stop(*m.error().refusal);
    poly::exponent_overflow_panic();
  }
  return std::move(*m);
}

// The minimal polynomial of x_idx modulo a zero-dimensional ideal given by
// its reduced grevlex basis: the first power of x_idx whose normal form
// depends linearly on the normal forms of the lower powers (exact linear
// algebra over the normal set). Nothing when the normal set is not closed.
IdealResult<std::optional<GbPoly>> minimal_polynomial(std::span<const GbPoly> grevlex, std::size_t idx, std::size_t n) {
  using Out = std::optional<GbPoly>;
  auto ns = groebner::fglm::normal_set(grevlex, n);
  if (!ns) return stop(ns.error());
  if (!*ns) return Out{};
  const std::size_t dim = (*ns)->size();
  groebner::fglm::MonomialIndex index;
  for (std::size_t k = 0; k < dim; ++k) index.emplace((**ns)[k], k);
  groebner::fglm::DependencyTracker tracker(dim);
  // 1 is its own normal form only in a proper ideal; certified_radical answers the unit ideal
  // before it calls this function.
  GbPoly power = GbPoly::constant(Rational(1, 1), n);
  const GbPoly x = variable(n, idx);
  // At k = dim the tracker has seen dim + 1 vectors in a space of dimension dim, so a relation
  // turns up by then at the latest. Trying the powers in rising order makes the first relation the
  // one of least degree.
  for (std::size_t k = 0; k <= dim; ++k) {
    if (auto s = budget::poll(); !s) return stop(s.error());
    auto r = tracker.reduce_or_insert(groebner::fglm::coordinates(power, index, dim));
    if (r) {
      std::vector<GbTerm> terms;
      Exponents top(n, 0);
      top[idx] = static_cast<uint32_t>(k);
      terms.push_back(GbTerm{std::move(top), Rational(1, 1)});
      // r holds the c_j with x^k = Σ c_j·x^j modulo the ideal, so the result is x^k - Σ c_j·x^j.
      // For x^2 - 2 in one variable the normal forms are 1, x and 2; the third is twice the first,
      // which gives c_0 = 2, c_1 = 0 and the polynomial x^2 - 2.
      for (std::size_t j = 0; j < r->size(); ++j) {
        if ((*r)[j].is_zero()) continue;
        Exponents e(n, 0);
        e[idx] = static_cast<uint32_t>(j);
        terms.push_back(GbTerm{std::move(e), -(*r)[j]});
      }
      return Out{GbPoly::from_terms(n, std::move(terms))};
    }
    // The next power comes from the reduced previous one, not from x^k itself. Both have the same
    // normal form, and this way the product stays at most one degree above the normal set.
    auto m = multiply(power, x);
    if (!m) return Fail(m.error());
    auto nf = groebner::reduce(*m, grevlex, MonomialOrder::GrevLex);
    if (!nf) return stop(nf.error());
    power = std::move(*nf);
  }
  return Out{};
}

// Whether the reduced basis `b` (in any order) describes a zero-dimensional
// ideal: every variable has a pure power among the leading monomials.
bool zero_dimensional(const GroebnerBasis& b, std::size_t n) {
  // The test reads leading monomials, so b must be a Gröbner basis for b.order. Leading monomials
  // x^2, x·y, y^3 pass in two variables; x^2, x·y do not, because y has no pure power. The unit
  // ideal and a ring without variables answer false.
  if (is_unit_ideal(b.polys)) return false;
  std::vector<bool> seen(n, false);
  for (const GbPoly& g : b.polys) {
    const GbTerm* lt = g.leading_term(b.order);
    if (lt == nullptr) continue;
    std::size_t nonzero = 0, at = 0;
    for (std::size_t k = 0; k < lt->exp.size(); ++k)
      if (lt->exp[k] != 0) ++nonzero, at = k;
    if (nonzero == 1 && at < n) seen[at] = true;
  }
  return n > 0 && std::all_of(seen.begin(), seen.end(), [](bool x) { return x; });
}

// The decompositions already computed in one call, by reduced basis (a
// reduced basis determines its ideal).
struct Cache {
  std::vector<std::pair<std::vector<GbPoly>, std::vector<PrimaryComponent>>> entries;
  // The pointer is good only until entries grows, since emplace_back may move the elements;
  // decompose copies the hit at once. The comparison is exact, including the order of the
  // polynomials in the list.
  const std::vector<PrimaryComponent>* find(const std::vector<GbPoly>& b) const {
    for (const auto& [k, v] : entries)
      if (k == b) return &v;
    return nullptr;
  }
};

// p with x_K replaced by x_K + sign·Σ_{j<K} c_j·x_j (a linear change of
// coordinates, inverted by the opposite sign).
IdealResult<GbPoly> shear(const GbPoly& p, std::span<const Rational> c, std::size_t k, int sign) {
  const std::size_t n = p.n_vars();
  std::vector<GbTerm> lin;
  {
    Exponents e(n, 0);
    e[k] = 1;
    lin.push_back(GbTerm{std::move(e), Rational(1, 1)});
  }
  for (std::size_t j = 0; j < k; ++j) {
    Exponents e(n, 0);
    e[j] = 1;
    lin.push_back(GbTerm{std::move(e), sign > 0 ? c[j] : -c[j]});
  }
  const GbPoly l = GbPoly::from_terms(n, std::move(lin));
  // Powers of the linear form are built on first use and kept by exponent, so terms sharing a
  // power of x_k share the expansion. With k = 1, c = {3} and sign +1, the term y^2 becomes (y +
  // 3x)^2 = y^2 + 6x·y + 9x^2.
  std::vector<std::optional<GbPoly>> powers;
  GbPoly out(n);
  for (const GbTerm& t : p.terms()) {
    if (auto s = budget::poll(); !s) return stop(s.error());
    const uint32_t d = t.exp[k];
    if (powers.size() <= d) powers.resize(std::size_t{d} + 1);
    if (!powers[d]) {
      auto q = power(l, d);
      if (!q) return Fail(q.error());
      powers[d] = std::move(*q);
    }
    Exponents rest = t.exp;
    rest[k] = 0;
    auto m = multiply(*powers[d], GbPoly::monomial(std::move(rest), t.coeff));
    if (!m) return Fail(m.error());
    out = GbPoly::add(out, *m);
  }
  return out;
}

IdealResult<std::vector<GbPoly>> shear_all(std::span<const GbPoly> ps, std::span<const Rational> c, std::size_t k,
                                           int sign) {
  std::vector<GbPoly> out;
  for (const GbPoly& p : ps) {
    auto q = shear(p, c, k, sign);
    if (!q) return Fail(q.error());
    out.push_back(std::move(*q));
  }
  return out;
}

// Declared early because decompose, decompose_uncached and decompose_generic call one another.
// source must generate the same ideal as b: it is what the pieces of a split are built from,
// usually with smaller coefficients than the basis.
IdealResult<std::vector<PrimaryComponent>> decompose(GroebnerBasis b, std::vector<GbPoly> source, std::size_t n,
                                                     MonomialOrder order, unsigned depth, Cache& cache);

// A zero-dimensional ideal in general coordinates: after the change
// x_K -> x_K + Σ c_j x_j the eliminant in x_K splits the ideal by the Chinese
// remainder theorem (the pieces mapped back and decomposed), or, with one
// irreducible factor, the changed ideal or its certified radical is in
// shape position and certifies I as primary. Nothing when no change tried
// does either.
IdealResult<std::optional<std::vector<PrimaryComponent>>> decompose_generic(const GroebnerBasis& b,
                                                                           std::span<const GbPoly> source, std::size_t n,
                                                                           MonomialOrder order, unsigned depth,
                                                                           Cache& cache) {
  using Out = std::optional<std::vector<PrimaryComponent>>;
  // With a single variable there is nothing to mix into x_K, and without finitely many solutions
  // the lex basis need not hold a polynomial in x_K alone.
  if (n < 2 || !zero_dimensional(b, n)) return Out{};
  const std::size_t k = n - 1;
  for (int attempt = 1; attempt <= 4; ++attempt) {
    if (auto s = budget::poll(); !s) return stop(s.error());
    std::vector<Rational> c;
    // The coefficients are fixed by attempt and j, so runs are repeatable, and their size lies
    // between 1 and 17, so none is zero. In attempt 1, j = 0 gives 3 % 17 + 1 = 4 with a minus
    // sign and j = 1 gives 6 % 17 + 1 = 7 with a plus sign.
    for (std::size_t j = 0; j < k; ++j)
      c.emplace_back(static_cast<long>((attempt * (2 * j + 3) + j * j) % 17 + 1) * ((j + attempt) % 2 ? -1 : 1), 1);
    auto moved = shear_all(source, c, k, +1);
    if (!moved) return Fail(moved.error());
    auto g = basis_of(std::move(*moved), MonomialOrder::Lex);
    if (!g) return Fail(g.error());
    const GbPoly* eliminant = nullptr;
    // x_K is the last variable and so the smallest under lex, which is why the basis of the
    // changed ideal is searched for a polynomial in x_K alone.
    for (const GbPoly& p : g->polys)
      if (univariate_in(p, k)) eliminant = &p;
    if (eliminant == nullptr) continue;
    auto f = factor_univariate(*eliminant, k, n);
    if (!f) return Fail(f.error());
    // The powers h^m are pairwise coprime and their product is the eliminant up to a constant, so
    // the changed ideal is the intersection of the pieces obtained by adding one h^m each. The
    // change of coordinates is invertible, hence the same holds for the original ideal.
    if (f->size() >= 2) {
      std::vector<PrimaryComponent> out;
      for (const auto& [h, m] : *f) {
        auto q = power(h, m);
        if (!q) return Fail(q.error());
        // The piece I + (h^m in the original coordinates), from the
        // generating set with the smaller coefficients.
        auto back = shear(*q, c, k, -1);
        if (!back) return Fail(back.error());
        std::vector<GbPoly> piece(source.begin(), source.end());
        piece.push_back(std::move(*back));
        auto pb = basis_of(piece, order);
        if (!pb) return Fail(pb.error());
        auto d = decompose(std::move(*pb), std::move(piece), n, order, depth + 1, cache);
        if (!d) return Fail(d.error());
        for (PrimaryComponent& comp : *d) out.push_back(std::move(comp));
      }
      return Out{std::move(out)};
    }
    std::optional<GroebnerBasis> prime;
    auto sp = shape_position_component(g->polys, n, MonomialOrder::Lex);
    if (!sp) return Fail(sp.error());
    if (*sp) {
      prime = std::move((**sp).associated_prime);
    } else {
      // One irreducible factor without shape position proves nothing yet. If the radical is in
      // shape position and equals its own associated prime, it is maximal, and a zero-dimensional
      // ideal with a maximal radical is primary.
      auto r = certified_radical(*g, n, MonomialOrder::Lex);
      if (!r) return Fail(r.error());
      if (*r) {
        auto c2 = shape_position_component((*r)->polys, n, MonomialOrder::Lex);
        if (!c2) return Fail(c2.error());
        if (*c2) {
          auto is_prime = ideals_equal((**c2).primary, (**c2).associated_prime);
          if (!is_prime) return Fail(is_prime.error());
          if (*is_prime) prime = std::move(**r);
        }
      }
    }
    // No certificate in these coordinates: go on to the next set of coefficients. After four
    // attempts the empty answer makes decompose_uncached refuse.
    if (!prime) continue;
    auto back = shear_all(prime->polys, c, k, -1);
    if (!back) return Fail(back.error());
    auto pb = basis_of(std::move(*back), order);
    if (!pb) return Fail(pb.error());
    // The ideal itself is the primary component, so b is returned untouched; only the prime was
    // found in the changed coordinates and had to be mapped back.
    return Out{std::vector<PrimaryComponent>{{b, std::move(*pb)}}};
  }
  return Out{};
}

IdealResult<std::vector<PrimaryComponent>> decompose_uncached(GroebnerBasis b, std::vector<GbPoly> source,
                                                              std::size_t n, MonomialOrder order, unsigned depth,
                                                              Cache& cache) {
  using Out = std::vector<PrimaryComponent>;
  // The depth limit ends a recursion that splits too often, with an error and not with a partial
  // list.
  if (depth > kMaxDecompositionDepth)
    return Fail(PrimaryDecompositionError::of(PrimaryDecompositionError::Kind::DepthExceeded));
  if (auto s = budget::poll(); !s) return stop(s.error());
  // The unit ideal has no components, so a split that produces it adds nothing. The zero ideal is
  // prime and forms its own component; it has to leave here, because monomial_exponents answers
  // nothing for it.
  if (is_unit_ideal(b.polys)) return Out{};
  if (all_zero(b.polys)) return Out{{b, b}};
  // Monomial ideal.
  if (auto exps = monomial_exponents(b.polys)) {
    std::vector<std::vector<Exponents>> comps;
    auto within = monomial_irreducible_decomposition(std::move(*exps), n, comps);
    if (!within) return stop(within.error());
    if (!*within) return refused(RefusalKind::PrimaryDecomposition, "ceiling");
    if (auto s = budget::poll(); !s) return stop(s.error());
    Out out;
    // Each list holds pure powers of distinct variables, so it generates a primary ideal whose
    // prime is spanned by those variables. Two components may share a prime: x^2, x·y, y^2 gives
    // (x, y^2) and (x^2, y), both over (x, y).
    for (const auto& comp : comps) {
      if (auto s = budget::poll(); !s) return stop(s.error());
      std::vector<GbPoly> q, p;
      for (const Exponents& e : comp) {
        q.push_back(GbPoly::monomial(e, Rational(1, 1)));
        for (std::size_t k = 0; k < e.size(); ++k)
          if (e[k] != 0) p.push_back(variable(n, k));
      }
      auto qb = basis_of(std::move(q), order);
      if (!qb) return Fail(qb.error());
      auto pb = basis_of(std::move(p), order);
      if (!pb) return Fail(pb.error());
      out.push_back({std::move(*qb), std::move(*pb)});
    }
    return out;
  }
  // Principal ideal.
  if (b.polys.size() == 1) {
    auto checked = GbPoly::factor_or_stop(b.polys[0], order);
    if (!checked) return stop(checked.error());
    const auto& f = *checked;
    // A missing factorization may come from an exhausted budget, so the budget is polled first and
    // its stop is reported in preference to the refusal.
    if (!f || f->empty()) {
      if (auto s = budget::poll(); !s) return stop(s.error());
      return refused(RefusalKind::PrimaryDecomposition, "factor");
    }
    Out out;
    // Polynomials over the rationals factor uniquely, so the power of an irreducible g generates a
    // primary ideal with prime (g), and the ideal is the intersection of these. For x^2·y + x^2 =
    // x^2·(y + 1) the components are (x^2) over (x) and (y + 1) over itself.
    for (const auto& [g, m] : *f) {
      auto q = power(g, m);
      if (!q) return Fail(q.error());
      auto qb = basis_of({std::move(*q)}, order);
      if (!qb) return Fail(qb.error());
      auto pb = basis_of({g}, order);
      if (!pb) return Fail(pb.error());
      out.push_back({std::move(*qb), std::move(*pb)});
    }
    return out;
  }
  // Saturation split, for ideals of positive dimension: a zero-dimensional
  // ideal is split by its eliminants below (directly or in general
  // coordinates), which separates the points with x_i = 0 as well, at a
  // fraction of the cost of the eliminations.
  const bool zero_dim = zero_dimensional(b, n);
  for (std::size_t i = 0; i < n && !zero_dim; ++i) {
    if (auto s = budget::poll(); !s) return stop(s.error());
    auto s = saturate(b.polys, i, n, order);
    if (!s) return Fail(s.error());
    std::vector<GbPoly> xs = b.polys;
    xs.push_back(variable(n, i));
    auto x = basis_of(std::move(xs), order);
    if (!x) return Fail(x.error());
    // A side that is the unit ideal or equal to b would make the recursion stand still or add
    // nothing. These tests come before the intersection, which needs another basis in a larger
    // ring.
    if (is_unit_ideal(s->polys) || is_unit_ideal(x->polys)) continue;
    auto sb = ideals_equal(*s, b);
    if (!sb) return Fail(sb.error());
    if (*sb) continue;
    auto xb = ideals_equal(*x, b);
    if (!xb) return Fail(xb.error());
    if (*xb) continue;
    // Adding x_i itself, not a high power of it, can lose multiplicity, so the split counts only
    // if the intersection gives b back. For x^2·y and x the sides would be (y) and (x), which meet
    // in (x·y), and the split would be rejected.
    auto j = intersect(s->polys, x->polys, n, order);
    if (!j) return Fail(j.error());
    auto jb = ideals_equal(*j, b);
    if (!jb) return Fail(jb.error());
    if (!*jb) continue;
    std::vector<GbPoly> s_source = s->polys;
    auto first = decompose(std::move(*s), std::move(s_source), n, order, depth + 1, cache);
    if (!first) return first;
    std::vector<GbPoly> x_source = source;
    x_source.push_back(variable(n, i));
    auto second = decompose(std::move(*x), std::move(x_source), n, order, depth + 1, cache);
    if (!second) return second;
    Out out = std::move(*first);
    for (PrimaryComponent& c : *second) out.push_back(std::move(c));
    return out;
  }
  // Chinese-remainder split on a factored univariate generator.
  for (std::size_t i = 0; i < n; ++i) {
    for (const GbPoly& g : b.polys) {
      if (!univariate_in(g, i)) continue;
      if (auto s = budget::poll(); !s) return stop(s.error());
      auto f = factor_univariate(g, i, n);
      if (!f) return Fail(f.error());
      // A single irreducible factor, whatever its multiplicity, gives no split; the search goes on
      // with the other generators and variables.
      if (f->size() < 2) continue;
      Out out;
      for (const auto& [h, m] : *f) {
        auto q = power(h, m);
        if (!q) return Fail(q.error());
        // Since g lies in the ideal and the h^m are coprime with product g up to a constant, the
        // ideal is the intersection of the pieces. A generator x^2 - 1 yields one piece with x - 1
        // and one with x + 1.
        std::vector<GbPoly> piece = source;
        piece.push_back(std::move(*q));
        auto pb = basis_of(piece, order);
        if (!pb) return Fail(pb.error());
        auto d = decompose(std::move(*pb), std::move(piece), n, order, depth + 1, cache);
        if (!d) return d;
        for (PrimaryComponent& c : *d) out.push_back(std::move(c));
      }
      return out;
    }
  }
  // Shape position of I.
  {
    auto c = shape_position_component(b.polys, n, order);
    if (!c) return Fail(c.error());
    if (*c) return Out{std::move(**c)};
  }
  // Shape position of the radical.
  {
    auto r = certified_radical(b, n, order);
    if (!r) return Fail(r.error());
    if (*r) {
      auto c = shape_position_component((*r)->polys, n, order);
      if (!c) return Fail(c.error());
      if (*c) {
        // Being in shape position with one irreducible factor makes the radical primary, not yet
        // prime. Equality with the associated prime shows that it is maximal, and then b is
        // primary.
        auto prime = ideals_equal((**c).primary, (**c).associated_prime);
        if (!prime) return Fail(prime.error());
        if (*prime) return Out{{b, std::move(**r)}};
      }
    }
  }
  // Zero-dimensional ideals in general coordinates.
  {
    auto g = decompose_generic(b, source, n, order, depth, cache);
    if (!g) return Fail(g.error());
    if (*g) return std::move(**g);
  }
  // No step could certify a decomposition, so the answer is a refusal and not a guess.
  return refused(RefusalKind::PrimaryDecomposition);
}

IdealResult<std::vector<PrimaryComponent>> decompose(GroebnerBasis b, std::vector<GbPoly> source, std::size_t n,
                                                     MonomialOrder order, unsigned depth, Cache& cache) {
  if (const auto* hit = cache.find(b.polys)) return *hit;
  // The key is copied before b is moved into the call. Only successes are stored, so an error is
  // not replayed from the cache.
  std::vector<GbPoly> key = b.polys;
  auto r = decompose_uncached(std::move(b), std::move(source), n, order, depth, cache);
  if (r) cache.entries.emplace_back(std::move(key), *r);
  return r;
}

std::optional<PrimaryDecompositionError> check_arguments(std::span<const GbPoly> gens) {
  if (gens.empty()) return PrimaryDecompositionError::of(PrimaryDecompositionError::Kind::EmptyGenerators);
  for (const GbPoly& g : gens)
    if (g.n_vars() != gens[0].n_vars())
      return PrimaryDecompositionError::of(PrimaryDecompositionError::Kind::InconsistentVariables);
  return std::nullopt;
}

// Every generator of `a` reduces to zero modulo `b`.
IdealResult<bool> inside(const GroebnerBasis& a, const GroebnerBasis& b) {
  // Decides whether the ideal of a lies in that of b. The zero remainder is a valid test only
  // because b is a Gröbner basis for b.order; a may be any generating set, and an empty one is
  // contained in everything.
  for (const GbPoly& g : a.polys) {
    auto r = groebner::reduce(g, b.polys, b.order);
    if (!r) return stop(r.error());
    if (!r->is_zero()) return false;
  }
  return true;
}

}  // namespace

std::string PrimaryDecompositionError::kind_message() const {
  switch (kind) {
    case Kind::EmptyGenerators:
    case Kind::InconsistentVariables:
    case Kind::DepthExceeded: return error_catalog::format_message(code());
    case Kind::Failed: return text;
    case Kind::Budget: return budget->message();
  }
  return text;
}

std::string_view PrimaryDecompositionError::code() const noexcept {
  // The most specific code wins: the budget's own for a stop, then that of the refusal (radical or
  // primary decomposition), then that of the error kind.
  if (const budget::BudgetError* stop = budget_refusal()) return stop->code();
  if (kind == Kind::Failed && refusal) return error_catalog::code_of(refusal->kind);
  return error_catalog::code_of(kind);
}

std::string PrimaryDecompositionError::message() const { return refusal ? refusal->text : kind_message(); }

// --- building blocks ---------------------------------------------------------------------------

bool is_unit_ideal(std::span<const GbPoly> gens) {
  // Looks for a literal non-zero constant, which settles the question for a Gröbner basis but not
  // for arbitrary generators: {x, x - 1} generates 1 and still answers false.
  for (const GbPoly& g : gens) {
    if (g.n_terms() != 1) continue;
    const GbTerm& t = g.terms()[0];
    if (!t.coeff.is_zero() && std::all_of(t.exp.begin(), t.exp.end(), [](uint32_t x) { return x == 0; })) return true;
  }
  return false;
}

IdealResult<bool> ideals_equal(const GroebnerBasis& a, const GroebnerBasis& b) {
  // Containment is tested both ways, and the second reduction is skipped once the first fails.
  // Each test reduces in the order of its modulus, so the two bases may use different monomial
  // orders.
  auto x = inside(a, b);
  if (!x || !*x) return x;
  if (b.polys.empty()) return true;
  return inside(b, a);
}

std::optional<std::vector<Exponents>> monomial_exponents(std::span<const GbPoly> gens) {
  std::vector<Exponents> out;
  // Coefficients are dropped, since 3x·y and x·y generate the same ideal over the rationals. One
  // generator with two or more terms makes the whole answer empty, as does a list with nothing but
  // zeros.
  for (const GbPoly& g : gens) {
    if (g.is_zero()) continue;
    if (g.n_terms() != 1) return std::nullopt;
    out.push_back(g.terms()[0].exp);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

IdealResult<GroebnerBasis> basis_of(std::vector<GbPoly> polys, MonomialOrder order) {
  // Zero generators are removed here, so the zero ideal always comes back as an empty basis
  // carrying its order. The remaining errors of the builders are budget stops.
  std::erase_if(polys, [](const GbPoly& p) { return p.is_zero(); });
  if (polys.empty()) return GroebnerBasis{{}, order};
  auto r = order == MonomialOrder::Lex ? GroebnerBasis::build_lex(std::move(polys))
                                       : GroebnerBasis::build(std::move(polys), order);
  if (!r) return stop(r.error());
  return std::move(*r);
}

GbPoly variable(std::size_t n, std::size_t i) {
  if (i >= n) panic("primary::variable: position outside the ring");
  Exponents e(n, 0);
  e[i] = 1;
  return GbPoly::monomial(std::move(e), Rational(1, 1));
}

GbPoly prepend_variable(const GbPoly& p) {
  std::vector<GbTerm> terms;
  for (const GbTerm& t : p.terms()) {
    Exponents e;
    e.reserve(t.exp.size() + 1);
    e.push_back(0);
    e.insert(e.end(), t.exp.begin(), t.exp.end());
    terms.push_back(GbTerm{std::move(e), t.coeff});
  }
  // Prefixing the same 0 to all exponent vectors keeps distinct monomials distinct and leaves
  // their lexicographic order as it was.
  return groebner::GbPolyAccess::adopt(p.n_vars() + 1, std::move(terms));
}

GbPoly times_leading_variable(const GbPoly& p) {
  std::vector<GbTerm> terms = p.terms();
  for (GbTerm& t : terms) {
    // Tested before the increment, since an unsigned exponent would wrap to 0 and silently turn
    // the term into another one.
    if (t.exp[0] == UINT32_MAX) poly::exponent_overflow_panic();
    ++t.exp[0];
  }
  return GbPoly::from_terms(p.n_vars(), std::move(terms));
}

GbPoly drop_leading_variable(const GbPoly& p) {
  // Terms containing slot 0 are discarded, which amounts to setting that variable to 0.
  // eliminate_first passes only polynomials free of it, so there nothing is lost.
  std::vector<GbTerm> terms;
  for (const GbTerm& t : p.terms()) {
    if (t.exp[0] != 0) continue;
    terms.push_back(GbTerm{Exponents(t.exp.begin() + 1, t.exp.end()), t.coeff});
  }
  return GbPoly::from_terms(p.n_vars() - 1, std::move(terms));
}

IdealResult<GbPoly> power(const GbPoly& p, uint32_t k) {
  auto r = GbPoly::pow(p, k);
  if (!r) {
    if (r.error().refusal) return stop(*r.error().refusal);
    poly::exponent_overflow_panic();
  }
  return std::move(*r);
}

namespace {
// The basis elements free of slot 0, with slot 0 removed, as a basis.
IdealResult<GroebnerBasis> eliminate_first(std::vector<GbPoly> lifted, std::size_t n, MonomialOrder order) {
  auto big = basis_of(std::move(lifted), order);
  if (!big) return big;
  std::vector<GbPoly> kept;
  for (const GbPoly& g : big->polys)
    if (GbPoly::degree_in(g, 0) == 0) kept.push_back(drop_leading_variable(g));
  (void)n;
  return basis_of(std::move(kept), order);
}
}  // namespace

IdealResult<GroebnerBasis> intersect(std::span<const GbPoly> a, std::span<const GbPoly> b, std::size_t n,
                                     MonomialOrder order) {
  // With t as the new slot 0, the list generates t·a + (t - 1)·b. An element free of t lies in a
  // (put t = 1) and in b (put t = 0). For a = (x), b = (y): y·(t·x) - x·(t·y - y) = x·y.
  std::vector<GbPoly> lifted;
  for (const GbPoly& g : a) lifted.push_back(times_leading_variable(prepend_variable(g)));
  for (const GbPoly& g : b) {
    GbPoly p = prepend_variable(g);
    lifted.push_back(GbPoly::add(times_leading_variable(p), GbPoly::neg(p)));
  }
  return eliminate_first(std::move(lifted), n, order);
}

IdealResult<GroebnerBasis> saturate(std::span<const GbPoly> gens, std::size_t i, std::size_t n, MonomialOrder order) {
  std::vector<GbPoly> lifted;
  for (const GbPoly& g : gens) lifted.push_back(prepend_variable(g));
  // 1 - t·x_i
  Exponents e(n + 1, 0);
  // Slot 0 belongs to t, so x_i sits at i + 1, and i must be below n. The extra generator makes
  // x_i invertible: from x·y one gets y·(1 - t·x) + t·(x·y) = y, free of t and without the factor
  // x.
  e[0] = 1;
  e[i + 1] = 1;
  lifted.push_back(GbPoly::add(GbPoly::constant(Rational(1, 1), n + 1), GbPoly::monomial(std::move(e), Rational(-1, 1))));
  return eliminate_first(std::move(lifted), n, order);
}

std::expected<bool, budget::BudgetError> monomial_irreducible_decomposition(std::vector<Exponents> exps, std::size_t n,
                                                                            std::vector<std::vector<Exponents>>& out) {
  // Depth first with an explicit stack of generator lists (the first list
  // of a split is taken first).
  std::vector<std::vector<Exponents>> stack{std::move(exps)};
  while (!stack.empty()) {
    // Checked while work is still on the stack, so reaching the ceiling exactly with the last list
    // is still a success. After false or a budget stop, out holds only part of the components.
    if (out.size() >= kMonomialComponentCeiling) return false;
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    std::vector<Exponents> gens = std::move(stack.back());
    stack.pop_back();
    // Duplicates have to go before the divisibility test: it skips w equal to v, so two copies of
    // one monomial would both survive as minimal.
    std::sort(gens.begin(), gens.end());
    gens.erase(std::unique(gens.begin(), gens.end()), gens.end());
    std::vector<Exponents> minimal;
    for (const Exponents& v : gens) {
      bool divided = false;
      for (const Exponents& w : gens)
        if (w != v && groebner::exponent::divides(w, v)) {
          divided = true;
          break;
        }
      if (!divided) minimal.push_back(v);
    }
    auto mixed = std::find_if(minimal.begin(), minimal.end(), [](const Exponents& v) {
      return std::count_if(v.begin(), v.end(), [](uint32_t x) { return x != 0; }) >= 2;
    });
    if (mixed == minimal.end()) {
      out.push_back(std::move(minimal));
      continue;
    }
    const std::size_t at = static_cast<std::size_t>(mixed - minimal.begin());
    const Exponents m = *mixed;
    std::size_t i = 0;
    while (m[i] == 0) ++i;
    // A mixed monomial u·v with coprime u and v splits the ideal into the one with u and the one
    // with v in its place. For x^2, x·y the first list becomes x^2, x, which shrinks to x, and the
    // second becomes x^2, y. Each split leaves fewer variables in the mixed monomial, so the loop
    // ends.
    std::vector<Exponents> first = minimal, second = minimal;
    first[at] = Exponents(n, 0);
    first[at][i] = m[i];
    second[at][i] = 0;
    stack.push_back(std::move(second));
    stack.push_back(std::move(first));
  }
  return true;
}

std::optional<flint::FlintPoly> integer_model(std::span<const Rational> coeffs) {
  std::size_t len = coeffs.size();
  while (len > 0 && coeffs[len - 1].is_zero()) --len;
  if (len == 0) return std::nullopt;
  // Multiplying by the least common denominator and dividing by the content gives a primitive
  // integer polynomial, a rational multiple of the input with the same roots. {2/3, 4/3} has l =
  // 3, becomes {2, 4}, and with g = 2 ends as 1 + 2x. Both mpz_divexact calls rely on the division
  // leaving no remainder.
  Integer l(1);
  for (std::size_t k = 0; k < len; ++k) mpz_lcm(l.get(), l.get(), coeffs[k].den_ptr());
  std::vector<Integer> a(len);
  Integer g;
  for (std::size_t k = 0; k < len; ++k) {
    mpz_divexact(a[k].get(), l.get(), coeffs[k].den_ptr());
    a[k] *= coeffs[k].num();
    g = g.gcd(a[k]);
  }
  if (!g.is_zero() && !g.is_one())
    for (Integer& x : a) mpz_divexact(x.get(), x.get(), g.get());
  return flint::FlintPoly::from_integers(a);
}

IdealResult<std::vector<std::pair<GbPoly, uint32_t>>> factor_univariate(const GbPoly& g, std::size_t i, std::size_t n) {
  if (i >= n) return failed("univariate");
  for (const GbTerm& t : g.terms()) {
    if (t.exp.size() != n) return failed("univariate");
    for (std::size_t k = 0; k < n; ++k)
      if (k != i && t.exp[k] != 0) return failed("univariate");
  }
  std::vector<std::pair<GbPoly, uint32_t>> out;
  if (g.is_zero()) return failed("model");
  auto model = integer_model(dense_in(g, i));
  if (!model) return failed("model");
  // A non-zero constant is a success with no factors, unlike the zero polynomial, which fails.
  // Callers must therefore not assume that the list has a first element.
  if (model->degree() <= 0) return out;
  if (auto s = budget::poll(); !s) return stop(s.error());
  flint::Factored f = model->factor_flint();
  for (const auto& [q, m] : f.factors) {
    if (q.degree() <= 0) continue;
    // Factors are made monic, so their product with multiplicities matches g only up to a
    // constant: 2x^2 - 2 gives x - 1 and x + 1. That is enough for ideals.
    out.emplace_back(GbPoly::make_monic(from_dense(q, i, n), MonomialOrder::Lex), m);
  }
  if (out.empty()) return failed("factor");
  return out;
}

IdealResult<std::optional<PrimaryComponent>> shape_position_component(std::span<const GbPoly> gens, std::size_t n,
                                                                      MonomialOrder order) {
  using Out = std::optional<PrimaryComponent>;
  // Shape position means one polynomial in the last variable x_K and, for each other variable, one
  // of the form x_j - g_j(x_K), hence exactly n generators. An empty answer says only that this
  // form was not found.
  if (gens.size() != n || n == 0) return Out{};
  const std::size_t last = n - 1;
  const GbPoly* eliminant = nullptr;
  std::vector<const GbPoly*> linear;
  std::vector<std::size_t> positions;
  for (const GbPoly& g : gens) {
    if (g.is_zero()) return Out{};
    if (univariate_in(g, last)) {
      if (eliminant != nullptr) return Out{};
      eliminant = &g;
      continue;
    }
    std::optional<std::size_t> j;
    for (const GbTerm& t : g.terms()) {
      bool only_last = true;
      for (std::size_t k = 0; k < last; ++k) only_last = only_last && t.exp[k] == 0;
      // The first term that involves a variable other than x_K must be a bare x_j with exponent 1,
      // and no later term may involve another such variable. x - y^2 passes with y last; x^2 - y
      // and x·y - 1 do not.
      if (!j) {
        if (only_last) continue;
        std::size_t nonzero = 0, at = 0;
        for (std::size_t k = 0; k < n; ++k)
          if (t.exp[k] != 0) ++nonzero, at = k;
        if (nonzero != 1 || at == last || t.exp[at] != 1) return Out{};
        j = at;
      } else if (!only_last) {
        return Out{};
      }
    }
    if (!j) return Out{};
    linear.push_back(&g);
    positions.push_back(*j);
  }
  if (eliminant == nullptr) return Out{};
  // Each variable before the last must be solved for exactly once, so the sorted positions have to
  // read 0, 1, ..., last - 1.
  std::sort(positions.begin(), positions.end());
  for (std::size_t k = 0; k < positions.size(); ++k)
    if (positions[k] != k) return Out{};
  if (positions.size() != last) return Out{};
  auto f = factor_univariate(*eliminant, last, n);
  if (!f) return Fail(f.error());
  // The quotient ring is that of the eliminant alone, so one irreducible factor h^m makes the
  // ideal primary, and putting h in place of h^m gives its prime. For x - y, (y^2 - 2)^2 the prime
  // is (x - y, y^2 - 2).
  if (f->size() != 1) return Out{};
  std::vector<GbPoly> p;
  for (const GbPoly* g : linear) p.push_back(*g);
  p.push_back((*f)[0].first);
  if (order == MonomialOrder::Lex) {
    // Under lex the leading monomials x_j and x_K^d are pairwise coprime, so
    // both lists are Gröbner bases already: interreduction makes them
    // reduced, without a basis computation from their (large) coefficients.
    auto q = GroebnerBasis::reduce_basis(std::vector<GbPoly>(gens.begin(), gens.end()), order);
    if (!q) return stop(q.error());
    auto pb = GroebnerBasis::reduce_basis(std::move(p), order);
    if (!pb) return stop(pb.error());
    return Out{PrimaryComponent{{std::move(*q), order}, {std::move(*pb), order}}};
  }
  auto q = basis_of(std::vector<GbPoly>(gens.begin(), gens.end()), order);
  if (!q) return Fail(q.error());
  auto pb = basis_of(std::move(p), order);
  if (!pb) return Fail(pb.error());
  return Out{PrimaryComponent{std::move(*q), std::move(*pb)}};
}

IdealResult<std::optional<GroebnerBasis>> certified_radical(const GroebnerBasis& b, std::size_t n,
                                                            MonomialOrder order, std::span<const GbPoly> source) {
  using Out = std::optional<GroebnerBasis>;
  // The zero ideal and the unit ideal are their own radicals, and the steps below count on a
  // proper, non-zero ideal.
  if (b.polys.empty() || all_zero(b.polys) || is_unit_ideal(b.polys)) return Out{b};
  if (auto exps = monomial_exponents(b.polys)) {
    std::vector<GbPoly> gens;
    for (const Exponents& e : *exps) {
      Exponents s(e.size(), 0);
      // The radical of a monomial ideal comes from cutting every positive exponent to 1: x^2·y^3
      // becomes x·y.
      for (std::size_t k = 0; k < e.size(); ++k) s[k] = e[k] != 0 ? 1 : 0;
      gens.push_back(GbPoly::monomial(std::move(s), Rational(1, 1)));
    }
    auto r = basis_of(std::move(gens), order);
    if (!r) return Fail(r.error());
    return Out{std::move(*r)};
  }
  if (b.polys.size() == 1) {
    auto checked = GbPoly::factor_or_stop(b.polys[0], order);
    if (!checked) return stop(checked.error());
    const auto& f = *checked;
    if (!f) {
      if (auto s = budget::poll(); !s) return stop(s.error());
      return Out{};
    }
    GbPoly prod = GbPoly::constant(Rational(1, 1), b.polys[0].n_vars());
    // Multiplicities are ignored on purpose: the product of the distinct irreducible factors
    // generates the radical of a principal ideal.
    for (const auto& [g, m] : *f) {
      auto p = multiply(prod, g);
      if (!p) return Fail(p.error());
      prod = std::move(*p);
    }
    auto r = basis_of({std::move(prod)}, order);
    if (!r) return Fail(r.error());
    return Out{std::move(*r)};
  }
  if (n == 0) return Out{};
  // Beyond monomial and principal ideals, only the zero-dimensional case has a certificate here;
  // for others radical falls back on the decomposition.
  if (!zero_dimensional(b, n)) return Out{};
  // The grevlex basis for the minimal polynomials, from the smaller of the
  // generating sets at hand.
  auto grevlex = basis_of(source.empty() ? b.polys : std::vector<GbPoly>(source.begin(), source.end()),
                          MonomialOrder::GrevLex);
  if (!grevlex) return Fail(grevlex.error());
  std::vector<GbPoly> list = b.polys;
  bool squarefree = true;
  for (std::size_t idx = 0; idx < n; ++idx) {
    if (auto s = budget::poll(); !s) return stop(s.error());
    std::optional<GbPoly> uni;
    // A univariate element already in the basis saves the linear algebra of minimal_polynomial.
    for (const GbPoly& g : b.polys)
      if (univariate_in(g, idx)) {
        uni = g;
        break;
      }
    if (!uni) {
      // The minimal polynomial of x_idx: a univariate element of I found by
      // linear algebra in the quotient ring instead of a lex basis with x_idx
      // last.
      auto m = minimal_polynomial(grevlex->polys, idx, n);
      if (!m) return Fail(m.error());
      if (!*m) return Out{};
      uni = std::move(**m);
    }
    auto model = integer_model(dense_in(*uni, idx));
    if (!model) return Out{};
    flint::FlintPoly d = flint::FlintPoly::derivative(*model);
    flint::FlintPoly q = *model;
    if (d.degree() >= 0) {
      // Dividing by the gcd with the derivative leaves each irreducible factor once. For x^3 - 3x
      // + 2 the derivative is 3x^2 - 3, the gcd x - 1 and the quotient x^2 + x - 2 = (x - 1)(x +
      // 2).
      flint::FlintPoly g = flint::FlintPoly::gcd(*model, d);
      if (g.degree() > 0) {
        q = flint::FlintPoly::div(*model, g);  // g is a non-zero divisor of the model
        squarefree = false;
      }
    }
    // The squarefree part lies in the radical of I, so adding it never leaves the radical; with
    // one for each variable, the enlarged ideal is radical.
    list.push_back(GbPoly::make_monic(from_dense(q, idx, n), order));
  }
  // I holds a squarefree univariate polynomial in every variable: I is its
  // own radical (Seidenberg).
  if (squarefree) return Out{b};
  // The grevlex generators (smaller coefficients than the lex basis) with
  // the squarefree parts.
  list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(b.polys.size()));
  list.insert(list.begin(), grevlex->polys.begin(), grevlex->polys.end());
  auto r = basis_of(std::move(list), order);
  if (!r) return Fail(r.error());
  return Out{std::move(*r)};
}

// --- the entries -------------------------------------------------------------------------------

IdealResult<std::vector<PrimaryComponent>> primary_decomposition(std::vector<GbPoly> generators, MonomialOrder order) {
  if (auto e = check_arguments(generators)) return Fail(*e);
  const std::size_t n = generators[0].n_vars();
  auto b = basis_of(generators, order);
  if (!b) return Fail(b.error());
  if (is_unit_ideal(b->polys)) return std::vector<PrimaryComponent>{};
  Cache cache;
  auto d = decompose(std::move(*b), generators, n, order, 0, cache);
  if (!d) return d;
  std::vector<PrimaryComponent>& comps = *d;
  // Duplicates.
  for (std::size_t m = 1; m < comps.size();) {
    // The first of several equal components stays, and m moves on only when nothing was erased,
    // since erase shifts the next component into position m.
    bool dup = false;
    for (std::size_t g = 0; g < m && !dup; ++g) {
      auto e = ideals_equal(comps[m].primary, comps[g].primary);
      if (!e) return Fail(e.error());
      dup = *e;
    }
    if (dup)
      comps.erase(comps.begin() + static_cast<std::ptrdiff_t>(m));
    else
      ++m;
  }
  // Redundant components: a primary ideal containing another one.
  for (std::size_t f = 0; f < comps.size();) {
    bool redundant = false;
    for (std::size_t g = 0; g < comps.size() && !redundant; ++g) {
      if (g == f) continue;
      if (comps[g].primary.polys.empty()) {
        redundant = true;
        break;
      }
      // Component f goes when it contains component g, because intersecting with the larger ideal
      // changes nothing. Of (x) and (x, y), the second is dropped.
      auto in = inside(comps[g].primary, comps[f].primary);
      if (!in) return Fail(in.error());
      redundant = *in;
    }
    if (redundant)
      comps.erase(comps.begin() + static_cast<std::ptrdiff_t>(f));
    else
      ++f;
  }
  // comps is a reference into d, so without the move the whole list would be copied into the
  // result.
  return std::move(comps);
}

IdealResult<GroebnerBasis> radical(std::vector<GbPoly> generators, MonomialOrder order) {
  if (auto e = check_arguments(generators)) return Fail(*e);
  const std::size_t n = generators[0].n_vars();
  auto b = basis_of(generators, order);
  if (!b) return Fail(b.error());
  // The original generators go along as source, so that the grevlex basis can start from them and
  // not from the computed basis.
  auto r = certified_radical(*b, n, order, generators);
  if (!r) return Fail(r.error());
  if (*r) return std::move(**r);
  Cache cache;
  auto d = decompose(*b, generators, n, order, 0, cache);
  if (!d) {
    // A budget stop keeps its identity; other failures of the decomposition are reported as a
    // refusal of the radical, which is what the caller asked for.
    if (d.error().kind == PrimaryDecompositionError::Kind::Budget) return d.error().budget ? stop(*d.error().budget) : Fail(d.error());
    return refused(RefusalKind::Radical);
  }
  if (d->empty()) return std::move(*b);
  // The radical is the intersection of the associated primes of the components, accumulated one at
  // a time from the first.
  GroebnerBasis acc = (*d)[0].associated_prime;
  for (std::size_t k = 1; k < d->size(); ++k) {
    auto j = intersect(acc.polys, (*d)[k].associated_prime.polys, n, order);
    if (!j) return Fail(j.error());
    acc = std::move(*j);
  }
  return acc;
}

}  // namespace tessaryn::primary
