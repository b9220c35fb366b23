// The classical matrix groups GL, SL, Sp and Singer cycles, and their orders.
#include "matgroup/classical.h"

#include <flint/ulong_extras.h>
#include <gmp.h>

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "budget/budget.h"
#include "gfp/gfp.h"
#include "matgroup/codes.h"
#include "matgroup/group.h"

namespace tessaryn::matgroup {

namespace {

// I + Σ b·E_ij over the listed (i, j, b) positions, as an n × n matrix.
std::expected<ffield::GfMatrix, MatGroupError> elementary(const ffield::FiniteField& field, uint64_t n,
                                                          std::initializer_list<std::pair<uint64_t, uint64_t>> at,
                                                          const ffield::GfElement& b) {
  // Zero entries stay as empty coefficient lists. The listed positions are expected off the
  // diagonal, because b replaces what stands there instead of being added to it.
  std::vector<ffield::GfElement> entries(n * n);
  for (uint64_t i = 0; i < n; ++i) entries[i * n + i] = ffield::GfElement{1};
  for (const auto& [i, j] : at) entries[i * n + j] = b;
  auto m = ffield::GfMatrix::from_flat(field, n, n, entries);
  if (!m) return std::unexpected(MatGroupError(std::move(m.error())));
  return std::move(*m);
}

// The power basis 1, a, …, a^(k−1) as elements.
std::vector<ffield::GfElement> power_basis(const ffield::FiniteField& field) {
  // a^i is the coefficient list of length i + 1, lowest power first, ending in 1. Over GF(p) this
  // gives just 1; over GF(8) it gives (1), (0, 1), (0, 0, 1).
  std::vector<ffield::GfElement> out;
  for (uint32_t i = 0; i < field.degree(); ++i) {
    ffield::GfElement e(i + 1, 0);
    e[i] = 1;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

// Generates SL(n, q) by the transvections I + b·E_ij with i ≠ j. Since (I + s·E_ij)(I + t·E_ij) =
// I + (s + t)·E_ij, it is enough that b runs over the power basis, so GF(p^k) needs n·(n − 1)·k
// generators: 12 for n = 3 over GF(4). For n = 1 the list is empty, which gives the trivial group.
std::expected<MatGroup, MatGroupError> MatGroup::special_linear(const ffield::FiniteField& field, uint64_t n) {
  if (n == 0) return std::unexpected(MatGroupError::Unsupported{"SL", "n must be at least 1"});
  if (n > kMaxDegree) return std::unexpected(MatGroupError::DegreeTooLarge{n, kMaxDegree});
  std::vector<ffield::GfMatrix> gens;
  if (n >= 2) {
    const auto basis = power_basis(field);
    for (uint64_t i = 0; i < n; ++i) {
      for (uint64_t j = 0; j < n; ++j) {
        if (i == j) continue;
        for (const ffield::GfElement& b : basis) {
          auto t = elementary(field, n, {{i, j}}, b);
          if (!t) return std::unexpected(std::move(t.error()));
          gens.push_back(std::move(*t));
        }
      }
    }
  }
  return create(field, n, std::move(gens));
}

// Extends the generators of SL by diag(ω, 1, …, 1) with ω primitive. Its determinant is ω, so its
// powers reach every non-zero determinant and SL fills each coset. For n = 1 the 1 × 1 matrix (ω)
// is used alone.
std::expected<MatGroup, MatGroupError> MatGroup::general_linear(const ffield::FiniteField& field, uint64_t n) {
  if (n == 0) return std::unexpected(MatGroupError::Unsupported{"GL", "n must be at least 1"});
  if (n > kMaxDegree) return std::unexpected(MatGroupError::DegreeTooLarge{n, kMaxDegree});
  auto omega = primitive_element(field);
  if (!omega) return std::unexpected(std::move(omega.error()));
  std::vector<ffield::GfMatrix> gens;
  if (n >= 2) {
    auto sl = special_linear(field, n);
    if (!sl) return std::unexpected(std::move(sl.error()));
    gens = sl->generators();
  }
  std::vector<ffield::GfElement> entries(n * n);
  for (uint64_t i = 0; i < n; ++i) entries[i * n + i] = ffield::GfElement{1};
  entries[0] = *omega;
  auto d = ffield::GfMatrix::from_flat(field, n, n, entries);
  if (!d) return std::unexpected(MatGroupError(std::move(d.error())));
  // Over GF(2) the primitive element is 1 and this matrix is the identity, which adds nothing: GL
  // and SL coincide there.
  if (!is_identity(*d)) gens.push_back(std::move(*d));
  return create(field, n, std::move(gens));
}

std::expected<MatGroup, MatGroupError> MatGroup::symplectic(const ffield::FiniteField& field, uint64_t n) {
  if (n == 0) return std::unexpected(MatGroupError::Unsupported{"Sp", "n must be at least 1, giving 2n x 2n matrices"});
  const uint64_t dim = n > kMaxDegree ? std::numeric_limits<uint64_t>::max() : 2 * n;
  if (dim > kMaxDegree) return std::unexpected(MatGroupError::DegreeTooLarge{dim, kMaxDegree});
  auto q = enumerable_order(field);
  if (!q) return std::unexpected(std::move(q.error()));
  unsigned __int128 w = 1;
  for (uint64_t i = 0; i < dim; ++i) {
    // w is below 2^64 before each product and q is a 64-bit number, so the product fits in 128
    // bits. Testing after every step keeps that true.
    w *= *q;
    if (w > std::numeric_limits<uint64_t>::max())
      return std::unexpected(MatGroupError::Unsupported{"Sp", "q^{2n} does not fit in a machine word"});
  }
  // The root elements of the simple roots of type C_n for the form
  // J = [[0, I], [−I, 0]]: they generate Sp(2n, q) (Steinberg), and
  // x_α(s + t) = x_α(s)·x_α(t) lets the power basis stand for all of GF(q).
  std::vector<ffield::GfMatrix> gens;
  const auto basis = power_basis(field);
  std::vector<ffield::GfElement> minus(basis.size());
  for (std::size_t t = 0; t < basis.size(); ++t) {
    minus[t] = basis[t];
    // basis[t] is a^t with last coefficient 1, so putting p − 1 there gives −a^t. In
    // characteristic 2 that is the same element.
    minus[t].back() = field.characteristic() - 1;
  }
  // The lower-right block must be the inverse transpose of the upper-left one or the form is not
  // kept, hence the second entry with the opposite sign. With n = 2 and i = 0, `up` has b at (0,
  // 1) and −b at (3, 2).
  for (uint64_t i = 0; i + 1 < n; ++i) {
    for (std::size_t t = 0; t < basis.size(); ++t) {
      // diag(A, A^-T) with A = I + b·E_(i,i+1): A^-T = I − b·E_(i+1,i).
      auto up = elementary(field, dim, {{i, i + 1}}, basis[t]);
      if (!up) return std::unexpected(std::move(up.error()));
      if (auto r = up->set_entry(n + i + 1, n + i, minus[t]); !r)
        return std::unexpected(MatGroupError(std::move(r.error())));
      gens.push_back(std::move(*up));
      auto down = elementary(field, dim, {{i + 1, i}}, basis[t]);
      if (!down) return std::unexpected(std::move(down.error()));
      if (auto r = down->set_entry(n + i, n + i + 1, minus[t]); !r)
        return std::unexpected(MatGroupError(std::move(r.error())));
      gens.push_back(std::move(*down));
    }
  }
  // These elements couple coordinate n − 1 with its partner 2n − 1 and so mix the two halves. For
  // n = 1 the loop above does not run, and I + b·E_01 and I + b·E_10 alone generate Sp(2, q) =
  // SL(2, q).
  for (const ffield::GfElement& b : basis) {
    auto e = elementary(field, dim, {{n - 1, 2 * n - 1}}, b);
    if (!e) return std::unexpected(std::move(e.error()));
    gens.push_back(std::move(*e));
    auto f = elementary(field, dim, {{2 * n - 1, n - 1}}, b);
    if (!f) return std::unexpected(std::move(f.error()));
    gens.push_back(std::move(*f));
  }
  return create(field, dim, std::move(gens));
}

// Builds a cyclic group of order q^n − 1 from one matrix: a primitive element for n = 1, otherwise
// the companion matrix of the first primitive polynomial met in a numbered scan of the monic ones
// over GF(p).
std::expected<MatGroup, MatGroupError> MatGroup::singer_cycle(const ffield::FiniteField& field, uint64_t n) {
  if (n == 0) return std::unexpected(MatGroupError::Unsupported{"Singer", "n must be at least 1"});
  if (n > kMaxDegree) return std::unexpected(MatGroupError::DegreeTooLarge{n, kMaxDegree});
  if (auto q = enumerable_order(field); !q) return std::unexpected(std::move(q.error()));
  if (n == 1) {
    auto omega = primitive_element(field);
    if (!omega) return std::unexpected(std::move(omega.error()));
    auto m = ffield::GfMatrix::from_flat(field, 1, 1, std::span<const ffield::GfElement>(&*omega, 1));
    if (!m) return std::unexpected(MatGroupError(std::move(m.error())));
    std::vector<ffield::GfMatrix> gens;
    gens.push_back(std::move(*m));
    return create(field, 1, std::move(gens));
  }
  if (field.degree() > 1)
    return std::unexpected(MatGroupError::Unsupported{
        "Singer",
        "a primitive polynomial of degree n is searched for over GF(p) only; over a proper extension GF(p^k) this "
        "needs irreducibility testing that the GF(q) layer does not expose"});
  const uint64_t p = field.characteristic();
  unsigned __int128 big = 1;
  // Stopping at the first power past the limit keeps `big` within 128 bits. The exact p^n for the
  // error message is then computed with GMP.
  for (uint64_t i = 0; i < n && big <= kMaxFieldOrder; ++i) big *= p;
  if (big > kMaxFieldOrder) {
    Integer N;
    mpz_ui_pow_ui(N.get(), p, n);
    return std::unexpected(MatGroupError::FieldTooLarge{N.to_string(), kMaxFieldOrder});
  }
  const auto N = static_cast<uint64_t>(big);
  const std::vector<uint64_t> primes = gfp::distinct_prime_factors_u64(N - 1);
  // The base-p digits of t are the lower coefficients, c[0] lowest, and the leading one is fixed
  // at 1. For p = 3, n = 2, t = 5 gives c = (2, 1, 1), that is x² + x + 2.
  for (uint64_t t = 0; t < N; ++t) {
    std::vector<uint64_t> c(n + 1, 0);
    for (uint64_t i = 0, v = t; i < n; ++i, v /= p) c[i] = v % p;
    c[n] = 1;
    // With a zero constant term the companion matrix would be singular.
    if (c[0] == 0) continue;
    if (!ffield::FiniteField::with_defining_polynomial(p, c)) continue;
    // The companion matrix: 1 at (i, i + 1), last row −c_j.
    std::vector<uint64_t> flat(n * n, 0);
    for (uint64_t i = 0; i + 1 < n; ++i) flat[i * n + i + 1] = 1;
    // Row i holds the coordinates of x·x^i, so v ↦ v·C is multiplication by x modulo the
    // polynomial. The remainder turns the value p, which comes from c_j = 0, into 0.
    for (uint64_t j = 0; j < n; ++j) flat[(n - 1) * n + j] = (p - c[j]) % p;
    auto C = ffield::GfMatrix::from_flat_u64(field, n, n, flat);
    if (!C) return std::unexpected(MatGroupError(std::move(C.error())));
    auto full = C->power(N - 1);
    if (!full) return std::unexpected(MatGroupError(std::move(full.error())));
    if (!is_identity(*full)) continue;
    bool primitive = true;
    for (uint64_t r : primes) {
      auto part = C->power((N - 1) / r);
      if (!part) return std::unexpected(MatGroupError(std::move(part.error())));
      if (is_identity(*part)) {
        primitive = false;
        break;
      }
    }
    if (!primitive) continue;
    std::vector<ffield::GfMatrix> gens;
    gens.push_back(std::move(*C));
    return create(field, n, std::move(gens));
  }
  return std::unexpected(
      MatGroupError::Internal{"no primitive polynomial of degree n over GF(p) was found, but one exists"});
}

namespace classical {

// Carries qi = q^i through the loop, so no power is recomputed. For q = 2, n = 2 the product is (4
// − 1)·(4 − 2) = 6.
Integer gl_order(const Integer& q, uint64_t n) {
  Integer out(1UL), qn, qi(1UL), term;
  const unsigned long e = static_cast<unsigned long>(std::min<uint64_t>(n, std::numeric_limits<uint32_t>::max()));
  mpz_pow_ui(qn.get(), q.get(), e);
  for (uint64_t i = 0; i < n; ++i) {
    mpz_sub(term.get(), qn.get(), qi.get());
    mpz_mul(out.get(), out.get(), term.get());
    mpz_mul(qi.get(), qi.get(), q.get());
  }
  return out;
}

Integer sl_order(const Integer& q, uint64_t n) {
  if (n == 0) return Integer(1UL);
  Integer out = gl_order(q, n), qm1;
  mpz_sub_ui(qm1.get(), q.get(), 1);
  // The factor q^n − 1 in |GL| is a multiple of q − 1, so the truncating division is exact: 48 / 2
  // = 24 for n = 2, q = 3. The test keeps q = 1 from dividing by zero.
  if (mpz_sgn(qm1.get()) != 0) mpz_tdiv_q(out.get(), out.get(), qm1.get());
  return out;
}

Integer sp_order(const Integer& q, uint64_t n) {
  Integer out, q2i, term;
  const uint64_t nn = n > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint64_t>::max() : n * n;
  mpz_pow_ui(out.get(), q.get(), static_cast<unsigned long>(std::min<uint64_t>(nn, std::numeric_limits<uint32_t>::max())));
  mpz_set_ui(q2i.get(), 1);
  // q2i takes the values q², q⁴, … by two multiplications per round. For q = 3, n = 1 the result
  // is 3·(9 − 1) = 24.
  for (uint64_t i = 1; i <= n; ++i) {
    mpz_mul(q2i.get(), q2i.get(), q.get());
    mpz_mul(q2i.get(), q2i.get(), q.get());
    mpz_sub_ui(term.get(), q2i.get(), 1);
    mpz_mul(out.get(), out.get(), term.get());
  }
  return out;
}

std::expected<Integer, MatGroupError> checked_order(Family family, uint64_t q, uint64_t n) {
  const char* name = family == Family::GL ? "GL" : family == Family::SL ? "SL" : "Sp";
  if (q < 2)
    return std::unexpected(MatGroupError::Unsupported{
        name, "q must be at least 2: 1 is not the order of a field, and |SL| = |GL|/(q-1) has no value at q = 1"});
  // From n = 2^63 on, 2n would wrap to a small number and pass the degree test, so it is
  // saturated.
  const uint64_t dim = family == Family::Sp ? (n >= (uint64_t{1} << 63) ? std::numeric_limits<uint64_t>::max() : 2 * n) : n;
  if (dim > kMaxDegree) return std::unexpected(MatGroupError::DegreeTooLarge{dim, kMaxDegree});
  n_factor_t fac;
  n_factor_init(&fac);
  n_factor(&fac, q, 1);
  // fac.num counts distinct primes, so it is 1 for 8 = 2³ and 2 for 12 = 2²·3.
  if (fac.num != 1)
    return std::unexpected(
        MatGroupError::Unsupported{name, fmt::format("q = {} is not a prime power, so there is no field GF(q)", q)});
  // dim² · log2 q bits at most.
  const uint64_t bits = (dim * dim + 1) * 64;
  if (auto r = budget::check_bit_alloc(bits, 1); !r) return std::unexpected(MatGroupError(r.error()));
  const Integer Q(static_cast<unsigned long>(q));
  switch (family) {
    case Family::GL: return gl_order(Q, n);
    case Family::SL: return sl_order(Q, n);
    case Family::Sp: return sp_order(Q, n);
  }
  return Integer(1UL);
}

namespace {

// The test of the family on the d × d entries `m` (changed: the determinant
// is taken in place) over the entry arithmetic F; `scratch` holds three
// entries.
template <class F>
bool family_member(Family family, const F& f, uint64_t* m, uint64_t d, uint64_t* det, uint64_t* scratch) {
  // SL is tested by forming det − 1 in scratch and comparing it with zero. `sub` reads and
  // overwrites the same entry here, so F must allow its output to be one of its inputs.
  if (family != Family::Sp) {
    gfp::determinant_in_place(f, m, d, det);
    return family == Family::GL ? !f.entry_is_zero(det) : [&] {
      f.set_one(scratch);
      f.sub(det, scratch, scratch);
      return f.entry_is_zero(scratch);
    }();
  }
  // (Mᵀ·Ω·M)_ij = Σ_k m_ki·m_(h+k)j − m_(h+k)i·m_kj against Ω_ij.
  const uint32_t w = f.width();
  // The scratch entries are spaced by the width w, so one-word and many-word fields share this
  // code. For d = 2 the pair (0, 1) asks m_00·m_11 − m_10·m_01 = 1, which is the determinant
  // condition.
  const uint64_t h = d / 2;
  uint64_t* s = scratch;
  uint64_t* t = s + w;
  uint64_t* one = t + w;
  f.set_one(one);
  auto at = [&](uint64_t r, uint64_t c) { return m + (r * d + c) * w; };
  for (uint64_t i = 0; i < d; ++i) {
    for (uint64_t j = 0; j < d; ++j) {
      f.set_zero(s);
      for (uint64_t k = 0; k < h; ++k) {
        f.mul(at(k, i), at(h + k, j), t);
        f.add(s, t, s);
        f.mul(at(h + k, i), at(k, j), t);
        f.sub(s, t, s);
      }
      if (j == i + h && i < h) {
        f.sub(s, one, t);  // Ω_ij = 1
      } else if (i == j + h && j < h) {
        f.add(s, one, t);  // Ω_ij = −1
      } else {
        std::copy(s, s + w, t);
      }
      if (!f.entry_is_zero(t)) return false;
    }
  }
  return true;
}

// Mᵀ·Ω·M = Ω for the d × d residues `m` modulo p (d even), with the sums
// Σ_k m_ki·m_(h+k)j and Σ_k m_(h+k)i·m_kj each reduced once: the caller
// makes sure h·(p − 1)² + 1 fits in 64 bits.
bool prime_form_holds(const uint64_t* m, uint64_t d, const gfp::SmallPrimeField& f) {
  const uint64_t h = d / 2;
  for (uint64_t i = 0; i < d; ++i) {
    for (uint64_t j = 0; j < d; ++j) {
      // Keeping positive and negative products in separate sums avoids subtracting unsigned words
      // and needs one reduction per sum, not one per product.
      uint64_t plus = 0, minus = 0;
      for (uint64_t k = 0; k < h; ++k) {
        plus += m[k * d + i] * m[(h + k) * d + j];
        minus += m[(h + k) * d + i] * m[k * d + j];
      }
      // Ω_ij is 1, −1 or 0: moved to the side where it adds.
      if (j == i + h && i < h) {
        minus += 1;
      } else if (i == j + h && j < h) {
        plus += 1;
      }
      if (f.reduce(plus) != f.reduce(minus)) return false;
    }
  }
  return true;
}

}  // namespace

FamilyTest::FamilyTest(Family family, const ffield::FiniteField& field, uint64_t d)
    : family_(family), d_(d), codes_(std::make_unique<detail::CodeField>(field)) {
  // The buffers are allocated once and rewritten by contains(), so one object cannot serve two
  // threads at the same time.
  const uint32_t w = codes_->width();
  words_.assign(d * d * w, 0);
  det_.assign(w, 0);
  scratch_.assign(3 * w, 0);
  if (codes_->kind() == detail::CodeField::Kind::Prime) {
    const uint64_t p = field.characteristic();
    // Below 2^32 a product of two residues fits in 64 bits. The bound on the sums is evaluated in
    // 128 bits, since it can exceed 64 itself: for d = 2 each such p passes, for d = 16 (h = 8)
    // only p up to about 1.5·10^9.
    if (p < (uint64_t{1} << 32)) {
      small_ = gfp::SmallPrimeField(p);
      const unsigned __int128 top = p - 1;
      small_sums_fit_ = static_cast<unsigned __int128>(d / 2) * top * top + 1 <= std::numeric_limits<uint64_t>::max();
    }
  }
}

FamilyTest::~FamilyTest() = default;

bool FamilyTest::contains(std::span<const uint64_t> numbers) {
  const detail::CodeField& F = *codes_;
  if (F.kind() == detail::CodeField::Kind::Prime) {
    // Element numbers are the residues: the inlined word arithmetic, without
    // divisions below p = 2^32.
    if (small_ && family_ == Family::Sp && small_sums_fit_) return prime_form_holds(numbers.data(), d_, *small_);
    // The determinant is taken by changing the entries, so family_member gets a copy;
    // prime_form_holds only reads and can use the caller's data.
    std::copy(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(d_ * d_), words_.begin());
    if (small_) return family_member(family_, *small_, words_.data(), d_, det_.data(), scratch_.data());
    return family_member(family_, gfp::PrimeField{F.field().characteristic()}, words_.data(), d_, det_.data(),
                         scratch_.data());
  }
  const uint32_t w = F.width();
  for (uint64_t c = 0; c < d_ * d_; ++c) F.encode_number(numbers[c], &words_[c * w]);
  return family_member(family_, F, words_.data(), d_, det_.data(), scratch_.data());
}

VectorAction::VectorAction(const ffield::FiniteField& field, uint64_t d)
    : d_(d), q_(static_cast<uint64_t>(*field.order())), points_(0), codes_(std::make_unique<detail::CodeField>(field)) {
  uint64_t n = 1;
  for (uint64_t c = 0; c < d; ++c) n *= q_;
  // Vector 0 is the zero vector and has no point: q = 3, d = 2 leaves 8 points.
  points_ = n - 1;
}

VectorAction::~VectorAction() = default;

// Turns each t into its vector, multiplies by M and reads the image back as a number. For q = 3, d
// = 2 and M swapping the coordinates, t = 5 is (2, 1); the image (1, 2) has number 2·3 + 1 = 7, so
// out[4] = 6.
std::vector<uint64_t> VectorAction::images(const ffield::GfMatrix& m) const {
  const detail::CodeField& F = *codes_;
  const uint32_t w = F.width();
  const detail::Words M = F.encode(m);
  detail::Words v(d_ * w), image(d_ * w);
  std::vector<uint64_t> out(points_);
  for (uint64_t t = 1; t <= points_; ++t) {
    for (uint64_t c = 0, x = t; c < d_; ++c, x /= q_) F.encode_number(x % q_, &v[c * w]);
    F.mul(v.data(), M.data(), image.data(), 1, d_, d_);
    uint64_t index = 0;
    for (uint64_t c = d_; c-- > 0;) index = index * q_ + F.number_of(&image[c * w]);
    // m has to be invertible: a zero image would have index 0, and index − 1 would wrap around.
    out[t - 1] = index - 1;
  }
  return out;
}

}  // namespace classical
}  // namespace tessaryn::matgroup
