#include "zero_test/zero_test.h"

#include <mpfr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include <absl/container/flat_hash_map.h>

#include "ball/ball.h"
#include "ball/eval.h"
#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/display.h"
#include "kernel/walk.h"
#include "poly/cancel.h"
#include "simplify/engine.h"
#include "simplify/rules.h"

namespace tessaryn::zero_test {

namespace {

constexpr uint32_t kStructuralDepth = 8;
constexpr uint32_t kFoldDepth = 8;
constexpr std::size_t kMaxProbeSymbols = 144;
constexpr std::size_t kMaxProbeNodes = 250000;
constexpr std::size_t kMaxCancelSymbols = 12;
constexpr std::size_t kMaxCancelNodes = 4000;
// The limits of the exact expansion in square roots of rationals.
constexpr std::size_t kMaxRadicalTerms = 256;
constexpr std::size_t kMaxRadicalPairs = 16384;
constexpr std::size_t kMaxRadicalBits = 4096;
constexpr uint64_t kMaxRadicalExponent = 64;
constexpr uint32_t kMaxRadicalDepth = 48;
// The largest numerator or denominator, in terms, whose cancellation the
// test attempts; a bound above it leaves the verdict undecided.
constexpr double kMaxCancelTerms = 65536.0;
constexpr uint32_t kProbePrecision = 128;

constexpr uint64_t kProbeSeed = 0x2545F4914F6CDD1DULL;
constexpr uint64_t kProbeSeedStep = 0xBF58476D1CE4E5B9ULL;
constexpr uint64_t kSymbolStep = 0x9E3779B97F4A7C15ULL;

constexpr std::array<std::string_view, 7> kNonFiniteNames = {"infinity", "inf", "oo", "zoo", "nan", "NaN",
                                                             kInfinityName};

bool non_finite_name(std::string_view name) {
  return std::find(kNonFiniteNames.begin(), kNonFiniteNames.end(), name) != kNonFiniteNames.end();
}

bool is_imaginary_unit_symbol(const ExprData& n) {
  return n.kind() == Kind::Symbol && n.name() == kImaginaryUnitName && n.domain() == Domain::Complex;
}

// The output function of SplitMix64.
uint64_t splitmix(uint64_t x) {
  uint64_t z = x ^ (x >> 30);
  z *= 0xBF58476D1CE4E5B9ULL;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBULL;
  z ^= z >> 31;
  return z;
}

// pi rounded to 128 bits, with the distance to pi at 256 bits as radius.
ArbBall pi_ball() {
  Float mid(kProbePrecision);
  mpfr_const_pi(mid.get(), MPFR_RNDN);
  Float wide(2 * kProbePrecision);
  mpfr_const_pi(wide.get(), MPFR_RNDN);
  Float rad(kProbePrecision);
  mpfr_sub(rad.get(), wide.get(), mid.get(), MPFR_RNDU);
  mpfr_abs(rad.get(), rad.get(), MPFR_RNDU);
  return ArbBall(std::move(mid), std::move(rad), kProbePrecision);
}

// The binding of probe symbol k in probe i.
ArbBall probe_value(const ExprData& symbol, uint64_t seed, uint64_t k, uint32_t i) {
  if (symbol.name() == kPiName) return pi_ball();
  const uint64_t r = splitmix(seed + k * kSymbolStep) % 7919;
  if (symbol.domain() == Domain::Integer)
    return ArbBall::from_rational(Rational(Integer(static_cast<long>(r % 977 + 7))), kProbePrecision);
  return ArbBall::from_rational(Rational(static_cast<long>(r + 733), static_cast<long>(1021 + 7 * i)),
                                kProbePrecision);
}

// A ball that proves its value non-zero: finite parts and 0 outside it.
bool excludes_zero(const ArbBall& b) {
  if (!b.is_finite()) return false;
  const Float lo = b.lower();
  const Float hi = b.upper();
  if (lo.is_nan() || hi.is_nan()) return false;
  return mpfr_sgn(lo.get()) > 0 || mpfr_sgn(hi.get()) < 0;
}

const SimplifyConfig& expanding_config() {
  static const SimplifyConfig config{{}, 100, true};
  return config;
}

// --- the size bound of a cancellation ---------------------------------------------------

// Bounds on the numbers of terms of the numerator and the denominator of
// `expr` once it is one expanded fraction, every atom counting as one
// term; nothing once a bound passes kMaxCancelTerms, Stopped when the
// budget stops the walk.
struct TermBound {
  double num = 1;
  double den = 1;
};

// The number of monomials of degree e in t unknowns, C(e + t - 1, t - 1),
// and never more than t^e.
double power_terms(double t, double e) {
  if (t <= 1) return 1;
  const double log_binom = std::lgamma(e + t) - std::lgamma(e + 1) - std::lgamma(t);
  const double log_pow = e * std::log(t);
  return std::exp(std::min(log_binom, log_pow));
}

walk::Computed<TermBound> cancel_term_bound(const ExprPool& pool, ExprId root) {
  const auto bound = [&pool](ExprId, const ExprData& n,
                             const walk::NodeMemo<TermBound>& memo) -> std::optional<TermBound> {
    const Kind k = n.kind();
    TermBound b;
    if (k == Kind::Add) {
      b = TermBound{0, 1};
      for (ExprId c : n.args()) {
        const TermBound& o = memo.at(c);
        b = TermBound{b.num * o.den + o.num * b.den, b.den * o.den};
      }
    } else if (k == Kind::Mul) {
      for (ExprId c : n.args()) {
        const TermBound& o = memo.at(c);
        b = TermBound{b.num * o.num, b.den * o.den};
      }
    } else if (k == Kind::Pow) {
      const ExprData& e = pool.node(n.exp());
      const TermBound& base = memo.at(n.base());
      if (e.kind() == Kind::Integer) {
        // An estimate: the exponent's magnitude as a double, of any size.
        const double p = std::fabs(mpz_get_d(e.integer().get()));
        b = TermBound{power_terms(base.num, p), power_terms(base.den, p)};
        if (e.integer().sign() < 0) std::swap(b.num, b.den);
      }
    }
    if (!(b.num <= kMaxCancelTerms) || !(b.den <= kMaxCancelTerms)) return std::nullopt;
    return b;
  };
  // Sums, products and powers are entered; every other node is an atom.
  const auto compound = [](ExprId, const ExprData& n) {
    const Kind k = n.kind();
    return k == Kind::Add || k == Kind::Mul || k == Kind::Pow;
  };
  return walk::post_order_compute<TermBound>(root, pool, bound, compound);
}

}  // namespace

// --- the parts ------------------------------------------------------------------------

std::optional<ZeroVerdict> exact_verdict(const ExprPool& pool, ExprId expr) {
  const ExprData& n = pool.node(expr);
  switch (n.kind()) {
    case Kind::Integer: return n.integer().is_zero() ? ZeroVerdict::Zero : ZeroVerdict::NonZero;
    case Kind::Rational: return n.rational().is_zero() ? ZeroVerdict::Zero : ZeroVerdict::NonZero;
    // NaN and the infinities are not zero.
    case Kind::Float: return n.flt().is_zero() ? ZeroVerdict::Zero : ZeroVerdict::NonZero;
    default: return std::nullopt;
  }
}

bool is_exact_zero(const ExprPool& pool, ExprId expr) { return exact_verdict(pool, expr) == ZeroVerdict::Zero; }

std::optional<Rational> rational_value(const ExprPool& pool, ExprId expr) {
  const ExprData& n = pool.node(expr);
  if (n.kind() == Kind::Integer) return Rational(n.integer());
  if (n.kind() == Kind::Rational) return n.rational();
  return std::nullopt;
}

bool mentions_non_finite(const ExprPool& pool, ExprId expr, uint32_t depth) {
  if (depth > 7) return true;
  const ExprData& n = pool.node(expr);
  switch (n.kind()) {
    case Kind::Integer:
    case Kind::Rational: return false;
    case Kind::Float: return n.flt().is_nan() || n.flt().is_inf();
    case Kind::Symbol: return non_finite_name(n.name());
    case Kind::Add:
    case Kind::Mul:
    case Kind::Pow:
    case Kind::Func:
      for (ExprId c : n.ids())
        if (mentions_non_finite(pool, c, depth + 1)) return true;
      return false;
    default: return true;
  }
}

CheckedProbeSymbols check_probe_symbols(const ExprPool& pool, ExprId expr) {
  ProbeSymbols out;
  // Every node is counted and every probe symbol listed at its first visit;
  // a node that cannot be probed ends the walk: anything but numbers, sums,
  // products, powers, function applications and symbols other than the
  // imaginary unit and the non-finite names above.
  const walk::SearchOutcome refused = walk::find_node(expr, pool, [&](ExprId id, const ExprData& n) {
    ++out.nodes;
    switch (n.kind()) {
      case Kind::Integer:
      case Kind::Rational:
      case Kind::Float:
      case Kind::Add:
      case Kind::Mul:
      case Kind::Pow:
      case Kind::Func: return false;
      case Kind::Symbol:
        if (is_imaginary_unit_symbol(n) || non_finite_name(n.name())) return true;
        out.symbols.push_back(id);
        return false;
      default: return true;
    }
  });
  if (const budget::BudgetError* stop = refused.stop()) return std::unexpected(*stop);
  if (refused == walk::Search::kFound) return std::nullopt;
  std::stable_sort(out.symbols.begin(), out.symbols.end());
  return out;
}

CheckedProbe check_probe(const ExprPool& pool, ExprId expr) {
  CheckedProbeSymbols checked = check_probe_symbols(pool, expr);
  if (!checked) return std::unexpected(std::move(checked.error()));
  const std::optional<ProbeSymbols>& syms = *checked;
  if (!syms || syms->symbols.size() > kMaxProbeSymbols || syms->nodes > kMaxProbeNodes) return std::nullopt;
  uint64_t seed = kProbeSeed;
  for (uint32_t i = 0; i < 3; ++i, seed += kProbeSeedStep) {
    BallContext ctx;
    ctx.prec = kProbePrecision;
    for (std::size_t k = 0; k < syms->symbols.size(); ++k) {
      const ExprId s = syms->symbols[k];
      ctx.bindings.insert_or_assign(s, probe_value(pool.node(s), seed, k, i));
    }
    const ball::CheckedBall v = ball::eval_expr_or_stop(ctx, expr, pool);
    if (!v) return std::unexpected(v.error());
    if (*v && excludes_zero(**v)) return ZeroVerdict::NonZero;
  }
  return std::nullopt;
}


std::optional<ExprId> sqrt_radicand(const ExprPool& pool, ExprId expr) {
  const ExprData& n = pool.node(expr);
  if (n.kind() == Kind::Func && n.name() == "sqrt" && n.args().size() == 1) return n.args()[0];
  if (n.kind() == Kind::Pow) {
    const ExprData& e = pool.node(n.exp());
    if (e.kind() == Kind::Rational && e.rational() == Rational(1, 2)) return n.base();
  }
  return std::nullopt;
}

namespace {

// fold_sqrt_powers over the DAG: a node is rebuilt once per depth it is met
// at (the depth cap makes the answer depend on it), and the walk polls the
// budget, so that shared subterms cost their count, not their occurrences.
class SqrtPowerFold {
 public:
  explicit SqrtPowerFold(ExprPool& pool) : pool_(pool) {}
  // The refusal that stopped the fold, if any.
  const std::optional<budget::BudgetError>& stop() const noexcept { return stop_; }

