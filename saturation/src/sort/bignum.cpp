/*
 * Implements integers and rationals of arbitrary size on top of GMP. A value's word is an id in a
 * process-wide intern table: `load` fetches the number, a GMP function computes into a fresh one,
 * and `store` interns the result. Failure takes two forms: `none()` means that the operation has
 * no value here, while a `RunError` reports a bad argument or a result past the size limit.
 * Rationals are kept in lowest terms with a positive denominator, which the GMP rational functions
 * and several primitives below rely on.
 */
#include "sort/bignum.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "ast/typecheck.h"
#include "sort/base.h"
#include "util/intern_table.h"

namespace tessaryn::egraph {
namespace {

using Vals = std::span<const Value>;

// Hash and equality must agree for each number type, or the table could store one number under two
// ids.
struct MpzHash {
  std::uint64_t operator()(const Mpz& z) const { return z.hash(); }
};
struct MpzEq {
  bool operator()(const Mpz& a, const Mpz& b) const { return a == b; }
};
struct MpqHash {
  std::uint64_t operator()(const Mpq& q) const { return q.hash(); }
};
struct MpqEq {
  bool operator()(const Mpq& a, const Mpq& b) const { return a == b; }
};

InternTable<Mpz, MpzHash, MpzEq>& bigint_table() {
  // Allocated on first use and never freed, so the table stays usable while other static objects
  // are destroyed at exit.
  static auto* t = new InternTable<Mpz, MpzHash, MpzEq>();
  return *t;
}
InternTable<Mpq, MpqHash, MpqEq>& bigrat_table() {
  static auto* t = new InternTable<Mpq, MpqHash, MpqEq>();
  return *t;
}

ApplyResult int_result(Mpz z) { return some(BigIntSort::store(std::move(z))); }
ApplyResult rat_result(Mpq q) { return some(BigRatSort::store(std::move(q))); }

// The integer written by the text, or nothing (see "from-string").
std::optional<Mpz> parse_bigint(std::string_view t) {
  // Accepts an optional sign, then decimal digits with underscores between or after them: "-1_000"
  // gives -1000. A second sign, as in "-+5" or "++5", is left in place and then refused by the
  // digit loop.
  bool neg = false;
  if (!t.empty() && t[0] == '-' && !(t.size() > 1 && t[1] == '+')) {
    neg = true;
    t.remove_prefix(1);
  }
  if (!t.empty() && t[0] == '+' && !(t.size() > 1 && t[1] == '+')) t.remove_prefix(1);
  // With this test the first character must be a digit, so `digits` is never empty when it reaches
  // `mpz_set_str`.
  if (t.empty() || t[0] == '_') return std::nullopt;
  std::string digits;
  for (char c : t) {
    if (c == '_') continue;
    if (c < '0' || c > '9') return std::nullopt;
    digits += c;
  }
  Mpz z;
  mpz_set_str(z.get(), digits.c_str(), 10);
  if (neg) mpz_neg(z.get(), z.get());
  return z;
}

// `d` must not be zero, since canonicalizing divides by it. The step reduces the fraction and
// moves the sign to the numerator: 6/-4 becomes -3/2.
Mpq make_rational(mpz_srcptr n, mpz_srcptr d) {
  Mpq q;
  mpz_set(mpq_numref(q.get()), n);
  mpz_set(mpq_denref(q.get()), d);
  mpq_canonicalize(q.get());
  return q;
}

Mpq integer_rational(mpz_srcptr n) {
  Mpq q;
  // Sets the denominator to 1, so the result needs no canonicalizing.
  mpq_set_z(q.get(), n);
  return q;
}

RunError too_large(const char* what) {
  return RunError{fmt::format("{} result would exceed the size limit of {} bits", what, kMaxBigNumberBits)};
}

}  // namespace

std::shared_ptr<const BigIntSort> get_sort_bigint(const TypeRegistry& reg) {
  return reg.get_sort<BigIntSort>("vintra::sort::bigint::BigIntSort");
}
std::shared_ptr<const BigRatSort> get_sort_bigrat(const TypeRegistry& reg) {
  return reg.get_sort<BigRatSort>("vintra::sort::bigrat::BigRatSort");
}

// ---- BigInt ----

Symbol BigIntSort::name() const {
  static const Symbol s("BigInt");
  return s;
}

Value BigIntSort::store(Mpz n) { return Value{bigint_table().store(std::move(n))}; }
// Returns a number by value, so callers may modify it without touching the table's entry.
Mpz BigIntSort::load(Value v) { return bigint_table().load(v.bits); }

void BigIntSort::register_primitives(const SortRef& self, TypeRegistry& reg) const {
  SortRef i64 = get_sort_i64(reg);
  SortRef unit = get_sort_unit(reg);
  SortRef boolean = get_sort_bool(reg);
  SortRef str = get_sort_string(reg);
  std::vector<SortRef> bin{self, self, self};
  // Turns a three-operand GMP function into a primitive. It suits only functions defined for all
  // operands, which is why division has its own lambdas with a zero test.
  auto binary = [](void (*op)(mpz_ptr, mpz_srcptr, mpz_srcptr)) {
    return [op](Vals v, EngineAccess*) {
      Mpz a = load(v[0]), b = load(v[1]), r;
      op(r.get(), a.get(), b.get());
      return int_result(std::move(r));
    };
  };
  add_fixed(reg, "bigint", {i64, self}, [](Vals v, EngineAccess*) { return int_result(Mpz(value_i64(v[0]))); });
  add_fixed(reg, "+", bin, binary(mpz_add));
  add_fixed(reg, "-", bin, binary(mpz_sub));
  add_fixed(reg, "*", bin, binary(mpz_mul));
  add_fixed(reg, "/", bin, [](Vals v, EngineAccess*) {
    Mpz a = load(v[0]), b = load(v[1]), r;
    // GMP raises a fatal error on division by zero, so the test must come first.
    if (b.sign() == 0) return none();
    // Truncates toward zero, paired with the remainder below: -7 / 2 is -3 and -7 % 2 is -1.
    mpz_tdiv_q(r.get(), a.get(), b.get());
    return int_result(std::move(r));
  });
  add_fixed(reg, "%", bin, [](Vals v, EngineAccess*) {
    Mpz a = load(v[0]), b = load(v[1]), r;
    if (b.sign() == 0) return none();
    mpz_tdiv_r(r.get(), a.get(), b.get());
    return int_result(std::move(r));
  });
  // GMP treats negative numbers as two's complement with endless sign bits, so -1 & 5 is 5.
  add_fixed(reg, "&", bin, binary(mpz_and));
  add_fixed(reg, "|", bin, binary(mpz_ior));
  add_fixed(reg, "^", bin, binary(mpz_xor));
  add_fixed(reg, "<<", {self, i64, self}, [](Vals v, EngineAccess*) -> ApplyResult {
    std::int64_t b = value_i64(v[1]);
    if (b < 0) return std::unexpected(RunError{"attempt to shift left with negative"});
    Mpz a = load(v[0]), r;
    // Zero stays zero for any count, so it returns before the size test could refuse a large one.
    if (a.sign() == 0) return int_result(std::move(a));
    // The shifted number has `a.bits()` + b bits. Comparing b with the room left avoids overflow
    // in that sum, and the inner `min` keeps the subtraction from going below zero when `a` is
    // already at the limit or beyond it.
    if (static_cast<std::uint64_t>(b) > kMaxBigNumberBits - std::min<std::uint64_t>(a.bits(), kMaxBigNumberBits))
      return std::unexpected(too_large("shift left"));
    mpz_mul_2exp(r.get(), a.get(), static_cast<mp_bitcnt_t>(b));
    return int_result(std::move(r));
  });
  add_fixed(reg, ">>", {self, i64, self}, [](Vals v, EngineAccess*) -> ApplyResult {
    std::int64_t b = value_i64(v[1]);
    if (b < 0) return std::unexpected(RunError{"attempt to shift right with negative"});
    Mpz a = load(v[0]), r;
    // Rounds toward minus infinity, as an arithmetic shift does: -5 >> 1 is -3. No size test is
    // needed because the result can't grow.
    mpz_fdiv_q_2exp(r.get(), a.get(), static_cast<mp_bitcnt_t>(b));
    return int_result(std::move(r));
  });
  add_fixed(reg, "not-Z", {self, self}, [](Vals v, EngineAccess*) {
    Mpz a = load(v[0]), r;
    // The complement is -a - 1, so 5 gives -6.
    mpz_com(r.get(), a.get());
    return int_result(std::move(r));
  });
  add_fixed(reg, "bits", {self, self}, [](Vals v, EngineAccess*) {
    Mpz a = load(v[0]);
    Mpz r;
    mpz_set_ui(r.get(), static_cast<unsigned long>(a.bits()));
    return int_result(std::move(r));
  });
  // Only the sign of the result has meaning; the callers compare it with 0.
  auto cmp = [](Vals v) {
    Mpz a = load(v[0]), b = load(v[1]);
    return mpz_cmp(a.get(), b.get());
  };
  std::vector<SortRef> ucmp{self, self, unit};
  add_fixed(reg, "<", ucmp, [=](Vals v, EngineAccess*) { return cmp(v) < 0 ? some(unit_value()) : none(); });
  add_fixed(reg, ">", ucmp, [=](Vals v, EngineAccess*) { return cmp(v) > 0 ? some(unit_value()) : none(); });
  add_fixed(reg, "<=", ucmp, [=](Vals v, EngineAccess*) { return cmp(v) <= 0 ? some(unit_value()) : none(); });
  add_fixed(reg, ">=", ucmp, [=](Vals v, EngineAccess*) { return cmp(v) >= 0 ? some(unit_value()) : none(); });
  std::vector<SortRef> bcmp{self, self, boolean};
  add_fixed(reg, "bool-=", bcmp, [=](Vals v, EngineAccess*) { return some(bool_value(cmp(v) == 0)); });
  add_fixed(reg, "bool-<", bcmp, [=](Vals v, EngineAccess*) { return some(bool_value(cmp(v) < 0)); });
  add_fixed(reg, "bool->", bcmp, [=](Vals v, EngineAccess*) { return some(bool_value(cmp(v) > 0)); });
  add_fixed(reg, "bool-<=", bcmp, [=](Vals v, EngineAccess*) { return some(bool_value(cmp(v) <= 0)); });
  add_fixed(reg, "bool->=", bcmp, [=](Vals v, EngineAccess*) { return some(bool_value(cmp(v) >= 0)); });
  // Returns one of the argument words unchanged, so nothing is stored again.
  add_fixed(reg, "min", bin, [=](Vals v, EngineAccess*) { return some(cmp(v) <= 0 ? v[0] : v[1]); });
  add_fixed(reg, "max", bin, [=](Vals v, EngineAccess*) { return some(cmp(v) >= 0 ? v[0] : v[1]); });
  add_fixed(reg, "to-string", {self, str},
            [](Vals v, EngineAccess*) { return some(string_value(Symbol(load(v[0]).to_string()))); });
  add_fixed(reg, "from-string", {str, self}, [](Vals v, EngineAccess*) {
    std::optional<Mpz> z = parse_bigint(value_string(v[0]).str());
    // Malformed text gives no value rather than an error.
    if (!z) return none();
    return int_result(std::move(*z));
  });
}

std::optional<ExtractedTerm> BigIntSort::extract_term(Value v, ExtractorAccess&, TermDagAccess& dag) const {
  // Builds a call of "from-string" on the number's text, since a BigInt may not fit an i64
  // literal. The text must therefore stay in a form that `parse_bigint` accepts.
  TermId lit = dag.add_literal(Literal::of_string(Symbol(load(v).to_string())));
  return ExtractedTerm{1, dag.app(Symbol("from-string"), std::span<const TermId>(&lit, 1))};
}

// ---- BigRat ----

Symbol BigRatSort::name() const {
  static const Symbol s("BigRat");
  return s;
}

Value BigRatSort::store(Mpq q) { return Value{bigrat_table().store(std::move(q))}; }
Mpq BigRatSort::load(Value v) { return bigrat_table().load(v.bits); }

// Converts n/d to the nearest double, ties going to the even mantissa. `d` must be positive. The
// quotient is computed with a few bits more than a double holds and then rounded once, because
// rounding twice could give a neighbouring value.
double rational_to_double(mpz_srcptr n_in, mpz_srcptr d) {
  if (mpz_sgn(n_in) == 0) return 0.0;
  bool neg = mpz_sgn(n_in) < 0;
  Mpz n(n_in);
  mpz_abs(n.get(), n.get());
  // n/d lies between 2^(e-1) and 2^(e+1), so scaling it by 2^(55-e) gives a quotient of 55 or 56
  // bits. For 1/3, e is -1 and s is 56.
  long e = static_cast<long>(mpz_sizeinbase(n.get(), 2)) - static_cast<long>(mpz_sizeinbase(d, 2));
  // q = floor(n * 2^s / d) has 55 or 56 bits.
  long s = 55 - e;
  Mpz num(n.get()), den(d);
  if (s >= 0)
    mpz_mul_2exp(num.get(), num.get(), static_cast<mp_bitcnt_t>(s));
  else
    mpz_mul_2exp(den.get(), den.get(), static_cast<mp_bitcnt_t>(-s));
  Mpz q, r;
  mpz_tdiv_qr(q.get(), r.get(), num.get(), den.get());
  // Records whether the division left a remainder, so that a quotient that looks like an exact
  // half can be told from one slightly above it.
  bool sticky = mpz_sgn(r.get()) != 0;
  std::uint64_t qv = mpz_get_ui(q.get());
  long bq = static_cast<long>(mpz_sizeinbase(q.get(), 2));
  // Value = q * 2^-s; its exponent is bq - 1 - s. Keep 53 bits, or fewer when
  // the result is subnormal (least bit of weight 2^-1074).
  long drop = std::max(bq - 53, s - 1074);
  double result;
  // Here q is below 2^bq, which is at most half of the least subnormal's weight, so the value
  // rounds to zero. When `drop` equals `bq` the value may still round up to that subnormal, so
  // that case goes on.
  if (drop > bq) {
    result = 0.0;
  } else {
    std::uint64_t mant = drop >= 64 ? 0 : (qv >> drop);
    std::uint64_t rest = drop >= 64 ? qv : (qv & ((std::uint64_t{1} << drop) - 1));
    bool round_up = false;
    if (drop > 0) {
      std::uint64_t half = std::uint64_t{1} << (drop - 1);
      // Rounds up above the half; exactly at the half, only if a remainder was left or the
      // mantissa is odd. For 1/3 the dropped bits are 01, below the half of 2, so the mantissa
      // stays.
      round_up = rest > half || (rest == half && (sticky || (mant & 1)));
    }
    // A carry to 2^53 is still exact as a double, so no renormalizing is needed.
    if (round_up) ++mant;
    // The exponent is clamped before it narrows to `int`. 100000 is far past a double's range, so
    // a huge quotient still becomes infinity.
    result = std::ldexp(static_cast<double>(mant), static_cast<int>(std::max<long>(std::min<long>(drop - s, 100000), -100000)));
  }
  return neg ? -result : result;
}

void BigRatSort::register_primitives(const SortRef&, TypeRegistry& reg) const {
  // Every sort the primitives name is the registered instance of its type,
  // this one included (the registry holds it before it registers these).
  const SortRef self = get_sort_bigrat(reg);
  // The signatures below name these sorts, so BigInt, f64 and Unit must be registered before
  // BigRat's primitives.
  SortRef bigint = get_sort_bigint(reg);
  SortRef f64 = get_sort_f64(reg);
  SortRef unit = get_sort_unit(reg);
  std::vector<SortRef> bin{self, self, self};
  std::vector<SortRef> un{self, self};
  auto binary = [](void (*op)(mpq_ptr, mpq_srcptr, mpq_srcptr)) {
    return [op](Vals v, EngineAccess*) {
      Mpq a = load(v[0]), b = load(v[1]), r;
      op(r.get(), a.get(), b.get());
      return rat_result(std::move(r));
    };
  };
  auto cmp = [](Vals v) {
    Mpq a = load(v[0]), b = load(v[1]);
    return mpq_cmp(a.get(), b.get());
  };
  add_fixed(reg, "+", bin, binary(mpq_add));
  add_fixed(reg, "-", bin, binary(mpq_sub));
  add_fixed(reg, "*", bin, binary(mpq_mul));
  add_fixed(reg, "/", bin, [](Vals v, EngineAccess*) {
    Mpq a = load(v[0]), b = load(v[1]), r;
    if (b.sign() == 0) return none();
    mpq_div(r.get(), a.get(), b.get());
    return rat_result(std::move(r));
  });
  add_fixed(reg, "min", bin, [=](Vals v, EngineAccess*) { return some(cmp(v) <= 0 ? v[0] : v[1]); });
  add_fixed(reg, "max", bin, [=](Vals v, EngineAccess*) { return some(cmp(v) >= 0 ? v[0] : v[1]); });
  add_fixed(reg, "neg", un, [](Vals v, EngineAccess*) {
    Mpq a = load(v[0]), r;
    mpq_neg(r.get(), a.get());
    return rat_result(std::move(r));
  });
  add_fixed(reg, "abs", un, [](Vals v, EngineAccess*) {
    Mpq a = load(v[0]), r;
    mpq_abs(r.get(), a.get());
    return rat_result(std::move(r));
  });
  // Applies an integer division to numerator and denominator. As the denominator is positive,
  // floor and ceiling come out right for negative numbers too: -3/2 gives -2 and -1.
  auto rounding = [](void (*op)(mpz_ptr, mpz_srcptr, mpz_srcptr)) {
    return [op](Vals v, EngineAccess*) {
      Mpq a = load(v[0]);
      Mpz r;
      op(r.get(), a.num(), a.den());
      return rat_result(integer_rational(r.get()));
    };
  };
  add_fixed(reg, "floor", un, rounding(mpz_fdiv_q));
  add_fixed(reg, "ceil", un, rounding(mpz_cdiv_q));
  add_fixed(reg, "round", un, [](Vals v, EngineAccess*) {
    // Halves go away from zero: floor(|n|/d + 1/2) with the sign of n.
    Mpq a = load(v[0]);
    Mpz n(a.num()), twice, q;
    mpz_abs(n.get(), n.get());
    // Computes (2|n| + d) / (2d) in integers. For -5/2 that is (10 + 2) / 4 = 3, and restoring the
    // sign gives -3.
    mpz_mul_2exp(twice.get(), n.get(), 1);
    mpz_add(twice.get(), twice.get(), a.den());
    Mpz d2(a.den());
    mpz_mul_2exp(d2.get(), d2.get(), 1);
    mpz_fdiv_q(q.get(), twice.get(), d2.get());
    if (a.sign() < 0) mpz_neg(q.get(), q.get());
    return rat_result(integer_rational(q.get()));
  });
  add_fixed(reg, "bigrat", {bigint, bigint, self}, [](Vals v, EngineAccess*) -> ApplyResult {
    Mpz n = BigIntSort::load(v[0]), d = BigIntSort::load(v[1]);
    // A zero denominator is an error here, while "/" by zero gives no value. It must be caught
    // before `make_rational` canonicalizes.
    if (d.sign() == 0) return std::unexpected(RunError{"denominator == 0"});
    return rat_result(make_rational(n.get(), d.get()));
  });
  // Reads the reduced fraction, not the arguments that built it: for 6 over -4 the numerator is -3
  // and the denominator 2.
  add_fixed(reg, "numer", {self, bigint}, [](Vals v, EngineAccess*) { return int_result(Mpz(load(v[0]).num())); });
  add_fixed(reg, "denom", {self, bigint}, [](Vals v, EngineAccess*) { return int_result(Mpz(load(v[0]).den())); });
  add_fixed(reg, "to-f64", {self, f64}, [](Vals v, EngineAccess*) {
    Mpq a = load(v[0]);
    return some(f64_value(rational_to_double(a.num(), a.den())));
  });
  add_fixed(reg, "pow", bin, [](Vals v, EngineAccess*) -> ApplyResult {
    Mpq a = load(v[0]), b = load(v[1]);
    // Only whole exponents are computed; 1/2 as an exponent gives no value.
    if (mpz_cmp_ui(b.den(), 1) != 0) return none();
    // Zero is settled first because inverting it for a negative exponent would divide by zero. 0
    // to the 0 is 1.
    if (a.sign() == 0) {
      if (b.sign() == 0) return rat_result(integer_rational(Mpz(std::int64_t{1}).get()));
      if (b.sign() > 0) return rat_result(integer_rational(Mpz(std::int64_t{0}).get()));
      return none();
    }
    Mpq base(a);
    if (b.sign() < 0) mpq_inv(base.get(), base.get());  // keeps the sign in the numerator
    Mpz e(b.num());
    mpz_abs(e.get(), e.get());
    // The exponent must fit a signed long even when the base is 1; a larger one gives no value.
    if (!mpz_fits_slong_p(e.get())) return none();
    std::uint64_t exp = mpz_get_ui(e.get());
    if (exp == 0) return rat_result(integer_rational(Mpz(std::int64_t{1}).get()));
    // A power has at most `bits` * `exp` bits in either part, and the limit is tested by division
    // so the product can't overflow. For 3/2 both parts have 2 bits, so the exponent may reach
    // half the limit. A base of 1 or -1 never grows and is exempt.
    std::size_t bits = std::max(mpz_sizeinbase(base.num(), 2), mpz_sizeinbase(base.den(), 2));
    bool unit_base = mpz_cmpabs_ui(base.num(), 1) == 0 && mpz_cmp_ui(base.den(), 1) == 0;
    if (!unit_base && (bits > kMaxBigNumberBits || exp > kMaxBigNumberBits / bits)) return std::unexpected(too_large("pow"));
    Mpq r;
    mpz_pow_ui(mpq_numref(r.get()), base.num(), static_cast<unsigned long>(exp));
    mpz_pow_ui(mpq_denref(r.get()), base.den(), static_cast<unsigned long>(exp));
    mpq_canonicalize(r.get());
    return rat_result(std::move(r));
  });
  auto is_one = [](const Mpq& q) { return mpz_cmp_ui(q.num(), 1) == 0 && mpz_cmp_ui(q.den(), 1) == 0; };
  // Answers only for 1, where the result is exactly 0; other arguments give no value.
  add_fixed(reg, "log", un, [=](Vals v, EngineAccess*) {
    if (!is_one(load(v[0]))) return none();
    return rat_result(integer_rational(Mpz(std::int64_t{0}).get()));
  });
  add_fixed(reg, "sqrt", un, [](Vals v, EngineAccess*) {
    Mpq a = load(v[0]);
    if (a.sign() <= 0) return none();
    Mpz s, t, rs, rt;
    // The fraction is in lowest terms, so its root is rational only if both parts are perfect
    // squares. 4/9 gives 2/3; 1/2 leaves a remainder in the denominator and gives no value.
    mpz_sqrtrem(s.get(), rs.get(), a.num());
    mpz_sqrtrem(t.get(), rt.get(), a.den());
    if (mpz_sgn(rs.get()) != 0 || mpz_sgn(rt.get()) != 0) return none();
    return rat_result(make_rational(s.get(), t.get()));
  });
  add_fixed(reg, "cbrt", un, [=](Vals v, EngineAccess*) {
    if (!is_one(load(v[0]))) return none();
    // One is its own cube root, so the argument word is returned as it is.
    return some(v[0]);
  });
  std::vector<SortRef> ucmp{self, self, unit};
  add_fixed(reg, "<", ucmp, [=](Vals v, EngineAccess*) { return cmp(v) < 0 ? some(unit_value()) : none(); });
  add_fixed(reg, ">", ucmp, [=](Vals v, EngineAccess*) { return cmp(v) > 0 ? some(unit_value()) : none(); });
  add_fixed(reg, "<=", ucmp, [=](Vals v, EngineAccess*) { return cmp(v) <= 0 ? some(unit_value()) : none(); });
  add_fixed(reg, ">=", ucmp, [=](Vals v, EngineAccess*) { return cmp(v) >= 0 ? some(unit_value()) : none(); });
}

std::optional<ExtractedTerm> BigRatSort::extract_term(Value v, ExtractorAccess&, TermDagAccess& dag) const {
  Mpq q = load(v);
  Symbol from_string("from-string");
  // The leaves are added first because `app` accepts only ids that are already stored. For -3/2
  // the texts are "-3" and "2", and the sign always sits in the first.
  TermId n = dag.add_literal(Literal::of_string(Symbol(Mpz(q.num()).to_string())));
  TermId d = dag.add_literal(Literal::of_string(Symbol(Mpz(q.den()).to_string())));
  TermId children[2] = {dag.app(from_string, std::span<const TermId>(&n, 1)),
                        dag.app(from_string, std::span<const TermId>(&d, 1))};
  return ExtractedTerm{1, dag.app(Symbol("bigrat"), children)};
}

}  // namespace tessaryn::egraph
