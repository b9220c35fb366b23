/*
 * Finds integer vectors by walking a triangular form from the last coordinate down: fixing x_i
 * uses up part of the remaining bound and shifts the centres of the levels below, and level 0
 * hands over each complete vector. short_vectors and theta_counts scale the factors to integers in
 * IntegerSearch, then run a 64-bit copy from WordSearch::make, or the big-integer search when make
 * declines. closest works in rationals through RationalSearch and level_interval, while babai
 * rounds once per level without searching. The searches share the EnumerationContext: a run resets
 * its counter and stop at the start, but work carries over.
 */
#include "lattice/enumerate.h"

#include <gmp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "budget/budget.h"
#include "lattice/quadform.h"

namespace tessaryn::enumerate {

namespace {

constexpr uint64_t kPollMask = (uint64_t{1} << 16) - 1;

// Counts one node; false when the count passes the node budget or the
// thread's budget stops the run, its refusal then kept in ctx.stop (polled
// every 2^16 nodes, charging a step per
// 2^14 word operations since the last poll: a node is about `rank` of them,
// as are the updates of the centres below it, and a vector handed over is
// counted by the collector).
bool count_node(EnumerationContext& ctx) {
  ++ctx.counter;
  // This exit leaves ctx.stop empty, which is how `ended` tells an exhausted node budget from a
  // refusal by the thread's budget.
  if (ctx.counter > ctx.budget) return false;
  ctx.work += ctx.rank;
  if ((ctx.counter & kPollMask) == 0) {
    // At rank 24, 2^16 nodes add 1572864 to work, and the shift by 14 charges 96 steps.
    auto r = budget::poll(std::max<uint64_t>(1, ctx.work >> 14));
    ctx.work = 0;
    if (!r) {
      ctx.stop = r.error();
      return false;
    }
  }
  return true;
}

// The error of a run that count_node ended: the budget's stop, or
// EnumerationBudget when the node count passed the node budget.
std::unexpected<LatticeGeometryError> ended(const EnumerationContext& ctx) {
  if (ctx.stop) return std::unexpected(LatticeGeometryError(*ctx.stop));
  return std::unexpected(LatticeGeometryError(LatticeGeometryError::EnumerationBudget{ctx.budget}));
}

// The search without a target on integers. With e_k the common denominator
// of column k of L, l_ik = e_k L_ik and C_k = sum_{i>k} l_ik x_i, the level-k
// term is D_k (x_k + C_k / e_k)^2 = (W_k / S) (e_k x_k + C_k)^2, where S is
// the common denominator of all D_k / e_k^2 and of the bound; norms are
// carried multiplied by S.
class IntegerSearch {
 public:
  // Example: D = (2, 3/2) with L_10 = -1/2 gives e = (2, 1) and l_10 = -1. The quotients D_k /
  // e_k^2 are 1/2 and 3/2, so S = 2 and W = (1, 3). A bound of 2 becomes 4, and the search runs on
  // 2 Q(x) = (2 x_0 - x_1)^2 + 3 x_1^2.
  IntegerSearch(EnumerationContext& ctx, const Rational& bound) : ctx_(ctx), n_(ctx.rank) {
    e_.resize(n_);
    l_.assign(n_, std::vector<Integer>(n_));
    W_.resize(n_);
    C_.resize(n_);
    x_.resize(n_);
    rem_.resize(n_);
    part_.resize(n_);
    for (std::size_t k = 0; k < n_; ++k) {
      Integer e(1);
      for (std::size_t i = k + 1; i < n_; ++i) mpz_lcm(e.get(), e.get(), ctx.L[i][k].den_ptr());
      e_[k] = e;
      for (std::size_t i = k + 1; i < n_; ++i) {
        // mpz_divexact needs a division without remainder, which holds as e is a multiple of each
        // denominator in the column. Entries 1/2 and 1/3 give e = 6 and l = 3 and 2.
        mpz_divexact(l_[i][k].get(), e.get(), ctx.L[i][k].den_ptr());
        mpz_mul(l_[i][k].get(), l_[i][k].get(), ctx.L[i][k].num_ptr());
      }
    }
    std::vector<Rational> w(n_);
    // Starting from the bound's denominator makes S times the bound an integer too, so the
    // comparisons in level stay exact.
    mpz_set(S_.get(), bound.den_ptr());
    for (std::size_t k = 0; k < n_; ++k) {
      Rational e2;
      mpz_mul(mpq_numref(e2.get()), e_[k].get(), e_[k].get());
      mpq_div(w[k].get(), ctx.D_ranges[k].get(), e2.get());
      mpz_lcm(S_.get(), S_.get(), w[k].den_ptr());
    }
    for (std::size_t k = 0; k < n_; ++k) {
      mpz_divexact(W_[k].get(), S_.get(), w[k].den_ptr());
      mpz_mul(W_[k].get(), W_[k].get(), w[k].num_ptr());
    }
    mpz_divexact(bound_.get(), S_.get(), bound.den_ptr());
    mpz_mul(bound_.get(), bound_.get(), bound.num_ptr());
  }

