#include "poly/groebner/f5.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "base/panic.h"
#include "poly/groebner/basis.h"
#include "poly/groebner/driver.h"
#include "poly/groebner/fglm.h"
#include "poly/multipoly.h"

namespace tessaryn::groebner::f5 {

std::strong_ordering compare(const Signature& a, const Signature& b) noexcept {
  const std::strong_ordering c = MonomialOrder(MonomialOrder::Lex).compare(a.monomial, b.monomial);
  if (c != 0) return c;
  return a.index <=> b.index;
}

bool PairSmaller::operator()(const PairEntry& a, const PairEntry& b) const noexcept {
  if (a.degree != b.degree) return a.degree < b.degree;
  const std::strong_ordering c = MonomialOrder(MonomialOrder::Lex).compare(a.sig_monomial, b.sig_monomial);
  if (c != 0) return c < 0;
  if (a.sig_index != b.sig_index) return a.sig_index < b.sig_index;
  if (a.j != b.j) return a.j < b.j;
  return a.i < b.i;
}

void pair_heap_push(PairHeap& heap, PairEntry e) { heap.push(std::move(e)); }
std::optional<PairEntry> pair_heap_pop(PairHeap& heap) { return heap.pop(); }

std::optional<Signature> pair_signature(const LabelledPoly& a, const LabelledPoly& b, MonomialOrder order) {
  const GbTerm* la = a.poly.leading_term(order);
  const GbTerm* lb = b.poly.leading_term(order);
  if (la == nullptr || lb == nullptr) return std::nullopt;
  const Exponents w = exponent::lcm(la->exp, lb->exp);
  auto cofactor = [&](const Exponents& lead) {
    Exponents t(std::min(w.size(), lead.size()));
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = w[i] - lead[i];
    return t;
  };
  Signature sa{exponent::mul_monomials(cofactor(la->exp), a.sig_monomial), a.sig_index};
  Signature sb{exponent::mul_monomials(cofactor(lb->exp), b.sig_monomial), b.sig_index};
  return compare(sb, sa) > 0 ? sb : sa;
}

namespace {

using engine::Layout;

// The signature order of a run, in which pairs are taken; the reducer test
// and the criteria use it too (the syzygy and rewrite criteria are sound
// only when every smaller signature has been settled). It follows the basis
// order, since an order that disagrees with it lets signatures run far
// ahead of the leading monomials they carry: under Lex signatures a grevlex
// cyclic-6 run built elements of degree 500 with signatures x5^k·e0 until
// memory ran out.
//   GrevLex, GrLex: the index first, so the run settles the ideal of the
//            first inputs before the next one enters; then the degree of the
//            monomial plus the degree of the input; then the basis order on
//            the monomials (grevlex cyclic-6 in 0.06 s, katsura-7 in 0.2 s;
//            under GrLex, Lex signatures ran random three-variable systems
//            out of memory, and the degree first took 37 s for the
//            homogenized katsura-4).
//   Lex:     that degree first, then GrLex on the monomials, then the index
//            (cyclic-6 in 3 s; by the index first it does not end in
//            minutes).
// compute_f5 runs Lex and GrLex directly only for ideals that FGLM does not
// convert from the grevlex basis (see there).
struct RunOrder {
  MonomialOrder mono;
  bool index_first;
  std::vector<uint64_t> weight;  // per index: the degree of that input
  explicit RunOrder(MonomialOrder basis)
      : mono(basis == MonomialOrder::Lex ? MonomialOrder(MonomialOrder::GrLex) : basis),
        index_first(basis != MonomialOrder::Lex) {}
  uint64_t degree(const Signature& s) const noexcept {
    uint64_t d = weight[s.index];
    for (uint32_t x : s.monomial) d += x;
    return d;
  }
  std::strong_ordering compare(const Signature& a, const Signature& b) const noexcept {
    if (index_first && a.index != b.index) return a.index <=> b.index;
    const uint64_t da = degree(a), db = degree(b);
    if (da != db) return da <=> db;
    const std::strong_ordering c = mono.compare(a.monomial, b.monomial);
    if (c != 0) return c;
    return a.index <=> b.index;
  }
};
// The queue of a run in the run's signature order; PairEntry::degree holds
// RunOrder::degree.
struct RunPairSmaller {
  MonomialOrder mono;
  bool index_first;
  bool operator()(const PairEntry& a, const PairEntry& b) const noexcept {
    if (index_first && a.sig_index != b.sig_index) return a.sig_index < b.sig_index;
    if (a.degree != b.degree) return a.degree < b.degree;
    const std::strong_ordering c = mono.compare(a.sig_monomial, b.sig_monomial);
    if (c != 0) return c < 0;
    if (a.sig_index != b.sig_index) return a.sig_index < b.sig_index;
    if (a.j != b.j) return a.j < b.j;
    return a.i < b.i;
  }
};

using engine::Poly;

struct Elem {
  Poly p;
  Signature sig;
  Exponents siglead;  // the greatest monomial of p in the signature order (for Koszul signatures)
};

struct Run {
  const Layout& L;
  std::vector<std::unique_ptr<Elem>> elems;
  std::vector<std::vector<Exponents>> syz;  // per signature index: syzygy signature monomials
  engine::Divisors div;
  RunOrder order;
  RankHeap<PairEntry, RunPairSmaller> heap;
  const Signature* target = nullptr;  // the signature being reduced

