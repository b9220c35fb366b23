/*
 * Reads pool expressions into hypergeometric terms, computes exactly with them, and writes them
 * back as expressions. A term is a rational function of n and k times z^k, w^n and powers of
 * gammas with arguments a n + b k + c. parse_term first tries the whole expression as a rational
 * function and splits products, powers and function calls when that does not apply. The shift
 * quotients and term_quotient then turn ratios of gammas into finite products through
 * pochhammer_ratio. Sizes, exponents and shifts are tested against fixed limits on the way, and a
 * budget stop is passed up as an error distinct from "not of this form".
 */
#include "holonomic/hyper_term.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string>

#include "budget/budget.h"
#include "kernel/debug_text.h"
#include "kernel/walk.h"
#include "poly/int_gcd.h"
#include "poly/ratunipoly.h"

namespace tessaryn::qfield {

namespace {

using holonomic::HolonomicError;

const Rational& one_q() {
  static const Rational one(1, 1);
  return one;
}

// --- sizes of rational functions ---------------------------------------------------

struct Size {
  int64_t deg_k = 0;
  int64_t deg_n = 0;
  uint64_t bits = 0;
};

// Saturates instead of wrapping, so an oversized total stays above the limit it is later compared
// with.
uint64_t sat_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

uint64_t sat_mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}

// Accumulates into s: degrees by maximum, bits by sum. Calling it for numerator and denominator in
// turn therefore yields one size for the whole fraction.
void measure(const QnkPoly& p, Size& s) {
  s.deg_k = std::max(s.deg_k, p.deg_k());
  for (const RatFn& c : p.coeffs) {
    // The cast comes before the subtraction, so an empty coefficient list counts as degree -1 and
    // leaves the maximum at 0 instead of wrapping to a huge unsigned value.
    s.deg_n = std::max({s.deg_n, static_cast<int64_t>(c.num.size()) - 1, static_cast<int64_t>(c.den.size()) - 1});
    for (const RatUniPoly* v : {&c.num, &c.den})
      for (const Rational& x : *v)
        s.bits = sat_add(s.bits, mpz_sizeinbase(x.num_ptr(), 2) + mpz_sizeinbase(x.den_ptr(), 2));
  }
}

Size measure(const QnkFrac& f) {
  Size s;
  measure(f.num, s);
  measure(f.den, s);
  return s;
}

bool size_ok(const Size& s) {
  return s.deg_k <= kMaxRationalDegree && s.deg_n <= kMaxRationalDegree && s.bits <= kMaxRationalBits;
}

// The size of x^e predicted from x.
bool power_size_ok(const QnkFrac& x, int64_t e) {
  const Size s = measure(x);
  const uint64_t m = static_cast<uint64_t>(e < 0 ? -e : e);
  // Degrees and bits are scaled by |e| without computing the power: degree 3 in k raised to the
  // 5th is predicted as 15. The bit figure is an estimate, since multiplying out can produce
  // coefficients of other sizes.
  Size p{static_cast<int64_t>(sat_mul(static_cast<uint64_t>(s.deg_k), m)),
         static_cast<int64_t>(sat_mul(static_cast<uint64_t>(s.deg_n), m)), sat_mul(s.bits, m)};
  // A saturated product turns negative when cast to int64_t, so the sign tests must accompany
  // size_ok, which would accept a negative degree.
  return p.deg_k >= 0 && p.deg_n >= 0 && size_ok(p);
}

// A search-exhausted error rather than a not-proper one: the expression may well be rational, it
// is merely past the size handled here.
HolonomicError too_large() {
  return HolonomicError::search_exhausted(
      "rational function of the two indices exceeds the supported size (degree at most " +
      std::to_string(kMaxRationalDegree) + " in each index, at most " + std::to_string(kMaxRationalBits) +
      " bits of coefficients)");
}

QnkFrac frac_const(const Rational& c) { return QnkFrac::from_const(RatFn::from_const(c)); }

// Takes text because an exponent past 64 bits also has to be reported, and parse_term holds that
// one only as a decimal string.
std::string power_range_message(std::string_view e) {
  return "exponent " + std::string(e) + " is outside the supported range (|e| ≤ " + std::to_string(kMaxPower) + ")";
}
std::string power_range_message(int64_t e) { return power_range_message(std::to_string(e)); }

}  // namespace

// --- rational functions --------------------------------------------------------------

