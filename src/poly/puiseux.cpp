/*
 * Expands the branches y(x) of a polynomial equation F(x, y) = 0 over Q as series in rational
 * powers of x, by Newton polygons. expand_branches finds the starting heights as the rational
 * roots of F(0, y), moves each to y = 0 and calls newton_step. The recursion in step then takes a
 * polygon edge, finds the rational roots of its characteristic polynomial, substitutes each one
 * and continues on the result. Factors without rational roots are recorded as left out instead of
 * being followed. Inside the recursion a budget refusal travels as the exception Stop, which
 * newton_step turns back into an error value.
 */
#include "poly/puiseux.h"

#include <algorithm>
#include <limits>

#include "base/panic.h"
#include "flint/poly.h"
#include "kernel/binomial.h"
#include "poly/ratunipoly.h"
#include "poly/unipoly.h"

namespace tessaryn::puiseux {

namespace {

// A path that goes deeper than this ends as an inexact branch, which bounds the recursion whatever
// the order asked for.
constexpr uint32_t kMaxDepth = 64;

// A budget refusal met inside the recursion; caught by the entry points.
struct Stop {
  budget::BudgetError error;
};

// Throwing lets step and substitute return plain values; code that calls them has to run under a
// handler for Stop.
void poll() {
  if (budget::CheckResult s = budget::poll(); !s) throw Stop{s.error()};
}

Integer lcm_of_denominators(const std::vector<Rational>& c) {
  Integer L(1);
  for (const Rational& x : c)
    if (!x.is_zero()) mpz_lcm(L.get(), L.get(), x.den_ptr());
  return L;
}

// Multiplies by the common denominator, which keeps the roots: 1/2, 0, 2/3 has L = 6 and becomes
// 3, 0, 4. Zero coefficients keep their place, so an index is still a power.
std::vector<Integer> cleared(const std::vector<Rational>& c) {
  const Integer L = lcm_of_denominators(c);
  std::vector<Integer> out(c.size());
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c[i].is_zero()) continue;
    mpz_divexact(out[i].get(), L.get(), c[i].den_ptr());
    mpz_mul(out[i].get(), out[i].get(), c[i].num_ptr());
  }
  return out;
}

// The position key of divisor d in divisors(n): small divisors (d^2 <= n)
// come as d, large ones right after their cofactor.
std::pair<Integer, int> divisor_key(const Integer& d, const Integer& n_abs) {
  // d must divide n. For n = 12 the keys sort the divisors as 1, 12, 2, 6, 3, 4, the order in
  // which divisors() lists them.
  if (n_abs <= Integer(1)) return {Integer(1), 0};
  Integer q;
  mpz_divexact(q.get(), n_abs.get(), d.get());
  if (d <= q) return {d, 0};
  return {q, 1};
}

// The roots and the other irreducible factors of a polynomial over Q.
struct RootSplit {
  bool zero_root = false;
  std::vector<Rational> roots;                                   // non-zero, in test order
  std::vector<std::pair<std::vector<Rational>, uint32_t>> others;  // monic, degree >= 2
};

