/*
 * Builds and computes with sparse integer polynomials, each held as a list of terms sorted by
 * exponent vector, with trailing zero exponents cut and zero coefficients dropped. An expression
 * enters through a recursive conversion over integers, and is converted again over a common
 * denominator if a fraction turns up; the writers at the other end give back an expression or
 * text. Products and powers first weigh the size of the result, then choose between FLINT and a
 * term-by-term product, which also takes over when FLINT returns no result. Addition, comparison
 * and verification depend on the sorted, trimmed form, so code that builds terms has to keep it.
 * Budget stops and exponent overflows travel back as errors, except in the few helpers that panic.
 */
#include "poly/multipoly.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>

#include "base/panic.h"
#include "budget/budget.h"
#include "budget/work_meter.h"
#include "poly/expand.h"
#include "poly/multipoly_flint.h"
#include "poly/size_estimate.h"
#include "poly/unipoly.h"

namespace tessaryn::poly {

namespace {

// Limits single exponents and total degrees alike. It is held in 64 bits so that a sum of two
// 32-bit exponents can be compared with it before being narrowed.
constexpr uint64_t kMaxExp = std::numeric_limits<uint32_t>::max();

// The order of the term lists. A proper prefix sorts first, so the constant term (empty vector)
// leads, and [0, 1] comes before [1].
bool exp_less(const Exponents& a, const Exponents& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// Gives a monomial one spelling. The merges compare vectors entry by entry, so [1] and [1, 0]
// would otherwise stay two separate terms.
void trim(Exponents& e) {
  while (!e.empty() && e.back() == 0) e.pop_back();
}

// The lists must agree in order as well as content, because an exponent is tied to its variable by
// position alone.
void require_same_vars(const MultiPoly& a, const MultiPoly& b) {
  if (a.vars != b.vars) {
    std::string text = "MultiPoly arithmetic requires both operands to share the same variable list: left [";
    for (std::size_t i = 0; i < a.vars.size(); ++i) text += (i ? ", " : "") + std::to_string(a.vars[i]);
    text += "], right [";
    for (std::size_t i = 0; i < b.vars.size(); ++i) text += (i ? ", " : "") + std::to_string(b.vars[i]);
    text += "]";
    panic(text);
  }
}

// A constant has an empty exponent vector, and zero is the empty list rather than a term with
// coefficient 0.
TermMap constant_terms(const Integer& c) {
  TermMap t;
  if (!c.is_zero()) t.push_back(Term{{}, c});
  return t;
}

// Sorts a list of terms and adds the coefficients of equal vectors,
// dropping zero sums.
TermMap combine(std::vector<Term> raw) {
  // The sort need not be stable: terms with equal vectors are added together, so their relative
  // order has no effect.
  std::sort(raw.begin(), raw.end(), [](const Term& a, const Term& b) { return exp_less(a.exp, b.exp); });
  TermMap out;
  out.reserve(raw.size());
  for (Term& t : raw) {
    if (!out.empty() && out.back().exp == t.exp) {
      out.back().coeff += t.coeff;
      continue;
    }
    // A sum is tested for zero only once its group of equal vectors has ended, since it may pass
    // through zero on the way: 1, -1, 3 must give 3. The last group has no successor and is tested
    // after the loop.
    if (!out.empty() && out.back().coeff.is_zero()) out.pop_back();
    out.push_back(std::move(t));
  }
  if (!out.empty() && out.back().coeff.is_zero()) out.pop_back();
  return out;
}

std::size_t max_length(const TermMap& t) {
  std::size_t k = 0;
  for (const Term& x : t) k = std::max(k, x.exp.size());
  return k;
}

// k must be at least max_length(t), because d is indexed by every position that a term holds.
std::vector<uint64_t> max_exponents(const TermMap& t, std::size_t k) {
  std::vector<uint64_t> d(k, 0);
  for (const Term& x : t)
    for (std::size_t i = 0; i < x.exp.size(); ++i) d[i] = std::max<uint64_t>(d[i], x.exp[i]);
  return d;
}

// Sums in 64 bits, so a total beyond the 32-bit limit is seen by the callers' tests instead of
// wrapping.
uint64_t max_total(const TermMap& t) {
  uint64_t m = 0;
  for (const Term& x : t) {
    uint64_t s = 0;
    for (uint32_t e : x.exp) s += e;
    m = std::max(m, s);
  }
  return m;
}

uint64_t min_total(const TermMap& t) {
  uint64_t m = UINT64_MAX;
  for (const Term& x : t) {
    uint64_t s = 0;
    for (uint32_t e : x.exp) s += e;
    m = std::min(m, s);
  }
  // An empty list gives 0 and not the starting value of the minimum, which would put the lower
  // edge of a degree band far above its upper edge.
  return t.empty() ? 0 : m;
}

// C(n + k, k) for n >= 0, k >= 0 (0 for n < 0).
double simplex_count(double n, double k) {
  // Works through logarithms of factorials, so large arguments do not overflow on the way. For n =
  // 2, k = 2 it gives 4!/(2! 2!) = 6: the monomials 1, x, y, x^2, xy, y^2.
  if (n < 0) return 0.0;
  if (k <= 0 || n == 0) return 1.0;
  return std::exp(std::lgamma(n + k + 1.0) - std::lgamma(n + 1.0) - std::lgamma(k + 1.0));
}

// The number of monomials in k variables of total degree lo to hi, rounded
// up past the rounding of its computation.
double band_monomials(double lo, double hi, double k) {
  // Counts the monomials up to degree hi and takes away those below lo. For lo = hi = 2 and k = 2
  // that is 6 - 3 = 3 (x^2, xy, y^2); the small margin then lifts the result to 4, which keeps it
  // an upper bound.
  const double top = simplex_count(hi, k);
  const double below = simplex_count(lo - 1.0, k);
  return std::ceil(top - below + 1e-9 * top);
}

double max_coeff_bits(const TermMap& t) {
  std::size_t b = 0;
  for (const Term& x : t) b = std::max(b, x.coeff.bit_length());
  return static_cast<double>(b);
}

// Multiplies every pair of terms and merges only at the end, so the raw list holds a.size() *
// b.size() terms before combine shrinks it. This is also where an exponent overflow is found, pair
// by pair.
std::expected<TermMap, ConversionError> schoolbook(const TermMap& a, const TermMap& b) {
  std::vector<Term> raw;
  raw.reserve(a.size() * b.size());
  // A product of huge coefficients runs long alone: the poll is charged by
  // the coefficients' size.
  std::vector<std::size_t> b_bits;
  b_bits.reserve(b.size());
  // Measured once per term of b, as the inner loop needs these sizes again for each term of a.
  for (const Term& y : b) b_bits.push_back(y.coeff.bit_length());
  ProductPoll poll;
  for (const Term& x : a) {
    const std::size_t x_bits = x.coeff.bit_length();
    for (std::size_t j = 0; j < b.size(); ++j) {
      const Term& y = b[j];
      if (auto s = poll.poll_before(x_bits, b_bits[j]); !s) return std::unexpected(ConversionError::stopped(s.error()));
      auto e = mul_exponents(x.exp, y.exp);
      if (!e) return std::unexpected(e.error());
      // Trimmed operands give a trimmed sum already; this covers operands whose vectors carry
      // trailing zeros.
      trim(*e);
      raw.push_back(Term{std::move(*e), x.coeff * y.coeff});
    }
  }
  return combine(std::move(raw));
}

// Square and multiply, with a recursion depth of about log2(n). For n = 5: the half is p^2, its
// square p^4, and one more product by p gives p^5. An exponent of 0 gives 1 even for the zero
// polynomial.
std::expected<TermMap, ConversionError> binary_power(const TermMap& p, uint32_t n) {
  if (n == 0) return constant_terms(Integer(1));
  if (n == 1) return p;
  auto half = binary_power(p, n / 2);
  if (!half) return half;
  auto sq = schoolbook(*half, *half);
  if (!sq || n % 2 == 0) return sq;
  return schoolbook(*sq, p);
}

// The bound on the terms of p^n: the multinomial count, at most the box of
// the degrees.
double power_terms(const TermMap& p, uint32_t n) {
  if (p.empty()) return 0.0;
  const std::size_t k = std::max<std::size_t>(max_length(p), 1);
  const std::vector<uint64_t> d = max_exponents(p, k);
  double D = 1.0;
  // In p^n the exponent of a variable runs from 0 to n * di, hence n * di + 1 choices for it. For
  // x + y and n = 3 the box is 4 * 4 = 16, though only 4 monomials occur.
  for (uint64_t di : d) D *= static_cast<double>(n) * static_cast<double>(di) + 1.0;
  return term_bound(static_cast<double>(p.size()), static_cast<double>(n), D);
}

// The estimated bytes of p^n (0 for an empty p or n < 2), infinite when its
// coefficients would pass 2^31 bits.
double power_bytes(const TermMap& p, uint32_t n) {
  if (p.empty() || n < 2) return 0.0;
  const std::size_t k = std::max<std::size_t>(max_length(p), 1);
  const double U = power_terms(p, n);
  // No coefficient of p^n exceeds the n-th power of the sum of p's absolute coefficients. For x +
  // y and n = 10 the bound is 10 bits, and the largest coefficient is 252.
  const double b = static_cast<double>(n) * log2_l1_norm(p);
  if (b > 2147483648.0) return std::numeric_limits<double>::infinity();
  // Each term is charged whole 64-bit words for its coefficient, 4 bytes per exponent and a flat
  // 64. With b = 10 and k = 2 that is 8 + 8 + 64 = 80 bytes a term.
  return std::max(U, 1.0) * (std::ceil(b / 64.0) * 8.0 + 4.0 * static_cast<double>(k) + 64.0);
}

// The size refusal of p^n, or nothing (nothing to do for an empty p or n < 2).
std::optional<budget::BudgetError> power_estimate_refusal(const TermMap& p, uint32_t n) {
  return bytes_refusal(power_bytes(p, n));
}

bool power_estimate_admitted(const TermMap& p, uint32_t n) { return !power_estimate_refusal(p, n); }

// --- conversion from expressions ----------------------------------------------------------

// The sum of the term maps of a sum's operands, merged pairwise in rounds: a
// balanced tree of merges moves each term once per round, n log k moves for
// k maps of n terms in all, where adding each map to one growing sum moves
// every term so far each time (n k: seconds for 20000 one-term operands).
// Each merge counts its term moves on `meter`; the refusal on a stop (also
// left in the thread's slot).
std::expected<TermMap, budget::BudgetError> sum_term_maps(std::vector<TermMap> parts, budget::WorkMeter& meter) {
  while (parts.size() > 1) {
    std::vector<TermMap> next;
    next.reserve((parts.size() + 1) / 2);
    // Pairs neighbours (0 with 1, 2 with 3). With an odd count the last map has no partner and
    // moves on to the next round unmerged, so 5 maps become 3, then 2, then 1.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
      // Polled before the merge, so a stop is noticed before the work it would save.
      if (auto s = meter.poll(parts[i].size() + parts[i + 1].size()); !s) return std::unexpected(s.error());
      next.push_back(MultiPoly::add_terms(std::move(parts[i]), parts[i + 1]));
    }
    if (parts.size() % 2 == 1) next.push_back(std::move(parts.back()));
    parts = std::move(next);
  }
  // A sum with no operands is the zero polynomial.
  if (parts.empty()) return TermMap{};
  return std::move(parts.front());
}

// The conversion keeps only the values of nodes met a second time:
// walk::post_order_compute would hold every intermediate polynomial of a large tree.
struct Memo {
  SeenSet seen;
  std::unordered_map<ExprId, TermMap> map;
};

// Recurses over the expression and returns its terms, with exponent positions following vars.
// Results are remembered under the node id alone, so one memo may serve only one variable list and
// one pool.
std::expected<TermMap, ConversionError> convert(ExprId id, const std::vector<ExprId>& vars, const ExprPool& pool,
                                                Memo& memo) {
  const ExprData& n = pool.node(id);
  const Kind kind = n.kind();
  // Leaves return before the memo is written, so only these three kinds can be found in it and the
  // lookup is spared for the rest.
  const bool compound = kind == Kind::Add || kind == Kind::Mul || kind == Kind::Pow;
  if (compound && !memo.map.empty()) {
    auto it = memo.map.find(id);
    if (it != memo.map.end()) return it->second;
  }
  std::expected<TermMap, ConversionError> result;
  switch (kind) {
    case Kind::Symbol: {
      auto it = std::find(vars.begin(), vars.end(), id);
      if (it == vars.end()) return std::unexpected(ConversionError::unexpected_symbol(std::string(n.name())));
      // The vector ends at the variable's own position and is therefore trimmed from the start:
      // with vars [x, y, z], y becomes [0, 1].
      Exponents e(static_cast<std::size_t>(it - vars.begin()) + 1, 0);
      e.back() = 1;
      TermMap t;
      t.push_back(Term{std::move(e), Integer(1)});
      return t;
    }
    case Kind::Integer: return constant_terms(n.integer());
    case Kind::Rational:
      if (n.rational().is_integer()) return constant_terms(n.rational().num());
      return std::unexpected(ConversionError::non_integer_coefficient());
    case Kind::Float: return std::unexpected(ConversionError::non_integer_coefficient());
    case Kind::Add: {
      // The operands' terms, then their sum (sum_term_maps), polled by the
      // terms made and moved (budget::WorkMeter).
      budget::WorkMeter meter;
      std::vector<TermMap> parts;
      parts.reserve(n.args().size());
      for (ExprId c : n.args()) {
        auto t = convert(c, vars, pool, memo);
        if (!t) return t;
        // The extra 1 charges operands that turn out to be zero and bring no terms.
        if (auto s = meter.poll(1 + t->size()); !s) return std::unexpected(ConversionError::stopped(s.error()));
        parts.push_back(std::move(*t));
      }
      auto sum = sum_term_maps(std::move(parts), meter);
      if (!sum) return std::unexpected(ConversionError::stopped(sum.error()));
      result = std::move(*sum);
      break;
    }
    case Kind::Mul: {
      // Starts from 1, the value of a product without operands. Once the product is zero the
      // remaining operands are still converted, so a refusal in one of them is reported all the
      // same.
      TermMap acc = constant_terms(Integer(1));
      for (ExprId c : n.args()) {
        auto t = convert(c, vars, pool, memo);
        if (!t) return t;
        auto p = MultiPoly::mul_terms(acc, *t);
        if (!p) return p;
        acc = std::move(*p);
      }
      result = std::move(acc);
      break;
    }
    case Kind::Pow: {
      // Numeric powers are settled before the exponent tests. 2^-1 thus ends as a non-integer
      // coefficient, the one refusal that from_expr answers with the rational road, and not as a
      // negative exponent.
      if (auto c = expand::numeric_power(pool, id)) {
        if (!*c) return std::unexpected(c->error());
        if (!(*c)->is_integer()) return std::unexpected(ConversionError::non_integer_coefficient());
        return constant_terms((*c)->num());
      }
      const ExprData& k = pool.node(n.exp());
      if (k.kind() != Kind::Integer) return std::unexpected(ConversionError::non_constant_exponent());
      if (k.integer().sign() < 0) return std::unexpected(ConversionError::negative_exponent());
      // The order matters: the value is read as 64 bits only once it is known to fit, and the cast
      // to 32 bits below relies on the second half of the test.
      if (!k.integer().fits_u64() || k.integer().to_u64() > kMaxExp)
        return std::unexpected(ConversionError::exponent_overflow());
      auto b = convert(n.base(), vars, pool, memo);
      if (!b) return b;
      result = MultiPoly::pow(*b, static_cast<uint32_t>(k.integer().to_u64()));
      if (!result) return result;
      break;
    }
    case Kind::Func: return std::unexpected(ConversionError::unsupported_function(std::string(n.name())));
    default: return std::unexpected(ConversionError::unsupported_function("piecewise_or_predicate"));
  }
  // The first visit only notes the id, the second computes again and stores the value, and later
  // visits read it. A node met once costs no stored polynomial.
  if (!memo.seen.insert(id)) memo.map.emplace(id, *result);
  return result;
}

// The road of rational coefficients: a node's value as integer terms over
// a positive denominator, reduced. Taken only when the integer road meets a
// fraction (1/2, or 2^-1), so that a polynomial whose fractions cancel
// (x * 2^-1 * 2) still converts; floats stay refused.
struct Scaled {
  TermMap num;
  Integer den;
};

Integer terms_content(const TermMap& t) {
  Integer g;
  // The gcd starts at 0, which leaves the first coefficient's absolute value; an empty list
  // therefore has content 0.
  for (const Term& term : t) mpz_gcd(g.get(), g.get(), term.coeff.get());
  return g;
}

// Divides the numerator and denominator by their common factor: (2x + 4)/6 becomes (x + 2)/3. For
// a zero numerator the gcd is the denominator itself, so zero ends up over 1 and passes as an
// integer polynomial.
Scaled reduced(Scaled v) {
  const Integer g = terms_content(v.num).gcd(v.den);
  if (g.is_zero() || g.is_one()) return v;
  for (Term& t : v.num) mpz_divexact(t.coeff.get(), t.coeff.get(), g.get());
  mpz_divexact(v.den.get(), v.den.get(), g.get());
  return v;
}

Scaled from_rational(const Rational& q) {
  TermMap t = q.is_zero() ? TermMap{} : constant_terms(q.num());
  return Scaled{std::move(t), q.den()};
}

struct ScaledMemo {
  SeenSet seen;
  std::unordered_map<ExprId, Scaled> map;
};

// Mirrors convert, with a denominator carried beside the terms. Results are kept in lowest terms,
// so a denominator of 1 is the test for an integer polynomial.
std::expected<Scaled, ConversionError> convert_scaled(ExprId id, const std::vector<ExprId>& vars,
                                                      const ExprPool& pool, ScaledMemo& memo) {
  const ExprData& n = pool.node(id);
  const Kind kind = n.kind();
  if (!memo.map.empty()) {
    auto it = memo.map.find(id);
    if (it != memo.map.end()) return it->second;
  }
  if (auto s = budget::poll(); !s) return std::unexpected(ConversionError::stopped(s.error()));
  Scaled result;
  switch (kind) {
    case Kind::Rational: return from_rational(n.rational());
    case Kind::Add: {
      std::vector<Scaled> ops;
      Integer l(1);
      for (ExprId c : n.args()) {
        auto v = convert_scaled(c, vars, pool, memo);
        if (!v) return v;
        // All operands are converted before any is scaled, since the common denominator is known
        // only after the last one. For x/2 + x/3 it is 6, the operands are scaled by 3 and 2, and
        // the sum is 5x over 6.
        mpz_lcm(l.get(), l.get(), v->den.get());
        ops.push_back(std::move(*v));
      }
      budget::WorkMeter meter;
      std::vector<TermMap> parts;
      parts.reserve(ops.size());
      for (Scaled& v : ops) {
        Integer f;
        mpz_divexact(f.get(), l.get(), v.den.get());
        if (!f.is_one())
          for (Term& t : v.num) t.coeff *= f;
        if (auto s = meter.poll(1 + v.num.size()); !s) return std::unexpected(ConversionError::stopped(s.error()));
        parts.push_back(std::move(v.num));
      }
      auto sum = sum_term_maps(std::move(parts), meter);
      if (!sum) return std::unexpected(ConversionError::stopped(sum.error()));
      result = reduced(Scaled{std::move(*sum), std::move(l)});
      break;
    }
    case Kind::Mul: {
      Scaled acc{constant_terms(Integer(1)), Integer(1)};
      for (ExprId c : n.args()) {
        auto v = convert_scaled(c, vars, pool, memo);
        if (!v) return v;
        auto m = MultiPoly::mul_terms(acc.num, v->num);
        if (!m) return std::unexpected(m.error());
        // Reducing after each factor lets fractions cancel early and keeps the numbers small: x *
        // 2^-1 * 2 goes from x/2 to 2x/2 and so to x/1.
        acc = reduced(Scaled{std::move(*m), acc.den * v->den});
      }
      result = std::move(acc);
      break;
    }
    case Kind::Pow: {
      if (auto c = expand::numeric_power(pool, id)) {
        if (!*c) return std::unexpected(c->error());
        return from_rational(**c);
      }
      const ExprData& k = pool.node(n.exp());
      if (k.kind() != Kind::Integer) return std::unexpected(ConversionError::non_constant_exponent());
      if (k.integer().sign() < 0) return std::unexpected(ConversionError::negative_exponent());
      if (!k.integer().fits_u64() || k.integer().to_u64() > kMaxExp)
        return std::unexpected(ConversionError::exponent_overflow());
      const auto e = static_cast<uint32_t>(k.integer().to_u64());
      auto b = convert_scaled(n.base(), vars, pool, memo);
      if (!b) return b;
      auto num = MultiPoly::pow(b->num, e);
      if (!num) return std::unexpected(num.error());
      // The denominator's power is weighed before it is computed, as mpz_pow_ui cannot be stopped
      // midway. For a denominator of 3 and e = 10 the estimate is 2 * 10 = 20 bits, and 3^10 =
      // 59049 takes 16.
      if (auto r = budget::check_bit_alloc(static_cast<uint64_t>(b->den.log2_abs() + 1) * e, 1); !r) {
        budget::record_refusal(r.error());
        return std::unexpected(ConversionError::stopped(r.error()));
      }
      Integer den;
      mpz_pow_ui(den.get(), b->den.get(), e);
      // No reduction is needed here. The base is in lowest terms, and by Gauss's lemma the content
      // of a power is the power of the content, so it shares no factor with den^e.
      result = Scaled{std::move(*num), std::move(den)};
      break;
    }
    default: {
      // Symbols, integers, floats and the refused kinds as on the integer road.
      Memo plain;
      auto t = convert(id, vars, pool, plain);
      if (!t) return std::unexpected(t.error());
      return Scaled{std::move(*t), Integer(1)};
    }
  }
  if (!memo.seen.insert(id)) memo.map.emplace(id, result);
  return result;
}

}  // namespace

void exponent_overflow_panic() {
  panic("polynomial exponent overflow: an exponent or total degree exceeds u32::MAX (E-POLY-004); refusing to wrap "
        "it");
}

// Adds two exponent vectors, reading the shorter as if padded with zeros. The total is limited as
// well as each entry: [3000000000] and [0, 2000000000] fit entry by entry, but their total of
// 5000000000 is refused.
std::expected<Exponents, ConversionError> mul_exponents(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  const std::size_t n = std::max(a.size(), b.size());
  Exponents out(n);
  uint64_t total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const uint64_t s = uint64_t{i < a.size() ? a[i] : 0u} + (i < b.size() ? b[i] : 0u);
    if (s > kMaxExp) return std::unexpected(ConversionError::exponent_overflow());
    total += s;
    out[i] = static_cast<uint32_t>(s);
  }
  if (total > kMaxExp) return std::unexpected(ConversionError::exponent_overflow());
  return out;
}

