// Exact constant folding of one node: sums of rational numbers, products
// and integer powers of them within a size limit, powers of the imaginary
// unit, nested integer powers, integer powers of rational powers of
// positive numbers, and a few function values at 0, 1 and I.
// Floats are never folded.
#include <absl/container/inlined_vector.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "base/panic.h"
#include "simplify/quick_decline.h"
#include "simplify/rules.h"
#include "simplify/small_rational.h"

namespace tessaryn::const_fold {

namespace {

using rules::is_integer_value;
using rules::is_pole_power;

constexpr std::string_view kRule = "const_fold";

bool is_number(const ExprPool& pool, ExprId id) {
  const Kind k = pool.kind(id);
  return k == Kind::Integer || k == Kind::Rational;
}

Rational number_value(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  return n.kind() == Kind::Integer ? Rational(n.integer()) : n.rational();
}

// r = k mod 4 in 0..3.
int mod4(const Integer& k) { return static_cast<int>(mpz_fdiv_ui(k.get(), 4)); }

std::optional<ExprId> fold_rational(ExprId node, ExprPool& pool) {
  const ExprData& n = pool.node(node);
  if (!n.rational().is_integer()) return std::nullopt;
  return pool.integer(n.rational().num());
}

std::optional<ExprId> fold_add(ExprId node, ExprPool& pool) {
  const ExprData& n = pool.node(node);
  std::size_t numeric = 0;
  for (ExprId a : n.args()) {
    if (is_number(pool, a)) ++numeric;
  }
  if (numeric < 2) return std::nullopt;
  rules::CompactRational sum(0);
  absl::InlinedVector<ExprId, 8> list;
  list.push_back(0);  // the place of the folded number
  for (ExprId a : n.args()) {
    if (is_number(pool, a)) sum.add(pool, a);
    else list.push_back(a);
  }
  if (list.size() == 1) return sum.node(pool);
  if (!sum.is_zero()) {
    list[0] = sum.node(pool);
    return pool.add(std::span<const ExprId>(list.data(), list.size()));
  }
  if (list.size() == 2) return list[1];
  return pool.add(std::span<const ExprId>(list.data() + 1, list.size() - 1));
}

// Numbers are multiplied within the simplifier's bit budget
// (rules::kNumberBitBudget); a larger product stays unfolded, as a larger
// power does.
using rules::number_bits;
constexpr uint64_t kProductBitBudget = rules::kNumberBitBudget;

std::optional<ExprId> fold_mul(ExprId node, ExprPool& pool) {
  const ExprData& n = pool.node(node);
  std::size_t numeric = 0, ipowers = 0;
  uint64_t num_bits = 0, den_bits = 0;
  bool zero = false;
  for (ExprId a : n.args()) {
    if (is_number(pool, a)) {
      ++numeric;
      const auto [nb, db] = number_bits(pool, a);
      zero = zero || nb == 0;
      num_bits += nb;
      den_bits += db;
    } else if (rules::imaginary_power(pool, a)) {
      ++ipowers;
    }
  }
  // A product with a factor 0 is 0 without multiplying anything.
  const bool fold_numbers =
      numeric >= 2 && (zero || (num_bits <= kProductBitBudget && den_bits <= kProductBitBudget));
  if (!fold_numbers && ipowers < 2) return std::nullopt;
  rules::CompactRational coeff(1);
  Integer e;
  // list[0] is the place of the coefficient; the other factors follow.
  absl::InlinedVector<ExprId, 8> list;
  list.push_back(0);
  for (ExprId a : n.args()) {
    if (is_number(pool, a)) {
      if (zero) coeff = rules::CompactRational(0);
      else if (fold_numbers || numeric == 1) coeff.mul(pool, a);
      else list.push_back(a);  // too large to multiply: kept as a factor
    } else if (std::optional<ExprId> k = rules::imaginary_power(pool, a)) {
      if (*k == a) mpz_add_ui(e.get(), e.get(), 1);
      else e += pool.node(*k).integer();
    } else {
      list.push_back(a);
    }
  }
  switch (mod4(e)) {
    case 1:
      list.push_back(pool.imaginary_unit());
      break;
    case 2:
      coeff.negate();
      break;
    case 3:
      coeff.negate();
      list.push_back(pool.imaginary_unit());
      break;
    default:
      break;
  }
  const std::span<const ExprId> rest(list.data() + 1, list.size() - 1);
  if (coeff.is_zero()) {
    for (ExprId r : rest) {
      if (is_pole_power(pool, r) || pool.mentions_nonfinite(r)) return std::nullopt;
    }
    return pool.integer_i32(0);
  }
  if (rest.empty()) return coeff.node(pool);
  if (coeff.is_one()) {
    if (rest.size() == 1) return rest[0];
    return pool.mul(rest);
  }
  list[0] = coeff.node(pool);
  return pool.mul(std::span<const ExprId>(list.data(), list.size()));
}

// q^k for a small rational q by repeated squaring in machine words (q is
// in lowest terms, so is every power of it), inverted for a negative n;
// nothing when a power leaves the small range.
std::optional<ExprId> small_rational_power(rules::SmallRational base, uint64_t k, bool negative, ExprPool& pool) {
  rules::SmallRational r{1, 1};
  for (uint64_t bits = k; bits != 0; bits >>= 1) {
    if ((bits & 1) != 0 && !rules::small_mul(r, base)) return std::nullopt;
    if (bits > 1 && !rules::small_mul(base, base)) return std::nullopt;
  }
  // The pool reduces the quotient (and moves its sign) for a negative n.
  return negative ? pool.rational_i64_pair(r.den, r.num) : rules::small_node(pool, r);
}

// q^n for a rational q and an Integer n, within the size limit.
std::optional<ExprId> fold_rational_power(const Rational& q, const Integer& n, ExprPool& pool) {
  if (mpq_cmp_ui(q.get(), 1, 1) == 0) return pool.integer_i32(1);
  if (mpq_cmp_si(q.get(), -1, 1) == 0) return pool.integer_i32(mpz_odd_p(n.get()) ? -1 : 1);
  if (q.is_zero() && n.sign() < 0) return std::nullopt;
  // 0^n = 0 for every positive n, whatever its size.
  if (q.is_zero() && n.sign() > 0) return pool.integer_i32(0);
  const Integer mag = n.abs();
  if (!mag.fits_u64() || mag.to_u64() >= (uint64_t{1} << 32)) return std::nullopt;
  const uint64_t k = mag.to_u64();
  if (std::optional<rules::SmallRational> v = k <= 62 ? rules::small_value(q) : std::nullopt) {
    if (std::optional<ExprId> r = small_rational_power(*v, k, n.sign() < 0, pool)) return r;
  }
  const uint64_t limit = uint64_t{1} << 32;
  if ((mpz_sgn(q.num_ptr()) != 0 && mpz_sizeinbase(q.num_ptr(), 2) > limit) ||
      mpz_sizeinbase(q.den_ptr(), 2) > limit)
    panic("const_fold: operand bit length overflow");
  if (!rules::power_within_bit_budget(q, k)) return std::nullopt;
  Integer num, den;
  mpz_pow_ui(num.get(), q.num_ptr(), k);
  mpz_pow_ui(den.get(), q.den_ptr(), k);
  if (n.sign() < 0) std::swap(num, den);
  return pool.rational_from_parts(std::move(num), std::move(den));
}

bool is_positive_number(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (n.kind() == Kind::Integer) return n.integer().sign() > 0;
  return n.kind() == Kind::Rational && n.rational().sign() > 0;
}

// b^n for b = q^r, q a positive number and r a Rational, and an Integer n
// other than 0 and 1: q^(r*n); nothing for any other base.
std::optional<ExprId> fold_power_of_positive_root(ExprId b, const Integer& n, ExprPool& pool) {
  if (n.is_zero() || n.is_one()) return std::nullopt;
  const ExprData& bn = pool.node(b);
  if (bn.kind() != Kind::Pow) return std::nullopt;
  const ExprId q = bn.base();
  if (pool.kind(bn.exp()) != Kind::Rational || !is_positive_number(pool, q)) return std::nullopt;
  // Copies: interning may grow the pool while the numbers are read.
  const Rational r = pool.node(bn.exp()).rational();
  Integer num = r.num() * n;
  Integer den = r.den();
  const ExprId e = pool.rational_from_parts(std::move(num), std::move(den));
  return pool.pow(q, e);
}

std::optional<ExprId> fold_pow(ExprId node, ExprPool& pool) {
  const ExprData& n = pool.node(node);
  const ExprId b = n.base(), x = n.exp();
  const ExprData& bn = pool.node(b);
  const ExprData& xn = pool.node(x);
  const bool x_int = xn.kind() == Kind::Integer;
  auto differs = [&](std::optional<ExprId> r) { return r && *r != node; };

  // I^n.
  if (x_int && pool.is_imaginary_unit(b)) {
    ExprId i = pool.imaginary_unit();
    switch (mod4(xn.integer())) {
      case 0: return pool.integer_i32(1);
      case 1: return i;
      case 2: return pool.integer_i32(-1);
      default: {
        ExprId m1 = pool.integer_i32(-1);
        return pool.mul({m1, i});
      }
    }
  }
  // 1^q.
  if (is_integer_value(pool, b, 1) && (x_int || xn.kind() == Kind::Rational)) return pool.integer_i32(1);
  // 0^q = 0 for a positive rational q (0^n for integers is folded below).
  if (xn.kind() == Kind::Rational && xn.rational().sign() > 0 && is_integer_value(pool, b, 0)) return pool.integer_i32(0);
  // (-1 * rest)^(even n) -> rest^n.
  if (x_int && !xn.integer().is_zero() && mpz_even_p(xn.integer().get()) && bn.kind() == Kind::Mul) {
    auto args = bn.args();
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (!is_integer_value(pool, args[i], -1)) continue;
      std::vector<ExprId> rest;
      for (std::size_t j = 0; j < args.size(); ++j) {
        if (j != i) rest.push_back(args[j]);
      }
      ExprId base;
      if (rest.empty()) base = pool.integer_i32(1);
      else if (rest.size() == 1) base = rest[0];
      else base = pool.mul(std::move(rest));
      std::optional<ExprId> r = pool.pow(base, x);
      if (differs(r)) return r;
      break;
    }
  }
  // (c^m)^n -> c^(m*n) for Integers m, n.
  if (x_int && bn.kind() == Kind::Pow && pool.kind(bn.exp()) == Kind::Integer) {
    const Integer& m = pool.node(bn.exp()).integer();
    const Integer& k = xn.integer();
    int64_t mk = 0;
    const bool small = m.fits_i64() && k.fits_i64() && !__builtin_mul_overflow(m.to_i64(), k.to_i64(), &mk);
    ExprId e = small ? pool.integer_i64(mk) : pool.integer(m * k);
    std::optional<ExprId> r = pool.pow(bn.base(), e);
    if (differs(r)) return r;
  }
  // (q^r)^n -> q^(r*n) for a positive number q, a Rational r and an Integer
  // n: q^r is then the positive real power of q, and its integer powers are
  // the powers of q to the product exponent. A Rational exponent that comes
  // out whole gives an Integer power, folded by q^n below on the next
  // rewrite. Other bases are left as they are.
  if (x_int) {
    if (std::optional<ExprId> r = fold_power_of_positive_root(b, xn.integer(), pool); differs(r)) return r;
  }
  // (c * rest)^n -> c^n * rest^n for an integer coefficient |c| > 1.
  if (x_int && bn.kind() == Kind::Mul) {
    const rules::SplitShape shape = rules::split_shape(b, pool, false);
    if (shape.has_coefficient && !is_integer_value(pool, shape.rest, 1)) {
      // c is the product of the Integer factors (rationals are not collected
      // here); a single one is its own node, several are multiplied by
      // split_coefficient, within the bit budget of a folded product. The
      // exponent node is x itself. Nothing when |c| <= 1.
      std::optional<ExprId> single;
      int integers = 0;
      uint64_t bits = 0;
      for (ExprId f : bn.args()) {
        if (pool.kind(f) != Kind::Integer) continue;
        ++integers;
        bits += number_bits(pool, f).first;
        single = f;
      }
      std::optional<ExprId> cn;
      if (integers == 1) {
        if (mpz_cmpabs_ui(pool.node(*single).integer().get(), 1) > 0) cn = single;
      } else if (integers > 1 && bits <= kProductBitBudget) {
        const Integer c = rules::split_coefficient(b, shape, pool, false).coefficient->value().num();
        if (mpz_cmpabs_ui(c.get(), 1) > 0) cn = pool.integer(c);
      }
      if (cn) {
        ExprId p1 = pool.pow(*cn, x);
        ExprId p2 = pool.pow(shape.rest, x);
        std::optional<ExprId> r = pool.mul({p1, p2});
        if (differs(r)) return r;
      }
    }
  }
  // q^n.
  if (x_int && is_number(pool, b)) {
    // A small rational to a power of at most 62 is worked out in machine
    // words, as the general road below would (0 to a negative power is its
    // decline).
    int64_t n;
    if (std::optional<rules::SmallRational> q = rules::small_value(pool, b); q && xn.integer_word(n)) {
      const uint64_t k = n < 0 ? uint64_t{0} - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
      if (k <= 62 && !(q->num == 0 && n < 0)) {
        if (std::optional<ExprId> r = small_rational_power(*q, k, n < 0, pool)) {
          if (differs(r)) return r;
          return std::nullopt;
        }
      }
    }
    std::optional<ExprId> r = fold_rational_power(number_value(pool, b), xn.integer(), pool);
    if (differs(r)) return r;
  }
  return std::nullopt;
}

std::optional<ExprId> fold_func(ExprId node, ExprPool& pool) {
  const ExprData& n = pool.node(node);
  if (n.args().size() != 1) return std::nullopt;
  const std::string_view name = n.name();
  const ExprId a = n.args()[0];
  // Every fold below but those of arg and conjugate needs a numeric
  // argument.
  if (!is_number(pool, a) && name != "arg" && name != "conjugate") return std::nullopt;
  if (name == "re") {
    if (is_number(pool, a)) return a;
    return std::nullopt;
  }
  if (name == "im") {
    if (is_number(pool, a)) return pool.integer_i32(0);
    return std::nullopt;
  }
  if (name == "ln" || name == "log") {
    if (is_integer_value(pool, a, 1)) return pool.integer_i32(0);
    return std::nullopt;
  }
  if (name == "exp" || name == "cos" || name == "cosh") {
    if (is_integer_value(pool, a, 0)) return pool.integer_i32(1);
    return std::nullopt;
  }
  if (name == "sin" || name == "tan" || name == "sinh" || name == "atan" || name == "asin" || name == "sqrt" ||
      name == "cbrt") {
    if (is_integer_value(pool, a, 0)) return pool.integer_i32(0);
    return std::nullopt;
  }
  if (name == "arg") {
    ExprId pi = pool.pi();
    ExprId half = pool.rational_i32(1, 2);
    ExprId half_pi = pool.mul({half, pi});
    if (pool.is_imaginary_unit(a)) return half_pi;
    if (rules::is_negative_imaginary_unit(pool, a)) {
      ExprId m1 = pool.integer_i32(-1);
      return pool.mul({m1, half_pi});
    }
    const ExprData& an = pool.node(a);
    if ((an.kind() == Kind::Integer && an.integer().sign() > 0) ||
        (an.kind() == Kind::Rational && an.rational().sign() > 0) ||
        (an.kind() == Kind::Symbol && an.domain() == Domain::Positive))
      return pool.integer_i32(0);
    return std::nullopt;
  }
  if (name == "conjugate") {
    if (pool.is_imaginary_unit(a)) {
      ExprId m1 = pool.integer_i32(-1);
      ExprId i = pool.imaginary_unit();
      return pool.mul({m1, i});
    }
    return conjugate_fold(a, pool);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ExprId> conjugate_fold(ExprId id, const ExprPool& pool) {
  if (is_number(pool, id)) return id;
  const ExprData& n = pool.node(id);
  if (n.kind() == Kind::Func && n.name() == "conjugate" && n.args().size() == 1) return n.args()[0];
  return std::nullopt;
}

bool mentions_non_finite(std::span<const ExprId> ids, const ExprPool& pool) {
  for (ExprId id : ids) {
    if (pool.mentions_nonfinite(id)) return true;
  }
  return false;
}

RuleOutcome fold_node(ExprId node, ExprPool& pool) {
  std::optional<ExprId> r;
  switch (pool.kind(node)) {
    case Kind::Rational: r = fold_rational(node, pool); break;
    case Kind::Add: r = fold_add(node, pool); break;
    case Kind::Mul: r = fold_mul(node, pool); break;
    case Kind::Pow: r = fold_pow(node, pool); break;
    case Kind::Func: r = fold_func(node, pool); break;
    default: break;
  }
  if (!r || *r == node) return std::nullopt;
  return one_step(kRule, node, *r);
}

}  // namespace tessaryn::const_fold