std::expected<std::optional<QnkFrac>, HolonomicError> parse_rational_checked(ExprId expr, ExprId n, ExprId k,
                                                                             const ExprPool& pool, int depth) {
  using Out = std::expected<std::optional<QnkFrac>, HolonomicError>;
  // Nesting that is too deep answers "not rational" rather than an error, so a caller may still
  // try to read the expression another way.
  if (depth >= kMaxDepth + 1) return Out(std::nullopt);
  if (auto polled = budget::poll(); !polled) return std::unexpected(HolonomicError::stopped(polled.error()));
  // The indices are compared by id before the node kind is looked at; otherwise they would fall
  // into the default case and be refused.
  if (expr == k) return Out(QnkFrac::from_poly(QnkPoly::k()));
  if (expr == n) return Out(QnkFrac::from_const(RatFn::from_poly(qgcd::x())));
  const ExprData& d = pool.node(expr);
  switch (d.kind()) {
    case Kind::Integer: return Out(frac_const(Rational(d.integer())));
    case Kind::Rational: return Out(frac_const(d.rational()));
    case Kind::Add:
    case Kind::Mul: {
      const bool sum = d.kind() == Kind::Add;
      QnkFrac acc = sum ? QnkFrac::zero() : QnkFrac::one();
      for (ExprId c : d.args()) {
        auto r = parse_rational_checked(c, n, k, pool, depth + 1);
        if (!r) return r;
        if (!*r) return Out(std::nullopt);
        acc = sum ? QnkFrac::add(acc, **r) : QnkFrac::mul(acc, **r);
        // Tested after every operand, so the accumulator cannot grow far past the limit before the
        // loop stops. A sum whose large parts would cancel later is refused as well.
        if (!size_ok(measure(acc))) return std::unexpected(too_large());
      }
      return Out(std::move(acc));
    }
    case Kind::Pow: {
      // An exponent that is no small integer, as in 2^n, makes the expression non-rational without
      // an error; parse_term then reads it as an exponential.
      auto e = build::small_int32(d.exp(), pool);
      if (!e || *e > kMaxPower || *e < -kMaxPower) return Out(std::nullopt);
      auto b = parse_rational_checked(d.base(), n, k, pool, depth + 1);
      if (!b) return b;
      if (!*b) return Out(std::nullopt);
      // Must precede the power: a small base with a large exponent would otherwise be expanded in
      // full before its size is noticed.
      if (!power_size_ok(**b, *e)) return std::unexpected(too_large());
      auto p = QnkFrac::pow(**b, *e);
      if (!p) return Out(std::nullopt);
      return Out(std::move(*p));
    }
    default: return Out(std::nullopt);
  }
}

// Folds three outcomes into nothing: not rational, too large, and stopped by the budget. Use the
// checked form where these must be told apart.
std::optional<QnkFrac> parse_rational(ExprId expr, ExprId n, ExprId k, const ExprPool& pool, int depth) {
  auto r = parse_rational_checked(expr, n, k, pool, depth);
  if (!r) return std::nullopt;
  return std::move(*r);
}

std::optional<std::pair<Rational, Rational>> linear_in_n(const RatFn& f) {
  // Coefficients are stored lowest degree first, and a constant denominator is divided out: (2n +
  // 1)/3 gives slope 2/3 and intercept 1/3. The zero function has no numerator coefficients and
  // gives (0, 0).
  if (f.den.size() != 1 || f.den[0].is_zero() || f.num.size() > 2) return std::nullopt;
  const Rational& d = f.den[0];
  Rational slope = f.num.size() > 1 ? f.num[1] / d : Rational();
  Rational intercept = !f.num.empty() ? f.num[0] / d : Rational();
  return std::make_pair(std::move(slope), std::move(intercept));
}

namespace {

// a·n + b·k + c read off a fraction of ℚ(n)(k); nothing when it is no such
// form or a slope is beyond 64 bits (`too_large`, when given, tells).
std::optional<Affine> affine_of(const QnkFrac& r, bool* too_large) {
  // An integer slope that a machine word does not hold.
  auto beyond_word = [&](const Rational& x) -> std::optional<Affine> {
    // The flag is only ever set here, not cleared, so a caller must start it at false. A
    // fractional slope such as 1/2 leaves it untouched, which separates "not integer-affine" from
    // "integer but too big".
    if (too_large && x.is_integer()) *too_large = true;
    return std::nullopt;
  };
  if (r.den.deg_k() != 0) return std::nullopt;
  const RatFn d0 = r.den.coeff(0);
  // The denominator is free of k at this point, so multiplying by its inverse leaves a plain
  // polynomial in k. For example (4k + 2n)/2 becomes 2k + n and is read as b = 2, a = 1.
  const QnkPoly num = QnkPoly::scale(r.num, RatFn::from_num_den(d0.den, d0.num));
  if (num.deg_k() > 1) return std::nullopt;
  Affine out;
  const RatFn kc = num.coeff(1);
  if (!kc.is_zero()) {
    // The slope of k must not depend on n; this is where a product such as n k is turned away.
    if (kc.num.size() != 1 || kc.den.size() != 1) return std::nullopt;
    auto b = holonomic::rational_to_i64(kc.num[0] / kc.den[0]);
    if (!b) return beyond_word(kc.num[0] / kc.den[0]);
    out.b = *b;
  }
  auto lin = linear_in_n(num.coeff(0));
  if (!lin) return std::nullopt;
  auto a = holonomic::rational_to_i64(lin->first);
  if (!a) return beyond_word(lin->first);
  out.a = *a;
  // Unlike the two slopes, the constant may be any rational: n + 1/2 is accepted with c = 1/2.
  // Callers that need an integer test for it themselves.
  out.c = std::move(lin->second);
  return out;
}

}  // namespace

