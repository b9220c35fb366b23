// Interval programs: compile an expression once, evaluate it on many boxes.
#include "validated/box_interval.h"

#include <arb_hypgeom.h>
#include <mpfr.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ball/eval.h"
#include "flint/acb/bridge.h"
#include "kernel/id_hash.h"
#include "validated/bounds.h"
#include "validated/stop.h"

namespace tessaryn::bounds {

// The instruction set of a compiled program. It is outside the anonymous
// namespace because IntervalProgram::Impl, a member of a public class, holds it.
enum class IntervalOp : uint8_t {
  Var, Const, Add, Mul, PowInt, Pow,
  Exp, Log, Erf, Erfc, Sqrt, Sin, Cos, Tan, Asin, Acos, Atan, Sinh, Cosh, Tanh, Asinh, Acosh, Atanh, Abs,
  Dilog, LambertW, Digamma, Trigamma
};

struct IntervalIns {
  IntervalOp op;
  uint32_t out;
  std::vector<uint32_t> args;  // operand slots
  long k = 0;                  // the exponent of PowInt, the variable of Var
};

namespace {

using Ins = IntervalIns;
using Op = IntervalOp;

struct OpEntry {
  std::string_view name;
  Op op;
};

// The one-argument functions with an interval rule (the names the Taylor
// evaluator accepts).
constexpr OpEntry kIntervalOps[] = {
    {"exp", Op::Exp},     {"ln", Op::Log},      {"log", Op::Log},     {"erf", Op::Erf},     {"erfc", Op::Erfc},
    {"sqrt", Op::Sqrt},   {"sin", Op::Sin},     {"cos", Op::Cos},     {"tan", Op::Tan},     {"asin", Op::Asin},
    {"acos", Op::Acos},   {"atan", Op::Atan},   {"sinh", Op::Sinh},   {"cosh", Op::Cosh},   {"tanh", Op::Tanh},
    {"asinh", Op::Asinh}, {"acosh", Op::Acosh}, {"atanh", Op::Atanh}, {"abs", Op::Abs},
    {"dilog", Op::Dilog}, {"lambert_w", Op::LambertW}, {"digamma", Op::Digamma}, {"trigamma", Op::Trigamma},
};

bool op_of(std::string_view name, Op& out) noexcept {
  for (const OpEntry& e : kIntervalOps) {
    if (e.name == name) {
      out = e.op;
      return true;
    }
  }
  return false;
}

using MpfrFn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
using ArbFn = void (*)(arb_ptr, arb_srcptr, slong);

bool finite(mpfr_srcptr x) { return mpfr_regular_p(x) || mpfr_zero_p(x); }

}  // namespace

struct IntervalProgram::Impl {
  explicit Impl(uint32_t p) : prec(p), aprec(static_cast<slong>(p) + 8), t0(p), t1(p), t2(p), t3(p), zero(p), pi_lo(p), pi_hi(p), half_pi_lo(p), half_pi_hi(p) {
    memo.reserve(kMemo);
    for (std::size_t i = 0; i < kMemo; ++i) memo.emplace_back(p);
  }