  ExprId fold(ExprId expr, uint32_t depth) {
    if (depth > kFoldDepth || stop_) return expr;
    const uint64_t key = (static_cast<uint64_t>(expr) << 4) | depth;
    if (auto it = memo_.find(key); it != memo_.end()) return it->second;
    if ((++visits_ & 0x3FF) == 0) {
      if (budget::CheckResult s = budget::poll(0x400); !s) {
        stop_ = s.error();
        return expr;
      }
    }
    const ExprId r = rebuild(expr, depth);
    memo_.emplace(key, r);
    return r;
  }

 private:
  ExprId rebuild(ExprId expr, uint32_t depth) {
    const ExprData n = pool_.get(expr);
    switch (n.kind()) {
      case Kind::Add:
      case Kind::Mul: {
        std::vector<ExprId> ops;
        ops.reserve(n.args().size());
        for (ExprId c : n.args()) ops.push_back(fold(c, depth + 1));
        if (stop_) return expr;
        return n.kind() == Kind::Add ? pool_.add(std::move(ops)) : pool_.mul(std::move(ops));
      }
      case Kind::Func: {
        std::vector<ExprId> args;
        args.reserve(n.args().size());
        for (ExprId c : n.args()) args.push_back(fold(c, depth + 1));
        if (stop_) return expr;
        return pool_.func(n.name(), std::move(args));
      }
      case Kind::Pow: {
        const ExprId b = fold(n.base(), depth + 1);
        const ExprId e = fold(n.exp(), depth + 1);
        if (stop_) return expr;
        if (auto r = sqrt_radicand(pool_, b)) {
          auto q = rational_value(pool_, *r);
          const ExprData& en = pool_.node(e);
          if (q && q->sign() >= 0 && en.kind() == Kind::Integer) {
            const ExprId base = pool_.rational_from_mpq(q->get());
            const ExprId half = pool_.rational_from_parts(en.integer(), Integer(2));
            return pool_.pow(base, half);
          }
        }
        return pool_.pow(b, e);
      }
      default: return expr;
    }
  }