// The split, or the budget's refusal that stopped the factorisation.
std::expected<RootSplit, budget::BudgetError> split_roots(std::vector<Rational> c) {
  RootSplit out;
  while (!c.empty() && c.back().is_zero()) c.pop_back();
  // The zero polynomial answers an empty split, without even a zero root.
  if (c.empty()) return out;
  std::size_t h = 0;
  while (h < c.size() && c[h].is_zero()) ++h;
  // The power of the variable is taken out and noted as the root 0. What remains has a non-zero
  // constant term, so k0 below is non-zero and can be divided by a numerator.
  out.zero_root = h > 0;
  c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(h));
  if (c.size() < 2) return out;
  const std::vector<Integer> k = cleared(c);
  auto factored = poly::factor_raw_or_stop(flint::FlintPoly::from_integers(k));
  if (!factored) return std::unexpected(factored.error());
  // The polynomial is non-zero at this point, so a missing factorization is an internal error and
  // no property of the input.
  if (!*factored) panic("Puiseux: factorisation of a non-zero polynomial failed");
  const std::optional<poly::IntFactorization>& fac = *factored;
  const Integer k0 = k.front().abs(), km = k.back().abs();
  struct Keyed {
    std::pair<Integer, int> p, q;
    int sign;
    Rational r;
  };
  std::vector<Keyed> keyed;
  for (const auto& [f, m] : fac->factors) {
    if (f.degree() == 1) {
      // f = a x + b with a > 0: the root -b/a.
      const Integer a = f.coeff(1), b = f.coeff(0);
      Rational r(-b, a);
      const Integer u = r.num().abs(), v = r.den();
      // By the rational root theorem the numerator divides k0 and the denominator divides km, as
      // divisor_key requires. The multiplicity is not kept: a repeated root is listed once, and
      // the polynomial after substitution still carries the repetition.
      keyed.push_back({divisor_key(u, k0), divisor_key(v, km), r.sign() > 0 ? 0 : 1, std::move(r)});
    } else if (f.degree() >= 2) {
      std::vector<Rational> q;
      for (Integer& x : f.to_integers()) q.emplace_back(x);
      Rational inv;
      mpq_inv(inv.get(), q.back().get());
      for (Rational& x : q) x *= inv;
      out.others.emplace_back(std::move(q), m);
    }
  }
  // Orders by numerator, then denominator, then positive before negative, so the roots come out in
  // the same order whatever order the factors arrive in. With k0 = 6 and km = 1, the roots -3 and
  // 2 come as 2, -3.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.p != b.p) return a.p < b.p;
    if (a.q != b.q) return a.q < b.q;
    return a.sign < b.sign;
  });
  for (Keyed& x : keyed) out.roots.push_back(std::move(x.r));
  return out;
}

// Keeps the rule that no stored coefficient is zero: a sum that cancels is erased. newton_polygon
// reads every key as a point, so a zero entry left behind could bend the polygon.
void add_to(PuiseuxPoly& F, Key k, const Rational& v) {
  if (v.is_zero()) return;
  auto [it, inserted] = F.try_emplace(std::move(k), v);
  if (!inserted) {
    it->second += v;
    if (it->second.is_zero()) F.erase(it);
  }
}

Integer binomial(uint32_t n, uint32_t k) { return binomial_coefficient(n, k); }

// c^e for small e.
Rational rpow(const Rational& c, uint32_t e) {
  // Numerator and denominator are coprime and stay so when raised separately, so no reduction is
  // needed. The power 0 gives 1 even for c = 0, which substitute relies on.
  Rational r(1, 1);
  mpz_pow_ui(mpq_numref(r.get()), c.num_ptr(), e);
  mpz_pow_ui(mpq_denref(r.get()), c.den_ptr(), e);
  return r;
}

// F(x, x^shift (c + y)) with shift = gamma, or F(x, y + c) for shift 0.
PuiseuxPoly substitute(const PuiseuxPoly& F, const Rational* gamma, const Rational& c) {
  PuiseuxPoly out;
  for (const auto& [key, q] : F) {
    poll();
    const uint32_t b = key.y;
    Rational x = key.x;
    // The exponent shift uses the original power b, because x^(gamma b) multiplies the whole
    // expansion of (c + y)^b.
    if (gamma != nullptr) x += *gamma * Rational(static_cast<long>(b), 1);
    for (uint32_t i = 0; i <= b; ++i) {
      // For c = 0 only the term y^b survives, so the others are skipped.
      if (c.is_zero() && i != b) continue;
      Rational v = q * Rational(binomial(b, i)) * rpow(c, b - i);
      add_to(out, Key{x, i}, v);
    }
  }
  return out;
}

// State of the current path, shared by all levels of step; each level puts prefix and offset back
// after its recursive call, so that sibling roots start from the same path.
struct Context {
  std::vector<LeftOut>* left_out = nullptr;
  std::vector<SeriesTerm> prefix;  // terms of the path so far, exponents relative to the entry
  Rational offset;                 // sum of the exponent steps along the path
};

// Collects the coefficients on the edge by their power of y. For y^2 - x the edge holds both terms
// and gives c^2 - 1, whose roots 1 and -1 lead to the branches x^(1/2) and -x^(1/2).
std::vector<Rational> characteristic(const PuiseuxPoly& F, const NewtonEdge& edge) {
  std::map<uint32_t, Rational> m;
  for (const Key& k : edge.keys) m[k.y] += F.at(k);
  return dense_from_map(m);
}

