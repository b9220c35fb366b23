// Owned big numbers: Integer (GMP mpz), Rational (GMP mpq) and Float (MPFR).
//
// Each wrapper initialises its GMP/MPFR object in its constructor and
// releases it in its destructor. Moves swap with a fresh object (an mpz_init
// does not allocate), so a moved-from number is a valid zero.
// The raw object is reachable through get() for calls into GMP, MPFR and
// FLINT.
#pragma once

#include <gmp.h>
#include <mpfr.h>

#include <compare>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace tessaryn {

class Integer {
 public:
  Integer() noexcept { mpz_init(v_); }
  Integer(long v) noexcept { mpz_init_set_si(v_, v); }  // NOLINT(implicit)
  Integer(int v) noexcept { mpz_init_set_si(v_, v); }   // NOLINT(implicit)
  Integer(unsigned v) noexcept { mpz_init_set_ui(v_, v); }  // NOLINT(implicit)
  Integer(unsigned long v) noexcept { mpz_init_set_ui(v_, v); }  // NOLINT
  Integer(long long v) noexcept { mpz_init_set_si(v_, static_cast<long>(v)); }  // NOLINT
  Integer(unsigned long long v) noexcept { mpz_init_set_ui(v_, static_cast<unsigned long>(v)); }  // NOLINT
  explicit Integer(mpz_srcptr z) { mpz_init_set(v_, z); }
  Integer(const Integer& o) { mpz_init_set(v_, o.v_); }
  Integer(Integer&& o) noexcept { mpz_init(v_); mpz_swap(v_, o.v_); }
  Integer& operator=(const Integer& o) { if (this != &o) mpz_set(v_, o.v_); return *this; }
  Integer& operator=(Integer&& o) noexcept { mpz_swap(v_, o.v_); return *this; }
  ~Integer() { mpz_clear(v_); }

  // Parses an optional sign followed by digits in the given base; nullopt on
  // anything else.
  static std::optional<Integer> from_string(std::string_view text, int base = 10);
  // The integer 2^k.
  static Integer pow2(unsigned long k);

  mpz_ptr get() noexcept { return v_; }
  mpz_srcptr get() const noexcept { return v_; }

  int sign() const noexcept { return mpz_sgn(v_); }
  bool is_zero() const noexcept { return mpz_sgn(v_) == 0; }
  bool is_one() const noexcept { return mpz_cmp_ui(v_, 1) == 0; }
  // Number of significant bits of |n| (0 for 0).
  std::size_t bit_length() const noexcept { return mpz_sgn(v_) == 0 ? 0 : mpz_sizeinbase(v_, 2); }
  bool fits_i64() const noexcept { return mpz_fits_slong_p(v_) != 0; }
  int64_t to_i64() const noexcept { return mpz_get_si(v_); }  // only when fits_i64()
  bool fits_u64() const noexcept { return mpz_fits_ulong_p(v_) != 0; }
  uint64_t to_u64() const noexcept { return mpz_get_ui(v_); }  // only when fits_u64()
  std::string to_string(int base = 10) const;

  Integer abs() const { Integer r; mpz_abs(r.v_, v_); return r; }
  Integer operator-() const { Integer r; mpz_neg(r.v_, v_); return r; }

  friend Integer operator+(const Integer& a, const Integer& b) { Integer r; mpz_add(r.v_, a.v_, b.v_); return r; }
  friend Integer operator-(const Integer& a, const Integer& b) { Integer r; mpz_sub(r.v_, a.v_, b.v_); return r; }
  friend Integer operator*(const Integer& a, const Integer& b) { Integer r; mpz_mul(r.v_, a.v_, b.v_); return r; }
  Integer& operator+=(const Integer& b) { mpz_add(v_, v_, b.v_); return *this; }
  Integer& operator-=(const Integer& b) { mpz_sub(v_, v_, b.v_); return *this; }
  Integer& operator*=(const Integer& b) { mpz_mul(v_, v_, b.v_); return *this; }
  // Division rounding towards minus infinity; the divisor must be non-zero.
  Integer floor_div(const Integer& d) const;
  Integer floor_mod(const Integer& d) const;
  Integer gcd(const Integer& b) const { Integer r; mpz_gcd(r.v_, v_, b.v_); return r; }

  friend bool operator==(const Integer& a, const Integer& b) noexcept { return mpz_cmp(a.v_, b.v_) == 0; }
  friend std::strong_ordering operator<=>(const Integer& a, const Integer& b) noexcept {
    int c = mpz_cmp(a.v_, b.v_);
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
  }
  friend bool operator==(const Integer& a, long b) noexcept { return mpz_cmp_si(a.v_, b) == 0; }

  // log2 |n| as a double, accurate far beyond the double range of n: 0 for 0;
  // for at most 1000 bits GMP's truncating conversion of |n| then log2; else
  // log2 of the top 64 bits plus the shift.
  double log2_abs() const;

 private:
  mpz_t v_;
};

