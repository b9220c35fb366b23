/*
 * Answers questions of sign, realness and satisfiability about expressions under the assumptions
 * in force on the calling thread. Predicates sit in a per-thread stack of frames; a push, pop or
 * adoption swaps in another immutable list, so a view taken earlier stays as it was. A query
 * builds an Analysis from that view and the caller's facts, and its sign and realness rules
 * recurse through the expression and call each other. An unknown sign, or false for realness,
 * means only that no proof was found. Contradiction tests instead turn predicates into atoms and
 * one range per subject, and admissibility tests evaluate predicates numerically.
 */
#include "simplify/assumptions.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/panic.h"
#include "eval/evaluate.h"
#include "kernel/id_hash.h"
#include "kernel/walk.h"
#include "simplify/engine.h"
#include "simplify/rules.h"

namespace tessaryn::assumptions {

namespace {

// --- the per-thread stack ---------------------------------------------------------

const StackView& empty_view() {
  static const StackView empty = std::make_shared<const FrameList>();
  return empty;
}

enum class State : uint8_t { Unused, Alive, Destroyed };
// Outlives the stack object: it is constant-initialised and has no destructor, so it can still be
// read while the thread tears down, after `~ThreadStack` has set it to Destroyed.
thread_local constinit State t_state = State::Unused;

struct ThreadStack {
  StackView view = empty_view();
  ThreadStack() { t_state = State::Alive; }
  ~ThreadStack() { t_state = State::Destroyed; }
};

ThreadStack& thread_stack() {
  // The test must come before the `thread_local` below is used, since touching that object after
  // its destructor ran is undefined behaviour; a late destructor that still asks for the stack
  // ends in the panic.
  if (t_state == State::Destroyed) panic("the assumption stack was accessed during thread teardown");
  thread_local ThreadStack stack;
  return stack;
}

// --- numbers ---------------------------------------------------------------------

// The exact value of an Integer or Rational node.
std::optional<Rational> exact_number(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (n.kind() == Kind::Integer) return Rational(n.integer());
  if (n.kind() == Kind::Rational) return n.rational();
  return std::nullopt;
}

// The exact value of an Integer or Rational node, or of a power of one to an
// integer exponent of at most 64 in size (2^-1, which products keep).
std::optional<Rational> exact_factor(const ExprPool& pool, ExprId id) {
  if (auto q = exact_number(pool, id)) return q;
  const ExprData& n = pool.node(id);
  if (n.kind() != Kind::Pow) return std::nullopt;
  auto b = exact_number(pool, n.base());
  const ExprData& e = pool.node(n.exp());
  if (!b || e.kind() != Kind::Integer || !e.integer().fits_i64()) return std::nullopt;
  const int64_t k = e.integer().to_i64();
  // The size limit keeps the loop below and the digits of its result small; a negative power of
  // zero is refused because it would end in a division by zero. For 2^-1 the loop runs once, r
  // becomes 2 and the result is 1/2.
  if (k < -64 || k > 64 || (k < 0 && b->sign() == 0)) return std::nullopt;
  Rational r(1, 1);
  for (int64_t i = 0; i < (k < 0 ? -k : k); ++i) r = r * *b;
  return k < 0 ? Rational(1, 1) / r : r;
}

// The sign of a number node usable as a comparison bound: Integer, Rational
// and finite Float.
std::optional<int> number_sign(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  switch (n.kind()) {
    case Kind::Integer: return n.integer().sign();
    case Kind::Rational: return n.rational().sign();
    case Kind::Float:
      if (n.flt().is_nan() || n.flt().is_inf()) return std::nullopt;
      // Zero is tested before the sign bit, so −0.0 counts as zero and not as negative.
      return n.flt().is_zero() ? 0 : (n.flt().sign_bit() ? -1 : 1);
    default: return std::nullopt;
  }
}

Sign sign_of_int(int s) { return s < 0 ? kSignNegative : s == 0 ? kSignZero : kSignPositive; }

bool definite(Sign s) { return s != kSignUnknown; }
bool definite_nonzero(Sign s) { return s == kSignPositive || s == kSignNegative; }

Sign flip(Sign s) { return s == kSignPositive ? kSignNegative : s == kSignNegative ? kSignPositive : s; }

bool is_func(const ExprData& n, std::string_view name) {
  return n.kind() == Kind::Func && n.name() == name && n.args().size() == 1;
}

// Recursion limit shared by the sign, realness and logarithm rules. Past it they answer unknown or
// false, which claims nothing, so a lower limit loses proofs but does not turn an answer into a
// wrong one.
constexpr uint32_t kMaxDepth = 24;

// The sign of `subject` − t that predicate `pred` forces (defined below).
Sign sign_above_from_predicate(ExprId pred, ExprId subject, const Rational& t, const ExprPool& pool);

Sign sign_product(Sign a, Sign b) {
  if (!definite(a) || !definite(b)) return kSignUnknown;
  if (a == kSignZero || b == kSignZero) return kSignZero;
  return a == b ? kSignPositive : kSignNegative;
}

// --- the analysis -----------------------------------------------------------------

// One sign or realness query: the facts in force (the caller's, and the
// non-zero facts of the ambient frames), the frames of the pool, and memos
// of the answers found (an answer found at depth d is reused at any depth
// at least d, where it had no more room).
class Analysis {
 public:
  Analysis(const ExprPool& pool, std::span<const AssumptionFact> facts, bool use_frames) : pool_(pool) {
    facts_.assign(facts.begin(), facts.end());
    if (use_frames) {
      // Holding the view keeps the list alive, so the plain Frame pointers in `frames_` stay valid
      // for the whole life of the Analysis, whatever happens to the thread's stack meanwhile.
      view_ = current_view();
      for (const Frame& f : *view_) {
        if (f.pool != &pool) continue;
        frames_.push_back(&f);
        for (ExprId p : f.predicates) {
          for (const AssumptionFact& fact : facts_from_predicate(p, pool)) append_fact(facts_, fact);
        }
      }
      std::reverse(frames_.begin(), frames_.end());  // innermost first
    }
  }

  Sign sign(ExprId x, uint32_t d) {
    if (d > kMaxDepth) return kSignUnknown;
    // Asked again nearer the root, the entry is computed anew and overwritten: an answer stored at
    // depth 20 serves a query at 22, but not one at 5, where a proof needing more levels may
    // succeed.
    if (auto it = sign_memo_.find(x); it != sign_memo_.end() && it->second.second <= d) return it->second.first;
    const Sign s = compute_sign(x, d);
    sign_memo_.insert_or_assign(x, std::make_pair(s, d));
    return s;
  }

