#include "matrix/poly_det.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "budget/budget.h"
#include "flint/fmpz_bridge.h"
#include "flint/mpoly.h"
#include "flint/thread_cleanup.h"
#include "kernel/id_hash.h"
#include "kernel/walk.h"
#include "poly/expand.h"
#include "poly/multipoly.h"
#include "simplify/engine.h"
#include "zero_test/zero_test.h"

namespace tessaryn::poly_det {

using flint::FlintMpoly;
using flint::MpolyCtx;
using poly::MultiPoly;

struct PolyDetInput::Impl {
  std::shared_ptr<MpolyCtx> ctx;
  std::vector<FlintMpoly> entries;  // row-major, row i multiplied by s_i
};

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kGuardLimit = 4096;
constexpr uint64_t kGuardPower = 5;
// The most term pairs one product of the elimination may form.
constexpr double kMaxProductPairs = 16777216.0;
// The most term operations one elimination may spend in all: the term pairs
// of its products plus, for each exact division, the quotient's length times
// the divisor's (the cost of the heap division). A generic symbolic matrix
// of ten rows or more reaches it within seconds, well before the products
// themselves become too large, and the route declines instead of running for
// minutes; the cofactor route then admits its own size.
constexpr double kMaxEliminationWork = 2e7;
constexpr uint32_t kMaxEntryDepth = kMaxExprDepth;

uint64_t sat_add(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? kMax : r;
}
uint64_t sat_mul(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? kMax : r;
}

// --- variables ----------------------------------------------------------------

// The commutative symbols of the matrix in first-appearance order, or
// nothing when an entry holds a node no polynomial can hold; a stop of the
// walk is the error value.
std::expected<std::optional<std::vector<ExprId>>, budget::BudgetError> collect_variables(const Matrix& m,
                                                                                         const ExprPool& pool) {
  absl::flat_hash_set<ExprId, ExprIdHash> seen;
  std::vector<ExprId> vars;
  // A node no polynomial can hold; every commutative symbol is listed once.
  const auto refused = [&](ExprId id, const ExprData& n) {
    switch (n.kind()) {
      case Kind::Integer:
      case Kind::Rational:
      case Kind::Add:
      case Kind::Mul: return false;
      case Kind::Symbol:
        if (!n.symbol_commutative()) return true;
        if (seen.insert(id).second) vars.push_back(id);
        return false;
      case Kind::Pow: {
        // A number to an integer power is a coefficient (0 to a negative
        // power none).
        if (auto c = expand::numeric_power(pool, id)) return !c->has_value();
        const ExprData& e = pool.node(n.exp());
        return e.kind() != Kind::Integer || e.integer().sign() < 0;
      }
      default: return true;
    }
  };
  for (ExprId entry : m.entries()) {
    const walk::SearchOutcome found = walk::find_node(entry, pool, refused, walk::TermsFactorsAndBases{});
    if (const budget::BudgetError* stop = found.stop()) return std::unexpected(*stop);
    if (found != walk::Search::kAbsent) return std::nullopt;
  }
  return vars;
}

// --- the expansion guard ----------------------------------------------------------

using Multiplicities = absl::flat_hash_map<ExprId, uint64_t, ExprIdHash>;

struct Guard {
  ExprPool& pool;
  absl::flat_hash_map<ExprId, ExprId, ExprIdHash> key_of;  // Add node -> its simplified form
  absl::flat_hash_map<ExprId, uint64_t, ExprIdHash> key_size;
  walk::NodeMemo<uint64_t> leaves;
  walk::NodeMemo<Multiplicities> contributions;
  // The refusal of the first simplification or walk the budget stopped.
  std::optional<budget::BudgetError> stop;

  // The number of leaves below `root` (each shared node counted at every
  // occurrence); saturates, and is the saturated maximum when the budget
  // stops the walk (the refusal kept in `stop`).
  uint64_t leaf_count(ExprId root) {
    const auto count = [](ExprId, const ExprData& n, const walk::NodeMemo<uint64_t>& memo) {
      if (n.ids().empty()) return uint64_t{1};
      uint64_t s = 0;
      for (ExprId c : n.ids()) s = sat_add(s, memo.at(c));
      return s;
    };
    const walk::Computed<uint64_t> n = walk::post_order_compute<uint64_t>(root, pool, leaves, count);
    if (!n) {
      if (!stop) stop = n.error().refusal;
      return kMax;
    }
    return n->value_or(kMax);
  }