  const Integer& scale() const noexcept { return S_; }
  const std::vector<Integer>& e() const noexcept { return e_; }
  const std::vector<std::vector<Integer>>& l() const noexcept { return l_; }
  const std::vector<Integer>& W() const noexcept { return W_; }
  const Integer& bound() const noexcept { return bound_; }

  // Runs the search, handing (norm times S, x) to `sink`.
  template <class Sink>
  Outcome run(bool symmetric, Sink& sink) {
    // The node budget applies to each run separately, and clearing stop keeps a refusal from an
    // earlier run out of this run's error.
    ctx_.counter = 0;
    ctx_.stop.reset();
    Integer zero;
    if (!level(n_ - 1, bound_, zero, symmetric, sink)) return ended(ctx_);
    return {};
  }

 private:
  // R is what is left of the scaled bound and P what the higher levels have used, so R + P stays
  // equal to the scaled bound. f is true while all higher coordinates are zero. On entry C_[i]
  // already includes every fixed coordinate above i. Returns false only when count_node ended the
  // run.
  template <class Sink>
  bool level(std::size_t i, const Integer& R, const Integer& P, bool f, Sink& sink) {
    if (!count_node(ctx_)) return false;
    // |e_i x + C_i| <= s with s = isqrt(floor(R / W_i)).
    Integer s, lo, hi, t, q;
    // With e = (2, 1), W = (1, 3), l_10 = -1 and R = 4, level 1 gets s = isqrt(1) = 1 and the
    // range -1..1. Taking x_1 = 1 leaves R = 1 and C_0 = -1, so level 0 gets s = 1 and the range
    // 0..1.
    mpz_fdiv_q(s.get(), R.get(), W_[i].get());
    mpz_sqrt(s.get(), s.get());
    mpz_neg(lo.get(), s.get());
    mpz_sub(lo.get(), lo.get(), C_[i].get());
    mpz_cdiv_q(lo.get(), lo.get(), e_[i].get());
    mpz_sub(hi.get(), s.get(), C_[i].get());
    mpz_fdiv_q(hi.get(), hi.get(), e_[i].get());
    // With only zeros above, x and -x are both in range, so the negative half is cut. Once a
    // higher coordinate is positive, f is false and negative values below it are needed again.
    if (f && lo.sign() < 0) mpz_set_ui(lo.get(), 0);
    // Returning here needs no undo, since neither the centres nor x_[i] has been touched yet.
    if (lo > hi) return true;
    // The centres below are set for x_i = lo once; each later step of x_i by one then costs only
    // an addition per centre, and t likewise moves by e_i.
    for (std::size_t j = 0; j < i; ++j) mpz_addmul(C_[j].get(), l_[i][j].get(), lo.get());
    mpz_mul(t.get(), e_[i].get(), lo.get());
    mpz_add(t.get(), t.get(), C_[i].get());
    mpz_set(x_[i].get(), lo.get());
    bool ok = true;
    for (;;) {
      mpz_mul(q.get(), t.get(), t.get());
      mpz_mul(q.get(), q.get(), W_[i].get());
      if (mpz_cmp(q.get(), R.get()) <= 0) {
        // part_ and rem_ have one slot per level. The level below receives references to these
        // slots and writes only to lower ones, so the values stay intact during the recursion.
        mpz_add(part_[i].get(), P.get(), q.get());
        if (i == 0) {
          sink(part_[0], x_);
        } else {
          mpz_sub(rem_[i].get(), R.get(), q.get());
          if (!level(i - 1, rem_[i], part_[i], f && x_[i].is_zero(), sink)) {
            ok = false;
            break;
          }
        }
      }
      if (mpz_cmp(x_[i].get(), hi.get()) >= 0) break;
      mpz_add_ui(x_[i].get(), x_[i].get(), 1);
      mpz_add(t.get(), t.get(), e_[i].get());
      for (std::size_t j = 0; j < i; ++j) mpz_add(C_[j].get(), C_[j].get(), l_[i][j].get());
    }
    // A stopped run leaves the centres and coordinates half updated, so the object must not be run
    // again after a failure.
    if (!ok) return false;
    // x_[i] now equals hi, so this removes the whole contribution of level i. The caller's next
    // step relies on finding the centres as it left them.
    for (std::size_t j = 0; j < i; ++j) mpz_submul(C_[j].get(), l_[i][j].get(), x_[i].get());
    mpz_set_ui(x_[i].get(), 0);
    return true;
  }