  bool real(ExprId x, uint32_t d) {
    if (d > kMaxDepth) return false;
    if (auto it = real_memo_.find(x); it != real_memo_.end() && it->second.second <= d) return it->second.first;
    const bool r = compute_real(x, d);
    real_memo_.insert_or_assign(x, std::make_pair(r, d));
    return r;
  }

  // Defined and non-zero for every admissible value (possibly complex).
  bool nonzero(ExprId x, uint32_t d) {
    if (has_fact(AssumptionFact::NonZero, x) || has_fact(AssumptionFact::Positive, x) ||
        has_domain_fact(x, Domain::NonZero) || has_domain_fact(x, Domain::Positive))
      return true;
    const ExprData& n = pool_.node(x);
    if (n.kind() == Kind::Symbol && (n.domain() == Domain::NonZero || n.domain() == Domain::Positive) &&
        !pool_.mentions_nonfinite(x))
      return true;
    return definite_nonzero(sign(x, d));
  }

 private:
  bool has_fact(uint8_t kind, ExprId subject) const {
    for (const AssumptionFact& f : facts_) {
      if (f.subject == subject && f.kind == kind) return true;
    }
    return false;
  }
  bool has_domain_fact(ExprId subject, Domain d) const {
    for (const AssumptionFact& f : facts_) {
      if (f.subject == subject && f.kind > 1 && f.domain == d) return true;
    }
    return false;
  }
  bool has_real_domain_fact(ExprId subject) const {
    for (const AssumptionFact& f : facts_) {
      if (f.subject != subject) continue;
      if (f.kind == AssumptionFact::Positive) return true;
      if (f.kind > 1 && f.domain != Domain::Complex && f.domain != Domain::NonZero) return true;
    }
    return false;
  }

  // Tries the direct sources first: the symbol's own domain, the given facts, then the frames'
  // predicates from the innermost outwards, where the first definite sign wins. Only after those
  // does it take the expression apart by kind. The direct sources match the whole node, so a
  // predicate that puts a difference above zero settles the sign of that same difference even when
  // neither part has one.
  Sign compute_sign(ExprId x, uint32_t d) {
    const ExprData& n = pool_.node(x);
    if (n.kind() == Kind::Symbol && n.domain() == Domain::Positive) return kSignPositive;
    if (has_fact(AssumptionFact::Positive, x) || has_domain_fact(x, Domain::Positive)) return kSignPositive;
    for (const Frame* f : frames_) {
      for (ExprId p : f->predicates) {
        const Sign s = sign_from_predicate(p, x, pool_);
        if (definite(s)) return s;
      }
    }
    const bool nonfinite = pool_.mentions_nonfinite(x);
    switch (n.kind()) {
      case Kind::Symbol: return kSignUnknown;
      case Kind::Integer: return sign_of_int(n.integer().sign());
      case Kind::Rational: return sign_of_int(n.rational().sign());
      case Kind::Float: {
        std::optional<int> s = number_sign(pool_, x);
        return s ? sign_of_int(*s) : kSignUnknown;
      }
      case Kind::Add: {
        if (nonfinite) return kSignUnknown;
        // The two bound-based rules go first, since combining signs term by term fails on mixed
        // ones: under a > 1, the sum a − 1 has a positive and a negative term, yet
        // `bounded_sum_sign` proves it positive.
        if (const Sign b = bounded_sum_sign(n); definite(b)) return b;
        if (const Sign b = log_difference_sign(n, d); definite(b)) return b;
        Sign common = kSignZero;
        for (ExprId t : n.args()) {
          const Sign s = sign(t, d + 1);
          if (!definite(s)) return kSignUnknown;
          if (s == kSignZero) continue;
          if (common == kSignZero) {
            common = s;
          } else if (common != s) {
            return kSignUnknown;
          }
        }
        return common;
      }
      case Kind::Mul: return mul_sign(n, d, nonfinite);
      case Kind::Pow: return nonfinite ? kSignUnknown : pow_sign(n, d);
      case Kind::Func: return nonfinite ? kSignUnknown : func_sign(n, d);
      default: return kSignUnknown;
    }
  }

  Sign mul_sign(const ExprData& n, uint32_t d, bool nonfinite) {
    // A product with an infinite factor has a sign only when every other
    // factor is a definite non-zero finite one.
    if (nonfinite) {
      Sign running = kSignPositive;
      for (ExprId f : n.args()) {
        if (pool_.mentions_nonfinite(f)) {
          const ExprData& fn = pool_.node(f);
          if (fn.kind() == Kind::Symbol && fn.name() == kInfinityName) continue;  // +∞
          return kSignUnknown;
        }
        const Sign s = sign(f, d + 1);
        if (!definite_nonzero(s)) return kSignUnknown;
        if (s == kSignNegative) running = flip(running);
      }
      return running;
    }
    // A zero factor makes the product zero only when every other factor is
    // defined, finite and real: 0 * 0^-1 and 0 * lambert_w(x) are not.
    std::vector<Sign> signs;
    signs.reserve(n.args().size());
    bool zero = false;
    for (ExprId f : n.args()) {
      signs.push_back(sign(f, d + 1));
      zero |= signs.back() == kSignZero;
    }
    if (zero) {
      for (std::size_t i = 0; i < signs.size(); ++i) {
        if (signs[i] == kSignZero || definite(signs[i])) continue;
        if (!real(n.args()[i], d + 1)) return kSignUnknown;
      }
      return kSignZero;
    }
    Sign running = kSignPositive;
    for (Sign s : signs) {
      if (!definite(s)) return kSignUnknown;
      if (s == kSignNegative) running = flip(running);
    }
    return running;
  }