  explicit Run(const Layout& layout, std::size_t indices)
      : L(layout), syz(indices), order(layout.order), heap({}, RunPairSmaller{order.mono, order.index_first}) {}

  Exponents unpack(const uint64_t* m) const {
    Exponents e(L.n);
    L.unpack(m, e.data());
    return e;
  }
  Exponents siglead(const Poly& p) const {
    Exponents best = unpack(p.m(0, L.W));
    Exponents e(L.n);
    for (std::size_t i = 1; i < p.size(); ++i) {
      L.unpack(p.m(i, L.W), e.data());
      if (order.mono.compare(e, best) > 0) best = e;
    }
    return best;
  }
  // u·sig(r) for the cofactor u of r's leading monomial in m.
  Signature multiple(std::size_t r, const uint64_t* m) const {
    std::vector<uint64_t> u(L.W);
    L.div(m, elems[r]->p.mon.data(), u.data());
    return Signature{exponent::mul_monomials(unpack(u.data()), elems[r]->sig.monomial), elems[r]->sig.index};
  }
  bool syzygy_divides(const Signature& s) const {
    for (const Exponents& z : syz[s.index])
      if (exponent::divides(z, s.monomial)) return true;
    return false;
  }
  void add_syzygy(Signature s) {
    if (syzygy_divides(s)) return;
    std::vector<Exponents>& list = syz[s.index];
    std::erase_if(list, [&](const Exponents& z) { return exponent::divides(s.monomial, z); });
    list.push_back(std::move(s.monomial));
  }
  // The leading monomial of (s / sig(c))·p_c, packed; sig(c) divides s.
  void multiple_lead(const Signature& s, std::size_t c, uint64_t* out) const {
    const Signature& sc = elems[c]->sig;
    Exponents t(L.n);
    for (uint32_t v = 0; v < L.n; ++v) t[v] = s.monomial[v] - sc.monomial[v];
    std::vector<uint64_t> packed(L.W);
    L.pack(t, packed.data());
    L.mul(packed.data(), elems[c]->p.mon.data(), out);
  }
  // The rewrite criterion: of the elements whose signature divides s, the
  // one whose multiple of signature s has the smallest leading monomial
  // (the latest added on a tie) stands for s; a pair carried by another
  // element is dropped. The multiple of the least leading monomial is the
  // one whose reduction is the least work, and with this choice an element
  // that a singular reduction did not add can never be the one standing
  // for a signature.
  bool rewritable(const Signature& s, std::size_t g) const {
    std::vector<uint64_t> mine(L.W), other(L.W);
    multiple_lead(s, g, mine.data());
    for (std::size_t c = 0; c < elems.size(); ++c) {
      if (c == g) continue;
      const Signature& sc = elems[c]->sig;
      if (sc.index != s.index || !exponent::divides(sc.monomial, s.monomial)) continue;
      multiple_lead(s, c, other.data());
      const int k = L.cmp(other.data(), mine.data());
      if (k < 0 || (k == 0 && c > g)) return true;
    }
    return false;
  }

  void push_pair(std::size_t a, std::size_t b) {
    const Elem& ea = *elems[a];
    const Elem& eb = *elems[b];
    std::vector<uint64_t> w(L.W), ua(L.W), ub(L.W);
    L.lcm(ea.p.mon.data(), eb.p.mon.data(), w.data());
    L.div(w.data(), ea.p.mon.data(), ua.data());
    L.div(w.data(), eb.p.mon.data(), ub.data());
    Signature sa{exponent::mul_monomials(unpack(ua.data()), ea.sig.monomial), ea.sig.index};
    Signature sb{exponent::mul_monomials(unpack(ub.data()), eb.sig.monomial), eb.sig.index};
    const std::strong_ordering c = order.compare(sa, sb);
    if (c == 0) return;  // a singular pair adds nothing
    // i carries the signature.
    const bool a_side = c > 0;
    Signature& t = a_side ? sa : sb;
    PairEntry e;
    const uint64_t deg = order.degree(t);
    if (deg > std::numeric_limits<uint32_t>::max()) poly::exponent_overflow_panic();
    e.degree = static_cast<uint32_t>(deg);
    e.sig_monomial = std::move(t.monomial);
    e.sig_index = t.index;
    e.i = a_side ? a : b;
    e.j = a_side ? b : a;
    heap.push(std::move(e));
  }

