// The ring of generators: atoms of the integrand, the exponent lattice of the
// exponentials, the logarithm independence test, the derivation, and the
// conversion of expressions into ring elements.
#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "diff/diff.h"
#include "integrate/risch_norman/internal.h"
#include "kernel/id_hash.h"
#include "simplify/engine.h"
#include "kernel/walk.h"

namespace tessaryn::norman {
namespace {

// log_nodes[i] is the node log(log_args[i]): the two lists grow together, and build_ring maps a
// logarithm variable back to its argument by that shared index.
struct Atoms {
  std::vector<ExprId> exp_args;
  std::vector<ExprId> log_nodes;
  std::vector<ExprId> log_args;
};

template <typename V>
bool contains(const V& v, ExprId id) {
  return std::find(v.begin(), v.end(), id) != v.end();
}

std::string symbol_name(ExprId id, const ExprPool& pool) {
  auto n = pool.symbol_name(id);
  return n ? *n : std::string("?");
}

// The first pass over g: exponential arguments, logarithm nodes and their
// arguments, each after everything inside it.
std::optional<NormanDecline> collect_atoms(ExprId e, ExprId var, const ExprPool& pool, Atoms& out,
                                           std::uint32_t depth, std::vector<ExprId>& done) {
  if (depth > kMaxDepth) return NormanDecline::size_cap("expression nesting depth");
  // A node counts as done only after its whole subtree was accepted, so a subexpression shared by
  // several parents is walked once and its atoms are not collected again.
  if (contains(done, e)) return std::nullopt;
  const ExprData& n = pool.node(e);
  auto outside = [](std::string t) { return NormanDecline::outside(t + " is outside the exp/log ring"); };
  switch (n.kind()) {
    case Kind::Integer:
    case Kind::Rational:
      break;
    case Kind::Symbol:
      if (e != var) return outside(fmt::format("free symbol `{}`", symbol_name(e, pool)));
      break;
    case Kind::Float:
      return outside("floating-point literal");
    case Kind::Add:
    case Kind::Mul:
      for (ExprId c : n.args())
        if (auto d = collect_atoms(c, var, pool, out, depth + 1, done)) return d;
      break;
    case Kind::Pow:
      // Only the base is walked below; the exponent has to be an Integer node, so x^(1/2) and 2^x
      // are both declined here.
      if (pool.kind(n.exp()) != Kind::Integer)
        return NormanDecline::outside("non-integer exponent (radical or symbolic power)");
      if (auto d = collect_atoms(n.base(), var, pool, out, depth + 1, done)) return d;
      break;
    case Kind::Func: {
      const std::string_view name = n.name();
      if (name == "exp" && n.args().size() == 1) {
        // The argument goes first, so inner atoms precede outer ones: for exp(x·log(x)), log(x)
        // enters log_nodes before x·log(x) enters exp_args.
        if (auto d = collect_atoms(n.args()[0], var, pool, out, depth + 1, done)) return d;
        if (!contains(out.exp_args, n.args()[0])) out.exp_args.push_back(n.args()[0]);
      } else if (name == "log" && n.args().size() == 1) {
        if (auto d = collect_atoms(n.args()[0], var, pool, out, depth + 1, done)) return d;
        if (!contains(out.log_nodes, e)) {
          out.log_nodes.push_back(e);
          out.log_args.push_back(n.args()[0]);
        }
      } else {
        return outside(fmt::format("`{}`", name));
      }
      break;
    }
    default:
      return outside("non-algebraic node");
  }
  done.push_back(e);
  return std::nullopt;
}

// u as (atom, coefficient) pairs; the atom "one" is the Integer 1.
std::optional<std::vector<std::pair<ExprId, Rational>>> linear_form(ExprId u, ExprPool& pool) {
  // A sum is split into its terms and anything else is a single term. For 3x/2 + 2x·log(x) + 5 the
  // result is (x, 3/2), (x·log(x), 2), (one, 5): a product of non-constants stays one atom.
  std::vector<ExprId> terms;
  if (pool.kind(u) == Kind::Add) terms.assign(pool.node(u).args().begin(), pool.node(u).args().end());
  else terms.push_back(u);
  std::vector<std::pair<ExprId, Rational>> out;
  const ExprId one = pool.integer_i32(1);
  for (ExprId t : terms) {
    std::vector<ExprId> factors;
    if (pool.kind(t) == Kind::Mul) factors.assign(pool.node(t).args().begin(), pool.node(t).args().end());
    else factors.push_back(t);
    // The numeric factors of a term multiply into its coefficient and the rest form the atom; a
    // term with no other factor belongs to the atom "one".
    Rational c(1, 1);
    std::vector<ExprId> kept;
    for (ExprId f : factors) {
      const Kind k = pool.kind(f);
      if (k == Kind::Float) return std::nullopt;
      if (k == Kind::Integer || k == Kind::Rational) c = c * *pool.as_rational(f);
      else kept.push_back(f);
    }
    const ExprId atom = kept.empty() ? one : kept.size() == 1 ? kept[0] : pool.mul(kept);
    // Terms over the same atom are merged, so each atom occurs at most once in the form and can be
    // given a single column of the lattice.
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == atom; });
    if (it != out.end()) it->second = it->second + c;
    else out.emplace_back(atom, c);
  }
  // Coefficients that cancelled are dropped. The form of 0 is therefore empty, and exp_to_ring
  // turns an empty form into the ring element 1.
  std::erase_if(out, [](const auto& p) { return p.second.is_zero(); });
  return out;
}

