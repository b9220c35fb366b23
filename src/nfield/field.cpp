#include "nfield/field.h"

#include <flint/fmpz_poly.h>
#include <flint/fmpz_vec.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <limits>
#include <utility>

#include "base/panic.h"
#include "base/target_clones.h"
#include "error_catalog/error_catalog.h"
#include "flint/fmpq_bridge.h"
#include "flint/fmpz_bridge.h"
#include "flint/int_mat.h"
#include "flint/isolated.h"
#include "flint/nmod_poly_owner.h"
#include "flint/poly.h"
#include "flint/poly_raw.h"
#include "flint/thread_cleanup.h"
#include "nfield/antic.h"
#include "nt/arith.h"
#include "poly/ratunipoly.h"
#include "poly/unipoly.h"

namespace tessaryn::numfield {

// --- texts ----------------------------------------------------------------------

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

template <class C>
std::string format_poly(std::span<const C> coeffs, std::string_view name) {
  std::string out;
  for (std::size_t i = coeffs.size(); i-- > 0;) {
    const C& c = coeffs[i];
    if (c.sign() == 0) continue;
    if (out.empty()) {
      if (c.sign() < 0) out += "-";
    } else {
      out += c.sign() < 0 ? " - " : " + ";
    }
    const C mag = c.abs();
    const bool unit = mag == C(1);
    if (i == 0 || !unit) {
      out += mag.to_string();
      if (i != 0) out += "*";
    }
    if (i == 1) {
      out += name;
    } else if (i >= 2) {
      out += name;
      out += "^";
      out += std::to_string(i);
    }
  }
  return out.empty() ? std::string("0") : out;
}

}  // namespace

std::expected<Rational, NumberFieldError> parse_rational(std::string_view text) {
  std::string_view t = text;
  while (!t.empty() && is_blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_blank(t.back())) t.remove_suffix(1);
  const auto bad = [&] { return std::unexpected(NumberFieldError::MalformedCoefficient{std::string(text)}); };
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  const auto digits = [&](std::size_t from) {
    std::size_t j = from;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
    return j;
  };
  const std::size_t num_end = digits(i);
  if (num_end == i) return bad();
  std::string_view num = t.substr(i, num_end - i);
  std::string_view den = "1";
  if (num_end < t.size()) {
    if (t[num_end] != '/') return bad();
    const std::size_t den_end = digits(num_end + 1);
    if (den_end == num_end + 1 || den_end != t.size()) return bad();
    den = t.substr(num_end + 1, den_end - num_end - 1);
  }
  auto n = Integer::from_string(num);
  auto d = Integer::from_string(den);
  if (!n || !d || d->is_zero()) return bad();
  Rational q;
  mpq_set_num(q.get(), n->get());
  mpq_set_den(q.get(), d->get());
  mpq_canonicalize(q.get());
  if (negative) q = -q;
  return q;
}

std::string format_rational_poly(std::span<const Rational> coeffs, std::string_view name) {
  return format_poly<Rational>(coeffs, name);
}
std::string format_integer_poly(std::span<const Integer> coeffs, std::string_view name) {
  return format_poly<Integer>(coeffs, name);
}

// --- the field record -------------------------------------------------------------

namespace {

using flint::ScopedFmpq;
using flint::ScopedFmpqPoly;
using flint::ScopedFmpz;
using flint::ScopedNmodPoly;

// The antic context of a field with element objects.
nf_struct* ctx(const NumberField& f) { return f.record().nf->get(); }

Rational get_rational(const fmpq_t q) { return flint::rational_from_fmpq(q); }

uint64_t sat_add(uint64_t a, uint64_t b) { return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b; }
uint64_t sat_mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}

// An upper bound on the bit length of |Res(f, g)| (Hadamard's bound
// ||f||^deg g * ||g||^deg f in the Euclidean norms), plus a sign bit.
uint64_t resultant_bits(const fmpz_poly_t f, const fmpz_poly_t g) {
  ScopedFmpz nf, ng;
  fmpz_poly_2norm(nf.get(), f);
  fmpz_poly_2norm(ng.get(), g);
  // sqrt(S) < isqrt(S) + 1 <= 2^bits(isqrt(S)).
  const auto log_norm = [](const fmpz_t n) { return static_cast<uint64_t>(fmpz_bits(n)); };
  const uint64_t df = static_cast<uint64_t>(std::max<slong>(fmpz_poly_degree(f), 0));
  const uint64_t dg = static_cast<uint64_t>(std::max<slong>(fmpz_poly_degree(g), 0));
  return sat_add(sat_add(sat_mul(dg, log_norm(nf.get())), sat_mul(df, log_norm(ng.get()))), 2);
}

// Resultants whose bound is at most this many bits are left to FLINT in one
// call: they are quick at every degree a field can have.
constexpr uint64_t kDirectResultantBits = 4096;

// Res(f, g) of two non-zero integer polynomials, computed from its residues
// modulo word-size primes combined by the Chinese remainder theorem until
// the product of the primes exceeds twice Hadamard's bound. FLINT's own
// resultant is one call that cannot be interrupted and takes seconds for
// large inputs; here the budget is polled before every prime, each charged
// a step per 4096 bits of the two reduced operands.
std::expected<void, budget::BudgetError> resultant_by_primes(fmpz_t out, const fmpz_poly_t f, const fmpz_poly_t g) {
  const uint64_t bound = resultant_bits(f, g);
  const uint64_t steps = 1 + static_cast<uint64_t>(fmpz_poly_length(f) + fmpz_poly_length(g)) / 64;
  ScopedFmpz modulus;
  fmpz_one(modulus.get());
  fmpz_zero(out);
  mp_limb_t p = UWORD(1) << 62;
  const fmpz* lf = fmpz_poly_lead(f);
  const fmpz* lg = fmpz_poly_lead(g);
  while (static_cast<uint64_t>(fmpz_bits(modulus.get())) <= bound) {
    if (auto r = budget::check_charging(steps); !r) return std::unexpected(r.error());
    p = n_nextprime(p, 1);
    // A prime dividing a leading coefficient changes the degrees: skipped.
    if (fmpz_fdiv_ui(lf, p) == 0 || fmpz_fdiv_ui(lg, p) == 0) continue;
    ScopedNmodPoly fp(p), gp(p);
    fmpz_poly_get_nmod_poly(fp.get(), f);
    fmpz_poly_get_nmod_poly(gp.get(), g);
    const mp_limb_t r = nmod_poly_resultant(fp.get(), gp.get());
    if (fmpz_is_one(modulus.get())) {
      fmpz_set_ui(out, r);
      if (fmpz_cmp_ui(out, p / 2) > 0) fmpz_sub_ui(out, out, p);
    } else {
      fmpz_CRT_ui(out, out, modulus.get(), r, p, 1);
    }
    fmpz_mul_ui(modulus.get(), modulus.get(), p);
  }
  return {};
}

// Res(f, g), by FLINT in one call when the bound is small, else prime by
// prime under the budget.
std::expected<void, budget::BudgetError> resultant(fmpz_t out, const fmpz_poly_t f, const fmpz_poly_t g) {
  if (resultant_bits(f, g) <= kDirectResultantBits) {
    fmpz_poly_resultant(out, f, g);
    return {};
  }
  return resultant_by_primes(out, f, g);
}

// From this degree on the discriminant prime by prime is quicker than
// FLINT's, whatever the size of the coefficients.
constexpr slong kPrimeDiscriminantDegree = 64;