// The absolute values are added exactly and the logarithm is taken once at the end: -3x + 5 gives
// log2(8) = 3. The estimates here call it only for a non-empty list.
double log2_l1_norm(const TermMap& terms) {
  Integer s;
  for (const Term& t : terms) {
    if (t.coeff.sign() >= 0) {
      s += t.coeff;
    } else {
      s -= t.coeff;
    }
  }
  return s.log2_abs();
}

std::expected<MultiPoly, ConversionError> MultiPoly::from_expr(ExprId expr, std::vector<ExprId> vars,
                                                               const ExprPool& pool) {
  Memo memo;
  auto t = convert(expr, vars, pool, memo);
  // Only a fraction or a float leads to the second conversion; other refusals are final. A float
  // is refused again there, and a fraction that does not cancel, as in x * 1/2, leaves a
  // denominator of 2 and is refused below.
  if (!t && t.error().kind() == ConversionError::Kind::NonIntegerCoefficient) {
    ScaledMemo scaled;
    auto v = convert_scaled(expr, vars, pool, scaled);
    if (!v) return std::unexpected(v.error());
    if (!v->den.is_one()) return std::unexpected(ConversionError::non_integer_coefficient());
    return MultiPoly{std::move(vars), std::move(v->num)};
  }
  if (!t) return std::unexpected(t.error());
  return MultiPoly{std::move(vars), std::move(*t)};
}

