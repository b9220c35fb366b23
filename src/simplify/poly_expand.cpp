#include "simplify/poly_expand.h"

#include <flint/fmpz_vec.h>

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "base/panic.h"
#include "budget/budget.h"
#include "flint/fmpz_bridge.h"
#include "flint/mpoly.h"
#include "kernel/walk.h"
#include "simplify/node_views.h"
#include "simplify/rules.h"
#include "simplify/term_count.h"

namespace tessaryn::poly_expand {

namespace {

// From this estimate of a product's or a power's work (term pairs times the
// words of their coefficients) it runs in a child process.
constexpr double kIsolatedPowerWork = 67108864.0;
constexpr uint64_t kSaturated = std::numeric_limits<uint64_t>::max();
constexpr uint32_t kMaxPassDepth = 256;

uint64_t sat_add(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? kSaturated : r;
}
uint64_t sat_mul(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? kSaturated : r;
}
// C(n, k) as a double, saturating at 1e300 (n >= k >= 0).
double binomial(double n, double k) {
  k = std::min(k, n - k);
  if (k < 0) return 0;
  double r = 1;
  for (double i = 1; i <= k; ++i) {
    r = r * (n - k + i) / i;
    if (r > 1e300) return 1e300;
  }
  return r;
}

// --- polynomials -------------------------------------------------------------------

// A polynomial value num / den in one context; den > 0 and, after every
// operation, gcd(den, coefficients) = 1 (the zero polynomial has den 1).
struct Poly {
  flint::FlintMpoly num;
  Integer den{1};
  explicit Poly(const std::shared_ptr<flint::MpolyCtx>& ctx) : num(ctx) {}
  fmpz_mpoly_ctx_struct* ctx() const { return num.ctx(); }
  uint64_t length() const { return num.length(); }
};
using PolyRef = std::shared_ptr<const Poly>;

void normalize(Poly& p) {
  if (p.num.is_zero()) {
    p.den = Integer(1);
    return;
  }
  if (p.den.is_one()) return;
  flint::ScopedFmpz g(p.den);
  _fmpz_vec_content_chained(g.get(), p.num.get()->coeffs, p.num.get()->length, g.get());
  if (fmpz_is_one(g.get())) return;
  fmpz_mpoly_scalar_divexact_fmpz(p.num.get(), p.num.get(), g.get(), p.ctx());
  Integer gi = flint::integer_from_fmpz(g.get());
  mpz_divexact(p.den.get(), p.den.get(), gi.get());
}

// Bits of the sum of the absolute values of the coefficients, bounded from
// above by the widest coefficient and the term count.
double l1_bits(const Poly& p) {
  const slong n = p.num.get()->length;
  if (n == 0) return 0;
  const slong b = std::abs(_fmpz_vec_max_bits(p.num.get()->coeffs, n));
  return static_cast<double>(b) + std::ceil(std::log2(static_cast<double>(n)));
}

// The degrees of the variables (-1 for the zero polynomial).
std::vector<slong> degrees(const Poly& p) {
  std::vector<slong> d(static_cast<std::size_t>(p.ctx()->minfo->nvars), 0);
  if (!p.num.is_zero()) fmpz_mpoly_degrees_si(d.data(), p.num.get(), p.ctx());
  return d;
}

slong total_degree(const Poly& p) {
  return p.num.is_zero() ? 0 : fmpz_mpoly_total_degree_si(p.num.get(), p.ctx());
}

// Bytes of a result of `terms` terms with coefficients of `bits` bits.
double result_bytes(double terms, double bits, std::size_t nvars) {
  return std::max(terms, 1.0) * (8.0 * std::ceil(std::max(bits, 1.0) / 64.0) + 8.0 * static_cast<double>(nvars) + 32.0);
}

// Whether a result of `bytes` bytes (estimated) may be built: false for a
// result too large for the process (a size limit of the expansion); the
// refusal, recorded, for one past the byte limit of the budget: that is a
// stop of the run, which the expander takes as such.
std::expected<bool, budget::BudgetError> memory_admitted(double bytes) {
  if (bytes < static_cast<double>(uint64_t{1} << 20)) return true;
  if (!budget::result_cap().enabled && bytes > std::ldexp(1.0, 38)) return false;
  if (bytes >= 1.8e19) return false;
  budget::CheckResult r = budget::check_alloc_bytes(static_cast<uint64_t>(bytes));
  if (r) return true;
  if (r.error().kind() != budget::BudgetError::Kind::Memory) return false;
  budget::record_refusal(r.error());
  return std::unexpected(r.error());
}

// --- one expansion -------------------------------------------------------------------

enum class Outcome : uint8_t { Ok, Declined, TooLarge, Stopped };

class Expander {
 public:
  explicit Expander(ExprPool& pool) : pool_(pool) {}