  ExprPool& pool_;
  absl::flat_hash_map<uint64_t, ExprId> memo_;
  uint64_t visits_ = 0;
  std::optional<budget::BudgetError> stop_;
};

}  // namespace

CheckedExpr check_fold_sqrt_powers(ExprPool& pool, ExprId expr, uint32_t depth) {
  SqrtPowerFold f(pool);
  const ExprId r = f.fold(expr, depth);
  if (f.stop()) return std::unexpected(*f.stop());
  return r;
}

namespace {

const RuleList& expanding_rules() {
  static const RuleList rules = rules::default_rules(expanding_config());
  return rules;
}

}  // namespace

CheckedExpr check_expanded(ExprPool& pool, ExprId expr) {
  auto e = rules::simplify_with_rules_or_stop(expr, pool, expanding_rules(), expanding_config());
  if (!e) return std::unexpected(std::move(e.error()));
  return e->value;
}

std::expected<bool, budget::BudgetError> check_cancel_is_zero(ExprPool& pool, ExprId expr) {
  CheckedProbeSymbols syms = check_probe_symbols(pool, expr);
  if (!syms) return std::unexpected(std::move(syms.error()));
  if (!*syms || (*syms)->symbols.size() > kMaxCancelSymbols || (*syms)->nodes > kMaxCancelNodes) return false;
  // The fraction's size is admitted before anything is expanded.
  const walk::Computed<TermBound> bound = cancel_term_bound(pool, expr);
  if (!bound) return std::unexpected(bound.error().refusal);
  // Too large to expand: not shown zero.
  if (!*bound) return false;
  const double vars = static_cast<double>((*syms)->symbols.size()) + 1;
  const double bytes = ((*bound)->num + (*bound)->den) * (32.0 + 8.0 * vars);
  if (budget::CheckResult admitted = budget::check_alloc_bytes(static_cast<uint64_t>(bytes)); !admitted) {
    // The frame's byte limit refusing the expansion stops the run, so the
    // caller reports the stop rather than an undecided verdict the
    // unlimited test would not give; it is recorded too, for enclosing
    // code without an error channel. A size past the process's own
    // ceilings is no stop, only not shown zero.
    if (admitted.error().kind() != budget::BudgetError::Kind::Memory) return false;
    budget::record_refusal(admitted.error());
    return std::unexpected(std::move(admitted.error()));
  }
  auto c = cancel::cancel(expr, {}, pool);
  if (!c) {
    if (const budget::BudgetError* refusal = c.error().budget_refusal()) return std::unexpected(*refusal);
    return false;
  }
  const CheckedExpr s = rules::simplified_or_stop(*c, pool);
  if (!s) return std::unexpected(s.error());
  return is_exact_zero(pool, *s);
}


namespace {

// --- constants in square roots of rationals ------------------------------------------

// sum of coeff * sqrt(radicand): radicands positive integers, distinct and
// increasing, coefficients non-zero (no term for 0).
struct RadicalTerm {
  Integer radicand;
  Rational coeff;
};
using RadicalSum = std::vector<RadicalTerm>;

bool radical_term_fits(const RadicalTerm& t) {
  return t.radicand.bit_length() <= kMaxRadicalBits &&
         t.coeff.num().bit_length() + t.coeff.den().bit_length() <= kMaxRadicalBits;
}

// c * sqrt(d) with a square d taken out of the root.
RadicalTerm radical_term(Integer d, Rational c) {
  if (!d.is_one() && mpz_perfect_square_p(d.get()) != 0) {
    Integer r;
    mpz_sqrt(r.get(), d.get());
    return RadicalTerm{Integer(1), c * Rational(r)};
  }
  return RadicalTerm{std::move(d), std::move(c)};
}

// Terms sorted by radicand, equal radicands merged, zero terms dropped;
// nothing past the limits.
std::optional<RadicalSum> normalised(RadicalSum terms) {
  std::sort(terms.begin(), terms.end(), [](const RadicalTerm& a, const RadicalTerm& b) {
    return mpz_cmp(a.radicand.get(), b.radicand.get()) < 0;
  });
  RadicalSum out;
  for (RadicalTerm& t : terms) {
    if (!out.empty() && mpz_cmp(out.back().radicand.get(), t.radicand.get()) == 0) {
      out.back().coeff = out.back().coeff + t.coeff;
      if (out.back().coeff.is_zero()) out.pop_back();
      continue;
    }
    if (t.coeff.is_zero()) continue;
    out.push_back(std::move(t));
  }
  if (out.size() > kMaxRadicalTerms) return std::nullopt;
  for (const RadicalTerm& t : out)
    if (!radical_term_fits(t)) return std::nullopt;
  return out;
}

RadicalSum rational_sum(const Rational& q) {
  if (q.is_zero()) return {};
  return {RadicalTerm{Integer(1), q}};
}

// The squares of the integers below this bound are taken out of the root
// of a rational (sqrt(8) = 2 sqrt(2)), so that roots of one square class
// mostly meet with one radicand and sums such as sqrt(8) + sqrt(2) are one
// term. Products of such radicands need no more of it: a small prime
// dividing both is in their gcd, which the product takes out.
constexpr unsigned long kSmallSquareBound = 1024;

// c * sqrt(d), d > 0, with the squares of the integers below
// kSmallSquareBound taken out of d when d is within the radicand limit (a
// whole square left is radical_term's).
RadicalTerm small_squares_taken_out(Integer d, Rational c) {
  Integer s(1);
  for (unsigned long p = 2; p < kSmallSquareBound && d.bit_length() <= kMaxRadicalBits; ++p) {
    const unsigned long pp = p * p;
    if (mpz_cmp_ui(d.get(), pp) < 0) break;
    while (mpz_divisible_ui_p(d.get(), pp) != 0) {
      mpz_divexact_ui(d.get(), d.get(), pp);
      mpz_mul_ui(s.get(), s.get(), p);
    }
  }
  return radical_term(std::move(d), c * Rational(s));
}

// sqrt(a / b) = sqrt(a * b) / b for a rational a / b >= 0; nothing for a
// negative one.
std::optional<RadicalSum> sqrt_of_rational(const Rational& q) {
  if (q.sign() < 0) return std::nullopt;
  if (q.is_zero()) return RadicalSum{};
  return normalised({small_squares_taken_out(q.num() * q.den(), Rational(Integer(1), q.den()))});
}

// The value of a constant built from rationals by sums, products, integer
// powers and square roots of non-negative rationals; nothing for any other
// node, past the limits, or on a stop (kept in `stop`).
class RadicalEvaluator {
 public:
  explicit RadicalEvaluator(const ExprPool& pool) : pool_(pool) {}
  const std::optional<budget::BudgetError>& stop() const noexcept { return stop_; }