// Divides |a·b| by the gcd, so lcm(4, 6) is 24 / 2 = 12. The arguments are denominators here,
// hence nonzero.
Integer lcm(const Integer& a, const Integer& b) { return Integer(a * b).abs().floor_div(a.gcd(b)); }

Ok<RationalFunction> normalized(MultiPoly n, MultiPoly d) {
  auto r = RationalFunction::normalize(std::move(n), std::move(d));
  if (!r) return std::unexpected(arithmetic_decline(r.error()));
  return std::move(*r);
}

// The quotient test detects the overflow before multiplying, and the result then sticks at
// UINT64_MAX, which is above any size cap it is compared with.
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// The 64-bit words of the coefficients of p.
std::uint64_t coefficient_words(const MultiPoly& p) {
  std::uint64_t w = 0;
  for (const poly::Term& t : p.terms.view()) w += mpz_size(t.coeff.get());
  return w;
}

// An upper bound on the words of a·b: at most |a|·|b| terms, and at most the
// dense count over the degrees in each variable, each of at most the sum of
// the two average coefficient sizes (plus a word for the carries).
std::uint64_t product_words(const MultiPoly& a, const MultiPoly& b) {
  const std::uint64_t ta = a.terms.size(), tb = b.terms.size();
  // A polynomial without terms is zero; leaving here also keeps the two averages below from
  // dividing by zero.
  if (ta == 0 || tb == 0) return 0;
  std::uint64_t dense = 1;
  // For degrees 2 and 3 in a single variable the product has at most 2 + 3 + 1 = 6 distinct
  // powers, although 3 · 4 = 12 term pairs are multiplied.
  for (std::size_t i = 0; i < a.vars.size(); ++i)
    dense = sat_mul(dense, std::uint64_t{MultiPoly::degree_in(a, i)} + MultiPoly::degree_in(b, i) + 1);
  const std::uint64_t avg = coefficient_words(a) / ta + coefficient_words(b) / tb + 1;
  return sat_mul(std::min(sat_mul(ta, tb), dense), avg);
}

// The poll before combining a and b in the ring: one step, plus one per 64
// terms of the two operands (the work of the sum to come); a product is
// first admitted by size (a product of more than kMaxElementWords words is
// refused: FLINT cannot be polled inside it) and charged one step per 256
// words. A conversion walks the expression's nodes, so the poll bounds that
// walk as well as the arithmetic.
std::optional<NormanDecline> ring_poll(const RationalFunction& a, const RationalFunction& b, bool product) {
  // Integer division: operands with 200 terms in total are charged 1 + 3 = 4 steps, and even the
  // smallest operation costs one.
  std::uint64_t charge =
      1 + (a.numer.terms.size() + a.denom.terms.size() + b.numer.terms.size() + b.denom.terms.size()) / 64;
  if (product) {
    const std::uint64_t words = product_words(a.numer, b.numer) + product_words(a.denom, b.denom);
    // The size is checked before the steps are charged, so an oversized product is reported as a
    // SizeCap decline, the kind for which the driver tries the merged form of the integrand.
    if (words > kMaxElementWords) return NormanDecline::size_cap("ring element size");
    charge += words / 256;
  }
  if (auto s = budget::poll(charge); !s) return NormanDecline::stopped(s.error());
  return std::nullopt;
}