  // The simplified form of `sum`; `sum` itself once the budget stopped a
  // run (the refusal kept in `stop`).
  ExprId key(ExprId sum) {
    if (auto it = key_of.find(sum); it != key_of.end()) return it->second;
    if (stop) return sum;
    const auto simplified = rules::simplified_or_stop(sum, pool);
    if (!simplified) {
      stop = simplified.error();
      return sum;
    }
    const ExprId k = *simplified;
    key_of.emplace(sum, k);
    if (!key_size.contains(k)) key_size.emplace(k, std::max(leaf_count(sum), leaf_count(k)));
    return k;
  }

  // The multiplicity of every sum key in a walk of `root` with b = 1 (a
  // walk with b multiplies them all by b); nullptr when the budget stops
  // the walk (the refusal kept in `stop`).
  const Multiplicities* contribution(ExprId root) {
    const auto value = [&](ExprId id, const ExprData& n, const walk::NodeMemo<Multiplicities>& memo) {
      const Kind k = n.kind();
      Multiplicities out;
      if (k == Kind::Pow) {
        const ExprData& e = pool.node(n.exp());
        const uint64_t times = e.kind() == Kind::Integer && e.integer().fits_u64() ? e.integer().to_u64() : kMax;
        for (const auto& [key_id, mult] : memo.at(n.base())) out[key_id] = sat_mul(mult, times);
      } else if (k == Kind::Mul || k == Kind::Add) {
        if (k == Kind::Add) out[key(id)] = 1;
        for (ExprId c : n.args())
          for (const auto& [key_id, mult] : memo.at(c)) out[key_id] = sat_add(out[key_id], mult);
      }
      return std::optional<Multiplicities>(std::move(out));
    };
    const walk::Computed<Multiplicities> r =
        walk::post_order_compute<Multiplicities>(root, pool, contributions, value, walk::TermsFactorsAndBases{});
    if (!r) {
      if (!stop) stop = r.error().refusal;
      return nullptr;
    }
    if (!*r) return nullptr;
    return &contributions.at(root);
  }
};

// size^S by repeated squaring; kMax when it overflows.
uint64_t guarded_power(uint64_t size, uint64_t s) {
  s = std::min<uint64_t>(s, 0xFFFFFFFFu);
  uint64_t result = 1, base = size;
  while (s > 0) {
    if (s & 1) {
      if (__builtin_mul_overflow(result, base, &result)) return kMax;
    }
    s >>= 1;
    if (s > 0 && __builtin_mul_overflow(base, base, &base)) {
      // Any further factor would overflow as well.
      return kMax;
    }
  }
  return result;
}

// --- entry fractions ----------------------------------------------------------------

struct EntryFraction {
  MultiPoly num;
  Integer den;
};

class Converter {
 public:
  Converter(const std::vector<ExprId>& vars, const ExprPool& pool) : vars_(vars), pool_(pool) {
    for (std::size_t i = 0; i < vars.size(); ++i) index_.emplace(vars[i], i);
  }

  // The refusal carried by a polynomial operation that the budget stopped.
  const std::optional<budget::BudgetError>& stop() const noexcept { return stop_; }

  std::optional<EntryFraction> fraction(ExprId id) {
    if (auto it = memo_.find(id); it != memo_.end()) return it->second;
    auto f = compute(id);
    if (!f) return std::nullopt;
    memo_.emplace(id, *f);
    return f;
  }

