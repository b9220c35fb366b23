/*
 * Reduces polynomials over ℚ modulo a list of divisors, and also builds S-polynomials and
 * comparison keys for monomials. Reduction has two roads: a plain one working term by term on
 * GbPoly values, and a packed one that hands integer polynomials with fixed-width exponent fields
 * to the engine. A Reducer keeps its list twice, as given and packed, index for index, and its
 * normal form calls meet in reduce_poly, which picks the road. The packed copies all share one
 * layout, so when a degree outgrows the fields the engine throws, the whole list is packed again
 * with wider fields and the reduction starts over. A budget stop ends either road with an error
 * and no partial remainder.
 */
#include "poly/groebner/reduce.h"

#include <algorithm>
#include <limits>

#include "base/panic.h"
#include "poly/groebner/engine.h"
#include "poly/multipoly.h"

namespace tessaryn::groebner {

namespace {
constexpr uint64_t kMaxExp = std::numeric_limits<uint32_t>::max();

// Sums in 64 bits so that an overflow of the 32-bit degree is seen and panics instead of wrapping,
// which would silently misorder monomials.
uint32_t degree32(std::span<const uint32_t> e) {
  uint64_t s = 0;
  for (uint32_t x : e) s += x;
  if (s > kMaxExp) poly::exponent_overflow_panic();
  return static_cast<uint32_t>(s);
}

}  // namespace

// --- order keys ------------------------------------------------------------------------------------

std::vector<uint32_t> OrderKey::of(MonomialOrder order, std::span<const uint32_t> e) {
  // Keys are built so that comparing them word by word from the front gives the monomial order;
  // for Lex the exponent vector already does.
  if (order == MonomialOrder::Lex) return {e.begin(), e.end()};
  std::vector<uint32_t> k;
  k.reserve(e.size() + 1);
  k.push_back(degree32(e));
  if (order == MonomialOrder::GrLex) {
    k.insert(k.end(), e.begin(), e.end());
  } else {
    // Ties in degree are broken from the last variable backwards, and the complement makes the
    // smaller exponent win. For (1,2,0) and (2,0,1), both of degree 3, the keys begin 3, ~0 and 3,
    // ~1, so (1,2,0) is the greater.
    for (std::size_t i = e.size(); i-- > 0;) k.push_back(~e[i]);
  }
  return k;
}

std::vector<uint32_t> OrderKey::of_product(MonomialOrder order, std::span<const uint32_t> e,
                                           std::span<const uint32_t> m) {
  // The exponents are added before the key is made, because keys can't be added word by word: for
  // complemented entries ~a + ~b is one less than ~(a + b).
  return of(order, exponent::mul_monomials(e, m));
}

// Inverts `of`: the leading degree word of a graded key is dropped, and for the reversed keys the
// loop runs from the back and stops before index 0, with the complement undoing itself.
Exponents OrderKey::to_exponents(MonomialOrder order, std::span<const uint32_t> key) {
  if (order == MonomialOrder::Lex) return {key.begin(), key.end()};
  if (key.empty()) return {};
  if (order == MonomialOrder::GrLex) return {key.begin() + 1, key.end()};
  Exponents e;
  e.reserve(key.size() - 1);
  for (std::size_t i = key.size(); i-- > 1;) e.push_back(~key[i]);
  return e;
}

// --- the generic road --------------------------------------------------------------------------------

GbPoly spoly(const GbPoly& f, const GbPoly& g, MonomialOrder order) {
  // Both inputs are scaled to have leading term w, the lcm, with coefficient 1, so the subtraction
  // cancels it. With f = 2x²y + 1 and g = 3xy² + x, w is x²y², the shifted forms are x²y² + y/2
  // and x²y² + x²/3, and the result is y/2 - x²/3. If either input is zero, the answer is zero in
  // f's variables.
  const GbTerm* lf = f.leading_term(order);
  const GbTerm* lg = g.leading_term(order);
  if (lf == nullptr || lg == nullptr) return GbPoly(f.n_vars());
  const Exponents w = exponent::lcm(lf->exp, lg->exp);
  auto shifted = [&](const GbPoly& p, const GbTerm& lead) {
    const std::size_t k = std::min(w.size(), lead.exp.size());
    Exponents m(k);
    for (std::size_t i = 0; i < k; ++i) m[i] = w[i] - lead.exp[i];
    const Rational inv = Rational(1, 1) / lead.coeff;
    std::vector<GbTerm> terms;
    for (const GbTerm& t : p.terms()) {
      Exponents e = t.exp;
      for (std::size_t i = 0; i < std::min(e.size(), m.size()); ++i) {
        const uint64_t s = static_cast<uint64_t>(e[i]) + m[i];
        if (s > kMaxExp) poly::exponent_overflow_panic();
        e[i] = static_cast<uint32_t>(s);
      }
      terms.push_back(GbTerm{std::move(e), t.coeff * inv});
    }
    // Term lists are stored by ascending exponent vector whatever `order` is; the leading term is
    // looked up under `order` separately.
    std::sort(terms.begin(), terms.end(), [](const GbTerm& a, const GbTerm& b) { return a.exp < b.exp; });
    return GbPolyAccess::adopt(p.n_vars(), std::move(terms));
  };
  return GbPoly::add(shifted(f, *lf), GbPoly::neg(shifted(g, *lg)));
}

// Keeps p equal to q + r modulo the list. Each pass either cancels the leading term of q with a
// multiple of a divisor or, when no divisor fits, moves that term to r, so no term of r is
// divisible by a leading monomial of the list. An empty list skips the search and returns p's
// terms unchanged.
GbResult<GbPoly> normal_form_generic(const GbPoly& p, std::span<const GbPoly> polys, MonomialOrder order) {
  GbPoly q = p;
  GbPoly r(p.n_vars());
  std::size_t last = 0;
  uint64_t steps = 0;
  const std::size_t k = polys.size();
  while (!q.is_zero()) {
    if ((++steps & 63) == 0) {
      if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
    }
    // Copied, not referenced, because q is replaced below while the term is still in use.
    const GbTerm lead = *q.leading_term(order);
    const uint32_t d = order.graded() ? degree32(lead.exp) : 0;
    bool reduced = false;
    for (std::size_t s = 0; s < k && !reduced; ++s) {
      // The search starts at the divisor that worked last and wraps round. The result can depend
      // on this order when the list is not a Gröbner basis.
      const std::size_t idx = (s + last) % k;
      const GbTerm* lg = polys[idx].leading_term(order);
      if (lg == nullptr) continue;
      // A divisor of a monomial can't have a greater total degree, so this skips the slot-by-slot
      // test.
      if (order.graded() && degree32(lg->exp) > d) continue;
      if (lg->exp.size() != lead.exp.size() || !exponent::divides(lg->exp, lead.exp)) continue;
      Exponents m(lead.exp.size());
      for (std::size_t i = 0; i < m.size(); ++i) m[i] = lead.exp[i] - lg->exp[i];
      // For a lead 3x²y and a divisor 2xy + 1, m is x and c is 3/2; adding -3x²y - (3/2)x cancels
      // the lead and leaves only smaller terms.
      const Rational c = lead.coeff / lg->coeff;
      std::vector<GbTerm> terms;
      for (const GbTerm& t : polys[idx].terms()) {
        terms.push_back(GbTerm{exponent::mul_monomials(t.exp, m), -(c * t.coeff)});
        if (terms.back().exp.size() < t.exp.size())
          terms.back().exp.insert(terms.back().exp.end(), t.exp.begin() + static_cast<long>(m.size()), t.exp.end());
      }
      std::sort(terms.begin(), terms.end(), [](const GbTerm& a, const GbTerm& b) { return a.exp < b.exp; });
      q = GbPoly::add(q, GbPolyAccess::adopt(polys[idx].n_vars(), std::move(terms)));
      last = idx;
      reduced = true;
    }
    if (!reduced) {
      r = GbPoly::add(r, GbPoly::monomial(lead.exp, lead.coeff));
      q = GbPoly::add(q, GbPoly::monomial(lead.exp, -lead.coeff));
    }
  }
  return r;
}

// --- Reducer -----------------------------------------------------------------------------------

struct Reducer::State {
  MonomialOrder order;
  bool fraction_free = true;
  // The list as given, from which the packed elements can be rebuilt at any time. elems[i] is the
  // packed form of originals[i], or null when that polynomial is zero or the list mixes variable
  // counts.
  std::vector<GbPoly> originals;
  std::size_t n = 0;
  bool uniform = true;  // every element has n variables
  uint32_t bits = 8;
  engine::Layout L;
  std::vector<std::unique_ptr<engine::Poly>> elems;