Ok<RationalFunction> ring_power(const RationalFunction& e, std::int64_t n) {
  // Both signs are bounded before anything else, which limits the loop below to 64 products and
  // makes the negation of n free of overflow.
  if (n > 64 || n < -64) return std::unexpected(NormanDecline::size_cap("exponent magnitude"));
  const std::vector<ExprId>& vars = e.numer.vars;
  RationalFunction base = e;
  if (n < 0) {
    // Zero has no inverse, so a negative power of it is declined. A zero exponent skips the loop
    // and gives 1 for every base.
    if (e.is_zero()) return std::unexpected(NormanDecline::ring_arithmetic());
    // A negative power inverts the base once and then multiplies: e^(-3) becomes three products of
    // denom/numer.
    auto inv = normalized(e.denom, e.numer);
    if (!inv) return inv;
    base = std::move(*inv);
    n = -n;
  }
  RationalFunction r{constant(vars, 1), constant(vars, 1)};
  // One factor is multiplied at a time, so that ring_poll sees the size of every intermediate
  // product and the budget can stop the power between two of them.
  for (std::int64_t k = 0; k < n; ++k) {
    if (auto d = ring_poll(r, base, true)) return std::unexpected(*d);
    auto m = RationalFunction::mul(std::move(r), base);
    if (!m) return std::unexpected(arithmetic_decline(m.error()));
    r = std::move(*m);
  }
  return r;
}

// Writes exp(u) as a product of powers of the exponential generators. The coordinates of u over
// the basis, scaled by delta, are reduced against the echelon rows, and each quotient is the power
// of that row's generator. With the generator exp(x/2), delta is 2 and the row is (1), so u = 3x/2
// has the coordinate 3 and gives the generator cubed.
Ok<RationalFunction> exp_to_ring(ExprId u, const Ring& ring, ExprPool& pool) {
  auto lf = linear_form(u, pool);
  if (!lf) return std::unexpected(NormanDecline::outside("exponential argument is not a ℚ-combination of atoms"));
  std::vector<Rational> coords(ring.basis.size());
  for (const auto& [atom, c] : *lf) {
    auto it = std::find(ring.basis.begin(), ring.basis.end(), atom);
    // The basis holds only atoms from the integrand's own exponentials, so an expression converted
    // later may bring one that has no column.
    if (it == ring.basis.end())
      return std::unexpected(NormanDecline::not_independent("exponential argument uses an atom outside the reduced basis"));
    coords[static_cast<std::size_t>(it - ring.basis.begin())] += c;
  }
  std::vector<Integer> v;
  for (const Rational& c : coords) {
    // Delta clears the denominators of the integrand's exponentials only: with delta 2 a
    // coefficient 1/3 becomes 2/3, which is no lattice point.
    const Rational s = c * Rational(ring.delta);
    if (!s.is_integer())
      return std::unexpected(NormanDecline::not_independent("exponential argument falls outside the reduced lattice"));
    v.push_back(s.num());
  }
  const std::vector<ExprId>& vars = ring.vars;
  RationalFunction r{constant(vars, 1), constant(vars, 1)};
  // The rows must be taken in order. Row k is zero to the left of its pivot, so subtracting it
  // leaves the pivot columns already cleared at zero.
  for (std::size_t k = 0; k < ring.rows.size(); ++k) {
    const std::size_t pc = ring.pivots[k];
    if (v[pc].is_zero()) continue;
    Integer q, rem;
    // The pivot entry must divide exactly: a coordinate 3 against a pivot 2 leaves the remainder
    // 1, and half a power of a generator is not in the ring.
    mpz_tdiv_qr(q.get(), rem.get(), v[pc].get(), ring.rows[k][pc].get());
    if (!rem.is_zero())
      return std::unexpected(NormanDecline::not_independent("exponential argument falls outside the lattice"));
    for (std::size_t j = 0; j < v.size(); ++j) v[j] -= q * ring.rows[k][j];
    if (!q.fits_i64()) return std::unexpected(NormanDecline::size_cap("exponential power"));
    // Variable 0 is x, so the generator of row k is variable k + 1. A negative q, as for exp(-x)
    // over exp(x), is left to ring_power, which inverts the generator.
    Exponents e(k + 2, 0);
    e[k + 1] = 1;
    auto p = ring_power(RationalFunction{monomial(vars, e), constant(vars, 1)}, q.to_i64());
    if (!p) return p;
    auto m = RationalFunction::mul(std::move(r), std::move(*p));
    if (!m) return std::unexpected(arithmetic_decline(m.error()));
    r = std::move(*m);
  }
  // Columns without a pivot are tested only here: with the single row (1, 1), the coordinates (1,
  // 2) pass the pivot step but leave (0, 1).
  for (const Integer& c : v)
    if (!c.is_zero())
      return std::unexpected(NormanDecline::not_independent("exponential argument falls outside the lattice"));
  return r;
}