// The least common multiple of the exponents' denominators: 1/2 and 2/3 give 6, no terms give 1. A
// value past 64 bits is answered as the largest uint64_t.
uint64_t ramification_of(const std::vector<SeriesTerm>& terms) {
  uint64_t l = 1;
  for (const auto& [e, c] : terms) {
    Integer den = e.den();
    Integer L(static_cast<unsigned long>(l));
    mpz_lcm(L.get(), L.get(), den.get());
    if (!L.fits_u64()) return std::numeric_limits<uint64_t>::max();
    l = L.to_u64();
  }
  return l;
}

// R is the order still to be covered, counted from the current substitution and not from the
// entry. Each returned branch holds terms relative to this level, and the caller shifts them.
std::vector<PartialBranch> step(PuiseuxPoly F, const Rational& R, uint32_t depth, Context& ctx) {
  poll();
  for (auto it = F.begin(); it != F.end();) it = it->second.is_zero() ? F.erase(it) : std::next(it);
  // Nothing is left of the equation, so y = 0 solves it and the path ends exactly.
  if (F.empty()) return {PartialBranch{{}, true}};
  if (depth > kMaxDepth) return {PartialBranch{{}, false}};
  std::vector<PartialBranch> out;
  uint32_t d = std::numeric_limits<uint32_t>::max();
  for (const auto& [k, v] : F) d = std::min(d, k.y);
  // y^d divides F, so y = 0 is an exact solution here; it is recorded once whatever d is. Dividing
  // it out lets the polygon show the remaining branches: 2y + y^2 gives the exact branch and
  // leaves 2 + y, which has no edge.
  if (d > 0) {
    out.push_back(PartialBranch{{}, true});
    PuiseuxPoly G;
    for (auto& [k, v] : F) G.emplace(Key{k.x, k.y - d}, v);
    F = std::move(G);
  }
  std::vector<Key> keys;
  keys.reserve(F.size());
  for (const auto& [k, v] : F) keys.push_back(k);
  for (const NewtonEdge& edge : newton_polygon(keys)) {
    std::expected<RootSplit, budget::BudgetError> split = split_roots(characteristic(F, edge));
    if (!split) throw Stop{split.error()};
    if (ctx.left_out != nullptr) {
      // The recorded exponent is absolute: the path's offset plus this edge's slope.
      for (auto& [factor, m] : split->others)
        ctx.left_out->push_back(LeftOut{ctx.prefix, ctx.offset + edge.slope, factor, m});
    }
    const Rational Rn = R - edge.slope;
    for (const Rational& c : split->roots) {
      // The term c x^slope already reaches the order, so it is kept and the branch ends inexact;
      // expand_branches later drops such a term.
      if (Rn.sign() <= 0) {
        out.push_back(PartialBranch{{{edge.slope, c}}, false});
        continue;
      }
      // Replaces y by x^slope (c + y), so the new y is the correction to c. For y^2 - x with slope
      // 1/2 and c = 1 this gives x(2y + y^2), and the common x is divided off.
      const PuiseuxPoly G = substitute_branch(F, edge.slope, c);
      ctx.prefix.emplace_back(ctx.offset + edge.slope, c);
      const Rational saved = ctx.offset;
      ctx.offset += edge.slope;
      std::vector<PartialBranch> sub = step(G, Rn, depth + 1, ctx);
      ctx.offset = saved;
      ctx.prefix.pop_back();
      for (PartialBranch& b : sub) {
        PartialBranch nb;
        nb.exact = b.exact;
        nb.terms.reserve(b.terms.size() + 1);
        nb.terms.emplace_back(edge.slope, c);
        // The correction is multiplied by x^slope, so its exponents move up by the slope: x^1
        // found below an edge of slope 1/2 becomes x^(3/2).
        for (auto& [e, k] : b.terms) nb.terms.emplace_back(edge.slope + e, std::move(k));
        out.push_back(std::move(nb));
      }
    }
  }
  return out;
}

}  // namespace

// Powers missing from the map become zeros, so that {0: -1, 2: 1} gives -1, 0, 1.
std::vector<Rational> dense_from_map(const std::map<uint32_t, Rational>& m) {
  if (m.empty()) return {};
  std::vector<Rational> out(std::size_t{m.rbegin()->first} + 1);
  for (const auto& [i, v] : m) out[i] = v;
  return out;
}

// Divides by the lowest power of x, which leaves the branches unchanged and ensures that a
// non-zero F has a term with exponent 0 in x.
PuiseuxPoly normalize_x(PuiseuxPoly F) {
  if (F.empty()) return F;
  Rational m = F.begin()->first.x;  // keys are ordered by x first
  if (m.is_zero()) return F;
  PuiseuxPoly out;
  for (auto& [k, v] : F) out.emplace(Key{k.x - m, k.y}, std::move(v));
  return out;
}