  // Finds the generators of `root`; false when `root` is not a polynomial
  // in commutative symbols and function applications, or when the budget
  // stopped the search (outcome() is then Stopped).
  bool collect(ExprId root) {
    // Pre-order, first operand first: the generators in the order met.
    const auto fails = [&](ExprId id, const ExprData& n) {
      switch (n.kind()) {
        case Kind::Integer:
        case Kind::Rational:
        case Kind::Add:
        case Kind::Mul: return false;
        case Kind::Symbol:
          if (!pool_.is_commutative(id) || pool_.is_imaginary_unit(id) || pool_.mentions_nonfinite(id)) return true;
          add_generator(id);
          return false;
        case Kind::Func:
          if (!pool_.is_commutative(id) || pool_.mentions_nonfinite(id)) return true;
          add_generator(id);
          return false;
        case Kind::Pow: {
          const ExprData& e = pool_.node(n.exp());
          return e.kind() != Kind::Integer || e.integer().sign() <= 0 || !e.integer().fits_u64() ||
                 e.integer().to_u64() >= (uint64_t{1} << 32);
        }
        default: return true;
      }
    };
    // A power is entered through its base only.
    const auto operands = [](ExprId, const ExprData& n) -> std::span<const ExprId> {
      if (n.kind() == Kind::Add || n.kind() == Kind::Mul) return n.args();
      if (n.kind() == Kind::Pow) return n.ids().subspan(0, 1);
      return {};
    };
    // A failing node leaves the expression unexpanded; a budget stop stops
    // the run with the walk's refusal.
    const walk::SearchOutcome found = walk::find_node(root, pool_, fails, operands);
    if (found != walk::Search::kAbsent) {
      if (const budget::BudgetError* refusal = found.stop()) stopped(*refusal);
      return false;
    }
    ctx_ = flint::MpolyCtx::make(std::max<std::size_t>(generators_.size(), 1));
    return true;
  }

  const std::vector<ExprId>& generators() const { return generators_; }

  // The polynomial of `id` (nullptr when declined; outcome() says why).
  PolyRef expand(ExprId id) {
    if (outcome_ == Outcome::Stopped) return nullptr;
    if (auto it = memo_.find(id); it != memo_.end()) return it->second;
    PolyRef r = compute(id);
    if (outcome_ == Outcome::Stopped) return nullptr;
    memo_.emplace(id, r);
    return r;
  }

  Outcome outcome() const { return outcome_; }
  // The budget refusal of a Stopped outcome.
  const std::optional<budget::BudgetError>& stop() const { return stop_; }

