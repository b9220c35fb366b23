/*
 * Turns a system of equations into triangular sets of polynomials. The equations become GbPoly, a
 * lex basis is built, and one polynomial per main variable is picked from it as the chain. If the
 * chain has a polynomial in the last variable alone that splits into several factors, each factor
 * yields its own copy of the chain. Every resulting component is then checked against the basis,
 * and one failing component makes the whole call fail.
 */
#include "poly/groebner/chain.h"

#include "base/panic.h"
#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "poly/groebner/basis.h"
#include "poly/unipoly.h"

namespace tessaryn::regular_chains {

namespace {

// Takes the minimum slot over all terms, not just the leading one. Constants and the zero
// polynomial have no such slot and give nullopt, which callers use as their test for a constant.
std::optional<std::size_t> main_variable(const GbPoly& p) {
  std::optional<std::size_t> best;
  for (const groebner::GbTerm& t : p.terms())
    for (std::size_t k = 0; k < t.exp.size(); ++k)
      if (t.exp[k] != 0 && (!best || k < *best)) best = k;
  return best;
}

// Sets stop beside the text, so that budget_refusal lets a caller tell a budget stop from a
// refusal of the input.
TriangularizeError stopped(const budget::BudgetError& refusal) {
  return TriangularizeError{refusal.message(), std::nullopt, refusal};
}

TriangularizeError refused(std::string text) { return TriangularizeError{std::move(text), std::nullopt, std::nullopt}; }

}  // namespace

std::string TriangularizeRefusal::message() const {
  return error_catalog::format_message("E-SOLVE-004", {generators, chain_len});
}

std::vector<GbPoly> extract_chain(std::span<const GbPoly> polys, std::size_t n_vars, MonomialOrder order) {
  std::vector<std::optional<std::pair<GbPoly, uint32_t>>> table(n_vars);
  for (const GbPoly& p : polys) {
    const auto l = main_variable(p);
    if (!l) continue;
    if (*l >= n_vars) panic("regular_chains::extract_chain: main variable outside the ring");
    const uint32_t c = GbPoly::degree_in(p, *l);
    // The strict comparison keeps the earlier polynomial on equal degrees. With x^2 - 2 followed
    // by x*y - 1, the second replaces the first in slot 0, as its degree in x is 1.
    if (!table[*l] || c < table[*l]->second) table[*l] = std::pair{GbPoly::make_monic(p, order), c};
  }
  std::vector<GbPoly> chain;
  for (auto& e : table)
    if (e) chain.push_back(std::move(e->first));
  return chain;
}

std::expected<std::vector<std::vector<GbPoly>>, TriangularizeError> triangularize(std::span<const ExprId> equations,
                                                                                   std::span<const ExprId> vars,
                                                                                   const ExprPool& pool) {
  using groebner::GroebnerBasis;
  const std::size_t n = vars.size();
  // Without variables the answer is an empty list, and the equations are not even converted.
  if (n == 0) return std::vector<std::vector<GbPoly>>{};
  std::vector<GbPoly> polys;
  polys.reserve(equations.size());
  for (ExprId e : equations) {
    auto p = GbPoly::from_expr(e, vars, n, pool);
    if (!p) {
      if (const budget::BudgetError* stop = p.error().budget_refusal()) return std::unexpected(stopped(*stop));
      return std::unexpected(refused(p.error().message()));
    }
    polys.push_back(std::move(*p));
  }
  auto built = GroebnerBasis::build_lex(std::move(polys));
  if (!built) return std::unexpected(stopped(built.error()));
  const std::vector<GbPoly>& basis = built->polys;
  // A lone constant is the unit ideal, so the system has no solutions and no components. An empty
  // basis is different: it passes on and yields one component that is an empty chain.
  if (basis.size() == 1 && !main_variable(basis[0])) return std::vector<std::vector<GbPoly>>{};
  const MonomialOrder lex(MonomialOrder::Lex);
  std::vector<GbPoly> chain = extract_chain(basis, n, lex);

  std::vector<std::vector<GbPoly>> components;
  // The univariate in the last variable, if any.
  std::optional<std::size_t> uni;
  for (std::size_t i = 0; i < chain.size() && !uni; ++i) {
    bool only_last = true;
    for (const groebner::GbTerm& t : chain[i].terms())
      for (std::size_t k = 0; k + 1 < t.exp.size() && only_last; ++k) only_last = t.exp[k] == 0;
    if (only_last && GbPoly::degree_in(chain[i], n - 1) > 0) uni = i;
  }
  bool split = false;
  if (uni) {
    // As an integer polynomial: the coefficients times their denominators' lcm.
    const GbPoly& u = chain[*uni];
    const uint32_t deg = GbPoly::degree_in(u, n - 1);
    std::vector<Rational> q(deg + 1, Rational(0, 1));
    Integer lcm(1);
    for (const groebner::GbTerm& t : u.terms()) {
      // Slots of q are powers of the last variable; powers that do not occur keep their initial 0.
      q[n - 1 < t.exp.size() ? t.exp[n - 1] : 0] = t.coeff;
      mpz_lcm(lcm.get(), lcm.get(), t.coeff.den_ptr());
    }
    std::vector<Integer> ints;
    for (const Rational& c : q) {
      Integer v;
      // Exact, since lcm is a multiple of each denominator. For z^2 - 5/6 z + 1/6 the lcm is 6 and
      // the integers are 1, -5, 6 from the constant term up.
      mpz_divexact(v.get(), lcm.get(), c.den_ptr());
      mpz_mul(v.get(), v.get(), c.num_ptr());
      ints.push_back(std::move(v));
    }
    const poly::UniPoly up{flint::FlintPoly::from_integers(ints), vars[n - 1]};
    // Repeated roots must not count as separate factors: (z - 1)^2 becomes z - 1, has degree 1 and
    // skips factoring.
    const poly::UniPoly sf = poly::UniPoly::squarefree_part(up);
    if (sf.degree() > 1) {
      auto f = poly::UniPolyFactorization::factor(sf);
      if (!f) {
        if (const budget::BudgetError* stop = f.error().budget_refusal()) return std::unexpected(stopped(*stop));
        return std::unexpected(refused("triangularize factorization: the factoriser gave no answer"));
      }
      std::size_t positive = 0;
      for (const auto& [fu, m] : f->factors) positive += fu.degree() > 0 ? 1 : 0;
      // One non-constant factor gives nothing to split, and the chain then keeps its original
      // polynomial. 6z^2 - 5z + 1 has two, so it gives components with z - 1/2 and z - 1/3.
      if (positive >= 2) {
        split = true;
        for (const auto& [fu, m] : f->factors) {
          const flint::FlintPoly& fp = fu.poly;
          if (fp.degree() <= 0) continue;
          std::vector<groebner::GbTerm> terms;
          for (int64_t i = 0; i <= fp.degree(); ++i) {
            Integer c = fp.coeff(static_cast<uint64_t>(i));
            if (c.sign() == 0) continue;
            groebner::Exponents e(n, 0);
            e[n - 1] = static_cast<uint32_t>(i);
            terms.push_back({std::move(e), Rational(c)});
          }
          std::vector<GbPoly> comp = chain;
          comp[*uni] = GbPoly::make_monic(GbPoly::from_terms(n, std::move(terms)), lex);
          components.push_back(std::move(comp));
        }
      }
    }
  }
  if (!split) components.push_back(chain);

  // Every component's ideal must contain the basis.
  for (const std::vector<GbPoly>& comp : components) {
    // Picking one polynomial per variable can lose information. The basis x^2, x*y, y^2 gives the
    // chain x*y, y^2, which does not reduce x^2 to zero, so the call is refused with 3 generators
    // and chain length 2.
    bool contains = true;
    if (comp.empty()) {
      for (const GbPoly& g : basis) contains = contains && g.is_zero();
    } else {
      // Reduction decides membership only modulo a Gröbner basis, which a chain need not be.
      auto cb = GroebnerBasis::build_lex(comp);
      if (!cb) return std::unexpected(stopped(cb.error()));
      for (const GbPoly& g : basis) {
        auto r = GroebnerBasis::reduce(*cb, g);
        if (!r) return std::unexpected(stopped(r.error()));
        if (!r->is_zero()) {
          contains = false;
          break;
        }
      }
    }
    if (!contains) {
      const TriangularizeRefusal refusal{basis.size(), comp.size()};
      return std::unexpected(TriangularizeError{refusal.message(), refusal, std::nullopt});
    }
  }
  return components;
}

}  // namespace tessaryn::regular_chains
