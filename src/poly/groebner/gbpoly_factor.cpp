// GbPoly::factor: through the integer factorisation of poly::MultiPoly.
#include <utility>

#include "poly/groebner/gbpoly.h"
#include "poly/multipoly.h"

namespace tessaryn::groebner {

// The error is the budget's refusal; nullopt means that p is zero or that no factorisation came
// back. Otherwise the list holds monic factors with multiplicities, and the constant in front of
// them is not reported.
std::expected<std::optional<std::vector<std::pair<GbPoly, uint32_t>>>, budget::BudgetError> GbPoly::factor_or_stop(
    const GbPoly& p, MonomialOrder order) {
  if (p.is_zero()) return std::nullopt;
  const std::size_t n = p.n_vars();
  // The primitive integer multiple: every coefficient times the lcm of the
  // denominators.
  Integer l(1);
  // For x/2 + 1/3 the lcm is 6 and the terms passed on are 3x + 2; a factor 3x + 2 comes back
  // monic as x + 2/3.
  for (const GbTerm& t : p.terms()) mpz_lcm(l.get(), l.get(), t.coeff.den_ptr());
  poly::MultiPoly m;
  m.vars.resize(n);
  for (std::size_t i = 0; i < n; ++i) m.vars[i] = static_cast<ExprId>(i);
  for (const GbTerm& t : p.terms()) {
    Integer c;
    mpz_divexact(c.get(), l.get(), t.coeff.den_ptr());
    c *= t.coeff.num();
    // Trailing zeros are cut, so (2, 0, 0) is passed as (2); the factors' exponents are padded
    // back to n below.
    Exponents e = t.exp;
    while (!e.empty() && e.back() == 0) e.pop_back();
    m.terms.push_back(poly::Term{std::move(e), std::move(c)});
  }
  std::vector<std::pair<GbPoly, uint32_t>> out;
  bool constant = true;
  for (const GbTerm& t : p.terms())
    for (uint32_t x : t.exp) constant = constant && x == 0;
  // A nonzero constant gives an empty list, not nullopt, and skips the factoriser.
  if (constant) return std::optional<std::vector<std::pair<GbPoly, uint32_t>>>(std::move(out));
  auto checked = poly::factor_or_stop(m);
  if (!checked) return std::unexpected(checked.error());
  const std::optional<poly::MultiPolyFactorization>& f = *checked;
  if (!f) return std::nullopt;
  for (const auto& [q, mult] : f->factors) {
    std::vector<GbTerm> terms;
    bool has_var = false;
    for (const poly::Term& t : q.terms) {
      Exponents e = t.exp;
      e.resize(n, 0);
      for (uint32_t x : e) has_var = has_var || x != 0;
      terms.push_back(GbTerm{std::move(e), Rational(t.coeff)});
    }
    // A factor without variables is a mere number, which making monic would turn into 1.
    if (!has_var) continue;
    out.emplace_back(make_monic(from_terms(n, std::move(terms)), order), mult);
  }
  if (out.empty()) return std::nullopt;
  return std::optional<std::vector<std::pair<GbPoly, uint32_t>>>(std::move(out));
}

}  // namespace tessaryn::groebner