Ok<RationalFunction> derivative_in_ring(ExprId g, const Ring& ring, ExprPool& pool) {
  // A budget stop and a derivative that could not be formed are separate outcomes: the first ends
  // the call as Stopped, the second is an ordinary decline.
  const auto s = diff_impl::simplified_derivative_or_stop(g, ring.var, pool);
  if (!s) return std::unexpected(NormanDecline::stopped(s.error()));
  if (!*s) return std::unexpected(NormanDecline::ring_arithmetic());
  return to_ring(**s, ring, pool, 0);
}

// Rank over Q of the exponent rows of the logarithm arguments' factors.
Ok<bool> logs_independent(const Ring& ring, ExprPool& pool) {
  // Each argument becomes a row of signed multiplicities over the irreducible factors found so
  // far, and the logarithms are independent when the rank equals the number of rows. The arguments
  // x and x + 1 give (1, 0) and (0, 1), rank 2; x and x^2 give (1) and (2), rank 1, hence
  // dependent.
  std::vector<MultiPoly> factors;
  std::vector<std::vector<long>> rows;
  for (ExprId v : ring.log_args) {
    auto r = to_ring(v, ring, pool, 0);
    if (!r) return std::unexpected(r.error());
    // The row starts with the columns known so far and grows with each new factor. Earlier rows
    // stay shorter until all are padded below.
    std::vector<long> row(factors.size(), 0);
    for (int side = 0; side < 2; ++side) {
      const MultiPoly& p = side == 0 ? r->numer : r->denom;
      // Constant parts add no column, so arguments are compared modulo constants: x and 2x have
      // equal rows, and a constant argument has a zero row and fails the test.
      if (MultiPoly::total_degree(p) == 0) continue;
      auto fac_read = poly::factor_or_stop(p);
      if (!fac_read) return std::unexpected(NormanDecline::stopped(fac_read.error()));
      const std::optional<poly::MultiPolyFactorization>& fac = *fac_read;
      if (!fac) return std::unexpected(NormanDecline::ring_arithmetic());
      for (const auto& [f, m] : fac->factors) {
        if (MultiPoly::total_degree(f) == 0) continue;
        // Factors are identified up to sign, since x - 1 and 1 - x differ by a constant only and
        // must share one column. The comparison of term counts spares most subtractions.
        const MultiPoly nf = MultiPoly::neg(f);
        std::size_t idx = factors.size();
        for (std::size_t k = 0; k < factors.size(); ++k)
          if (factors[k].terms.size() == f.terms.size() &&
              (MultiPoly::sub(factors[k], f).is_zero() || MultiPoly::sub(factors[k], nf).is_zero()))
            idx = k;
        if (idx == factors.size()) {
          factors.push_back(f);
          row.push_back(0);
        }
        // Factors of the denominator count negatively, so x/(x + 1) has the row (1, -1).
        row[idx] += side == 0 ? static_cast<long>(m) : -static_cast<long>(m);
      }
    }
    rows.push_back(std::move(row));
  }
  std::vector<std::vector<Rational>> A;
  for (auto& r : rows) {
    // The new row has full width and starts at zero, which supplies the columns found after the
    // shorter row was finished.
    std::vector<Rational> q(factors.size());
    for (std::size_t k = 0; k < r.size(); ++k) q[k] = Rational(r[k], 1);
    A.push_back(std::move(q));
  }
  std::size_t rank = 0;
  // Exact elimination over the rationals: every column with a nonzero entry at or below row `rank`
  // supplies a pivot and raises the rank; the others are skipped.
  for (std::size_t c = 0; c < factors.size() && rank < A.size(); ++c) {
    std::size_t p = rank;
    while (p < A.size() && A[p][c].is_zero()) ++p;
    if (p == A.size()) continue;
    std::swap(A[p], A[rank]);
    for (std::size_t i = 0; i < A.size(); ++i) {
      if (i == rank || A[i][c].is_zero()) continue;
      const Rational f = A[i][c] / A[rank][c];
      for (std::size_t j = c; j < factors.size(); ++j) A[i][j] = A[i][j] - f * A[rank][j];
    }
    ++rank;
  }
  return rank == ring.log_args.size();
}

}  // namespace