std::optional<Affine> parse_affine(ExprId expr, ExprId n, ExprId k, const ExprPool& pool, bool* too_large) {
  auto r = parse_affine_checked(expr, n, k, pool, too_large);
  if (!r) return std::nullopt;
  return std::move(*r);
}

std::expected<std::optional<Affine>, HolonomicError> parse_affine_checked(ExprId expr, ExprId n, ExprId k,
                                                                          const ExprPool& pool, bool* too_large) {
  auto parsed = parse_rational_checked(expr, n, k, pool, 0);
  // Only a budget stop is passed on. A form refused for its size becomes "not affine", with
  // too_large left unset because that flag concerns slopes alone.
  if (!parsed && parsed.error().budget_refusal()) return std::unexpected(std::move(parsed.error()));
  std::optional<Affine> out = parsed && *parsed ? affine_of(**parsed, too_large) : std::nullopt;
  // The arithmetic of ℚ(n)(k) stops only through the field meter: a budget
  // stop halts it and the operations answer partial values, so what was read
  // once the meter is halted is that stop (the meter's refusal).
  if (std::optional<budget::BudgetError> stop = poly::FieldMeter::budget_stop())
    return std::unexpected(HolonomicError::stopped(*stop));
  return out;
}

bool within_bit_limit(const Rational& r) {
  return mpz_sizeinbase(r.num_ptr(), 2) <= kMaxConstantBits && mpz_sizeinbase(r.den_ptr(), 2) <= kMaxConstantBits;
}

std::expected<Rational, HolonomicError> rational_pow(const Rational& base, int64_t e) {
  // Tested first, so 0^0 is 1. The exponent limit comes next, so zero with an exponent past it
  // reports the limit, not the zero base.
  if (e == 0) return one_q();
  if (e > kMaxExponential || e < -kMaxExponential)
    return std::unexpected(HolonomicError::search_exhausted("exponential factor exponent exceeds the supported limit"));
  if (base.is_zero()) {
    if (e > 0) return Rational();
    return std::unexpected(HolonomicError::not_proper("zero base raised to a negative power"));
  }
  Rational b = base;
  if (e < 0) mpq_inv(b.get(), base.get());
  const unsigned long m = static_cast<unsigned long>(e < 0 ? -e : e);
  Rational out;
  // Numerator and denominator are coprime and stay so when raised separately, so no reduction is
  // needed afterwards. (-2/3)^-3 is first inverted to -3/2, then gives -27/8.
  mpz_pow_ui(mpq_numref(out.get()), b.num_ptr(), m);
  mpz_pow_ui(mpq_denref(out.get()), b.den_ptr(), m);
  return out;
}

// Drops the reason: a zero base with a negative exponent and an exponent past the limit both give
// nothing.
std::optional<Rational> rational_pow_opt(const Rational& base, int64_t e) {
  auto r = rational_pow(base, e);
  if (!r) return std::nullopt;
  return std::move(*r);
}