  // The expression of `p`, or the refusal of a budget poll (recorded).
  std::expected<ExprId, budget::BudgetError> to_expr(const Poly& p) {
    const fmpz_mpoly_struct* a = p.num.get();
    const slong n = a->length;
    if (n == 0) return pool_.integer_i32(0);
    const std::size_t k = generators_.size();
    std::vector<ulong> exps(std::max<std::size_t>(k, 1));
    std::vector<ExprId> terms;
    terms.reserve(static_cast<std::size_t>(n));
    const bool unit_den = p.den.is_one();
    flint::ScopedFmpz den(p.den), g, c, d;
    std::vector<ExprId> factors;
    // Terms in ascending order (the constant first), as they were created.
    for (slong i = n; i-- > 0;) {
      if ((i & 0x3FFF) == 0) {
        if (budget::CheckResult s = budget::poll(); !s) return std::unexpected(s.error());
      }
      fmpz_mpoly_get_term_exp_ui(exps.data(), a, i, p.ctx());
      factors.clear();
      const fmpz* coeff = a->coeffs + i;
      if (unit_den) {
        if (!fmpz_is_one(coeff)) factors.push_back(integer_node(coeff));
      } else {
        fmpz_gcd(g.get(), coeff, den.get());
        fmpz_divexact(c.get(), coeff, g.get());
        fmpz_divexact(d.get(), den.get(), g.get());
        if (fmpz_is_one(d.get())) {
          if (!fmpz_is_one(c.get())) factors.push_back(integer_node(c.get()));
        } else {
          factors.push_back(pool_.rational_from_parts(flint::integer_from_fmpz(c.get()),
                                                      flint::integer_from_fmpz(d.get())));
        }
      }
      for (std::size_t j = 0; j < k; ++j) {
        if (exps[j] == 0) continue;
        factors.push_back(exps[j] == 1 ? generators_[j] : power(j, exps[j]));
      }
      if (factors.empty()) {
        terms.push_back(pool_.integer_i32(1));
      } else if (factors.size() == 1) {
        terms.push_back(factors[0]);
      } else {
        terms.push_back(pool_.mul(factors));
      }
    }
    if (terms.size() == 1) return terms[0];
    return pool_.add(std::move(terms));
  }

  // The node whose size refusal declined the expansion, with what to record.
  struct Refusal {
    ExprId node = 0;
    uint32_t exponent = 0;
    uint64_t terms = 0;
    bool product = false;
  };
  const std::optional<Refusal>& refusal() const { return refusal_; }

 private:
  void add_generator(ExprId id) {
    if (index_.try_emplace(id, static_cast<uint32_t>(generators_.size())).second) generators_.push_back(id);
  }

  ExprId integer_node(const fmpz* c) {
    if (!COEFF_IS_MPZ(*c)) return pool_.integer_i64(static_cast<int64_t>(*c));
    return pool_.integer(flint::integer_from_fmpz(c));
  }

  ExprId power(std::size_t j, ulong e) {
    const uint64_t key = (static_cast<uint64_t>(j) << 32) | e;
    if (auto it = powers_.find(key); it != powers_.end()) return it->second;
    const ExprId id = pool_.intern(ExprData::pow(generators_[j], pool_.integer(Integer(static_cast<unsigned long>(e)))));
    powers_.emplace(key, id);
    return id;
  }

  // The run stops with `refusal` (the first one is kept).
  void stopped(const budget::BudgetError& refusal) {
    outcome_ = Outcome::Stopped;
    if (!stop_) stop_ = refusal;
  }

  // False once the run has stopped: on a refusal of this poll, or earlier.
  bool poll() {
    if (outcome_ == Outcome::Stopped) return false;
    if (budget::CheckResult s = budget::poll(); !s) {
      stopped(s.error());
      return false;
    }
    return true;
  }

  // A node declined by a size limit.
  PolyRef too_large(ExprId node, uint32_t exponent, uint64_t terms, bool product) {
    if (outcome_ == Outcome::Ok) outcome_ = Outcome::TooLarge;
    if (!refusal_) refusal_ = Refusal{node, exponent, terms, product};
    return nullptr;
  }

  PolyRef declined() {
    if (outcome_ == Outcome::Ok) outcome_ = Outcome::Declined;
    return nullptr;
  }

  std::shared_ptr<Poly> fresh() { return std::make_shared<Poly>(ctx_); }