 private:
  std::optional<EntryFraction> compute(ExprId id) {
    const ExprData& n = pool_.node(id);
    switch (n.kind()) {
      case Kind::Integer: return EntryFraction{MultiPoly::constant(vars_, n.integer()), Integer(1)};
      case Kind::Rational:
        return EntryFraction{MultiPoly::constant(vars_, n.rational().num()), n.rational().den()};
      case Kind::Symbol: {
        auto it = index_.find(id);
        if (it == index_.end()) return std::nullopt;
        MultiPoly p;
        p.vars = vars_;
        poly::Exponents e(it->second + 1, 0);
        e.back() = 1;
        p.terms.push_back(poly::Term{std::move(e), Integer(1)});
        return EntryFraction{std::move(p), Integer(1)};
      }
      case Kind::Add: {
        std::vector<EntryFraction> ops;
        Integer l(1);
        for (ExprId c : n.args()) {
          auto f = fraction(c);
          if (!f) return std::nullopt;
          mpz_lcm(l.get(), l.get(), f->den.get());
          ops.push_back(std::move(*f));
        }
        MultiPoly sum = MultiPoly::constant(vars_, Integer(0));
        for (EntryFraction& f : ops) {
          Integer factor;
          mpz_divexact(factor.get(), l.get(), f.den.get());
          scale(f.num, factor);
          sum = MultiPoly::add(std::move(sum), std::move(f.num));
        }
        return reduced(EntryFraction{std::move(sum), std::move(l)});
      }
      case Kind::Mul: {
        EntryFraction prod{MultiPoly::constant(vars_, Integer(1)), Integer(1)};
        for (ExprId c : n.args()) {
          auto f = fraction(c);
          if (!f) return std::nullopt;
          auto p = MultiPoly::mul(prod.num, f->num);
          if (!p) return failed(p.error());
          prod.num = std::move(*p);
          prod.den *= f->den;
          prod = reduced(std::move(prod));
        }
        return prod;
      }
      case Kind::Pow: {
        if (auto c = expand::numeric_power(pool_, id)) {
          if (!*c) return std::nullopt;
          return EntryFraction{MultiPoly::constant(vars_, (*c)->num()), (*c)->den()};
        }
        auto p = MultiPoly::from_expr(id, vars_, pool_);
        if (!p) return failed(p.error());
        return EntryFraction{std::move(*p), Integer(1)};
      }
      default: return std::nullopt;
    }
  }

  // Nothing, keeping the stop of a refusal that carries one.
  std::optional<EntryFraction> failed(const poly::ConversionError& e) {
    if (const budget::BudgetError* refusal = e.budget_refusal(); refusal && !stop_) stop_ = *refusal;
    return std::nullopt;
  }

  static void scale(MultiPoly& p, const Integer& factor) {
    if (factor.is_one()) return;
    for (poly::Term& t : p.terms) t.coeff *= factor;
  }

  static EntryFraction reduced(EntryFraction f) {
    const Integer g = MultiPoly::content(f.num).gcd(f.den);
    if (g.is_zero() || g.is_one()) return f;
    for (poly::Term& t : f.num.terms) mpz_divexact(t.coeff.get(), t.coeff.get(), g.get());
    mpz_divexact(f.den.get(), f.den.get(), g.get());
    return f;
  }