namespace {

constexpr std::size_t kToExprPollTerms = 4096;

// Writes the terms in stored order, the constant first. With polled false there is no path that
// returns an error, which is what to_expr relies on when it dereferences the result unchecked.
std::expected<ExprId, budget::BudgetError> terms_to_expr(const MultiPoly& p, ExprPool& pool, bool polled) {
  if (p.terms.empty()) return pool.integer_i32(0);
  std::vector<ExprId> sum;
  sum.reserve(p.terms.size());
  std::size_t count = 0;
  for (const Term& t : p.terms) {
    if (polled && ++count % kToExprPollTerms == 0)
      if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    std::vector<ExprId> factors;
    // A coefficient of 1 is left out, while -1 stays as a factor. The constant term 1 is thus left
    // with no factor at all and is written as the number 1 below.
    if (!t.coeff.is_one()) factors.push_back(pool.integer(t.coeff));
    for (std::size_t j = 0; j < t.exp.size() && j < p.vars.size(); ++j) {
      const uint32_t e = t.exp[j];
      if (e == 0) continue;
      factors.push_back(e == 1 ? p.vars[j] : pool.intern(ExprData::pow(p.vars[j], pool.integer(Integer(e)))));
    }
    if (factors.empty()) {
      sum.push_back(pool.integer_i32(1));
    } else if (factors.size() == 1) {
      sum.push_back(factors[0]);
    } else {
      sum.push_back(pool.mul(std::move(factors)));
    }
  }
  // A single term stands by itself, without a sum node around it.
  if (sum.size() == 1) return sum[0];
  if (polled)
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
  return pool.add(std::move(sum));
}

}  // namespace