// disc(f) = (-1)^(d(d-1)/2) Res(f, f') / lc(f) of an integer polynomial of
// degree d >= 1: by FLINT in one call when d < 2, or when d is below
// kPrimeDiscriminantDegree and Hadamard's bound is small, unless
// `by_primes`; else prime by prime under the budget.
std::expected<void, budget::BudgetError> discriminant(fmpz_t out, const fmpz_poly_t f, bool by_primes) {
  const slong d = fmpz_poly_degree(f);
  flint::FlintPoly df;
  fmpz_poly_derivative(flint::raw(df), f);
  if (d < 2 ||
      (!by_primes && d < kPrimeDiscriminantDegree && resultant_bits(f, flint::raw(df)) <= kDirectResultantBits)) {
    fmpz_poly_discriminant(out, f);
    return {};
  }
  auto r = resultant_by_primes(out, f, flint::raw(df));
  if (!r) return r;
  fmpz_divexact(out, out, fmpz_poly_lead(f));
  if ((d * (d - 1) / 2) % 2 != 0) fmpz_neg(out, out);
  return {};
}

// --- irreducibility from degree patterns ------------------------------------------

// If f = g h over Z with deg g = k, then modulo a prime p that divides
// neither the leading coefficient nor the discriminant, g is a product of
// some of the irreducible factors of f mod p, so k is a sum of some of their
// degrees. The degrees modulo a few primes usually leave no common k in
// 1..n/2, which proves f irreducible without lifting or recombining
// anything. The degrees come from a distinct-degree factorisation that
// stops as soon as the prime can exclude nothing more.

// Sets of degrees 0..kMaxDegree.
using DegreeSet = std::bitset<kMaxDegree + 1>;

// The sums s + t for s in `s` and lo <= t <= hi (lo <= hi): the shifted set
// smeared over the window by doubling.
DegreeSet add_window(const DegreeSet& s, uint64_t lo, uint64_t hi) {
  DegreeSet out = s << lo;
  const uint64_t want = hi - lo + 1;
  for (uint64_t width = 1; width < want;) {  // out = s + [lo, lo + width - 1]
    const uint64_t step = std::min(width, want - width);
    out |= out << step;
    width += step;
  }
  return out;
}

// What a distinct-degree factorisation modulo p knows part-way: the degree
// of every irreducible factor of degree <= `reached` (one entry per factor),
// and the degree of the rest, whose factors all have larger degrees.
struct PartialPattern {
  std::vector<uint64_t> found;
  uint64_t reached = 0;
  uint64_t rest = 0;
};

// A superset of the degrees of the monic factors of f mod p (f of degree
// n), exact when the rest is 1 or known to be irreducible (a rest below
// 2 (reached + 1) cannot split into two factors of larger degree). A degree
// k is kept only when n - k is kept as well: the cofactor has that degree.
DegreeSet possible_degrees(const PartialPattern& pp, uint64_t n) {
  DegreeSet small;
  small.set(0);
  for (uint64_t e : pp.found) small |= small << e;
  DegreeSet all = small;
  if (pp.rest > 0) {
    all |= small << pp.rest;
    if (pp.rest >= 2 * (pp.reached + 1)) all |= add_window(small, pp.reached + 1, pp.rest - pp.reached - 1);
  }
  DegreeSet mirrored;
  for (uint64_t k = 0; k <= n; ++k)
    if (all.test(n - k)) mirrored.set(k);
  return all & mirrored;
}

uint64_t highest(const DegreeSet& s) {
  for (uint64_t k = kMaxDegree + 1; k-- > 0;)
    if (s.test(k)) return k;
  return 0;
}

// Eight 32-bit lanes; the unaligned variant for shifted views of a row.
// Containers hold LaneGroup: a vector type loses its alignment as a
// template argument, a struct keeps it.
using Lanes = uint32_t __attribute__((vector_size(32)));
using LanesU = uint32_t __attribute__((vector_size(32), aligned(4)));
struct alignas(32) LaneGroup {
  Lanes v;
};

// The primes below this bound keep every sum of the Frobenius map in 32
// bits: a coefficient of h^p sums at most kMaxDegree products below p^2.
constexpr mp_limb_t kFrobeniusPrimeBound = 1024;

// acc = sum_j h_j rows_j over the first `len` coefficients of h (residues
// below kFrobeniusPrimeBound), each row `width` lane groups long.
TESSARYN_TARGET_CLONES("avx2", "default")
void frobenius_sum(LaneGroup* acc, const LaneGroup* rows, std::size_t width, const mp_limb_t* h, slong len) {
  for (std::size_t i = 0; i < width; ++i) acc[i].v = Lanes{};
  for (slong j = 0; j < len; ++j) {
    const uint32_t c = static_cast<uint32_t>(h[j]);
    if (c == 0) continue;
    const LaneGroup* row = rows + static_cast<std::size_t>(j) * width;
    for (std::size_t i = 0; i < width; ++i) acc[i].v += c * row[i].v;
  }
}

// cur[at + i] += c * g[i] for the lane groups of g (`width` of them).
TESSARYN_TARGET_CLONES("avx2", "default")
void add_multiple(uint32_t* cur, std::size_t at, uint32_t c, const LaneGroup* g, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    LanesU* d = reinterpret_cast<LanesU*>(cur + at + 8 * i);
    *d += c * g[i].v;
  }
}

// The Frobenius map h -> h^p of F_p[x]/(F), F monic of degree n: linear
// over F_p, since h(x)^p = h(x^p) there, so h^p is the sum of h_j times the
// row x^(jp) mod F. One application costs n^2 small products, far less
// than the squarings and products of a modular power.
class FrobeniusMap {
 public:
  FrobeniusMap(const nmod_poly_t F, uint64_t n) : n_(n), width_((n + 7) / 8), mod_(F->mod), rows_(n * width_) {
    const uint32_t p = static_cast<uint32_t>(mod_.n);
    // x mod p for 32-bit x by two products (Lemire's remainder).
    const uint64_t inv = ~uint64_t{0} / p + 1;
    const auto reduce = [&](uint32_t x) {
      return static_cast<uint32_t>((static_cast<unsigned __int128>(inv * x) * p) >> 64);
    };
    // -F below its leading term, padded with zeros to whole lane groups.
    std::vector<LaneGroup> neg(width_ + 1);
    uint32_t* negf = reinterpret_cast<uint32_t*>(neg.data());
    for (uint64_t i = 0; i < n; ++i) negf[i] = static_cast<uint32_t>(nmod_neg(nmod_poly_get_coeff_ui(F, i), mod_));
    // cur holds x^p times the previous row: n + p coefficients, and room
    // for whole lane groups past the last shifted one.
    std::vector<uint32_t> cur(n + p + 8 * width_ + 8);
    for (uint64_t j = 0; j < n; ++j) {
      uint32_t* row = reinterpret_cast<uint32_t*>(rows_.data() + j * width_);
      if (j * p < n) {
        row[j * p] = 1;
        continue;
      }
      const uint32_t* prev = reinterpret_cast<const uint32_t*>(rows_.data() + (j - 1) * width_);
      std::fill(cur.begin(), cur.end(), 0);
      std::copy(prev, prev + n, cur.begin() + p);
      // Each top coefficient, reduced, eliminated by its multiple of F.
      for (uint64_t t = n + p; t-- > n;) {
        const uint32_t c = reduce(cur[t]);
        if (c != 0) add_multiple(cur.data(), t - n, c, neg.data(), width_);
      }
      for (uint64_t i = 0; i < n; ++i) row[i] = reduce(cur[i]);
    }
  }

  // out = h^p mod F for h reduced modulo F.
  void apply(nmod_poly_t out, const nmod_poly_t h) const {
    acc_.resize(width_);
    frobenius_sum(acc_.data(), rows_.data(), width_, h->coeffs, h->length);
    const uint32_t* a = reinterpret_cast<const uint32_t*>(acc_.data());
    nmod_poly_fit_length(out, static_cast<slong>(n_));
    for (uint64_t i = 0; i < n_; ++i) {
      // NMOD_RED shifts its argument by up to 63 bits: a full word.
      const mp_limb_t v = a[i];
      mp_limb_t r;
      NMOD_RED(r, v, mod_);
      out->coeffs[i] = r;
    }
    out->length = static_cast<slong>(n_);
    _nmod_poly_normalise(out);
  }