// Evaluates an expression built from numbers alone; meeting an index or a function anywhere gives
// nothing. Every intermediate value must also stay within the bit limit, so a large value that
// would cancel later is refused too.
std::optional<Rational> rational_constant(ExprId expr, const ExprPool& pool, int depth) {
  if (depth >= kMaxDepth + 1) return std::nullopt;
  const ExprData& d = pool.node(expr);
  switch (d.kind()) {
    case Kind::Integer: {
      Rational v(d.integer());
      if (!within_bit_limit(v)) return std::nullopt;
      return v;
    }
    case Kind::Rational:
      if (!within_bit_limit(d.rational())) return std::nullopt;
      return d.rational();
    case Kind::Add:
    case Kind::Mul: {
      const bool sum = d.kind() == Kind::Add;
      Rational acc = sum ? Rational() : one_q();
      for (ExprId c : d.args()) {
        auto v = rational_constant(c, pool, depth + 1);
        if (!v) return std::nullopt;
        acc = sum ? acc + *v : acc * *v;
        if (!within_bit_limit(acc)) return std::nullopt;
      }
      return acc;
    }
    case Kind::Pow: {
      auto e = build::small_int32(d.exp(), pool);
      if (!e || *e > kMaxPower || *e < -kMaxPower) return std::nullopt;
      auto b = rational_constant(d.base(), pool, depth + 1);
      if (!b) return std::nullopt;
      const std::size_t bits = std::max(mpz_sizeinbase(b->num_ptr(), 2), mpz_sizeinbase(b->den_ptr(), 2));
      // A number of b bits raised to e has at most e·b bits, so this bounds the result before it
      // is computed. The bound is cautious: 2^10 is counted as 20 bits although it has 11.
      if (static_cast<uint64_t>(*e < 0 ? -*e : *e) * bits > kMaxConstantBits) return std::nullopt;
      auto p = rational_pow_opt(*b, *e);
      if (!p || !within_bit_limit(*p)) return std::nullopt;
      return p;
    }
    default: return std::nullopt;
  }
}

// --- terms ---------------------------------------------------------------------------

HyperTerm HyperTerm::mul(const HyperTerm& a, const HyperTerm& b) {
  HyperTerm t;
  t.rational = QnkFrac::mul(a.rational, b.rational);
  t.gammas = a.gammas;
  // Factors are appended without merging, so one gamma may occur several times, even with opposite
  // exponents. Code reading the list must not expect distinct entries; term_quotient does its own
  // grouping.
  t.gammas.insert(t.gammas.end(), b.gammas.begin(), b.gammas.end());
  t.z = a.z * b.z;
  t.w = a.w * b.w;
  return t;
}

namespace {

std::expected<HyperTerm, HolonomicError> pow_checked(const HyperTerm& t, int32_t d) {
  if (d > kMaxPower || d < -kMaxPower) return std::unexpected(HolonomicError::not_proper(power_range_message(d)));
  HyperTerm r;
  r.gammas = t.gammas;
  for (GammaFactor& g : r.gammas) {
    // Widened to 64 bits before multiplying, because the product of two 32-bit exponents can
    // overflow 32 bits. Both factors may be in range while the product is not, as when powers are
    // nested.
    const int64_t e = static_cast<int64_t>(g.e) * d;
    if (e > kMaxPower || e < -kMaxPower)
      return std::unexpected(HolonomicError::search_exhausted(
          "gamma exponent " + std::to_string(e) + " of nested powers is outside the supported range (|e| ≤ " +
          std::to_string(kMaxPower) + ")"));
    g.e = static_cast<int32_t>(e);
  }
  if (!power_size_ok(t.rational, d)) return std::unexpected(too_large());
  auto rat = QnkFrac::pow(t.rational, d);
  auto z = rational_pow_opt(t.z, d);
  auto w = rational_pow_opt(t.w, d);
  if (!rat || !z || !w) return std::unexpected(HolonomicError::not_proper(power_range_message(d)));
  r.rational = std::move(*rat);
  r.z = std::move(*z);
  r.w = std::move(*w);
  return r;
}

}  // namespace

std::optional<HyperTerm> HyperTerm::pow(const HyperTerm& t, int32_t d) {
  auto r = pow_checked(t, d);
  if (!r) return std::nullopt;
  return std::move(*r);
}

std::optional<std::vector<std::pair<ExprId, int32_t>>> gamma_parts(std::string_view name,
                                                                   std::span<const ExprId> args, ExprPool& pool) {
  using Parts = std::vector<std::pair<ExprId, int32_t>>;
  // Writes each supported function as gammas with exponents, creating the argument expressions in
  // the pool. A known name with the wrong number of arguments gives nothing, just like an unknown
  // name.
  const ExprId one = pool.integer_i32(1);
  if (name == "gamma" && args.size() == 1) return Parts{{args[0], 1}};
  if (name == "factorial" && args.size() == 1) return Parts{{pool.add({args[0], one}), 1}};
  if (name == "binomial" && args.size() == 2) {
    const ExprId N = args[0], K = args[1];
    // binomial(N, K) = Γ(N+1) / (Γ(K+1) Γ(N-K+1)). For N = 5, K = 2 this is 120 / (2 · 6) = 10.
    return Parts{{pool.add({N, one}), 1},
                 {pool.add({K, one}), -1},
                 {pool.add({N, pool.mul({pool.integer_i32(-1), K}), one}), -1}};
  }
  // The rising factorial (a)_m = Γ(a+m) / Γ(a): for a = 3, m = 2 it is 24 / 2 = 12 = 3 · 4.
  if (name == "pochhammer" && args.size() == 2) return Parts{{pool.add({args[0], args[1]}), 1}, {args[0], -1}};
  return std::nullopt;
}