  void prepare(std::size_t i) {
    const GbPoly& p = originals[i];
    if (p.is_zero() || !uniform) {
      elems[i].reset();
      return;
    }
    elems[i] = std::make_unique<engine::Poly>(engine::from_gbpoly(L, p));
  }
  void check_shape() {
    uniform = true;
    n = originals.empty() ? 0 : originals[0].n_vars();
    for (const GbPoly& p : originals)
      if (p.n_vars() != n) uniform = false;
  }
  uint64_t max_degree() const {
    uint64_t d = 0;
    for (const GbPoly& p : originals) d = std::max<uint64_t>(d, GbPoly::total_degree(p));
    return d;
  }
  // Rebuilds every element with fields of at least `min_bits` bits, wide
  // enough for twice the largest degree present.
  void relayout(uint32_t min_bits) {
    // Twice the largest degree plus a margin leaves room for the products a reduction forms: a
    // largest degree of 10 asks for fields that hold 28.
    bits = std::max(min_bits, engine::Layout::bits_for_degree(2 * max_degree() + 8));
    for (;;) {
      try {
        L = engine::Layout(order, static_cast<uint32_t>(n), bits);
        // Elements packed under another layout can't be read with the new one, so all of them are
        // dropped and packed again, also after a failed attempt that got only part of the way.
        elems.clear();
        elems.resize(originals.size());
        for (std::size_t i = 0; i < originals.size(); ++i) prepare(i);
        return;
      } catch (const engine::NeedWiderLayout&) {
        bits *= 2;
      }
    }
  }
  void widen() { relayout(bits * 2); }
  // The pointers are borrowed from elems and end with the next relayout. Zero elements stay in the
  // list as null so that `skip` and the other indices still match originals.
  engine::Divisors divisors(std::optional<std::size_t> skip) const {
    engine::Divisors d;
    d.polys.reserve(elems.size());
    for (const auto& e : elems) d.polys.push_back(e.get());
    d.skip = skip ? static_cast<int>(*skip) : -1;
    return d;
  }
  std::vector<GbPoly> others(std::optional<std::size_t> skip) const {
    std::vector<GbPoly> out;
    for (std::size_t i = 0; i < originals.size(); ++i)
      if (!skip || i != *skip) out.push_back(originals[i]);
    return out;
  }
};

Reducer::Reducer(std::unique_ptr<State> s) : s_(std::move(s)) {}
Reducer::Reducer(Reducer&&) noexcept = default;
Reducer& Reducer::operator=(Reducer&&) noexcept = default;
Reducer::~Reducer() = default;

Reducer Reducer::new_fraction_free(std::span<const GbPoly> polys, MonomialOrder order) {
  auto s = std::make_unique<State>();
  s->order = order;
  s->fraction_free = true;
  s->originals.assign(polys.begin(), polys.end());
  s->check_shape();
  s->relayout(8);
  return Reducer(std::move(s));
}

Reducer Reducer::new_rational(std::span<const GbPoly> polys, MonomialOrder order) {
  Reducer r = new_fraction_free(polys, order);
  // The elements are packed just as for the fraction-free kind; the flag only makes
  // normal_form_fraction_free answer the exact normal form.
  r.s_->fraction_free = false;
  return r;
}

MonomialOrder Reducer::order() const noexcept { return s_->order; }
bool Reducer::fraction_free() const noexcept { return s_->fraction_free; }
std::size_t Reducer::size() const noexcept { return s_->originals.size(); }

void Reducer::push(const GbPoly& p) {
  s_->originals.push_back(p);
  s_->elems.emplace_back();
  const bool was_uniform = s_->uniform;
  s_->check_shape();
  if (!s_->uniform) {
    // The first element with a different variable count makes the packed road unusable, and this
    // rebuild sets every packed element to null. Later pushes to a mixed list need nothing, since
    // their slot is already null.
    if (was_uniform) s_->relayout(s_->bits);
    return;
  }
  if (s_->originals.size() == 1) {
    // The first element fixes the variable count, so the layout has to be made anew before
    // anything can be packed.
    s_->relayout(8);
    return;
  }
  try {
    s_->prepare(s_->originals.size() - 1);
  } catch (const engine::NeedWiderLayout&) {
    s_->widen();
  }
}

void Reducer::replace(std::size_t i, const GbPoly& p) {
  if (i >= s_->originals.size()) panic("Reducer::replace: element index past the end");
  s_->originals[i] = p;
  const bool was_uniform = s_->uniform;
  s_->check_shape();
  // Replacing the odd element can make a mixed list uniform again, and then every element needs
  // packing, not just this one.
  if (s_->uniform != was_uniform || !s_->uniform) {
    s_->relayout(s_->bits);
    return;
  }
  try {
    s_->prepare(i);
  } catch (const engine::NeedWiderLayout&) {
    s_->widen();
  }
}

void Reducer::remove(std::size_t i) {
  if (i >= s_->originals.size()) panic("Reducer::remove: element index past the end");
  s_->originals.erase(s_->originals.begin() + static_cast<long>(i));
  // Erased from both vectors to keep their indices in step; the elements after i move down by one,
  // so indices held by a caller shift too.
  s_->elems.erase(s_->elems.begin() + static_cast<long>(i));
  const bool was_uniform = s_->uniform;
  s_->check_shape();
  if (s_->uniform != was_uniform) s_->relayout(s_->bits);
}

// Tries each element once, from `start` and wrapping round, and returns the index in the full
// list, with `skip` still counted. Zero elements have no leading term and are passed over.
std::optional<std::size_t> Reducer::find_divisor(std::span<const uint32_t> e, std::size_t start,
                                                 std::optional<std::size_t> skip) const {
  const std::size_t k = s_->originals.size();
  for (std::size_t step = 0; step < k; ++step) {
    const std::size_t i = (start + step) % k;
    if (skip && i == *skip) continue;
    const GbTerm* lt = s_->originals[i].leading_term(s_->order);
    if (lt == nullptr) continue;
    if (s_->order.graded() && degree32(lt->exp) > degree32(e)) continue;
    if (exponent::divides(lt->exp, e)) return i;
  }
  return std::nullopt;
}

namespace {

enum class Answer : uint8_t { Exact, Primitive };

// The remainder r of a reduction as a GbPoly: primitive, or divided by
// `divisor` (r / divisor is the exact normal form).
GbPoly finish(const engine::Layout& L, engine::ReduceResult& r, Answer answer, const Rational& divisor) {
  if (answer == Answer::Primitive) {
    engine::make_primitive(r.remainder);
    return engine::to_gbpoly(L, r.remainder);
  }
  GbPoly g = engine::to_gbpoly(L, r.remainder);
  const Rational inv = Rational(1, 1) / divisor;
  std::vector<GbTerm>& terms = GbPolyAccess::terms(g);
  for (GbTerm& t : terms) t.coeff *= inv;
  return g;
}

}  // namespace

namespace {
GbResult<GbPoly> reduce_poly(Reducer::State& s, const GbPoly& p, std::optional<std::size_t> skip, Answer answer);
}

GbResult<GbPoly> Reducer::normal_form(const GbPoly& p, std::optional<std::size_t> skip) const {
  return reduce_poly(*s_, p, skip, Answer::Exact);
}

GbResult<GbPoly> Reducer::normal_form_fraction_free(const GbPoly& p, std::optional<std::size_t> skip) const {
  // The primitive answer is a nonzero rational multiple of the exact normal form, which is enough
  // for a zero test and spares the division of every coefficient.
  return reduce_poly(*s_, p, skip, s_->fraction_free ? Answer::Primitive : Answer::Exact);
}

namespace {
// Although reached from const methods, this may rebuild the layout and the packed elements of the
// state.
GbResult<GbPoly> reduce_poly(Reducer::State& s, const GbPoly& p, std::optional<std::size_t> skip, Answer answer) {
  if (p.is_zero()) return GbPoly(p.n_vars());
  // The packed layout serves a single variable count, so a mixed list, or a p that differs from
  // the list, takes the generic road.
  if (!s.uniform || (!s.originals.empty() && p.n_vars() != s.n)) {
    const std::vector<GbPoly> others = s.others(skip);
    auto r = normal_form_generic(p, others, s.order);
    if (!r || answer == Answer::Exact || r->is_zero()) return r;
    engine::Layout L(s.order, static_cast<uint32_t>(r->n_vars()), 64);
    // The generic road gives the exact normal form; the trip through the packed form, with its
    // scale not asked for, turns it into the fraction-free kind of answer.
    engine::Poly q = engine::from_gbpoly(L, *r);
    return engine::to_gbpoly(L, q);
  }
  // An empty list has no variable count of its own and takes p's, so that p can be packed and
  // returned with nothing to divide by.
  if (s.originals.empty()) s.n = p.n_vars();
  for (;;) {
    try {
      if (s.L.n != s.n || s.elems.size() != s.originals.size()) s.relayout(s.bits);
      // p may be of higher degree than the list the layout was made for, so the fields are widened
      // before packing if it would use more than half their range.
      if (GbPoly::total_degree(p) > s.L.deg_limit / 2) {
        s.relayout(engine::Layout::bits_for_degree(2 * static_cast<uint64_t>(GbPoly::total_degree(p)) + 8));
      }
      Rational scale;
      engine::Poly input = engine::from_gbpoly(s.L, p, &scale);
      std::vector<engine::InputChain> chains;
      chains.push_back(engine::InputChain{&input, {}, Integer(-1), 0});
      engine::ReduceResult r = engine::reduce(s.L, std::move(chains), s.divisors(skip));
      if (r.stopped) return std::unexpected(*r.stopped);
      // The remainder carries two factors, the one from packing p with integer coefficients and
      // the one gathered during the reduction; dividing by their product undoes both.
      return finish(s.L, r, answer, Rational(r.scale) * scale);
    } catch (const engine::NeedWiderLayout&) {
      // The input and the divisor pointers belong to the old layout, so the loop starts again from
      // p instead of resuming.
      s.widen();
    }
  }
}
}  // namespace

GbResult<GbPoly> reduce(const GbPoly& p, std::span<const GbPoly> polys, MonomialOrder order) {
  // Packs the whole list for one reduction; to reduce many polynomials by the same list, keep a
  // Reducer.
  return Reducer::new_rational(polys, order).normal_form(p);
}

}  // namespace tessaryn::groebner