  const std::vector<ExprId>& vars_;
  const ExprPool& pool_;
  absl::flat_hash_map<ExprId, std::size_t, ExprIdHash> index_;
  absl::flat_hash_map<ExprId, EntryFraction, ExprIdHash> memo_;
  std::optional<budget::BudgetError> stop_;
};

// --- FLINT ---------------------------------------------------------------------------

FlintMpoly to_flint(const MultiPoly& p, const Integer& factor, const std::shared_ptr<MpolyCtx>& ctx) {
  FlintMpoly out(ctx);
  const std::size_t nv = ctx->nvars();
  std::vector<ulong> exps(nv, 0);
  flint::ScopedFmpz c;
  flint::ScopedFmpz f(factor);
  for (const poly::Term& t : p.terms) {
    std::fill(exps.begin(), exps.end(), 0);
    for (std::size_t i = 0; i < t.exp.size() && i < nv; ++i) exps[i] = t.exp[i];
    fmpz_set_mpz(c.get(), t.coeff.get());
    fmpz_mul(c.get(), c.get(), f.get());
    fmpz_mpoly_push_term_fmpz_ui(out.get(), c.get(), exps.data(), ctx->get());
  }
  fmpz_mpoly_sort_terms(out.get(), ctx->get());
  fmpz_mpoly_combine_like_terms(out.get(), ctx->get());
  return out;
}

// The largest coefficient size of p, in bits.
double max_bits(const FlintMpoly& p) {
  return static_cast<double>(std::labs(fmpz_mpoly_max_bits(p.get())));
}

// Whether the product a * b may be formed: its term pairs and bytes. A
// refusal by the frame's byte limit is the stop (the error value, also
// recorded); any other refusal declines.
std::expected<bool, budget::BudgetError> product_admitted(const FlintMpoly& a, const FlintMpoly& b,
                                                          std::size_t nvars) {
  const double pairs = static_cast<double>(a.length()) * static_cast<double>(b.length());
  if (pairs > kMaxProductPairs) return false;
  const double bits = max_bits(a) + max_bits(b) + std::log2(pairs + 1) + 64;
  const double bytes = pairs * (bits / 8.0 + 8.0 * static_cast<double>(nvars + 1));
  budget::CheckResult admitted = budget::check_alloc_bytes(static_cast<uint64_t>(bytes));
  if (admitted) return true;
  // A refusal of the frame's byte limit is a stop, recorded where it is
  // met: it is not met again once the product is not formed.
  if (admitted.error().kind() != budget::BudgetError::Kind::Memory) return false;
  budget::record_refusal(admitted.error());
  return std::unexpected(std::move(admitted.error()));
}

// One fraction-free elimination step on an entry: x <- (p x - f y) / prev,
// the division exact (Bareiss), or x <- p x - f y before the first pivot.
// The products are admitted and every term operation counts against the
// elimination's allowance; false declines (a product too large, the
// allowance spent, a division that is not exact), and a byte-limit refusal
// is the stop.
class BareissStep {
 public:
  explicit BareissStep(const std::shared_ptr<MpolyCtx>& ctx)
      : ctx_(ctx), c_(ctx->get()), prev_(ctx), t_(ctx), u_(ctx), quotient_(ctx) {}

  std::expected<bool, budget::BudgetError> update(FlintMpoly& x, const FlintMpoly& p, const FlintMpoly& f,
                                                  const FlintMpoly& y) {
    if (auto ok = product_admitted(p, x, ctx_->nvars()); !ok || !*ok) return ok;
    if (!spend(static_cast<double>(p.length()) * static_cast<double>(x.length()))) return false;
    fmpz_mpoly_mul(t_.get(), p.get(), x.get(), c_);
    if (!y.is_zero() && !f.is_zero()) {
      if (auto ok = product_admitted(f, y, ctx_->nvars()); !ok || !*ok) return ok;
      if (!spend(static_cast<double>(f.length()) * static_cast<double>(y.length()))) return false;
      fmpz_mpoly_mul(u_.get(), f.get(), y.get(), c_);
      fmpz_mpoly_sub(t_.get(), t_.get(), u_.get(), c_);
    }
    if (!have_prev_) {
      fmpz_mpoly_swap(x.get(), t_.get(), c_);
      return true;
    }
    // The division's cost is about the dividend's length times the
    // divisor's when the quotient is as long as the dividend: admitted
    // before, corrected by the quotient's true length after.
    const double divisor = static_cast<double>(prev_.length());
    if (work_ + static_cast<double>(t_.length()) > kMaxEliminationWork) return false;
    if (!fmpz_mpoly_divides(quotient_.get(), t_.get(), prev_.get(), c_)) return false;
    if (!spend(static_cast<double>(quotient_.length()) * divisor)) return false;
    fmpz_mpoly_swap(x.get(), quotient_.get(), c_);
    return true;
  }

  // The pivot just used divides the entries of the next step.
  void set_previous_pivot(const FlintMpoly& p) {
    fmpz_mpoly_set(prev_.get(), p.get(), c_);
    have_prev_ = true;
  }

 private:
  // Counts `ops` term operations; false once the allowance is spent.
  bool spend(double ops) {
    work_ += ops;
    return work_ <= kMaxEliminationWork;
  }