  PolyRef compute(ExprId id) {
    const ExprData& n = pool_.node(id);
    switch (n.kind()) {
      case Kind::Symbol:
      case Kind::Func: {
        auto it = index_.find(id);
        if (it == index_.end()) return declined();
        auto p = fresh();
        fmpz_mpoly_gen(p->num.get(), static_cast<slong>(it->second), p->ctx());
        return p;
      }
      case Kind::Integer: {
        auto p = fresh();
        flint::ScopedFmpz c(n.integer());
        fmpz_mpoly_set_fmpz(p->num.get(), c.get(), p->ctx());
        return p;
      }
      case Kind::Rational: {
        auto p = fresh();
        flint::ScopedFmpz c(n.rational().num());
        fmpz_mpoly_set_fmpz(p->num.get(), c.get(), p->ctx());
        p->den = n.rational().den();
        return p;
      }
      case Kind::Add: return sum(n.args());
      case Kind::Mul: return product(id, n.args());
      case Kind::Pow: return power_of(id, n.base(), n.exp());
      default: return declined();
    }
  }

  // The sum of the operands, added pairwise in a balanced tree.
  PolyRef sum(std::span<const ExprId> args) {
    std::vector<PolyRef> parts;
    parts.reserve(args.size());
    for (ExprId a : args) {
      PolyRef p = expand(a);
      if (!p) return nullptr;
      parts.push_back(std::move(p));
    }
    if (parts.empty()) return fresh();
    while (parts.size() > 1) {
      if (!poll()) return nullptr;
      std::vector<PolyRef> next;
      next.reserve((parts.size() + 1) / 2);
      for (std::size_t i = 0; i + 1 < parts.size(); i += 2) next.push_back(add(*parts[i], *parts[i + 1]));
      if (parts.size() % 2 == 1) next.push_back(parts.back());
      parts = std::move(next);
    }
    return parts[0];
  }

  PolyRef add(const Poly& a, const Poly& b) {
    auto r = fresh();
    if (a.den == b.den) {
      fmpz_mpoly_add(r->num.get(), a.num.get(), b.num.get(), r->ctx());
      r->den = a.den;
    } else {
      Integer l;
      mpz_lcm(l.get(), a.den.get(), b.den.get());
      Integer fa, fb;
      mpz_divexact(fa.get(), l.get(), a.den.get());
      mpz_divexact(fb.get(), l.get(), b.den.get());
      flint::ScopedFmpz sa(fa), sb(fb);
      Poly ta(ctx_), tb(ctx_);
      fmpz_mpoly_scalar_mul_fmpz(ta.num.get(), a.num.get(), sa.get(), r->ctx());
      fmpz_mpoly_scalar_mul_fmpz(tb.num.get(), b.num.get(), sb.get(), r->ctx());
      fmpz_mpoly_add(r->num.get(), ta.num.get(), tb.num.get(), r->ctx());
      r->den = std::move(l);
    }
    normalize(*r);
    return r;
  }

  // The admission of a product of a (t terms) and b (o terms); the refusal
  // of the budget's byte limit stops the run.
  std::expected<bool, budget::BudgetError> product_admitted(const Poly& a, const Poly& b) {
    const double t = static_cast<double>(a.length()), o = static_cast<double>(b.length());
    if (t * o > static_cast<double>(kMaxTermProducts)) return false;
    const std::vector<slong> da = degrees(a), db = degrees(b);
    double dense = 1;
    double k = 0;
    for (std::size_t i = 0; i < da.size(); ++i) {
      const double s = static_cast<double>(std::max<slong>(da[i], 0) + std::max<slong>(db[i], 0));
      dense *= s + 1;
      if (s > 0) ++k;
    }
    const double D = static_cast<double>(total_degree(a) + total_degree(b));
    const double terms = std::min({t * o, dense, binomial(D + k, k)});
    if (terms > static_cast<double>(kMaxExpandedTerms)) return false;
    const double bits = l1_bits(a) + l1_bits(b) + static_cast<double>(std::max(a.den.bit_length(), b.den.bit_length()));
    if (bits > static_cast<double>(kMaxCoefficientBits)) return false;
    return memory_admitted(result_bytes(terms, bits, da.size()));
  }