 private:
  uint64_t n_;
  std::size_t width_;
  nmod_t mod_;
  std::vector<LaneGroup> rows_;
  mutable std::vector<LaneGroup> acc_;
};

// Frobenius steps between two gcds of the distinct-degree factorisation.
constexpr uint64_t kPatternBlock = 16;
// Steps taken by modular powering before the Frobenius matrix is built: a
// prime asked about small degrees only is done before the matrix pays off.
constexpr uint64_t kPowerSteps = 8;
// The work of the sieve is counted in products modulo F (mulmods): a gcd
// of polynomials of degree about n costs about 8 of them, a step with the
// Frobenius matrix 2 (its product included), a step by modular powering
// one per squaring and per multiplication, and building the matrix about
// 6 per bit of p.
constexpr uint64_t kGcdWork = 8;
constexpr uint64_t kMatrixStepWork = 2;
uint64_t power_step_work(mp_limb_t p) { return static_cast<uint64_t>(FLINT_BIT_COUNT(p) - 1 + __builtin_popcountl(p)); }
uint64_t matrix_work(mp_limb_t p) { return 6 * static_cast<uint64_t>(FLINT_BIT_COUNT(p)); }

// Narrows `cand` (the factor degrees not yet excluded) with the factor
// degrees of the squarefree monic F of degree n modulo its prime, found by
// a distinct-degree factorisation: x^(p^i) mod F for i = 1, 2, ..., the
// products of x^(p^i) - x over a block of steps, one gcd with the unfactored
// rest per block, and a gcd per step of the block only when that gcd has
// found something. It stops when `cand` is empty, when the rest is known to
// be irreducible, when every candidate is at most the degree reached (below
// that the degrees found are the whole truth), or when `work` (added to as
// steps are taken) reaches `cap`, and answers the degree up to which its
// verdict on every k is final (n once the rest is known). The budget is
// polled before every block.
std::expected<uint64_t, budget::BudgetError> narrow_by_prime(const nmod_poly_t F, uint64_t n, DegreeSet& cand,
                                                             uint64_t& work, uint64_t cap) {
  const mp_limb_t p = F->mod.n;
  ScopedNmodPoly finv(p), rest(p), h(p), t(p), prod(p), found(p), part(p), r(p);
  flint::NmodPolyArray block(kPatternBlock, p);
  std::optional<FrobeniusMap> frobenius;
  nmod_poly_reverse(finv.get(), F, static_cast<slong>(n + 1));
  nmod_poly_inv_series(finv.get(), finv.get(), static_cast<slong>(n + 1));
  nmod_poly_set(rest.get(), F);
  nmod_poly_set_coeff_ui(h.get(), 1, 1);
  // out = in - x.
  const auto minus_x = [&](nmod_poly_t out, const nmod_poly_t in) {
    nmod_poly_set(out, in);
    nmod_poly_set_coeff_ui(out, 1, nmod_sub(nmod_poly_get_coeff_ui(out, 1), 1, F->mod));
  };
  PartialPattern pp;
  pp.rest = n;
  while (true) {
    cand &= possible_degrees(pp, n);
    if (cand.none() || pp.rest < 2 * (pp.reached + 1)) return n;
    const uint64_t top = highest(cand);
    if (pp.reached >= top || work >= cap) return pp.reached;
    const uint64_t first = pp.reached + 1;
    const uint64_t last = std::min({pp.reached + kPatternBlock, pp.rest / 2, top});
    if (auto c = budget::check_charging(1 + (last - first + 1) * n / 256); !c) return std::unexpected(c.error());
    if (last > kPowerSteps && !frobenius) {
      frobenius.emplace(F, n);
      work += matrix_work(p);
    }
    for (uint64_t i = first; i <= last; ++i) {
      if (frobenius) {
        frobenius->apply(t.get(), h.get());
      } else {
        nmod_poly_powmod_ui_binexp_preinv(t.get(), h.get(), p, F, finv.get());
      }
      nmod_poly_swap(h.get(), t.get());
      nmod_poly_set(block[i - first], h.get());
      minus_x(t.get(), h.get());
      if (i == first) {
        nmod_poly_swap(prod.get(), t.get());
      } else {
        nmod_poly_mulmod_preinv(r.get(), prod.get(), t.get(), F, finv.get());
        nmod_poly_swap(prod.get(), r.get());
      }
    }
    work += (last - first + 1) * (frobenius ? kMatrixStepWork : power_step_work(p)) + kGcdWork;
    nmod_poly_gcd(found.get(), rest.get(), prod.get());
    // Every factor of the rest has degree >= first, so the factors that
    // divide x^(p^i) - x for the smallest such i have degree exactly i.
    for (uint64_t i = first; i <= last && nmod_poly_degree(found.get()) > 0; ++i) {
      minus_x(t.get(), block[i - first]);
      nmod_poly_rem(r.get(), t.get(), found.get());
      nmod_poly_gcd(part.get(), found.get(), r.get());
      const slong d = nmod_poly_degree(part.get());
      if (d <= 0) continue;
      if (static_cast<uint64_t>(d) % i != 0)
        panic("a squarefree polynomial has a distinct-degree part of degree " + std::to_string(d) + " at step " +
              std::to_string(i));
      pp.found.insert(pp.found.end(), static_cast<uint64_t>(d) / i, i);
      nmod_poly_div(found.get(), found.get(), part.get());
      nmod_poly_div(rest.get(), rest.get(), part.get());
    }
    if (nmod_poly_degree(found.get()) > 0)
      panic("the factors of a distinct-degree block were not all found by their steps");
    pp.reached = last;
    pp.rest = static_cast<uint64_t>(nmod_poly_degree(rest.get()));
  }
}

// Below this degree factoring is as quick as the sieve.
constexpr uint64_t kPatternMinDegree = 8;

// Whether f has exactly two non-zero coefficients.
bool is_binomial(const fmpz_poly_t f) {
  slong terms = 0;
  for (slong i = 0; i < fmpz_poly_length(f); ++i) terms += fmpz_is_zero(f->coeffs + i) ? 0 : 1;
  return terms == 2;
}

// Primes tried at most (those dividing the leading coefficient or, but for
// the root test, the discriminant are skipped): the 64th prime is 311.
constexpr int kPatternTries = 64;

// How many primes must each find k to be a sum of factor degrees before k
// is taken for the degree of a real factor; when every degree left has
// been found so often, the sieve gives up. For an irreducible f of degree
// n with the full symmetric Galois group, k is such a sum modulo a share
// of about P = 0.65 k^(-1/4) of the primes (a root modulo 63% of them), so
// the count t with P^t below 1/(10 n) lets one of the n/2 false degrees
// through about once in twenty polynomials.
std::vector<uint8_t> confirmations_needed(uint64_t n) {
  std::vector<uint8_t> out(n / 2 + 1, 0);
  for (uint64_t k = 1; k <= n / 2; ++k) {
    const double share = std::min(0.65, 0.65 / std::sqrt(std::sqrt(static_cast<double>(k))));
    const double t = std::ceil(std::log(10.0 * static_cast<double>(n)) / -std::log(share));
    out[k] = static_cast<uint8_t>(std::min(t, 64.0));
  }
  return out;
}