PuiseuxPoly substitute_branch(const PuiseuxPoly& F, const Rational& gamma, const Rational& c) {
  return normalize_x(substitute(F, &gamma, c));
}

PuiseuxPoly translate_y(const PuiseuxPoly& F, const Rational& c) {
  if (c.is_zero()) return F;
  return substitute(F, nullptr, c);
}

std::vector<NewtonEdge> newton_polygon(const std::vector<Key>& keys) {
  // The lowest point in every column b.
  std::map<uint32_t, Rational> lowest;
  for (const Key& k : keys) {
    auto [it, inserted] = lowest.try_emplace(k.y, k.x);
    if (!inserted && k.x < it->second) it->second = k.x;
  }
  // An edge needs two different powers of y.
  if (lowest.size() < 2) return {};
  struct Pt {
    Rational b, a;
  };
  std::vector<Pt> hull;
  for (const auto& [b, a] : lowest) {
    Pt P{Rational(static_cast<long>(b), 1), a};
    while (hull.size() >= 2) {
      const Pt& S = hull[hull.size() - 2];
      const Pt& T = hull.back();
      // A positive cross product is a strict left turn, which the lower hull keeps. Points on a
      // straight line are dropped here as well and come back in the key scan below.
      const Rational cross = (T.b - S.b) * (P.a - T.a) - (P.b - T.b) * (T.a - S.a);
      if (cross.sign() > 0) break;
      hull.pop_back();
    }
    hull.push_back(std::move(P));
  }
  std::vector<NewtonEdge> edges;
  for (std::size_t i = 0; i + 1 < hull.size(); ++i) {
    const Rational gamma = (hull[i].a - hull[i + 1].a) / (hull[i + 1].b - hull[i].b);
    // Only a positive gamma describes a branch y ~ c x^gamma that vanishes at x = 0. Edges that
    // are level or rise with b are passed over.
    if (gamma.sign() <= 0) continue;
    const Rational value = hull[i].a + hull[i].b * gamma;
    NewtonEdge e{gamma, {}};
    // Gathers every key on the line x + gamma y = value, inner points included, since the
    // characteristic polynomial needs all of them. For y^2 - x^3, gamma is 3/2 and both terms have
    // the value 3.
    for (const Key& k : keys)
      if (k.x + Rational(static_cast<long>(k.y), 1) * gamma == value) e.keys.push_back(k);
    std::sort(e.keys.begin(), e.keys.end());
    edges.push_back(std::move(e));
  }
  return edges;
}

// Lists each distinct root once, with zero first if it is one.
std::expected<std::vector<Rational>, budget::BudgetError> rational_roots(const std::vector<Rational>& coeffs) {
  std::expected<RootSplit, budget::BudgetError> s = split_roots(coeffs);
  if (!s) return std::unexpected(std::move(s.error()));
  std::vector<Rational> out;
  if (s->zero_root) out.emplace_back();
  for (Rational& r : s->roots) out.push_back(std::move(r));
  return out;
}

std::expected<std::optional<std::vector<Integer>>, budget::BudgetError> divisors(const Integer& n) {
  using Divisors = std::optional<std::vector<Integer>>;
  const Integer a = n.abs();
  if (a <= Integer(1)) return Divisors(std::vector<Integer>{Integer(1)});
  Integer root;
  mpz_sqrt(root.get(), a.get());
  // The trial division runs up to the square root, so a root of more than 32 bits answers nothing
  // instead of starting the loop.
  if (root.bit_length() > 32) return Divisors();
  const uint64_t limit = root.to_u64();
  std::vector<Integer> small, out;
  Integer q;
  for (uint64_t d = 1; d <= limit; ++d) {
    if ((d & 0xFFF) == 0)
      if (auto polled = budget::poll(); !polled) return std::unexpected(polled.error());
    if (mpz_divisible_ui_p(a.get(), d) == 0) continue;
    out.emplace_back(static_cast<unsigned long>(d));
    mpz_divexact_ui(q.get(), a.get(), d);
    // Each divisor is followed by its cofactor, and a square root is not listed twice: 9 gives 1,
    // 9, 3. divisor_key mirrors this order, so the two have to change together.
    if (!(q == Integer(static_cast<unsigned long>(d)))) out.push_back(q);
  }
  return Divisors(std::move(out));
}