ExprId MultiPoly::to_expr(const MultiPoly& p, ExprPool& pool) { return *terms_to_expr(p, pool, false); }

// Drops the reason for a stop and returns nothing; to_expr_or_stop hands the reason on.
std::optional<ExprId> MultiPoly::to_expr_polled(const MultiPoly& p, ExprPool& pool) {
  auto e = terms_to_expr(p, pool, true);
  if (!e) return std::nullopt;
  return *e;
}

std::expected<ExprId, budget::BudgetError> MultiPoly::to_expr_or_stop(const MultiPoly& p, ExprPool& pool) {
  return terms_to_expr(p, pool, true);
}

MultiPoly MultiPoly::from_i64(std::vector<ExprId> vars, int64_t c) {
  return MultiPoly{std::move(vars), constant_terms(Integer(static_cast<long>(c)))};
}

MultiPoly MultiPoly::constant(std::vector<ExprId> vars, const Integer& c) {
  return MultiPoly{std::move(vars), constant_terms(c)};
}

// Merges two sorted lists in one pass, moving terms out of a and copying those of b. Both must be
// sorted and free of zero coefficients. For 1 + x and 2 - x the constants give 3, and the x terms
// cancel and are dropped.
TermMap MultiPoly::add_terms(TermMap a, const TermMap& b) {
  if (b.empty()) return a;
  if (a.empty()) return b;
  TermMap out;
  out.reserve(a.size() + b.size());
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && exp_less(a[i].exp, b[j].exp))) {
      out.push_back(std::move(a[i++]));
    } else if (i == a.size() || exp_less(b[j].exp, a[i].exp)) {
      out.push_back(b[j++]);
    } else {
      a[i].coeff += b[j].coeff;
      if (!a[i].coeff.is_zero()) out.push_back(std::move(a[i]));
      ++i;
      ++j;
    }
  }
  return out;
}