// Whether the factor degrees of the primitive integer polynomial f of
// degree n >= 2 modulo small primes prove it irreducible over Q: true is a
// proof, false leaves the question open. The smallest primes come first:
// their Frobenius powers are the cheapest. When only k = 1 is left, a
// prime asks for a root alone (a linear factor over Q gives a root modulo
// every prime not dividing the leading coefficient, squarefree or not). The
// work is capped at 6n + 256 products modulo f, a fraction of a
// factorisation: an irreducible f whose Galois group is the full symmetric
// group (the usual case) nearly always needs less, while the common degrees
// of a reducible f never go away.
std::expected<bool, budget::BudgetError> degree_patterns_prove_irreducible(const fmpz_poly_t f) {
  const uint64_t n = static_cast<uint64_t>(fmpz_poly_degree(f));
  DegreeSet cand;
  for (uint64_t k = 1; k <= n / 2; ++k) cand.set(k);
  const std::vector<uint8_t> needed = confirmations_needed(n);
  std::vector<uint8_t> seen(n / 2 + 1, 0);
  const uint64_t cap = 6 * n + 256;
  uint64_t work = 0;
  mp_limb_t p = 1;
  for (int tries = 0; tries < kPatternTries && work < cap; ++tries) {
    p = n_nextprime(p, 1);
    if (p >= kFrobeniusPrimeBound) break;
    if (auto c = budget::check(); !c) return std::unexpected(c.error());
    if (fmpz_fdiv_ui(fmpz_poly_lead(f), p) == 0) continue;
    ScopedNmodPoly F(p), g(p), t(p);
    fmpz_poly_get_nmod_poly(F.get(), f);
    nmod_poly_make_monic(F.get(), F.get());
    uint64_t final_up_to = 0;
    if (highest(cand) == 1) {
      // gcd(F, x^p - x): the roots of F modulo p.
      nmod_poly_set_coeff_ui(t.get(), 1, 1);
      nmod_poly_powmod_ui_binexp(g.get(), t.get(), p, F.get());
      nmod_poly_set_coeff_ui(g.get(), 1, nmod_sub(nmod_poly_get_coeff_ui(g.get(), 1), 1, F.get()->mod));
      nmod_poly_gcd(t.get(), F.get(), g.get());
      work += power_step_work(p) + kGcdWork;
      if (nmod_poly_degree(t.get()) == 0) return true;
      final_up_to = 1;
    } else {
      nmod_poly_derivative(t.get(), F.get());
      nmod_poly_gcd(g.get(), F.get(), t.get());
      work += kGcdWork;
      if (nmod_poly_degree(g.get()) != 0) continue;
      auto r = narrow_by_prime(F.get(), n, cand, work, cap);
      if (!r) return std::unexpected(r.error());
      if (cand.none()) return true;
      final_up_to = *r;
    }
    bool confirmed = true;
    for (uint64_t k = 1; k <= n / 2; ++k) {
      if (!cand.test(k)) continue;
      if (k <= final_up_to && seen[k] < needed[k]) ++seen[k];
      confirmed = confirmed && seen[k] >= needed[k];
    }
    if (confirmed) break;
  }
  return false;
}

}  // namespace

std::expected<Integer, budget::BudgetError> detail::discriminant_by_primes(std::span<const Integer> coeffs) {
  flint::register_thread_cleanup();
  const flint::FlintPoly f = flint::FlintPoly::from_integers(coeffs);
  ScopedFmpz out;
  if (auto r = discriminant(out.get(), flint::raw(f), true); !r) return std::unexpected(r.error());
  Integer z;
  fmpz_get_mpz(z.get(), out.get());
  return z;
}

std::expected<bool, budget::BudgetError> detail::irreducible_by_degree_patterns(std::span<const Integer> coeffs) {
  flint::register_thread_cleanup();
  const flint::FlintPoly f = flint::FlintPoly::from_integers(coeffs);
  const slong d = fmpz_poly_degree(flint::raw(f));
  if (d < 2 || static_cast<uint64_t>(d) > kMaxDegree) return false;
  return degree_patterns_prove_irreducible(flint::raw(f));
}

namespace {

// The primitive integer polynomial with a positive leading coefficient and
// the roots of `coeffs` (constant term first): trailing zeros dropped,
// denominators cleared by their lcm, the content divided out. Empty for
// the zero polynomial.
std::vector<Integer> canonical_integers(std::span<const Rational> coeffs) {
  std::size_t len = coeffs.size();
  while (len > 0 && coeffs[len - 1].is_zero()) --len;
  if (len == 0) return {};
  Integer l(1);
  for (std::size_t i = 0; i < len; ++i) mpz_lcm(l.get(), l.get(), coeffs[i].den_ptr());
  std::vector<Integer> ints(len);
  for (std::size_t i = 0; i < len; ++i) {
    mpz_divexact(ints[i].get(), l.get(), coeffs[i].den_ptr());
    mpz_mul(ints[i].get(), ints[i].get(), coeffs[i].num_ptr());
  }
  Integer c(0);
  for (const Integer& v : ints) mpz_gcd(c.get(), c.get(), v.get());
  if (ints.back().sign() < 0) mpz_neg(c.get(), c.get());
  for (Integer& v : ints) mpz_divexact(v.get(), v.get(), c.get());
  return ints;
}

}  // namespace

std::expected<NumberField, NumberFieldError> NumberField::build(std::span<const Rational> coeffs,
                                                                std::optional<uint64_t> cyclotomic,
                                                                bool check_irreducible, std::string variable,
                                                                const Integer* known_discriminant) {
  // 1.-3. Drop trailing zeros, clear denominators by their lcm, divide out
  // the content; the leading coefficient becomes positive.
  std::vector<Integer> ints = canonical_integers(coeffs);
  if (ints.empty()) return std::unexpected(NumberFieldError::EmptyDefiningPolynomial{});
  const std::size_t len = ints.size();
  // 4. The degree range.
  const uint64_t degree = len - 1;
  if (degree < 1 || degree > kMaxDegree) return std::unexpected(NumberFieldError::DegreeOutOfRange{degree, kMaxDegree});
  flint::register_thread_cleanup();
  flint::FlintPoly f = flint::FlintPoly::from_integers(ints);
  // 5. Irreducibility over Z (equivalently over Q, f being primitive).
  // Degree patterns modulo small primes usually prove it at a fraction of a
  // factorisation's cost; when they leave it open (and for binomials, which
  // the factoriser solves in closed form) f is factored.
  if (check_irreducible && degree >= 2) {
    // A refusal already pending is an earlier stop and ends the construction.
    if (auto r = budget::poll(); !r) return std::unexpected(NumberFieldError(r.error()));
    bool proved = false;
    if (degree >= kPatternMinDegree && !is_binomial(flint::raw(f))) {
      auto s = degree_patterns_prove_irreducible(flint::raw(f));
      if (!s) return std::unexpected(NumberFieldError(s.error()));
      proved = *s;
    }
    if (!proved) {
      // The factoriser answers its stop as the refusal (also left pending,
      // as the poll above leaves its own); it is never taken for an answer.
      std::expected<std::optional<poly::IntFactorization>, budget::BudgetError> factored = poly::factor_raw_or_stop(f);
      if (!factored) return std::unexpected(NumberFieldError(factored.error()));
      std::optional<poly::IntFactorization>& fac = *factored;
      if (!fac) panic("factoring a non-zero polynomial answered nothing without a budget refusal");
      if (fac->factors.size() != 1 || fac->factors[0].second != 1) {
        const auto x = [](const std::vector<Integer>& v) { return format_integer_poly(v, "x"); };
        return std::unexpected(NumberFieldError::Reducible{x(ints), x(fac->factors.at(0).first.to_integers())});
      }
    }
  }
  // 6. The record.
  auto rec = std::make_shared<Record>();
  rec->cyclotomic = cyclotomic;
  rec->degree = degree;
  rec->variable = std::move(variable);
  rec->poly_bits = f.max_bits();
  if (known_discriminant != nullptr) {
    rec->discriminant = *known_discriminant;
  } else {
    ScopedFmpz d;
    if (auto r = discriminant(d.get(), flint::raw(f), false); !r) return std::unexpected(NumberFieldError(r.error()));
    fmpz_get_mpz(rec->discriminant.get(), d.get());
  }
  ScopedFmpqPoly q;
  fmpq_poly_set_fmpz_poly(q.get(), flint::raw(f));
  rec->nf.emplace(q.get());
  rec->modulus.reserve(ints.size());
  for (const Integer& z : ints) rec->modulus.emplace_back(z);
  rec->poly = std::move(ints);
  return NumberField(std::shared_ptr<const Record>(std::move(rec)));
}

