// The field Q(q)(q^n)(q^k) of q-creative telescoping, written with N = q^n
// and K = q^k.
//
// It is a tower over the fractions of qnk.h: a QnkFrac, read with its
// "n" as q and its "k" as N, is an element of Q(q)(N); QqnkPoly is a
// polynomial in K over that field (coefficients constant term first) and
// QqnkFrac a fraction of two of them. The shifts are multiplicative:
// k -> k + s sends K to q^s K, n -> n + s sends N to q^s N.
//
// Normal form of QqnkFrac (made by `normalize`, kept by every operation):
// zero is the empty numerator over [1]; otherwise numerator and denominator
// are trimmed, the denominator is monic in K, and they share no factor of
// positive degree in K -- the gcd is taken only when both have degree >= 1,
// and a gcd stopped by the work limits is 1, leaving the fraction correct
// but possibly unreduced.
//
// Work limits. Polynomial division, the one operation whose cost can
// explode, polls the caller's budget and the field meter (int_gcd.h) at
// every step and stops when a coefficient of the remainder stores more than
// kMaxFieldElementTerms rationals; a stop writes the per-thread q-field
// stop record and the division answers nothing. Powers poll the budget per
// product. Dense powers q^e, N^e, K^e are built only for |e| <=
// kMaxDenseExponent; beyond it the operation answers nothing. The
// coefficient arithmetic below (qnk.h) polls the budget inside each of its
// operations while the field meter is on; once a budget stop halts the
// meter, the operations here return at once too (fractions zero, shifts of
// polynomials zero, values zero, divisions nothing) and the division
// records the stop as a budget one.
//
// Nothing here raises.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "holonomic/qnk.h"

namespace tessaryn::qfield {

// The largest number of rationals one coefficient of a division's
// remainder may store.
inline constexpr std::size_t kMaxFieldElementTerms = 6000;

// Why the last q-field division stopped: a budget refusal or a size (the
// field-element ceiling). Per thread; the q-Zeilberger search clears it.
struct QFieldStop {
  std::optional<budget::BudgetError> budget;
  std::optional<std::size_t> size;
};
QFieldStop& q_field_stop();

// Empties this thread's q-field stop record and the field meter's pending
// refusal on entry and on exit. Every public entry of the q-recurrence
// layer holds one: a stop recorded outside a search's own scope (while the
// term is read or the boundary verdict is formed) must not refuse the
// thread's later calls.
class QStopRecordsScope {
 public:
  QStopRecordsScope() { reset(); }
  ~QStopRecordsScope() { reset(); }
  QStopRecordsScope(const QStopRecordsScope&) = delete;
  QStopRecordsScope& operator=(const QStopRecordsScope&) = delete;

 private:
  static void reset();
};

// --- Q(q) as RatFn ----------------------------------------------------------------

// The largest |e| of a dense power q^e, N^e or K^e.
inline constexpr int64_t kMaxDenseExponent = int64_t{1} << 22;
// The most factors a q-Pochhammer symbol multiplies.
inline constexpr int64_t kMaxPochhammerLength = 4096;

// 1 - x^a (metered): 0 for a = 0, (x^|a| - 1)/x^|a| for a < 0.
RatFn one_minus_x_pow(int64_t a);

// The answer of q_pochhammer: a value, a pole (a factor of the denominator
// product is zero), or a refusal.
struct QPochhammerValue {
  enum class Kind : uint8_t { Value, Pole, Refused };
  Kind kind = Kind::Refused;
  RatFn value = RatFn::zero();  // Value only

  static QPochhammerValue of(RatFn v) { return {Kind::Value, std::move(v)}; }
  static QPochhammerValue pole() { return {Kind::Pole, RatFn::zero()}; }
  static QPochhammerValue refused() { return {Kind::Refused, RatFn::zero()}; }
  bool has_value() const noexcept { return kind == Kind::Value; }
  friend bool operator==(const QPochhammerValue&, const QPochhammerValue&) = default;
};

// The q-Pochhammer symbol (x^c; x^d)_n in the metered arithmetic: 1 for
// n = 0; for n > 0 the product of 1 - x^(c + d i), i = 0 .. n - 1,
// multiplied in order (0 at once when an exponent is 0); for n < 0 the
// reciprocal of the product of 1 - x^(c - d j), j = 1 .. |n| (Pole when an
// exponent is 0). Refused for |n| > kMaxPochhammerLength, for an exponent
// that overflows 64 bits or passes kMaxDenseExponent, and when the budget
// stops the product (the refusal recorded in the thread's slot).
QPochhammerValue q_pochhammer(int64_t c, int64_t d, int64_t n);
// The same symbol, the budget's refusal when a poll between the factors
// stops the product.
std::expected<QPochhammerValue, budget::BudgetError> q_pochhammer_or_stop(int64_t c, int64_t d, int64_t n);

// --- Q(q)(N) as QnkFrac ------------------------------------------------------------

// The number of rationals stored in f.
std::size_t q_size(const QnkFrac& f);
// q^e as a RatFn; nothing past kMaxDenseExponent.
std::optional<RatFn> q_pow(int64_t e);
// N^a; nothing past kMaxDenseExponent.
std::optional<QnkFrac> n_power(int64_t a);
// p(q^s N), f(q^s N); nothing when a dense power would pass the limit.
std::optional<QnkPoly> shift_qn(const QnkPoly& p, int64_t s);
std::optional<QnkFrac> shift_qn(const QnkFrac& f, int64_t s);
// The value at n = a (N = q^a); nothing at a pole or past the limit.
std::optional<RatFn> eval_qn(const QnkPoly& p, int64_t a);
std::optional<RatFn> eval_qn(const QnkFrac& f, int64_t a);
QnkFrac neg(const QnkFrac& f);
std::optional<QnkFrac> recip(const QnkFrac& f);

// --- Q(q)(N)[K] --------------------------------------------------------------------

struct QqnkPoly {
  std::vector<QnkFrac> coeffs;