MultiPoly MultiPoly::add(MultiPoly a, MultiPoly b) {
  require_same_vars(a, b);
  if (auto r = flint_add_stores(a.terms, b.terms, a.vars.size(), false)) {
    a.terms = std::move(*r);
    return a;
  }
  a.terms = add_terms(std::move(a.terms), b.terms);
  return a;
}

MultiPoly MultiPoly::neg(MultiPoly a) {
  if (auto r = flint_neg_store(a.terms)) {
    a.terms = std::move(*r);
    return a;
  }
  for (Term& t : a.terms) mpz_neg(t.coeff.get(), t.coeff.get());
  return a;
}

MultiPoly MultiPoly::sub(MultiPoly a, MultiPoly b) {
  require_same_vars(a, b);
  // The last argument selects subtraction. If no result comes back, the same difference is formed
  // by negating b and merging.
  if (auto r = flint_add_stores(a.terms, b.terms, a.vars.size(), true)) {
    a.terms = std::move(*r);
    return a;
  }
  b = neg(std::move(b));
  a.terms = add_terms(std::move(a.terms), b.terms);
  return a;
}

std::expected<MultiPoly, ConversionError> MultiPoly::mul(const MultiPoly& a, const MultiPoly& b) {
  require_same_vars(a, b);
  if (auto r = flint_mul_stores(a.terms, b.terms, a.vars.size())) {
    // The result has two layers: an empty outer one sends the product on to mul_terms, while an
    // error inside it is final and is returned.
    if (!*r) return std::unexpected(r->error());
    return MultiPoly{a.vars, std::move(**r)};
  }
  auto t = mul_terms(a.terms, b.terms);
  if (!t) return std::unexpected(t.error());
  return MultiPoly{a.vars, std::move(*t)};
}