std::string unsupported_function_text(std::string_view name, std::size_t arity) {
  return "function `" + std::string(name) + "/" + std::to_string(arity) +
         "` is not part of the proper hypergeometric class (supported: gamma, factorial, binomial, pochhammer)";
}

std::expected<HyperTerm, HolonomicError> parse_function(std::string_view name, std::span<const ExprId> args, ExprId n,
                                                        ExprId k, ExprPool& pool) {
  const auto parts = gamma_parts(name, args, pool);
  if (!parts) return std::unexpected(HolonomicError::not_proper(unsupported_function_text(name, args.size())));
  HyperTerm t;
  for (const auto& [arg, e] : *parts) {
    // Declared inside the loop so that each argument starts with a cleared flag; a stale one would
    // give the next failing argument the wrong error.
    bool too_large = false;
    auto read = parse_affine_checked(arg, n, k, pool, &too_large);
    if (!read) return std::unexpected(std::move(read.error()));
    std::optional<Affine>& aff = *read;
    if (!aff && too_large)
      return std::unexpected(HolonomicError::search_exhausted("gamma argument " + to_plain_string(pool, arg) +
                                                              " " + std::string(holonomic::kSlopeBeyondWord)));
    if (!aff) {
      return std::unexpected(HolonomicError::not_proper("gamma argument " + to_plain_string(pool, arg) +
                                                        " is not integer-affine in the two indices"));
    }
    t.gammas.push_back(GammaFactor{aff->a, aff->b, std::move(aff->c), e});
  }
  return t;
}

std::expected<HyperTerm, HolonomicError> parse_term(ExprId expr, ExprId n, ExprId k, ExprPool& pool, int depth) {
  if (depth > kMaxDepth)
    return std::unexpected(HolonomicError::not_proper("expression nests deeper than the parser supports"));
  // Trying the whole expression first is what admits sums: n + k is read here, while a sum
  // containing a factorial reaches the switch and is unsupported. An oversized rational function
  // ends the parse at once instead of being split into factors.
  auto rat = parse_rational_checked(expr, n, k, pool, 0);
  if (!rat) return std::unexpected(std::move(rat.error()));
  if (*rat) {
    HyperTerm t;
    t.rational = std::move(**rat);
    return t;
  }
  // Held as a copy because the recursive calls can add nodes to the pool; d then does not depend
  // on where the pool keeps its nodes.
  const ExprData d = pool.get(expr);
  switch (d.kind()) {
    case Kind::Mul: {
      HyperTerm acc;
      for (ExprId f : d.args()) {
        auto t = parse_term(f, n, k, pool, depth + 1);
        if (!t) return t;
        acc = HyperTerm::mul(acc, *t);
      }
      return acc;
    }
    case Kind::Pow: {
      // An integer power applies to any term the parser can read: binomial(n, k)^2 keeps its three
      // gammas, with exponents 2, -2 and -2.
      if (auto e = build::small_int32(d.exp(), pool)) {
        auto b = parse_term(d.base(), n, k, pool, depth + 1);
        if (!b) return b;
        return pow_checked(*b, *e);
      }
      // From here on the exponent is not a small integer, so the power must be an exponential and
      // its base has to be a plain number.
      auto base = rational_constant(d.base(), pool, 0);
      // An integer exponent past 32 bits on a base that is no number is a
      // power out of range, not a symbolic exponent.
      if (!base && pool.node(d.exp()).kind() == Kind::Integer) {
        const std::string e = pool.node(d.exp()).integer().to_string();
        return std::unexpected(HolonomicError::not_proper(power_range_message(e)));
      }
      if (!base)
        return std::unexpected(HolonomicError::not_proper("power with symbolic exponent needs a rational base, got " +
                                                          to_plain_string(pool, d.base())));
      if (base->is_zero()) return std::unexpected(HolonomicError::not_proper("0 raised to a symbolic power"));
      bool too_large = false;
      auto read = parse_affine_checked(d.exp(), n, k, pool, &too_large);
      if (!read) return std::unexpected(std::move(read.error()));
      std::optional<Affine>& aff = *read;
      if (!aff && too_large)
        return std::unexpected(HolonomicError::search_exhausted("exponent " + to_plain_string(pool, d.exp()) + " " +
                                                                std::string(holonomic::kSlopeBeyondWord)));
      if (!aff) {
        return std::unexpected(HolonomicError::not_proper("exponent " + to_plain_string(pool, d.exp()) +
                                                          " is not integer-affine in the two indices"));
      }
      // A fractional constant would leave a factor such as 2^(1/2), which the rational part of a
      // term cannot hold.
      if (!aff->c.is_integer())
        return std::unexpected(
            HolonomicError::not_proper("constant part of an exponential exponent must be an integer"));
      auto c = holonomic::rational_to_i64(aff->c);
      if (!c) return std::unexpected(holonomic::to_holonomic(holonomic::refusal::exponent_too_large()));
      // base^(a n + b k + c) is split into base^c · (base^b)^k · (base^a)^n. For 2^(3n - k + 1)
      // the rational part is 2, z is 1/2 and w is 8.
      auto rc = rational_pow(*base, *c);
      if (!rc) return std::unexpected(std::move(rc.error()));
      auto zb = rational_pow(*base, aff->b);
      if (!zb) return std::unexpected(std::move(zb.error()));
      auto wa = rational_pow(*base, aff->a);
      if (!wa) return std::unexpected(std::move(wa.error()));
      HyperTerm t;
      t.rational = frac_const(*rc);
      t.z = std::move(*zb);
      t.w = std::move(*wa);
      return t;
    }
    case Kind::Func: return parse_function(d.name(), d.args(), n, k, pool);
    default:
      return std::unexpected(
          HolonomicError::not_proper("unsupported node " + debug_text(d) + " in " + to_plain_string(pool, expr)));
  }
}