  std::shared_ptr<MpolyCtx> ctx_;
  fmpz_mpoly_ctx_struct* c_;
  FlintMpoly prev_, t_, u_, quotient_;
  bool have_prev_ = false;
  double work_ = 0;
};

// P / delta as an expression (the canonical rational coefficients first,
// then the variables in list order), expanded and simplified; nothing when
// an exponent does not fit a word; the stop of the simplification as the
// error value.
std::expected<std::optional<ExprId>, budget::BudgetError> to_expr(const FlintMpoly& p, const Integer& delta,
                                                                  const PolyDetInput& input, ExprPool& pool) {
  const slong len = fmpz_mpoly_length(p.get(), p.ctx());
  if (len == 0) return pool.integer_i32(0);
  const std::size_t nv = input.impl->ctx->nvars();
  std::vector<ulong> exps(nv);
  flint::ScopedFmpz c;
  std::vector<ExprId> terms;
  terms.reserve(static_cast<std::size_t>(len));
  for (slong i = 0; i < len; ++i) {
    if (!fmpz_mpoly_term_exp_fits_ui(p.get(), i, p.ctx())) return std::nullopt;
    fmpz_mpoly_get_term_exp_ui(exps.data(), p.get(), i, p.ctx());
    fmpz_mpoly_get_term_coeff_fmpz(c.get(), p.get(), i, p.ctx());
    std::vector<ExprId> factors;
    Integer num = flint::integer_from_fmpz(c.get());
    Rational coeff(num, delta);
    if (!(coeff == Rational(1, 1))) factors.push_back(pool.rational_from_mpq(coeff.get()));
    for (std::size_t v = 0; v < input.variables.size(); ++v) {
      if (exps[v] == 0) continue;
      if (exps[v] == 1) {
        factors.push_back(input.variables[v]);
      } else {
        factors.push_back(pool.pow(input.variables[v], pool.integer(Integer(static_cast<unsigned long>(exps[v])))));
      }
    }
    terms.push_back(build::product_of(std::move(factors), pool));
  }
  const ExprId sum = build::sum_of(std::move(terms), pool);
  const zero_test::CheckedExpr e = zero_test::check_expanded(pool, sum);
  if (!e) return std::unexpected(e.error());
  return *e;
}

bool budget_says_stop() { return budget::is_cancelled() || !budget::check_wall(); }

}  // namespace

std::expected<bool, budget::BudgetError> expansion_guard_trips(const Matrix& m, ExprPool& pool) {
  // The budget first: a refusal already pending is an earlier stop of the
  // same call, which ends the guard as its stop whether or not a
  // simplification or walk polls.
  if (budget::CheckResult s = budget::poll(); !s) return std::unexpected(s.error());
  Guard g{pool, {}, {}, {}, {}, {}};
  Multiplicities total;
  for (std::size_t r = 0; r < m.rows(); ++r) {
    Multiplicities row_max;
    for (std::size_t c = 0; c < m.cols(); ++c) {
      const Multiplicities* contribution = g.contribution(m.at(r, c));
      if (g.stop) return std::unexpected(*g.stop);
      if (contribution == nullptr) return true;
      for (const auto& [k, mult] : *contribution) {
        uint64_t& slot = row_max[k];
        slot = std::max(slot, mult);
      }
    }
    for (const auto& [k, mult] : row_max) total[k] = sat_add(total[k], mult);
  }
  for (const auto& [k, s] : total) {
    if (s < kGuardPower) continue;
    const uint64_t p = guarded_power(g.key_size.at(k), s);
    if (p == kMax || p > kGuardLimit) return true;
  }
  return false;
}