MultiPoly monomial(const std::vector<ExprId>& vars, const Exponents& e) {
  // Exponent vectors carry no trailing zeros, so the constant monomial has an empty one.
  // is_constant_one relies on this form, and partial_derivative restores it after lowering an
  // exponent.
  Exponents t = e;
  while (!t.empty() && t.back() == 0) t.pop_back();
  MultiPoly p;
  p.vars = vars;
  p.terms.push_back(poly::Term{std::move(t), Integer(1)});
  return p;
}
MultiPoly constant(const std::vector<ExprId>& vars, long c) { return MultiPoly::from_i64(vars, c); }
bool is_constant_one(const MultiPoly& p) {
  return p.terms.size() == 1 && p.terms[0].exp.empty() && p.terms[0].coeff.is_one();
}

MultiPoly partial_derivative(const MultiPoly& p, std::size_t i) {
  MultiPoly r;
  r.vars = p.vars;
  poly::TermMap out;
  for (const poly::Term& t : p.terms) {
    // A vector that ends before index i has exponent zero there, so the term is constant in that
    // variable and vanishes.
    if (i >= t.exp.size() || t.exp[i] == 0) continue;
    poly::Term n{t.exp, t.coeff * Integer(static_cast<unsigned long>(t.exp[i]))};
    // Differentiating 3x^2·y by y turns the exponents (2, 1) into (2, 0), which is cut to (2).
    // Different terms keep different exponents, so nothing has to be merged.
    n.exp[i] -= 1;
    while (!n.exp.empty() && n.exp.back() == 0) n.exp.pop_back();
    out.push_back(std::move(n));
  }
  std::sort(out.begin(), out.end(), [](const poly::Term& a, const poly::Term& b) { return a.exp < b.exp; });
  r.terms = std::move(out);
  return r;
}

// The chain rule with var_i' = P[i] / L: the sum of ∂p/∂var_i · P[i] is L·p', a polynomial without
// any division. For the variables x and t = exp(x), L is 1 and P is (1, t), so p = x·t gives t +
// x·t. P must already be filled.
Ok<MultiPoly> derivation_numerator(const MultiPoly& p, const Ring& ring) {
  MultiPoly acc = constant(ring.vars, 0);
  for (std::size_t i = 0; i < ring.vars.size(); ++i) {
    MultiPoly d = partial_derivative(p, i);
    if (d.is_zero()) continue;
    auto m = MultiPoly::mul(d, ring.P[i]);
    if (!m) return std::unexpected(arithmetic_decline(m.error()));
    acc = MultiPoly::add(std::move(acc), std::move(*m));
  }
  return acc;
}

Ok<MultiPoly> poly_lcm(const MultiPoly& a, const MultiPoly& b) {
  // The cheap cases, a factor 1 and equal operands, are answered without a gcd.
  if (is_constant_one(a)) return b;
  if (is_constant_one(b)) return a;
  if (a.vars == b.vars && MultiPoly::sub(a, b).is_zero()) return a;
  auto g = MultiPoly::gcd_or_stop(a, b);
  if (!g) return std::unexpected(NormanDecline::stopped(g.error()));
  // Without a gcd the plain product is returned. It may not be the least common multiple, but both
  // operands divide it, which is what build_ring needs of L.
  if (!*g) {
    auto m = MultiPoly::mul(a, b);
    if (!m) return std::unexpected(arithmetic_decline(m.error()));
    return std::move(*m);
  }
  // The gcd is divided out of b before multiplying, which keeps the product small: for x(x + 1)
  // and x the quotient is 1 and the result x(x + 1).
  auto q = MultiPoly::divides(b, **g);
  if (!q) return std::unexpected(NormanDecline::ring_arithmetic());
  auto m = MultiPoly::mul(a, *q);
  if (!m) return std::unexpected(arithmetic_decline(m.error()));
  return std::move(*m);
}

