/*
 * Parses, prints and divides GMP integers and fractions, and builds fractions either reduced or as
 * given. A zero divisor or denominator panics before GMP divides or reduces by it, while malformed
 * text only yields nullopt. Fractions are printed through the integer printer, whose buffer goes
 * back to GMP's own allocator.
 */
#include "kernel/numbers.h"

#include <cmath>
#include <cstdlib>

#include "base/panic.h"

namespace tessaryn {

namespace {

// Frees a string returned by GMP's *_get_str through GMP's own free hook.
void gmp_free_string(char* s) {
  void (*freefunc)(void*, size_t) = nullptr;
  mp_get_memory_functions(nullptr, nullptr, &freefunc);
  // GMP's hook wants the block size, which for a string it allocated itself is the length plus the
  // terminator.
  freefunc(s, std::strlen(s) + 1);
}

}  // namespace

std::optional<Integer> Integer::from_string(std::string_view text, int base) {
  std::size_t i = 0;
  bool neg = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    neg = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  for (std::size_t j = i; j < text.size(); ++j) {
    char c = text[j];
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'z') ? c - 'a' + 10
            : (c >= 'A' && c <= 'Z') ? c - 'A' + 10
                                     : 99;
    // Checking each character here also rejects inner whitespace and a second sign, which
    // mpz_set_str could accept.
    if (d >= base) return std::nullopt;
  }
  std::string digits(text.substr(i));
  Integer r;
  if (mpz_set_str(r.v_, digits.c_str(), base) != 0) return std::nullopt;
  if (neg) mpz_neg(r.v_, r.v_);
  return r;
}

Integer Integer::pow2(unsigned long k) {
  Integer r;
  mpz_setbit(r.v_, k);
  return r;
}

std::string Integer::to_string(int base) const {
  char* s = mpz_get_str(nullptr, base, v_);
  std::string out(s);
  gmp_free_string(s);
  return out;
}

Integer Integer::floor_div(const Integer& d) const {
  if (d.is_zero()) panic("division by zero");
  Integer r;
  mpz_fdiv_q(r.v_, v_, d.v_);
  return r;
}

Integer Integer::floor_mod(const Integer& d) const {
  if (d.is_zero()) panic("division by zero");
  Integer r;
  // The remainder takes the divisor's sign: -7 by 2 gives quotient -4 and remainder 1.
  mpz_fdiv_r(r.v_, v_, d.v_);
  return r;
}

double Integer::log2_abs() const {
  if (mpz_sgn(v_) == 0) return 0.0;
  std::size_t bits = mpz_sizeinbase(v_, 2);
  if (bits > 0xFFFFFFFFull) panic("overflow");
  if (bits <= 1000) {
    Integer a = abs();
    return std::log2(mpz_get_d(a.v_));
  }
  Integer top;
  mpz_abs(top.v_, v_);
  // Keeps the top 64 bits, so the conversion cannot overflow a double: 2^2000 has 2001 bits, is
  // shifted by 1937 to 2^63, and gives 63 + 1937 = 2000.
  mpz_tdiv_q_2exp(top.v_, top.v_, bits - 64);
  return std::log2(mpz_get_d(top.v_)) + static_cast<double>(bits - 64);
}

Rational::Rational(const Integer& num, const Integer& den) {
  if (den.is_zero()) panic("division by zero");
  mpq_init(v_);
  mpz_set(mpq_numref(v_), num.get());
  mpz_set(mpq_denref(v_), den.get());
  // Reduces and moves the sign to the numerator: 6/-4 becomes -3/2.
  mpq_canonicalize(v_);
}

Rational::Rational(long num, long den) {
  if (den == 0) panic("division by zero");
  mpq_init(v_);
  mpz_set_si(mpq_numref(v_), num);
  mpz_set_si(mpq_denref(v_), den);
  mpq_canonicalize(v_);
}

Rational Rational::raw(Integer num, Integer den) {
  if (den.is_zero()) panic("division by zero");
  Rational r;
  // The parameters are this function's own copies, so swapping hands over their limbs without
  // another copy.
  mpz_swap(mpq_numref(r.v_), num.get());
  mpz_swap(mpq_denref(r.v_), den.get());
  return r;
}

std::string Rational::to_string() const {
  std::string out = Integer(mpq_numref(v_)).to_string();
  // No reduction happens here, so a raw 4/2 prints as "4/2".
  if (mpz_cmp_ui(mpq_denref(v_), 1) != 0) {
    out += '/';
    out += Integer(mpq_denref(v_)).to_string();
  }
  return out;
}

Rational operator/(const Rational& a, const Rational& b) {
  if (b.is_zero()) panic("division by zero");
  Rational r;
  mpq_div(r.v_, a.v_, b.v_);
  return r;
}

}  // namespace tessaryn