std::expected<std::vector<PartialBranch>, budget::BudgetError> newton_step(const PuiseuxPoly& F, const Rational& R,
                                                                           uint32_t depth,
                                                                           std::vector<LeftOut>* left_out) {
  // Each call starts with an empty path, so left-out entries are relative to the F given here.
  // After a Stop the context is simply discarded.
  Context ctx;
  ctx.left_out = left_out;
  try {
    return step(F, R, depth, ctx);
  } catch (const Stop& s) {
    return std::unexpected(s.error);
  }
}

std::expected<Expansion, budget::BudgetError> expand_branches(const std::vector<PuiseuxTerm>& terms, uint32_t order) {
  Expansion out;
  PuiseuxPoly F;
  for (const PuiseuxTerm& t : terms) add_to(F, Key{Rational(static_cast<long>(t.x_exp), 1), t.y_exp}, t.coeff);
  if (F.empty()) return out;
  // Without this a common power of x would make F(0, y) vanish, and no starting height would be
  // found.
  F = normalize_x(std::move(F));
  std::map<uint32_t, Rational> base;
  for (const auto& [k, v] : F)
    if (k.x.is_zero()) base[k.y] += v;
  const Rational N(static_cast<long>(order), 1);
  try {
    std::expected<RootSplit, budget::BudgetError> split = split_roots(dense_from_map(base));
    if (!split) throw Stop{split.error()};
    // These factors have no rational starting height, so they are left out with an empty prefix
    // and exponent 0.
    for (auto& [factor, m] : split->others) out.left_out.push_back(LeftOut{{}, Rational(), factor, m});
    std::vector<Rational> heights;
    if (split->zero_root) heights.emplace_back();
    for (Rational& r : split->roots) heights.push_back(std::move(r));
    for (const Rational& y0 : heights) {
      // Moves the height y0 to 0, because newton_step finds only branches that vanish at x = 0.
      // The translation polls the budget and can throw Stop, so it belongs inside this try.
      const PuiseuxPoly F1 = translate_y(F, y0);
      // Marks where this height's entries begin, so that y0 is put only before their prefixes and
      // not before those of earlier heights.
      const std::size_t first_left_out = out.left_out.size();
      auto steps = newton_step(F1, N, 0, &out.left_out);
      if (!steps) return std::unexpected(steps.error());
      // The step's left-out branches start after the starting height.
      if (!y0.is_zero())
        for (std::size_t i = first_left_out; i < out.left_out.size(); ++i)
          out.left_out[i].prefix.insert(out.left_out[i].prefix.begin(), SeriesTerm{Rational(), y0});
      for (PartialBranch& b : *steps) {
        PuiseuxBranch pb;
        if (!y0.is_zero()) pb.terms.emplace_back(Rational(), y0);
        for (auto& t : b.terms) pb.terms.push_back(std::move(t));
        // An inexact branch is known only below the order N, so terms from N on are removed; the
        // remainder order set below states that bound.
        if (!b.exact)
          std::erase_if(pb.terms, [&](const SeriesTerm& t) { return t.first >= N; });
        std::stable_sort(pb.terms.begin(), pb.terms.end(),
                         [](const SeriesTerm& a, const SeriesTerm& c) { return a.first < c.first; });
        pb.ramification = ramification_of(pb.terms);
        if (!b.exact) pb.remainder_order = N;
        out.branches.push_back(std::move(pb));
      }
    }
  } catch (const Stop& s) {
    return std::unexpected(s.error);
  }
  return out;
}

// Powers of the variable itself are stripped first and not reported; a constant or zero polynomial
// gives an empty list. Multiplicities are not passed on.
std::vector<MonicFactor> monic_irreducible_factors(const std::vector<Rational>& coeffs) {
  std::vector<Rational> c = coeffs;
  while (!c.empty() && c.back().is_zero()) c.pop_back();
  std::size_t h = 0;
  while (h < c.size() && c[h].is_zero()) ++h;
  c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(h));
  if (c.size() < 2) return {};
  qgcd::Factorization fac = qgcd::factor(c);
  std::vector<MonicFactor> out;
  for (auto& [f, m] : fac.factors) {
    // The degree has to be read before f is moved into the result.
    const int64_t degree = qgcd::degree(f);
    out.push_back(MonicFactor{std::move(f), degree});
  }
  return out;
}

}  // namespace tessaryn::puiseux
