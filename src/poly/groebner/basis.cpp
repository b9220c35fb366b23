/*
 * Computes Gröbner bases and answers reduction, membership and elimination questions on them.
 * Input polynomials lose their zeros, are packed into the engine's integer form under a chosen
 * layout, run through the engine and come back as monic GbPoly. Inhomogeneous Lex or GrevLex input
 * takes a detour through one extra variable, and lex bases are first attempted by way of grevlex
 * and FGLM. Engine errors are handed on unchanged, while mismatched variable counts panic.
 * Reduction, membership and elimination use the order stored with the basis and rely on its
 * polynomials already being a Gröbner basis.
 */
#include "poly/groebner/basis.h"

#include <algorithm>

#include "base/panic.h"
#include "poly/groebner/driver.h"
#include "poly/groebner/f5.h"
#include "poly/groebner/fglm.h"

namespace tessaryn::groebner {

namespace {

// An empty list answers 0. A mismatch must stop here: packing reads exactly the layout's n
// exponents, so a longer vector would silently lose its tail.
std::size_t common_n_vars(std::span<const GbPoly> polys, const char* who) {
  const std::size_t n = polys.empty() ? 0 : polys[0].n_vars();
  for (const GbPoly& p : polys)
    if (p.n_vars() != n) panic(std::string(who) + ": the polynomials do not share one variable count");
  return n;
}

uint64_t max_degree(std::span<const GbPoly> polys) {
  uint64_t d = 0;
  for (const GbPoly& p : polys) d = std::max<uint64_t>(d, GbPoly::total_degree(p));
  return d;
}

// Runs an engine computation on the non-zero polynomials and answers monic
// GbPoly in the engine's order.
template <class Run>
GbResult<std::vector<GbPoly>> on_engine(std::vector<GbPoly> polys, MonomialOrder order, const char* who, Run run) {
  // Zeros have no leading term for the engine to work with. Dropping them first also means their
  // variable count is not compared.
  std::erase_if(polys, [](const GbPoly& p) { return p.is_zero(); });
  const std::size_t n = common_n_vars(polys, who);
  if (polys.empty()) return std::vector<GbPoly>{};
  // The degree is only a first guess at the room needed. Inputs of degree 59 ask for 126 and start
  // with 8-bit fields; degree 60 asks for 128 and starts with 16-bit ones.
  return engine::with_layout(order, static_cast<uint32_t>(n), 2 * max_degree(polys) + 8,
                             [&](const engine::Layout& L) -> GbResult<std::vector<GbPoly>> {
                               // Packing happens inside the callback because with_layout calls it
                               // again with wider fields when a monomial does not fit. Words
                               // packed for the old layout are useless then, so polys must stay
                               // intact.
                               std::vector<engine::Poly> in;
                               in.reserve(polys.size());
                               for (const GbPoly& p : polys) in.push_back(engine::from_gbpoly(L, p));
                               auto r = run(L, std::move(in));
                               if (!r) return std::unexpected(r.error());
                               std::vector<GbPoly> out;
                               out.reserve(r->size());
                               for (const engine::Poly& p : *r) out.push_back(engine::to_monic_gbpoly(L, p));
                               return out;
                             });
}

}  // namespace

namespace {

bool homogeneous(const GbPoly& p) {
  if (p.is_zero()) return true;
  uint64_t d = 0;
  bool first = true;
  for (const GbTerm& t : p.terms()) {
    uint64_t s = 0;
    for (uint32_t x : t.exp) s += x;
    // Each term is compared with the one before it: x^2 + x*y gives 2 and 2 and passes, x^2 + y
    // gives 2 and 1 and fails.
    if (!first && s != d) return false;
    d = s;
    first = false;
  }
  return true;
}

// p with one more variable, last, raising every term to p's degree.
GbPoly homogenize(const GbPoly& p) {
  const uint32_t d = GbPoly::total_degree(p);
  std::vector<GbTerm> terms;
  terms.reserve(p.n_terms());
  for (const GbTerm& t : p.terms()) {
    Exponents e = t.exp;
    uint32_t s = 0;
    for (uint32_t x : e) s += x;
    // The total degree is at least s, so the subtraction cannot wrap. For x^2 + y the exponents
    // become (2,0,0) and (0,1,1).
    e.push_back(d - s);
    terms.push_back(GbTerm{std::move(e), t.coeff});
  }
  return GbPoly::from_terms(p.n_vars() + 1, std::move(terms));
}

// Buchberger on the homogenized polynomials under Lex or GrevLex with the new
// variable last (degree by degree, so the coefficient swell of degree falls
// and of inhomogeneous lex runs is avoided), then back to the ring and
// interreduced. For both orders the leading monomial of a homogeneous
// polynomial is that of its dehomogenization, so the dehomogenized basis is
// a Gröbner basis of the input's ideal under the same order.
GbResult<std::vector<GbPoly>> by_homogenization(std::vector<GbPoly> polys, MonomialOrder order) {
  const std::size_t n = polys[0].n_vars();
  std::vector<GbPoly> hom;
  hom.reserve(polys.size());
  for (const GbPoly& p : polys) hom.push_back(homogenize(p));
  // The homogeneous basis stays packed: it is dehomogenized and
  // interreduced in the engine's form, and only the reduced basis becomes
  // GbPoly again.
  return engine::with_layout(
      order, static_cast<uint32_t>(n + 1), 2 * max_degree(hom) + 8,
      [&](const engine::Layout& H) -> GbResult<std::vector<GbPoly>> {
        std::vector<engine::Poly> in;
        in.reserve(hom.size());
        for (const GbPoly& p : hom) in.push_back(engine::from_gbpoly(H, p));
        auto g = engine::buchberger_only(H, std::move(in));
        if (!g) return std::unexpected(g.error());
        // Dropping the last variable can only lower a degree, so the largest degree of the
        // homogeneous basis bounds the elements packed below.
        uint64_t deg = 0;
        for (const engine::Poly& p : *g) deg = std::max(deg, p.max_degree(H.W));
        // This nested layout has its own restart, so an overflow here repeats only the way back,
        // not the Buchberger run. For that reason g is read and never moved from in the callback.
        return engine::with_layout(order, static_cast<uint32_t>(n), 2 * deg + 8,
                                   [&](const engine::Layout& L) -> GbResult<std::vector<GbPoly>> {
                                     // Only the elements that interreduction keeps
                                     // are dehomogenized: it keeps those whose
                                     // leading monomial no other one divides, and
                                     // a leading monomial is that of the
                                     // dehomogenized element.
                                     std::vector<uint64_t> lead_words(g->size() * L.W);
                                     std::vector<const uint64_t*> leads(g->size());
                                     std::vector<uint32_t> e(H.n);
                                     for (std::size_t k = 0; k < g->size(); ++k) {
                                       H.unpack((*g)[k].mon.data(), e.data());
                                       // Taking only the first n entries of e drops the added
                                       // variable, which was appended last.
                                       L.pack(std::span<const uint32_t>(e.data(), n), lead_words.data() + k * L.W);
                                       leads[k] = lead_words.data() + k * L.W;
                                     }
                                     const std::vector<char> keep = engine::minimal_leads(L, leads);
                                     std::vector<engine::Poly> back;
                                     back.reserve(g->size());
                                     for (std::size_t k = 0; k < g->size(); ++k)
                                       if (keep[k]) back.push_back(engine::dehomogenize(H, (*g)[k], L));
                                     auto r = engine::interreduce(L, std::move(back));
                                     if (!r) return std::unexpected(r.error());
                                     std::vector<GbPoly> out;
                                     out.reserve(r->size());
                                     for (const engine::Poly& p : *r) out.push_back(engine::to_monic_gbpoly(L, p));
                                     return out;
                                   });
      });
}

}  // namespace

GbResult<std::vector<GbPoly>> GroebnerBasis::compute(std::vector<GbPoly> polys, MonomialOrder order) {
  std::erase_if(polys, [](const GbPoly& p) { return p.is_zero(); });
  // GrLex is left out because dropping the last variable can change its leading monomial. With x >
  // y > t, y^2 + x*t is led by x*t, but without t it becomes y^2 + x, led by y^2.
  if (order != MonomialOrder::GrLex && !polys.empty() &&
      !std::all_of(polys.begin(), polys.end(), [](const GbPoly& p) { return homogeneous(p); })) {
    // Checked before homogenizing, which takes the ring's size from the first polynomial alone.
    common_n_vars(polys, "GroebnerBasis::compute");
    return by_homogenization(std::move(polys), order);
  }
  return on_engine(std::move(polys), order, "GroebnerBasis::compute",
                   [](const engine::Layout& L, std::vector<engine::Poly> in) { return engine::buchberger(L, std::move(in)); });
}

GbResult<std::vector<GbPoly>> GroebnerBasis::reduce_basis(std::vector<GbPoly> basis, MonomialOrder order) {
  return on_engine(std::move(basis), order, "GroebnerBasis::reduce_basis",
                   [](const engine::Layout& L, std::vector<engine::Poly> in) { return engine::interreduce(L, std::move(in)); });
}

GbResult<GroebnerBasis> GroebnerBasis::build(std::vector<GbPoly> polys, MonomialOrder order) {
  // Lex does not go straight to compute: build_lex tries the conversion from grevlex first.
  if (order == MonomialOrder::Lex) return build_lex(std::move(polys));
  auto g = compute(std::move(polys), order);
  if (!g) return std::unexpected(g.error());
  return GroebnerBasis{std::move(*g), order};
}

GbResult<GroebnerBasis> GroebnerBasis::build_lex(std::vector<GbPoly> polys) {
  const std::size_t n = polys.empty() ? 0 : polys[0].n_vars();
  if (n >= 2) {
    // Passed as a copy, because the Lex run at the end starts from the original input again if no
    // conversion takes place.
    auto g = compute(polys, MonomialOrder::GrevLex);
    if (!g) return std::unexpected(g.error());
    if (fglm::is_zero_dimensional(*g, n)) {
      auto lex = fglm::grevlex_to_lex(*g, n);
      if (!lex) return std::unexpected(lex.error());
      // An empty optional means FGLM gave up, and control falls through to the direct Lex run. An
      // error, by contrast, has already ended the call above.
      if (*lex) return GroebnerBasis{std::move(**lex), MonomialOrder::Lex};
    }
  }
  auto g = compute(std::move(polys), MonomialOrder::Lex);
  if (!g) return std::unexpected(g.error());
  return GroebnerBasis{std::move(*g), MonomialOrder::Lex};
}

GbResult<GroebnerBasis> GroebnerBasis::build_f5(std::vector<GbPoly> polys, MonomialOrder order) {
  auto g = f5::compute_f5(std::move(polys), order);
  if (!g) return std::unexpected(g.error());
  return GroebnerBasis{std::move(*g), order};
}

GbResult<GbPoly> GroebnerBasis::reduce(const GroebnerBasis& basis, const GbPoly& p) {
  return groebner::reduce(p, basis.polys, basis.order);
}

GbResult<bool> GroebnerBasis::contains(const GroebnerBasis& basis, const GbPoly& p) {
  // A zero remainder decides membership only because the basis is a Gröbner basis; for other
  // generating sets a member can leave a non-zero remainder.
  auto r = reduce(basis, p);
  if (!r) return std::unexpected(r.error());
  return r->is_zero();
}

GroebnerBasis GroebnerBasis::eliminate(const GroebnerBasis& basis, std::span<const std::size_t> slots) {
  GroebnerBasis out{{}, basis.order};
  for (const GbPoly& g : basis.polys) {
    bool mentions = false;
    for (const GbTerm& t : g.terms()) {
      for (std::size_t s : slots)
        if (s < t.exp.size() && t.exp[s] != 0) mentions = true;
      if (mentions) break;
    }
    if (!mentions) out.polys.push_back(g);
  }
  return out;
}

}  // namespace tessaryn::groebner