MultiPoly MultiPoly::mul_owned(MultiPoly a, MultiPoly b) {
  auto r = mul(a, b);
  if (!r) exponent_overflow_panic();
  return std::move(*r);
}

// Chooses the method for a product: schoolbook for small ones, FLINT for the rest once the
// estimated size is admitted. The operands need not have vectors of equal length.
std::expected<TermMap, ConversionError> MultiPoly::mul_terms(const TermMap& a, const TermMap& b) {
  if (a.empty() || b.empty()) return TermMap{};
  // Counted in 128 bits so that the product of two large sizes cannot wrap and pass for a small
  // one. 11 by 11 terms (121 pairs) stay with schoolbook, 12 by 11 (132) go on.
  const unsigned __int128 pairs = static_cast<unsigned __int128>(a.size()) * b.size();
  if (pairs < 128) return schoolbook(a, b);
  const std::size_t k = std::max<std::size_t>({max_length(a), max_length(b), 1});
  const std::vector<uint64_t> da = max_exponents(a, k);
  const std::vector<uint64_t> db = max_exponents(b, k);
  double dense = 1.0;
  for (std::size_t i = 0; i < k; ++i) {
    // The two maxima belong to actual terms, so some pair really exceeds the limit. Schoolbook
    // meets that pair and returns the overflow as an error; the test on total degrees works the
    // same way.
    if (da[i] + db[i] > kMaxExp) return schoolbook(a, b);
    dense *= static_cast<double>(da[i] + db[i] + 1);
  }
  if (max_total(a) + max_total(b) > kMaxExp) return schoolbook(a, b);
  // Admission of the product before FLINT allocates it.
  const double bytes = product_bytes_estimate(a, b);
  // The size is refused first and the budget polled next, in proportion to the estimated bytes, so
  // neither a refusal nor a stop costs an allocation.
  if (auto refusal = bytes_refusal(bytes)) return std::unexpected(ConversionError::stopped(*refusal));
  if (auto s = budget::poll(steps_for_bytes(bytes)); !s) return std::unexpected(ConversionError::stopped(s.error()));
  auto r = flint_mul(a, b, k, bytes);
  if (!r) return std::unexpected(ConversionError::stopped(r.error()));
  // An empty inner result is not an error: the product is then formed term by term.
  if (!*r) return schoolbook(a, b);
  return std::move(**r);
}