  Sign pow_sign(const ExprData& n, uint32_t d) {
    const ExprId b = n.base(), e = n.exp();
    const ExprData& en = pool_.node(e);
    if (en.kind() == Kind::Integer) {
      const Integer& k = en.integer();
      const bool even = mpz_even_p(k.get()) != 0;
      if (k.sign() == 0) return nonzero(b, d + 1) ? kSignPositive : kSignUnknown;  // b^0 = 1 for b != 0
      // A sign is needed even for an even exponent: x^2 of a real x of unknown sign may be zero,
      // and there is no answer that says non-negative, so it stays unknown. With a negative base,
      // exponent 2 gives positive and exponent 3 keeps negative.
      const Sign s = sign(b, d + 1);
      if (!definite(s)) return kSignUnknown;
      if (s == kSignZero) return k.sign() > 0 ? kSignZero : kSignUnknown;  // 0^-k is a pole
      return even ? kSignPositive : s;
    }
    const Sign s = sign(b, d + 1);
    if (en.kind() == Kind::Rational) {
      if (s == kSignPositive) return kSignPositive;
      if (s == kSignZero && en.rational().sign() > 0) return kSignZero;
      return kSignUnknown;
    }
    if (s == kSignPositive && real(e, d + 1)) return kSignPositive;
    return kSignUnknown;
  }

  // The sign of scale·term + c for term = s or k·s (a symbol s, numbers
  // k ≠ 0, scale ≠ 0 and c): with k the product of scale and the factor, the sign of k times the sign the frames' bounds on s give
  // s − (−c/k) (a > 1 makes a − 1 positive and 1 − a negative).
  Sign affine_sign(ExprId term, const Rational& c, const Rational& scale = Rational(1, 1)) {
    // Worked through for 6 − 2·a under a > 3: the term is −2·a and c is 6, so k is −2 and the
    // threshold −6/−2 = 3. The predicate puts a above 3, and the negative k flips that to a
    // negative sum.
    ExprId s = term;
    Rational k = scale;
    const ExprData& t = pool_.node(term);
    if (t.kind() == Kind::Mul && t.args().size() == 2) {
      const int j = exact_factor(pool_, t.args()[0]) ? 0 : 1;
      auto q = exact_factor(pool_, t.args()[j]);
      if (!q || q->sign() == 0) return kSignUnknown;
      k = scale * *q;
      s = t.args()[1 - j];
    }
    if (pool_.node(s).kind() != Kind::Symbol) return kSignUnknown;
    const Rational threshold = -c / k;
    for (const Frame* f : frames_) {
      for (ExprId p : f->predicates) {
        const Sign r = sign_above_from_predicate(p, s, threshold, pool_);
        if (definite(r)) return k.sign() > 0 ? r : flip(r);
      }
    }
    return kSignUnknown;
  }

  // e1·log(p) + e2·log(c) (e1, e2 = ±1, positive p, a number c > 0) is
  // e1·log(p·c^(e1·e2)), of the sign of e1 times that of p·c^(e1·e2) − 1:
  // signed by affine_sign when p is s or k·s (log(b) − log(2) and
  // log(b) + log(1/2) are positive under b > 2).
  Sign log_difference_sign(const ExprData& n, uint32_t d) {
    if (n.args().size() != 2) return kSignUnknown;
    // (argument, ±1) of log(u) or −log(u).
    auto signed_log = [&](ExprId id) -> std::optional<std::pair<ExprId, int>> {
      const ExprData& m = pool_.node(id);
      if (is_func(m, "log")) return std::pair{m.args()[0], 1};
      if (m.kind() != Kind::Mul || m.args().size() != 2) return std::nullopt;
      for (int j = 0; j < 2; ++j) {
        auto q = exact_number(pool_, m.args()[j]);
        const ExprData& l = pool_.node(m.args()[1 - j]);
        if (q && *q == Rational(-1, 1) && is_func(l, "log")) return std::pair{l.args()[0], -1};
      }
      return std::nullopt;
    };
    for (int i = 0; i < 2; ++i) {
      auto p = signed_log(n.args()[i]);
      auto q = signed_log(n.args()[1 - i]);
      if (!p || !q) continue;
      auto c = exact_factor(pool_, q->first);
      if (!c || c->sign() <= 0 || sign(p->first, d + 1) != kSignPositive) continue;
      // For log(2) − log(b) under b > 2, the pairing that fits has p = b with sign −1 and c = 2.
      // The signs differ, so scale is 1/2, the threshold is 2 and b/2 − 1 is positive; the final
      // flip makes the difference negative.
      const Rational scale = p->second * q->second > 0 ? *c : Rational(1, 1) / *c;
      const Sign r = affine_sign(p->first, Rational(-1, 1), scale);
      return p->second > 0 ? r : flip(r);
    }
    return kSignUnknown;
  }

  // A sum term + c of two operands, signed by affine_sign.
  Sign bounded_sum_sign(const ExprData& n) {
    if (n.args().size() != 2) return kSignUnknown;
    for (int i = 0; i < 2; ++i) {
      auto c = exact_number(pool_, n.args()[1 - i]);
      if (!c) continue;
      if (const Sign r = affine_sign(n.args()[i], *c); definite(r)) return r;
    }
    return kSignUnknown;
  }

  Sign func_sign(const ExprData& n, uint32_t d) {
    if (n.args().size() != 1) return kSignUnknown;
    const ExprId u = n.args()[0];
    const std::string_view name = n.name();
    if (name == "exp" || name == "cosh") return real(u, d + 1) ? kSignPositive : kSignUnknown;
    if (name == "erfc") return real(u, d + 1) ? kSignPositive : kSignUnknown;
    if (name == "abs") {
      const Sign s = sign(u, d + 1);
      if (s == kSignZero) return kSignZero;
      // The absolute value of a complex number is positive as soon as the number is non-zero, so
      // `nonzero` is enough where no sign exists.
      if (definite(s) || nonzero(u, d + 1)) return kSignPositive;
      return kSignUnknown;
    }
    if (name == "sqrt" || name == "cbrt") {
      // Principal roots: a negative argument gives a non-real value.
      const Sign s = sign(u, d + 1);
      return s == kSignPositive || s == kSignZero ? s : kSignUnknown;
    }
    if (name == "sinh" || name == "tanh" || name == "atan" || name == "asinh" || name == "erf") {
      return sign(u, d + 1);  // odd, increasing, zero only at 0
    }
    if (name == "log") return sign(u, d + 1) == kSignPositive ? log_sign(u, d + 1) : kSignUnknown;
    return kSignUnknown;
  }