  std::optional<RadicalSum> value(ExprId expr, uint32_t depth) {
    if (depth > kMaxRadicalDepth || stop_) return std::nullopt;
    if (auto it = memo_.find(expr); it != memo_.end()) return it->second;
    if (!charge(1)) return std::nullopt;
    std::optional<RadicalSum> v = compute(expr, depth);
    memo_.emplace(expr, v);
    return v;
  }

 private:
  std::optional<RadicalSum> compute(ExprId expr, uint32_t depth) {
    const ExprData& n = pool_.node(expr);
    switch (n.kind()) {
      case Kind::Integer: return rational_sum(Rational(n.integer()));
      case Kind::Rational: return rational_sum(n.rational());
      case Kind::Add: {
        RadicalSum all;
        for (ExprId c : n.args()) {
          auto v = value(c, depth + 1);
          if (!v) return std::nullopt;
          all.insert(all.end(), v->begin(), v->end());
          if (all.size() > 2 * kMaxRadicalTerms) {
            auto merged = normalised(std::move(all));
            if (!merged) return std::nullopt;
            all = std::move(*merged);
          }
        }
        return normalised(std::move(all));
      }
      case Kind::Mul: {
        RadicalSum prod = rational_sum(Rational(Integer(1)));
        for (ExprId c : n.args()) {
          auto v = value(c, depth + 1);
          if (!v) return std::nullopt;
          auto p = product(prod, *v);
          if (!p) return std::nullopt;
          prod = std::move(*p);
        }
        return prod;
      }
      case Kind::Pow: {
        const ExprData& e = pool_.node(n.exp());
        if (e.kind() == Kind::Integer) {
          auto b = value(n.base(), depth + 1);
          if (!b) return std::nullopt;
          return power(*b, e.integer());
        }
        if (e.kind() == Kind::Rational && mpz_cmp_ui(mpq_denref(e.rational().get()), 2) == 0) {
          // r^(p/2) = r^k sqrt(r), p = 2k + 1, for a rational r >= 0.
          auto r = rational_value(pool_, n.base());
          if (!r || r->sign() < 0) return std::nullopt;
          if (r->is_zero()) return e.rational().sign() > 0 ? std::optional<RadicalSum>(RadicalSum{}) : std::nullopt;
          Integer k;
          mpz_fdiv_q_2exp(k.get(), mpq_numref(e.rational().get()), 1);
          auto root = sqrt_of_rational(*r);
          if (!root) return std::nullopt;
          auto rk = power(rational_sum(*r), k);
          if (!rk) return std::nullopt;
          return product(*rk, *root);
        }
        return std::nullopt;
      }
      case Kind::Func: {
        if (n.name() != "sqrt" || n.args().size() != 1) return std::nullopt;
        auto r = rational_value(pool_, n.args()[0]);
        if (!r) return std::nullopt;
        return sqrt_of_rational(*r);
      }
      default: return std::nullopt;
    }
  }