std::expected<TermMap, ConversionError> MultiPoly::pow(const TermMap& p, uint32_t n) {
  if (auto refusal = power_estimate_refusal(p, n)) return std::unexpected(ConversionError::stopped(*refusal));
  if (n == 0) return constant_terms(Integer(1));
  if (n != 1 && p.size() >= 2) {
    // Small cases stay with repeated products: 2 terms cubed (8) and 3 terms squared (9) do, while
    // 4 terms squared (16) or any power from the 4th on are tried with FLINT. Single terms skip
    // this block altogether.
    bool big = n >= 4 || std::pow(static_cast<double>(p.size()), static_cast<double>(n)) > 15.0;
    if (big) {
      const std::size_t k = std::max<std::size_t>(max_length(p), 1);
      const std::vector<uint64_t> d = max_exponents(p, k);
      // Tested in 128 bits, since a degree times n can pass 64. A power that does not fit falls
      // through to binary_power, whose products report the overflow.
      bool fits = static_cast<unsigned __int128>(max_total(p)) * n <= kMaxExp;
      for (uint64_t di : d) fits = fits && static_cast<unsigned __int128>(di) * n < (uint64_t{1} << 32);
      if (fits) {
        const double bytes = power_bytes(p, n);
        if (auto s = budget::poll(steps_for_bytes(bytes)); !s)
          return std::unexpected(ConversionError::stopped(s.error()));
        auto r = flint_pow(p, n, k, bytes, power_terms(p, n));
        if (!r) return std::unexpected(ConversionError::stopped(r.error()));
        if (*r) return std::move(**r);
      }
    }
  }
  return binary_power(p, n);
}

bool MultiPoly::power_admitted(const TermMap& p, uint32_t n) { return power_estimate_admitted(p, n); }

std::optional<budget::BudgetError> MultiPoly::bytes_refusal(double bytes) { return poly::bytes_refusal(bytes); }

double MultiPoly::product_bytes_estimate(const TermMap& a, const TermMap& b) {
  if (a.empty() || b.empty()) return 0.0;
  const std::size_t k = std::max<std::size_t>({max_length(a), max_length(b), 1});
  const std::vector<uint64_t> da = max_exponents(a, k);
  const std::vector<uint64_t> db = max_exponents(b, k);
  // The box of the degrees, and the monomials of the band of total degrees.
  double dense = 1.0;
  for (std::size_t i = 0; i < k; ++i) dense *= static_cast<double>(da[i]) + static_cast<double>(db[i]) + 1.0;
  // A product's total degrees lie between the sum of the minima and the sum of the maxima. For x +
  // y times itself the box allows 3 * 3 = 9 monomials, but only degree 2 occurs and the band gives
  // 4, so the smaller bound is used.
  const double band = band_monomials(static_cast<double>(min_total(a)) + static_cast<double>(min_total(b)),
                                     static_cast<double>(max_total(a)) + static_cast<double>(max_total(b)),
                                     static_cast<double>(k));
  // At most min(a, b) pairs fall on one monomial, so adding them up lengthens a coefficient by no
  // more than log2 of that count. Coefficients of 10 and 20 bits with 8 terms in the shorter
  // operand give 33 bits.
  const double bits = max_coeff_bits(a) + max_coeff_bits(b) + std::log2(std::min(a.size(), b.size()));
  return product_bytes(static_cast<double>(a.size()), static_cast<double>(b.size()), std::min(dense, band), bits,
                       static_cast<double>(k));
}

double MultiPoly::power_bytes_estimate(const TermMap& p, uint32_t n) { return power_bytes(p, n); }

std::optional<budget::BudgetError> MultiPoly::power_refusal(const TermMap& p, uint32_t n) {
  return power_estimate_refusal(p, n);
}

// Never negative, and 0 for the zero polynomial: -2x - 4 has content 2.
Integer MultiPoly::content(const MultiPoly& p) {
  Integer g;
  for (const Term& t : p.terms) mpz_gcd(g.get(), g.get(), t.coeff.get());
  return g;
}

// The sign stays with the terms, as the content carries none: -2x - 4 becomes -x - 2. The zero
// polynomial is returned unchanged, which also keeps a zero divisor away from divide_coefficients.
MultiPoly MultiPoly::primitive_part(const MultiPoly& p) {
  const Integer c = content(p);
  if (c.is_zero() || c.is_one()) return p;
  // Every division by the content is exact: no quotient is zero, and the
  // terms keep their order.
  TermMap terms;
  terms.reserve(p.terms.size());
  for (auto& [e, q] : divide_coefficients(p.terms, c)) terms.push_back(Term{std::move(e), std::move(q)});
  return MultiPoly{p.vars, std::move(terms)};
}

// Quotients are cut toward zero (7 by 2 gives 3, -7 by 2 gives -3). A quotient of 0 stays in the
// list, so the result is no valid term list unless the caller knows that the division leaves none.
// Empty input returns before the divisor is tested.
std::vector<std::pair<Exponents, Integer>> MultiPoly::divide_coefficients(const TermMap& terms,
                                                                          const Integer& divisor) {
  std::vector<std::pair<Exponents, Integer>> out;
  if (terms.empty()) return out;
  if (divisor.is_zero()) panic("MultiPoly::divide_coefficients: division of a coefficient by zero");
  out.reserve(terms.size());
  for (const Term& t : terms) {
    Integer q;
    mpz_tdiv_q(q.get(), t.coeff.get(), divisor.get());
    out.emplace_back(t.exp, std::move(q));
  }
  return out;
}

// Vectors are trimmed, so position i may be absent; it then counts as exponent 0. The zero
// polynomial has degree 0 here.
uint32_t MultiPoly::degree_in(const MultiPoly& p, std::size_t i) {
  uint32_t d = 0;
  for (const Term& t : p.terms)
    if (i < t.exp.size()) d = std::max(d, t.exp[i]);
  return d;
}

uint32_t MultiPoly::total_degree(const MultiPoly& p) {
  const uint64_t m = max_total(p.terms);
  // Hand-built terms can have entries that fit singly and a total that does not, so the sum is
  // tested before it is narrowed.
  if (m > kMaxExp) exponent_overflow_panic();
  return static_cast<uint32_t>(m);
}