  // The sign of log(u) for a positive u, which is the sign of u − 1: a
  // number against 1; a symbol by the bounds the frames put on it (u > c
  // with c ≥ 1 makes it positive); a sum c + r by the signs of c − 1 and
  // r; a product by the common sign of the logs of its factors; b^e by the
  // signs of e and log b; exp(v) by the sign of v.
  Sign log_sign(ExprId u, uint32_t d) {
    // This function keeps no memo and is not cut off by `sign`, so it has to test the depth
    // itself.
    if (d > kMaxDepth) return kSignUnknown;
    if (auto q = exact_number(pool_, u)) return sign_of_int((*q - Rational(1, 1)).sign());
    const ExprData& n = pool_.node(u);
    // u − 1 for u = s, k·s or k·s + c, by the bounds on s (b > 2 makes
    // log(b − 1) and log(b/2) positive).
    if (n.kind() == Kind::Symbol || n.kind() == Kind::Mul) {
      if (const Sign r = affine_sign(u, Rational(-1, 1)); definite(r)) return r;
    }
    if (n.kind() == Kind::Add && n.args().size() == 2) {
      for (int i = 0; i < 2; ++i) {
        auto c = exact_number(pool_, n.args()[1 - i]);
        if (!c) continue;
        if (const Sign r = affine_sign(n.args()[i], *c - Rational(1, 1)); definite(r)) return r;
      }
    }
    switch (n.kind()) {
      case Kind::Symbol: return kSignUnknown;
      case Kind::Add: {
        // Numbers are summed into c and the other terms must agree on one sign. For 3 + exp(v)
        // with a real v, c − 1 is 2 and the rest is positive, so the logarithm is positive; for
        // 1/2 + exp(v) the two disagree and nothing is proved.
        Rational c(0, 1);
        Sign rest = kSignZero;
        for (ExprId t : n.args()) {
          if (auto q = exact_number(pool_, t)) {
            c = c + *q;
            continue;
          }
          const Sign s = sign(t, d + 1);
          if (!definite(s)) return kSignUnknown;
          if (s == kSignZero) continue;
          if (rest == kSignZero) rest = s;
          else if (rest != s) return kSignUnknown;
        }
        const Sign k = sign_of_int((c - Rational(1, 1)).sign());
        if (k == kSignZero) return rest;
        return rest == kSignZero || rest == k ? k : kSignUnknown;
      }
      case Kind::Mul: {
        Sign common = kSignZero;
        for (ExprId f : n.args()) {
          // The log of a product splits into a sum of logs only for positive factors; that sum has
          // a sign when no two of the logs disagree, factors equal to 1 adding nothing.
          if (sign(f, d + 1) != kSignPositive) return kSignUnknown;
          const Sign s = log_sign(f, d + 1);
          if (!definite(s)) return kSignUnknown;
          if (s == kSignZero) continue;
          if (common == kSignZero) common = s;
          else if (common != s) return kSignUnknown;
        }
        return common;
      }
      case Kind::Pow:
        if (sign(n.base(), d + 1) != kSignPositive || !real(n.exp(), d + 1)) return kSignUnknown;
        // Rests on log(b^e) = e·log(b) for positive b and real e: (1/2)^(−3) has a negative
        // exponent and a negative log of its base, so the result is positive, as log(8) is.
        return sign_product(sign(n.exp(), d + 1), log_sign(n.base(), d + 1));
      case Kind::Func:
        if (is_func(n, "exp") && real(n.args()[0], d + 1)) return sign(n.args()[0], d + 1);
        return kSignUnknown;
      default: return kSignUnknown;
    }
  }

  // True claims that x is defined, finite and real for the admissible values; false means not
  // shown. A definite sign also serves as proof, since only real values have one. That sign is
  // asked for at the same depth d, which still terminates because the sign rules go down to the
  // operands before they ask about realness again.
  bool compute_real(ExprId x, uint32_t d) {
    const ExprData& n = pool_.node(x);
    switch (n.kind()) {
      case Kind::Integer:
      case Kind::Rational: return true;
      case Kind::Float: return !n.flt().is_nan() && !n.flt().is_inf();
      case Kind::Symbol:
        if (n.name() == kInfinityName) return false;
        switch (n.domain()) {
          case Domain::Real:
          case Domain::Integer:
          case Domain::Positive:
          case Domain::NonNegative: return true;
          default: break;
        }
        return has_real_domain_fact(x) || definite(sign(x, d));
      default: break;
    }
    if (pool_.mentions_nonfinite(x)) return false;
    if (has_real_domain_fact(x)) return true;
    switch (n.kind()) {
      case Kind::Add:
      case Kind::Mul:
        for (ExprId a : n.args()) {
          if (!real(a, d + 1)) return false;
        }
        return true;
      case Kind::Pow: {
        const ExprId b = n.base(), e = n.exp();
        const ExprData& en = pool_.node(e);
        if (en.kind() == Kind::Integer) {
          if (en.integer().sign() == 0) return nonzero(b, d + 1);  // b^0 = 1, 0^0 undefined
          if (!real(b, d + 1)) return false;
          // A negative integer power also needs a base that cannot be zero: 1/x is not accepted
          // for a merely real x.
          return en.integer().sign() > 0 || nonzero(b, d + 1);
        }
        const Sign s = sign(b, d + 1);
        if (s == kSignPositive) return real(e, d + 1);
        if (s == kSignZero && en.kind() == Kind::Rational) return en.rational().sign() > 0;
        return definite(sign(x, d));
      }
      case Kind::Func: {
        if (n.args().size() != 1) return false;
        const ExprId u = n.args()[0];
        // These are defined and real at every real argument. A function with a pole or a limited
        // real domain, such as tan, sqrt or log, does not belong in this table; the last two get
        // their own argument tests below.
        static constexpr std::string_view kRealOfReal[] = {"sin",  "cos", "atan", "sinh",  "cosh", "tanh",
                                                           "asinh", "exp", "erf",  "erfc",  "abs",  "floor",
                                                           "ceil", "round", "sign", "heaviside"};
        for (std::string_view name : kRealOfReal) {
          if (n.name() == name) return real(u, d + 1);
        }
        if (n.name() == "sqrt") {
          const Sign s = sign(u, d + 1);
          return s == kSignPositive || s == kSignZero;
        }
        if (n.name() == "log") return sign(u, d + 1) == kSignPositive;
        return definite(sign(x, d));
      }
      default: return false;
    }
  }