  // c1 sqrt(d1) * c2 sqrt(d2) = c1 c2 g sqrt(d1 d2 / g^2), g = gcd(d1, d2).
  std::optional<RadicalSum> product(const RadicalSum& a, const RadicalSum& b) {
    if (a.size() * b.size() > kMaxRadicalPairs) return std::nullopt;
    if (!charge(a.size() * b.size())) return std::nullopt;
    RadicalSum terms;
    terms.reserve(a.size() * b.size());
    for (const RadicalTerm& x : a) {
      for (const RadicalTerm& y : b) {
        const Integer g = x.radicand.gcd(y.radicand);
        Integer d;
        mpz_divexact(d.get(), x.radicand.get(), g.get());
        Integer e;
        mpz_divexact(e.get(), y.radicand.get(), g.get());
        terms.push_back(radical_term(d * e, x.coeff * y.coeff * Rational(g)));
      }
    }
    return normalised(std::move(terms));
  }

  // a^k: repeated squaring; a negative k only for a single term, whose
  // inverse is sqrt(d) / (c d).
  std::optional<RadicalSum> power(RadicalSum a, const Integer& k) {
    if (!k.fits_i64()) return std::nullopt;
    int64_t e = k.to_i64();
    if (e < -static_cast<int64_t>(kMaxRadicalExponent) || e > static_cast<int64_t>(kMaxRadicalExponent))
      return std::nullopt;
    if (e < 0) {
      if (a.size() != 1) return std::nullopt;
      const RadicalTerm& t = a.front();
      a = {RadicalTerm{t.radicand, Rational(Integer(1)) / (t.coeff * Rational(t.radicand))}};
      e = -e;
    }
    RadicalSum out = rational_sum(Rational(Integer(1)));
    while (e > 0) {
      if (e & 1) {
        auto p = product(out, a);
        if (!p) return std::nullopt;
        out = std::move(*p);
      }
      e >>= 1;
      if (e > 0) {
        auto sq = product(a, a);
        if (!sq) return std::nullopt;
        a = std::move(*sq);
      }
    }
    return out;
  }

