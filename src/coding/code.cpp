// LinearCode: construction, the named codes, duality and membership.
#include "coding/code.h"

#include <fmt/format.h>

#include <utility>

#include "budget/work_meter.h"

namespace tessaryn::coding {
namespace {

using ffield::FiniteField;
using ffield::FiniteFieldError;
using ffield::GfElement;
using ffield::GfMatrix;

// Takes the result by value so that a matrix inside can be moved out instead of copied; op names
// the failing step in the error.
template <class T>
std::expected<T, CodingError> wrap(std::string_view op, std::expected<T, FiniteFieldError> r) {
  if (!r) return std::unexpected(CodingError::from_field_error(op, r.error()));
  return std::move(*r);
}

// Asks the field layer whether a rows by cols matrix fits the budget. It is called ahead of each
// zeros_unchecked in this file, so a refusal comes back as an error before the allocation is
// tried.
std::expected<void, CodingError> admit(std::string_view op, uint32_t degree, uint64_t rows, uint64_t cols) {
  auto r = GfMatrix::check_budget(degree, {{rows, cols}});
  if (!r) return std::unexpected(CodingError::from_field_error(op, r.error()));
  return {};
}

std::expected<void, CodingError> put(std::string_view op, GfMatrix& m, uint64_t i, uint64_t j, const GfElement& e) {
  auto r = m.set_entry(i, j, e);
  if (!r) return std::unexpected(CodingError::from_field_error(op, r.error()));
  return {};
}

// The rows [from, from + count) of `src` copied into columns [0, cols) of
// `dst` starting at row 0.
std::expected<void, CodingError> copy_rows(const GfMatrix& src, GfMatrix& dst, uint64_t count, uint64_t cols,
                                           std::string_view read_op, std::string_view write_op) {
  // dst may have more columns than cols: extend copies n columns into a matrix of n + 1 and fills
  // the last one itself.
  for (uint64_t i = 0; i < count; ++i)
    for (uint64_t j = 0; j < cols; ++j) {
      auto e = wrap(read_op, src.entry(i, j));
      if (!e) return std::unexpected(std::move(e.error()));
      if (auto w = put(write_op, dst, i, j, *e); !w) return w;
    }
  return {};
}

const GfElement kOne{1};

}  // namespace

namespace code {

// Square and multiply over the bits of e, lowest first. For 3^5, e = 101 in binary: out becomes 3,
// base goes 9 then 81, and out ends as 243. An exponent of 0 gives 1 for every base, including 0.
std::optional<unsigned __int128> pow_u128(unsigned __int128 base, uint64_t e) {
  unsigned __int128 out = 1;
  while (true) {
    if ((e & 1u) != 0) {
      // out > max / base holds exactly when out * base would exceed 128 bits; dividing avoids
      // computing the product that would wrap.
      if (base != 0 && out > kNoCap / base) return std::nullopt;
      out *= base;
    }
    e >>= 1;
    // Returning before the next squaring matters: (2^64)^1 fits, and squaring the base once more
    // would report a false overflow.
    if (e == 0) return out;
    if (base != 0 && base > kNoCap / base) {
      // The square overflows; the result does unless the rest is 0 or 1.
      if (out == 0) return out;
      return std::nullopt;
    }
    base *= base;
  }
}

std::string u128_text(unsigned __int128 v) {
  // The loop below writes no digit for zero, so zero needs its own answer.
  if (v == 0) return "0";
  std::string s;
  while (v != 0) {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return s;
}

// Every code passes its matrices through here or builds them already in this form, so equal
// subspaces get equal matrices. Dependent and zero rows of the input disappear, and the row count
// of the result is the rank.
std::expected<GfMatrix, CodingError> row_basis(const GfMatrix& a) {
  if (a.rows() == 0) return a.clone();
  auto rr = wrap("rref", a.rref());
  if (!rr) return std::unexpected(std::move(rr.error()));
  const uint64_t r = rr->rank;
  // At full rank there are no zero rows to drop, so the reduced matrix is handed over without a
  // second allocation.
  if (r == a.rows()) return std::move(rr->matrix);
  if (auto ok = admit("allocate the row basis", a.field().degree(), r, a.cols()); !ok)
    return std::unexpected(std::move(ok.error()));
  GfMatrix out = GfMatrix::zeros_unchecked(a.field(), r, a.cols());
  // Reduced echelon form puts zero rows at the bottom, so the first r rows are exactly the
  // non-zero ones.
  if (auto ok = copy_rows(rr->matrix, out, r, a.cols(), "read the rref", "write the row basis"); !ok)
    return std::unexpected(std::move(ok.error()));
  return out;
}

std::expected<GfMatrix, CodingError> dual_basis(const GfMatrix& b, uint64_t n) {
  // With no rows, b spans only the zero word and its dual is the whole space; the identity is
  // already the canonical basis of that.
  if (b.rows() == 0) return wrap("identity", GfMatrix::identity(b.field(), n));
  auto kernel = wrap("nullspace", b.nullspace());
  if (!kernel) return std::unexpected(std::move(kernel.error()));
  // The kernel vectors are the columns of the nullspace matrix, while a basis here is stored as
  // rows. The transpose need not be in echelon form, hence the final row_basis.
  auto rows = wrap("transpose", kernel->checked_transpose());
  if (!rows) return std::unexpected(std::move(rows.error()));
  return row_basis(*rows);
}

std::expected<unsigned __int128, CodingError> field_order(const FiniteField& field) {
  auto q = field.order();
  if (!q)
    return std::unexpected(CodingError(CodingError::UnusableAlphabet{
        fmt::format("{}^{}", field.characteristic(), field.degree()), "the field order overflows a u128"}));
  return *q;
}

std::expected<std::vector<GfElement>, CodingError> field_elements(const FiniteField& field) {
  auto q = field_order(field);
  if (!q) return std::unexpected(std::move(q.error()));
  // The cap is tested before reserve, so a huge field is refused without allocating, and the cast
  // to size_t cannot lose bits.
  if (*q > ENUMERATION_CAP)
    return std::unexpected(CodingError(CodingError::EnumerationTooLarge{
        u128_text(*q), fmt::format("at most {} field elements to enumerate", ENUMERATION_CAP), 0}));
  std::vector<GfElement> out;
  out.reserve(static_cast<std::size_t>(*q));
  for (unsigned __int128 t = 0; t < *q; ++t) out.push_back(ffield::element_of_number(field, t));
  return out;
}

}  // namespace code

// g may have dependent or zero rows; the dimension is its rank, not its row count. An all-zero g
// gives the zero code, with the identity as parity check.
std::expected<LinearCode, CodingError> LinearCode::from_generator(const GfMatrix& g) {
  const uint64_t n = g.cols();
  if (n == 0) return std::unexpected(CodingError(CodingError::NonPositiveLength{0}));
  auto gen = code::row_basis(g);
  if (!gen) return std::unexpected(std::move(gen.error()));
  auto par = code::dual_basis(*gen, n);
  if (!par) return std::unexpected(std::move(par.error()));
  return LinearCode(std::move(*gen), std::move(*par), n);
}

// Mirror image of from_generator: here h fixes the code and the generator is derived from it. The
// constructor still takes the generator first.
std::expected<LinearCode, CodingError> LinearCode::from_parity_check(const GfMatrix& h) {
  const uint64_t n = h.cols();
  if (n == 0) return std::unexpected(CodingError(CodingError::NonPositiveLength{0}));
  auto par = code::row_basis(h);
  if (!par) return std::unexpected(std::move(par.error()));
  auto gen = code::dual_basis(*par, n);
  if (!gen) return std::unexpected(std::move(gen.error()));
  return LinearCode(std::move(*gen), std::move(*par), n);
}

// The columns of the parity check are one vector for each projective point over GF(q), which makes
// n = (q^r - 1)/(q - 1). For q = 2, r = 3 these are the 7 non-zero vectors, giving the [7, 4]
// code.
std::expected<LinearCode, CodingError> LinearCode::hamming(const FiniteField& field, uint32_t r) {
  if (r < 2) return std::unexpected(CodingError(CodingError::DistanceOutOfRange{3, r}));
  // An order too large for 128 bits becomes the largest value, whose power overflows for every r
  // >= 2, so the refusal just below covers this case too.
  const unsigned __int128 q = field.order().value_or(kNoCap);
  const std::optional<unsigned __int128> qr = code::pow_u128(q, r);
  const bool overflow = !qr;
  const unsigned __int128 power = qr.value_or(kNoCap);
  if (overflow)
    return std::unexpected(CodingError(CodingError::EnumerationTooLarge{
        fmt::format("q^r with q = {}, r = {}", code::u128_text(q), r), fmt::format("at most {}", ENUMERATION_CAP),
        0}));
  if (power > ENUMERATION_CAP)
    return std::unexpected(CodingError(CodingError::EnumerationTooLarge{
        code::u128_text(power), fmt::format("at most {} vectors to sieve for projective points", ENUMERATION_CAP),
        0}));
  auto elements = code::field_elements(field);
  if (!elements) return std::unexpected(std::move(elements.error()));
  // q <= q^r <= ENUMERATION_CAP at this point, so both numbers fit easily in 64 bits and each
  // digit in 32.
  const uint64_t qq = static_cast<uint64_t>(q);
  const uint64_t total = static_cast<uint64_t>(power);
  // The kept digit vectors, most significant digit first.
  std::vector<uint32_t> kept;
  std::vector<uint32_t> digits(r);
  uint64_t count = 0;
  // Starting at 1 leaves out the zero vector, which is no projective point. Each j is written in
  // base q with r digits.
  for (uint64_t j = 1; j < total; ++j) {
    uint64_t v = j;
    for (uint32_t i = r; i-- > 0;) {
      digits[i] = static_cast<uint32_t>(v % qq);
      v /= qq;
    }
    uint32_t lead = 0;
    for (uint32_t d : digits)
      if (d != 0) {
        lead = d;
        break;
      }
    // Keeps a vector only if its first non-zero digit is 1, one out of every q - 1. For q = 3, r =
    // 2 the numbers 1 to 8 leave 01, 10, 11 and 12, that is (9 - 1)/2 = 4 columns.
    if (lead != 1) continue;
    kept.insert(kept.end(), digits.begin(), digits.end());
    ++count;
  }
  if (auto ok = admit("allocate the Hamming parity check", field.degree(), r, count); !ok)
    return std::unexpected(std::move(ok.error()));
  GfMatrix h = GfMatrix::zeros_unchecked(field, r, count);
  for (uint64_t c = 0; c < count; ++c)
    for (uint32_t i = 0; i < r; ++i) {
      // kept is one flat array with r digits per column. A digit is an element's number, so it
      // indexes the list from field_elements directly.
      const uint32_t d = kept[c * r + i];
      if (d == 0) continue;
      if (auto ok = put("fill the Hamming parity check", h, i, c, (*elements)[d]); !ok)
        return std::unexpected(std::move(ok.error()));
    }
  return from_parity_check(h);
}

std::expected<LinearCode, CodingError> LinearCode::repetition(const FiniteField& field, uint64_t n) {
  if (n == 0) return std::unexpected(CodingError(CodingError::NonPositiveLength{0}));
  if (auto ok = admit("allocate the repetition code", field.degree(), 1, n); !ok)
    return std::unexpected(std::move(ok.error()));
  GfMatrix g = GfMatrix::zeros_unchecked(field, 1, n);
  for (uint64_t j = 0; j < n; ++j)
    if (auto ok = put("fill the repetition code", g, 0, j, kOne); !ok) return std::unexpected(std::move(ok.error()));
  // At n = 1 the code is the whole space and its parity check has no rows, so the direct
  // construction below has nothing to write.
  if (n == 1) return from_generator(g);
  // The dual of the all-ones word is {v : v_0 + ... + v_(n-1) = 0}. Its
  // basis in reduced echelon form, the canonical one dual_basis computes, has
  // the rows e_i - e_(n-1) for i < n - 1: written directly into a zero
  // matrix, 2(n - 1) entries (polled), instead of eliminating an (n - 1) x n
  // kernel, which takes seconds from a length of a thousand on.
  if (auto ok = admit("allocate the repetition parity check", field.degree(), n - 1, n); !ok)
    return std::unexpected(std::move(ok.error()));
  // Over an extension field each entry is an allocation: (n - 1)·n of them
  // take seconds from a length of a few thousand on, made with the budget
  // polled.
  auto made = GfMatrix::zeros_polled(field, n - 1, n);
  if (!made) return std::unexpected(CodingError::from_field_error("allocate the repetition parity check", made.error()));
  GfMatrix h = std::move(*made);
  // -1 in the prime subfield is p - 1, which is 1 in characteristic 2. Over GF(3) with n = 4 the
  // first row is 1 0 0 2, and its product with the all-ones word is 1 + 2 = 0.
  const GfElement minus_one{field.characteristic() - 1};
  budget::WorkMeter meter;
  for (uint64_t i = 0; i + 1 < n; ++i) {
    if (auto s = meter.poll(2); !s) return std::unexpected(CodingError(s.error()));
    if (auto ok = put("fill the repetition parity check", h, i, i, kOne); !ok)
      return std::unexpected(std::move(ok.error()));
    if (auto ok = put("fill the repetition parity check", h, i, n - 1, minus_one); !ok)
      return std::unexpected(std::move(ok.error()));
  }
  // This calls the constructor without any reduction, so g and h must already be canonical: g is a
  // single row starting with 1, and h has its pivots in columns 0 to n - 2.
  return LinearCode(std::move(g), std::move(h), n);
}

std::expected<LinearCode, CodingError> LinearCode::golay_binary() {
  auto f = wrap("build GF(2)", FiniteField::prime(2));
  if (!f) return std::unexpected(std::move(f.error()));
  if (auto ok = admit("allocate the Golay generator", 1, 12, 23); !ok) return std::unexpected(std::move(ok.error()));
  GfMatrix g = GfMatrix::zeros_unchecked(*f, 12, 23);
  // g(x) = 1 + x^2 + x^4 + x^5 + x^6 + x^10 + x^11.
  constexpr int kG[12] = {1, 0, 1, 0, 1, 1, 1, 0, 0, 0, 1, 1};
  // Row i holds the coefficients of x^i·g(x). The degree is 11, so the last row ends in column 11
  // + 11 = 22, the last of the 23. from_generator then reduces the rows, so the stored generator
  // is not this shifted pattern.
  for (uint64_t i = 0; i < 12; ++i)
    for (uint64_t j = 0; j < 12; ++j)
      if (kG[j] != 0)
        if (auto ok = put("fill the Golay generator", g, i, i + j, kOne); !ok)
          return std::unexpected(std::move(ok.error()));
  return from_generator(g);
}

// Appends to each generator row the negative of its sum, so every word of the new code sums to
// zero. Over GF(3) the row 1 1 0 has sum 2 and gets the symbol 1. The dimension stays k and the
// length becomes n + 1.
std::expected<LinearCode, CodingError> LinearCode::extend() const {
  const uint64_t n = length_;
  const uint64_t k = dimension();
  const uint32_t deg = field().degree();
  if (auto ok = admit("allocate the all-ones column", deg, n, 1); !ok) return std::unexpected(std::move(ok.error()));
  GfMatrix ones = GfMatrix::zeros_unchecked(field(), n, 1);
  for (uint64_t i = 0; i < n; ++i)
    if (auto ok = put("fill the all-ones column", ones, i, 0, kOne); !ok)
      return std::unexpected(std::move(ok.error()));
  // Multiplying the generator by a column of ones gives all k row sums in one matrix product.
  auto s = wrap("compute row sums", generator_.mul(ones));
  if (!s) return std::unexpected(std::move(s.error()));
  const GfMatrix t = s->neg();
  if (auto ok = admit("allocate the extended generator", deg, k, n + 1); !ok)
    return std::unexpected(std::move(ok.error()));
  GfMatrix g = GfMatrix::zeros_unchecked(field(), k, n + 1);
  if (auto ok = copy_rows(generator_, g, k, n, "read the generator", "write the extended generator"); !ok)
    return std::unexpected(std::move(ok.error()));
  for (uint64_t j = 0; j < k; ++j) {
    auto e = wrap("read a row sum", t.entry(j, 0));
    if (!e) return std::unexpected(std::move(e.error()));
    if (auto ok = put("write the overall parity symbol", g, j, n, *e); !ok)
      return std::unexpected(std::move(ok.error()));
  }
  // The new column does not disturb the echelon form, but the parity check has to be computed
  // afresh for length n + 1.
  return from_generator(g);
}

// Generator and parity check trade places. Both are canonical already, so no elimination is needed
// and the call has no error to report.
LinearCode LinearCode::dual() const { return LinearCode(parity_check_.clone(), generator_.clone(), length_); }

Integer LinearCode::size() const {
  Integer q;
  // q is rebuilt as p^degree in big integers, so the size does not depend on the field order
  // fitting in 128 bits. The zero code has size 1.
  mpz_ui_pow_ui(q.get(), field().characteristic(), field().degree());
  Integer out;
  mpz_pow_ui(out.get(), q.get(), static_cast<uint32_t>(dimension()));
  return out;
}

std::expected<bool, CodingError> LinearCode::contains(const GfMatrix& word) const {
  if (word.rows() != 1 || word.cols() != length_)
    return std::unexpected(CodingError::from_field_error(
        "check the word's shape", FiniteFieldError::DimensionMismatch{"match", word.shape(), {1, length_}}));
  if (!word.field().same_field(field()))
    return std::unexpected(CodingError::from_field_error(
        "apply the parity check", FiniteFieldError::FieldMismatch{field().text(), word.field().text()}));
  // Without parity rows the code is the whole space, so every word of the right shape and field
  // belongs to it.
  if (redundancy() == 0) return true;
  // A word belongs to the code exactly when H·wᵀ is zero; the word is a row, so it is transposed
  // first.
  auto p = wrap("apply the parity check", parity_check_.mul(word.transpose()));
  if (!p) return std::unexpected(std::move(p.error()));
  return p->is_zero();
}

// G·Gᵀ holds the plain dot products of all pairs of generator rows, without conjugation over
// extension fields. It is zero exactly when the code lies inside its dual.
std::expected<bool, CodingError> LinearCode::is_self_orthogonal() const {
  auto p = wrap("multiply G by its transpose", generator_.mul(generator_.transpose()));
  if (!p) return std::unexpected(std::move(p.error()));
  return p->is_zero();
}

std::expected<bool, CodingError> LinearCode::is_self_dual() const {
  // A self-orthogonal code equals its dual exactly when k = n - k. Comparing 2k with n also
  // rejects odd lengths, which halving n would round, and avoids the matrix product.
  if (2 * dimension() != length_) return false;
  return is_self_orthogonal();
}

}  // namespace tessaryn::coding