// A GMP rational. The canonical constructors keep it in lowest terms with a
// positive denominator; raw() builds one exactly as given (nodes read from
// files may hold such values; interning converts only a denominator of
// exactly 1).
class Rational {
 public:
  Rational() noexcept { mpq_init(v_); }
  explicit Rational(mpq_srcptr q) { mpq_init(v_); mpq_set(v_, q); }
  // Canonical num/den; the denominator must be non-zero (panics otherwise).
  Rational(const Integer& num, const Integer& den);
  Rational(long num, long den);
  explicit Rational(const Integer& n) { mpq_init(v_); mpq_set_z(v_, n.get()); }
  Rational(const Rational& o) { mpq_init(v_); mpq_set(v_, o.v_); }
  Rational(Rational&& o) noexcept { mpq_init(v_); mpq_swap(v_, o.v_); }
  Rational& operator=(const Rational& o) { if (this != &o) mpq_set(v_, o.v_); return *this; }
  Rational& operator=(Rational&& o) noexcept { mpq_swap(v_, o.v_); return *this; }
  ~Rational() { mpq_clear(v_); }

  // num/den stored exactly as given, not reduced (den may be negative; it
  // must be non-zero).
  static Rational raw(Integer num, Integer den);

  mpq_ptr get() noexcept { return v_; }
  mpq_srcptr get() const noexcept { return v_; }
  mpz_srcptr num_ptr() const noexcept { return mpq_numref(v_); }
  mpz_srcptr den_ptr() const noexcept { return mpq_denref(v_); }
  Integer num() const { return Integer(mpq_numref(v_)); }
  Integer den() const { return Integer(mpq_denref(v_)); }

  int sign() const noexcept { return mpq_sgn(v_); }
  bool is_zero() const noexcept { return mpq_sgn(v_) == 0; }
  bool is_integer() const noexcept { return mpz_cmp_ui(mpq_denref(v_), 1) == 0; }
  std::string to_string() const;  // "n/d", or "n" when d is 1

  Rational abs() const { Rational r; mpq_abs(r.v_, v_); return r; }
  Rational operator-() const { Rational r; mpq_neg(r.v_, v_); return r; }
  friend Rational operator+(const Rational& a, const Rational& b) { Rational r; mpq_add(r.v_, a.v_, b.v_); return r; }
  friend Rational operator-(const Rational& a, const Rational& b) { Rational r; mpq_sub(r.v_, a.v_, b.v_); return r; }
  friend Rational operator*(const Rational& a, const Rational& b) { Rational r; mpq_mul(r.v_, a.v_, b.v_); return r; }
  // Panics on division by zero.
  friend Rational operator/(const Rational& a, const Rational& b);
  Rational& operator+=(const Rational& b) { mpq_add(v_, v_, b.v_); return *this; }
  Rational& operator-=(const Rational& b) { mpq_sub(v_, v_, b.v_); return *this; }
  Rational& operator*=(const Rational& b) { mpq_mul(v_, v_, b.v_); return *this; }

  friend bool operator==(const Rational& a, const Rational& b) noexcept { return mpq_equal(a.v_, b.v_) != 0; }
  friend std::strong_ordering operator<=>(const Rational& a, const Rational& b) noexcept {
    int c = mpq_cmp(a.v_, b.v_);
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
  }

 private:
  mpq_t v_;
};

// An MPFR float of a fixed precision.
class Float {
 public:
  explicit Float(mpfr_prec_t prec = 53) { mpfr_init2(v_, prec); mpfr_set_zero(v_, 1); }
  Float(mpfr_prec_t prec, double d) { mpfr_init2(v_, prec); mpfr_set_d(v_, d, MPFR_RNDN); }
  Float(const Float& o) { mpfr_init2(v_, mpfr_get_prec(o.v_)); mpfr_set(v_, o.v_, MPFR_RNDN); }
  Float(Float&& o) noexcept { mpfr_init2(v_, MPFR_PREC_MIN); mpfr_swap(v_, o.v_); }
  Float& operator=(const Float& o) {
    if (this != &o) { mpfr_set_prec(v_, mpfr_get_prec(o.v_)); mpfr_set(v_, o.v_, MPFR_RNDN); }
    return *this;
  }
  Float& operator=(Float&& o) noexcept { mpfr_swap(v_, o.v_); return *this; }
  ~Float() { mpfr_clear(v_); }

  mpfr_ptr get() noexcept { return v_; }
  mpfr_srcptr get() const noexcept { return v_; }
  mpfr_prec_t precision() const noexcept { return mpfr_get_prec(v_); }
  bool is_nan() const noexcept { return mpfr_nan_p(v_) != 0; }
  bool is_inf() const noexcept { return mpfr_inf_p(v_) != 0; }
  bool is_zero() const noexcept { return mpfr_zero_p(v_) != 0; }
  bool sign_bit() const noexcept { return mpfr_signbit(v_) != 0; }
  double to_double() const noexcept { return mpfr_get_d(v_, MPFR_RNDN); }

 private:
  mpfr_t v_;
};

}  // namespace tessaryn