  // The ends of pi and pi/2, for programs that need them. From
  // kApartPrecision bits on pi is a long MPFR call (9 s at 2^24 bits) that
  // polls nothing: it is computed apart there; false on a stop.
  bool set_pi() {
    auto here = [this] {
      mpfr_const_pi(pi_lo.get(), MPFR_RNDD);
      mpfr_const_pi(pi_hi.get(), MPFR_RNDU);
    };
    bool done = false;
    if (prec >= validated::kApartPrecision) {
      std::optional<std::string> text = validated::run_apart([&] {
        here();
        std::string out;
        ball::put_float_text(out, pi_lo);
        out += ' ';
        ball::put_float_text(out, pi_hi);
        return out;
      });
      if (validated::interrupted()) return false;
      const std::size_t space = text ? text->find(' ') : std::string::npos;
      if (space != std::string::npos) {
        auto l = ball::read_float_text(std::string_view(*text).substr(0, space));
        auto h = ball::read_float_text(std::string_view(*text).substr(space + 1));
        if (l && h && mpfr_get_prec(l->get()) == mpfr_get_prec(pi_lo.get()) &&
            mpfr_get_prec(h->get()) == mpfr_get_prec(pi_hi.get())) {
          mpfr_set(pi_lo.get(), l->get(), MPFR_RNDD);
          mpfr_set(pi_hi.get(), h->get(), MPFR_RNDU);
          done = true;
        }
      }
    }
    if (!done) here();
    mpfr_div_2ui(half_pi_lo.get(), pi_lo.get(), 1, MPFR_RNDD);
    mpfr_div_2ui(half_pi_hi.get(), pi_hi.get(), 1, MPFR_RNDU);
    return true;
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Both ends of arb's ball of f at the float x (arb is faster than MPFR's
  // correctly rounded functions at these precisions), the lower rounded
  // down into down, the upper rounded up into up.
  void arb_both(ArbFn f, mpfr_ptr down, mpfr_ptr up, mpfr_srcptr x) {
    arf_set_mpfr(xf.get(), x);
    arb_set_arf(xb.get(), xf.get());
    f(yb.get(), xb.get(), aprec);
    arb_get_lbound_arf(bf.get(), yb.get(), aprec);
    arf_get_mpfr(down, bf.get(), MPFR_RNDD);
    arb_get_ubound_arf(bf.get(), yb.get(), aprec);
    arf_get_mpfr(up, bf.get(), MPFR_RNDU);
  }
  // The ends of f at x from the last kMemo evaluations: the boxes of a
  // search share their ends (a box and its two halves share three), so the
  // same function values are asked for again and again.
  struct Memo {
    explicit Memo(uint32_t p) : x(p), down(p), up(p) {}
    ArbFn f = nullptr;
    Float x, down, up;
  };
  static constexpr std::size_t kMemo = 4;
  // Both ends of f at x into down and up, through the memo where all the
  // floats are at the working precision (the memo keeps them exactly).
  void ends_into(ArbFn f, mpfr_ptr down, mpfr_ptr up, mpfr_srcptr x) {
    const mpfr_prec_t p = static_cast<mpfr_prec_t>(prec);
    if (mpfr_get_prec(x) > p || mpfr_get_prec(down) != p || mpfr_get_prec(up) != p || mpfr_nan_p(x)) {
      arb_both(f, down, up, x);
      return;
    }
    for (const Memo& m : memo) {
      if (m.f == f && mpfr_equal_p(m.x.get(), x)) {
        mpfr_set(down, m.down.get(), MPFR_RNDN);
        mpfr_set(up, m.up.get(), MPFR_RNDN);
        return;
      }
    }
    Memo& m = memo[memo_next];
    memo_next = (memo_next + 1) % kMemo;
    m.f = f;
    mpfr_set(m.x.get(), x, MPFR_RNDN);
    arb_both(f, m.down.get(), m.up.get(), x);
    mpfr_set(down, m.down.get(), MPFR_RNDN);
    mpfr_set(up, m.up.get(), MPFR_RNDN);
  }
  void arb_increasing(ArbFn f, mpfr_ptr l, mpfr_ptr h, mpfr_srcptr al, mpfr_srcptr ah) {
    ends_into(f, l, t3.get(), al);
    ends_into(f, t3.get(), h, ah);
  }
  void arb_decreasing(ArbFn f, mpfr_ptr l, mpfr_ptr h, mpfr_srcptr al, mpfr_srcptr ah) {
    ends_into(f, l, t3.get(), ah);
    ends_into(f, t3.get(), h, al);
  }

  uint32_t prec;
  bool closed = false;
  slong aprec;
  acb::Arf xf, bf;
  acb::Arb xb, yb;
  std::vector<Ins> code;
  std::vector<Float> lo, hi;  // one interval register per slot
  uint32_t result = 0;
  Float t0, t1, t2, t3;
  Float zero;
  Float pi_lo, pi_hi, half_pi_lo, half_pi_hi;
  std::vector<Memo> memo;
  std::size_t memo_next = 0;

  uint32_t new_slot() {
    lo.emplace_back(prec);
    hi.emplace_back(prec);
    return static_cast<uint32_t>(lo.size() - 1);
  }

  // [l, h] := a * b, a and b given by their ends (l, h may alias a's ends):
  // the two end products the signs select, four only when both straddle 0.
  void mul(mpfr_ptr l, mpfr_ptr h, mpfr_srcptr al, mpfr_srcptr ah, mpfr_srcptr bl, mpfr_srcptr bh) {
    const int sa = mpfr_sgn(al) >= 0 ? 1 : (mpfr_sgn(ah) <= 0 ? -1 : 0);
    const int sb = mpfr_sgn(bl) >= 0 ? 1 : (mpfr_sgn(bh) <= 0 ? -1 : 0);
    mpfr_srcptr lx = nullptr, ly = nullptr, hx = nullptr, hy = nullptr;
    if (sa == 1) {
      if (sb == 1) lx = al, ly = bl, hx = ah, hy = bh;
      else if (sb == -1) lx = ah, ly = bl, hx = al, hy = bh;
      else lx = ah, ly = bl, hx = ah, hy = bh;
    } else if (sa == -1) {
      if (sb == 1) lx = al, ly = bh, hx = ah, hy = bl;
      else if (sb == -1) lx = ah, ly = bh, hx = al, hy = bl;
      else lx = al, ly = bh, hx = al, hy = bl;
    } else if (sb == 1) {
      lx = al, ly = bh, hx = ah, hy = bh;
    } else if (sb == -1) {
      lx = ah, ly = bl, hx = al, hy = bl;
    }
    if (lx != nullptr) {
      mpfr_mul(t0.get(), lx, ly, MPFR_RNDD);
      mpfr_mul(t1.get(), hx, hy, MPFR_RNDU);
    } else {
      mpfr_mul(t0.get(), al, bh, MPFR_RNDD);
      mpfr_mul(t2.get(), ah, bl, MPFR_RNDD);
      if (mpfr_less_p(t2.get(), t0.get())) mpfr_swap(t0.get(), t2.get());
      mpfr_mul(t1.get(), al, bl, MPFR_RNDU);
      mpfr_mul(t3.get(), ah, bh, MPFR_RNDU);
      if (mpfr_greater_p(t3.get(), t1.get())) mpfr_swap(t1.get(), t3.get());
    }
    mpfr_swap(l, t0.get());
    mpfr_swap(h, t1.get());
  }

  static void increasing(MpfrFn f, mpfr_ptr l, mpfr_ptr h, mpfr_srcptr al, mpfr_srcptr ah) {
    f(l, al, MPFR_RNDD);
    f(h, ah, MPFR_RNDU);
  }
  static void decreasing(MpfrFn f, mpfr_ptr l, mpfr_ptr h, mpfr_srcptr al, mpfr_srcptr ah) {
    f(l, ah, MPFR_RNDD);
    f(h, al, MPFR_RNDU);
  }

  // critical_range's answer from doubles where they decide it: (a - c)/pi
  // computed in doubles errs by less than (|a| + |c|) 2^-50, so when that
  // value lies farther than 2^-45 (|a| + |c|) from every integer, its
  // ceiling (for al, ch) and floor (for ah, cl) are those of the exact
  // quotient and of MPFR's outward bounds of it, which are far closer to
  // it. False, with nothing decided, when an end is not a moderate number
  // or a quotient lies near an integer.
  static bool critical_range_in_doubles(mpfr_srcptr al, mpfr_srcptr ah, mpfr_srcptr cl, mpfr_srcptr ch, long& k_lo,
                                        long& k_hi) {
    auto moderate = [](mpfr_srcptr v) {
      return mpfr_zero_p(v) || (mpfr_regular_p(v) && mpfr_get_exp(v) < 40 && mpfr_get_exp(v) > -1000);
    };
    if (!moderate(al) || !moderate(ah) || !moderate(cl) || !moderate(ch)) return false;
    constexpr double kPi = 3.141592653589793;
    auto bound = [&](mpfr_srcptr a, mpfr_srcptr c, bool up, long& k) {
      const double ad = mpfr_get_d(a, MPFR_RNDN), cd = mpfr_get_d(c, MPFR_RNDN);
      const double q = (ad - cd) / kPi;
      const double eps = (std::fabs(ad) + std::fabs(cd)) * 0x1p-45 + 0x1p-900;
      const double f = up ? std::floor(q) : std::ceil(q);
      if (std::fabs(q - std::floor(q)) <= eps || std::fabs(std::ceil(q) - q) <= eps) return false;
      k = static_cast<long>(f);
      return true;
    };
    long lo = 0, hi = 0;
    if (!bound(al, ch, false, lo) || !bound(ah, cl, true, hi)) return false;
    k_lo = lo;
    k_hi = hi;
    return true;
  }

  // The integers k that may satisfy c + k*pi in [al, ah], c in [cl, ch]:
  // [k_lo, k_hi] (empty when k_lo > k_hi); false when the ends are too
  // large to tell.
  bool critical_range(mpfr_srcptr al, mpfr_srcptr ah, mpfr_srcptr cl, mpfr_srcptr ch, long& k_lo, long& k_hi) {
    if (critical_range_in_doubles(al, ah, cl, ch, k_lo, k_hi)) return true;
    // Lower bound of (al - c)/pi and upper bound of (ah - c)/pi.
    mpfr_sub(t0.get(), al, ch, MPFR_RNDD);
    mpfr_div(t0.get(), t0.get(), mpfr_sgn(t0.get()) >= 0 ? pi_hi.get() : pi_lo.get(), MPFR_RNDD);
    mpfr_sub(t1.get(), ah, cl, MPFR_RNDU);
    mpfr_div(t1.get(), t1.get(), mpfr_sgn(t1.get()) >= 0 ? pi_lo.get() : pi_hi.get(), MPFR_RNDU);
    mpfr_ceil(t0.get(), t0.get());
    mpfr_floor(t1.get(), t1.get());
    if (!mpfr_fits_slong_p(t0.get(), MPFR_RNDN) || !mpfr_fits_slong_p(t1.get(), MPFR_RNDN)) return false;
    k_lo = mpfr_get_si(t0.get(), MPFR_RNDN);
    k_hi = mpfr_get_si(t1.get(), MPFR_RNDN);
    return true;
  }

  // sin (is_sin) or cos over [al, ah]: the ends' values, widened to +1 or -1
  // where a maximum or minimum may lie inside.
  bool sin_cos(bool is_sin, mpfr_ptr l, mpfr_ptr h, mpfr_srcptr al, mpfr_srcptr ah) {
    mpfr_sub(t0.get(), ah, al, MPFR_RNDD);
    long k_lo = 0, k_hi = -1;
    bool whole = mpfr_cmp_ui(t0.get(), 7) > 0;  // 7 > 2 pi: a full period
    if (!whole) {
      // Extrema of sin at pi/2 + k pi, of cos at k pi; even k is a maximum.
      const bool ok = is_sin ? critical_range(al, ah, half_pi_lo.get(), half_pi_hi.get(), k_lo, k_hi)
                             : critical_range(al, ah, zero.get(), zero.get(), k_lo, k_hi);
      if (!ok) whole = true;
    }
    if (whole || k_hi - k_lo >= 2) {
      mpfr_set_si(l, -1, MPFR_RNDN);
      mpfr_set_si(h, 1, MPFR_RNDN);
      return true;
    }
    const ArbFn f = is_sin ? arb_sin : arb_cos;
    ends_into(f, t0.get(), t2.get(), al);
    ends_into(f, t1.get(), t3.get(), ah);
    mpfr_min(l, t0.get(), t1.get(), MPFR_RNDD);
    mpfr_max(h, t2.get(), t3.get(), MPFR_RNDU);
    if (mpfr_cmp_si(l, -1) < 0) mpfr_set_si(l, -1, MPFR_RNDN);
    if (mpfr_cmp_si(h, 1) > 0) mpfr_set_si(h, 1, MPFR_RNDN);
    for (long k = k_lo; k <= k_hi; ++k) {
      if (k % 2 == 0) mpfr_set_si(h, 1, MPFR_RNDN);
      else mpfr_set_si(l, -1, MPFR_RNDN);
    }
    return true;
  }

  // x^m rounded in direction rnd, the value mpfr_pow_ui gives: the first and
  // second powers (the reciprocal and the square of the common integrands)
  // by one correctly rounded set or square, without pow_ui's own setup.
  static void pow_ui_dir(mpfr_ptr out, mpfr_srcptr x, unsigned long m, mpfr_rnd_t rnd) {
    if (m == 1) mpfr_set(out, x, rnd);
    else if (m == 2) mpfr_sqr(out, x, rnd);
    else mpfr_pow_ui(out, x, m, rnd);
  }

  bool pow_int(mpfr_ptr l, mpfr_ptr h, mpfr_srcptr al, mpfr_srcptr ah, long k) {
    if (k == 0) {
      mpfr_set_ui(l, 1, MPFR_RNDN);
      mpfr_set_ui(h, 1, MPFR_RNDN);
      return true;
    }
    const unsigned long m = k < 0 ? static_cast<unsigned long>(-(k + 1)) + 1 : static_cast<unsigned long>(k);
    if (m % 2 == 1 || mpfr_sgn(al) >= 0) {
      pow_ui_dir(l, al, m, MPFR_RNDD);
      pow_ui_dir(h, ah, m, MPFR_RNDU);
    } else if (mpfr_sgn(ah) <= 0) {
      pow_ui_dir(l, ah, m, MPFR_RNDD);
      pow_ui_dir(h, al, m, MPFR_RNDU);
    } else {
      mpfr_set_zero(l, 1);
      if (mpfr_cmpabs(al, ah) > 0) pow_ui_dir(h, al, m, MPFR_RNDU);
      else pow_ui_dir(h, ah, m, MPFR_RNDU);
    }
    if (k > 0) return true;
    // x^-m = 1 / x^m, defined when x^m keeps away from 0.
    if (mpfr_sgn(l) <= 0 && mpfr_sgn(h) >= 0) return false;
    mpfr_ui_div(t0.get(), 1, h, MPFR_RNDD);
    mpfr_ui_div(t1.get(), 1, l, MPFR_RNDU);
    mpfr_set(l, t0.get(), MPFR_RNDD);
    mpfr_set(h, t1.get(), MPFR_RNDU);
    return true;
  }

  // One instruction; false when its operand leaves the open domain.
  bool step(const Ins& in, const std::vector<BoxEntry>& box) {
    mpfr_ptr l = lo[in.out].get();
    mpfr_ptr h = hi[in.out].get();
    auto al = [&](std::size_t i) -> mpfr_srcptr { return lo[in.args[i]].get(); };
    auto ah = [&](std::size_t i) -> mpfr_srcptr { return hi[in.args[i]].get(); };
    switch (in.op) {
      case Op::Var:
        mpfr_set(l, box[static_cast<std::size_t>(in.k)].lo.get(), MPFR_RNDD);
        mpfr_set(h, box[static_cast<std::size_t>(in.k)].hi.get(), MPFR_RNDU);
        return true;
      case Op::Const:
        return true;
      case Op::Add:
        mpfr_set(l, al(0), MPFR_RNDD);
        mpfr_set(h, ah(0), MPFR_RNDU);
        for (std::size_t i = 1; i < in.args.size(); ++i) {
          mpfr_add(l, l, al(i), MPFR_RNDD);
          mpfr_add(h, h, ah(i), MPFR_RNDU);
        }
        return true;
      case Op::Mul:
        mpfr_set(l, al(0), MPFR_RNDD);
        mpfr_set(h, ah(0), MPFR_RNDU);
        for (std::size_t i = 1; i < in.args.size(); ++i) mul(l, h, l, h, al(i), ah(i));
        return true;
      case Op::PowInt:
        return pow_int(l, h, al(0), ah(0), in.k);
      case Op::Pow:
        // b^e = exp(e log b), b > 0.
        if (mpfr_sgn(al(0)) <= 0) return false;
        arb_increasing(arb_log, l, h, al(0), ah(0));
        mul(l, h, l, h, al(1), ah(1));
        arb_increasing(arb_exp, l, h, l, h);
        return true;
      case Op::Exp: arb_increasing(arb_exp, l, h, al(0), ah(0)); return true;
      case Op::Erf: arb_increasing(arb_hypgeom_erf, l, h, al(0), ah(0)); return true;
      case Op::Erfc: arb_decreasing(arb_hypgeom_erfc, l, h, al(0), ah(0)); return true;
      case Op::Atan: arb_increasing(arb_atan, l, h, al(0), ah(0)); return true;
      case Op::Sinh: arb_increasing(arb_sinh, l, h, al(0), ah(0)); return true;
      case Op::Tanh: arb_increasing(arb_tanh, l, h, al(0), ah(0)); return true;
      case Op::Asinh: arb_increasing(arb_asinh, l, h, al(0), ah(0)); return true;
      case Op::Log:
        if (mpfr_sgn(al(0)) <= 0) return false;
        arb_increasing(arb_log, l, h, al(0), ah(0));
        return true;
      case Op::Sqrt:
        if (closed ? mpfr_sgn(al(0)) < 0 : mpfr_sgn(al(0)) <= 0) return false;
        increasing(mpfr_sqrt, l, h, al(0), ah(0));
        return true;
      case Op::Asin:
      case Op::Acos:
      case Op::Atanh:
        if (closed && in.op != Op::Atanh) {
          if (mpfr_cmp_si(al(0), -1) < 0 || mpfr_cmp_si(ah(0), 1) > 0) return false;
        } else if (mpfr_cmp_si(al(0), -1) <= 0 || mpfr_cmp_si(ah(0), 1) >= 0) {
          return false;
        }
        if (in.op == Op::Acos) decreasing(mpfr_acos, l, h, al(0), ah(0));
        else increasing(in.op == Op::Asin ? mpfr_asin : mpfr_atanh, l, h, al(0), ah(0));
        return true;
      case Op::Acosh:
        if (closed ? mpfr_cmp_si(al(0), 1) < 0 : mpfr_cmp_si(al(0), 1) <= 0) return false;
        increasing(mpfr_acosh, l, h, al(0), ah(0));
        return true;
      case Op::Cosh:
        if (mpfr_sgn(al(0)) >= 0) {
          increasing(mpfr_cosh, l, h, al(0), ah(0));
        } else if (mpfr_sgn(ah(0)) <= 0) {
          decreasing(mpfr_cosh, l, h, al(0), ah(0));
        } else {
          mpfr_set_ui(l, 1, MPFR_RNDN);
          mpfr_cosh(h, mpfr_cmpabs(al(0), ah(0)) > 0 ? al(0) : ah(0), MPFR_RNDU);
        }
        return true;
      case Op::Abs:
        if (mpfr_sgn(al(0)) >= 0) {
          mpfr_set(l, al(0), MPFR_RNDD);
          mpfr_set(h, ah(0), MPFR_RNDU);
        } else if (mpfr_sgn(ah(0)) <= 0) {
          mpfr_neg(l, ah(0), MPFR_RNDD);
          mpfr_neg(h, al(0), MPFR_RNDU);
        } else if (closed) {
          mpfr_set_zero(l, 1);
          mpfr_neg(t0.get(), al(0), MPFR_RNDU);
          mpfr_max(h, t0.get(), ah(0), MPFR_RNDU);
        } else {
          return false;
        }
        return true;
      case Op::Dilog:
        // Increasing on (-inf, 1]; the closed end 1 only for a width x
        // range bound (the Taylor rule refuses it).
        if (closed ? mpfr_cmp_ui(ah(0), 1) > 0 : mpfr_cmp_ui(ah(0), 1) >= 0) return false;
        arb_increasing(arb_hypgeom_dilog, l, h, al(0), ah(0));
        return true;
      case Op::LambertW: {
        // Increasing on [-1/e, inf); the lower end strictly above -1/e.
        const ArbFn w = [](arb_ptr r, arb_srcptr x, slong p) { arb_lambertw(r, x, 0, p); };
        arb_increasing(w, l, h, al(0), ah(0));
        return true;  // a non-finite end (below -1/e) is caught by the caller
      }
      case Op::Digamma:
        if (mpfr_sgn(al(0)) <= 0) return false;
        arb_increasing(arb_digamma, l, h, al(0), ah(0));
        return true;
      case Op::Trigamma: {
        if (mpfr_sgn(al(0)) <= 0) return false;
        const ArbFn psi1 = [](arb_ptr r, arb_srcptr x, slong p) {
          acb::Arb s;
          arb_set_ui(s.get(), 2);
          arb_hurwitz_zeta(r, s.get(), x, p);
        };
        arb_decreasing(psi1, l, h, al(0), ah(0));
        return true;
      }
      case Op::Sin:
      case Op::Cos:
        return sin_cos(in.op == Op::Sin, l, h, al(0), ah(0));
      case Op::Tan: {
        mpfr_sub(t0.get(), ah(0), al(0), MPFR_RNDD);
        if (mpfr_cmp_ui(t0.get(), 4) > 0) return false;  // 4 > pi: a pole inside
        long k_lo = 0, k_hi = -1;
        if (!critical_range(al(0), ah(0), half_pi_lo.get(), half_pi_hi.get(), k_lo, k_hi) || k_lo <= k_hi) {
          return false;
        }
        increasing(mpfr_tan, l, h, al(0), ah(0));
        return true;
      }
    }
    return false;
  }
};

IntervalProgram::IntervalProgram(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
IntervalProgram::IntervalProgram(IntervalProgram&&) noexcept = default;
IntervalProgram& IntervalProgram::operator=(IntervalProgram&&) noexcept = default;
IntervalProgram::~IntervalProgram() = default;

std::optional<IntervalProgram> IntervalProgram::compile(ExprId expr, const ExprPool& pool,
                                                        const std::vector<ExprId>& vars, uint32_t prec,
                                                        bool closed_domains) {
  auto impl = std::make_unique<Impl>(prec);
  impl->closed = closed_domains;
  std::unordered_map<ExprId, uint32_t, ExprIdHash> slot_of;
  std::vector<uint32_t> pi_slots;
  // Post-order over the operands, iteratively.
  std::vector<std::pair<ExprId, bool>> stack{{expr, false}};
  auto is_number = [&](ExprId id) {
    const Kind k = pool.node(id).kind();
    return k == Kind::Integer || k == Kind::Rational || k == Kind::Float;
  };
  auto constant = [&](ExprId id, uint32_t s) -> bool {
    const ExprData& n = pool.node(id);
    mpfr_ptr l = impl->lo[s].get();
    mpfr_ptr h = impl->hi[s].get();
    switch (n.kind()) {
      case Kind::Integer:
        mpfr_set_z(l, n.integer().get(), MPFR_RNDD);
        mpfr_set_z(h, n.integer().get(), MPFR_RNDU);
        break;
      case Kind::Rational:
        mpfr_set_q(l, n.rational().get(), MPFR_RNDD);
        mpfr_set_q(h, n.rational().get(), MPFR_RNDU);
        break;
      case Kind::Float:
        mpfr_set(l, n.flt().get(), MPFR_RNDD);
        mpfr_set(h, n.flt().get(), MPFR_RNDU);
        break;
      default:
        return false;
    }
    return finite(l) && finite(h);
  };
  // Written out: each node gets the next slot once its operands have theirs, so the order is the program's.
  while (!stack.empty()) {
    auto [id, expanded] = stack.back();
    if (slot_of.contains(id)) {
      stack.pop_back();
      continue;
    }
    const ExprData& n = pool.node(id);
    std::vector<ExprId> operands;
    switch (n.kind()) {
      case Kind::Add:
      case Kind::Mul:
        if (n.args().empty()) return std::nullopt;
        operands.assign(n.args().begin(), n.args().end());
        break;
      case Kind::Pow:
        operands.push_back(n.base());
        if (!is_number(n.exp()) || pool.node(n.exp()).kind() != Kind::Integer) operands.push_back(n.exp());
        break;
      case Kind::Func:
        if (n.args().size() != 1) return std::nullopt;
        operands.push_back(n.args()[0]);
        break;
      default:
        break;
    }
    if (!expanded) {
      stack.back().second = true;
      for (auto it = operands.rbegin(); it != operands.rend(); ++it) {
        if (!slot_of.contains(*it)) stack.push_back({*it, false});
      }
      continue;
    }
    stack.pop_back();
    const uint32_t s = impl->new_slot();
    Ins in{Op::Const, s, {}, 0};
    for (ExprId o : operands) in.args.push_back(slot_of.at(o));
    switch (n.kind()) {
      case Kind::Symbol: {
        bool found = false;
        for (std::size_t i = 0; i < vars.size(); ++i) {
          if (vars[i] == id) {
            in.op = Op::Var;
            in.k = static_cast<long>(i);
            found = true;
            break;
          }
        }
        if (!found) {
          if (n.name() != kPiName) return std::nullopt;
          pi_slots.push_back(s);  // set once pi is known
        }
        break;
      }
      case Kind::Integer:
      case Kind::Rational:
      case Kind::Float:
        if (!constant(id, s)) return std::nullopt;
        break;
      case Kind::Add: in.op = Op::Add; break;
      case Kind::Mul: in.op = Op::Mul; break;
      case Kind::Pow: {
        const ExprData& e = pool.node(n.exp());
        if (e.kind() == Kind::Integer) {
          if (!e.integer().fits_i64()) return std::nullopt;
          in.op = Op::PowInt;
          in.k = static_cast<long>(e.integer().to_i64());
        } else {
          in.op = Op::Pow;
        }
        break;
      }
      case Kind::Func:
        if (!op_of(n.name(), in.op)) return std::nullopt;
        break;
      default:
        return std::nullopt;
    }
    if (in.op != Op::Const) impl->code.push_back(std::move(in));
    slot_of.emplace(id, s);
  }
  impl->result = slot_of.at(expr);
  bool needs_pi = !pi_slots.empty();
  for (const Ins& in : impl->code) needs_pi = needs_pi || in.op == Op::Sin || in.op == Op::Cos || in.op == Op::Tan;
  if (needs_pi) {
    if (!impl->set_pi()) return std::nullopt;  // stopped: no program
    for (uint32_t s : pi_slots) {
      mpfr_set(impl->lo[s].get(), impl->pi_lo.get(), MPFR_RNDD);
      mpfr_set(impl->hi[s].get(), impl->pi_hi.get(), MPFR_RNDU);
    }
  }
  return IntervalProgram(std::move(impl));
}

// The program run over the box on this thread; false when an operation
// left its domain or a bound is not finite, else the result's registers
// hold the enclosure.
bool IntervalProgram::run(const std::vector<BoxEntry>& box) {
  Impl& m = *impl_;
  for (const Ins& in : m.code) {
    if (!m.step(in, box) || !finite(m.lo[in.out].get()) || !finite(m.hi[in.out].get())) return false;
  }
  const Float& l = m.lo[m.result];
  const Float& h = m.hi[m.result];
  return finite(l.get()) && finite(h.get()) && !mpfr_greater_p(l.get(), h.get());
}

// At high precision one operation of the program is a long arb call that
// polls nothing, so the program runs apart (validated::run_apart) and
// hands its ends back as text; a stop gives no enclosure.
bool IntervalProgram::eval_ends(const std::vector<BoxEntry>& box, Float& lo, Float& hi) {
  Impl& m = *impl_;
  if (m.prec >= validated::kApartPrecision) {
    std::optional<std::string> text = validated::run_apart([&] {
      if (!run(box)) return std::string("-");
      std::string out;
      ball::put_float_text(out, m.lo[m.result]);
      out += ' ';
      ball::put_float_text(out, m.hi[m.result]);
      return out;
    });
    if (validated::interrupted()) return false;
    if (text) {
      if (*text == "-") return false;
      const std::size_t space = text->find(' ');
      if (space != std::string::npos) {
        auto l = ball::read_float_text(std::string_view(*text).substr(0, space));
        auto h = ball::read_float_text(std::string_view(*text).substr(space + 1));
        if (l && h) {
          mpfr_set_prec(lo.get(), m.prec);
          mpfr_set_prec(hi.get(), m.prec);
          mpfr_set(lo.get(), l->get(), MPFR_RNDD);
          mpfr_set(hi.get(), h->get(), MPFR_RNDU);
          return true;
        }
      }
    }
  }
  if (!run(box)) return false;
  mpfr_set_prec(lo.get(), m.prec);
  mpfr_set_prec(hi.get(), m.prec);
  mpfr_set(lo.get(), m.lo[m.result].get(), MPFR_RNDD);
  mpfr_set(hi.get(), m.hi[m.result].get(), MPFR_RNDU);
  return true;
}

std::optional<ArbBall> IntervalProgram::eval(const std::vector<BoxEntry>& box) {
  Impl& m = *impl_;
  if (m.prec >= validated::kApartPrecision) {
    std::optional<std::string> text = validated::run_apart([&] {
      if (!run(box)) return ball::ball_text(std::nullopt);
      return ball::ball_text(ArbBall::from_interval(m.lo[m.result], m.hi[m.result], m.prec));
    });
    if (validated::interrupted()) return std::nullopt;
    if (text) {
      if (auto b = ball::read_ball_text(*text)) return std::move(*b);
    }
  }
  if (!run(box)) return std::nullopt;
  return ArbBall::from_interval(m.lo[m.result], m.hi[m.result], m.prec);
}

std::vector<std::string_view> interval_function_names() {
  std::vector<std::string_view> names;
  for (const OpEntry& e : kIntervalOps) names.push_back(e.name);
  return names;
}

}  // namespace tessaryn::bounds