  // Counts `units` of work (a node, a term product) and polls the budget
  // once per 1,024 of them; false (the refusal kept) on a stop.
  bool charge(std::size_t units) {
    work_ += units;
    if (work_ < 0x400) return true;
    work_ = 0;
    if (budget::CheckResult s = budget::poll(0x400); !s) {
      stop_ = s.error();
      return false;
    }
    return true;
  }

  const ExprPool& pool_;
  absl::flat_hash_map<ExprId, std::optional<RadicalSum>, ExprIdHash> memo_;
  std::size_t work_ = 0;
  std::optional<budget::BudgetError> stop_;
};

// Whether a sum of c_i sqrt(d_i) is 0: roots whose radicands multiply to a
// square are one root up to a rational factor (sqrt(d) = sqrt(d e) / e ·
// sqrt(e)) and are merged; roots of distinct square classes are linearly
// independent over the rationals, so the sum is 0 exactly when every merged
// coefficient is.
bool radical_sum_vanishes(const RadicalSum& sum) {
  RadicalSum classes;
  for (const RadicalTerm& t : sum) {
    bool merged = false;
    for (RadicalTerm& c : classes) {
      const Integer de = t.radicand * c.radicand;
      if (mpz_perfect_square_p(de.get()) == 0) continue;
      Integer r;
      mpz_sqrt(r.get(), de.get());
      c.coeff = c.coeff + t.coeff * Rational(r, c.radicand);
      merged = true;
      break;
    }
    if (!merged) classes.push_back(t);
  }
  return std::all_of(classes.begin(), classes.end(), [](const RadicalTerm& c) { return c.coeff.is_zero(); });
}

}  // namespace

std::expected<bool, budget::BudgetError> check_radical_sum_is_zero(const ExprPool& pool, ExprId expr) {
  RadicalEvaluator eval(pool);
  const std::optional<RadicalSum> v = eval.value(expr, 0);
  if (eval.stop()) return std::unexpected(*eval.stop());
  return v && radical_sum_vanishes(*v);
}

namespace {

// A Gaussian rational a + b i.
struct Gaussian {
  Rational re, im;
};

Gaussian gaussian_mul(const Gaussian& x, const Gaussian& y) {
  return {x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re};
}

// The value a + b i of an expression built from rationals and the imaginary
// unit by sums, products and integer powers (|k| <= 64, a zero base only to
// a positive power), nothing for any other expression. The forms this
// decides are small simplified ones: the recursion ends at a small depth and
// after `visits` nodes (a shared DAG is not walked into its tree size).
std::optional<Gaussian> gaussian_value(const ExprPool& pool, ExprId expr, uint32_t& visits, uint32_t depth = 0) {
  if (depth > 8 || ++visits > 4096) return std::nullopt;
  if (auto q = rational_value(pool, expr)) return Gaussian{std::move(*q), Rational()};
  const ExprData& n = pool.node(expr);
  if (is_imaginary_unit_symbol(n)) return Gaussian{Rational(), Rational(1, 1)};
  switch (n.kind()) {
    case Kind::Add:
    case Kind::Mul: {
      const bool sum = n.kind() == Kind::Add;
      Gaussian acc = sum ? Gaussian{Rational(), Rational()} : Gaussian{Rational(1, 1), Rational()};
      for (ExprId c : n.args()) {
        auto v = gaussian_value(pool, c, visits, depth + 1);
        if (!v) return std::nullopt;
        if (sum) {
          acc.re += v->re;
          acc.im += v->im;
        } else {
          acc = gaussian_mul(acc, *v);
        }
      }
      return acc;
    }
    case Kind::Pow: {
      const ExprData& e = pool.node(n.exp());
      if (e.kind() != Kind::Integer || mpz_cmpabs_ui(e.integer().get(), 64) > 0) return std::nullopt;
      const long k = mpz_get_si(e.integer().get());
      auto b = gaussian_value(pool, n.base(), visits, depth + 1);
      if (!b) return std::nullopt;
      if (k < 0) {
        // 1 / (a + b i) = (a - b i) / (a^2 + b^2).
        const Rational norm = b->re * b->re + b->im * b->im;
        if (norm.is_zero()) return std::nullopt;
        b = Gaussian{b->re / norm, -(b->im / norm)};
      }
      Gaussian r{Rational(1, 1), Rational()};
      for (long i = 0; i < (k < 0 ? -k : k); ++i) r = gaussian_mul(r, *b);
      return r;
    }
    default: return std::nullopt;
  }
}

}  // namespace

// --- the stages -------------------------------------------------------------------------

CheckedVerdict check_decide(ExprPool& pool, ExprId expr, uint32_t depth) {
  // Stage 0.
  if (auto v = exact_verdict(pool, expr)) return *v;
  // The budget before the probes: a stop already pending (an earlier callee
  // of the caller without an error channel stopped) ends the test as that
  // stop.
  if (budget::CheckResult s = budget::poll(); !s) return std::unexpected(s.error());

  // Stage 1. A Gaussian rational a + b i is zero exactly when a and b are.
  uint32_t visits = 0;
  if (auto g = gaussian_value(pool, expr, visits))
    return g->re.is_zero() && g->im.is_zero() ? ZeroVerdict::Zero : ZeroVerdict::NonZero;
  if (depth < kStructuralDepth) {
    const ExprData& n = pool.node(expr);
    if (n.kind() == Kind::Mul) {
      const std::vector<ExprId> factors(n.args().begin(), n.args().end());
      bool all_nonzero = true;
      bool any_zero = false;
      std::optional<budget::BudgetError> stop;
      for (ExprId f : factors) {
        const CheckedVerdict v = check_decide(pool, f, depth + 1);
        if (!v) {
          // A zero factor met after the stop (an exact 0) still decides.
          if (!stop) stop = v.error();
          all_nonzero = false;
          continue;
        }
        if (*v == ZeroVerdict::Zero) any_zero = true;
        if (*v != ZeroVerdict::NonZero) all_nonzero = false;
      }
      if (any_zero) return ZeroVerdict::Zero;
      if (stop) return std::unexpected(std::move(*stop));
      if (all_nonzero) return ZeroVerdict::NonZero;
    } else if (n.kind() == Kind::Pow) {
      const ExprData& e = pool.node(n.exp());
      if (e.kind() == Kind::Integer) {
        const int s = e.integer().sign();
        const ExprId base = n.base();
        if (s > 0) {
          const CheckedVerdict v = check_decide(pool, base, depth + 1);
          if (!v || *v != ZeroVerdict::Undecided) return v;
        } else if (s < 0) {
          const CheckedVerdict v = check_decide(pool, base, depth + 1);
          if (!v) return v;
          if (*v == ZeroVerdict::NonZero) return ZeroVerdict::NonZero;
        }
      }
    } else if (n.kind() == Kind::Func && n.args().size() == 1) {
      const ExprId arg = n.args()[0];
      if (n.name() == "exp") {
        if (!mentions_non_finite(pool, arg, 0)) return ZeroVerdict::NonZero;
      } else if (n.name() == "sqrt") {
        const CheckedVerdict v = check_decide(pool, arg, depth + 1);
        if (!v || *v != ZeroVerdict::Undecided) return v;
      }
    }
  }

  // Stage 2.
  const CheckedProbe probed = check_probe(pool, expr);
  if (!probed) return std::unexpected(probed.error());
  if (*probed) return **probed;

  // Stage 3: only a proof of zero ends it early.
  const std::expected<bool, budget::BudgetError> radical = check_radical_sum_is_zero(pool, expr);
  if (!radical) return std::unexpected(radical.error());
  if (*radical) return ZeroVerdict::Zero;
  const CheckedExpr e1 = check_expanded(pool, expr);
  if (!e1) return std::unexpected(e1.error());
  if (is_exact_zero(pool, *e1)) return ZeroVerdict::Zero;
  // The expansion can itself make integer powers of square roots
  // ((1 + sqrt(2))^2 gives sqrt(2)^2): folded, it is expanded once more.
  const CheckedExpr e1_folded = check_fold_sqrt_powers(pool, *e1, 0);
  if (!e1_folded) return std::unexpected(e1_folded.error());
  if (*e1_folded != *e1) {
    const CheckedExpr e2 = check_expanded(pool, *e1_folded);
    if (!e2) return std::unexpected(e2.error());
    if (is_exact_zero(pool, *e2)) return ZeroVerdict::Zero;
  }
  const CheckedExpr folded = check_fold_sqrt_powers(pool, expr, 0);
  if (!folded) return std::unexpected(folded.error());
  if (*folded != expr) {
    const CheckedExpr e2 = check_expanded(pool, *folded);
    if (!e2) return std::unexpected(e2.error());
    if (is_exact_zero(pool, *e2)) return ZeroVerdict::Zero;
    const std::expected<bool, budget::BudgetError> c = check_cancel_is_zero(pool, *folded);
    if (!c) return std::unexpected(c.error());
    if (*c) return ZeroVerdict::Zero;
  }
  const std::expected<bool, budget::BudgetError> c = check_cancel_is_zero(pool, expr);
  if (!c) return std::unexpected(c.error());
  return *c ? ZeroVerdict::Zero : ZeroVerdict::Undecided;
}

CheckedVerdict check_zero(ExprPool& pool, ExprId expr) {
  const CheckedExpr s = rules::simplified_or_stop(expr, pool);
  if (!s) return std::unexpected(s.error());
  return check_decide(pool, *s, 0);
}

// --- the record of an undecided expression -----------------------------------------------

ZeroTestDetail undecided_detail(const ExprPool& pool, ExprId expr, bool is_determinant) {
  ZeroTestDetail d;
  display::fmt_plain(pool, expr, d.text);
  d.is_determinant = is_determinant;
  return d;
}

std::string fmt_undecided(const ZeroTestDetail& detail) {
  return error_catalog::format_message(undecided_code(detail), {detail.text});
}

std::string_view undecided_code(const ZeroTestDetail& detail) noexcept {
  return detail.is_determinant ? "E-MAT-004" : "E-LINALG-010";
}

}  // namespace tessaryn::zero_test