  EnumerationContext& ctx_;
  std::size_t n_;
  std::vector<Integer> e_;
  std::vector<std::vector<Integer>> l_;
  std::vector<Integer> W_;
  Integer S_, bound_;
  std::vector<Integer> C_, x_, rem_, part_;
};

// The same search on machine words, for the (usual) case where every value
// it can meet provably fits: the bound times S below 2^62, and the centres
// and coordinates, bounded level by level from the top, below 2^60. Visits,
// counts and hands over exactly what IntegerSearch would.
class WordSearch {
 public:
  using i128 = __int128;

  // Nothing when a value might not fit.
  static std::optional<WordSearch> make(EnumerationContext& ctx, const IntegerSearch& big) {
    const std::size_t n = ctx.rank;
    constexpr double kLimit = 1152921504606846976.0;  // 2^60
    if (!big.bound().fits_i64() || big.bound().to_i64() >= (int64_t{1} << 62)) return std::nullopt;
    WordSearch w(ctx);
    w.R_ = big.bound().to_i64();
    w.e_.resize(n);
    w.W_.resize(n);
    w.l_.assign(n, std::vector<int64_t>(n));
    for (std::size_t k = 0; k < n; ++k) {
      // W_k is a divisor in level and under the square root below, so it has to be positive.
      if (!big.e()[k].fits_i64() || !big.W()[k].fits_i64() || big.W()[k].sign() <= 0) return std::nullopt;
      w.e_[k] = big.e()[k].to_i64();
      w.W_[k] = big.W()[k].to_i64();
      for (std::size_t i = k + 1; i < n; ++i) {
        if (!big.l()[i][k].fits_i64()) return std::nullopt;
        w.l_[i][k] = big.l()[i][k].to_i64();
      }
    }
    // |t_k| <= s_k = sqrt(R / W_k); |x_k| <= (s_k + |C_k|) / e_k; |C_k| <=
    // sum_{i>k} |l_ik| X_i.
    std::vector<double> X(n, 0.0);
    for (std::size_t k = n; k-- > 0;) {
      double C = 0;
      for (std::size_t i = k + 1; i < n; ++i) C += std::fabs(static_cast<double>(w.l_[i][k])) * X[i];
      // The extra 2 here and in X[k] leaves room for the rounding of the double arithmetic, so
      // that the estimates err on the large side.
      const double sk = std::sqrt(static_cast<double>(w.R_) / static_cast<double>(w.W_[k])) + 2;
      X[k] = (sk + C) / static_cast<double>(w.e_[k]) + 2;
      // Written as negated comparisons so that a NaN or an infinity from the estimate also
      // declines the word search.
      if (!(C < kLimit) || !(X[k] < kLimit) || !(X[k] * static_cast<double>(w.e_[k]) < kLimit)) return std::nullopt;
    }
    w.C_.assign(n, 0);
    w.x_.assign(n, 0);
    return w;
  }

  template <class Sink>
  Outcome run(bool symmetric, Sink& sink) {
    ctx_.counter = 0;
    ctx_.stop.reset();
    if (!level(ctx_.rank - 1, R_, 0, symmetric, sink)) return ended(ctx_);
    return {};
  }

 private:
  explicit WordSearch(EnumerationContext& ctx) : ctx_(ctx) {}

