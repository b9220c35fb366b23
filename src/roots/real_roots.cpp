#include "roots/real_roots.h"

#include <flint/fmpz_vec.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/panic.h"
#include "error_catalog/error_catalog.h"
#include "flint/fmpz_bridge.h"
#include "flint/nmod_poly_owner.h"
#include "flint/poly_raw.h"
#include "flint/thread_cleanup.h"
#include "poly/ratunipoly.h"
#include "poly/ratfn.h"
#include "poly/unipoly.h"

namespace tessaryn::real_roots {

using flint::raw;

namespace {

// --- small FLINT helpers --------------------------------------------------------------

using flint::ScopedFmpz;

int sgn(const fmpz* x) { return fmpz_sgn(x); }

uint64_t variations(const fmpz_poly_struct* q) {
  uint64_t v = 0;
  int last = 0;
  for (slong i = 0; i < q->length; ++i) {
    const int s = fmpz_sgn(q->coeffs + i);
    if (s == 0) continue;
    if (last != 0 && s != last) ++v;
    last = s;
  }
  return v;
}

void make_primitive(fmpz_poly_struct* q) {
  if (q->length == 0) return;
  ScopedFmpz c;
  _fmpz_vec_content(c.get(), q->coeffs, q->length);
  if (fmpz_cmp_ui(c.get(), 1) > 0) _fmpz_vec_scalar_divexact_fmpz(q->coeffs, q->coeffs, q->length, c.get());
}

// The steps a Taylor shift of q is charged: its length squared over 2^16.
uint64_t task_steps(const fmpz_poly_struct* q) {
  const uint64_t n = static_cast<uint64_t>(q->length);
  return std::max<uint64_t>(1, n * n >> 16);
}

// Below this length a Taylor shift is one FLINT call: it takes well under
// a millisecond even for coefficients of many thousand bits.
constexpr slong kShiftSplitLength = 128;

// Up to this length a shift by a long power of two runs the Horner scheme
// with bit shifts (taylor_shift_2exp).
constexpr slong kShift2expLength = 32;

// p(x + 2^k) for the n coefficients at p, in place: the Horner scheme of a
// Taylor shift (p_j += c p_(j+1), for i = n - 2 down to 0 and j = i .. n - 2)
// with each product by c = 2^k written as a bit shift. The coefficients are
// those of the shift by the integer 2^k; the shifts that carry the search to
// a far root are powers of two of as many bits as the root, where a product
// costs far more than a shift.
void taylor_shift_2exp(fmpz* p, ulong k, slong n) {
  ScopedFmpz t;
  for (slong i = n - 2; i >= 0; --i)
    for (slong j = i; j < n - 1; ++j) {
      fmpz_mul_2exp(t.get(), p + j + 1, k);
      fmpz_add(p + j, p + j, t.get());
    }
}

// The exponent k when c = 2^k with k >= 64, else -1.
slong long_power_of_two(const fmpz* c) {
  if (fmpz_sgn(c) <= 0) return -1;
  const flint_bitcnt_t bits = fmpz_bits(c);
  if (bits <= 64 || fmpz_val2(c) != bits - 1) return -1;
  return static_cast<slong>(bits - 1);
}

// p(x + c) for the n coefficients at p, in place, polling the budget between
// the halves: with p = lo + x^m hi, p(x + c) = lo(x + c) + (x + c)^m hi(x + c),
// the two shifts of half the length done the same way and the product
// formed by flint::poly_mul_polled (a large one in a child process while
// the budget is polled) with (x + c)^m written out by its binomial
// coefficients. One FLINT call on a polynomial of degree 3000 with
// coefficients grown by earlier shifts runs for a good part of a second
// without a poll. The refusal on a stop (also recorded; p then holds no
// meaningful value).
budget::CheckResult taylor_shift_polled(fmpz* p, const fmpz* c, slong n) {
  if (n <= kShift2expLength) {
    if (const slong k = long_power_of_two(c); k >= 0) {
      taylor_shift_2exp(p, static_cast<ulong>(k), n);
      return {};
    }
  }
  if (n < kShiftSplitLength || fmpz_is_zero(c)) {
    _fmpz_poly_taylor_shift(p, c, n);
    return {};
  }
  if (auto s = budget::poll(); !s) return s;
  const slong m = n / 2;
  if (auto s = taylor_shift_polled(p, c, m); !s) return s;
  if (auto s = taylor_shift_polled(p + m, c, n - m); !s) return s;
  // (x + c)^m: binom(m, k) c^(m - k) at k, from the top down.
  FlintPoly power;
  fmpz_poly_struct* w = raw(power);
  fmpz_poly_fit_length(w, m + 1);
  fmpz_one(w->coeffs + m);
  const bool unit = fmpz_is_one(c);
  for (slong k = m; k >= 1; --k) {
    fmpz_mul_ui(w->coeffs + k - 1, w->coeffs + k, static_cast<ulong>(k));
    fmpz_divexact_ui(w->coeffs + k - 1, w->coeffs + k - 1, static_cast<ulong>(m - k + 1));
    if (!unit) fmpz_mul(w->coeffs + k - 1, w->coeffs + k - 1, c);
  }
  _fmpz_poly_set_length(w, m + 1);
  // hi(x + c) where it is: its leading coefficient is p's, non-zero, so the
  // product has n coefficients.
  fmpz_poly_struct hi;
  hi.coeffs = p + m;
  hi.alloc = n - m;
  hi.length = n - m;
  FlintPoly product;
  if (auto s = flint::poly_mul_or_stop(raw(product), w, &hi); !s) return s;
  fmpz_poly_struct* r = raw(product);
  if (r->length != n) panic("taylor_shift_polled: the product has the wrong length");
  _fmpz_vec_add(p, p, r->coeffs, m);
  _fmpz_vec_swap(p + m, r->coeffs + m, n - m);
  return {};
}

// q(x + s) in place; the refusal on a stop (q then holds no meaningful
// value).
budget::CheckResult shift_by(fmpz_poly_struct* q, const fmpz* s) {
  if (q->length > 1) return taylor_shift_polled(q->coeffs, s, q->length);
  return {};
}

budget::CheckResult shift_one(fmpz_poly_struct* q) {
  ScopedFmpz one(1);
  return shift_by(q, one.get());
}

// x^n q(1/x) for q(0) != 0, in place.
void reverse_in_place(fmpz_poly_struct* q) {
  for (slong i = 0, j = q->length - 1; i < j; ++i, --j) fmpz_swap(q->coeffs + i, q->coeffs + j);
  _fmpz_poly_normalise(q);
}

// ceil(a / b) for b > 0.
int64_t ceil_div(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

std::optional<int64_t> bound_log2(const fmpz* c, slong len) {
  if (len < 2) return std::nullopt;
  const slong n = len - 1;
  const int lead = fmpz_sgn(c + n);
  const int64_t lbits = static_cast<int64_t>(fmpz_bits(c + n));
  std::optional<int64_t> best;
  for (slong i = 0; i < n; ++i) {
    if (fmpz_sgn(c + i) != -lead) continue;
    // |c_i| / |c_n| < 2^(bits_i - bits_n + 1), so its (n - i)-th root is
    // below 2^ceil((bits_i - bits_n + 1) / (n - i)).
    const int64_t e = ceil_div(static_cast<int64_t>(fmpz_bits(c + i)) - lbits + 1, static_cast<int64_t>(n - i));
    if (!best || e > *best) best = e;
  }
  if (!best) return std::nullopt;
  return *best + 1;
}

Rational ratio(const Integer& num, const Integer& den) { return Rational(num, den); }

// v^n q(u/v) into acc (v > 0).
void homogeneous(fmpz* acc, const fmpz_poly_struct* p, const fmpz* U, const fmpz* V) {
  if (fmpz_is_one(V)) {
    fmpz_poly_evaluate_fmpz(acc, p, U);
    return;
  }
  ScopedFmpz w(1);
  fmpz_zero(acc);
  for (slong i = p->length - 1; i >= 0; --i) {
    fmpz_mul(acc, acc, U);
    fmpz_addmul(acc, p->coeffs + i, w.get());
    fmpz_mul(w.get(), w.get(), V);
  }
}

int sign_homogeneous(const fmpz_poly_struct* q, const Rational& r) {
  ScopedFmpz U, V, acc;
  fmpz_set_mpz(U.get(), r.num_ptr());
  fmpz_set_mpz(V.get(), r.den_ptr());
  homogeneous(acc.get(), q, U.get(), V.get());
  return fmpz_sgn(acc.get());
}

struct Task {
  FlintPoly q;
  Integer a, b, c, d;
  bool deflated = false;
};

// The integer shift s >= 1 with no root of q in (0, s), nothing, or the
// refusal of a budget stop.
std::expected<std::optional<ScopedFmpz>, budget::BudgetError> find_shift(const FlintPoly& qp, const fmpz* q1,
                                                                         uint64_t V) {
  const fmpz_poly_struct* q = raw(qp);
  const int sigma = sgn(q->coeffs);
  constexpr uint64_t kSearchStart = 500000;
  constexpr uint64_t kWordLimit = uint64_t{1} << 61;
  // Every positive root of q exceeds 1/B for B = 2^e a bound of the
  // positive roots of x^n q(1/x): e, computed on first need.
  std::optional<std::optional<int64_t>> lower;
  const auto lower_log2 = [&]() -> const std::optional<int64_t>& {
    if (!lower) {
      FlintPoly rev;
      fmpz_poly_set(raw(rev), q);
      reverse_in_place(raw(rev));
      lower = positive_root_bound_log2(rev);
    }
    return *lower;
  };
  std::optional<ScopedFmpz> shift;
  if (sgn(q1) == sigma) {
    uint64_t l = 1, t = 2;
    bool found = false;
    std::optional<std::optional<int64_t>> bound;  // computed on first need
    // Past the first half million the search goes on only below the bound
    // of the positive roots (beyond it q keeps its sign), and never past
    // 2^61.
    const auto search_ends = [&](uint64_t at) {
      if (at <= kSearchStart) return false;
      if (!bound) bound = positive_root_bound_log2(qp);
      return !*bound || **bound <= 0 || at >= kWordLimit || (**bound < 62 && at >= (uint64_t{1} << **bound));
    };
    if (const std::optional<int64_t>& e = lower_log2(); e && *e <= -61) {
      // Every positive root exceeds 2^61, the last point the search tries:
      // no value it would take changes sign, so it would end without a
      // shift. Its polls are charged at once.
      uint64_t polls = 1;
      for (uint64_t at = 2; !search_ends(at); at *= 2) ++polls;
      if (auto s = budget::poll(polls); !s) return std::unexpected(s.error());
    } else {
      for (;;) {
        if (auto s = budget::poll(); !s) return std::unexpected(s.error());
        if (eval_at_int(qp, t).sign() != sigma) {
          found = true;
          break;
        }
        if (search_ends(t)) break;
        l = t;
        t *= 2;
      }
    }
    if (found) {
      while (t - l >= 2) {
        if (auto s = budget::poll(); !s) return std::unexpected(s.error());
        const uint64_t m = l + (t - l) / 2;
        if (eval_at_int(qp, m).sign() == sigma) {
          l = m;
        } else {
          t = m;
        }
      }
      uint64_t u = l;
      if (V >= 3) {
        // Descartes' rule on (0, u): (x + 1)^n q(u / (x + 1)) has no sign
        // variation when q has no root there.
        const slong len = q->length;
        FlintPoly test;
        fmpz_poly_struct* w = raw(test);
        while (u > 0) {
          if (auto s = budget::poll(task_steps(q)); !s) return std::unexpected(s.error());
          fmpz_poly_fit_length(w, len);
          ScopedFmpz pw(1), uu;
          fmpz_set_ui(uu.get(), u);
          for (slong i = 0; i < len; ++i) {
            fmpz_mul(w->coeffs + (len - 1 - i), q->coeffs + i, pw.get());
            fmpz_mul(pw.get(), pw.get(), uu.get());
          }
          _fmpz_poly_set_length(w, len);
          _fmpz_poly_normalise(w);
          auto shifted = taylor_shift_one(std::move(test));
          if (!shifted) return std::unexpected(shifted.error());
          test = std::move(*shifted);
          if (variations(w) == 0) break;
          u >>= 1;
        }
      }
      if (u > 0) {
        shift.emplace();
        fmpz_set_ui(shift->get(), u);
      }
    }
  }
  if (shift) return shift;
  // No shift from the sign search: 2^-e, the lower bound of the positive
  // roots, is a shift when it is at least 1.
  const std::optional<int64_t>& e = lower_log2();
  if (e && *e <= 0) {
    ScopedFmpz s;
    fmpz_one(s.get());
    fmpz_mul_2exp(s.get(), s.get(), static_cast<ulong>(-*e));
    return s;
  }
  return std::nullopt;
}

}  // namespace

std::optional<int64_t> positive_root_bound_log2(const FlintPoly& q) {
  const fmpz_poly_struct* p = raw(q);
  return bound_log2(p->coeffs, p->length);
}

FlintPoly primitive_part(const FlintPoly& q) {
  FlintPoly out = q;
  make_primitive(raw(out));
  return out;
}

FlintPoly int_poly_gcd(const FlintPoly& a, const FlintPoly& b) {
  // FLINT's gcd is primitive up to the content gcd of the operands and has
  // a positive leading coefficient.
  FlintPoly g = FlintPoly::gcd(a, b);
  make_primitive(raw(g));
  return g;
}

std::expected<FlintPoly, budget::BudgetError> taylor_shift_one(FlintPoly q) {
  if (auto s = shift_one(raw(q)); !s) return std::unexpected(s.error());
  return q;
}

Integer eval_homogeneous(const FlintPoly& q, const Integer& u, const Integer& v) {
  ScopedFmpz acc, U(u), V(v);
  homogeneous(acc.get(), raw(q), U.get(), V.get());
  return flint::integer_from_fmpz(acc.get());
}

Integer eval_at_int(const FlintPoly& q, uint64_t t) {
  ScopedFmpz acc, tt;
  fmpz_set_ui(tt.get(), t);
  fmpz_poly_evaluate_fmpz(acc.get(), raw(q), tt.get());
  return flint::integer_from_fmpz(acc.get());
}

FlintPoly reflect(const FlintPoly& q) {
  FlintPoly out = q;
  fmpz_poly_struct* p = raw(out);
  for (slong i = 1; i < p->length; i += 2) fmpz_neg(p->coeffs + i, p->coeffs + i);
  return out;
}

std::expected<std::vector<RootInterval>, RealRootError> isolate_positive(const FlintPoly& q0) {
  flint::register_thread_cleanup();
  std::vector<RootInterval> out;
  if (q0.is_zero()) return out;
  std::vector<Task> stack;
  stack.push_back(Task{q0, Integer(1), Integer(0), Integer(0), Integer(1), false});
  uint64_t counter = 1;
  // A work list of polynomial tasks of the root isolation, not an expression walk.
  while (!stack.empty()) {
    if (counter == kMaxTasks) {
      // The ceiling: the tasks left might hold roots, so the result is not
      // returned as if it were complete.
      // Every stop of the loop so far was answered where it was met, so no
      // other refusal is pending: this one is the call's first.
      const budget::BudgetError refusal{budget::BudgetError::Steps{kMaxTasks, kMaxTasks}};
      budget::record_refusal(refusal);
      return std::unexpected(RealRootError(refusal));
    }
    ++counter;
    // A task shifts a polynomial of the top task's degree: charged by its
    // square, a step per 2^16 coefficient operations.
    if (auto s = budget::poll(task_steps(raw(stack.back().q))); !s) return std::unexpected(RealRootError(s.error()));
    Task t = std::move(stack.back());
    stack.pop_back();
    fmpz_poly_struct* q = raw(t.q);
    if (q->length == 0) continue;

    if (fmpz_is_zero(q->coeffs)) {
      // A root at M(0) = b/d.
      const Rational r = ratio(t.b, t.d);
      out.push_back({r, r});
      fmpz_poly_shift_right(q, q, 1);
      t.deflated = true;
      stack.push_back(std::move(t));
      continue;
    }

    ScopedFmpz q1;
    _fmpz_vec_sum(q1.get(), q->coeffs, q->length);
    if (fmpz_is_zero(q1.get())) {
      // A root at M(1) = (a + b)/(c + d); divide by (x - 1) from the top.
      const Rational r = ratio(t.a + t.b, t.c + t.d);
      out.push_back({r, r});
      const slong n = q->length - 1;
      FlintPoly Q;
      fmpz_poly_struct* w = raw(Q);
      if (n >= 1) {
        fmpz_poly_fit_length(w, n);
        fmpz_set(w->coeffs + (n - 1), q->coeffs + n);
        for (slong i = n - 1; i >= 1; --i) fmpz_add(w->coeffs + (i - 1), q->coeffs + i, w->coeffs + i);
        _fmpz_poly_set_length(w, n);
        _fmpz_poly_normalise(w);
      }
      if (w->length != 0) stack.push_back(Task{std::move(Q), t.a, t.b, t.c, t.d, true});
      continue;
    }

    const uint64_t V = variations(q);
    if (V == 0) continue;
    if (V == 1 && !t.deflated && !t.c.is_zero()) {
      Rational x = ratio(t.b, t.d), y = ratio(t.a, t.c);
      if (y < x) std::swap(x, y);
      out.push_back({std::move(x), std::move(y)});
      continue;
    }
    t.deflated = false;

    auto found = find_shift(t.q, q1.get(), V);
    if (!found) return std::unexpected(RealRootError(found.error()));
    if (std::optional<ScopedFmpz>& s = *found) {
      if (auto shifted = shift_by(q, s->get()); !shifted) return std::unexpected(RealRootError(shifted.error()));
      make_primitive(q);
      const Integer sv = flint::integer_from_fmpz(s->get());
      t.b = t.b + t.a * sv;
      t.d = t.d + t.c * sv;
      stack.push_back(std::move(t));
      continue;
    }

    // Split at x = 1: the right half (1, oo) and the left half (0, 1).
    auto right_q = taylor_shift_one(t.q);
    if (!right_q) return std::unexpected(RealRootError(right_q.error()));
    Task right{std::move(*right_q), t.a, t.a + t.b, t.c, t.c + t.d, false};
    make_primitive(raw(right.q));
    Task left{std::move(t.q), t.b, t.a + t.b, t.d, t.c + t.d, false};
    reverse_in_place(raw(left.q));
    auto left_q = taylor_shift_one(std::move(left.q));
    if (!left_q) return std::unexpected(RealRootError(left_q.error()));
    left.q = std::move(*left_q);
    make_primitive(raw(left.q));
    if (!right.q.is_zero()) stack.push_back(std::move(right));
    if (!left.q.is_zero()) stack.push_back(std::move(left));
  }
  return out;
}

namespace {

// Polynomials up to this degree whose coefficients reach this many bits take
// their gcd with the derivative by square_free_gcd's own route.
constexpr slong kLowDegree = 64;
constexpr flint_bitcnt_t kLongCoefficientBits = 4096;

// gcd(p, dp) (dp the derivative of p, degree >= 1), primitive with a
// positive leading coefficient as int_poly_gcd answers it, the same
// polynomial by any route. FLINT's general gcd takes the multi-modular
// algorithm for long coefficients, whose work grows with the size of the
// gcd: for (x + 2^100000 + 1)^10 (x - 1) it runs some 15,000 primes for many
// seconds. A polynomial of low degree with long coefficients is first
// reduced modulo one word prime that divides neither leading coefficient:
// the gcd's degree there is at least the true one, so a constant gcd there
// is the answer 1; otherwise the heuristic gcd (the integer gcd of the
// values at a large point, checked by exact division) answers, and only
// when it fails does the general gcd run.
FlintPoly square_free_gcd(const FlintPoly& p, const FlintPoly& dp) {
  const fmpz_poly_struct* a = raw(p);
  const fmpz_poly_struct* b = raw(dp);
  const slong bits = fmpz_poly_max_bits(a);  // negative when a coefficient is
  if (fmpz_poly_degree(a) > kLowDegree || static_cast<flint_bitcnt_t>(bits < 0 ? -bits : bits) < kLongCoefficientBits)
    return int_poly_gcd(p, dp);
  mp_limb_t prime = UWORD(1) << 62;
  for (int tries = 0; tries < 8; ++tries) {
    prime = n_nextprime(prime, 1);
    if (fmpz_fdiv_ui(a->coeffs + a->length - 1, prime) == 0 || fmpz_fdiv_ui(b->coeffs + b->length - 1, prime) == 0)
      continue;
    flint::ScopedNmodPoly ap(prime), bp(prime), gp(prime);
    fmpz_poly_get_nmod_poly(ap.get(), a);
    fmpz_poly_get_nmod_poly(bp.get(), b);
    nmod_poly_gcd(gp.get(), ap.get(), bp.get());
    if (nmod_poly_degree(gp.get()) == 0) {
      FlintPoly one;
      fmpz_poly_set_ui(raw(one), 1);
      return one;
    }
    break;
  }
  FlintPoly g;
  if (!fmpz_poly_gcd_heuristic(raw(g), a, b)) return int_poly_gcd(p, dp);
  make_primitive(raw(g));
  if (g.leading_coeff().sign() < 0) g = FlintPoly::neg(g);
  return g;
}

// Narrows an isolating interval of the square-free s (leading coefficient
// L > 0) below the width 1/L, or finds the rational root inside it. A budget
// stop answers the refusal and leaves the interval valid but wider.
budget::CheckResult refine_after_isolation(const FlintPoly& s, RootInterval& iv) {
  const fmpz_poly_struct* p = raw(s);
  const Integer L = s.leading_coeff();
  if (L.bit_length() > 128) return {};
  const int slo = sign_homogeneous(p, iv.lo), shi = sign_homogeneous(p, iv.hi);
  if (slo == 0 || shi == 0 || slo == shi) return {};
  const Rational width_target(Integer(1), L);
  Rational lo = iv.lo, hi = iv.hi;
  for (int i = 0; i < 512; ++i) {
    if (hi - lo < width_target) break;
    if (auto stop = budget::poll(); !stop) {
      iv.lo = lo;
      iv.hi = hi;
      return stop;
    }
    Rational m = lo + hi;
    mpq_div_2exp(m.get(), m.get(), 1);
    const int sm = sign_homogeneous(p, m);
    if (sm == 0) {
      iv.lo = m;
      iv.hi = std::move(m);
      return {};
    }
    if (sm == slo) {
      lo = std::move(m);
    } else {
      hi = std::move(m);
    }
  }
  iv.lo = lo;
  iv.hi = hi;
  // Every rational root of s is k/L; try the few k with k/L in [lo, hi]
  // (none or one below the width 1/L; a wider interval left by the halving
  // limit is searched only when it holds at most four such k).
  Rational lL = lo * Rational(L), hL = hi * Rational(L);
  Integer k0, k1;
  mpz_cdiv_q(k0.get(), lL.num_ptr(), lL.den_ptr());
  mpz_fdiv_q(k1.get(), hL.num_ptr(), hL.den_ptr());
  if (k1 < k0 || k1 - k0 > Integer(3)) return {};
  for (Integer k = k0; k <= k1; k += Integer(1)) {
    if (eval_homogeneous(s, k, L).is_zero()) {
      const Rational r(k, L);
      iv.lo = r;
      iv.hi = r;
      return {};
    }
  }
  return {};
}

}  // namespace

std::expected<std::vector<RootInterval>, RealRootError> isolate(const FlintPoly& input) {
  flint::register_thread_cleanup();
  if (input.is_zero()) return std::unexpected(RealRootError(RealRootError::ZeroPolynomial{}));
  std::vector<RootInterval> out;
  if (input.degree() == 0) return out;
  FlintPoly p = input;
  if (p.leading_coeff().sign() < 0) p = FlintPoly::neg(p);

  FlintPoly s = p;
  const FlintPoly dp = FlintPoly::derivative(p);
  if (!dp.is_zero()) {
    const FlintPoly g = square_free_gcd(p, dp);
    if (g.degree() >= 1) {
      s = primitive_part(FlintPoly::div(p, g));
      if (s.leading_coeff().sign() < 0) s = FlintPoly::neg(s);
    }
  }

  FlintPoly s0 = s;
  if (s.coeff_is_zero(0)) {
    out.push_back({Rational(), Rational()});
    fmpz_poly_shift_right(raw(s0), raw(s), 1);
  }
  if (s0.degree() >= 1) {
    auto pos = isolate_positive(s0);
    if (!pos) return std::unexpected(pos.error());
    for (RootInterval& r : *pos) out.push_back(std::move(r));
    auto neg = isolate_positive(reflect(s0));
    if (!neg) return std::unexpected(neg.error());
    for (RootInterval& r : *neg) out.push_back({-r.hi, -r.lo});
    // A stop during the refinement leaves valid but wider intervals; the
    // caller still learns of it.
    for (RootInterval& r : out)
      if (!r.is_point())
        if (auto refined = refine_after_isolation(s0, r); !refined) return std::unexpected(RealRootError(refined.error()));
  }
  std::stable_sort(out.begin(), out.end(), [](const RootInterval& a, const RootInterval& b) { return a.lo < b.lo; });
  return out;
}

std::expected<std::vector<RootInterval>, RealRootError> real_roots(ExprId poly_expr, ExprId var, const ExprPool& pool) {
  auto p = poly::UniPoly::from_expr_rational(poly_expr, var, pool);
  if (p) return isolate(p->poly);
  if (const budget::BudgetError* stop = p.error().budget_refusal()) return std::unexpected(RealRootError(*stop));
  // A negative power of a constant (x/2 is x * 2^-1) still leaves a
  // polynomial with rational coefficients: accept the expression when, as a
  // fraction, its denominator is a constant.
  if (p.error().kind() == poly::ConversionError::Kind::NegativeExponent) {
    std::expected<RatFn, ratfn::QxRefusal> f = ratfn::expr_to_qx_fraction_or_refusal(poly_expr, var, pool);
    if (!f) {
      if (const budget::BudgetError* stop = f.error().budget_refusal()) return std::unexpected(RealRootError(*stop));
    } else {
      qgcd::trim(f->num);
      qgcd::trim(f->den);
      if (f->den.size() == 1) {
        if (f->num.empty()) return std::unexpected(RealRootError(RealRootError::ZeroPolynomial{}));
        return isolate(qgcd::to_flint_cleared(f->num));
      }
    }
  }
  return std::unexpected(RealRootError(RealRootError::NotAPolynomial{p.error()}));
}

ArbBall interval_to_ball(const Rational& lo, const Rational& hi, uint32_t prec) {
  Rational m = lo + hi;
  mpq_div_2exp(m.get(), m.get(), 1);
  const double md = mpq_get_d(m.get());  // truncates toward zero
  if (!std::isfinite(md)) {
    return ArbBall(Float(prec, 0.0), Float(prec, std::numeric_limits<double>::infinity()), prec);
  }
  Rational mq;
  mpq_set_d(mq.get(), md);
  Rational r = std::max(mq - lo, hi - mq);
  double rd = mpq_get_d(r.get());
  Rational rq;
  if (std::isfinite(rd)) {
    mpq_set_d(rq.get(), rd);
    if (rq < r) rd = std::nextafter(rd, std::numeric_limits<double>::infinity());
  }
  if (!(rd > 0)) rd = 0;
  return ArbBall(Float(prec, md), Float(prec, rd), prec);
}

ArbBall refine(const FlintPoly& p, const RootInterval& interval, uint32_t prec) {
  const uint32_t P = std::max<uint32_t>(prec, 53);
  Rational lo = interval.lo, hi = interval.hi;
  if (lo == hi) return interval_to_ball(lo, lo, P);
  const fmpz_poly_struct* q = raw(p);
  const int slo = sign_homogeneous(q, lo), shi = sign_homogeneous(q, hi);
  if (slo == 0) return interval_to_ball(lo, lo, P);
  if (shi == 0) return interval_to_ball(hi, hi, P);
  if (slo == shi) return interval_to_ball(lo, hi, P);
  const uint32_t halvings = P < 2046 ? 2 * P + 4 : 4096;
  Rational target(1, 1);
  mpq_div_2exp(target.get(), target.get(), P);
  for (uint32_t i = 0; i < halvings; ++i) {
    if (hi - lo <= target) break;
    Rational m = lo + hi;
    mpq_div_2exp(m.get(), m.get(), 1);
    const int sm = sign_homogeneous(q, m);
    if (sm == 0) return interval_to_ball(m, m, P);
    if (sm == slo) {
      lo = std::move(m);
    } else {
      hi = std::move(m);
    }
  }
  return interval_to_ball(lo, hi, P);
}

}  // namespace tessaryn::real_roots
