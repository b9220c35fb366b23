/*
 * Does finite-field arithmetic on matrices and vectors held as flat arrays of words. CodeField
 * fixes one of three entry forms when it is made: a residue for GF(p), a one-word element number
 * with lookup tables for small extension fields, or k coefficient words for the others; its
 * operations branch on that choice. Its encode and decode functions move values between these
 * words and the GfElement and GfMatrix types, and the words are expected to be reduced. VectorSet
 * keeps vectors of one length back to back in insertion order and looks them up through a hash
 * table of their indices, so a caller that wants distinct vectors calls find before insert.
 */
#include "matgroup/codes.h"

#include <flint/fq_nmod.h>
#include <flint/fq_nmod_mat.h>
#include <flint/nmod_mat.h>
#include <flint/nmod_poly.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <cstring>

#include "base/panic.h"
#include "flint/fq_nmod_owner.h"
#include "flint/thread_cleanup.h"
#include "gfp/gfp.h"

namespace tessaryn::matgroup::detail {

namespace {

// Cannot be mistaken for a logarithm, since those stay below q − 1.
constexpr uint32_t kNoLog = ~uint32_t{0};

// The cast holds only for a field with an fq_nmod context; the calls are in the table and
// polynomial branches, where the degree is above 1.
const fq_nmod_ctx_struct* ctx_of(const ffield::FiniteField& f) {
  return static_cast<const fq_nmod_ctx_struct*>(f.flint_context());
}

// The number of an fq_nmod value: its coefficients as base-p digits.
uint64_t code_of(const fq_nmod_t e, uint64_t p, uint32_t k) {
  // Reads from the highest coefficient down: for p = 3, k = 2 the element 2 + a becomes 1·3 + 2 =
  // 5.
  uint64_t c = 0;
  for (uint32_t i = k; i-- > 0;) c = c * p + nmod_poly_get_coeff_ui(e, static_cast<slong>(i));
  return c;
}

void set_from_code(fq_nmod_t e, uint64_t c, uint64_t p, uint32_t k) {
  nmod_poly_zero(e);
  for (uint32_t i = 0; i < k && c != 0; ++i, c /= p) nmod_poly_set_coeff_ui(e, static_cast<slong>(i), c % p);
}

void set_from_words(fq_nmod_t e, const Word* w, uint32_t k) {
  nmod_poly_zero(e);
  for (uint32_t i = 0; i < k; ++i)
    if (w[i] != 0) nmod_poly_set_coeff_ui(e, static_cast<slong>(i), w[i]);
}

void words_from(const fq_nmod_t e, Word* w, uint32_t k) {
  for (uint32_t i = 0; i < k; ++i) w[i] = nmod_poly_get_coeff_ui(e, static_cast<slong>(i));
}

// Digit-wise sum of two element numbers (base p, k digits).
uint64_t digit_add(uint64_t a, uint64_t b, uint64_t p, uint32_t k) {
  uint64_t out = 0, scale = 1;
  // No carry passes between digits: for p = 3, k = 2, 5 + 4 is (2, 1) + (1, 1) = (0, 2), which is
  // number 6.
  for (uint32_t i = 0; i < k; ++i, a /= p, b /= p, scale *= p) out += gfp::add_mod(a % p, b % p, p) * scale;
  return out;
}

uint64_t digit_neg(uint64_t a, uint64_t p, uint32_t k) {
  uint64_t out = 0, scale = 1;
  for (uint32_t i = 0; i < k; ++i, a /= p, scale *= p) out += gfp::sub_mod(0, a % p, p) * scale;
  return out;
}

}  // namespace

// Arithmetic on element numbers by lookup, with g a generator of the multiplicative group. Which
// of the addition tables are filled depends on p and q, and add() and negate() choose by the same
// conditions as build_tables. Arguments must be below q.
struct CodeField::Tables {
  uint64_t q = 0;
  uint64_t p = 0;
  uint32_t k = 0;
  std::vector<uint32_t> log;   // q entries; log[0] unused
  std::vector<uint32_t> exp;   // 2(q - 1) entries: exp[i] is the number of g^(i mod (q - 1))
  std::vector<uint16_t> sum;   // q·q entries (odd p, q <= 256)
  std::vector<uint32_t> zech;  // q - 1 entries: log(1 + g^n), kNoLog when 1 + g^n = 0 (odd p, q > 256)
  std::vector<uint32_t> neg;   // q entries (odd p)