namespace {

// The elements of the shared nodes of one conversion: a node reached along
// several paths of the expression's DAG converts once.
using RingMemo = std::unordered_map<ExprId, RationalFunction, ExprIdHash>;

// Declared ahead because convert and convert_once call each other: convert handles one node and
// sends its children through the memo.
Ok<RationalFunction> convert(ExprId e, const Ring& ring, ExprPool& pool, std::uint32_t depth, RingMemo& memo);

Ok<RationalFunction> convert_once(ExprId e, const Ring& ring, ExprPool& pool, std::uint32_t depth, RingMemo& memo) {
  if (depth > kMaxDepth) return std::unexpected(NormanDecline::size_cap("expression nesting depth"));
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  auto r = convert(e, ring, pool, depth, memo);
  // Only successes are stored; a decline is passed up through every caller and ends the
  // conversion.
  if (r) memo.emplace(e, *r);
  return r;
}

Ok<RationalFunction> convert(ExprId e, const Ring& ring, ExprPool& pool, std::uint32_t depth, RingMemo& memo) {
  const std::vector<ExprId>& vars = ring.vars;
  // The variables are tried before the node's kind. This is the only way a logarithm is accepted:
  // one that is not a variable of the ring reaches the Func case and is declined.
  for (std::size_t i = 0; i < vars.size(); ++i)
    if (vars[i] == e) {
      Exponents x(i + 1, 0);
      x[i] = 1;
      return RationalFunction{monomial(vars, x), constant(vars, 1)};
    }
  auto not_gen = [](std::string t) { return NormanDecline::outside(t + " is not a generator of the ring"); };
  const ExprData& n = pool.node(e);
  switch (n.kind()) {
    case Kind::Add:
    case Kind::Mul: {
      const bool sum = n.kind() == Kind::Add;
      // The accumulator starts at the neutral element, 0 for a sum and 1 for a product.
      RationalFunction acc{constant(vars, sum ? 0 : 1), constant(vars, 1)};
      // The arguments are copied because converting a child can add nodes to the pool while this
      // loop runs.
      const std::vector<ExprId> args(n.args().begin(), n.args().end());
      for (ExprId c : args) {
        auto r = convert_once(c, ring, pool, depth + 1, memo);
        if (!r) return r;
        // The poll has to come before the operands are moved into the operation, since it reads
        // their sizes.
        if (auto d = ring_poll(acc, *r, !sum)) return std::unexpected(*d);
        auto s = sum ? RationalFunction::add(std::move(acc), std::move(*r))
                     : RationalFunction::mul(std::move(acc), std::move(*r));
        if (!s) return std::unexpected(arithmetic_decline(s.error()));
        acc = std::move(*s);
      }
      return acc;
    }
    case Kind::Pow: {
      if (pool.kind(n.exp()) != Kind::Integer || !pool.node(n.exp()).integer().fits_i64())
        return std::unexpected(NormanDecline::outside("non-integer exponent"));
      const std::int64_t k = pool.node(n.exp()).integer().to_i64();
      auto b = convert_once(n.base(), ring, pool, depth + 1, memo);
      if (!b) return b;
      return ring_power(*b, k);
    }
    case Kind::Integer:
      return RationalFunction{MultiPoly::constant(vars, n.integer()), constant(vars, 1)};
    case Kind::Rational:
      return normalized(MultiPoly::constant(vars, n.rational().num()), MultiPoly::constant(vars, n.rational().den()));
    case Kind::Func:
      // An exponential that is not itself a variable may still be a product of generator powers,
      // as exp(x/2) is when the generator is exp(x/6).
      if (n.name() == "exp" && n.args().size() == 1) return exp_to_ring(n.args()[0], ring, pool);
      return std::unexpected(not_gen(fmt::format("`{}`", n.name())));
    case Kind::Symbol:
      return std::unexpected(not_gen(fmt::format("`{}`", symbol_name(e, pool))));
    case Kind::Float:
      return std::unexpected(not_gen("floating-point literal"));
    default:
      return std::unexpected(not_gen("non-algebraic node"));
  }
}

}  // namespace

// Every call starts with an empty memo, so nothing carries over between rings. The conversion
// reads the variables and the lattice data but neither P nor L, which lets build_ring call it
// while the derivation is still being computed.
Ok<RationalFunction> to_ring(ExprId e, const Ring& ring, ExprPool& pool, std::uint32_t depth) {
  if (depth > kMaxDepth) return std::unexpected(NormanDecline::size_cap("expression nesting depth"));
  RingMemo memo;
  return convert(e, ring, pool, depth, memo);
}