// --- shift quotients ------------------------------------------------------------------

QnkPoly gamma_argument(const GammaFactor& g) {
  QnkPoly p;
  // The argument is stored as a polynomial in k whose constant coefficient is c + a n. With a = 0
  // or b = 0 a leading zero appears, and the two trims remove it because degrees are read from the
  // coefficient count.
  RatUniPoly c0{g.c, Rational(static_cast<long>(g.a), 1L)};
  qgcd::trim(c0);
  p.coeffs.push_back(RatFn::from_poly(std::move(c0)));
  p.coeffs.push_back(RatFn::from_const(Rational(static_cast<long>(g.b), 1L)));
  return QnkPoly::trim(std::move(p));
}

std::expected<QnkFrac, HolonomicError> pochhammer_ratio(const QnkPoly& x, int64_t m) {
  // Computes Γ(x+m)/Γ(x) as a rational function. m = 3 gives x(x+1)(x+2), and m = -2 gives
  // 1/((x-1)(x-2)); m = 0 gives 1 whatever x is.
  if (m == 0) return QnkFrac::one();
  // The loops below do |m| polynomial multiplications and the degree grows with them, so the shift
  // is bounded before any work starts.
  if (m > kMaxGammaShift || m < -kMaxGammaShift)
    return std::unexpected(HolonomicError::search_exhausted("gamma argument shift " + std::to_string(m) +
                                                            " exceeds the supported limit of 512"));
  auto shifted = [&](int64_t j) {
    return QnkPoly::add(x, QnkPoly::constant(RatFn::from_const(Rational(static_cast<long>(j), 1L))));
  };
  QnkPoly P = QnkPoly::one();
  if (m > 0) {
    for (int64_t j = 0; j < m; ++j) P = QnkPoly::mul(P, shifted(j));
    return QnkFrac::normalize({std::move(P), QnkPoly::one()});
  }
  for (int64_t j = 1; j <= -m; ++j) P = QnkPoly::mul(P, shifted(-j));
  // A factor x - j is the zero polynomial only when x is the constant j, for instance x = 1 with m
  // = -1, where the shifted gamma would be Γ(0).
  if (P.is_zero()) return std::unexpected(HolonomicError::not_proper("gamma pole"));
  QnkFrac r = QnkFrac::normalize({QnkPoly::one(), std::move(P)});
  if (r.den.is_zero()) return std::unexpected(HolonomicError::not_proper("gamma pole"));
  return r;
}

namespace {

// r times Π pochhammer_ratio(gamma argument, shift(g))^e over the factors.
template <class Shift>
std::expected<QnkFrac, HolonomicError> times_gamma_ratios(QnkFrac r, const std::vector<GammaFactor>& gammas,
                                                          Shift shift) {
  for (const GammaFactor& g : gammas) {
    if (auto polled = budget::poll(); !polled) return std::unexpected(HolonomicError::stopped(polled.error()));
    // The shift callback says how far the argument of this gamma moves. It returns an expected
    // value because forming the shift in n can overflow.
    auto m = shift(g);
    if (!m) return std::unexpected(std::move(m.error()));
    auto q = pochhammer_ratio(gamma_argument(g), *m);
    if (!q) return q;
    // The exponent is applied to the finished ratio, so a gamma in the denominator contributes the
    // inverse of its product.
    auto qe = QnkFrac::pow(*q, g.e);
    if (!qe) return std::unexpected(HolonomicError::not_proper("gamma factor is identically zero"));
    r = QnkFrac::mul(r, *qe);
  }
  return r;
}

}  // namespace

