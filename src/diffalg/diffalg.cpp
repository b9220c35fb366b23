/*
 * Differentiates the equations of a differential-algebraic system along time, round after round,
 * and asks a Gröbner basis whether the derivatives add anything new. Each total derivative also
 * records the jets it mentions as further states, so the next round can differentiate through
 * them. The two drivers convert derivatives to polynomials over a list of jet variables, reduce
 * them by the current basis and keep those with a nonzero remainder as generators. That list gives
 * exponent positions their meaning, so when it grows, generators and basis must be rewritten
 * before being mixed with new polynomials.
 */
#include "diffalg/diffalg.h"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "base/panic.h"
#include "diff/diff.h"
#include "error_catalog/error_catalog.h"
#include "kernel/walk.h"

namespace tessaryn::dae {

namespace {
bool contains_id(std::span<const ExprId> list, ExprId id) { return std::find(list.begin(), list.end(), id) != list.end(); }
}  // namespace

// The name carries the order of differentiation: x gives dx/dt, and applying this again gives
// ddx/dt/dt. Ids obtained this way are compared with ids found in equations, so the spelling must
// match that of the system's own derivative symbols. Every non-symbol maps to the one name d?/dt.
ExprId jet_symbol(ExprId id, ExprPool& pool) {
  const ExprData& n = pool.node(id);
  if (n.kind() != Kind::Symbol) return pool.symbol("d?/dt", Domain::Real);
  return pool.symbol(fmt::format("d{}/dt", n.name()), Domain::Real);
}

// Builds the total time derivative by the chain rule: the partial in time, plus each state's
// partial times its derivative symbol, plus each remaining derivative symbol's partial times its
// next jet. For x^2 + a with state x the terms are 0 and 2*x * dx/dt; a is neither a state nor a
// derivative, so it counts as a constant.
std::expected<ExprId, EquationDerivativeError> differentiate_equation(ExprId eq, std::span<const ExprId> states,
                                                                      std::span<const ExprId> derivatives,
                                                                      ExprId time_var, ExprPool& pool) {
  // derivatives[i] belongs to states[i]. Surplus derivative symbols are tolerated but not read,
  // since both loops below stop at the number of states.
  if (derivatives.size() < states.size()) panic("differentiate_equation: fewer derivative symbols than states");
  std::vector<ExprId> terms;
  auto partial = [&](ExprId var) -> std::expected<ExprId, EquationDerivativeError> {
    if (!pool.contains_free(eq, var)) return pool.integer_i32(0);
    auto d = diff_impl::diff(eq, var, pool);
    if (!d) {
      // A budget stop travels as the refusal with empty text, any other failure as text without a
      // refusal. prolong tells the two apart by the refusal alone.
      if (const budget::BudgetError* b = d.error().budget_refusal())
        return std::unexpected(EquationDerivativeError{{}, *b});
      return std::unexpected(EquationDerivativeError{d.error().message(), std::nullopt});
    }
    return d->value;
  };
  auto dt = partial(time_var);
  if (!dt) return dt;
  // Pushed even when it is 0, so the final sum has at least one operand.
  terms.push_back(*dt);
  // A test of form, not of value: an expression that equals zero but is not the Integer node 0
  // stays in the sum.
  auto is_zero = [&](ExprId e) { return pool.node(e).kind() == Kind::Integer && pool.node(e).integer().is_zero(); };
  for (std::size_t i = 0; i < states.size(); ++i) {
    auto p = partial(states[i]);
    if (!p) return p;
    if (!is_zero(*p)) terms.push_back(pool.mul({*p, derivatives[i]}));
  }
  // Derivative symbols that are not states are functions of time too.
  std::set<ExprId> seen;
  for (std::size_t i = 0; i < states.size(); ++i) {
    const ExprId d = derivatives[i];
    // A derivative that is itself a state was already handled by the first loop; counting it again
    // would double its term. With states x, dx/dt and derivatives dx/dt, ddx/dt/dt, only ddx/dt/dt
    // gets past this line. The set does the same for a symbol listed as the derivative of two
    // states.
    if (contains_id(states, d) || !seen.insert(d).second) continue;
    auto p = partial(d);
    if (!p) return p;
    if (is_zero(*p)) continue;
    terms.push_back(pool.mul({*p, jet_symbol(d, pool)}));
  }
  return pool.add(std::move(terms));
}

// Promotes a derivative symbol to a state once the equation mentions it or its next jet. From
// states {x} and derivatives {dx/dt}, an equation containing dx/dt leads to {x, dx/dt} and {dx/dt,
// ddx/dt/dt}. The two lists grow together, which keeps their indices paired.
void equation_incidence(std::vector<ExprId>& states, std::vector<ExprId>& derivatives, ExprId eq, ExprPool& pool) {
  // Taken before the lists grow, so pairs appended here are not visited in the same call and one
  // call raises a chain by one order at most.
  const std::size_t n = states.size();
  for (std::size_t i = 0; i < n; ++i) {
    const ExprId d = derivatives[i];
    if (contains_id(states, d)) continue;
    const ExprId next = jet_symbol(d, pool);
    if (eq == d || eq == next || pool.contains_free(eq, d) || pool.contains_free(eq, next)) {
      states.push_back(d);
      derivatives.push_back(next);
    }
  }
}

}  // namespace tessaryn::dae

