/*
 * Does arithmetic, expression conversion and factorisation for dense integer polynomials in one
 * variable, with FLINT doing the coefficient work. An expression first takes the integer road, a
 * recursive dense conversion that starts over in the sparse expander when a product or power
 * passes the degree limit; a refusal for a fraction leads on to the rational road, which works
 * with denominators. Checked products, powers and factoring estimate their size first, and a
 * budget stop travels up as an error value. Factoring tries the binomial path, then FLINT, and
 * sorts the factors either way.
 */
#include "poly/unipoly.h"

#include <algorithm>
#include <limits>
#include <string>

#include "base/panic.h"
#include "budget/budget.h"
#include "flint/poly_raw.h"
#include "poly/expand.h"
#include "poly/factor/binomial.h"

namespace tessaryn::poly {

namespace {

// The highest degree the dense conversion builds, 4194304 inclusive; beyond it a product or power
// goes to the sparse expander.
constexpr uint64_t kFastDegreeLimit = uint64_t{1} << 22;
// Exponents are narrowed to uint32_t for power_of, so larger ones must be refused before the cast.
constexpr uint64_t kMaxExponent = std::numeric_limits<uint32_t>::max();

void require_same_var(const UniPoly& a, const UniPoly& b) {
  if (a.var != b.var) panic("UniPoly arithmetic requires both operands to share the same variable");
}

// b^e by FlintPoly::pow_or_stop: its stop as the Stopped error; else, when
// it refused the power past its size estimate (without keeping a refusal,
// also one past the byte limit of the budget, and without polling), the
// budget is polled: a refusal pending from before or met now is the power's
// stop, and otherwise the estimate says which, the stop or the size.
std::expected<FlintPoly, ConversionError> power_of(const FlintPoly& b, uint32_t e) {
  auto p = FlintPoly::pow_or_stop(b, e);
  if (!p) return std::unexpected(ConversionError::stopped(p.error()));
  // Two layers: the outer error is a budget stop, while an empty inner value means the power was
  // refused for its size.
  if (*p) return std::move(**p);
  if (auto polled = budget::poll(); !polled) return std::unexpected(ConversionError::stopped(polled.error()));
  std::optional<ConversionError> size = expand::power_refusal(
      static_cast<double>(b.nonzero_terms()), static_cast<double>(b.degree()), b.log2_l1_norm(), e);
  return std::unexpected(size ? std::move(*size) : ConversionError::exponent_overflow());
}

}  // namespace

// Up to 16 ids are found by a linear scan. The 17th distinct id moves the set to the hash map, and
// from then on a non-empty large_ means that small_ is no longer read.
bool SeenSet::insert(ExprId id) {
  if (large_.empty()) {
    for (uint32_t i = 0; i < n_small_; ++i)
      if (small_[i] == id) return false;
    if (n_small_ < 16) {
      small_[n_small_++] = id;
      return true;
    }
    // The array's ids must be copied too, or each of them would count as new at its next meeting.
    for (uint32_t i = 0; i < n_small_; ++i) large_.emplace(small_[i], true);
  }
  return large_.emplace(id, true).second;
}

// --- arithmetic ----------------------------------------------------------------------

UniPoly UniPoly::add(const UniPoly& a, const UniPoly& b) {
  require_same_var(a, b);
  return UniPoly{FlintPoly::add(a.poly, b.poly), a.var};
}

UniPoly UniPoly::sub(const UniPoly& a, const UniPoly& b) {
  require_same_var(a, b);
  return UniPoly{FlintPoly::sub(a.poly, b.poly), a.var};
}

std::expected<UniPoly, ConversionError> UniPoly::mul_checked(const UniPoly& a, const UniPoly& b) {
  // A zero operand makes the product zero, so there is no degree to admit.
  if (!a.is_zero() && !b.is_zero()) {
    const uint64_t n = static_cast<uint64_t>(std::max<int64_t>(a.degree(), 0)) +
                       static_cast<uint64_t>(std::max<int64_t>(b.degree(), 0));
    if (auto refusal = expand::dense_refusal(n)) return std::unexpected(std::move(*refusal));
  }
  require_same_var(a, b);
  return UniPoly{FlintPoly::mul(a.poly, b.poly), a.var};
}

std::expected<UniPoly, ConversionError> UniPoly::pow_checked(const UniPoly& a, uint32_t e) {
  // The 128-bit product cannot wrap, since a 63-bit degree times a 32-bit exponent stays below
  // 2^95. The check that follows makes the later cast to 64 bits lossless. The zero polynomial's
  // negative degree counts as 0.
  const unsigned __int128 n = static_cast<unsigned __int128>(std::max<int64_t>(a.degree(), 0)) * e;
  if (n > std::numeric_limits<uint64_t>::max()) return std::unexpected(ConversionError::exponent_overflow());
  if (auto refusal = expand::dense_refusal(static_cast<uint64_t>(n))) return std::unexpected(std::move(*refusal));
  auto p = power_of(a.poly, e);
  if (!p) return std::unexpected(std::move(p.error()));
  return UniPoly{std::move(*p), a.var};
}

std::optional<std::pair<UniPoly, UniPoly>> UniPoly::pseudo_div_rem(const UniPoly& a, const UniPoly& b) {
  if (a.var != b.var) return std::nullopt;
  // Pseudo-division scales a by a power of b's leading coefficient, so that no fractions appear.
  // For x^2 by 2x + 1 the identity is 4x^2 = (2x - 1)(2x + 1) + 1. The returned pair does not
  // carry the scaling power, so a caller that needs a itself must account for it.
  flint::PseudoDivRem r = FlintPoly::pseudo_divrem(a.poly, b.poly);
  return std::pair{UniPoly{std::move(r.quotient), a.var}, UniPoly{std::move(r.remainder), a.var}};
}

std::optional<UniPoly> UniPoly::gcd(const UniPoly& a, const UniPoly& b) {
  if (a.var != b.var) return std::nullopt;
  return UniPoly{FlintPoly::gcd(a.poly, b.poly), a.var};
}

UniPoly UniPoly::lcm(const UniPoly& a, const UniPoly& b) {
  require_same_var(a, b);
  const FlintPoly m = FlintPoly::mul(a.poly, b.poly);
  const FlintPoly g = FlintPoly::gcd(a.poly, b.poly);
  // The gcd divides the product, so the division is exact. For x^2 - 1 and x^2 + x the gcd is x +
  // 1 and the result x^3 - x.
  return UniPoly{FlintPoly::div(m, g), a.var};
}

UniPoly UniPoly::squarefree_part(const UniPoly& a) {
  // Constants and zero have no repeated factor of positive degree and come back unchanged.
  if (a.degree() <= 0) return a;
  FlintPoly f = a.poly;
  for (;;) {
    // A factor of multiplicity m in f has multiplicity m - 1 in gcd(f, f'), so the division leaves
    // one copy of each. For x^3 the gcd is x^2 and f becomes x; the next gcd is constant and ends
    // the loop.
    FlintPoly g = FlintPoly::gcd(f, FlintPoly::derivative(f));
    if (g.degree() < 1) break;
    f = FlintPoly::div(f, g);
  }
  return UniPoly{std::move(f), a.var};
}

// --- from expressions -------------------------------------------------------------------

namespace {

// Why the fast converter gave no polynomial: a refusal, or (no error) the
// whole conversion must be redone by the sparse expander.
using Outcome = std::expected<FlintPoly, std::optional<ConversionError>>;

Outcome refuse(ConversionError e) { return std::unexpected(std::optional<ConversionError>(std::move(e))); }
Outcome fall_back() { return std::unexpected(std::optional<ConversionError>()); }

// The conversion keeps only the values of nodes met a second time:
// walk::post_order_compute would hold every intermediate polynomial of a large tree.
struct ConvertContext {
  const ExprPool& pool;
  ExprId var;
  // The first conversion of a sum, product or power only records its id here; the second stores
  // the value in memo, and later ones read it. A subtree used once therefore costs no stored copy.
  SeenSet seen;
  std::unordered_map<ExprId, FlintPoly> memo;
};

std::string unsupported_name(const ExprData& n) {
  switch (n.kind()) {
    case Kind::Func: return std::string(n.name());
    case Kind::Piecewise: return "Piecewise";
    case Kind::Predicate: return "Predicate";
    case Kind::Forall:
    case Kind::Exists: return "quantifier";
    case Kind::BigO: return "BigO";
    default: return "RootSum";
  }
}

Outcome integer_constant(const Integer& c) {
  if (c.fits_i64()) return FlintPoly::constant_i64(c.to_i64());
  return FlintPoly::constant(c);
}

// The exponent k of var^k when it passes every check the power conversion
// below makes (a non-negative integer within the dense bounds); nothing
// otherwise, and the general conversion then gives its own outcome.
std::optional<uint64_t> plain_var_power(const ConvertContext& cx, ExprId id) {
  if (id == cx.var) return 1;
  const ExprData& n = cx.pool.node(id);
  if (n.kind() != Kind::Pow || n.base() != cx.var) return std::nullopt;
  const ExprData& k = cx.pool.node(n.exp());
  // The order matters: to_u64 may run only once the exponent is known to be a non-negative integer
  // that fits 64 bits.
  if (k.kind() != Kind::Integer || k.integer().sign() < 0 || !k.integer().fits_u64()) return std::nullopt;
  const uint64_t e = k.integer().to_u64();
  if (e > kMaxExponent || e > kFastDegreeLimit || !budget::admit_terms(e)) return std::nullopt;
  return e;
}

// Stands for coeff * var^degree; a bare integer has degree 0.
struct MonomialTerm {
  uint64_t degree;
  Integer coeff;
};

// A term of a sum that is an integer, var^k or an integer times var^k.
std::optional<MonomialTerm> monomial_term(const ConvertContext& cx, ExprId id) {
  const ExprData& n = cx.pool.node(id);
  if (n.kind() == Kind::Integer) return MonomialTerm{0, n.integer()};
  if (auto e = plain_var_power(cx, id)) return MonomialTerm{*e, Integer(1)};
  if (n.kind() != Kind::Mul || n.args().size() != 2) return std::nullopt;
  const ExprId a = n.args()[0], b = n.args()[1];
  // Both orders are tried, so the match does not depend on where the pool puts the integer: 3 *
  // x^2 and x^2 * 3 both give degree 2 and coefficient 3.
  for (auto [c, v] : {std::pair{a, b}, std::pair{b, a}}) {
    const ExprData& cn = cx.pool.node(c);
    if (cn.kind() != Kind::Integer) continue;
    if (auto e = plain_var_power(cx, v)) return MonomialTerm{*e, cn.integer()};
  }
  // Not a refusal: the caller then converts the term in the general way, which finds the value or
  // the proper error.
  return std::nullopt;
}

// Recursive dense conversion. Leaves are answered at once and never enter seen or memo; sums,
// products and powers share the bookkeeping at the end. Each polynomial it returns has degree at
// most kFastDegreeLimit, which the power branch relies on.
Outcome convert_cached(ConvertContext& cx, ExprId id) {
  const ExprData& n = cx.pool.node(id);
  switch (n.kind()) {
    case Kind::Symbol: {
      if (id != cx.var) return refuse(ConversionError::unexpected_symbol(std::string(n.name())));
      return FlintPoly::monomial(Integer(1), 1);
    }
    case Kind::Integer: return integer_constant(n.integer());
    case Kind::Rational:
      // A rational with denominator 1 still counts as an integer coefficient.
      if (n.rational().is_integer()) return integer_constant(n.rational().num());
      return refuse(ConversionError::non_integer_coefficient());
    case Kind::Float: return refuse(ConversionError::non_integer_coefficient());
    case Kind::Add:
    case Kind::Mul:
    case Kind::Pow: break;
    default: return refuse(ConversionError::unsupported_function(unsupported_name(n)));
  }
  // Skips the hash lookup as long as no node has been converted twice.
  if (!cx.memo.empty()) {
    auto it = cx.memo.find(id);
    if (it != cx.memo.end()) return it->second;
  }
  Outcome result;
  if (n.kind() == Kind::Add) {
    // Terms are added into one accumulator; a term c * var^k goes straight
    // into its coefficient, so a dense sum of N monomials costs O(N), not
    // the O(N^2) of building each x^k densely.
    FlintPoly acc;
    for (ExprId c : n.args()) {
      if (auto s = budget::poll(); !s) return refuse(ConversionError::stopped(s.error()));
      // In 3*x^2 + x + (x + 1)^2 the first two terms go straight into coefficients 2 and 1; the
      // square is converted and added, giving 4x^2 + 3x + 1.
      if (auto m = monomial_term(cx, c)) {
        acc.add_to_coeff(m->degree, m->coeff);
        continue;
      }
      Outcome p = convert_cached(cx, c);
      if (!p) return p;
      if (acc.is_zero()) {
        acc = std::move(*p);
      } else {
        acc.add_in_place(*p);
      }
    }
    result = std::move(acc);
  } else if (n.kind() == Kind::Mul) {
    // Empty until the first factor arrives, which is moved in without a multiplication. A zero
    // product does not end the loop, so an unsupported later factor is still refused.
    std::optional<FlintPoly> acc;
    for (ExprId c : n.args()) {
      if (auto s = budget::poll(); !s) return refuse(ConversionError::stopped(s.error()));
      Outcome p = convert_cached(cx, c);
      if (!p) return p;
      if (!acc) {
        acc = std::move(*p);
        continue;
      }
      // The degree of a zero polynomial is negative and would become a huge number in the unsigned
      // cast.
      if (!acc->is_zero() && !p->is_zero()) {
        const uint64_t deg = static_cast<uint64_t>(acc->degree()) + static_cast<uint64_t>(p->degree());
        // Degrees 3000000 and 2000000 add up to 5000000, past the limit, so the whole expression
        // is redone sparsely, not just this product.
        if (deg > kFastDegreeLimit) return fall_back();
        if (auto refusal = expand::dense_refusal(deg)) return refuse(std::move(*refusal));
      }
      FlintPoly m;
      if (auto s = flint::poly_mul_or_stop(flint::raw(m), flint::raw(*acc), flint::raw(*p)); !s)
        return refuse(ConversionError::stopped(s.error()));
      *acc = std::move(m);
    }
    // A product without factors is 1.
    result = acc ? std::move(*acc) : FlintPoly::constant_i64(1);
  } else if (auto c = expand::numeric_power(cx.pool, id)) {
    if (!*c) return refuse(c->error());
    if (!(*c)->is_integer()) return refuse(ConversionError::non_integer_coefficient());
    result = integer_constant((*c)->num());
  } else {
    const ExprData& k = cx.pool.node(n.exp());
    if (k.kind() != Kind::Integer) return refuse(ConversionError::non_constant_exponent());
    if (k.integer().sign() < 0) return refuse(ConversionError::negative_exponent());
    if (!k.integer().fits_u64() || k.integer().to_u64() > kMaxExponent)
      return refuse(ConversionError::exponent_overflow());
    const uint32_t e = static_cast<uint32_t>(k.integer().to_u64());
    Outcome b = convert_cached(cx, n.base());
    if (!b) return b;
    if (b->degree() >= 1) {
      // Cannot wrap: the base has degree at most 2^22 and e is below 2^32, so the product stays
      // below 2^54.
      const uint64_t deg = static_cast<uint64_t>(b->degree()) * e;
      if (deg > kFastDegreeLimit) return fall_back();
      if (auto refusal = expand::dense_refusal(deg)) return refuse(std::move(*refusal));
    }
    if (e == 1) {
      result = std::move(*b);
    } else {
      auto p = power_of(*b, e);
      if (!p) return refuse(std::move(p.error()));
      result = std::move(*p);
    }
  }
  // insert answers false from the second conversion on, and only then is the value copied into
  // memo.
  if (!cx.seen.insert(id)) cx.memo.emplace(id, *result);
  return result;
}

}  // namespace

namespace {

// The integer road alone: the dense conversion, or the sparse expansion
// when a product or power would be too large for it.
std::expected<UniPoly, ConversionError> integer_road(ExprId expr, ExprId var, const ExprPool& pool) {
  {
    // The inner scope releases the context, with all its stored polynomials, before the sparse
    // expansion starts.
    ConvertContext cx{pool, var, {}, {}};
    Outcome r = convert_cached(cx, expr);
    if (r) return UniPoly{std::move(*r), var};
    // An empty error is the request to fall back, so control goes on to the sparse expander below.
    if (r.error()) return std::unexpected(std::move(*r.error()));
  }
  auto m = expand::to_integer_map(expr, var, pool);
  if (!m) return std::unexpected(m.error());
  auto p = expand::fmpz_poly_from_sparse(*m);
  if (!p) return std::unexpected(p.error());
  return UniPoly{std::move(*p), var};
}

// The rational road, for an expression the integer road refused for a
// fraction: the coefficients times `scale` of their common denominator
// (true), or the coefficients themselves, refused unless all are integers.
std::expected<UniPoly, ConversionError> rational_road(ExprId expr, ExprId var, const ExprPool& pool, bool scale) {
  auto m = expand::to_rational_map(expr, var, pool);
  if (!m) return std::unexpected(m.error());
  Integer L(1);
  // L starts at 1, so an empty map or purely integer coefficients leave it at 1.
  for (const auto& [d, c] : *m) mpz_lcm(L.get(), L.get(), c.den_ptr());
  if (!scale && !L.is_one()) return std::unexpected(ConversionError::non_integer_coefficient());
  expand::IntegerMap ints;
  for (const auto& [d, c] : *m) {
    Integer v;
    // Exact because each denominator divides L. For x/2 + 1/3, L is 6 and the results are 6/2 * 1
    // = 3 and 6/3 * 1 = 2, that is 3x + 2.
    mpz_divexact(v.get(), L.get(), c.den_ptr());
    mpz_mul(v.get(), v.get(), c.num_ptr());
    ints.emplace(d, std::move(v));
  }
  auto p = expand::fmpz_poly_from_sparse(ints);
  if (!p) return std::unexpected(p.error());
  return UniPoly{std::move(*p), var};
}

// Floats are refused with this same kind, so they reach the rational road too, and to_rational_map
// decides about them.
bool fraction_refused(const std::expected<UniPoly, ConversionError>& r) {
  return !r && r.error().kind() == ConversionError::Kind::NonIntegerCoefficient;
}

// The rational road after the integer road refused a fraction; a refusal
// already pending on the thread (an earlier stop of the caller's work) is
// the conversion's stop instead.
std::expected<UniPoly, ConversionError> fraction_road(ExprId expr, ExprId var, const ExprPool& pool, bool scale) {
  if (budget::CheckResult s = budget::poll(); !s) return std::unexpected(ConversionError::stopped(s.error()));
  return rational_road(expr, var, pool, scale);
}

}  // namespace

std::expected<UniPoly, ConversionError> UniPoly::from_expr(ExprId expr, ExprId var, const ExprPool& pool) {
  auto direct = integer_road(expr, var, pool);
  // Fractions that cancel (x * 2^-1 * 2) still leave integer coefficients.
  if (fraction_refused(direct)) return fraction_road(expr, var, pool, false);
  return direct;
}

std::expected<UniPoly, ConversionError> UniPoly::from_expr_rational(ExprId expr, ExprId var,
                                                                    const ExprPool& pool) {
  // Integer coefficients come back unscaled, so 2x + 4 stays as it is. When scaling does happen,
  // the multiplier is not reported to the caller.
  auto direct = integer_road(expr, var, pool);
  if (fraction_refused(direct)) return fraction_road(expr, var, pool, true);
  return direct;
}

ExprId UniPoly::to_expr(const UniPoly& p, ExprPool& pool) {
  if (p.is_zero()) return pool.integer_i32(0);
  std::vector<ExprId> terms = elliptic_output::monomial_terms(p.poly.to_integers(), p.var, pool);
  // A lone term is returned itself instead of being wrapped in a sum.
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

std::optional<UniPoly> UniPoly::from_expr_cached(ExprId expr, ExprId var, const ExprPool& pool, Cache& cache) {
  // The key is the expression id alone, so one cache must serve a single variable and a single
  // pool. Refusals are not stored and are worked out again on the next call.
  if (auto it = cache.find(expr); it != cache.end()) return it->second;
  const ExprData& n = pool.node(expr);
  std::optional<UniPoly> result;
  if (n.kind() == Kind::Add) {
    UniPoly acc = UniPoly::zero(var);
    for (ExprId c : n.args()) {
      auto p = from_expr_cached(c, var, pool, cache);
      if (!p) return std::nullopt;
      acc.poly = FlintPoly::add(acc.poly, p->poly);
    }
    result = std::move(acc);
  } else if (n.kind() == Kind::Mul) {
    // Products are admitted like every other product of dense polynomials.
    UniPoly acc{FlintPoly::constant_i64(1), var};
    for (ExprId c : n.args()) {
      // Each factor must be an integer polynomial by itself: x * 2^-1 * 2 gives nothing here,
      // though from_expr accepts it as a whole.
      auto p = from_expr_cached(c, var, pool, cache);
      if (!p) return std::nullopt;
      auto m = mul_checked(acc, *p);
      if (!m) return std::nullopt;
      acc = std::move(*m);
    }
    result = std::move(acc);
  } else if (n.kind() == Kind::Pow && expand::numeric_power(pool, expr)) {
    // Numeric powers leave before the exponent check below, so from_expr evaluates them whatever
    // the sign of their exponent.
    auto p = from_expr(expr, var, pool);
    if (!p) return std::nullopt;
    result = std::move(*p);
  } else if (n.kind() == Kind::Pow) {
    const ExprData& k = pool.node(n.exp());
    if (k.kind() != Kind::Integer || k.integer().sign() < 0 || !k.integer().fits_u64() ||
        k.integer().to_u64() > kMaxExponent)
      return std::nullopt;
    auto b = from_expr_cached(n.base(), var, pool, cache);
    if (!b) return std::nullopt;
    auto p = pow_checked(*b, static_cast<uint32_t>(k.integer().to_u64()));
    if (!p) return std::nullopt;
    result = std::move(*p);
  } else {
    auto p = from_expr(expr, var, pool);
    if (!p) return std::nullopt;
    result = std::move(*p);
  }
  // Reached only on success; the subexpressions converted on the way have already stored their own
  // entries.
  cache.emplace(expr, *result);
  return result;
}

// --- factorisation ----------------------------------------------------------------------

namespace {

// Both factoring paths sort here, so the order of the factors does not depend on which path found
// them.
void sort_factors(std::vector<std::pair<FlintPoly, uint32_t>>& factors) {
  std::stable_sort(factors.begin(), factors.end(), [](const auto& a, const auto& b) {
    return flint::factor_less(a.first, a.second, b.first, b.second);
  });
}

// FLINT's factoriser cannot be interrupted: before it runs, the budget is
// polled and its working memory (about a lifted coefficient of d * b bits
// for each of d coefficients) is admitted; the refusal (also recorded)
// when either refuses.
budget::CheckResult admit_factorisation(const FlintPoly& p) {
  if (budget::CheckResult polled = budget::poll(); !polled) return polled;
  const double d = static_cast<double>(p.length());
  const double b = static_cast<double>(p.max_bits()) + 64.0;
  // Length 1000 with 36-bit coefficients gives b = 100 and 12500000 + 64000 bytes, which needs
  // admission; length 100 gives 131400 bytes and passes below 1 MiB.
  const double bytes = d * d * b / 8.0 + d * 64.0;
  if (bytes < 1048576.0) return {};
  budget::CheckResult r = budget::check_alloc_bytes(static_cast<uint64_t>(std::min(bytes, 1.8e19)));
  // factor_raw drops the error value, so this record is what lets its caller tell a stop from the
  // zero polynomial.
  if (!r) budget::record_refusal(r.error());
  return r;
}

}  // namespace

std::expected<std::optional<IntFactorization>, budget::BudgetError> factor_raw_or_stop(const FlintPoly& p) {
  // Comes before the poll and the admission, which guard only FLINT's factoriser.
  if (auto b = binomial::factor_binomial(p)) {
    sort_factors(b->factors);
    return b;
  }
  if (p.is_zero()) return std::optional<IntFactorization>();
  if (budget::CheckResult admitted = admit_factorisation(p); !admitted) return std::unexpected(admitted.error());
  std::expected<flint::Factored, budget::BudgetError> polled = p.factor_flint_or_stop();
  if (!polled) return std::unexpected(polled.error());
  flint::Factored f = std::move(*polled);
  IntFactorization out{std::move(f.content), std::move(f.factors)};
  sort_factors(out.factors);
  return std::optional<IntFactorization>(std::move(out));
}

std::optional<IntFactorization> factor_raw(const FlintPoly& p) {
  auto f = factor_raw_or_stop(p);
  if (!f) return std::nullopt;
  return std::move(*f);
}

std::expected<UniPolyFactorization, FactorError> UniPolyFactorization::factor(const UniPoly& a) {
  // Answered first, so that an empty result further down cannot stand for the zero polynomial.
  if (a.is_zero()) return std::unexpected(FactorError::Kind::ZeroPolynomial);
  auto stopped_or_f = factor_raw_or_stop(a.poly);
  if (!stopped_or_f) return std::unexpected(FactorError::stopped(stopped_or_f.error()));
  std::optional<IntFactorization>& f = *stopped_or_f;
  if (!f) return std::unexpected(FactorError::Kind::FlintFailure);
  UniPolyFactorization out;
  out.unit = std::move(f->content);
  out.factors.reserve(f->factors.size());
  for (auto& [g, m] : f->factors) out.factors.emplace_back(UniPoly{std::move(g), a.var}, m);
  return out;
}

UniPoly UniPolyFactorization::expand(const Integer& unit, const std::vector<std::pair<UniPoly, uint32_t>>& factors,
                                     ExprId var) {
  // With no factors the result is the constant unit. The factors' own variables are not looked at
  // here; verify compares them before it calls this.
  FlintPoly acc = FlintPoly::constant(unit);
  for (const auto& [f, m] : factors) {
    auto p = FlintPoly::pow(f.poly, m);
    // There is no error value to return, so a power that cannot be built ends in a panic.
    if (!p)
      panic("FlintPoly::pow: the result of raising a degree-" + std::to_string(f.degree()) +
            " polynomial to the power " + std::to_string(m) + " would not fit in memory (E-POLY-004)");
    acc = FlintPoly::mul(acc, *p);
  }
  return UniPoly{std::move(acc), var};
}

bool UniPolyFactorization::verify(const Integer& unit, const std::vector<std::pair<UniPoly, uint32_t>>& factors,
                                  const UniPoly& input) {
  for (const auto& [f, m] : factors)
    if (f.var != input.var) return false;
  // Multiplies everything out again, so a wrong sign, unit or multiplicity shows up.
  // Irreducibility is not tested: x^2 - 1 as its own single factor passes.
  return expand(unit, factors, input.var).poly == input.poly;
}

}  // namespace tessaryn::poly

namespace tessaryn::elliptic_output {

// The index is the exponent, so the terms come out in rising degree: {5, 0, -1, 3} gives 5, -1 *
// x^2 and 3 * x^3. An all-zero list gives no terms, which is why to_expr handles zero itself.
std::vector<ExprId> monomial_terms(const std::vector<Integer>& coefficients, ExprId x, ExprPool& pool) {
  std::vector<ExprId> out;
  for (std::size_t i = 0; i < coefficients.size(); ++i) {
    const Integer& c = coefficients[i];
    if (c.is_zero()) continue;
    if (i == 0) {
      out.push_back(pool.integer(c));
      continue;
    }
    // Degree 1 uses x directly, so no power with exponent 1 is built.
    const ExprId power = i == 1 ? x : pool.intern(ExprData::pow(x, pool.integer(Integer(static_cast<unsigned long>(i)))));
    if (c.is_one()) out.push_back(power);
    else if (mpz_cmp_si(c.get(), -1) == 0) out.push_back(pool.mul({pool.integer_i32(-1), power}));
    else out.push_back(pool.mul({pool.integer(c), power}));
  }
  return out;
}

}  // namespace tessaryn::elliptic_output