  uint64_t m() const noexcept { return q - 1; }
  // The two logarithms add up to at most 2(q − 2), which the doubled exp table covers without a
  // remainder. Zero has no logarithm and is caught first.
  Word mul(Word a, Word b) const noexcept { return (a == 0 || b == 0) ? 0 : exp[log[a] + log[b]]; }
  // In characteristic 2 the digits are bits, so XOR adds. The last route uses g^la + g^lb =
  // g^la·(1 + g^(lb − la)): with q = 343, la = 340 and lb = 5, the index is 5 + 342 − 340 = 7.
  // Zero operands must return before it, because log[0] is only a filler.
  Word add(Word a, Word b) const noexcept {
    if (p == 2) return a ^ b;
    if (!sum.empty()) return sum[a * q + b];
    if (a == 0) return b;
    if (b == 0) return a;
    const uint32_t la = log[a], lb = log[b];
    const uint32_t n = lb >= la ? lb - la : static_cast<uint32_t>(lb + m() - la);
    const uint32_t z = zech[n];
    return z == kNoLog ? 0 : exp[la + z];
  }
  Word negate(Word a) const noexcept { return p == 2 ? a : neg[a]; }
  // a must not be 0, whose filler logarithm would give 1. The outer remainder maps a = 1, with
  // logarithm 0, to exponent 0.
  Word inverse(Word a) const noexcept { return exp[(m() - log[a]) % m()]; }
};

namespace {

std::shared_ptr<const CodeField::Tables> build_tables(const ffield::FiniteField& field, uint64_t q) {
  auto t = std::make_shared<CodeField::Tables>();
  const uint64_t p = field.characteristic();
  const uint32_t k = field.degree();
  t->q = q;
  t->p = p;
  t->k = k;
  const fq_nmod_ctx_struct* ctx = ctx_of(field);
  flint::register_thread_cleanup();
  // The prime divisors of q − 1.
  const std::vector<uint64_t> primes = gfp::distinct_prime_factors_u64(q - 1);

  flint::ScopedFqNmod x(ctx), y(ctx);
  uint64_t g = 0;
  // Takes the smallest number whose element x generates the group: x^((q−1)/r) ≠ 1 for each prime
  // r dividing q − 1. The scan can skip 1, since q is at least 4 for an extension field.
  for (uint64_t c = 2; c < q && g == 0; ++c) {
    set_from_code(x.get(), c, p, k);
    bool primitive = true;
    for (uint64_t r : primes) {
      fq_nmod_pow_ui(y.get(), x.get(), (q - 1) / r, ctx);
      if (fq_nmod_is_one(y.get(), ctx)) {
        primitive = false;
        break;
      }
    }
    if (primitive) g = c;
  }
  if (g == 0) panic("matgroup: GF(q)* has no generator among the field's elements");
  set_from_code(x.get(), g, p, k);
  t->log.assign(q, 0);
  t->exp.assign(2 * (q - 1), 0);
  fq_nmod_one(y.get(), ctx);
  // y is g^i at the start of each round. In GF(4) with g = 2 this gives exp = 1, 2, 3, 1, 2, 3 and
  // log[3] = 2, so 3·3 is exp[2 + 2] = 2.
  for (uint64_t i = 0; i < q - 1; ++i) {
    const uint64_t c = code_of(y.get(), p, k);
    t->exp[i] = static_cast<uint32_t>(c);
    t->exp[i + q - 1] = static_cast<uint32_t>(c);
    t->log[c] = static_cast<uint32_t>(i);
    fq_nmod_mul(y.get(), y.get(), x.get(), ctx);
  }
  if (p != 2) {
    t->neg.resize(q);
    for (uint64_t a = 0; a < q; ++a) t->neg[a] = static_cast<uint32_t>(digit_neg(a, p, k));
    // Up to q = 256 the full sum table has at most 65536 two-byte entries. Beyond that q² entries
    // would cost too much, and q − 1 logarithms of 1 + g^n replace them.
    if (q <= 256) {
      t->sum.resize(q * q);
      for (uint64_t a = 0; a < q; ++a)
        for (uint64_t b = 0; b < q; ++b) t->sum[a * q + b] = static_cast<uint16_t>(digit_add(a, b, p, k));
    } else {
      t->zech.resize(q - 1);
      for (uint64_t n = 0; n < q - 1; ++n) {
        // 1 + g^n: add 1 to the lowest digit.
        const uint64_t c = t->exp[n];
        // The lowest digit wraps without a carry: for p = 3, c = 5 is (2, 1) and becomes (0, 1) =
        // 3. The result is 0 just when g^n = −1.
        const uint64_t c1 = c - c % p + (c % p + 1) % p;
        t->zech[n] = c1 == 0 ? kNoLog : t->log[c1];
      }
    }
  }
  return t;
}

}  // namespace

CodeField::CodeField(const ffield::FiniteField& field) : field_(field), p_(field.characteristic()) {
  const uint32_t k = field.degree();
  if (k == 1) {
    kind_ = Kind::Prime;
    width_ = 1;
    return;
  }
  // order() may hold no value; such a field takes the polynomial form, like one above the table
  // limit.
  const auto q = field.order();
  if (q && *q <= kMaxTableOrder) {
    kind_ = Kind::Table;
    width_ = 1;
    tables_ = build_tables(field, static_cast<uint64_t>(*q));
    return;
  }
  kind_ = Kind::Poly;
  width_ = k;
}

bool CodeField::entry_is_zero(const Word* e) const noexcept {
  for (uint32_t i = 0; i < width_; ++i)
    if (e[i] != 0) return false;
  return true;
}

bool CodeField::entry_is_one(const Word* e) const noexcept {
  if (e[0] != 1) return false;
  for (uint32_t i = 1; i < width_; ++i)
    if (e[i] != 0) return false;
  return true;
}

void CodeField::set_zero(Word* e) const noexcept { std::fill(e, e + width_, 0); }
void CodeField::set_one(Word* e) const noexcept {
  std::fill(e, e + width_, 0);
  e[0] = 1;
}

void CodeField::mul(const Word* a, const Word* b, Word* out) const {
  switch (kind_) {
    case Kind::Prime: *out = gfp::mul_mod(*a, *b, p_); return;
    case Kind::Table: *out = tables_->mul(*a, *b); return;
    // Both operands are copied into FLINT values before out is written, so out may be the same
    // entry as a or b.
    case Kind::Poly: {
      const fq_nmod_ctx_struct* ctx = ctx_of(field_);
      flint::ScopedFqNmod x(ctx), y(ctx);
      set_from_words(x.get(), a, width_);
      set_from_words(y.get(), b, width_);
      fq_nmod_mul(x.get(), x.get(), y.get(), ctx);
      words_from(x.get(), out, width_);
      return;
    }
  }
}

void CodeField::add(const Word* a, const Word* b, Word* out) const {
  switch (kind_) {
    case Kind::Prime: *out = gfp::add_mod(*a, *b, p_); return;
    case Kind::Table: *out = tables_->add(*a, *b); return;
    // Adding coefficients cannot raise the degree, so no reduction by the defining polynomial is
    // needed.
    case Kind::Poly:
      for (uint32_t i = 0; i < width_; ++i) out[i] = gfp::add_mod(a[i], b[i], p_);
      return;
  }
}

void CodeField::sub(const Word* a, const Word* b, Word* out) const {
  switch (kind_) {
    case Kind::Prime: *out = gfp::sub_mod(*a, *b, p_); return;
    case Kind::Table: *out = tables_->add(*a, tables_->negate(*b)); return;
    case Kind::Poly:
      for (uint32_t i = 0; i < width_; ++i) out[i] = gfp::sub_mod(a[i], b[i], p_);
      return;
  }
}

// a must be non-zero, as zero has no inverse in any of the three forms.
void CodeField::inv(const Word* a, Word* out) const {
  switch (kind_) {
    case Kind::Prime: *out = gfp::inv_mod(*a, p_); return;
    case Kind::Table: *out = tables_->inverse(*a); return;
    case Kind::Poly: {
      const fq_nmod_ctx_struct* ctx = ctx_of(field_);
      flint::ScopedFqNmod x(ctx);
      set_from_words(x.get(), a, width_);
      fq_nmod_inv(x.get(), x.get(), ctx);
      words_from(x.get(), out, width_);
      return;
    }
  }
}

void CodeField::encode_element(const ffield::GfElement& e, Word* out) const {
  if (kind_ == Kind::Table) {
    uint64_t c = 0;
    for (std::size_t i = e.size(); i-- > 0;) c = c * p_ + e[i];
    *out = c;
    return;
  }
  std::fill(out, out + width_, 0);
  for (std::size_t i = 0; i < e.size() && i < width_; ++i) out[i] = e[i];
}

void CodeField::encode_number(uint64_t t, Word* out) const {
  if (kind_ != Kind::Poly) {
    *out = t;
    return;
  }
  for (uint32_t i = 0; i < width_; ++i, t /= p_) out[i] = t % p_;
}

// Undoes encode_number. In the polynomial form the number is exact only while p^k fits in 64 bits.
uint64_t CodeField::number_of(const Word* e) const {
  if (kind_ != Kind::Poly) return *e;
  uint64_t t = 0;
  for (uint32_t i = width_; i-- > 0;) t = t * p_ + e[i];
  return t;
}

ffield::GfElement CodeField::decode_element(const Word* e) const {
  // Trailing zero coefficients are dropped at the end, so equal elements give equal lists and zero
  // gives the empty one.
  ffield::GfElement out;
  if (kind_ == Kind::Table) {
    for (uint64_t c = *e; c != 0; c /= p_) out.push_back(c % p_);
  } else {
    out.assign(e, e + width_);
  }
  while (!out.empty() && out.back() == 0) out.pop_back();
  return out;
}

void CodeField::mul(const Word* a, const Word* b, Word* out, uint64_t rows, uint64_t inner, uint64_t cols) const {
  switch (kind_) {
    case Kind::Prime: gfp::mat_mul(p_, a, b, out, rows, inner, cols); return;
    // Entries of out are written while a and b are still being read, so out must not overlap
    // either of them.
    case Kind::Table: {
      const Tables& T = *tables_;
      for (uint64_t i = 0; i < rows; ++i) {
        const Word* ar = a + i * inner;
        for (uint64_t j = 0; j < cols; ++j) {
          Word acc = 0;
          if (T.p == 2) {
            for (uint64_t t = 0; t < inner; ++t) acc ^= T.mul(ar[t], b[t * cols + j]);
          } else {
            for (uint64_t t = 0; t < inner; ++t) acc = T.add(acc, T.mul(ar[t], b[t * cols + j]));
          }
          out[i * cols + j] = acc;
        }
      }
      return;
    }
    case Kind::Poly: {
      const fq_nmod_ctx_struct* ctx = ctx_of(field_);
      const uint32_t w = width_;
      // Converts each entry once up front; the entry-wise mul would rebuild both operands for each
      // of the rows·inner·cols products.
      flint::FqNmodArray A(rows * inner, ctx), B(inner * cols, ctx);
      for (uint64_t i = 0; i < rows * inner; ++i) set_from_words(A[i], a + i * w, w);
      for (uint64_t i = 0; i < inner * cols; ++i) set_from_words(B[i], b + i * w, w);
      flint::ScopedFqNmod acc(ctx), tmp(ctx);
      for (uint64_t i = 0; i < rows; ++i) {
        for (uint64_t j = 0; j < cols; ++j) {
          fq_nmod_zero(acc.get(), ctx);
          for (uint64_t t = 0; t < inner; ++t) {
            fq_nmod_mul(tmp.get(), A[i * inner + t], B[t * cols + j], ctx);
            fq_nmod_add(acc.get(), acc.get(), tmp.get(), ctx);
          }
          words_from(acc.get(), out + (i * cols + j) * w, w);
        }
      }
      return;
    }
  }
}

Words CodeField::mul(const Words& a, const Words& b, uint64_t rows, uint64_t inner, uint64_t cols) const {
  Words out(rows * cols * width_);
  mul(a.data(), b.data(), out.data(), rows, inner, cols);
  return out;
}

bool CodeField::is_identity(const Word* a, uint64_t n) const noexcept { return first_moved_row(a, n) == n; }

// Row r is the image e_r·M, so the result is the first standard basis vector that the matrix
// moves, or n when it moves none.
uint64_t CodeField::first_moved_row(const Word* a, uint64_t n) const noexcept {
  const uint32_t w = width_;
  for (uint64_t r = 0; r < n; ++r) {
    for (uint64_t c = 0; c < n; ++c) {
      const Word* e = a + (r * n + c) * w;
      if (r == c ? !entry_is_one(e) : !entry_is_zero(e)) return r;
    }
  }
  return n;
}

Words CodeField::identity(uint64_t n) const {
  Words out(n * n * width_, 0);
  for (uint64_t i = 0; i < n; ++i) out[(i * n + i) * width_] = 1;
  return out;
}

Words CodeField::encode(const ffield::GfMatrix& m) const {
  const uint64_t rows = m.rows(), cols = m.cols();
  Words out(rows * cols * width_, 0);
  // GF(p) matrices are stored as nmod_mat and the others as fq_nmod_mat, so m must be over this
  // object's field for the casts to hold.
  if (kind_ == Kind::Prime) {
    const auto* M = static_cast<const nmod_mat_struct*>(m.flint_matrix());
    for (uint64_t i = 0; i < rows; ++i)
      for (uint64_t j = 0; j < cols; ++j)
        out[i * cols + j] = nmod_mat_entry(M, static_cast<slong>(i), static_cast<slong>(j));
    return out;
  }
  const auto* M = static_cast<const fq_nmod_mat_struct*>(m.flint_matrix());
  const uint32_t k = field_.degree();
  for (uint64_t i = 0; i < rows; ++i) {
    for (uint64_t j = 0; j < cols; ++j) {
      const fq_nmod_struct* e = fq_nmod_mat_entry(M, static_cast<slong>(i), static_cast<slong>(j));
      if (kind_ == Kind::Table) {
        out[i * cols + j] = code_of(e, p_, k);
      } else {
        words_from(e, &out[(i * cols + j) * width_], k);
      }
    }
  }
  return out;
}

std::expected<ffield::GfMatrix, ffield::FiniteFieldError> CodeField::decode(const Word* a, uint64_t rows,
                                                                            uint64_t cols) const {
  // Entries go straight into the storage of a fresh matrix without reduction, so words must be
  // below p, or element numbers below q in the table form.
  auto made = ffield::GfMatrix::zeros(field_, rows, cols);
  if (!made) return made;
  ffield::GfMatrix& m = *made;
  if (kind_ == Kind::Prime) {
    auto* M = static_cast<nmod_mat_struct*>(m.flint_matrix());
    for (uint64_t i = 0; i < rows; ++i)
      for (uint64_t j = 0; j < cols; ++j) nmod_mat_entry(M, static_cast<slong>(i), static_cast<slong>(j)) = a[i * cols + j];
    return made;
  }
  auto* M = static_cast<fq_nmod_mat_struct*>(m.flint_matrix());
  const uint32_t k = field_.degree();
  for (uint64_t i = 0; i < rows; ++i) {
    for (uint64_t j = 0; j < cols; ++j) {
      fq_nmod_struct* e = fq_nmod_mat_entry(M, static_cast<slong>(i), static_cast<slong>(j));
      if (kind_ == Kind::Table) {
        set_from_code(e, a[i * cols + j], p_, k);
      } else {
        set_from_words(e, a + (i * cols + j) * width_, k);
      }
    }
  }
  return made;
}

// --- VectorSet ---

uint64_t VectorSet::hash(const Word* v) const noexcept {
  uint64_t h = 0x243F6A8885A308D3ULL ^ len_;
  for (uint64_t i = 0; i < len_; ++i) {
    h ^= v[i] + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
    h *= 0xBF58476D1CE4E5B9ULL;
  }
  // Slots are picked by the low bits, so the high bits are folded into them last.
  h ^= h >> 31;
  return h;
}

int64_t VectorSet::find(const Word* v) const noexcept {
  if (slots_.empty()) return -1;
  const uint64_t mask = slots_.size() - 1;
  // Slots hold index + 1, with 0 for empty. Linear probing ends because insert keeps at least half
  // the slots empty.
  for (uint64_t s = hash(v) & mask;; s = (s + 1) & mask) {
    const uint32_t e = slots_[s];
    if (e == 0) return -1;
    if (std::memcmp(at(e - 1), v, len_ * sizeof(Word)) == 0) return e - 1;
  }
}

void VectorSet::grow() {
  // The capacity stays a power of two, which `& mask` relies on. Vectors keep their indices; only
  // the slots are rebuilt.
  const uint64_t cap = slots_.empty() ? 16 : slots_.size() * 2;
  slots_.assign(cap, 0);
  const uint64_t mask = cap - 1;
  for (uint64_t i = 0; i < count_; ++i) {
    uint64_t s = hash(at(i)) & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<uint32_t>(i + 1);
  }
}

// Appends without looking for an equal vector, so a duplicate gets an index of its own while find
// still returns the first one. The ninth insertion needs 18 slots, more than 16, and doubles the
// table to 32.
uint64_t VectorSet::insert(const Word* v) {
  if (2 * (count_ + 1) > slots_.size()) grow();
  // `v` may point into data_, which may move while it grows.
  Words copy;
  if (!data_.empty() && v >= data_.data() && v < data_.data() + data_.size()) {
    copy.assign(v, v + len_);
    v = copy.data();
  }
  const std::size_t old = data_.size();
  data_.insert(data_.end(), v, v + len_);
  const uint64_t mask = slots_.size() - 1;
  uint64_t s = hash(&data_[old]) & mask;
  while (slots_[s] != 0) s = (s + 1) & mask;
  slots_[s] = static_cast<uint32_t>(count_ + 1);
  return count_++;
}

// With no slots left, find returns −1 at once and the next insert starts again from 16.
void VectorSet::clear() noexcept {
  count_ = 0;
  data_.clear();
  slots_.clear();
}

}  // namespace tessaryn::matgroup::detail
