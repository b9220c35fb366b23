// Owned GMP integers and rationals for the big-number sorts (internal).
#pragma once

#include <gmp.h>

#include <cstdint>
#include <string>

namespace tessaryn::egraph {

// Wraps GMP's C integers and rationals in value types that initialise the number in the
// constructor and clear it in the destructor. Copying duplicates the number, while moving swaps
// it, so a moved-from object still holds a valid number to destroy. GMP functions read and write
// through get(). The rational hash combines the integer hashes of its two parts.
class Mpz {
 public:
  Mpz() { mpz_init(v_); }
  explicit Mpz(std::int64_t i) {
    mpz_init(v_);
    set_i64(i);
  }
  explicit Mpz(mpz_srcptr z) { mpz_init_set(v_, z); }
  Mpz(const Mpz& o) { mpz_init_set(v_, o.v_); }
  Mpz(Mpz&& o) noexcept {
    mpz_init(v_);
    mpz_swap(v_, o.v_);
  }
  Mpz& operator=(const Mpz& o) {
    if (this != &o) mpz_set(v_, o.v_);
    return *this;
  }
  Mpz& operator=(Mpz&& o) noexcept {
    mpz_swap(v_, o.v_);
    return *this;
  }
  ~Mpz() { mpz_clear(v_); }

  void set_i64(std::int64_t i) {
    // mpz_set_si takes a long, which is 64-bit on the supported platforms.
    mpz_set_si(v_, static_cast<long>(i));
  }
  mpz_ptr get() noexcept { return v_; }
  mpz_srcptr get() const noexcept { return v_; }
  int sign() const noexcept { return mpz_sgn(v_); }
  // mpz_sizeinbase gives 1 for zero, hence the separate case; the sign is ignored, so 5 and -5
  // both give 3.
  std::size_t bits() const noexcept { return mpz_sgn(v_) == 0 ? 0 : mpz_sizeinbase(v_, 2); }
  std::string to_string() const {
    // The two extra bytes are for a minus sign and the terminating NUL: -42 gets 4 bytes, then is
    // cut to 3.
    std::string s(mpz_sizeinbase(v_, 10) + 2, '\0');
    mpz_get_str(s.data(), 10, v_);
    s.resize(std::char_traits<char>::length(s.c_str()));
    return s;
  }
  friend bool operator==(const Mpz& a, const Mpz& b) { return mpz_cmp(a.v_, b.v_) == 0; }
  std::uint64_t hash() const noexcept {
    // Limbs hold the absolute value, so the sign seeds the hash to tell 5 from -5.
    std::uint64_t h = static_cast<std::uint64_t>(mpz_sgn(v_)) * 0x9E3779B97F4A7C15ull;
    std::size_t n = mpz_size(v_);
    for (std::size_t i = 0; i < n; ++i) h = (((h << 5) | (h >> 59)) ^ mpz_getlimbn(v_, i)) * 0x517cc1b727220a95ull;
    return h;
  }

 private:
  mpz_t v_;
};

// A rational in lowest terms with a positive denominator (GMP's canonical
// form).
class Mpq {
 public:
  Mpq() { mpq_init(v_); }
  Mpq(const Mpq& o) {
    mpq_init(v_);
    mpq_set(v_, o.v_);
  }
  Mpq(Mpq&& o) noexcept {
    mpq_init(v_);
    mpq_swap(v_, o.v_);
  }
  Mpq& operator=(const Mpq& o) {
    if (this != &o) mpq_set(v_, o.v_);
    return *this;
  }
  Mpq& operator=(Mpq&& o) noexcept {
    mpq_swap(v_, o.v_);
    return *this;
  }
  ~Mpq() { mpq_clear(v_); }

  // After writing parts through this pointer, call mpq_canonicalize: equality and hash compare the
  // parts, so 2/4 would not match 1/2.
  mpq_ptr get() noexcept { return v_; }
  mpq_srcptr get() const noexcept { return v_; }
  mpz_srcptr num() const noexcept { return mpq_numref(v_); }
  mpz_srcptr den() const noexcept { return mpq_denref(v_); }
  int sign() const noexcept { return mpq_sgn(v_); }
  friend bool operator==(const Mpq& a, const Mpq& b) { return mpq_equal(a.v_, b.v_) != 0; }
  std::uint64_t hash() const noexcept {
    Mpz n(num()), d(den());
    return n.hash() * 31 + d.hash();
  }

 private:
  mpq_t v_;
};

}  // namespace tessaryn::egraph