namespace tessaryn::diffalg {

using groebner::Exponents;
using groebner::GbPoly;
using groebner::GbTerm;
using groebner::GroebnerBasis;
using groebner::MonomialOrder;
using groebner::ParametricGbPoly;
using groebner::ParametricGroebnerBasis;

// Reads the budget member without a check: an error of kind Budget must carry its refusal, as the
// one built by stop does.
std::string_view DiffAlgError::code() const noexcept {
  return kind == Kind::Budget ? budget->code() : error_catalog::code_of(kind);
}

std::string DiffAlgError::message() const {
  if (kind == Kind::Budget) return budget->message();
  return error_catalog::detail_message(error_catalog::code_of(kind), text);
}

namespace {

using Fail = std::unexpected<DiffAlgError>;

Fail not_polynomial(std::string t) { return Fail(DiffAlgError{DiffAlgError::Kind::NotPolynomial, std::move(t), {}}); }
Fail differentiation(std::string t) { return Fail(DiffAlgError{DiffAlgError::Kind::Differentiation, std::move(t), {}}); }
Fail stop(const budget::BudgetError& b) { return Fail(DiffAlgError{DiffAlgError::Kind::Budget, {}, b}); }
Fail empty_system() { return Fail(DiffAlgError{DiffAlgError::Kind::EmptySystem, {}, {}}); }

// A conversion failure: the budget's stop when it caused it.
Fail conversion_failure(const poly::ConversionError& e) {
  if (const budget::BudgetError* b = e.budget_refusal()) return stop(*b);
  return not_polynomial(e.name());
}
// The same for a conversion over the parameters: a stop (or a refusal of a
// power's size) carries the budget's refusal, anything else is its text.
Fail conversion_failure(const groebner::ArithFailure& e) {
  if (const budget::BudgetError* b = e.budget_refusal()) return stop(*b);
  return not_polynomial(e.message);
}

// A nonzero constant among the polynomials means that they have no common zero. This looks at
// single polynomials only, so the answer is complete only for a Gröbner basis: x and x - 1 contain
// no constant, although their difference is one. A zero polynomial has no terms and does not
// match.
bool unit_ideal(std::span<const GbPoly> polys) {
  for (const GbPoly& g : polys)
    if (g.n_terms() == 1 && std::all_of(g.terms()[0].exp.begin(), g.terms()[0].exp.end(), [](uint32_t x) { return x == 0; }))
      return true;
  return false;
}

// Appends zero exponents, so {1, 1} over two variables becomes {1, 1, 0} over three. This keeps
// the polynomial's meaning only while new variables are added at the end of the list.
GbPoly widen(const GbPoly& p, std::size_t n) {
  if (p.n_vars() > n) panic("rosenfeld_groebner: a generator has more positions than the jet variables");
  std::vector<GbTerm> terms = p.terms();
  for (GbTerm& t : terms) t.exp.resize(n, 0);
  return groebner::GbPolyAccess::adopt(n, std::move(terms));
}

// Differentiates the frontier, extending the working DAE's states.
DiffAlgResult<std::vector<ExprId>> prolong(dae::DAE& w, std::span<const ExprId> frontier, ExprPool& pool) {
  std::vector<ExprId> next;
  for (ExprId e : frontier) {
    if (auto polled = budget::poll(); !polled) return stop(polled.error());
    auto d = dae::differentiate_equation(e, w.variables, w.derivatives, w.time_var, pool);
    if (!d) {
      if (d.error().refusal) return stop(*d.error().refusal);
      return differentiation(d.error().text);
    }
    // Must follow each differentiation: without it, a jet such as ddx/dt/dt that first appears in
    // this derivative would be neither a state nor a derivative in the next round and would be
    // treated as a constant.
    dae::equation_incidence(w.variables, w.derivatives, *d, pool);
    next.push_back(*d);
  }
  return next;
}

// Keeps the order of what is already in z and appends the rest in the order given. Since z is
// searched as it grows, duplicates within the added list are dropped too.
void extend_unique(std::vector<ExprId>& z, std::span<const ExprId> more, std::span<const ExprId> skip = {}) {
  for (ExprId v : more)
    if (std::find(z.begin(), z.end(), v) == z.end() && std::find(skip.begin(), skip.end(), v) == skip.end())
      z.push_back(v);
}

}  // namespace

// The order returned here becomes the order of exponent positions: time first, then each state
// directly followed by its derivative, then the other symbols by first appearance. Symbols that
// are meant as parameters are included as well.
std::vector<ExprId> jet_variables(const dae::DAE& d, const ExprPool& pool) {
  if (d.derivatives.size() < d.variables.size()) panic("jet_variables: fewer derivative symbols than states");
  std::vector<ExprId> out;
  std::set<ExprId> seen;
  auto add = [&](ExprId v) {
    if (seen.insert(v).second) out.push_back(v);
  };
  add(d.time_var);
  for (std::size_t i = 0; i < d.variables.size(); ++i) {
    add(d.variables[i]);
    add(d.derivatives[i]);
  }
  // The symbols of each equation in first-seen order, through the operands
  // of sums, products, powers, functions and O().
  const walk::OperandChildren operands;
  for (ExprId eq : d.equations)
    for (ExprId s : walk::symbols(eq, pool, operands))
      add(s);
  return out;
}

// With the single equation t, no states and a limit above 1, round 0 finds no constant, the
// derivative 1 does not reduce to 0 and becomes a generator, and the next basis shows the
// contradiction: inconsistent after 1 round. An equation that mentions neither time nor jets
// differentiates to 0 and ends the loop at once with 0 rounds.
DiffAlgResult<RosenfeldGroebnerResult> rosenfeld_groebner(const dae::DAE& d, ExprPool& pool, MonomialOrder order,
                                                          uint64_t max_rounds) {
  if (d.equations.empty()) return empty_system();
  RosenfeldGroebnerResult res;
  // The jets are added to this copy. The caller's system stays as it was, so d.equations still
  // names the original equations in later rounds.
  res.working_dae = d;
  dae::DAE& w = res.working_dae;
  std::vector<ExprId> z = jet_variables(w, pool);
  std::vector<GbPoly> gens;
  for (ExprId e : d.equations) {
    auto p = GbPoly::from_expr_over_vars(e, z, pool);
    if (!p) return conversion_failure(p.error());
    gens.push_back(std::move(*p));
  }
  std::vector<ExprId> frontier = d.equations;

  // An inconsistent result leaves final_basis unset, so callers must look at consistent before
  // using it.
  auto finish = [&](uint64_t rounds, bool truncated, std::vector<GbPoly> basis) {
    res.prolongation_rounds = rounds;
    res.truncated = truncated;
    res.consistent = !unit_ideal(basis);
    if (res.consistent) res.final_basis = GroebnerBasis{std::move(basis), order};
    res.variables = z;
    return std::move(res);
  };
  // Takes its polynomials by value: gens must survive the call, because later rounds widen and
  // extend it.
  auto basis_of = [&](std::vector<GbPoly> polys) -> groebner::GbResult<GroebnerBasis> {
    return GroebnerBasis::build(std::move(polys), order);
  };
  // The loop compares r with the limit only after raising it, so a limit of 0 would never be met
  // there. The result is marked truncated because no derivative was tested.
  if (max_rounds == 0) {
    auto b = basis_of(gens);
    if (!b) return stop(b.error());
    return finish(0, true, std::move(b->polys));
  }
  for (uint64_t r = 0;; ) {
    if (auto polled = budget::poll(); !polled) return stop(polled.error());
    auto b = basis_of(gens);
    if (!b) return stop(b.error());
    // More equations cannot remove a contradiction, so this verdict is final and not truncated.
    if (unit_ideal(b->polys)) {
      res.consistent = false;
      res.truncated = false;
      res.prolongation_rounds = r;
      res.variables = z;
      return res;
    }
    auto next = prolong(w, frontier, pool);
    if (!next) return Fail(next.error());
    frontier = std::move(*next);
    w.equations = d.equations;
    w.equations.insert(w.equations.end(), frontier.begin(), frontier.end());
    // New jets go to the end and nothing moves, which is the condition widen depends on.
    extend_unique(z, jet_variables(w, pool));
    for (GbPoly& p : gens) p = widen(p, z.size());
    // The basis of the widened generators is the widened basis: the new
    // jets come last and occur in no generator.
    GroebnerBasis n{{}, order};
    for (const GbPoly& p : b->polys) n.polys.push_back(widen(p, z.size()));
    std::vector<GbPoly> relations;
    for (ExprId e : frontier) {
      auto p = GbPoly::from_expr_over_vars(e, z, pool);
      if (!p) return conversion_failure(p.error());
      // A remainder of 0 means that the derivative already follows from the basis. Otherwise the
      // derivative itself is kept, not its remainder.
      auto nf = GroebnerBasis::reduce(n, *p);
      if (!nf) return stop(nf.error());
      if (!nf->is_zero()) relations.push_back(std::move(*p));
    }
    // Every derivative lies in the ideal, so differentiating gives nothing new. This confirming
    // round is not counted in r, though the working system and z already hold its jets.
    if (relations.empty()) return finish(r, false, std::move(n.polys));
    for (GbPoly& p : relations) gens.push_back(std::move(p));
    ++r;
    if (r == max_rounds) {
      // The basis in b predates the relations just added, so it has to be built again. This last
      // one may still reveal a contradiction.
      auto fb = basis_of(gens);
      if (!fb) return stop(fb.error());
      return finish(r, true, std::move(fb->polys));
    }
  }
}

namespace {

// The ring variables of the parametric driver: the time variable, the jet
// chains of the eliminated states, those of the other states, then every
// other symbol of the jet variables; parameters never.
std::vector<ExprId> parametric_ring(const dae::DAE& w, const ExprPool& pool, std::span<const ExprId> params,
                                    std::span<const ExprId> eliminate, std::span<const ExprId> original_states) {
  std::vector<ExprId> jets = jet_variables(w, pool);
  // Without elimination the jet order is kept and only the parameters are taken out.
  if (eliminate.empty()) {
    std::vector<ExprId> v;
    extend_unique(v, jets, params);
    return v;
  }
  // The chain of a state: the state, its derivative symbol, and every
  // further jet the working DAE has introduced.
  auto chain = [&](ExprId s) {
    std::vector<ExprId> c;
    ExprId cur = s;
    // Follows state to derivative through the paired lists: x, dx/dt, ddx/dt/dt. The search in c
    // stops a chain that loops back. The last jet is not a state itself, so it is added after the
    // loop.
    for (;;) {
      auto it = std::find(w.variables.begin(), w.variables.end(), cur);
      if (it == w.variables.end() || std::find(c.begin(), c.end(), cur) != c.end()) break;
      c.push_back(cur);
      cur = w.derivatives[static_cast<std::size_t>(it - w.variables.begin())];
    }
    if (std::find(c.begin(), c.end(), cur) == c.end()) c.push_back(cur);
    return c;
  };
  std::vector<ExprId> v;
  extend_unique(v, std::span<const ExprId>(&w.time_var, 1), params);
  std::vector<ExprId> kept;
  // Goes through the states given at the start, not w.variables, which by now also holds jets;
  // those are reached through the chains.
  for (ExprId s : original_states) {
    std::vector<ExprId> c = chain(s);
    if (std::find(eliminate.begin(), eliminate.end(), s) != eliminate.end())
      extend_unique(v, c, params);
    else
      kept.insert(kept.end(), c.begin(), c.end());
  }
  extend_unique(v, kept, params);
  extend_unique(v, jets, params);
  return v;
}

// p over the ring `to`, whose variables include every variable of `from`
// that p uses.
ParametricGbPoly remap(const ParametricGbPoly& p, std::span<const ExprId> from, std::span<const ExprId> to) {
  // Here new jets can land in the middle. Going from {t, y, dy/dt, x} to {t, y, dy/dt, ddy/dt/dt,
  // x} moves x from position 3 to 4, so exponents are carried over variable by variable instead of
  // being padded.
  std::vector<std::size_t> at(from.size());
  for (std::size_t i = 0; i < from.size(); ++i) {
    auto it = std::find(to.begin(), to.end(), from[i]);
    if (it == to.end()) panic("rosenfeld_groebner: a ring variable disappeared between rounds");
    at[i] = static_cast<std::size_t>(it - to.begin());
  }
  ParametricGbPoly r(to.size(), p.nparams);
  for (const groebner::ParamTerm& t : p.terms) {
    if (t.exp.size() > from.size()) panic("rosenfeld_groebner: a generator has more positions than the ring");
    Exponents e(to.size(), 0);
    for (std::size_t i = 0; i < t.exp.size(); ++i) e[at[i]] = t.exp[i];
    r.terms.push_back(groebner::ParamTerm{std::move(e), t.coeff});
  }
  // Moving positions can change how two exponent vectors compare, so the terms are put back in
  // ascending order.
  std::sort(r.terms.begin(), r.terms.end(), [](const auto& a, const auto& b) { return a.exp < b.exp; });
  return r;
}

ParametricGroebnerBasis remap_basis(const ParametricGroebnerBasis& b, std::span<const ExprId> from,
                                    std::span<const ExprId> to) {
  // Basis, generators and variable count change together, so that the result can reduce
  // polynomials converted over the new ring.
  ParametricGroebnerBasis out = b;
  for (ParametricGbPoly& g : out.basis) g = remap(g, from, to);
  for (ParametricGbPoly& g : out.generators) g = remap(g, from, to);
  out.nvars = to.size();
  return out;
}

}  // namespace

DiffAlgResult<ParametricRosenfeldGroebnerResult> rosenfeld_groebner_parametric(const dae::DAE& d, ExprPool& pool,
                                                                               std::span<const ExprId> params,
                                                                               const RosenfeldGroebnerOptions& options) {
  if (d.equations.empty()) return empty_system();
  ParametricRosenfeldGroebnerResult res;
  res.working_dae = d;
  dae::DAE& w = res.working_dae;
  std::vector<ExprId> original_states;
  // Copied before the first prolongation appends jets to w.variables.
  for (std::size_t i = 0; i < w.variables.size() && i < w.derivatives.size(); ++i) original_states.push_back(w.variables[i]);
  std::vector<ExprId> v = parametric_ring(w, pool, params, options.eliminate, original_states);
  std::vector<ParametricGbPoly> gens;
  for (ExprId e : d.equations) {
    auto p = ParametricGbPoly::from_expr(e, v, params, pool);
    if (!p) return conversion_failure(p.error());
    gens.push_back(std::move(*p));
  }
  std::vector<ExprId> frontier = d.equations;
  auto done = [&](uint64_t r, bool consistent, bool truncated, std::optional<ParametricGroebnerBasis> b) {
    res.prolongation_rounds = r;
    res.consistent = consistent;
    res.truncated = truncated;
    res.final_basis = std::move(b);
    res.variables = v;
    return std::move(res);
  };
  for (uint64_t r = 0;;) {
    if (auto polled = budget::poll(); !polled) return stop(polled.error());
    auto b = ParametricGroebnerBasis::compute(gens, options.order);
    if (!b) {
      // Only a budget stop keeps its own kind; every other failure of the basis computation is
      // reported as not polynomial, with its message.
      if (b.error().kind == groebner::ParamGroebnerError::Kind::Budget) return stop(*b.error().budget);
      return not_polynomial(b.error().message());
    }
    // Parameters live in the coefficients, so a lone term without ring variables counts as a
    // contradiction even if its coefficient depends on them.
    for (const ParametricGbPoly& g : b->basis)
      if (g.terms.size() == 1 &&
          std::all_of(g.terms[0].exp.begin(), g.terms[0].exp.end(), [](uint32_t x) { return x == 0; }))
        return done(r, false, false, std::nullopt);
    // Looks for the first round whose basis has an element free of the eliminated states and all
    // their jets. Once the round is recorded, the test is not repeated.
    if (!options.eliminate.empty() && !res.minimal_prolongation_rounds) {
      std::set<ExprId> elim(options.eliminate.begin(), options.eliminate.end());
      // Closes the set under differentiation: y brings in dy/dt, which as a state brings in
      // ddy/dt/dt. It repeats until nothing is added, so the order of the pairs does not matter.
      for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t i = 0; i < w.variables.size(); ++i)
          if (elim.count(w.variables[i]) && elim.insert(w.derivatives[i]).second) grew = true;
      }
      std::vector<std::size_t> positions;
      for (std::size_t k = 0; k < v.size(); ++k)
        if (elim.count(v[k])) positions.push_back(k);
      bool informative = false;
      for (const ParametricGbPoly& g : b->basis) {
        bool free = true;
        for (const groebner::ParamTerm& t : g.terms)
          for (std::size_t k : positions)
            if (k < t.exp.size() && t.exp[k] != 0) free = false;
        if (free) informative = true;
      }
      if (informative) {
        // With minimal set, the search ends here and is marked truncated, since closure was not
        // tested. Otherwise the round is noted and prolongation goes on.
        if (options.minimal) {
          res.minimal_prolongation_rounds = r;
          return done(r, true, true, std::move(*b));
        }
        res.minimal_prolongation_rounds = r;
      }
    }
    // Tested after the basis and the elimination check, so a limit of 0 still gives one basis
    // without differentiating and needs no separate case.
    if (r == options.max_prolong_rounds) return done(r, true, true, std::move(*b));
    auto next = prolong(w, frontier, pool);
    if (!next) return Fail(next.error());
    frontier = std::move(*next);
    w.equations = d.equations;
    w.equations.insert(w.equations.end(), frontier.begin(), frontier.end());
    std::vector<ExprId> nv = parametric_ring(w, pool, params, options.eliminate, original_states);
    // Generators and basis are both remapped while v still names the old ring; replacing v first
    // would lose the positions they were written in.
    for (ParametricGbPoly& g : gens) g = remap(g, v, nv);
    ParametricGroebnerBasis wb = remap_basis(*b, v, nv);
    v = std::move(nv);
    std::vector<ParametricGbPoly> relations;
    for (ExprId e : frontier) {
      auto p = ParametricGbPoly::from_expr(e, v, params, pool);
      if (!p) return conversion_failure(p.error());
      auto nf = ParametricGroebnerBasis::reduce(wb, *p);
      if (!nf) return stop(nf.error());
      if (!nf->is_zero()) relations.push_back(std::move(*p));
    }
    // Returns the remapped basis, because the reported variables are now those of the new ring.
    if (relations.empty()) return done(r, true, false, std::move(wb));
    for (ParametricGbPoly& p : relations) gens.push_back(std::move(p));
    ++r;
  }
}

std::expected<RosenfeldGroebnerResult, dae::DaeError> index_reduce_by_prolongation(const dae::DAE& d, ExprPool& pool,
                                                                                  MonomialOrder order) {
  // Stops after at most 8 rounds. Reaching that limit, or finding a contradiction, still counts as
  // success here, so callers must read truncated and consistent in the result.
  auto r = rosenfeld_groebner(d, pool, order, 8);
  if (r) return std::move(*r);
  const DiffAlgError& e = r.error();
  if (e.kind == DiffAlgError::Kind::EmptySystem)
    return std::unexpected(dae::DaeError{dae::DaeError::Kind::StructurallyInconsistent, {}});
  if (e.kind == DiffAlgError::Kind::Budget) return std::unexpected(dae::DaeError::stopped(*e.budget));
  // Conversion and differentiation failures both end up as this one kind; the text tells them
  // apart.
  return std::unexpected(dae::DaeError{dae::DaeError::Kind::Differentiation, e.text});
}

}  // namespace tessaryn::diffalg