namespace {

// The rationals of coefficient texts, in order: the first malformed text's
// error, or the budget's refusal (the texts are as many as the caller gives:
// polled every 4096, charging a step per 64 bytes parsed).
std::expected<std::vector<Rational>, NumberFieldError> parse_rationals(std::span<const std::string> texts) {
  std::vector<Rational> qs;
  qs.reserve(texts.size());
  uint64_t bytes = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    bytes += texts[i].size();
    if (i % 4096 == 4095) {
      if (auto c = budget::check_charging(4096 + bytes / 64); !c) return std::unexpected(NumberFieldError(c.error()));
      bytes = 0;
    }
    auto q = parse_rational(texts[i]);
    if (!q) return std::unexpected(q.error());
    qs.push_back(std::move(*q));
  }
  return qs;
}

}  // namespace

std::expected<NumberField, NumberFieldError> NumberField::from_coeffs(std::span<const std::string> texts) {
  auto qs = parse_rationals(texts);
  if (!qs) return std::unexpected(std::move(qs.error()));
  return from_rationals(*qs);
}

std::expected<NumberField, NumberFieldError> NumberField::from_rationals(std::span<const Rational> coeffs) {
  return build(coeffs, std::nullopt, true, "a", nullptr);
}

std::expected<NumberField, NumberFieldError> NumberField::make(std::span<const Rational> m) {
  std::size_t len = m.size();
  while (len > 0 && m[len - 1].is_zero()) --len;
  const std::span<const Rational> f = m.first(len);
  // Degrees 2..=kMaxDegree are factored here; the others are refused by
  // the constructor or are linear.
  if (len >= 3 && len - 1 <= kMaxDegree) {
    // Unguarded, in FLINT's order (the error names the first factor): the
    // degree is at most kMaxDegree and factor_admission charges the size to
    // the budget (a refusal also stays recorded in the thread's slot).
    if (budget::CheckResult admitted = qgcd::factor_admission(f); !admitted)
      return std::unexpected(NumberFieldError(admitted.error()));
    const qgcd::Factorization fac = qgcd::factor_unguarded(f);
    if (fac.factors.size() != 1 || fac.factors[0].second != 1) {
      const auto x = [](std::span<const Rational> p) { return format_integer_poly(canonical_integers(p), "x"); };
      return std::unexpected(NumberFieldError::Reducible{x(f), x(fac.factors.at(0).first)});
    }
  }
  return build(f, std::nullopt, false, "a", nullptr);
}

NumberField NumberField::unchecked(std::span<const Rational> m) {
  std::size_t len = m.size();
  while (len > 0 && m[len - 1].is_zero()) --len;
  if (len == 0) panic("a number field needs a non-zero defining polynomial");
  auto rec = std::make_shared<Record>();
  rec->degree = len - 1;
  rec->variable = "a";
  rec->modulus.assign(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(len));
  rec->poly = canonical_integers(rec->modulus);
  return NumberField(std::shared_ptr<const Record>(std::move(rec)));
}

std::expected<NumberField, NumberFieldError> NumberField::cyclotomic(uint64_t n) {
  if (n == 0 || arith::euler_phi(n) > kMaxDegree)
    return std::unexpected(NumberFieldError::CyclotomicOrderOutOfRange{n, kMaxDegree});
  auto phi = arith::cyclotomic_polynomial(n);
  if (!phi) {
    if (const budget::BudgetError* b = phi.error().budget()) return std::unexpected(NumberFieldError(*b));
    panic("a cyclotomic polynomial of degree at most 1024 was refused: " + phi.error().message());
  }
  std::vector<Rational> qs;
  qs.reserve(phi->size());
  for (const Integer& z : *phi) qs.emplace_back(z);
  return build(qs, n, false, "a", nullptr);
}

NumberField NumberField::with_variable(std::string name) const {
  std::vector<Rational> qs;
  qs.reserve(rec_->poly.size());
  for (const Integer& z : rec_->poly) qs.emplace_back(z);
  // The discriminant is the one already computed: the rebuild repeats no
  // work that could meet the budget.
  auto f = build(qs, rec_->cyclotomic, false, std::move(name), &rec_->discriminant);
  if (!f) panic("a field that exists can be rebuilt from its own polynomial");
  return std::move(*f);
}

uint64_t NumberField::degree() const noexcept { return rec_->degree; }
std::optional<uint64_t> NumberField::cyclotomic_order() const noexcept { return rec_->cyclotomic; }
const std::vector<Integer>& NumberField::defining_polynomial() const noexcept { return rec_->poly; }
const Integer& NumberField::polynomial_discriminant() const noexcept { return rec_->discriminant; }
const std::string& NumberField::variable() const noexcept { return rec_->variable; }

std::string NumberField::render_defining_polynomial(std::string_view name) const {
  return format_integer_poly(rec_->poly, name);
}
std::string NumberField::fmt() const { return "Q[x]/(" + render_defining_polynomial("x") + ")"; }

bool NumberField::equals(const NumberField& other) const noexcept {
  return rec_ == other.rec_ || rec_->poly == other.rec_->poly;
}

std::expected<void, NumberFieldError> NumberField::ensure_same(const NumberField& other) const {
  if (equals(other)) return {};
  return std::unexpected(
      NumberFieldError::FieldMismatch{render_defining_polynomial("x"), other.render_defining_polynomial("x")});
}

NumberFieldElement NumberField::zero() const { return NumberFieldElement(*this); }
NumberFieldElement NumberField::one() const {
  NumberFieldElement e(*this);
  nf_elem_one(e.e_->get(), ctx(*this));
  return e;
}
NumberFieldElement NumberField::generator() const {
  NumberFieldElement e(*this);
  nf_elem_gen(e.e_->get(), ctx(*this));
  return e;
}

std::expected<NumberFieldElement, NumberFieldError> NumberField::element(std::span<const Rational> coords) const {
  if (coords.size() > rec_->degree)
    return std::unexpected(NumberFieldError::CoefficientCountMismatch{coords.size(), rec_->degree});
  NumberFieldElement e(*this);
  const ScopedFmpqPoly p(coords);
  nf_elem_set_fmpq_poly(e.e_->get(), p.get(), ctx(*this));
  return e;
}

std::expected<NumberFieldElement, NumberFieldError> NumberField::element_from_values(
    std::span<const std::string> texts) const {
  auto qs = parse_rationals(texts);
  if (!qs) return std::unexpected(std::move(qs.error()));
  return element(*qs);
}

NumberFieldElement NumberField::from_rational(const Rational& q) const {
  NumberFieldElement e(*this);
  ScopedFmpq c;
  flint::set_fmpq(c.get(), q);
  nf_elem_set_fmpq(e.e_->get(), c.get(), ctx(*this));
  return e;
}

NumberFieldElement NumberField::from_integer(const Integer& z) const {
  NumberFieldElement e(*this);
  const ScopedFmpz c(z);
  nf_elem_set_fmpz(e.e_->get(), c.get(), ctx(*this));
  return e;
}

// --- elements ------------------------------------------------------------------------

namespace {

// The antic context that a new element of `f` lives in.
const ScopedNf& element_context(const NumberField& f) {
  flint::register_thread_cleanup();
  if (!f.record().nf) panic("an unchecked number field has no element objects");
  return *f.record().nf;
}

}  // namespace

NumberFieldElement::NumberFieldElement(NumberField field)
    : field_(std::move(field)), e_(std::make_unique<Box>(element_context(field_))) {}

