/*
 * Turns an expression into one reduced fraction of two polynomials and back into an expression. A
 * first walk collects the generators, meaning the caller's own followed by each subexpression that
 * has to be treated as opaque. Converter then folds the expression bottom-up into a
 * RationalFunction over that list, where a generator's position is its index in the exponent
 * vectors, so list and polynomials belong together. Errors, including budget refusals, are
 * returned as values and end the conversion at once.
 */
#include "poly/cancel.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "budget/budget.h"
#include "kernel/walk.h"
#include "poly/multipoly.h"

namespace tessaryn::cancel {

using poly::MultiPoly;
using poly::Term;

namespace {

bool contains(const std::vector<ExprId>& list, ExprId id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

RationalFunction one_over_one(const std::vector<ExprId>& list) {
  return RationalFunction{MultiPoly::from_i64(list, 1), MultiPoly::from_i64(list, 1)};
}

// The conversion keeps only the values of nodes met a second time:
// walk::post_order_compute would hold every intermediate fraction of a large tree.
struct Converter {
  const std::vector<ExprId>& list;
  // The conversion reads through a const pool, so node references can be held across the recursive
  // calls.
  const ExprPool& pool;
  // Nodes met more than once in the DAG are converted once.
  std::unordered_map<ExprId, RationalFunction> memo;
  // Ids converted once so far. The second visit converts again and fills the memo, and later
  // visits read it, so a node met a single time costs only its id.
  std::unordered_set<ExprId> seen;

  std::expected<RationalFunction, ConversionError> run(ExprId id) {
    if (auto it = memo.find(id); it != memo.end()) return it->second;
    if (auto s = budget::poll(); !s) return std::unexpected(ConversionError::stopped(s.error()));
    auto r = convert(id);
    if (r && !seen.insert(id).second) memo.emplace(id, *r);
    return r;
  }

  std::expected<RationalFunction, ConversionError> convert(ExprId id) {
    // Looked up before the node's kind is examined: a generator is taken whole, even if it is a
    // call or a power that could not be converted otherwise.
    auto pos = std::find(list.begin(), list.end(), id);
    if (pos != list.end()) {
      // The vector ends at the generator's own position, with no trailing zeros: the third
      // generator gets {0, 0, 1}.
      poly::Exponents e(static_cast<std::size_t>(pos - list.begin()) + 1, 0);
      e.back() = 1;
      MultiPoly n{list, {}};
      n.terms.push_back(Term{std::move(e), Integer(1)});
      return RationalFunction{std::move(n), MultiPoly::from_i64(list, 1)};
    }
    const ExprData& n = pool.node(id);
    switch (n.kind()) {
      case Kind::Rational:
        if (!n.rational().is_integer())
          return RationalFunction::normalize(MultiPoly::constant(list, n.rational().num()),
                                             MultiPoly::constant(list, n.rational().den()));
        // A Rational with an integer value goes to the general polynomial conversion below, as
        // Integer nodes do.
        break;
      case Kind::Add: {
        // Starts from 0/1, a numerator without terms, which is also the value of an empty sum.
        RationalFunction acc{MultiPoly{list, {}}, MultiPoly::from_i64(list, 1)};
        for (ExprId c : n.args()) {
          auto r = run(c);
          if (!r) return r;
          auto s = RationalFunction::add(std::move(acc), std::move(*r));
          if (!s) return s;
          acc = std::move(*s);
        }
        return acc;
      }
      case Kind::Mul: {
        RationalFunction acc = one_over_one(list);
        for (ExprId c : n.args()) {
          auto r = run(c);
          if (!r) return r;
          auto s = RationalFunction::mul(std::move(acc), std::move(*r));
          if (!s) return s;
          acc = std::move(*s);
        }
        return acc;
      }
      case Kind::Pow: {
        const ExprData& k = pool.node(n.exp());
        // Tested before the base is converted, so no work is spent on it. Powers with a symbolic
        // exponent get through only as generators, matched above.
        if (k.kind() != Kind::Integer) return std::unexpected(ConversionError::non_constant_exponent());
        int64_t e;
        if (k.integer().fits_i64()) {
          e = k.integer().to_i64();
        } else {
          // Clamping loses nothing that matters: power refuses magnitudes from 2^32 up, so any
          // exponent outside 64 bits is refused there.
          e = k.integer().sign() < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        }
        auto b = run(n.base());
        if (!b) return b;
        return power(std::move(*b), e);
      }
      default: break;
    }
    auto p = MultiPoly::from_expr(id, list, pool);
    if (!p) return std::unexpected(p.error());
    return RationalFunction::normalize(std::move(*p), MultiPoly::from_i64(list, 1));
  }
};

// Largest total degree of a term, 0 for the zero polynomial. It is summed in 64 bits because
// several 32-bit exponents may exceed 32 bits together.
uint64_t max_total(const MultiPoly& p) {
  uint64_t m = 0;
  for (const Term& t : p.terms) {
    uint64_t s = 0;
    for (uint32_t x : t.exp) s += x;
    m = std::max(m, s);
  }
  return m;
}

}  // namespace

// Appends to list without clearing it, so earlier entries keep their positions. For x^2*sin(y) + a
// with x given, it gains sin(y) and a but not y, because the walk does not enter an atom.
void collect_generators(ExprId expr, const std::vector<ExprId>& given, const ExprPool& pool,
                        std::vector<ExprId>& list) {
  // Through sums, products and the bases of integer powers, first child
  // first; every other node that is not a number or a given symbol is an atom.
  auto operands = [&](ExprId, const ExprData& n) -> std::span<const ExprId> {
    // Must agree with the switch in the visitor below: a node whose operands are walked is not an
    // atom, and an atom's operands are not walked.
    switch (n.kind()) {
      case Kind::Add:
      case Kind::Mul: return n.args();
      case Kind::Pow: return pool.kind(n.exp()) == Kind::Integer ? n.ids().first(1) : std::span<const ExprId>{};
      default: return {};
    }
  };
  walk::for_each_node(
      expr, pool,
      [&](ExprId id, const ExprData& n) {
        bool atom = false;
        switch (n.kind()) {
          case Kind::Add:
          case Kind::Mul:
          case Kind::Integer:
          case Kind::Rational:
          case Kind::Float: break;
          case Kind::Pow: atom = pool.kind(n.exp()) != Kind::Integer; break;
          case Kind::Symbol: atom = !contains(given, id); break;
          default: atom = true;
        }
        // Also stops a given generator that is not a symbol from being added twice, provided the
        // caller put it in list beforehand.
        if (atom && !contains(list, id)) list.push_back(id);
      },
      operands);
}

std::expected<RationalFunction, ConversionError> to_rational_function(ExprId expr, const std::vector<ExprId>& list,
                                                                      const ExprPool& pool) {
  // A fresh converter for each call: memoised fractions use positions in this list and mean
  // nothing over another.
  Converter c{list, pool, {}, {}};
  return c.run(expr);
}

std::expected<RationalFunction, ConversionError> power(RationalFunction r, int64_t e) {
  // Exponent 0 gives 1 for every base, zero included.
  if (e == 0) return one_over_one(r.numer.vars);
  // Negated in 128 bits, since the smallest int64_t has no positive counterpart in 64.
  const unsigned __int128 mag =
      e < 0 ? static_cast<unsigned __int128>(-(static_cast<__int128>(e))) : static_cast<unsigned __int128>(e);
  if (mag >= (static_cast<unsigned __int128>(1) << 32)) return std::unexpected(ConversionError::exponent_overflow());
  uint64_t k = static_cast<uint64_t>(mag);
  if (e < 0) {
    if (r.numer.terms.empty()) return std::unexpected(ConversionError::zero_denominator());
    // Normalised again instead of merely swapped, because the old numerator may have a negative
    // leading coefficient: (-x)^-1 has to become -1/x, not 1/(-x).
    auto swapped = RationalFunction::normalize(std::move(r.denom), std::move(r.numer));
    if (!swapped) return swapped;
    r = std::move(*swapped);
  }
  // Admission of the whole power before the repeated products: the degrees
  // must stay in 32 bits, and numerator and denominator powers must pass the
  // size estimate of polynomial powers.
  const uint64_t limit = std::numeric_limits<uint32_t>::max();
  // A total degree bounds each single exponent, so passing this test keeps them all within 32
  // bits. For example, x^70000 to the power 70000 would need 4900000000 and is refused.
  if (max_total(r.numer) * k > limit || max_total(r.denom) * k > limit)
    return std::unexpected(ConversionError::exponent_overflow());
  for (const MultiPoly* side : {&r.numer, &r.denom})
    if (auto refusal = MultiPoly::power_refusal(side->terms, static_cast<uint32_t>(k)))
      return std::unexpected(ConversionError::stopped(*refusal));
  // r is reduced (numerator and denominator coprime, coprime contents, a
  // positive leading denominator coefficient), and so is N^k / D^k: the
  // powers are taken apart, with no gcd.
  if (auto s = budget::poll(); !s) return std::unexpected(ConversionError::stopped(s.error()));
  const uint32_t n = static_cast<uint32_t>(k);
  auto num = MultiPoly::pow(r.numer.terms, n);
  if (!num) return std::unexpected(num.error());
  auto den = MultiPoly::pow(r.denom.terms, n);
  if (!den) return std::unexpected(den.error());
  return RationalFunction{MultiPoly{r.numer.vars, std::move(*num)}, MultiPoly{r.denom.vars, std::move(*den)}};
}

std::expected<std::pair<RationalFunction, std::vector<ExprId>>, ConversionError> to_multipolys(
    ExprId expr, std::vector<ExprId> generators, const ExprPool& pool) {
  // Starting from a copy puts the caller's generators first, in their order; callers may rely on
  // those positions. The list is returned because the exponents cannot be read without it.
  std::vector<ExprId> list = generators;
  collect_generators(expr, generators, pool, list);
  auto rf = to_rational_function(expr, list, pool);
  if (!rf) return std::unexpected(rf.error());
  return std::pair{std::move(*rf), std::move(list)};
}

std::expected<std::pair<ExprId, ExprId>, ConversionError> num_den(ExprId expr, std::vector<ExprId> generators,
                                                                  ExprPool& pool) {
  auto r = to_multipolys(expr, std::move(generators), pool);
  if (!r) return std::unexpected(r.error());
  const auto n = MultiPoly::to_expr_or_stop(r->first.numer, pool);
  if (!n) return std::unexpected(ConversionError::stopped(n.error()));
  const auto d = MultiPoly::to_expr_or_stop(r->first.denom, pool);
  if (!d) return std::unexpected(ConversionError::stopped(d.error()));
  return std::pair{*n, *d};
}

namespace {

// N * D^-1, 0 when N is 0 and N when D is 1.
ExprId quotient_expr(ExprId n, ExprId d, ExprPool& pool) {
  // This reference into the pool is used up before the calls below add nodes.
  const ExprData& nn = pool.node(n);
  if (nn.kind() == Kind::Integer && nn.integer().is_zero()) return n;
  if (pool.is_integer_one(d)) return n;
  const ExprId inv = pool.intern(ExprData::pow(d, pool.integer_i32(-1)));
  return pool.mul({n, inv});
}

}  // namespace

// A stop on either side gives an empty result without a reason; num_den, by contrast, passes the
// refusal on.
std::optional<ExprId> to_expr_polled(const RationalFunction& f, ExprPool& pool) {
  const auto n = MultiPoly::to_expr_polled(f.numer, pool);
  if (!n) return std::nullopt;
  const auto d = MultiPoly::to_expr_polled(f.denom, pool);
  if (!d) return std::nullopt;
  return quotient_expr(*n, *d, pool);
}

// Common factors disappear without any condition being returned: (x^2 - 1)/(x - 1) becomes x + 1,
// and the caller is not told that x = 1 was excluded.
std::expected<ExprId, ConversionError> cancel(ExprId expr, std::vector<ExprId> generators, ExprPool& pool) {
  auto nd = num_den(expr, std::move(generators), pool);
  if (!nd) return std::unexpected(nd.error());
  return quotient_expr(nd->first, nd->second, pool);
}

}  // namespace tessaryn::cancel

namespace tessaryn::poly {

// Polynomial counterpart of cancel: vars is used exactly as given, with no collection of further
// generators, and no denominator is split off.
std::expected<ExprId, ConversionError> normalize_expr(ExprId expr, std::vector<ExprId> vars, ExprPool& pool) {
  auto p = MultiPoly::from_expr(expr, std::move(vars), pool);
  if (!p) return std::unexpected(p.error());
  auto e = MultiPoly::to_expr_or_stop(*p, pool);
  if (!e) return std::unexpected(ConversionError::stopped(e.error()));
  return *e;
}

}  // namespace tessaryn::poly