  static QqnkPoly one();
  // [c], empty for c = 0.
  static QqnkPoly constant(QnkFrac c);
  static QqnkPoly trim(QqnkPoly p);
  bool is_zero() const;
  // -1 for zero.
  int64_t deg() const;
  QnkFrac leading_coeff() const;
  QnkFrac coeff(std::size_t i) const;
  // The largest coefficient size.
  std::size_t size() const;

  static QqnkPoly add(const QqnkPoly& a, const QqnkPoly& b);
  static QqnkPoly sub(const QqnkPoly& a, const QqnkPoly& b);
  static QqnkPoly neg(const QqnkPoly& p);
  // Polls the budget per row: on a stop the answer is zero, the refusal is
  // written to the q-field stop record and is pending in the thread's slot
  // (callers check them before using values).
  static QqnkPoly mul(const QqnkPoly& a, const QqnkPoly& b);
  static QqnkPoly scale(const QqnkPoly& p, const QnkFrac& c);
  static QqnkPoly monic(const QqnkPoly& p);
  // Nothing for a zero divisor or a stop (see the header comment).
  static std::optional<std::pair<QqnkPoly, QqnkPoly>> div_rem(const QqnkPoly& a, const QqnkPoly& b);
  static std::optional<QqnkPoly> exact_div(const QqnkPoly& a, const QqnkPoly& b);
  // The monic gcd by Euclid's algorithm; 1 when a division stopped.
  static QqnkPoly gcd(const QqnkPoly& a, const QqnkPoly& b);
  // Empty when either is zero; a*b/gcd (a*b when that division fails).
  static QqnkPoly lcm(const QqnkPoly& a, const QqnkPoly& b);
  // p(q^s K) and p with N -> q^s N; nothing past the dense limit.
  static std::optional<QqnkPoly> shift_k(const QqnkPoly& p, int64_t s);
  static std::optional<QqnkPoly> shift_n(const QqnkPoly& p, int64_t s);
  // The value at n = a, k = b; nothing at a pole or past the dense limit.
  static std::optional<RatFn> eval(const QqnkPoly& p, int64_t a, int64_t b);

  friend bool operator==(const QqnkPoly&, const QqnkPoly&) = default;
};

struct QqnkFrac {
  QqnkPoly num;
  QqnkPoly den;

  static QqnkFrac zero();
  static QqnkFrac one();
  static QqnkFrac from_poly(QqnkPoly p);
  static QqnkFrac from_coeff(QnkFrac c);
  // q^c N^a K^b; nothing past the dense limit.
  static std::optional<QqnkFrac> monomial(int64_t a, int64_t b, int64_t c);
  bool is_zero() const { return num.is_zero(); }

  static QqnkFrac normalize(QqnkFrac x);
  static QqnkFrac add(const QqnkFrac& a, const QqnkFrac& b);
  static QqnkFrac sub(const QqnkFrac& a, const QqnkFrac& b);
  static QqnkFrac mul(const QqnkFrac& a, const QqnkFrac& b);
  static std::optional<QqnkFrac> recip(const QqnkFrac& a);
  static std::optional<QqnkFrac> div(const QqnkFrac& a, const QqnkFrac& b);
  // a^e by repeated normalised products, polling the budget per product;
  // nothing for a = 0 with e < 0, or on a budget stop (recorded in the
  // thread's refusal slot).
  static std::optional<QqnkFrac> pow(const QqnkFrac& a, int64_t e);
  // The same power, the budget's refusal when a poll between the products
  // stops it.
  static std::expected<std::optional<QqnkFrac>, budget::BudgetError> pow_or_stop(const QqnkFrac& a, int64_t e);
  static std::optional<QqnkFrac> shift_k(const QqnkFrac& a, int64_t s);
  static std::optional<QqnkFrac> shift_n(const QqnkFrac& a, int64_t s);
  // The value in Q(q) at n = i, k = j; nothing at a pole.
  static std::optional<RatFn> eval(const QqnkFrac& a, int64_t i, int64_t j);

  friend bool operator==(const QqnkFrac&, const QqnkFrac&) = default;
};

// r * f.num / f.den for each f, in order; nothing when one division is not
// exact.
std::optional<std::vector<QqnkPoly>> clear_q_denominators_by(const QqnkPoly& r, std::span<const QqnkFrac> fs);

}  // namespace tessaryn::qfield