NumberFieldElement::NumberFieldElement(const NumberFieldElement& other) : NumberFieldElement(other.field_) {
  nf_elem_set(e_->get(), other.e_->get(), ctx(field_));
}

NumberFieldElement& NumberFieldElement::operator=(const NumberFieldElement& other) {
  if (this != &other) {
    NumberFieldElement copy(other);
    *this = std::move(copy);
  }
  return *this;
}

NumberFieldElement::NumberFieldElement(NumberFieldElement&& other) noexcept
    : field_(other.field_), e_(std::move(other.e_)) {}

NumberFieldElement& NumberFieldElement::operator=(NumberFieldElement&& other) noexcept {
  if (this != &other) {
    // The old value is released while its field is still held.
    e_ = std::move(other.e_);
    field_ = other.field_;
  }
  return *this;
}

NumberFieldElement::~NumberFieldElement() = default;

void* NumberFieldElement::raw() const noexcept { return e_.get(); }

#define TSR_NF_BINARY(NAME, CALL)                                                                          \
  std::expected<NumberFieldElement, NumberFieldError> NumberFieldElement::NAME(const NumberFieldElement& o) \
      const {                                                                                              \
    if (auto s = field_.ensure_same(o.field_); !s) return std::unexpected(s.error());                      \
    NumberFieldElement r(field_);                                                                          \
    CALL(r.e_->get(), e_->get(), o.e_->get(), ctx(field_));                                                \
    return r;                                                                                              \
  }
TSR_NF_BINARY(add, nf_elem_add)
TSR_NF_BINARY(sub, nf_elem_sub)
TSR_NF_BINARY(mul, nf_elem_mul)
#undef TSR_NF_BINARY

std::expected<NumberFieldElement, NumberFieldError> NumberFieldElement::div(const NumberFieldElement& o) const {
  if (auto s = field_.ensure_same(o.field_); !s) return std::unexpected(s.error());
  if (o.is_zero()) return std::unexpected(NumberFieldError::NotInvertible{});
  NumberFieldElement r(field_);
  nf_elem_div(r.e_->get(), e_->get(), o.e_->get(), ctx(field_));
  return r;
}

NumberFieldElement NumberFieldElement::neg() const {
  NumberFieldElement r(field_);
  nf_elem_neg(r.e_->get(), e_->get(), ctx(field_));
  return r;
}

namespace {

// Degree times height from which an inverse or the last step of a minimal
// polynomial runs antic's or FLINT's call in a child process that a budget
// stop kills: about a tenth of a second there, and growing as the cube.
constexpr uint64_t kApartBits = uint64_t{1} << 15;
// Degree squared times height below which a minimal polynomial is FLINT's
// characteristic polynomial and gcd directly (a few milliseconds at most).
constexpr uint64_t kDirectWork = uint64_t{1} << 16;

// The text of a rational polynomial for the parent (FLINT's own format),
// and the polynomial read back; false on a text that is not one.
std::string fmpq_poly_text(const fmpq_poly_t p) {
  char* c = fmpq_poly_get_str(p);
  std::string out(c);
  flint_free(c);
  return out;
}

bool read_fmpq_poly(fmpq_poly_t p, const std::string& text) {
  return !text.empty() && fmpq_poly_set_str(p, text.c_str()) == 0;
}

// `work` (filling a rational polynomial) in a child process: Done with the
// polynomial in `out`, or Failed (no child, or its text unreadable): the
// caller then works here. A budget stop answers its refusal, recorded
// nowhere (these families return their stops).
template <class Work>
std::expected<flint::IsolatedRun::Outcome, budget::BudgetError> fmpq_poly_apart(fmpq_poly_t out, Work work) {
  flint::IsolatedRun run = flint::run_isolated(
      [&] {
        ScopedFmpqPoly p;
        work(p.get());
        return fmpq_poly_text(p.get());
      },
      flint::StopPolls::Returning);
  if (run.outcome == flint::IsolatedRun::Outcome::Stopped) return std::unexpected(std::move(*run.refusal));
  if (run.outcome == flint::IsolatedRun::Outcome::OutOfMemory) throw std::bad_alloc();
  if (run.outcome == flint::IsolatedRun::Outcome::Done && !read_fmpq_poly(out, run.output))
    return flint::IsolatedRun::Outcome::Failed;
  return run.outcome;
}

}  // namespace

std::expected<NumberFieldElement, NumberFieldError> NumberFieldElement::inverse() const {
  if (is_zero()) return std::unexpected(NumberFieldError::NotInvertible{});
  NumberFieldElement r(field_);
  const nf_struct* nf = ctx(field_);
  const uint64_t d = field_.degree();
  if (d >= 3 && sat_mul(d, height()) >= kApartBits) {
    if (auto c = budget::check(); !c) return std::unexpected(NumberFieldError(c.error()));
    // antic's inverse is an extended gcd of a second and more here, one
    // call: it runs apart.
    ScopedFmpqPoly q;
    const auto outcome = fmpq_poly_apart(q.get(), [&](fmpq_poly_struct* p) {
      NumberFieldElement t(field_);
      nf_elem_inv(t.e_->get(), e_->get(), nf);
      nf_elem_get_fmpq_poly(p, t.e_->get(), nf);
    });
    if (!outcome) return std::unexpected(NumberFieldError(outcome.error()));
    if (*outcome == flint::IsolatedRun::Outcome::Done) {
      nf_elem_set_fmpq_poly(r.e_->get(), q.get(), nf);
      return r;
    }
  }
  nf_elem_inv(r.e_->get(), e_->get(), nf);
  return r;
}

void NumberFieldElement::add_assign(const NumberFieldElement& o) {
  nf_elem_add(e_->get(), e_->get(), o.e_->get(), ctx(field_));
}
void NumberFieldElement::mul_assign(const NumberFieldElement& o) {
  // antic's multiplication may not be called in place for every field kind.
  NumberFieldElement r(field_);
  nf_elem_mul(r.e_->get(), e_->get(), o.e_->get(), ctx(field_));
  std::swap(e_, r.e_);
}
NumberFieldElement NumberFieldElement::mul_same(const NumberFieldElement& o) const {
  NumberFieldElement r(field_);
  nf_elem_mul(r.e_->get(), e_->get(), o.e_->get(), ctx(field_));
  return r;
}

namespace {
// Operand bits (degree times height) from which a product is formed in
// blocks with the budget polled between them: one antic product of 2^24
// bits takes a good part of a second, most of it in the reduction by the
// defining polynomial, and one of 2^20 bits some milliseconds.
constexpr uint64_t kPolledProductBits = uint64_t{1} << 20;
// A defining polynomial with at most this many non-zero terms below its
// leading one reduces a product by the schoolbook division, which costs
// that many products of a coefficient by a small integer per row.
constexpr std::size_t kSparseReductionTerms = 16;

class OwnedFmpzPoly {
 public:
  OwnedFmpzPoly() noexcept { fmpz_poly_init(p_); }
  ~OwnedFmpzPoly() { fmpz_poly_clear(p_); }
  OwnedFmpzPoly(const OwnedFmpzPoly&) = delete;
  OwnedFmpzPoly& operator=(const OwnedFmpzPoly&) = delete;
  fmpz_poly_struct* get() noexcept { return p_; }