  // a * b (numerators); a large product runs in a child process that a
  // budget stop ends (FLINT's product polls nothing). False on a stop, with
  // the run stopped with its refusal.
  bool multiply(Poly& out, const Poly& a, const Poly& b) {
    // The work: term pairs times the words of a coefficient product.
    const double words = static_cast<double>(a.length()) * static_cast<double>(b.length()) *
                         ((l1_bits(a) + l1_bits(b)) / 64.0 + 1.0);
    const std::expected<bool, budget::BudgetError> done =
        flint::mpoly_mul_or_stop(out.num, a.num, b.num, words >= kIsolatedPowerWork);
    if (!done) {
      stopped(done.error());
      return false;
    }
    if (!*done) declined();  // FLINT's product does not fail
    return *done;
  }

  PolyRef product(ExprId id, std::span<const ExprId> args) {
    std::vector<PolyRef> parts;
    parts.reserve(args.size());
    for (ExprId a : args) {
      PolyRef p = expand(a);
      if (!p) return nullptr;
      parts.push_back(std::move(p));
    }
    if (parts.empty()) {
      auto one = fresh();
      fmpz_mpoly_one(one->num.get(), one->ctx());
      return one;
    }
    std::stable_sort(parts.begin(), parts.end(),
                     [](const PolyRef& x, const PolyRef& y) { return x->length() < y->length(); });
    PolyRef acc = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) {
      if (!poll()) return nullptr;
      const Poly& p = *parts[i];
      const std::expected<bool, budget::BudgetError> admitted = product_admitted(*acc, p);
      if (!admitted) {
        stopped(admitted.error());
        return nullptr;
      }
      if (!*admitted) return too_large(id, 1, args.size(), true);
      auto r = fresh();
      if (!multiply(*r, *acc, p)) return nullptr;
      mpz_mul(r->den.get(), acc->den.get(), p.den.get());
      normalize(*r);
      acc = std::move(r);
    }
    return acc;
  }

  PolyRef power_of(ExprId id, ExprId base, ExprId exponent) {
    const ExprData& e = pool_.node(exponent);
    if (e.kind() != Kind::Integer || e.integer().sign() <= 0 || !e.integer().fits_u64() ||
        e.integer().to_u64() >= (uint64_t{1} << 32))
      return declined();
    const uint64_t k = e.integer().to_u64();
    PolyRef b = expand(base);
    if (!b || k == 1) return b;
    if (!poll()) return nullptr;
    const double t = static_cast<double>(b->length());
    const std::vector<slong> d = degrees(*b);
    double dense = 1, vars = 0;
    for (slong di : d) {
      dense *= static_cast<double>(k) * static_cast<double>(std::max<slong>(di, 0)) + 1;
      if (di > 0) ++vars;
    }
    const double D = static_cast<double>(k) * static_cast<double>(total_degree(*b));
    const double plain = t <= 1 ? t : binomial(static_cast<double>(k) + t - 1, t - 1);
    const double terms = std::min({plain, dense, binomial(D + vars, vars)});
    const double bits = static_cast<double>(k) * std::max(l1_bits(*b), static_cast<double>(b->den.bit_length()));
    if (terms > static_cast<double>(kMaxExpandedTerms) || terms * t > static_cast<double>(kMaxTermProducts) ||
        bits > static_cast<double>(kMaxCoefficientBits))
      return too_large(id, static_cast<uint32_t>(k), b->length(), false);
    const std::expected<bool, budget::BudgetError> admitted = memory_admitted(result_bytes(terms, bits, d.size()));
    if (!admitted) {
      stopped(admitted.error());
      return nullptr;
    }
    if (!*admitted) return too_large(id, static_cast<uint32_t>(k), b->length(), false);
    auto r = fresh();
    // FLINT's power polls nothing: a large one runs in a child process.
    const double words = terms * (bits / 64.0 + 1.0) * t;
    const std::expected<bool, budget::BudgetError> done =
        flint::mpoly_pow_or_stop(r->num, b->num, static_cast<unsigned long>(k), words >= kIsolatedPowerWork);
    if (!done) {
      stopped(done.error());
      return nullptr;
    }
    if (!*done) return declined();
    mpz_pow_ui(r->den.get(), b->den.get(), k);
    return r;  // a power of a reduced value is reduced
  }