std::expected<QnkFrac, HolonomicError> k_shift_quotient(const HyperTerm& t) {
  if (t.rational.is_zero()) return std::unexpected(HolonomicError::not_proper("term vanishes identically"));
  auto r = QnkFrac::div(QnkFrac::shift_k(t.rational, 1), t.rational);
  if (!r) return std::unexpected(HolonomicError::not_proper("term vanishes identically"));
  // w^n does not change when k moves, so only z enters. For binomial(n, k) the gamma shifts are 0,
  // 1 and -1, and the quotient comes out as (n - k)/(k + 1).
  QnkFrac q = QnkFrac::mul(*r, frac_const(t.z));
  return times_gamma_ratios(std::move(q), t.gammas,
                            [](const GammaFactor& g) -> std::expected<int64_t, HolonomicError> { return g.b; });
}

std::expected<QnkFrac, HolonomicError> n_shift_quotient(const HyperTerm& t, int64_t s) {
  // Answered before the zero test, so a shift by 0 gives 1 even for a term that is identically
  // zero, unlike any other shift.
  if (s == 0) return QnkFrac::one();
  if (t.rational.is_zero()) return std::unexpected(HolonomicError::not_proper("term vanishes identically"));
  auto r = QnkFrac::div(QnkFrac::shift_n(t.rational, s), t.rational);
  if (!r) return std::unexpected(HolonomicError::not_proper("term vanishes identically"));
  // Moving n by s multiplies w^n by w^s and leaves z^k alone. s may be negative, which the power
  // and the gamma ratios both handle.
  auto ws = rational_pow(t.w, s);
  if (!ws) return std::unexpected(std::move(ws.error()));
  QnkFrac q = QnkFrac::mul(*r, frac_const(*ws));
  return times_gamma_ratios(std::move(q), t.gammas, [s](const GammaFactor& g) -> std::expected<int64_t, HolonomicError> {
    int64_t m;
    // The product must be checked here: a wrapped value could land inside the limit of
    // pochhammer_ratio and give a wrong quotient without an error.
    if (__builtin_mul_overflow(g.a, s, &m)) return std::unexpected(holonomic::gamma_shift_overflow());
    return m;
  });
}

std::expected<std::optional<QnkFrac>, HolonomicError> term_quotient(const HyperTerm& g, const HyperTerm& f) {
  // An empty result means that no rational quotient was established; an error is kept for a budget
  // stop. A zero g over a non-zero f is the quotient 0, whatever the other factors are.
  if (f.rational.is_zero()) return std::nullopt;
  if (g.rational.is_zero()) return std::optional(QnkFrac::zero());
  // With different bases a factor q^k or q^n with q other than 1 would remain, and that is not a
  // rational function.
  if (g.z != f.z || g.w != f.w) return std::nullopt;
  auto r = QnkFrac::div(g.rational, f.rational);
  if (!r) return std::nullopt;
  QnkFrac acc = std::move(*r);
  // Group the factors of g (exponent e) and f (exponent -e) by slope pair
  // and fractional part of the constant; within a group Γ(x0 + m) =
  // Γ(x0)·(x0)_m, so a group whose exponents sum to zero is rational.
  struct Item {
    Rational c;
    int64_t e;
  };
  std::map<std::tuple<int64_t, int64_t, std::string>, std::vector<Item>> groups;
  auto add = [&](const GammaFactor& x, int64_t sign) {
    if (x.e == 0) return;
    // The floor is subtracted, so the fractional part lies in [0, 1) for negative constants too:
    // -1/2 and 1/2 both give 1/2. Γ(n - 1/2) and Γ(n + 1/2) thus share a group, while Γ(n) goes to
    // another.
    Rational frac = x.c - Rational(x.c.num().floor_div(x.c.den()), Integer(1));
    groups[{x.a, x.b, frac.to_string()}].push_back({x.c, sign * x.e});
  };
  for (const GammaFactor& x : g.gammas) add(x, 1);
  for (const GammaFactor& x : f.gammas) add(x, -1);
  for (auto& [key, items] : groups) {
    const auto [a, b, frac] = key;
    int64_t net = 0;
    for (const Item& it : items) net += it.e;
    if (a == 0 && b == 0) {
      // Constant factors: Γ(c) with c a non-positive integer is a pole.
      for (const Item& it : items)
        if (it.c.is_integer() && it.c.sign() <= 0) return std::nullopt;
    }
    // With a non-zero sum a power of the group's base gamma would be left over, so the group is
    // not reduced to a rational function.
    if (net != 0) return std::nullopt;
    // The smallest constant becomes the base, so every shift m is at least 0 and pochhammer_ratio
    // yields polynomials. For Γ(n+3)/Γ(n+1) the base is Γ(n+1), the shifts are 2 and 0, and the
    // result is (n+1)(n+2).
    const Rational* c0 = &items.front().c;
    for (const Item& it : items)
      if (it.c < *c0) c0 = &it.c;
    const GammaFactor base{a, b, *c0, 1};
    for (const Item& it : items) {
      const Rational diff = it.c - *c0;
      auto m = holonomic::rational_to_i64(diff);
      // The same limit as in pochhammer_ratio, tested first so that a distant pair gives "no
      // quotient" rather than that function's error.
      if (!m || *m > kMaxGammaShift) return std::nullopt;
      // Also guards the narrowing cast to 32 bits below.
      if (it.e > kMaxPower || it.e < -kMaxPower) return std::nullopt;
      auto q = pochhammer_ratio(gamma_argument(base), *m);
      if (!q && q.error().budget_refusal()) return std::unexpected(std::move(q.error()));
      if (!q) return std::nullopt;
      auto qe = QnkFrac::pow(*q, static_cast<int32_t>(it.e));
      if (!qe) return std::nullopt;
      acc = QnkFrac::mul(acc, *qe);
      if (auto polled = budget::poll(); !polled) return std::unexpected(HolonomicError::stopped(polled.error()));
    }
  }
  return std::optional(std::move(acc));
}