 private:
  fmpz_poly_t p_;
};

// r mod the monic f of degree d >= 1, in place, polling the budget every
// few rows (each poll charged `steps`): the schoolbook division from the
// top when f has few terms, else FLINT's remainder of the top d + d/8
// coefficients at a time. The refusal of a poll on a stop (r then holds no
// meaningful value).
budget::CheckResult rem_monic_polled(fmpz_poly_struct* r, const fmpz_poly_struct* f, uint64_t steps) {
  const slong d = f->length - 1;
  std::vector<slong> terms;
  for (slong j = 0; j < d; ++j) {
    if (!fmpz_is_zero(f->coeffs + j)) terms.push_back(j);
  }
  if (terms.size() <= kSparseReductionTerms) {
    for (slong i = r->length - 1; i >= d; --i) {
      fmpz* top = r->coeffs + i;
      if (!fmpz_is_zero(top)) {
        for (const slong j : terms) fmpz_submul(r->coeffs + i - d + j, top, f->coeffs + j);
        fmpz_zero(top);
      }
      if ((i & 15) == 0) {
        if (auto c = budget::check_charging(steps); !c) return c;
      }
    }
    _fmpz_poly_set_length(r, std::min(r->length, d));
    _fmpz_poly_normalise(r);
    return {};
  }
  const slong block = std::max<slong>(1, d / 8);
  OwnedFmpzPoly rem;
  while (r->length > d) {
    const slong k = std::min(block, r->length - d);
    const slong at = r->length - d - k;
    // The top d + k coefficients, where they are (the leading one non-zero).
    fmpz_poly_struct top;
    top.coeffs = r->coeffs + at;
    top.alloc = d + k;
    top.length = d + k;
    fmpz_poly_rem(rem.get(), &top, f);
    const slong lr = rem.get()->length;
    for (slong i = 0; i < d + k; ++i) {
      if (i < lr) {
        fmpz_swap(r->coeffs + at + i, rem.get()->coeffs + i);
      } else {
        fmpz_zero(r->coeffs + at + i);
      }
    }
    _fmpz_poly_set_length(r, r->length - k);
    _fmpz_poly_normalise(r);
    if (auto c = budget::check_charging(steps); !c) return c;
  }
  return {};
}

}  // namespace

std::expected<NumberFieldElement, budget::BudgetError> NumberFieldElement::mul_polled(
    const NumberFieldElement& o) const {
  const nf_struct* nf = ctx(field_);
  const uint64_t d = field_.degree();
  const fmpq_poly_struct* f = nf->pol;
  const fmpq_poly_struct* a = NF_ELEM(e_->get());
  const fmpq_poly_struct* b = NF_ELEM(o.e_->get());
  const bool generic = d > 2 && fmpz_is_one(fmpq_poly_denref(f)) && fmpz_is_one(fmpz_poly_lead(
                                                                         reinterpret_cast<const fmpz_poly_struct*>(f)));
  const uint64_t bits = sat_mul(d, sat_add(height(), o.height()));
  if (!generic || bits < kPolledProductBits || fmpq_poly_length(a) == 0 || fmpq_poly_length(b) == 0)
    return mul_same(o);
  // The numerators' product in blocks of b's coefficients, each block's
  // partial product added in at its offset, then the remainder by the monic
  // defining polynomial, exact over the integers.
  const auto numerator = [](const fmpq_poly_struct* p) {
    fmpz_poly_struct v;
    v.coeffs = p->coeffs;
    v.alloc = p->alloc;
    v.length = p->length;
    return v;
  };
  const fmpz_poly_struct A = numerator(a), B = numerator(b), Fz = numerator(f);
  const slong lb = B.length;
  // Eight blocks: each a fast product of its own, the polls an eighth of the
  // product apart.
  const slong block = std::max<slong>(16, (lb + 7) / 8);
  OwnedFmpzPoly prod, part, piece;
  for (slong j = 0; j < lb; j += block) {
    const slong len = std::min(block, lb - j);
    fmpz_poly_fit_length(piece.get(), len);
    for (slong i = 0; i < len; ++i) fmpz_set(piece.get()->coeffs + i, B.coeffs + j + i);
    _fmpz_poly_set_length(piece.get(), len);
    _fmpz_poly_normalise(piece.get());
    fmpz_poly_mul(part.get(), &A, piece.get());
    fmpz_poly_shift_left(part.get(), part.get(), j);
    fmpz_poly_add(prod.get(), prod.get(), part.get());
    if (auto r = budget::check_charging(1 + sat_mul(d, sat_add(height(), o.height())) / (uint64_t{1} << 16)); !r)
      return std::unexpected(r.error());
  }
  const uint64_t row_steps = 1 + sat_mul(sat_add(height(), o.height()), 16) / (uint64_t{1} << 16);
  if (auto r = rem_monic_polled(prod.get(), &Fz, row_steps); !r) return std::unexpected(r.error());
  if (auto r = budget::check(); !r) return std::unexpected(r.error());
  ScopedFmpqPoly q;
  fmpq_poly_set_fmpz_poly(q.get(), prod.get());
  ScopedFmpz den;
  fmpz_mul(den.get(), fmpq_poly_denref(a), fmpq_poly_denref(b));
  fmpq_poly_scalar_div_fmpz(q.get(), q.get(), den.get());
  NumberFieldElement r(field_);
  nf_elem_set_fmpq_poly(r.e_->get(), q.get(), nf);
  return r;
}

void NumberFieldElement::add_product(const NumberFieldElement& a, const NumberFieldElement& b,
                                     NumberFieldElement& scratch) {
  nf_elem_mul(scratch.e_->get(), a.e_->get(), b.e_->get(), ctx(field_));
  nf_elem_add(e_->get(), e_->get(), scratch.e_->get(), ctx(field_));
}

uint64_t NumberFieldElement::height() const {
  ScopedFmpqPoly p;
  nf_elem_get_fmpq_poly(p.get(), e_->get(), ctx(field_));
  const slong len = fmpq_poly_length(p.get());
  if (len == 0) return 0;
  const slong bits = _fmpz_vec_max_bits(fmpq_poly_numref(p.get()), len);
  return static_cast<uint64_t>(bits < 0 ? -bits : bits) + fmpz_bits(fmpq_poly_denref(p.get()));
}

std::expected<NumberFieldElement, budget::BudgetError> NumberFieldElement::pow(uint64_t k) const {
  const nf_struct* nf = ctx(field_);
  const auto direct = [&] {
    NumberFieldElement r(field_);
    nf_elem_pow(r.e_->get(), e_->get(), k, nf);
    return r;
  };
  if (k <= 1 || is_zero() || is_one()) return direct();
  if (auto r = budget::check(); !r) return std::unexpected(r.error());
  const uint64_t d = field_.degree();
  const uint64_t slack = sat_add(sat_mul(d, field_.record().poly_bits + 1), 64);
  const uint64_t estimate = sat_mul(k, sat_add(height(), slack));
  const uint64_t total = sat_mul(estimate, d + 1);
  if (total != std::numeric_limits<uint64_t>::max() && total <= kDirectPowerBits) return direct();
  // Binary powering, every product admitted before it is formed. Each
  // product is one antic call: the budget is polled before it, charged a
  // step per 4096 bits of its operands (the later squarings dominate, so a
  // stop comes within about the time already spent).
  const uint64_t m = sat_mul(4, d + 1);
  const auto poll = [&](uint64_t ha, uint64_t hb) {
    return budget::check_charging(sat_add(1, sat_mul(d, sat_add(ha, hb)) / 4096));
  };
  NumberFieldElement acc = field_.one();
  NumberFieldElement base = *this;
  uint64_t e = k;
  while (true) {
    if (e & 1) {
      const uint64_t ha = acc.height(), hb = base.height();
      if (auto r = poll(ha, hb); !r) return std::unexpected(r.error());
      if (auto r = budget::check_bit_alloc(sat_add(sat_add(ha, hb), slack), m); !r)
        return std::unexpected(r.error());
      auto next = acc.mul_polled(base);
      if (!next) return std::unexpected(next.error());
      acc = std::move(*next);
    }
    if (e < 2) {
      // The budget may have run out during the last product: a stop is
      // reported, not the value of a call that ran past its limit.
      if (auto r = budget::check(); !r) return std::unexpected(r.error());
      return acc;
    }
    const uint64_t h0 = base.height();
    if (auto r = poll(h0, h0); !r) return std::unexpected(r.error());
    if (auto r = budget::check_bit_alloc(sat_add(sat_mul(2, h0), slack), m); !r) return std::unexpected(r.error());
    auto squared = base.mul_polled(base);
    if (!squared) return std::unexpected(squared.error());
    base = std::move(*squared);
    const uint64_t h1 = base.height();
    e >>= 1;
    // Look ahead: a growth per squaring that continues for the remaining
    // steps is refused now rather than after more large products.
    if (h1 > sat_add(h0, slack)) {
      if (auto r = budget::check_bit_alloc(sat_mul(h1 - h0, e), m); !r) return std::unexpected(r.error());
    }
  }
}