// The steps depend on each other: the atoms give the lattice, its echelon rows give the
// exponential generators, and these fix the variable list. Only then are polynomials built,
// because each carries that list; the derivation and the logarithm test come last.
Ok<Ring> build_ring(ExprId g, ExprId var, ExprPool& pool) {
  Atoms atoms;
  std::vector<ExprId> done;
  if (auto d = collect_atoms(g, var, pool, atoms, 0, done)) return std::unexpected(*d);
  Ring ring;
  ring.var = var;
  const ExprId one = pool.integer_i32(1);
  std::vector<std::vector<std::pair<ExprId, Rational>>> forms;
  std::vector<ExprId> plain, logs;
  bool has_one = false;
  for (ExprId u : atoms.exp_args) {
    auto lf = linear_form(u, pool);
    if (!lf) return std::unexpected(NormanDecline::outside("exponential argument is not a ℚ-combination of atoms"));
    for (const auto& [atom, c] : *lf) {
      if (atom == one) has_one = true;
      else if (contains(atoms.log_nodes, atom)) {
        if (!contains(logs, atom)) logs.push_back(atom);
      } else if (!contains(plain, atom)) {
        plain.push_back(atom);
      }
    }
    forms.push_back(std::move(*lf));
  }
  // The plain atoms take the first columns, so elimination uses them up first. A row left with
  // entries only in the logarithm and "one" columns then exposes a dependent exponential.
  ring.basis = plain;
  ring.basis.insert(ring.basis.end(), logs.begin(), logs.end());
  if (has_one) ring.basis.push_back(one);
  ring.plain_atoms = plain.size();
  if (ring.basis.size() > 16) return std::unexpected(NormanDecline::size_cap("exponential atom count"));
  Integer delta(1);
  for (const auto& f : forms)
    for (const auto& [a, c] : f) delta = lcm(delta, c.den());
  ring.delta = delta;
  const std::size_t ncol = ring.basis.size();
  std::vector<std::vector<Integer>> rows;
  for (const auto& f : forms) {
    std::vector<Integer> row(ncol);
    for (const auto& [a, c] : f) {
      const std::size_t k = static_cast<std::size_t>(std::find(ring.basis.begin(), ring.basis.end(), a) - ring.basis.begin());
      row[k] = (c * Rational(delta)).num();
    }
    rows.push_back(std::move(row));
  }
  // Echelon basis of the row lattice over Z (Euclid on each column).
  std::size_t r = 0;
  for (std::size_t c = 0; c < ncol && r < rows.size(); ++c) {
    // Every round reduces the other rows modulo the smallest entry of the column, so the entries
    // shrink until one is left. The rows (3) and (2) become (1) and (2), then (1) and (0); with
    // delta 6 the generator is exp(x/6), and exp(x/2) and exp(x/3) are its cube and square.
    while (true) {
      std::vector<std::size_t> Z;
      for (std::size_t i = r; i < rows.size(); ++i)
        if (!rows[i][c].is_zero()) Z.push_back(i);
      if (Z.size() < 2) break;
      std::size_t piv = Z[0];
      for (std::size_t i : Z)
        if (rows[i][c].abs() < rows[piv][c].abs()) piv = i;
      for (std::size_t i : Z) {
        if (i == piv) continue;
        Integer q, rem;
        mpz_tdiv_qr(q.get(), rem.get(), rows[i][c].get(), rows[piv][c].get());
        for (std::size_t j = 0; j < ncol; ++j) rows[i][j] -= q * rows[piv][j];
      }
    }
    std::size_t found = rows.size();
    for (std::size_t i = r; i < rows.size(); ++i)
      if (!rows[i][c].is_zero()) {
        found = i;
        break;
      }
    // A column with no entry left gives no generator, and r stays where it is. Rows reduced to
    // zero are never stored, so dependent exponentials share generators.
    if (found == rows.size()) continue;
    std::swap(rows[found], rows[r]);
    // The pivot is made positive, so an integrand with only exp(-x) gets the generator exp(x) and
    // is written with its inverse.
    if (rows[r][c].sign() < 0)
      for (Integer& v : rows[r]) v = -v;
    ring.rows.push_back(rows[r]);
    ring.pivots.push_back(c);
    ++r;
  }
  for (const auto& row : ring.rows) {
    bool plain_entry = false;
    for (std::size_t k = 0; k < ring.plain_atoms; ++k) plain_entry |= !row[k].is_zero();
    // exp(x) and exp(x + 1) have the rows (1, 0) and (1, 1), which reduce to (1, 0) and (0, 1).
    // The second has no plain atom: it stands for the constant exp(1), not for a new generator.
    if (!plain_entry)
      return std::unexpected(
          NormanDecline::not_independent("an exponential argument is a ℚ-combination of the tower's logarithms"));
    std::vector<ExprId> terms;
    for (std::size_t k = 0; k < ncol; ++k) {
      if (row[k].is_zero()) continue;
      // Dividing by delta undoes the scaling and gives the generator's true argument. The atom
      // "one" contributes its bare coefficient.
      const Rational h(row[k], delta);
      const ExprId coef = h.is_integer() ? pool.integer(h.num()) : pool.rational_from_parts(h.num(), h.den());
      if (ring.basis[k] == one) terms.push_back(coef);
      else if (h == Rational(1, 1)) terms.push_back(ring.basis[k]);
      else terms.push_back(pool.mul({coef, ring.basis[k]}));
    }
    const ExprId arg = build::sum_of(terms, pool);
    const auto s = rules::simplified_or_stop(arg, pool);
    if (!s) return std::unexpected(NormanDecline::stopped(s.error()));
    ring.gen_args.push_back(*s);
  }
  ring.vars.push_back(var);
  // The order x, exponentials, logarithms is fixed: exp_to_ring finds the generator of row k at k
  // + 1, and kinds is shifted by one because x has no entry.
  for (ExprId a : ring.gen_args) {
    ring.vars.push_back(pool.func("exp", {a}));
    ring.kinds.push_back(0);
  }
  for (ExprId l : atoms.log_nodes) {
    ring.vars.push_back(l);
    ring.kinds.push_back(1);
  }
  ring.log_args = atoms.log_args;
  // At most seven variables are allowed, x and six generators.
  if (ring.vars.size() > 7) return std::unexpected(NormanDecline::size_cap("generator count"));
  for (std::size_t i = 0; i < ring.vars.size(); ++i)
    for (std::size_t j = i + 1; j < ring.vars.size(); ++j)
      if (ring.vars[i] == ring.vars[j])
        return std::unexpected(NormanDecline::not_independent("two tower generators are the same expression"));
  // Derivation: d/dx of each variable as a ring element.
  const std::vector<ExprId>& vars = ring.vars;
  ring.P.assign(vars.size(), constant(vars, 0));
  ring.L = constant(vars, 1);
  // ders[i] is the derivative of vars[i] as a fraction with its own denominator; the loops after
  // this one bring all of them over the common L.
  std::vector<RationalFunction> ders;
  ders.push_back(RationalFunction{constant(vars, 1), constant(vars, 1)});
  for (std::size_t i = 1; i < vars.size(); ++i) {
    if (ring.kinds[i - 1] == 0) {
      auto d = derivative_in_ring(ring.gen_args[i - 1], ring, pool);
      if (!d) return std::unexpected(d.error());
      Exponents e(i + 1, 0);
      e[i] = 1;
      // The derivative of exp(u) is u'·exp(u), so the converted u' is multiplied by the generator
      // itself.
      auto m = RationalFunction::mul(std::move(*d), RationalFunction{monomial(vars, e), constant(vars, 1)});
      if (!m) return std::unexpected(arithmetic_decline(m.error()));
      ders.push_back(std::move(*m));
    } else {
      // Skips x and the exponentials: with two exponentials, variable 3 is the first logarithm and
      // 3 - 1 - 2 = 0 is its argument.
      const ExprId v = ring.log_args[i - 1 - ring.gen_args.size()];
      auto d = derivative_in_ring(v, ring, pool);
      if (!d) return std::unexpected(d.error());
      auto vr = to_ring(v, ring, pool, 0);
      if (!vr) return std::unexpected(vr.error());
      // The derivative of log(v) is v'/v, so an argument that is zero in the ring is declined
      // before the division.
      if (vr->is_zero()) return std::unexpected(NormanDecline::ring_arithmetic());
      auto q = RationalFunction::div(std::move(*d), std::move(*vr));
      if (!q) return std::unexpected(arithmetic_decline(q.error()));
      ders.push_back(std::move(*q));
    }
  }
  for (const RationalFunction& d : ders) {
    auto l = poly_lcm(ring.L, d.denom);
    if (!l) return std::unexpected(l.error());
    ring.L = std::move(*l);
  }
  // Each numerator is scaled by L over its own denominator. For x and log(x) the derivatives are 1
  // and 1/x, so L is x and P is (x, 1).
  for (std::size_t i = 0; i < ders.size(); ++i) {
    auto q = MultiPoly::divides(ring.L, ders[i].denom);
    if (!q) return std::unexpected(NormanDecline::ring_arithmetic());
    auto m = MultiPoly::mul(ders[i].numer, *q);
    if (!m) return std::unexpected(arithmetic_decline(m.error()));
    ring.P[i] = std::move(*m);
  }
  if (!ring.log_args.empty()) {
    auto ok = logs_independent(ring, pool);
    if (!ok) return std::unexpected(ok.error());
    if (!*ok)
      return std::unexpected(NormanDecline::not_independent(
          "the tower's logarithm arguments are multiplicatively dependent modulo constants"));
  }
  return ring;
}

}  // namespace tessaryn::norman