  // The double square root can be off by rounding once v exceeds 2^53, so the two loops correct it
  // to the exact floor. The squares are taken in 128 bits to avoid overflow.
  static int64_t isqrt(int64_t v) {
    int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
    while (r > 0 && static_cast<i128>(r) * r > v) --r;
    while (static_cast<i128>(r + 1) * (r + 1) <= v) ++r;
    return r;
  }
  // C++ division truncates toward zero, so a negative inexact quotient is lowered by one: -7 / 2
  // gives -3, and floor_div gives -4. ceil_div(-7, 2) negates floor_div(7, 2) = 3 and gives -3.
  static int64_t floor_div(int64_t a, int64_t b) {  // b > 0
    int64_t q = a / b;
    if ((a % b != 0) && (a < 0)) --q;
    return q;
  }
  static int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }

  template <class Sink>
  bool level(std::size_t i, int64_t R, int64_t P, bool f, Sink& sink) {
    if (!count_node(ctx_)) return false;
    const int64_t s = isqrt(R / W_[i]);
    int64_t lo = ceil_div(-s - C_[i], e_[i]);
    const int64_t hi = floor_div(s - C_[i], e_[i]);
    if (f && lo < 0) lo = 0;
    if (lo > hi) return true;
    const int64_t* li = l_[i].data();
    for (std::size_t j = 0; j < i; ++j) C_[j] += li[j] * lo;
    int64_t t = e_[i] * lo + C_[i];
    for (int64_t v = lo;; ++v) {
      x_[i] = v;
      // The product is formed in 128 bits and narrowed only after q <= R, hence below 2^62. P + qq
      // cannot overflow either, as it never exceeds the scaled bound.
      const i128 q = static_cast<i128>(W_[i]) * (static_cast<i128>(t) * t);
      if (q <= R) {
        const int64_t qq = static_cast<int64_t>(q);
        if (i == 0) {
          sink(P + qq, x_);
        } else if (!level(i - 1, R - qq, P + qq, f && v == 0, sink)) {
          return false;
        }
      }
      if (v >= hi) break;
      t += e_[i];
      for (std::size_t j = 0; j < i; ++j) C_[j] += li[j];
    }
    // v ended at hi, so the centres carry exactly li[j] * hi from this level.
    for (std::size_t j = 0; j < i; ++j) C_[j] -= li[j] * hi;
    x_[i] = 0;
    return true;
  }

  EnumerationContext& ctx_;
  int64_t R_ = 0;
  std::vector<int64_t> e_, W_, C_, x_;
  std::vector<std::vector<int64_t>> l_;
};

// Called only for a vector that take decides to store, which keeps big-integer allocation out of
// the common path.
Coeffs to_coeffs(const std::vector<int64_t>& x) {
  Coeffs c;
  c.reserve(x.size());
  for (int64_t v : x) c.emplace_back(static_cast<long>(v));
  return c;
}

// The search with a target, in rationals as it stands: centres c_k = -y_k +
// sum_{i>k} L_ik (x_i - y_i).
class RationalSearch {
 public:
  RationalSearch(EnumerationContext& ctx, const std::vector<Rational>& target)
      : ctx_(ctx), n_(ctx.rank), y_(target), c_(ctx.rank), x_(ctx.rank) {
    for (std::size_t k = 0; k < n_; ++k) c_[k] = -y_[k];
  }
  Outcome run(const Rational& R, bool symmetric, ClosestCollector& out) {
    ctx_.counter = 0;
    ctx_.stop.reset();
    if (!level(n_ - 1, R, Rational(), symmetric, out)) return ended(ctx_);
    return {};
  }

 private:
  // Unlike the integer searches, this applies the full shift L_ij (v - y_i) before each descent
  // and removes it afterwards. Rational arithmetic is exact, so the centres return to their former
  // values without drift.
  bool level(std::size_t i, const Rational& R, const Rational& P, bool f, ClosestCollector& out) {
    if (!count_node(ctx_)) return false;
    auto [lo, hi] = level_interval(ctx_.D_ranges[i], c_[i], R);
    if (f && lo.sign() < 0) lo = Integer();
    Rational t, q, d, u;
    for (Integer v = lo; v <= hi; v += Integer(1)) {
      mpq_set_z(t.get(), v.get());
      t += c_[i];
      q = ctx_.D[i] * t * t;
      // The interval comes from D_ranges but q from D; this test keeps R - q non-negative for the
      // level below.
      if (q > R) continue;
      x_[i] = v;
      if (i == 0) {
        Rational T = P + q;
        // The strict comparison keeps the first vector found among equally close ones, and a
        // distance already in the collector is replaced only by a smaller one.
        if (!out.distance || T < *out.distance) {
          out.best = x_;
          out.distance = std::move(T);
        }
        continue;
      }
      mpq_set_z(d.get(), v.get());
      d -= y_[i];
      for (std::size_t j = 0; j < i; ++j) {
        mpq_mul(u.get(), ctx_.L[i][j].get(), d.get());
        c_[j] += u;
      }
      const bool ok = level(i - 1, R - q, P + q, f && v.is_zero(), out);
      if (!ok) return false;
      for (std::size_t j = 0; j < i; ++j) {
        mpq_mul(u.get(), ctx_.L[i][j].get(), d.get());
        c_[j] -= u;
      }
    }
    x_[i] = Integer();
    return true;
  }