  const ExprPool& pool_;
  std::vector<AssumptionFact> facts_;
  StackView view_;
  std::vector<const Frame*> frames_;
  absl::flat_hash_map<ExprId, std::pair<Sign, uint32_t>, ExprIdHash> sign_memo_;
  absl::flat_hash_map<ExprId, std::pair<bool, uint32_t>, ExprIdHash> real_memo_;
};

// The two operands of a binary comparison predicate.
struct Comparison {
  PredicateKind kind;
  ExprId a, b;
};
std::optional<Comparison> comparison(const ExprPool& pool, ExprId pred) {
  const ExprData& n = pool.node(pred);
  if (n.kind() != Kind::Predicate || n.args().size() != 2) return std::nullopt;
  const PredicateKind k = n.predicate_kind();
  // Each kind numbered at or below Ne is taken as a comparison, so this line depends on the order
  // of the PredicateKind enumerators.
  if (static_cast<int>(k) > static_cast<int>(PredicateKind::Ne)) return std::nullopt;
  return Comparison{k, n.args()[0], n.args()[1]};
}

// The comparison with its operands swapped (a < b is b > a).
PredicateKind mirrored(PredicateKind k) {
  // Swapping keeps the strictness while negating changes it: Lt mirrors to Gt but negates to Ge.
  // Eq and Ne read the same from both sides and fall to the default.
  switch (k) {
    case PredicateKind::Lt: return PredicateKind::Gt;
    case PredicateKind::Gt: return PredicateKind::Lt;
    case PredicateKind::Le: return PredicateKind::Ge;
    case PredicateKind::Ge: return PredicateKind::Le;
    default: return k;
  }
}

// The negation of a comparison (not a < b is a >= b).
PredicateKind negated(PredicateKind k) {
  switch (k) {
    case PredicateKind::Lt: return PredicateKind::Ge;
    case PredicateKind::Ge: return PredicateKind::Lt;
    case PredicateKind::Gt: return PredicateKind::Le;
    case PredicateKind::Le: return PredicateKind::Gt;
    case PredicateKind::Eq: return PredicateKind::Ne;
    default: return PredicateKind::Eq;  // Ne
  }
}

// "subject <op> c" for c of sign `c`: the sign it forces on the subject.
Sign sign_from_bound(PredicateKind op, int c) {
  // Strict and weak bounds differ at zero: x < 0 forces negative, while x ≤ 0 still admits zero
  // and forces nothing. A bound on the wrong side of zero, such as x > −2, also leaves the sign
  // open, and Ne gives none.
  switch (op) {
    case PredicateKind::Lt: return c <= 0 ? kSignNegative : kSignUnknown;
    case PredicateKind::Le: return c < 0 ? kSignNegative : kSignUnknown;
    case PredicateKind::Gt: return c >= 0 ? kSignPositive : kSignUnknown;
    case PredicateKind::Ge: return c > 0 ? kSignPositive : kSignUnknown;
    case PredicateKind::Eq: return sign_of_int(c);
    default: return kSignUnknown;
  }
}

// Looks through And and takes the first conjunct that decides; Or and Not prove nothing here. For
// x > 5 and t = 2 the shifted bound is 3, so x − 2 is positive; for t = 7 it is −2 and the sign
// stays unknown. A Float bound is passed over, because `exact_number` does not accept it.
Sign sign_above_from_predicate(ExprId pred, ExprId subject, const Rational& t, const ExprPool& pool) {
  const ExprData& n = pool.node(pred);
  if (n.kind() != Kind::Predicate) return kSignUnknown;
  if (n.predicate_kind() == PredicateKind::And) {
    for (ExprId c : n.args()) {
      const Sign s = sign_above_from_predicate(c, subject, t, pool);
      if (definite(s)) return s;
    }
    return kSignUnknown;
  }
  std::optional<Comparison> c = comparison(pool, pred);
  if (!c) return kSignUnknown;
  // "subject <op> b" with b − t of a known sign bounds subject − t as
  // "subject <op> b" bounds subject by the sign of b.
  if (c->a == subject) {
    if (auto q = exact_number(pool, c->b)) return sign_from_bound(c->kind, (*q - t).sign());
  }
  if (c->b == subject) {
    if (auto q = exact_number(pool, c->a)) return sign_from_bound(mirrored(c->kind), (*q - t).sign());
  }
  return kSignUnknown;
}

// --- consistency of conjunctions --------------------------------------------------

// The values a subject may take: an interval, integrality and excluded
// points.
struct Range {
  // An absent end means unbounded on that side, and an open flag counts only for an end that is
  // set. The range starts unrestricted and each constraint can only narrow it, so their order does
  // not matter.
  std::optional<Rational> lo, hi;
  bool lo_open = false, hi_open = false;
  bool integer = false;
  std::vector<Rational> excluded;