  ExprPool& pool_;
  std::vector<ExprId> generators_;
  absl::flat_hash_map<ExprId, uint32_t, ExprIdHash> index_;
  std::shared_ptr<flint::MpolyCtx> ctx_;
  absl::flat_hash_map<ExprId, PolyRef, ExprIdHash> memo_;
  absl::flat_hash_map<uint64_t, ExprId> powers_;
  Outcome outcome_ = Outcome::Ok;
  std::optional<Refusal> refusal_;
  std::optional<budget::BudgetError> stop_;
};

// The expansion of `node` as an expression, or nothing; the budget refusal
// that stopped it.
std::expected<std::optional<ExprId>, budget::BudgetError> expand_expression(ExprId node, ExprPool& pool) {
  if (pool.depth(node) > kMaxPassDepth) return std::nullopt;
  Expander x(pool);
  const bool collected = x.collect(node);
  PolyRef p = collected ? x.expand(node) : nullptr;
  if (x.outcome() == Outcome::Stopped) return std::unexpected(*x.stop());
  if (!collected) return std::nullopt;
  if (!p) {
    if (const auto& r = x.refusal()) rules::record_expand_limit(pool, r->node, r->exponent, r->terms, r->product);
    return std::nullopt;
  }
  if (!fmpz_mpoly_degrees_fit_si(p->num.get(), p->ctx())) return std::nullopt;
  return x.to_expr(*p);
}

}  // namespace

// --- estimates ------------------------------------------------------------------------

uint64_t expansion_estimate(ExprId root, const ExprPool& pool, EstimateCache& cache) {
  // Post-order with an explicit stack: a node's estimate needs its operands'.
  // A frame keeps the view of its node (read on the first visit) until its
  // operands are done.
  struct Frame {
    ExprId id;
    std::optional<node_view::SumProductPowerView> view;
  };
  std::vector<Frame> stack{{root, std::nullopt}};
  // Written out: each frame keeps its node's view from the descent to the sum, not computed twice.
  while (!stack.empty()) {
    if (cache.contains(stack.back().id)) {
      stack.pop_back();
      continue;
    }
    const ExprId id = stack.back().id;
    if (!stack.back().view) {
      // A function application counts 0 as a whole: its arguments are not
      // looked at (the view would give them as children, like a sum's).
      if (pool.kind(id) == Kind::Func) {
        cache.emplace(id, 0);
        stack.pop_back();
        continue;
      }
      node_view::SumProductPowerView view = node_view::sum_product_power(pool, id);
      if (std::holds_alternative<node_view::Other>(view)) {
        cache.emplace(id, 0);
        stack.pop_back();
        continue;
      }
      const std::size_t frame = stack.size() - 1;
      auto push = [&](ExprId c) {
        if (!cache.contains(c)) stack.push_back({c, std::nullopt});
      };
      if (const auto* c = std::get_if<node_view::Children>(&view)) {
        for (ExprId k : c->ids) push(k);
      } else if (const auto* f = std::get_if<node_view::Factors>(&view)) {
        for (ExprId k : f->ids) push(k);
      } else {
        push(std::get<node_view::Power>(view).base);
      }
      stack[frame].view = std::move(view);
      continue;
    }
    const node_view::SumProductPowerView view = std::move(*stack.back().view);
    stack.pop_back();
    uint64_t est = 0;
    if (const auto* sum = std::get_if<node_view::Children>(&view)) {
      for (ExprId c : sum->ids) est = sat_add(est, cache.at(c));
    } else if (const auto* product = std::get_if<node_view::Factors>(&view)) {
      uint64_t p = 1;
      for (ExprId c : product->ids) p = sat_mul(p, rules::term_count_estimate(pool, c));
      est = p >= 2 ? p : 0;
      for (ExprId c : product->ids) est = sat_add(est, cache.at(c));
    } else {
      const auto& power = std::get<node_view::Power>(view);
      const uint64_t E = power.exponent_known && power.exponent >= 2 ? rules::term_count_estimate(pool, id) : 0;
      est = E >= 2 ? sat_add(E, cache.at(power.base)) : cache.at(power.base);
    }
    cache.emplace(id, est);
  }
  return cache.at(root);
}