  EnumerationContext& ctx_;
  std::size_t n_;
  std::vector<Rational> y_, c_;
  std::vector<Integer> x_;
};

}  // namespace

// With c = c_n / c_d the condition becomes (c_d x + c_n)^2 <= R c_d^2 / D. The left side is an
// integer, so flooring the right side loses nothing. For D = 2, c = 1/2, R = 5: s = isqrt(10) = 3,
// giving x from -2 to 1. D must be positive. When no integer fits, lo comes out above hi.
std::pair<Integer, Integer> level_interval(const Rational& D, const Rational& c, const Rational& R) {
  if (R.sign() < 0) return {Integer(1), Integer(0)};
  // t = floor(r_n v_d c_d^2 / (r_d v_n)), s = isqrt(t).
  Integer num, den, s, lo, hi;
  mpz_mul(num.get(), c.den_ptr(), c.den_ptr());
  mpz_mul(num.get(), num.get(), R.num_ptr());
  mpz_mul(num.get(), num.get(), D.den_ptr());
  mpz_mul(den.get(), R.den_ptr(), D.num_ptr());
  mpz_fdiv_q(s.get(), num.get(), den.get());
  mpz_sqrt(s.get(), s.get());
  mpz_neg(lo.get(), s.get());
  mpz_sub(lo.get(), lo.get(), c.num_ptr());
  mpz_cdiv_q(lo.get(), lo.get(), c.den_ptr());
  mpz_sub(hi.get(), s.get(), c.num_ptr());
  mpz_fdiv_q(hi.get(), hi.get(), c.den_ptr());
  return {std::move(lo), std::move(hi)};
}

Outcome short_vectors(EnumerationContext& ctx, const Rational& bound, bool symmetric, ShortVectorCollector& out) {
  // Rank 0 must leave here, because the searches start at level rank - 1, which would wrap around.
  // The collector is left as it was.
  if (ctx.rank == 0 || bound.sign() < 0) return {};
  IntegerSearch search(ctx, bound);
  // A best norm found before this run competes with the new ones.
  std::optional<Integer> best;
  if (out.best) {
    Integer b;
    // Exact only if the earlier best came from the same L and D: the denominator of such a norm
    // divides the common denominator of the D_k / e_k^2, and so S.
    mpz_divexact(b.get(), search.scale().get(), out.best->den_ptr());
    mpz_mul(b.get(), b.get(), out.best->num_ptr());
    best = std::move(b);
  }
  // Takes the coefficients as a callable, so a vector is built only when it is stored. The zero
  // vector is skipped, a shorter vector restarts count and kept, and an equal norm adds to them,
  // also to those of an earlier run.
  auto take = [&](const Integer& T, auto&& coeffs) {
    if (T.is_zero()) return;
    if (!best || T < *best) {
      best = T;
      out.count = 1;
      out.best_vector = coeffs();
      if (out.keep_all) {
        out.kept.clear();
        out.kept.push_back(out.best_vector);
      }
    } else if (T == *best) {
      ++out.count;
      if (out.keep_all) {
        out.kept.push_back(coeffs());
        // A kept vector is `rank` big integers made.
        ctx.work += 8 * ctx.rank;
      }
    }
  };
  Outcome r;
  if (auto word = WordSearch::make(ctx, search)) {
    std::optional<int64_t> wbest;
    // A best too large for 64 bits leaves wbest empty; any T from the word search is then smaller
    // and is accepted by take.
    if (best && best->fits_i64()) wbest = best->to_i64();
    auto sink = [&](int64_t T, const std::vector<int64_t>& x) {
      if (T == 0 || (wbest && T > *wbest)) return;
      wbest = T;
      take(Integer(static_cast<long>(T)), [&] { return to_coeffs(x); });
    };
    r = word->run(symmetric, sink);
  } else {
    auto sink = [&](const Integer& T, const std::vector<Integer>& x) { take(T, [&] { return x; }); };
    r = search.run(symmetric, sink);
  }
  // Written back even when the run was stopped, so the collector then holds the best of the part
  // searched.
  if (best) out.best = Rational(*best, search.scale());
  return r;
}