namespace {

// The conversion of a matrix of any shape (check_to_poly_matrix's, which
// takes square ones only). `guarded`: declined when the expansion guard
// trips (the determinant's products of one entry per row; the rank's
// elimination multiplies expanded entries only, under its own allowance).
CheckedInput converted(const Matrix& m, ExprPool& pool, bool guarded) {
  for (ExprId e : m.entries())
    if (pool.depth(e) > kMaxEntryDepth) return std::nullopt;
  auto collected = collect_variables(m, pool);
  if (!collected) return std::unexpected(std::move(collected.error()));
  std::optional<std::vector<ExprId>>& vars = *collected;
  if (!vars || vars->empty()) return std::nullopt;
  if (guarded) {
    const auto trips = expansion_guard_trips(m, pool);
    if (!trips) return std::unexpected(trips.error());
    if (*trips) return std::nullopt;
  }

  Converter conv(*vars, pool);
  const std::size_t n = m.rows(), cols = m.cols();
  std::vector<EntryFraction> fractions;
  fractions.reserve(n * cols);
  for (ExprId e : m.entries()) {
    auto f = conv.fraction(e);
    if (!f) {
      if (conv.stop()) return std::unexpected(*conv.stop());
      return std::nullopt;
    }
    fractions.push_back(std::move(*f));
  }

  flint::register_thread_cleanup();
  PolyDetInput input;
  input.variables = std::move(*vars);
  input.n = n;
  input.cols = cols;
  input.impl = std::make_shared<PolyDetInput::Impl>();
  input.impl->ctx = MpolyCtx::make(input.variables.size());
  input.impl->entries.reserve(n * cols);
  for (std::size_t i = 0; i < n; ++i) {
    Integer s(1);
    for (std::size_t j = 0; j < cols; ++j) mpz_lcm(s.get(), s.get(), fractions[i * cols + j].den.get());
    for (std::size_t j = 0; j < cols; ++j) {
      const EntryFraction& f = fractions[i * cols + j];
      Integer factor;
      mpz_divexact(factor.get(), s.get(), f.den.get());
      input.impl->entries.push_back(to_flint(f.num, factor, input.impl->ctx));
    }
    input.row_scales.push_back(std::move(s));
  }
  return input;
}

}  // namespace

CheckedInput check_to_poly_matrix(const Matrix& m, ExprPool& pool) {
  if (!m.is_square()) return std::nullopt;
  return converted(m, pool, true);
}

CheckedDetAndMinors check_determinant_and_minors(const PolyDetInput& input, ExprPool& pool) {
  const std::size_t n = input.n;
  const auto& ctx = input.impl->ctx;
  fmpz_mpoly_ctx_struct* c = ctx->get();
  const std::size_t w = 2 * n;
  // The working array [B | I].
  std::vector<FlintMpoly> a;
  a.reserve(n * w);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      FlintMpoly e(ctx);
      fmpz_mpoly_set(e.get(), input.impl->entries[i * n + j].get(), c);
      a.push_back(std::move(e));
    }
    for (std::size_t j = 0; j < n; ++j) {
      FlintMpoly e(ctx);
      if (j == i) fmpz_mpoly_one(e.get(), c);
      a.push_back(std::move(e));
    }
  }
  auto at = [&](std::size_t r, std::size_t col) -> FlintMpoly& { return a[r * w + col]; };
  bool parity = false;
  bool singular = false;
  BareissStep step(ctx);
  for (std::size_t q = 0; q < n && !singular; ++q) {
    if (budget_says_stop()) return std::nullopt;
    if (at(q, q).is_zero()) {
      if (q + 1 == n) {
        singular = true;
        break;
      }
      std::size_t r = q + 1;
      while (r < n && at(r, q).is_zero()) ++r;
      if (r == n) {
        singular = true;
        break;
      }
      for (std::size_t col = 0; col < w; ++col) fmpz_mpoly_swap(at(q, col).get(), at(r, col).get(), c);
      parity = !parity;
    }
    const FlintMpoly& p = at(q, q);
    for (std::size_t k = 0; k < n; ++k) {
      if (k == q) continue;
      // One row of a late pivot step can take seconds: the cancel flag and
      // the wall clock are polled per row, not only per pivot step.
      if (budget_says_stop()) return std::nullopt;
      const FlintMpoly& f = at(k, q);
      for (std::size_t col = 0; col < w; ++col) {
        if (col == q) continue;
        FlintMpoly& x = at(k, col);
        const FlintMpoly& y = at(q, col);
        if (x.is_zero() && y.is_zero()) continue;
        auto done = step.update(x, p, f, y);
        if (!done) return std::unexpected(std::move(done.error()));
        if (!*done) return std::nullopt;
      }
      fmpz_mpoly_zero(at(k, q).get(), c);
    }
    step.set_previous_pivot(p);
  }

  DetAndMinors out;
  if (singular) {
    out.det = pool.integer_i32(0);
    return out;
  }
  Integer d(1);
  for (const Integer& s : input.row_scales) d *= s;
  FlintMpoly last(ctx);
  fmpz_mpoly_set(last.get(), at(n - 1, n - 1).get(), c);
  if (parity) fmpz_mpoly_neg(last.get(), last.get(), c);
  auto det = to_expr(last, d, input, pool);
  if (!det) return std::unexpected(std::move(det.error()));
  if (!*det) return std::nullopt;
  out.det = **det;
  std::vector<ExprId> minors(n * n);
  FlintMpoly entry(ctx);
  for (std::size_t i = 0; i < n; ++i) {
    Integer delta;
    mpz_divexact(delta.get(), d.get(), input.row_scales[i].get());
    for (std::size_t j = 0; j < n; ++j) {
      if (budget_says_stop()) return std::nullopt;
      // (-1)^(i+j) R(j, i), R negated once more for an odd number of swaps.
      fmpz_mpoly_set(entry.get(), at(j, n + i).get(), c);
      if (((i + j) % 2 == 1) != parity) fmpz_mpoly_neg(entry.get(), entry.get(), c);
      auto e = to_expr(entry, delta, input, pool);
      if (!e) return std::unexpected(std::move(e.error()));
      if (!*e) return std::nullopt;
      minors[i * n + j] = **e;
    }
  }
  out.minors = std::move(minors);
  return out;
}