std::expected<Rational, budget::BudgetError> NumberFieldElement::norm() const {
  ScopedFmpq q;
  const uint64_t d = field_.degree();
  const nf_struct* nf = ctx(field_);
  // Rationals (q^d), and the small fields antic treats apart, in one call.
  // From degree 3 on an element is a rational polynomial G/c held in place.
  if (d <= 2 || fmpq_poly_length(NF_ELEM(e_->get())) <= 1) {
    nf_elem_norm(q.get(), e_->get(), nf);
    return get_rational(q.get());
  }
  if (auto r = budget::check(); !r) return std::unexpected(r.error());
  // N(G/c) = Res(f, G) / (lc(f)^deg G * c^d) for the integer numerator G
  // and the denominator c of the element's polynomial. G and f (the
  // numerator of antic's defining polynomial, f being integral) are read
  // where they are, not copied.
  const fmpq_poly_struct* g = NF_ELEM(e_->get());
  const auto numerator = [](const fmpq_poly_struct* a) {
    fmpz_poly_struct v;
    v.coeffs = a->coeffs;
    v.alloc = a->alloc;
    v.length = a->length;
    return v;
  };
  const fmpz_poly_struct G = numerator(g);
  const fmpz_poly_struct f = numerator(nf->pol);
  ScopedFmpz res, den, t;
  if (auto r = resultant(res.get(), &f, &G); !r) return std::unexpected(r.error());
  fmpz_pow_ui(den.get(), fmpz_poly_lead(&f), static_cast<ulong>(fmpz_poly_degree(&G)));
  fmpz_pow_ui(t.get(), fmpq_poly_denref(g), d);
  fmpz_mul(den.get(), den.get(), t.get());
  fmpq_set_fmpz_frac(q.get(), res.get(), den.get());
  return get_rational(q.get());
}

Rational NumberFieldElement::trace() const {
  ScopedFmpq q;
  nf_elem_trace(q.get(), e_->get(), ctx(field_));
  return get_rational(q.get());
}

bool NumberFieldElement::is_zero() const { return nf_elem_is_zero(e_->get(), ctx(field_)) != 0; }
bool NumberFieldElement::is_one() const { return nf_elem_is_one(e_->get(), ctx(field_)) != 0; }

bool NumberFieldElement::equals(const NumberFieldElement& o) const {
  return field_.equals(o.field_) && nf_elem_equal(e_->get(), o.e_->get(), ctx(field_)) != 0;
}

std::vector<Rational> NumberFieldElement::coefficients() const {
  ScopedFmpqPoly p;
  nf_elem_get_fmpq_poly(p.get(), e_->get(), ctx(field_));
  std::vector<Rational> out = flint::rationals_from_fmpq_poly(p.get());
  out.resize(field_.degree());
  return out;
}

std::expected<std::vector<Rational>, budget::BudgetError> NumberFieldElement::minimal_polynomial() const {
  // The characteristic polynomial of multiplication by x is m^k for the
  // minimal polynomial m (irreducible), so m is its squarefree part.
  const slong d = static_cast<slong>(field_.degree());
  ScopedFmpqPoly chi, m;
  const auto squarefree_part = [&](fmpq_poly_struct* out) {
    ScopedFmpqPoly dchi, g;
    fmpq_poly_derivative(dchi.get(), chi.get());
    fmpq_poly_gcd(g.get(), chi.get(), dchi.get());
    fmpq_poly_div(out, chi.get(), g.get());
    fmpq_poly_make_monic(out, out);
  };
  if (sat_mul(sat_mul(static_cast<uint64_t>(d), static_cast<uint64_t>(d)), height()) < kDirectWork) {
    // Small: FLINT's calls directly, milliseconds at most.
    flint::ScopedFmpqMat rep(d, d);
    nf_elem_rep_mat(rep.get(), e_->get(), ctx(field_));
    fmpq_mat_charpoly(chi.get(), rep.get());
    squarefree_part(m.get());
    if (fmpq_poly_degree(m.get()) < 1) panic("the powers 1..a^d of a degree-d element are always dependent");
    return flint::rationals_from_fmpq_poly(m.get());
  }
  {
    // The polled characteristic polynomial of the representation matrix.
    flint::ScopedFmpqMat rep(d, d);
    nf_elem_rep_mat(rep.get(), e_->get(), ctx(field_));
    std::vector<Rational> entries(static_cast<std::size_t>(d * d));
    for (slong i = 0; i < d; ++i)
      for (slong j = 0; j < d; ++j) fmpq_get_mpq(entries[static_cast<std::size_t>(i * d + j)].get(), fmpq_mat_entry(rep.get(), i, j));
    auto c = flint_mat::charpoly_rational(entries, static_cast<std::size_t>(d));
    if (!c) return std::unexpected(c.error());
    for (slong k = 0; k <= d; ++k) {
      ScopedFmpq q;
      fmpq_set_mpq(q.get(), (*c)[static_cast<std::size_t>(k)].get());
      fmpq_poly_set_coeff_fmpq(chi.get(), k, q.get());
    }
  }
  if (auto r = budget::check(); !r) return std::unexpected(r.error());
  // Mostly chi is squarefree, so m = chi: seen modulo a prime dividing no
  // denominator, where chi and chi' are coprime (a square factor over Q
  // would remain one there). A few primes are tried before the gcd.
  {
    const fmpz* coeffs = fmpq_poly_numref(chi.get());
    const fmpz* den = fmpq_poly_denref(chi.get());
    const fmpz* lead = coeffs + d;
    mp_limb_t p = UWORD(1) << 62;
    for (int tries = 0; tries < 3; ++tries) {
      p = n_nextprime(p, 1);
      if (fmpz_fdiv_ui(den, p) == 0 || fmpz_fdiv_ui(lead, p) == 0) continue;
      ScopedNmodPoly a(p), da(p), g(p);
      fmpz_poly_struct num{const_cast<fmpz*>(coeffs), d + 1, d + 1};
      fmpz_poly_get_nmod_poly(a.get(), &num);
      nmod_poly_derivative(da.get(), a.get());
      nmod_poly_gcd(g.get(), a.get(), da.get());
      if (nmod_poly_degree(g.get()) == 0) return flint::rationals_from_fmpq_poly(chi.get());
      if (auto r = budget::check(); !r) return std::unexpected(r.error());
    }
  }
  const uint64_t bits = static_cast<uint64_t>(fmpz_bits(fmpq_poly_denref(chi.get()))) +
                        static_cast<uint64_t>(std::abs(_fmpz_vec_max_bits(fmpq_poly_numref(chi.get()), d + 1)));
  bool done = false;
  if (sat_mul(static_cast<uint64_t>(d), bits) >= kApartBits) {
    const auto outcome = fmpq_poly_apart(m.get(), squarefree_part);
    if (!outcome) return std::unexpected(outcome.error());
    done = *outcome == flint::IsolatedRun::Outcome::Done;
  }
  if (!done) squarefree_part(m.get());
  if (fmpq_poly_degree(m.get()) < 1) panic("the powers 1..a^d of a degree-d element are always dependent");
  return flint::rationals_from_fmpq_poly(m.get());
}

std::string NumberFieldElement::fmt() const {
  const std::vector<Rational> c = coefficients();
  return format_rational_poly(c, field_.variable());
}

}  // namespace tessaryn::numfield
