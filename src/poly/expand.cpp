/*
 * Turns an expression into a map from degree to non-zero coefficient by recursing over its nodes,
 * with one kit of leaf, product and power functions for integer coefficients and another for
 * rational ones. Sums and products collect their terms through add_into, which drops cancelled
 * ones, so the last key of a non-empty map is its degree. The expression's powers are weighed
 * before they are computed, while products poll the budget as they run. A refusal is returned as a
 * ConversionError and ends the recursion at the first one met.
 */
#include "poly/expand.h"

#include <cmath>
#include <limits>
#include <vector>

#include "budget/budget.h"
#include "poly/size_estimate.h"

namespace tessaryn::expand {

namespace {

constexpr uint64_t kMaxExponent = std::numeric_limits<uint32_t>::max();

// The name an unsupported non-function node reports.
const char* unsupported_kind_name(Kind k) {
  switch (k) {
    case Kind::Piecewise: return "Piecewise";
    case Kind::Predicate: return "Predicate";
    case Kind::Forall:
    case Kind::Exists: return "quantifier";
    case Kind::BigO: return "BigO";
    case Kind::RootSum: return "RootSum";
    default: return "";
  }
}

// The exponent of a power node, checked before its base: an Integer in
// 0 .. 2^32 - 1.
std::expected<uint32_t, ConversionError> power_exponent(const ExprPool& pool, ExprId exp) {
  const ExprData& e = pool.node(exp);
  if (e.kind() != Kind::Integer) return std::unexpected(ConversionError::non_constant_exponent());
  if (e.integer().sign() < 0) return std::unexpected(ConversionError::negative_exponent());
  // The fit test has to come first, so that to_u64 is asked only for a value that 64 bits can
  // hold.
  if (!e.integer().fits_u64() || e.integer().to_u64() > kMaxExponent)
    return std::unexpected(ConversionError::exponent_overflow());
  return static_cast<uint32_t>(e.integer().to_u64());
}

// Adds c*x^d to the map and erases a term that cancels to zero. c itself must be non-zero, since a
// new degree is stored without a test.
template <class Map>
void add_into(Map& acc, uint32_t d, const typename Map::mapped_type& c) {
  auto [it, inserted] = acc.try_emplace(d, c);
  if (!inserted) {
    it->second += c;
    if (it->second.is_zero()) acc.erase(it);
  }
}

// The size of a coefficient in bits (numerator and denominator together).
std::size_t coeff_bits(const Integer& c) { return c.bit_length(); }
std::size_t coeff_bits(const Rational& c) {
  return mpz_sizeinbase(c.num_ptr(), 2) + mpz_sizeinbase(c.den_ptr(), 2);
}

// Multiplies every term of a by every term of b. For (x+1)(x-1) the degree 1 entry is first 1,
// then meets -1 and is erased, leaving x^2 - 1.
template <class Map>
std::expected<Map, ConversionError> mul_maps(const Map& a, const Map& b) {
  Map out;
  if (a.empty() || b.empty()) return out;
  // A product of huge coefficients runs long alone: the poll is charged by
  // the coefficients' size.
  std::vector<std::size_t> b_bits;
  // The sizes of b's coefficients are measured once here, as the inner loop needs them again for
  // each term of a.
  b_bits.reserve(b.size());
  for (const auto& [d2, c2] : b) b_bits.push_back(coeff_bits(c2));
  poly::ProductPoll poll;
  for (const auto& [d1, c1] : a) {
    const std::size_t bits1 = coeff_bits(c1);
    std::size_t j = 0;
    for (const auto& [d2, c2] : b) {
      if (auto s = poll.poll_before(bits1, b_bits[j++]); !s) return std::unexpected(ConversionError::stopped(s.error()));
      // The sum is formed in 64 bits because in 32 bits 4294967295 + 1 would wrap to degree 0 and
      // pass the check.
      const uint64_t d = uint64_t{d1} + d2;
      if (d > kMaxExponent) return std::unexpected(ConversionError::exponent_overflow());
      add_into(out, static_cast<uint32_t>(d), c1 * c2);
    }
  }
  return out;
}

template <class Map>
Map unit_map() {
  Map m;
  m.emplace(0, typename Map::mapped_type(1));
  return m;
}

// Repeated squaring on e / 2: e = 13 goes down through 6 and 3 to 1, then builds m^3, m^6 and
// m^13. The depth stays within 32 calls for a 32-bit e, and a refusal from mul is passed up at
// once.
template <class Map, class Mul>
std::expected<Map, ConversionError> pow_raw(const Map& m, uint32_t e, Mul mul) {
  if (e == 0) return unit_map<Map>();
  if (e == 1) return m;
  auto half = pow_raw<Map>(m, e / 2, mul);
  if (!half) return half;
  auto sq = mul(*half, *half);
  if (!sq) return sq;
  if (e % 2 == 1) return mul(*sq, m);
  return sq;
}

// Each leaf must be an integer by itself, so a factor 2^-1 is refused even where the whole product
// would have integer coefficients.
struct IntegerKit {
  using Map = IntegerMap;
  static std::expected<Map, ConversionError> leaf_integer(const Integer& c) {
    Map m;
    if (!c.is_zero()) m.emplace(0, c);
    return m;
  }
  static std::expected<Map, ConversionError> leaf_rational(const Rational&) {
    return std::unexpected(ConversionError::non_integer_coefficient());
  }
  static std::expected<Map, ConversionError> mul(const Map& a, const Map& b) { return poly::SparseIntPoly::mul(a, b); }
  static std::expected<Map, ConversionError> pow(const Map& a, uint32_t e) { return pow_integer_map(a, e); }
};

struct RationalKit {
  using Map = RationalMap;
  static std::expected<Map, ConversionError> leaf_integer(const Integer& c) {
    Map m;
    if (!c.is_zero()) m.emplace(0, Rational(c));
    return m;
  }
  static std::expected<Map, ConversionError> leaf_rational(const Rational& r) {
    Map m;
    if (!r.is_zero()) m.emplace(0, r);
    return m;
  }
  static std::expected<Map, ConversionError> mul(const Map& a, const Map& b) { return mul_rational_maps(a, b); }
  static std::expected<Map, ConversionError> pow(const Map& a, uint32_t e) { return pow_rational_map(a, e); }
};

// Converts one node and its children with the Kit's arithmetic. A failure in any child is the
// result of the whole call, and children are visited in stored order, so the first refusal is the
// one reported.
template <class Kit>
std::expected<typename Kit::Map, ConversionError> expand_node(ExprId id, ExprId var, const ExprPool& pool) {
  using Map = typename Kit::Map;
  const ExprData& n = pool.node(id);
  switch (n.kind()) {
    case Kind::Symbol: {
      if (id != var) return std::unexpected(ConversionError::unexpected_symbol(std::string(n.name())));
      Map m;
      m.emplace(1, typename Map::mapped_type(1));
      return m;
    }
    case Kind::Integer: return Kit::leaf_integer(n.integer());
    case Kind::Rational: {
      // A Rational node with an integer value takes the integer leaf, so the integer kit accepts
      // it too.
      if (n.rational().is_integer()) return Kit::leaf_integer(n.rational().num());
      return Kit::leaf_rational(n.rational());
    }
    case Kind::Float: return std::unexpected(ConversionError::non_integer_coefficient());
    case Kind::Add: {
      Map acc;
      for (ExprId c : n.args()) {
        auto m = expand_node<Kit>(c, var, pool);
        if (!m) return m;
        for (auto& [d, v] : *m) add_into(acc, d, v);
      }
      return acc;
    }
    case Kind::Mul: {
      // Starting from 1 makes an empty product 1. A zero factor empties acc, but the later factors
      // are still expanded and can still refuse.
      Map acc = unit_map<Map>();
      for (ExprId c : n.args()) {
        auto m = expand_node<Kit>(c, var, pool);
        if (!m) return m;
        auto p = Kit::mul(acc, *m);
        if (!p) return p;
        acc = std::move(*p);
      }
      return acc;
    }
    case Kind::Pow: {
      // Numeric powers are tried first: 2^-1 is a valid coefficient, yet power_exponent would
      // refuse it for its negative exponent.
      if (auto c = numeric_power(pool, id)) {
        if (!*c) return std::unexpected(c->error());
        if ((*c)->is_integer()) return Kit::leaf_integer((*c)->num());
        return Kit::leaf_rational(**c);
      }
      auto e = power_exponent(pool, n.exp());
      if (!e) return std::unexpected(e.error());
      // The base is expanded even for exponent 0, so a foreign symbol to the power 0 is still
      // refused.
      auto b = expand_node<Kit>(n.base(), var, pool);
      if (!b) return b;
      return Kit::pow(*b, *e);
    }
    case Kind::Func: return std::unexpected(ConversionError::unsupported_function(std::string(n.name())));
    default: return std::unexpected(ConversionError::unsupported_function(unsupported_kind_name(n.kind())));
  }
}

}  // namespace

// Estimates the bytes of a power before it is formed. The coefficient norm of p^e is at most the
// e-th power of that of p, so L = e*B bounds the bits of a coefficient. For (x+1)^100, D = 1 and B
// = 1 give S = 101 and L = 100; a term then counts 2*8 + 48 = 64 bytes, and 101 terms make 6464.
std::optional<ConversionError> power_refusal(double t, double D, double B, uint32_t e) {
  const double S = static_cast<double>(e) * D + 1.0;
  const double U = poly::term_bound(t, static_cast<double>(e), S);
  const double L = static_cast<double>(e) * B;
  if (L > 2147483648.0) return ConversionError::exponent_overflow();
  const double H = std::max(U, 1.0) * (std::ceil(L / 64.0) * 8.0 + 48.0);
  const std::optional<budget::BudgetError> refusal = poly::bytes_refusal(H);
  if (!refusal) return std::nullopt;
  // Only a memory refusal is recorded and reported as a stop; the other kinds become
  // ExponentOverflow.
  if (refusal->kind() != budget::BudgetError::Kind::Memory) return ConversionError::exponent_overflow();
  budget::record_refusal(*refusal);
  return ConversionError::stopped(*refusal);
}

std::expected<IntegerMap, ConversionError> to_integer_map(ExprId expr, ExprId var, const ExprPool& pool) {
  return expand_node<IntegerKit>(expr, var, pool);
}

std::expected<RationalMap, ConversionError> to_rational_map(ExprId expr, ExprId var, const ExprPool& pool) {
  return expand_node<RationalKit>(expr, var, pool);
}

std::expected<RationalMap, ConversionError> mul_rational_maps(const RationalMap& a, const RationalMap& b) {
  return mul_maps(a, b);
}

std::expected<IntegerMap, ConversionError> pow_integer_map(const IntegerMap& m, uint32_t e) {
  using poly::SparseIntPoly;
  // Exponents 0 and 1 and the zero polynomial cannot grow, and rbegin() needs a non-empty map.
  if (e >= 2 && !m.empty()) {
    if (auto refusal = power_refusal(static_cast<double>(m.size()), static_cast<double>(m.rbegin()->first),
                                     SparseIntPoly::log2_one_norm(m), e))
      return std::unexpected(std::move(*refusal));
  }
  return SparseIntPoly::pow(m, e);
}

std::expected<RationalMap, ConversionError> pow_rational_map(const RationalMap& m, uint32_t e) {
  // Rational powers are estimated like integer ones, the coefficient size
  // being that of the numerators times the common denominator: without it
  // a large power would be computed in full before any refusal.
  if (e >= 2 && !m.empty()) {
    // For x/2 + 1/3 the common denominator is 6 and the scaled numerators are 3 and 2, so B =
    // log2(5) + log2(6), about 4.9.
    Integer den(1);
    for (const auto& [d, c] : m) mpz_lcm(den.get(), den.get(), c.den_ptr());
    Integer s;
    for (const auto& [d, c] : m) {
      Integer t;
      // The division is exact because den is a multiple of each coefficient's denominator.
      mpz_divexact(t.get(), den.get(), c.den_ptr());
      mpz_mul(t.get(), t.get(), c.num_ptr());
      mpz_abs(t.get(), t.get());
      s += t;
    }
    const double B = s.log2_abs() + den.log2_abs();
    if (auto refusal = power_refusal(static_cast<double>(m.size()), static_cast<double>(m.rbegin()->first), B, e))
      return std::unexpected(std::move(*refusal));
  }
  return pow_raw<RationalMap>(m, e, mul_rational_maps);
}

namespace {

// base^k in place, its size admitted first.
std::optional<ConversionError> raise_number(Rational& base, const Integer& k) {
  // A negative power inverts the base, and from here on only the magnitude of k counts. Zero is
  // refused first, as mpq_inv would divide by it.
  if (k.sign() < 0) {
    if (base.is_zero()) return ConversionError::zero_denominator();
    mpq_inv(base.get(), base.get());
  }
  // Zero to the power 0 gives 1 here.
  if (k.is_zero()) {
    base = Rational(1, 1);
    return std::nullopt;
  }
  const Integer mag = k.abs();
  // 0, 1 and -1 keep their size under any power; only the sign of -1 needs
  // the exponent's parity.
  if (mpz_cmpabs_ui(mpq_numref(base.get()), 1) <= 0 && mpz_cmp_ui(mpq_denref(base.get()), 1) == 0) {
    if (mpz_odd_p(mag.get()) == 0 && base.sign() < 0) base = Rational(1, 1);
    return std::nullopt;
  }
  // The larger part's bit length times the exponent bounds both results: (3/4)^10 is weighed at
  // 3*10 = 30 bits, while 4^10 takes 21.
  const uint64_t bits = std::max<uint64_t>(mpz_sizeinbase(mpq_numref(base.get()), 2),
                                           mpz_sizeinbase(mpq_denref(base.get()), 2));
  // The 128-bit product cannot wrap; an exponent beyond 64 bits counts as the largest 64-bit
  // total.
  const unsigned __int128 total =
      mag.fits_u64() ? static_cast<unsigned __int128>(bits) * mag.to_u64() : static_cast<unsigned __int128>(UINT64_MAX);
  if (auto r = budget::check_bit_alloc(total > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(total), 2); !r) {
    budget::record_refusal(r.error());
    return ConversionError::stopped(r.error());
  }
  const auto u = static_cast<unsigned long>(mag.to_u64());
  // Powers of coprime numbers stay coprime, so the fraction remains reduced without
  // canonicalising.
  mpz_pow_ui(mpq_numref(base.get()), mpq_numref(base.get()), u);
  mpz_pow_ui(mpq_denref(base.get()), mpq_denref(base.get()), u);
  return std::nullopt;
}

}  // namespace

std::optional<std::expected<Rational, ConversionError>> numeric_power(const ExprPool& pool, ExprId id) {
  using Value = std::expected<Rational, ConversionError>;
  // The chain of integer exponents down to a number: (2^3)^-1 is 2^3 under
  // the power -1.
  std::vector<ExprId> chain;
  ExprId at = id;
  for (;;) {
    const ExprData& n = pool.node(at);
    if (n.kind() != Kind::Pow || pool.kind(n.exp()) != Kind::Integer) break;
    chain.push_back(n.exp());
    at = n.base();
  }
  const ExprData& b = pool.node(at);
  // A plain number has an empty chain and gets nothing here; the callers' own number cases handle
  // it.
  if (chain.empty() || (b.kind() != Kind::Integer && b.kind() != Kind::Rational)) return std::nullopt;
  Rational value = b.kind() == Kind::Integer ? Rational(b.integer()) : b.rational();
  // The chain was gathered from the outside in, so it is applied in reverse: (2^3)^-1 becomes 8,
  // then 1/8. The order matters for zero: (0^-1)^0 is refused at the inner power, while (0^0)^-1
  // is 1.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if (auto refused = raise_number(value, pool.node(*it).integer())) return Value(std::unexpected(*refused));
  return Value(std::move(value));
}

// Keeps two refusals apart: an error from the budget is a stop, while a plain false means the
// degree is too large for a dense polynomial.
std::optional<ConversionError> dense_refusal(uint64_t n) {
  const std::expected<bool, budget::BudgetError> admitted = budget::admit_terms_or_stop(n);
  if (!admitted) return ConversionError::stopped(admitted.error());
  if (!*admitted) return ConversionError::exponent_overflow();
  return std::nullopt;
}

std::expected<flint::FlintPoly, ConversionError> fmpz_poly_from_sparse(const IntegerMap& m) {
  if (m.empty()) return flint::FlintPoly();
  // Dense size follows the top degree, not the number of terms: x^1000000 alone needs 1000001
  // coefficients.
  if (auto refusal = dense_refusal(m.rbegin()->first)) return std::unexpected(std::move(*refusal));
  flint::FlintPoly out;
  // Going down from the top degree settles the dense length with the first write.
  for (auto it = m.rbegin(); it != m.rend(); ++it) out.set_coeff(it->first, it->second);
  return out;
}

}  // namespace tessaryn::expand

namespace tessaryn::poly {

std::expected<SparseIntPoly::Terms, ConversionError> SparseIntPoly::mul(const Terms& a, const Terms& b) {
  return expand::mul_maps(a, b);
}

std::expected<SparseIntPoly::Terms, ConversionError> SparseIntPoly::pow(const Terms& p, uint32_t n) {
  return expand::pow_raw<Terms>(p, n, &SparseIntPoly::mul);
}

double SparseIntPoly::log2_one_norm(const Terms& p) {
  Integer s;
  for (const auto& [d, c] : p) {
    // Subtracting a negative coefficient adds its absolute value without a temporary: 3x - 4 sums
    // to 7.
    if (c.sign() >= 0) mpz_add(s.get(), s.get(), c.get());
    else mpz_sub(s.get(), s.get(), c.get());
  }
  return s.log2_abs();
}

}  // namespace tessaryn::poly