// --- the pass ---------------------------------------------------------------------------

std::expected<std::optional<ExprId>, budget::BudgetError> expand_node_or_stop(ExprId node, ExprPool& pool) {
  return expand_expression(node, pool);
}

std::optional<ExprId> expand_node(ExprId node, ExprPool& pool) {
  // A stop is declined here; its refusal stays in the thread's pending slot.
  return expand_node_or_stop(node, pool).value_or(std::nullopt);
}

ExprId expand_pass(ExprId node, PassState& state) {
  ExprPool& pool = state.pool;
  if (auto it = state.memo.find(node); it != state.memo.end()) return it->second;
  ExprId result = node;
  if (!state.stop && expansion_estimate(node, pool, state.estimates) >= 1) {
    const ExprData& n = pool.node(node);
    const Kind k = n.kind();
    if (k == Kind::Add || k == Kind::Mul || k == Kind::Pow) {
      // The node as a whole polynomial first: a sum is expanded and its like
      // terms combined in one step, so 1/2 x + 1/2 x (x + 1) becomes
      // x + 1/2 x^2 with the whole sum as the step's `before`.
      const std::expected<std::optional<ExprId>, budget::BudgetError> r = expand_expression(node, pool);
      if (!r) {
        state.stop = r.error();
      } else if (*r) {
        result = **r;
        if (result != node) state.steps.push_back(RewriteStep{"expand_polynomial", node, result, {}});
      } else {
        // Declined as a whole: its operands (or base) may still expand. The
        // view copies them out, so the recursion does not hold the node.
        const node_view::SumProductPowerView view = node_view::sum_product_power(pool, node);
        if (const auto* power = std::get_if<node_view::Power>(&view)) {
          const ExprId base = expand_pass(power->base, state);
          if (base != power->base) result = pool.pow(base, pool.node(node).exp());
        } else {
          const auto* sum = std::get_if<node_view::Children>(&view);
          const std::vector<ExprId>& kids = sum != nullptr ? sum->ids : std::get<node_view::Factors>(view).ids;
          std::vector<ExprId> out;
          out.reserve(kids.size());
          bool changed = false;
          for (ExprId c : kids) {
            const ExprId rc = expand_pass(c, state);
            changed |= rc != c;
            out.push_back(rc);
          }
          // Only a sum gives children here: a call has estimate 0.
          if (changed) result = sum != nullptr ? pool.add(std::move(out)) : pool.mul(std::move(out));
        }
      }
    }
  }
  state.memo.emplace(node, result);
  return result;
}

std::optional<ExpandedTerms> expand_to_terms(ExprId node, ExprPool& pool) {
  Expander x(pool);
  if (!x.collect(node)) return std::nullopt;
  PolyRef p = x.expand(node);
  if (!p) return std::nullopt;
  ExpandedTerms out;
  out.generators = x.generators();
  const fmpz_mpoly_struct* a = p->num.get();
  const std::size_t k = std::max<std::size_t>(out.generators.size(), 1);
  std::vector<ulong> exps(k);
  for (slong i = a->length; i-- > 0;) {
    fmpz_mpoly_get_term_exp_ui(exps.data(), a, i, p->ctx());
    ExpandedTerms::Term t;
    t.numerator = flint::integer_from_fmpz(a->coeffs + i);
    t.denominator = p->den;
    t.exponents.assign(exps.begin(), exps.begin() + static_cast<std::ptrdiff_t>(out.generators.size()));
    out.terms.push_back(std::move(t));
  }
  return out;
}

}  // namespace tessaryn::poly_expand