// --- expressions ----------------------------------------------------------------------

ExprId poly_to_expr(ExprPool& pool, ExprId n, ExprId k, const QnkPoly& p) {
  std::vector<ExprId> terms;
  for (std::size_t j = 0; j < p.coeffs.size(); ++j) {
    // The position j is the power of k. Zero coefficients are skipped, so the zero polynomial
    // leaves no terms and needs the explicit 0 below, and a single term is returned without a sum
    // around it.
    if (p.coeffs[j].is_zero()) continue;
    const ExprId c = ratfn::to_expr(pool, n, p.coeffs[j]);
    if (j == 0) terms.push_back(c);
    else if (j == 1) terms.push_back(pool.mul({c, k}));
    else terms.push_back(pool.mul({c, pool.pow(k, pool.integer_i64(static_cast<int64_t>(j)))}));
  }
  if (terms.empty()) return pool.integer_i32(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

ExprId frac_to_expr(ExprPool& pool, ExprId n, ExprId k, const QnkFrac& f) {
  const ExprId num = poly_to_expr(pool, n, k, f.num);
  // A denominator of exactly 1 is left out, so polynomials do not carry a power of one.
  if (f.den.coeffs.size() == 1 && f.den.coeffs[0] == RatFn::one()) return num;
  return pool.mul({num, pool.pow(poly_to_expr(pool, n, k, f.den), pool.integer_i32(-1))});
}

ExprId term_to_expr(ExprPool& pool, ExprId n, ExprId k, const HyperTerm& t) {
  std::vector<ExprId> factors{frac_to_expr(pool, n, k, t.rational)};
  // z belongs to k and w to n; exchanging them would still build a valid expression, but of
  // another term. Bases equal to 1 are omitted.
  if (t.z != one_q()) factors.push_back(pool.pow(pool.rational_from_mpq(t.z.get()), k));
  if (t.w != one_q()) factors.push_back(pool.pow(pool.rational_from_mpq(t.w.get()), n));
  for (const GammaFactor& g : t.gammas) {
    if (g.e == 0) continue;
    std::vector<ExprId> arg;
    if (g.a != 0) arg.push_back(pool.mul({pool.integer_i64(g.a), n}));
    if (g.b != 0) arg.push_back(pool.mul({pool.integer_i64(g.b), k}));
    // The constant is written when it is non-zero or when nothing else is there, so Γ with a = b =
    // c = 0 still receives the argument 0 rather than an empty sum.
    if (!g.c.is_zero() || arg.empty()) arg.push_back(pool.rational_from_mpq(g.c.get()));
    const ExprId gamma = pool.func("gamma", {build::sum_of(std::move(arg), pool)});
    factors.push_back(g.e == 1 ? gamma : pool.pow(gamma, pool.integer_i32(g.e)));
  }
  return build::product_of(std::move(factors), pool);
}

}  // namespace tessaryn::qfield