  void add_element(Poly p, Signature sig) {
    engine::make_primitive(p);
    auto e = std::make_unique<Elem>();
    e->siglead = siglead(p);
    e->p = std::move(p);
    e->sig = std::move(sig);
    elems.push_back(std::move(e));
    const std::size_t h = elems.size() - 1;
    div.polys.clear();
    for (const auto& x : elems) div.polys.push_back(&x->p);
    const Elem& eh = *elems[h];
    for (std::size_t c = 0; c < h; ++c) {
      const Elem& ec = *elems[c];
      Signature s1{exponent::mul_monomials(eh.siglead, ec.sig.monomial), ec.sig.index};
      Signature s2{exponent::mul_monomials(ec.siglead, eh.sig.monomial), eh.sig.index};
      const std::strong_ordering k = order.compare(s1, s2);
      if (k != 0) add_syzygy(k > 0 ? std::move(s1) : std::move(s2));
    }
    for (std::size_t c = 0; c < h; ++c) push_pair(h, c);
  }
};

bool signature_below_target(void* ctx, std::size_t r, const uint64_t* m) {
  const Run& run = *static_cast<const Run*>(ctx);
  return run.order.compare(run.multiple(r, m), *run.target) < 0;
}

// The run itself; nothing when it passed the pair cap.
GbResult<std::optional<std::vector<Poly>>> run_f5(const Layout& L, const std::vector<std::pair<std::size_t, Poly>>& inputs,
                                                  std::size_t indices, std::size_t cap,
                                                  std::size_t& reductions) {
  using Answer = std::optional<std::vector<Poly>>;
  Run run(L, indices);
  run.order.weight.assign(indices, 0);
  for (const auto& [i, p] : inputs) run.order.weight[i] = p.max_degree(L.W);
  // The generators enter as entries of their own signature (1, i), so that
  // each is regular-reduced by the earlier ones before it joins.
  std::vector<const Poly*> gens(indices, nullptr);
  for (const auto& [i, p] : inputs) {
    gens[i] = &p;
    PairEntry e;
    e.sig_monomial = Exponents(L.n, 0);
    e.sig_index = i;
    e.degree = static_cast<uint32_t>(run.order.weight[i]);
    e.i = e.j = std::numeric_limits<std::size_t>::max() - i;
    run.heap.push(std::move(e));
  }
  std::optional<Signature> last;
  while (auto entry = run.heap.pop()) {
    if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
    Signature T{std::move(entry->sig_monomial), entry->sig_index};
    if (last && *last == T) continue;  // one reduction per signature
    const bool generator = entry->i == entry->j;
    if (run.syzygy_divides(T)) continue;
    if (!generator && run.rewritable(T, entry->i)) continue;
    last = T;
    if (++reductions > cap) return Answer{};

    std::vector<engine::InputChain> chains;
    if (generator) {
      chains.push_back(engine::InputChain{gens[T.index], {}, Integer(-1), 0});
    } else {
      const Poly& a = run.elems[entry->i]->p;
      const Poly& b = run.elems[entry->j]->p;
      std::vector<uint64_t> w(L.W), ma(L.W), mb(L.W);
      L.lcm(a.mon.data(), b.mon.data(), w.data());
      L.div(w.data(), a.mon.data(), ma.data());
      L.div(w.data(), b.mon.data(), mb.data());
      Integer ai, bi;
      fmpz_get_mpz(ai.get(), a.coef[0]);
      fmpz_get_mpz(bi.get(), b.coef[0]);
      const Integer g = ai.gcd(bi);
      Integer ca, cb;
      mpz_divexact(ca.get(), bi.get(), g.get());
      mpz_divexact(cb.get(), ai.get(), g.get());
      chains.push_back(engine::InputChain{&a, std::move(ma), -ca, 1});
      chains.push_back(engine::InputChain{&b, std::move(mb), cb, 1});
    }
    run.target = &T;
    engine::ReduceSettings settings;
    settings.mode = engine::Mode::Top;
    settings.filter = &signature_below_target;
    settings.filter_ctx = &run;
    engine::ReduceResult r = engine::reduce(L, std::move(chains), run.div, settings);
    run.target = nullptr;
    if (r.stopped) return std::unexpected(*r.stopped);
    if (r.remainder.empty()) {
      run.add_syzygy(std::move(T));
      continue;
    }
    // Singular criterion: a multiple of an element with this very signature
    // already has this leading monomial.
    bool singular = false;
    const uint64_t* lead = r.remainder.mon.data();
    for (std::size_t d = 0; d < run.elems.size() && !singular; ++d) {
      if (!L.divides(run.elems[d]->p.mon.data(), lead)) continue;
      if (run.multiple(d, lead) == T) singular = true;
    }
    if (singular) continue;
    run.add_element(std::move(r.remainder), std::move(T));
  }
  std::vector<Poly> out;
  out.reserve(run.elems.size());
  for (auto& e : run.elems) out.push_back(std::move(e->p));
  return Answer(std::move(out));
}

}  // namespace

namespace {

// One signature run in `order` on the inputs (n variables, not all zero),
// handing over to the Buchberger driver past the cap; adds its reductions to
// `st`.
GbResult<std::vector<GbPoly>> direct_run(std::vector<GbPoly> polys, MonomialOrder order, std::size_t n,
                                         std::size_t pair_cap, F5Stats& st) {
  uint64_t deg = 0;
  for (const GbPoly& p : polys) deg = std::max<uint64_t>(deg, GbPoly::total_degree(p));
  std::size_t reductions = 0;
  auto result = engine::with_layout(
      order, static_cast<uint32_t>(n), 2 * deg + 8,
      [&](const Layout& L) -> GbResult<std::optional<std::vector<GbPoly>>> {
        std::vector<std::pair<std::size_t, Poly>> inputs;
        for (std::size_t i = 0; i < polys.size(); ++i)
          if (!polys[i].is_zero()) inputs.emplace_back(i, engine::from_gbpoly(L, polys[i]));
        reductions = 0;
        auto basis = run_f5(L, inputs, polys.size(), pair_cap, reductions);
        if (!basis) return std::unexpected(basis.error());
        if (!*basis) return std::optional<std::vector<GbPoly>>{};
        auto reduced = engine::interreduce(L, std::move(**basis));
        if (!reduced) return std::unexpected(reduced.error());
        std::vector<GbPoly> out;
        for (const Poly& p : *reduced) out.push_back(engine::to_monic_gbpoly(L, p));
        return std::optional<std::vector<GbPoly>>(std::move(out));
      });
  st.reductions += reductions;
  if (!result) return std::unexpected(result.error());
  if (*result) return std::move(**result);
  // Past the cap: the Buchberger driver gives the same reduced basis.
  st.handed_over = true;
  return GroebnerBasis::compute(std::move(polys), order);
}

}  // namespace

GbResult<std::vector<GbPoly>> compute_f5(std::vector<GbPoly> polys, MonomialOrder order, std::size_t pair_cap,
                                         F5Stats* stats) {
  F5Stats local;
  F5Stats& st = stats != nullptr ? *stats : local;
  st = F5Stats{};
  const std::size_t n = polys.empty() ? 0 : polys[0].n_vars();
  for (const GbPoly& p : polys)
    if (p.n_vars() != n) panic("f5::compute_f5: the polynomials do not share one variable count");
  if (std::all_of(polys.begin(), polys.end(), [](const GbPoly& p) { return p.is_zero(); }))
    return std::vector<GbPoly>{};
  // Under Lex and GrLex the run is far slower than under GrevLex (its
  // signatures climb to degrees the grevlex run never reaches: katsura-5
  // grlex built 1010 elements of degree up to 32, grevlex 32 of degree at
  // most 6). So the grevlex basis comes first; a zero-dimensional ideal's
  // basis in the order asked for is read off it by FGLM, and any other ideal
  // (or a conversion that gives up) takes the direct run.
  if (order != MonomialOrder::GrevLex && n >= 2) {
    F5Stats first;
    auto grevlex = direct_run(polys, MonomialOrder::GrevLex, n, pair_cap, first);
    if (!grevlex) return std::unexpected(grevlex.error());
    st.reductions += first.reductions;
    // The unit ideal: [1] under every order.
    if (grevlex->size() == 1 && GbPoly::total_degree((*grevlex)[0]) == 0) {
      st.handed_over = first.handed_over;
      return std::move(*grevlex);
    }
    if (fglm::is_zero_dimensional(*grevlex, n)) {
      auto converted = fglm::grevlex_to(*grevlex, n, order);
      if (!converted) return std::unexpected(converted.error());
      if (*converted) {
        st.handed_over = first.handed_over;
        return std::move(**converted);
      }
    }
  }
  return direct_run(std::move(polys), order, n, pair_cap, st);
}

}  // namespace tessaryn::groebner::f5