  void lower(const Rational& c, bool open) {
    if (!lo || c > *lo) {
      lo = c;
      lo_open = open;
    } else if (c == *lo) {
      lo_open = lo_open || open;
    }
  }
  void upper(const Rational& c, bool open) {
    if (!hi || c < *hi) {
      hi = c;
      hi_open = open;
    } else if (c == *hi) {
      hi_open = hi_open || open;
    }
  }
  void constrain(PredicateKind op, const Rational& c) {
    switch (op) {
      case PredicateKind::Lt: upper(c, true); break;
      case PredicateKind::Le: upper(c, false); break;
      case PredicateKind::Gt: lower(c, true); break;
      case PredicateKind::Ge: lower(c, false); break;
      case PredicateKind::Eq:
        lower(c, false);
        upper(c, false);
        break;
      case PredicateKind::Ne: excluded.push_back(c); break;
      default: break;
    }
  }
  bool is_excluded(const Rational& v) const {
    return std::find(excluded.begin(), excluded.end(), v) != excluded.end();
  }
  bool empty() const {
    if (integer) {
      std::optional<Integer> l, h;
      if (lo) {
        // Ends are rounded inwards to integers: a lower end of 5/2 becomes 3 and an open 3 becomes
        // 4, while an upper 5/2 becomes 2 and so does an open 3. Thus 0 < n < 1 gives l = 1 and h
        // = 0, which is empty, although real numbers lie between.
        Integer f = lo->num().floor_div(lo->den());
        const bool exact = lo->is_integer();
        l = (lo_open || !exact) ? f + Integer(1) : f;
      }
      if (hi) {
        Integer f = hi->num().floor_div(hi->den());
        h = (hi_open && hi->is_integer()) ? f - Integer(1) : f;
      }
      if (l && h) {
        if (*l > *h) return true;
        // A short run of integers that are all excluded.
        Integer span = *h - *l;
        // The run holds span + 1 integers, so it can be fully excluded only if at least that many
        // points are listed: 1 to 3 has span 2 and needs three. The test also bounds the loop by
        // the size of `excluded`.
        if (span.fits_u64() && span.to_u64() < excluded.size()) {
          for (Integer v = *l; v <= *h; v += Integer(1)) {
            if (!is_excluded(Rational(v))) return false;
          }
          return true;
        }
      }
      return false;
    }
    if (lo && hi) {
      if (*lo > *hi) return true;
      if (*lo == *hi) return lo_open || hi_open || is_excluded(*lo);
    }
    return false;
  }
};

struct Atom {
  PredicateKind op;
  ExprId subject;
  Rational bound;
};

// Collects the atoms of a conjunction; false on a literal False or a
// comparison of two numbers that fails.
bool gather(const ExprPool& pool, ExprId pred, bool negate, std::vector<Atom>& atoms) {
  // Carries negation down in `negate` and records each usable comparison as operator, subject and
  // number. A form it cannot express is skipped with true, so it can hide a contradiction but
  // cannot produce one.
  const ExprData& n = pool.node(pred);
  if (n.kind() != Kind::Predicate) return true;
  const PredicateKind k = n.predicate_kind();
  switch (k) {
    case PredicateKind::True: return !negate;
    case PredicateKind::False: return negate;
    case PredicateKind::Not:
      if (n.args().size() != 1) return true;
      return gather(pool, n.args()[0], !negate, atoms);
    case PredicateKind::And:
      if (negate) return true;  // a disjunction: not decided here
      for (ExprId c : n.args()) {
        if (!gather(pool, c, false, atoms)) return false;
      }
      return true;
    case PredicateKind::Or:
      if (!negate) return true;
      for (ExprId c : n.args()) {  // not (a or b) = not a and not b
        if (!gather(pool, c, true, atoms)) return false;
      }
      return true;
    default: break;
  }
  std::optional<Comparison> c = comparison(pool, pred);
  if (!c) return true;
  // A negated x < 2 is stored as x ≥ 2. When the number stands on the left, mirroring follows the
  // negation: not (2 < x) is first 2 ≥ x and then x ≤ 2.
  PredicateKind op = negate ? negated(c->kind) : c->kind;
  std::optional<Rational> va = exact_number(pool, c->a), vb = exact_number(pool, c->b);
  if (va && vb) {
    switch (op) {
      case PredicateKind::Lt: return *va < *vb;
      case PredicateKind::Le: return *va <= *vb;
      case PredicateKind::Gt: return *va > *vb;
      case PredicateKind::Ge: return *va >= *vb;
      case PredicateKind::Eq: return *va == *vb;
      default: return *va != *vb;
    }
  }
  // `number_sign` screens the subject because it also knows finite Floats, so a Float set against
  // an exact number does not become an atom as if it were an unknown.
  if (vb && !number_sign(pool, c->a)) {
    atoms.push_back(Atom{op, c->a, *vb});
  } else if (va && !number_sign(pool, c->b)) {
    atoms.push_back(Atom{mirrored(op), c->b, *va});
  }
  return true;
}

}  // namespace

// --- the stack ---------------------------------------------------------------------

void push_context(std::span<const ExprId> predicates, const ExprPool& pool) {
  ThreadStack& s = thread_stack();
  // Copies the whole list instead of changing it in place, because views handed out earlier, also
  // to other threads, may share the current one. The price is a copy as long as the stack is deep.
  auto next = std::make_shared<FrameList>(*s.view);
  next->push_back(Frame{std::vector<ExprId>(predicates.begin(), predicates.end()), &pool});
  s.view = std::move(next);
}

void pop_context() {
  ThreadStack& s = thread_stack();
  if (s.view->empty()) return;
  if (s.view->size() == 1) {
    s.view = empty_view();
    return;
  }
  auto next = std::make_shared<FrameList>(s.view->begin(), s.view->end() - 1);
  s.view = std::move(next);
}

StackView current_view() { return thread_stack().view; }

std::size_t frame_count() { return thread_stack().view->size(); }

AdoptView::AdoptView(StackView view) {
  ThreadStack& s = thread_stack();
  saved_ = std::move(s.view);
  s.view = view ? std::move(view) : empty_view();
}

// Writes to the stack of the thread it runs on, so the object has to die on the thread that made
// it, and nested ones in reverse order of creation.
AdoptView::~AdoptView() { thread_stack().view = std::move(saved_); }

// --- queries -------------------------------------------------------------------------

Sign known_sign(ExprId expr, const ExprPool& pool, uint32_t depth) {
  // A depth above zero starts the query with that part of the recursion limit already spent. Each
  // call builds a new Analysis, so its memos cannot outlive the assumptions they rest on.
  if (depth > kMaxDepth) return kSignUnknown;
  Analysis a(pool, {}, true);
  return a.sign(expr, depth);
}

Sign known_sign_under(ExprId expr, const ExprPool& pool, std::span<const AssumptionFact> facts) {
  Analysis a(pool, facts, true);
  return a.sign(expr, 0);
}

bool is_real(ExprId expr, const ExprPool& pool) {
  Analysis a(pool, {}, true);
  return a.real(expr, 0);
}

bool is_real_under(ExprId expr, const ExprPool& pool, std::span<const AssumptionFact> facts) {
  Analysis a(pool, facts, true);
  return a.real(expr, 0);
}

// Compares with zero alone, so unlike `sign_above_from_predicate` it needs just the sign of the
// bound and accepts finite Floats. For 0 < x the subject is on the right, Lt is mirrored to Gt,
// and the zero bound makes x positive.
Sign sign_from_predicate(ExprId pred, ExprId subject, const ExprPool& pool) {
  const ExprData& n = pool.node(pred);
  if (n.kind() != Kind::Predicate) return kSignUnknown;
  if (n.predicate_kind() == PredicateKind::And) {
    for (ExprId c : n.args()) {
      const Sign s = sign_from_predicate(c, subject, pool);
      if (definite(s)) return s;
    }
    return kSignUnknown;
  }
  std::optional<Comparison> c = comparison(pool, pred);
  if (!c) return kSignUnknown;
  if (c->a == subject) {
    if (std::optional<int> s = number_sign(pool, c->b)) return sign_from_bound(c->kind, *s);
  }
  if (c->b == subject) {
    if (std::optional<int> s = number_sign(pool, c->a)) return sign_from_bound(mirrored(c->kind), *s);
  }
  return kSignUnknown;
}

bool is_zero_number(ExprId id, const ExprPool& pool) {
  const ExprData& n = pool.node(id);
  if (n.kind() == Kind::Integer) return n.integer().is_zero();
  if (n.kind() == Kind::Rational) return n.rational().is_zero();
  // A Float zero answers false: only exact zeros count.
  return false;
}

namespace {

void equalities_of(ExprId pred, const ExprPool& pool, std::vector<std::pair<ExprId, ExprId>>& out) {
  const ExprData& n = pool.node(pred);
  if (n.kind() != Kind::Predicate) return;
  if (n.predicate_kind() == PredicateKind::And) {
    for (ExprId c : n.args()) equalities_of(c, pool, out);
    return;
  }
  if (n.predicate_kind() != PredicateKind::Eq || n.args().size() != 2) return;
  const ExprId a = n.args()[0], b = n.args()[1];
  auto is_number = [&](ExprId id) {
    const Kind k = pool.kind(id);
    return k == Kind::Integer || k == Kind::Rational || k == Kind::Float;
  };
  // Pairs are stored symbol first, whichever side it stood on: 3 = x gives (x, 3). An equality
  // that does not join a plain symbol and a number yields no pair.
  if (pool.kind(a) == Kind::Symbol && is_number(b)) {
    out.emplace_back(a, b);
  } else if (pool.kind(b) == Kind::Symbol && is_number(a)) {
    out.emplace_back(b, a);
  }
}

}  // namespace

// Outer frames come first and repeats are kept, so a symbol fixed in two frames appears twice,
// with the inner value later.
std::vector<std::pair<ExprId, ExprId>> active_facts(const ExprPool& pool) {
  std::vector<std::pair<ExprId, ExprId>> out;
  StackView view = current_view();
  for (const Frame& f : *view) {
    if (f.pool != &pool) continue;
    for (ExprId p : f.predicates) equalities_of(p, pool, out);
  }
  return out;
}

void append_fact(std::vector<AssumptionFact>& facts, const AssumptionFact& fact) {
  if (std::find(facts.begin(), facts.end(), fact) == facts.end()) facts.push_back(fact);
}

std::vector<AssumptionFact> facts_from_predicate(ExprId pred, const ExprPool& pool) {
  std::vector<AssumptionFact> out;
  const ExprData& n = pool.node(pred);
  if (n.kind() != Kind::Predicate) return out;
  if (n.predicate_kind() == PredicateKind::And) {
    for (ExprId c : n.args()) {
      for (const AssumptionFact& f : facts_from_predicate(c, pool)) out.push_back(f);
    }
    return out;
  }
  std::optional<Comparison> c = comparison(pool, pred);
  if (!c) return out;
  auto add_for = [&](ExprId subject, PredicateKind op, ExprId bound) {
    std::optional<int> s = number_sign(pool, bound);
    if (!s || number_sign(pool, subject)) return false;
    if (op == PredicateKind::Ne) {
      // Excluding a value other than zero, as in x ≠ 3, says nothing that a non-zero or positive
      // fact could hold.
      if (*s != 0) return false;
      out.push_back(AssumptionFact::non_zero(subject));
      return true;
    }
    const Sign forced = sign_from_bound(op, *s);
    if (forced == kSignPositive) {
      out.push_back(AssumptionFact::positive(subject));
      return true;
    }
    if (forced == kSignNegative) {
      // A negative subject is recorded only as non-zero, the one fact built here that fits.
      // Queries under frames still find the sign, because they read the predicate itself through
      // `sign_from_predicate`.
      out.push_back(AssumptionFact::non_zero(subject));
      return true;
    }
    return false;
  };
  if (!add_for(c->a, c->kind, c->b)) add_for(c->b, mirrored(c->kind), c->a);
  return out;
}

std::vector<AssumptionFact> ambient_facts(const ExprPool& pool) {
  std::vector<AssumptionFact> out;
  StackView view = current_view();
  for (const Frame& f : *view) {
    if (f.pool != &pool) continue;
    for (ExprId p : f.predicates) {
      for (const AssumptionFact& fact : facts_from_predicate(p, pool)) append_fact(out, fact);
    }
  }
  return out;
}

// --- domain facts ------------------------------------------------------------------------

void domain_fact_step(ExprId node, DomainFactWalk& walk) {
  const ExprPool& pool = walk.pool;
  const PoolEntry& entry = pool.entry(node);
  // A clear flag drops the node with everything beneath it, which spares the walk the parts that
  // have no fact to give.
  if (!entry.mentions_nonzero_symbol()) return;
  const ExprData& n = entry.node;
  switch (n.kind()) {
    case Kind::Integer:
    case Kind::Rational:
    case Kind::Float: return;
    case Kind::Symbol:
      if (n.domain() == Domain::NonZero) {
        append_fact(walk.facts, AssumptionFact::non_zero(node));
      } else if (n.domain() == Domain::Positive) {
        // Facts are compared by kind, so a search for a non-zero fact would not match a positive
        // one; both are recorded.
        append_fact(walk.facts, AssumptionFact::positive(node));
        append_fact(walk.facts, AssumptionFact::non_zero(node));
      }
      return;
    default: break;
  }
  // Marks each compound node once, so a subtree shared by many parents is expanded a single time.
  // Leaves have returned above; a repeated symbol is caught by `append_fact`.
  if (!walk.visited.insert(node).second) return;
  auto ids = n.ids();
  switch (n.kind()) {
    case Kind::Add:
    case Kind::Mul:
    case Kind::Func:
    case Kind::Predicate:
      for (ExprId c : ids) walk.stack.push_back(c);
      break;
    case Kind::Pow:
      walk.stack.push_back(n.exp());
      walk.stack.push_back(n.base());
      break;
    case Kind::Forall:
    case Kind::Exists:
      walk.stack.push_back(n.body());
      walk.stack.push_back(n.var());
      break;
    case Kind::Piecewise: {
      walk.stack.push_back(n.default_value());
      for (std::size_t i = n.branch_count(); i-- > 0;) {
        walk.stack.push_back(n.value(i));
        walk.stack.push_back(n.condition(i));
      }
      break;
    }
    case Kind::BigO: walk.stack.push_back(n.arg()); break;
    case Kind::RootSum:
      walk.stack.push_back(n.body());
      walk.stack.push_back(n.var());
      walk.stack.push_back(n.poly());
      break;
    default: break;
  }
}

void collect_domain_facts(ExprId expr, const ExprPool& pool, std::vector<AssumptionFact>& facts) {
  DomainFactWalk walk{pool, facts, {expr}, {}};
  while (!walk.stack.empty()) {
    const ExprId id = walk.stack.back();
    walk.stack.pop_back();
    domain_fact_step(id, walk);
  }
}

// --- assumption sets -------------------------------------------------------------------------

bool certainly_unsatisfiable(std::span<const ExprId> predicates, const ExprPool& pool) {
  // True is a proof of contradiction; false means none was found. Subjects are judged one at a
  // time, so x < y together with y < x goes unnoticed. `gather` alone settles a literal False and
  // failing comparisons of exact numbers.
  std::vector<Atom> atoms;
  for (ExprId p : predicates) {
    if (!gather(pool, p, false, atoms)) return true;
  }
  // One range per subject, in order of first appearance.
  std::vector<std::pair<ExprId, Range>> ranges;
  // The returned reference points into `ranges`, and adding a new subject may move the vector's
  // storage, so it must not be kept beyond one atom.
  auto range_of = [&](ExprId subject) -> Range& {
    for (auto& [s, r] : ranges) {
      if (s == subject) return r;
    }
    Range r;
    const ExprData& n = pool.node(subject);
    if (n.kind() == Kind::Symbol) {
      switch (n.domain()) {
        // Domains seed the range before a predicate is applied: a Positive x starts with an open
        // lower end at 0, and x ≤ 0 then shrinks the range to a single point with an open end,
        // which is empty.
        case Domain::Positive: r.lower(Rational(0, 1), true); break;
        case Domain::NonNegative: r.lower(Rational(0, 1), false); break;
        case Domain::NonZero: r.excluded.push_back(Rational(0, 1)); break;
        case Domain::Integer: r.integer = true; break;
        default: break;
      }
    } else {
      // What the symbol domains alone say about a compound subject.
      Analysis a(pool, {}, false);
      // The Analysis is built without frames, so the verdict does not vary with the calling
      // thread's assumptions. With x in the Positive domain, x^2 + 1 starts above zero, and x^2 +
      // 1 = 0 is refuted.
      switch (a.sign(subject, 0)) {
        case kSignPositive: r.lower(Rational(0, 1), true); break;
        case kSignNegative: r.upper(Rational(0, 1), true); break;
        case kSignZero: r.constrain(PredicateKind::Eq, Rational(0, 1)); break;
        default: break;
      }
    }
    ranges.emplace_back(subject, std::move(r));
    return ranges.back().second;
  };
  for (const Atom& a : atoms) {
    Range& r = range_of(a.subject);
    r.constrain(a.op, a.bound);
    if (r.empty()) return true;
  }
  return false;
}

bool AssumptionContext::refine(ExprId predicate, ExprPool& pool) {
  // Works on a copy, so that a contradictory predicate, reported by returning true, leaves the
  // context as it was. On false, the predicate and the facts it implies have been added.
  std::vector<ExprId> candidate = predicates;
  candidate.push_back(predicate);
  if (certainly_unsatisfiable(candidate, pool)) return true;
  predicates = std::move(candidate);
  for (const AssumptionFact& f : facts_from_predicate(predicate, pool)) append_fact(facts, f);
  return false;
}

std::expected<Derived, budget::BudgetError> AssumptionContext::simplify_or_stop(ExprId expr, ExprPool& pool) const {
  SimplifyConfig config;
  // The facts are copied, so the domain facts of `expr` do not enter the context. The config is
  // completed before `default_rules` and the simplifier receive it.
  config.facts = facts;
  collect_domain_facts(expr, pool, config.facts);
  config.max_iterations = 100;
  config.expand = false;
  return rules::simplify_with_rules_or_stop(expr, pool, rules::default_rules(config), config);
}

// --- admissible values -------------------------------------------------------------

namespace {

bool in_domain(Domain d, double v) {
  // Infinities and NaN fail in each domain, also in those the default below accepts.
  if (!std::isfinite(v)) return false;
  switch (d) {
    case Domain::Integer: return v == std::nearbyint(v);
    case Domain::Positive: return v > 0.0;
    case Domain::NonNegative: return v >= 0.0;
    case Domain::NonZero: return v != 0.0;
    default: return true;
  }
}

// The predicates of the ambient assumption frames of `pool` on this thread.
std::vector<ExprId> ambient_predicates(const ExprPool& pool) {
  std::vector<ExprId> out;
  const StackView view = current_view();
  for (const Frame& f : *view)
    if (f.pool == &pool) out.insert(out.end(), f.predicates.begin(), f.predicates.end());
  return out;
}

}  // namespace

std::expected<bool, budget::BudgetError> admissible_assignment_or_stop(
    std::span<const std::pair<ExprId, double>> assignment, const ExprPool& pool) {
  evaluate::F64Bindings b;
  for (const auto& [s, v] : assignment) {
    if (!in_domain(pool.node(s).domain(), v)) return false;
    b.insert_or_assign(s, v);
  }
  for (const ExprId p : ambient_predicates(pool)) {
    bool mentions = false, all_bound = true;
    const walk::WalkedOutcome walked = walk::for_each_node(p, pool, [&](ExprId id, const ExprData& n) {
      if (n.kind() != Kind::Symbol || n.name() == kPiName) return;
      if (b.contains(id)) mentions = true;
      else all_bound = false;
    });
    if (const budget::BudgetError* stop = walked.stop()) return std::unexpected(*stop);
    // A predicate holding a symbol without a value cannot be decided, and one without an assigned
    // symbol does not concern this assignment; both are passed over. With just x bound, x > 0 is
    // evaluated and x < y is not.
    if (!mentions || !all_bound) continue;
    evaluate::F64Memo memo;
    const auto t = evaluate::eval_f64(p, pool, b, memo);
    // Only a budget stop is passed on as an error. Another failed evaluation leaves the predicate
    // undecided, which does not reject the assignment; a result of 0.0 is a false predicate and
    // does.
    if (!t && t.error().stop) return std::unexpected(*t.error().stop);
    if (t && *t == 0.0) return false;
  }
  return true;
}

bool admissible_assignment(std::span<const std::pair<ExprId, double>> assignment, const ExprPool& pool) {
  // A budget stop reads as admissible here; a caller that must tell a stop from a yes needs the
  // `_or_stop` form.
  return admissible_assignment_or_stop(assignment, pool).value_or(true);
}

bool admissible_value(ExprId s, double v, const ExprPool& pool) {
  // With a single symbol bound, just its domain and the ambient predicates in that symbol alone
  // can reject the value.
  const std::pair<ExprId, double> one{s, v};
  return admissible_assignment(std::span(&one, 1), pool);
}

}  // namespace tessaryn::assumptions