CheckedRank check_rank(const Matrix& m, ExprPool& pool) {
  CheckedInput input = converted(m, pool, false);
  if (!input) return std::unexpected(std::move(input.error()));
  if (!*input) return std::nullopt;
  // The elimination's zero tests hold in the polynomial ring of the
  // symbols; the imaginary unit is no indeterminate there (1 + I^2 is a
  // non-zero polynomial in it), so a matrix holding it is left to the
  // elimination over expressions, whose zero tests know that I^2 = -1.
  if (std::ranges::any_of((*input)->variables, [&](ExprId v) { return pool.is_imaginary_unit(v); }))
    return std::nullopt;
  const std::size_t rows = (*input)->n, w = (*input)->cols;
  const auto& ctx = (*input)->impl->ctx;
  fmpz_mpoly_ctx_struct* c = ctx->get();
  std::vector<FlintMpoly>& a = (*input)->impl->entries;
  auto at = [&](std::size_t r, std::size_t col) -> FlintMpoly& { return a[r * w + col]; };
  // Fraction-free row echelon form: after the step of pivot (q, j), an entry
  // (k, l) below and right of it is the minor of rows r_1..r_q, k and the
  // pivot columns so far, l -- a polynomial, divisible by the previous
  // pivot. The row scales clear denominators and change no rank; a
  // polynomial is zero exactly when it has no term.
  std::size_t rank = 0;
  BareissStep step(ctx);
  for (std::size_t j = 0; j < w && rank < rows; ++j) {
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    std::size_t p_row = rank;
    while (p_row < rows && at(p_row, j).is_zero()) ++p_row;
    if (p_row == rows) continue;
    // The rows from `rank` down are zero left of column j.
    if (p_row != rank)
      for (std::size_t col = j; col < w; ++col) fmpz_mpoly_swap(at(rank, col).get(), at(p_row, col).get(), c);
    const FlintMpoly& p = at(rank, j);
    for (std::size_t k = rank + 1; k < rows; ++k) {
      if (auto s = budget::poll(); !s) return std::unexpected(s.error());
      const FlintMpoly& f = at(k, j);
      for (std::size_t col = j + 1; col < w; ++col) {
        FlintMpoly& x = at(k, col);
        const FlintMpoly& y = at(rank, col);
        if (x.is_zero() && (y.is_zero() || f.is_zero())) continue;
        auto done = step.update(x, p, f, y);
        if (!done) return std::unexpected(std::move(done.error()));
        if (!*done) return std::nullopt;
      }
      fmpz_mpoly_zero(at(k, j).get(), c);
    }
    step.set_previous_pivot(p);
    ++rank;
  }
  return rank;
}

}  // namespace tessaryn::poly_det