// A norm that is no valid index sets out.detail without ending the run, so a caller has to check
// detail as well as the Outcome. The zero vector counts at index 0. With D = (2, 3/2), L_10 =
// -1/2, bound 2 and symmetric set, counts[0] gains 1 and counts[2] gains 3, one for each pair.
Outcome theta_counts(EnumerationContext& ctx, const Rational& bound, bool symmetric, ThetaCollector& out) {
  if (ctx.rank == 0 || bound.sign() < 0) return {};
  IntegerSearch search(ctx, bound);
  const Integer& S = search.scale();
  const char* kDetail = "an enumerated norm was not an integer in 0..=max_norm, despite an integral Gram matrix";
  // make does not check S itself, and a bound below 1 can fit in a word when S does not.
  if (auto word = WordSearch::make(ctx, search); word && S.fits_i64()) {
    const int64_t s = S.to_i64();
    std::vector<uint64_t> counts(out.counts.size(), 0);
    auto sink = [&](int64_t T, const std::vector<int64_t>&) {
      if (T >= 0 && T % s == 0 && static_cast<uint64_t>(T / s) < counts.size()) {
        ++counts[static_cast<std::size_t>(T / s)];
      } else if (!out.detail) {
        out.detail = kDetail;
      }
    };
    Outcome r = word->run(symmetric, sink);
    for (std::size_t k = 0; k < counts.size(); ++k)
      if (counts[k] != 0) out.counts[k] += Integer(static_cast<unsigned long>(counts[k]));
    return r;
  }
  Integer qt, rt;
  auto sink = [&](const Integer& T, const std::vector<Integer>&) {
    mpz_fdiv_qr(qt.get(), rt.get(), T.get(), S.get());
    if (rt.is_zero() && qt.sign() >= 0 && qt.fits_u64() && qt.to_u64() < out.counts.size()) {
      out.counts[qt.to_u64()] += Integer(1);
    } else if (!out.detail) {
      out.detail = kDetail;
    }
  };
  return search.run(symmetric, sink);
}

// symmetric suits a target for which x and -x are equally far, such as zero; for others it would
// drop candidates.
Outcome closest(EnumerationContext& ctx, const Rational& bound, const std::vector<Rational>& target, bool symmetric,
                ClosestCollector& out) {
  if (ctx.rank == 0 || bound.sign() < 0) return {};
  RationalSearch search(ctx, target);
  return search.run(bound, symmetric, out);
}

// Each coordinate is rounded against a centre that already includes the rounding errors above it.
// With L_10 = -1/2 and target (0.4, 0.6), x_1 = 1 moves c_0 from -0.4 to -0.6, so x_0 becomes 1,
// although 0.4 alone would round to 0. The distance belongs to an actual vector, so as a bound for
// closest it admits at least that one.
std::pair<Coeffs, Rational> babai(const EnumerationContext& ctx, const std::vector<Rational>& target) {
  const std::size_t n = ctx.rank;
  Coeffs x(n);
  std::vector<Rational> c(n);
  for (std::size_t j = 0; j < n; ++j) c[j] = -target[j];
  Rational d, u;
  for (std::size_t i = n; i-- > 0;) {
    x[i] = quadform::round_half_up(-c[i]);
    mpq_set_z(d.get(), x[i].get());
    d -= target[i];
    for (std::size_t j = 0; j < i; ++j) {
      mpq_mul(u.get(), ctx.L[i][j].get(), d.get());
      c[j] += u;
    }
  }
  Rational dist;
  for (std::size_t i = 0; i < n; ++i) {
    Rational s;
    mpq_set_z(s.get(), x[i].get());
    s -= target[i];
    for (std::size_t k = i + 1; k < n; ++k) {
      mpq_set_z(d.get(), x[k].get());
      d -= target[k];
      s += ctx.L[k][i] * d;
    }
    dist += ctx.D[i] * s * s;
  }
  return {std::move(x), std::move(dist)};
}

}  // namespace tessaryn::enumerate