namespace {
// The writer behind fmt and to_string: a position is named by the symbol of
// its variable when `pool` is given and has one, and "x<i>" otherwise.
SinkResult write_terms(const MultiPoly& p, const ExprPool* pool, TextSink& sink) {
  if (p.terms.empty()) return sink.write("0");
  bool first = true;
  for (const Term& t : p.terms) {
    const bool negative = t.coeff.sign() < 0;
    // The sign is written as part of the separator and the coefficient by its absolute value, so
    // -1 + 2x reads "-1 + 2x0" and not "-1 + -2x0" if the second sign turns.
    if (first) {
      if (negative)
        if (auto r = sink.write("-"); !r) return r;
    } else if (auto r = sink.write(negative ? " - " : " + "); !r) {
      return r;
    }
    first = false;
    // A hand-built term may carry zero exponents ([0, 0]); it is a constant
    // all the same.
    const bool constant = std::all_of(t.exp.begin(), t.exp.end(), [](uint32_t e) { return e == 0; });
    const Integer mag = t.coeff.abs();
    // A coefficient of magnitude 1 is shown only for a constant, which would otherwise leave
    // nothing after its sign.
    if (!mag.is_one() || constant)
      if (auto r = sink.write(mag.to_string()); !r) return r;
    for (std::size_t j = 0; j < t.exp.size(); ++j) {
      const uint32_t e = t.exp[j];
      if (e == 0) continue;
      std::optional<std::string> name;
      if (pool != nullptr && j < p.vars.size()) name = pool->symbol_name(p.vars[j]);
      if (auto r = sink.write(name ? *name : "x" + std::to_string(j)); !r) return r;
      if (e != 1)
        if (auto r = sink.write("^" + std::to_string(e)); !r) return r;
    }
  }
  return {};
}
}  // namespace

SinkResult MultiPoly::fmt(const MultiPoly& p, TextSink& sink) { return write_terms(p, nullptr, sink); }

std::string MultiPoly::to_string(const MultiPoly& p, const ExprPool* pool) {
  std::string out;
  StringSink sink(out);
  (void)write_terms(p, pool, sink);  // a string sink never fails
  return out;
}

// Coordinates missing from a short point count as zero. A zero coordinate removes a term only
// where its exponent is positive; exponent 0 is skipped first, so the constant term survives at
// the origin.
Rational eval_at_point(const TermMap& terms, std::span<const Rational> point) {
  Rational sum;
  for (const Term& t : terms) {
    Rational v{t.coeff};
    bool zero = false;
    for (std::size_t j = 0; j < t.exp.size() && !zero; ++j) {
      if (t.exp[j] == 0) continue;
      const Rational base = j < point.size() ? point[j] : Rational();
      if (base.is_zero()) {
        zero = true;
        break;
      }
      // Multiplies once per unit of the exponent, so the cost of a term grows with its degree.
      for (uint32_t i = 0; i < t.exp[j]; ++i) v *= base;
    }
    if (!zero) sum += v;
  }
  return sum;
}

// Gives nothing if some term uses a position after the first, or if the budget does not admit the
// degree. The degree is what counts, not the number of terms, because the dense form has a slot
// for every power up to the top: x^1000 is one term but 1001 slots.
std::optional<flint::FlintPoly> to_flint_univariate(const MultiPoly& m) {
  uint64_t top = 0;
  for (const Term& t : m.terms) {
    if (t.exp.size() > 1) return std::nullopt;
    if (t.exp.size() == 1) top = std::max<uint64_t>(top, t.exp[0]);
  }
  if (!budget::admit_terms(top)) return std::nullopt;
  flint::FlintPoly out;
  // Runs from the highest degree down, so the first write already sets the final length.
  for (auto it = m.terms.rbegin(); it != m.terms.rend(); ++it)
    out.set_coeff(it->exp.empty() ? 0 : it->exp[0], it->coeff);
  return out;
}

MultiPoly from_flint_univariate(const flint::FlintPoly& p, std::vector<ExprId> vars) {
  MultiPoly out{std::move(vars), {}};
  const std::vector<Integer> c = p.to_integers();
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c[i].is_zero()) continue;
    // Rising powers yield the vectors [], [1], [2] in sorted order, so the list needs no sort;
    // zero coefficients were skipped above to keep the form.
    out.terms.push_back(Term{i == 0 ? Exponents{} : Exponents{static_cast<uint32_t>(i)}, c[i]});
  }
  return out;
}

// Multiplies the unit and the factor powers back together and compares the product with p term by
// term. This depends on both being sorted and trimmed, as equal polynomials then have identical
// lists.
bool verify_factorization(const Integer& unit, const std::vector<std::pair<MultiPoly, uint32_t>>& factors,
                          const MultiPoly& p) {
  MultiPoly acc = MultiPoly::constant(p.vars, unit);
  for (const auto& [f, e] : factors) {
    // Answers false here, since the multiplication below would panic on differing variable lists.
    if (!MultiPoly::same_vars(f, p)) return false;
    auto fe = MultiPoly::pow(f.terms, e);
    if (!fe) exponent_overflow_panic();
    acc = MultiPoly::mul_owned(std::move(acc), MultiPoly{p.vars, std::move(*fe)});
  }
  // The sizes are compared before std::equal, which reads as many terms from p as acc holds.
  return MultiPoly::same_vars(acc, p) && acc.terms.size() == p.terms.size() &&
         std::equal(acc.terms.begin(), acc.terms.end(), p.terms.begin(),
                    [](const Term& a, const Term& b) { return a.exp == b.exp && a.coeff == b.coeff; });
}

}  // namespace tessaryn::poly
