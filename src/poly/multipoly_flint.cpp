#include "poly/multipoly_flint.h"

#include <flint/fmpz_poly.h>
#include <flint/nmod_poly.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/panic.h"
#include "budget/budget.h"
#include "flint/fmpz_bridge.h"
#include "flint/isolated.h"
#include "flint/mpoly.h"
#include "flint/poly.h"
#include "flint/poly_raw.h"
#include "flint/thread_cleanup.h"
#include "poly/size_estimate.h"

namespace tessaryn::poly {

using flint::FlintMpoly;
using flint::FlintMpolyFactor;
using flint::MpolyCtx;

namespace {

constexpr uint64_t kMaxExp = std::numeric_limits<uint32_t>::max();

// A product or power runs in a child process (a budget stop ends it) from
// an estimated result of 1 MiB on, or from 2^22 coefficient products of
// work: about 30 ms on this machine's kind of processor, against a child's
// start of well under a millisecond.
constexpr double kIsolatedResultBytes = 1048576.0;
constexpr double kIsolatedWork = 4194304.0;

bool isolated_work(double bytes, double work) { return bytes >= kIsolatedResultBytes || work >= kIsolatedWork; }

// The terms into a polynomial of `ctx` (whose variable count covers every
// exponent vector). Terms are pushed from the lex-leading one down, which is
// FLINT's order for ORD_LEX, so the result is canonical without sorting.
// With `polled`, the budget is polled every kConvertPollTerms terms, and a
// stop answers its refusal.
constexpr std::size_t kConvertPollTerms = 8192;

std::expected<FlintMpoly, budget::BudgetError> to_flint_checked(const TermMap& terms,
                                                                const std::shared_ptr<MpolyCtx>& ctx, bool polled) {
  FlintMpoly out(ctx);
  const std::size_t n = ctx->nvars();
  std::vector<ulong> buf(n, 0);
  fmpz_mpoly_fit_length(out.get(), static_cast<slong>(terms.size()), ctx->get());
  flint::ScopedFmpz c;
  std::size_t count = 0;
  for (auto it = terms.rbegin(); it != terms.rend(); ++it) {
    if (polled && ++count % kConvertPollTerms == 0)
      if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    std::fill(buf.begin(), buf.end(), 0);
    const std::size_t m = std::min(n, it->exp.size());
    for (std::size_t j = 0; j < m; ++j) buf[j] = it->exp[j];
    if (it->coeff.fits_i64()) {
      fmpz_mpoly_push_term_si_ui(out.get(), it->coeff.to_i64(), buf.data(), ctx->get());
    } else {
      flint::set_fmpz(c.get(), it->coeff);
      fmpz_mpoly_push_term_fmpz_ui(out.get(), c.get(), buf.data(), ctx->get());
    }
  }
  return out;
}

FlintMpoly to_flint(const TermMap& terms, const std::shared_ptr<MpolyCtx>& ctx) {
  return std::move(*to_flint_checked(terms, ctx, false));
}

// The terms of `f` with 32-bit exponents, ascending; nothing when an
// exponent does not fit (the read-back refusal). Exponents packed at most
// one word per field are read straight from FLINT's exponent array, without
// the per-term index and fit checks of the term accessors (which the wider
// packings still use).
// With `polled`, the budget is polled every kConvertPollTerms terms and a
// stop answers its refusal.
std::expected<std::optional<TermMap>, budget::BudgetError> read_terms(const FlintMpoly& f, bool polled) {
  const std::size_t len = f.length();
  const std::size_t n = f.context()->nvars();
  const fmpz_mpoly_struct* p = f.get();
  const mpoly_ctx_struct* mctx = f.ctx()->minfo;
  const bool packed = p->bits <= FLINT_BITS;
  const slong words = packed ? mpoly_words_per_exp(p->bits, mctx) : 0;
  TermMap out(len);
  std::vector<ulong> buf(n);
  for (std::size_t i = 0; i < len; ++i) {
    if (polled && i % kConvertPollTerms == kConvertPollTerms - 1)
      if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    const slong at = static_cast<slong>(i);
    if (packed) {
      mpoly_get_monomial_ui(buf.data(), p->exps + words * at, p->bits, mctx);
    } else {
      if (!fmpz_mpoly_term_exp_fits_ui(p, at, f.ctx())) return std::nullopt;
      fmpz_mpoly_get_term_exp_ui(buf.data(), p, at, f.ctx());
    }
    std::size_t m = n;
    while (m > 0 && buf[m - 1] == 0) --m;
    for (std::size_t j = 0; j < m; ++j)
      if (buf[j] > kMaxExp) return std::nullopt;
    Term& t = out[len - 1 - i];
    t.exp.assign(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(m));
    flint::get_integer(t.coeff, p->coeffs + i);
  }
  return std::optional<TermMap>(std::move(out));
}

// The same unpolled: nothing only for the read-back refusal.
std::optional<TermMap> from_flint(const FlintMpoly& f) { return *read_terms(f, false); }

std::size_t context_size(const MultiPoly& p) { return std::max<std::size_t>(p.vars.size(), 1); }

uint64_t total_of(const Term& t) {
  uint64_t s = 0;
  for (uint32_t e : t.exp) s += e;
  return s;
}

// The factor order: ascending total degree, then the coefficients over the
// union of monomials from the lex-leading one down (missing terms count as
// 0), smaller first; ties keep FLINT's order (stable sort).
bool factor_before(const TermMap& a, const TermMap& b) {
  uint64_t ta = 0;
  uint64_t tb = 0;
  for (const Term& t : a) ta = std::max(ta, total_of(t));
  for (const Term& t : b) tb = std::max(tb, total_of(t));
  if (ta != tb) return ta < tb;
  auto ia = a.rbegin();
  auto ib = b.rbegin();
  const Integer zero;
  while (ia != a.rend() || ib != b.rend()) {
    int c;
    if (ib == b.rend() || (ia != a.rend() && std::lexicographical_compare(ib->exp.begin(), ib->exp.end(),
                                                                          ia->exp.begin(), ia->exp.end()))) {
      c = mpz_cmp(ia->coeff.get(), zero.get());
      ++ia;
    } else if (ia == a.rend() || std::lexicographical_compare(ia->exp.begin(), ia->exp.end(), ib->exp.begin(),
                                                              ib->exp.end())) {
      c = mpz_cmp(zero.get(), ib->coeff.get());
      ++ib;
    } else {
      c = mpz_cmp(ia->coeff.get(), ib->coeff.get());
      ++ia;
      ++ib;
    }
    if (c != 0) return c < 0;
  }
  return false;
}

// Before FLINT's uninterruptible factoriser: the budget is polled and the
// working memory admitted; a refusal is answered (and recorded in the
// budget's slot).
budget::CheckResult admit_factorisation(const MultiPoly& p) {
  if (auto s = budget::poll(); !s) return s;
  double bits = 0;
  double deg = 0;
  for (const Term& t : p.terms) {
    bits = std::max(bits, static_cast<double>(t.coeff.bit_length()));
    deg = std::max(deg, static_cast<double>(total_of(t)));
  }
  const double n = static_cast<double>(p.terms.size());
  const double bytes = (n + deg * deg) * (bits + 64.0) * static_cast<double>(context_size(p)) * 4.0;
  if (bytes < 1048576.0) return {};
  budget::CheckResult r = budget::check_alloc_bytes(static_cast<uint64_t>(std::min(bytes, 1.8e19)));
  if (!r) budget::record_refusal(r.error());
  return r;
}

// Why a factorisation has no answer: a zero input, FLINT's failure, a
// factor that cannot be read back, or a budget stop (with its refusal).
struct FactorFailure {
  enum class Kind { Zero, Flint, ReadBack, Stopped } kind;
  std::optional<budget::BudgetError> stop;
};

// FLINT's factorisation: the unit and the bases with their exponents.
struct FlintFactors {
  Integer unit;
  std::vector<std::pair<FlintMpoly, long>> bases;
};

// From this many terms times the total degree on, FLINT's factoriser (a
// single call of up to minutes, with no hook to poll from) runs in a child
// process that a budget stop ends; below it the call takes a few
// milliseconds at most, less than starting the child.
constexpr double kIsolatedFactorWork = 2048.0;

std::optional<FlintFactors> factor_direct(const FlintMpoly& f) {
  const auto& ctx = f.context();
  FlintMpolyFactor fac(ctx);
  if (fmpz_mpoly_factor(fac.get(), f.get(), ctx->get()) == 0) return std::nullopt;
  FlintFactors out;
  flint::ScopedFmpz unit;
  fmpz_mpoly_factor_get_constant_fmpz(unit.get(), fac.get(), ctx->get());
  out.unit = flint::integer_from_fmpz(unit.get());
  for (std::size_t i = 0; i < fac.count(); ++i) out.bases.emplace_back(fac.base(i), fac.exponent(i));
  return out;
}

// The factorisation as words: the unit, the number of bases, then per base
// its exponent and its form (flint/mpoly.h).
std::string factors_form(const FlintFactors& fs) {
  std::string out;
  auto word = [&](uint64_t w) { out.append(reinterpret_cast<const char*>(&w), sizeof w); };
  flint::ScopedFmpz unit(fs.unit);
  flint::append_fmpz_vec(out, unit.get(), 1);
  word(fs.bases.size());
  for (const auto& [b, e] : fs.bases) {
    word(static_cast<uint64_t>(static_cast<int64_t>(e)));
    flint::append_fmpz_mpoly(out, b);
  }
  return out;
}

bool read_factors(std::string_view in, const std::shared_ptr<MpolyCtx>& ctx, FlintFactors& fs) {
  std::size_t at = 0;
  auto word = [&](uint64_t& w) {
    if (in.size() - at < sizeof w) return false;
    std::memcpy(&w, in.data() + at, sizeof w);
    at += sizeof w;
    return true;
  };
  flint::ScopedFmpz unit;
  uint64_t n = 0;
  if (!flint::read_fmpz_vec(in, at, unit.get(), 1) || !word(n) || n > in.size() / sizeof(uint64_t)) return false;
  fs.unit = flint::integer_from_fmpz(unit.get());
  fs.bases.clear();
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t e = 0;
    FlintMpoly b(ctx);
    if (!word(e) || !flint::read_fmpz_mpoly(in, at, b)) return false;
    fs.bases.emplace_back(std::move(b), static_cast<long>(static_cast<int64_t>(e)));
  }
  return at == in.size();
}

// The factorisation of f; in a child process when `large`. Nothing when
// FLINT fails; a budget stop answers its refusal.
std::expected<std::optional<FlintFactors>, budget::BudgetError> factor_polled(const FlintMpoly& f, bool large) {
  if (!large) return factor_direct(f);
  FlintFactors out;
  bool failed = false;
  const auto outcome = flint::run_isolated_or_stop(
      [&](flint::IsolatedWriter& w) {
        auto fs = factor_direct(f);
        // FLINT's failure goes back as an empty result.
        const std::string form = fs ? factors_form(*fs) : std::string();
        return w.put(form.data(), form.size()) && w.flush();
      },
      [&](std::string_view v) {
        if (v.empty()) return failed = true;
        return read_factors(v, f.context(), out);
      });
  if (!outcome) return std::unexpected(outcome.error());
  switch (*outcome) {
    case flint::IsolatedOutcome::Done:
      if (failed) return std::nullopt;
      return std::optional<FlintFactors>(std::move(out));
    case flint::IsolatedOutcome::OutOfMemory: throw std::bad_alloc();
    case flint::IsolatedOutcome::Stopped:
    case flint::IsolatedOutcome::Failed: break;
  }
  // No child could be started, or it failed otherwise: the direct call.
  return factor_direct(f);
}

// From this many terms (both sides together) times the larger total degree
// on, FLINT's gcd -- one call of seconds on large operands, with no hook to
// poll from -- runs in a child process that a budget stop ends; below it
// the call takes about a tenth of a second at most, and starting the child
// would cost a good part of it.
constexpr double kIsolatedGcdWork = 4000000.0;

// The gcd of fa and fb into r; in a child process when `large`. False when
// FLINT fails; a budget stop answers its refusal.
std::expected<bool, budget::BudgetError> gcd_polled(FlintMpoly& r, const FlintMpoly& fa, const FlintMpoly& fb,
                                                    bool large) {
  const auto& ctx = fa.context();
  if (!large) return fmpz_mpoly_gcd(r.get(), fa.get(), fb.get(), ctx->get()) != 0;
  bool failed = false;
  const auto outcome = flint::run_isolated_or_stop(
      [&](flint::IsolatedWriter& w) {
        FlintMpoly g(ctx);
        // FLINT's failure goes back as an empty result.
        std::string form;
        if (fmpz_mpoly_gcd(g.get(), fa.get(), fb.get(), ctx->get()) != 0) flint::append_fmpz_mpoly(form, g);
        return w.put(form.data(), form.size()) && w.flush();
      },
      [&](std::string_view v) {
        if (v.empty()) return failed = true;
        std::size_t at = 0;
        return flint::read_fmpz_mpoly(v, at, r) && at == v.size();
      });
  if (!outcome) return std::unexpected(outcome.error());
  switch (*outcome) {
    case flint::IsolatedOutcome::Done: return !failed;
    case flint::IsolatedOutcome::OutOfMemory: throw std::bad_alloc();
    case flint::IsolatedOutcome::Stopped:
    case flint::IsolatedOutcome::Failed: break;
  }
  // No child could be started, or it failed otherwise: the direct call.
  return fmpz_mpoly_gcd(r.get(), fa.get(), fb.get(), ctx->get()) != 0;
}

std::expected<MultiPolyFactorization, FactorFailure> factor_impl(const MultiPoly& p) {
  if (p.terms.empty()) return std::unexpected(FactorFailure{FactorFailure::Kind::Zero, {}});
  if (auto s = admit_factorisation(p); !s) return std::unexpected(FactorFailure{FactorFailure::Kind::Stopped, s.error()});
  auto ctx = MpolyCtx::make(context_size(p));
  FlintMpoly f = to_flint(p.terms, ctx);
  double deg = 0;
  for (const Term& t : p.terms) deg = std::max(deg, static_cast<double>(total_of(t)));
  auto polled = factor_polled(f, static_cast<double>(p.terms.size()) * deg >= kIsolatedFactorWork);
  if (!polled) return std::unexpected(FactorFailure{FactorFailure::Kind::Stopped, polled.error()});
  std::optional<FlintFactors>& fac = *polled;
  if (!fac) return std::unexpected(FactorFailure{FactorFailure::Kind::Flint, {}});
  MultiPolyFactorization out;
  out.unit = std::move(fac->unit);
  std::vector<std::pair<TermMap, uint32_t>> read;
  bool readable = true;
  for (auto& [b, e] : fac->bases) {
    if (e < 0 || static_cast<uint64_t>(e) > kMaxExp) exponent_overflow_panic();
    auto t = from_flint(b);
    if (!t) {
      readable = false;
      break;
    }
    read.emplace_back(std::move(*t), static_cast<uint32_t>(e));
  }
  if (!readable) return std::unexpected(FactorFailure{FactorFailure::Kind::ReadBack, {}});
  std::stable_sort(read.begin(), read.end(),
                   [](const auto& a, const auto& b) { return factor_before(a.first, b.first); });
  for (auto& [t, e] : read) out.factors.emplace_back(MultiPoly{p.vars, std::move(t)}, e);
  return out;
}

}  // namespace


namespace detail {

// Immutable once made; the degree and coefficient summary is computed on
// first use (by the product's admission).
struct FlintTerms {
  std::atomic<std::size_t> refs{1};
  FlintMpoly poly;
  std::once_flag summary_once;
  std::vector<uint64_t> degrees;  // per variable of the context
  uint64_t total = 0;             // largest total degree
  double bits = 0;                // largest coefficient bit length

  explicit FlintTerms(FlintMpoly p) : poly(std::move(p)) {}

  void summarise() {
    std::call_once(summary_once, [this] {
      const std::size_t n = poly.context()->nvars();
      degrees.assign(n, 0);
      if (poly.is_zero()) return;
      std::vector<slong> d(n);
      fmpz_mpoly_degrees_si(d.data(), poly.get(), poly.ctx());
      for (std::size_t i = 0; i < n; ++i) degrees[i] = d[i] < 0 ? 0 : static_cast<uint64_t>(d[i]);
      const slong t = fmpz_mpoly_total_degree_si(poly.get(), poly.ctx());
      total = t < 0 ? 0 : static_cast<uint64_t>(t);
      const slong b = fmpz_mpoly_max_bits(poly.get());
      bits = static_cast<double>(b < 0 ? -b : b);
    });
  }
};

namespace {

// The last product polynomial released on this thread, kept so that the
// next product reuses its arrays and integers instead of allocating and
// growing them again (repeated products of a similar size are common).
// Made after the thread's FLINT clean-up is registered, so it is cleared
// before that runs.
struct Spare {
  std::optional<FlintMpoly> poly;
  ~Spare();
};
thread_local bool t_spare_gone = false;
Spare::~Spare() {
  poly.reset();
  t_spare_gone = true;
}
Spare& spare() {
  flint::register_thread_cleanup();
  thread_local Spare s;
  return s;
}
// Polynomials of at most this many allocated terms are kept.
constexpr slong kSpareTerms = slong{1} << 20;

}  // namespace

FlintMpoly take_spare(const std::shared_ptr<MpolyCtx>& ctx) {
  if (!t_spare_gone) {
    Spare& s = spare();
    if (s.poly && s.poly->context() == ctx) {
      FlintMpoly out = std::move(*s.poly);
      s.poly.reset();
      return out;
    }
  }
  return FlintMpoly(ctx);
}

void flint_terms_retain(FlintTerms* f) noexcept { f->refs.fetch_add(1, std::memory_order_relaxed); }

void flint_terms_release(FlintTerms* f) noexcept {
  if (f->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (!t_spare_gone && f->poly.get() != nullptr && f->poly.get()->alloc <= kSpareTerms &&
      flint::thread_cleanup_state() != flint::ThreadCleanupState::kDone) {
    Spare& s = spare();
    s.poly.reset();
    s.poly.emplace(std::move(f->poly));
  }
  delete f;
}

std::size_t flint_terms_length(const FlintTerms* f) noexcept { return f->poly.length(); }

}  // namespace detail

using detail::FlintTerms;

namespace {

// One context per variable count, kept for the life of the process, so
// that stores made apart can be combined without conversion.
std::shared_ptr<MpolyCtx> shared_context(std::size_t n) {
  constexpr std::size_t kKept = 64;
  if (n >= kKept) return MpolyCtx::make(n);
  static std::mutex lock;
  static std::shared_ptr<MpolyCtx> kept[kKept];
  std::lock_guard<std::mutex> guard(lock);
  if (!kept[n]) kept[n] = MpolyCtx::make(n);
  return kept[n];
}

std::size_t nvars_of(const FlintTerms* f) { return f->poly.context()->nvars(); }

FlintTerms* make_flint_terms(FlintMpoly p) { return new FlintTerms(std::move(p)); }

// The variable count of a FLINT form for these operands: the one already
// held, else enough for the list and every exponent vector; 0 when two held
// forms differ or a term map does not fit the one held.
std::size_t common_nvars(const TermStore& a, const TermStore& b, std::size_t nvars) {
  std::size_t k = 0;
  for (const TermStore* s : {&a, &b})
    if (FlintTerms* f = s->flint()) {
      if (k != 0 && k != nvars_of(f)) return 0;
      k = nvars_of(f);
    }
  std::size_t need = std::max<std::size_t>(nvars, 1);
  for (const TermStore* s : {&a, &b})
    if (s->flint() == nullptr)
      for (const Term& t : s->view()) need = std::max(need, t.exp.size());
  if (k == 0) return need;
  for (const TermStore* s : {&a, &b})
    if (s->flint() == nullptr)
      for (const Term& t : s->view())
        if (t.exp.size() > k) return 0;
  return k;
}

// The FLINT form of `s` in k variables, made and kept on first use.
FlintTerms* flint_form(const TermStore& s, std::size_t k) {
  if (FlintTerms* f = s.flint()) return f;
  return s.cache_flint(make_flint_terms(std::move(*to_flint_checked(s.view(), shared_context(k), false))));
}

// The same polled while it is made: a budget stop answers its refusal.
std::expected<FlintTerms*, budget::BudgetError> flint_form_polled(const TermStore& s, std::size_t k) {
  if (FlintTerms* f = s.flint()) return f;
  auto f = to_flint_checked(s.view(), shared_context(k), true);
  if (!f) return std::unexpected(f.error());
  return s.cache_flint(make_flint_terms(std::move(*f)));
}

// Only the FLINT form is held: reading the terms would cost a conversion.
bool flint_only(const TermStore& s) { return s.flint() != nullptr && !s.has_view(); }

}  // namespace

TermStore::TermStore(const TermStore& o) {
  if (FlintTerms* f = o.flint()) {
    detail::flint_terms_retain(f);
    flint_.store(f, std::memory_order_relaxed);
  }
  if (o.has_view()) {
    view_ = o.view_;
  } else {
    state_.store(kNone, std::memory_order_relaxed);
  }
}

TermStore::TermStore(TermStore&& o) noexcept
    : view_(std::move(o.view_)),
      state_(o.state_.load(std::memory_order_relaxed)),
      flint_(o.flint_.exchange(nullptr, std::memory_order_relaxed)) {
  o.view_.clear();
  o.state_.store(kView, std::memory_order_relaxed);
}

TermStore& TermStore::operator=(const TermStore& o) {
  if (this != &o) *this = TermStore(o);
  return *this;
}

TermStore& TermStore::operator=(TermStore&& o) noexcept {
  if (this == &o) return *this;
  drop_flint();
  view_ = std::move(o.view_);
  state_.store(o.state_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  flint_.store(o.flint_.exchange(nullptr, std::memory_order_relaxed), std::memory_order_relaxed);
  o.view_.clear();
  o.state_.store(kView, std::memory_order_relaxed);
  return *this;
}

TermStore& TermStore::operator=(TermMap t) noexcept {
  drop_flint();
  view_ = std::move(t);
  state_.store(kView, std::memory_order_relaxed);
  return *this;
}

TermStore::~TermStore() { drop_flint(); }

TermStore TermStore::adopt(detail::FlintTerms* f) noexcept {
  TermStore s;
  s.flint_.store(f, std::memory_order_relaxed);
  if (detail::flint_terms_length(f) != 0) s.state_.store(kNone, std::memory_order_relaxed);
  return s;
}

void TermStore::drop_flint() noexcept {
  if (FlintTerms* f = flint_.exchange(nullptr, std::memory_order_acq_rel)) detail::flint_terms_release(f);
}

detail::FlintTerms* TermStore::cache_flint(detail::FlintTerms* f) const noexcept {
  detail::FlintTerms* expected = nullptr;
  if (flint_.compare_exchange_strong(expected, f, std::memory_order_acq_rel)) return f;
  detail::flint_terms_release(f);
  return expected;
}

const TermMap& TermStore::materialise() const {
  uint8_t s = state_.load(std::memory_order_acquire);
  while (s != kView) {
    if (s == kNone) {
      if (!state_.compare_exchange_weak(s, kBusy, std::memory_order_acq_rel)) continue;
      try {
        // Every FLINT form comes from terms or from an admitted product, so
        // its exponents fit.
        auto t = from_flint(flint_.load(std::memory_order_acquire)->poly);
        if (!t) exponent_overflow_panic();
        view_ = std::move(*t);
      } catch (...) {
        state_.store(kNone, std::memory_order_release);
        throw;
      }
      state_.store(kView, std::memory_order_release);
      return view_;
    }
    std::this_thread::yield();
    s = state_.load(std::memory_order_acquire);
  }
  return view_;
}

TermMap& TermStore::edit() {
  if (!has_view()) (void)materialise();
  drop_flint();
  return view_;
}

std::optional<std::expected<TermStore, ConversionError>> flint_mul_stores(const TermStore& a, const TermStore& b,
                                                                          std::size_t nvars) {
  if (a.empty() || b.empty()) return std::nullopt;
  if (static_cast<unsigned __int128>(a.size()) * b.size() < 128) return std::nullopt;
  const std::size_t k = common_nvars(a, b, nvars);
  if (k == 0) return std::nullopt;
  auto ha = flint_form_polled(a, k);
  if (!ha) return std::expected<TermStore, ConversionError>(std::unexpected(ConversionError::stopped(ha.error())));
  auto hb = flint_form_polled(b, k);
  if (!hb) return std::expected<TermStore, ConversionError>(std::unexpected(ConversionError::stopped(hb.error())));
  FlintTerms* fa = *ha;
  FlintTerms* fb = *hb;
  fa->summarise();
  fb->summarise();
  // The same admission as the product of term maps, over the variables in
  // use: a bound past 32 bits takes the termwise product (which reports an
  // actual overflow), a product too large is refused.
  std::size_t used = 1;
  for (std::size_t i = 0; i < k; ++i)
    if (fa->degrees[i] + fb->degrees[i] != 0) used = i + 1;
  double dense = 1.0;
  for (std::size_t i = 0; i < used; ++i) {
    const uint64_t d = fa->degrees[i] + fb->degrees[i];
    if (d > kMaxExp) return std::nullopt;
    dense *= static_cast<double>(d + 1);
  }
  if (fa->total + fb->total > kMaxExp) return std::nullopt;
  const double na = static_cast<double>(a.size());
  const double nb = static_cast<double>(b.size());
  const double bits = fa->bits + fb->bits + std::log2(std::min(na, nb));
  const double bytes = product_bytes(na, nb, dense, bits, static_cast<double>(used));
  if (auto refusal = bytes_refusal(bytes))
    return std::expected<TermStore, ConversionError>(std::unexpected(ConversionError::stopped(*refusal)));
  if (auto s = budget::poll(steps_for_bytes(bytes)); !s)
    return std::expected<TermStore, ConversionError>(std::unexpected(ConversionError::stopped(s.error())));
  FlintMpoly r = detail::take_spare(fa->poly.context());
  auto done = flint::mpoly_mul_or_stop(r, fa->poly, fb->poly, isolated_work(bytes, na * nb));
  if (!done) return std::expected<TermStore, ConversionError>(std::unexpected(ConversionError::stopped(done.error())));
  // FLINT's product does not fail; were it to, the product is abandoned as
  // a cancel (no refusal is pending here: the poll above passed and the
  // product answered none).
  if (!*done)
    return std::expected<TermStore, ConversionError>(
        std::unexpected(ConversionError::stopped(budget::BudgetError(budget::BudgetError::Cancelled{}))));
  return std::expected<TermStore, ConversionError>(TermStore::adopt(make_flint_terms(std::move(r))));
}

std::optional<TermStore> flint_add_stores(const TermStore& a, const TermStore& b, std::size_t nvars, bool subtract) {
  // In FLINT when a side is held only there and the other is held there
  // too or is no larger.
  const bool use = (flint_only(a) && (b.flint() != nullptr || b.size() <= a.size())) ||
                   (flint_only(b) && (a.flint() != nullptr || a.size() <= b.size()));
  if (!use) return std::nullopt;
  const std::size_t k = common_nvars(a, b, nvars);
  if (k == 0) return std::nullopt;
  FlintTerms* fa = flint_form(a, k);
  FlintTerms* fb = flint_form(b, k);
  FlintMpoly r = detail::take_spare(fa->poly.context());
  if (subtract) {
    fmpz_mpoly_sub(r.get(), fa->poly.get(), fb->poly.get(), r.ctx());
  } else {
    fmpz_mpoly_add(r.get(), fa->poly.get(), fb->poly.get(), r.ctx());
  }
  return TermStore::adopt(make_flint_terms(std::move(r)));
}

std::optional<TermStore> flint_neg_store(const TermStore& a) {
  if (!flint_only(a)) return std::nullopt;
  FlintTerms* fa = a.flint();
  FlintMpoly r = detail::take_spare(fa->poly.context());
  fmpz_mpoly_neg(r.get(), fa->poly.get(), r.ctx());
  return TermStore::adopt(make_flint_terms(std::move(r)));
}


std::expected<std::optional<TermMap>, budget::BudgetError> flint_mul(const TermMap& a, const TermMap& b,
                                                                      std::size_t k, double bytes) {
  auto ctx = MpolyCtx::make(k);
  auto ca = to_flint_checked(a, ctx, true);
  if (!ca) return std::unexpected(ca.error());
  auto cb = to_flint_checked(b, ctx, true);
  if (!cb) return std::unexpected(cb.error());
  const FlintMpoly& fa = *ca;
  const FlintMpoly& fb = *cb;
  FlintMpoly r(ctx);
  const double pairs = static_cast<double>(a.size()) * static_cast<double>(b.size());
  auto done = flint::mpoly_mul_or_stop(r, fa, fb, isolated_work(bytes, pairs));
  if (!done) return std::unexpected(done.error());
  if (!*done) return std::nullopt;
  return read_terms(r, true);
}

std::expected<std::optional<TermMap>, budget::BudgetError> flint_pow(const TermMap& p, uint32_t n, std::size_t k,
                                                                      double bytes, double terms) {
  auto ctx = MpolyCtx::make(k);
  auto fp = to_flint_checked(p, ctx, true);
  if (!fp) return std::unexpected(fp.error());
  FlintMpoly r(ctx);
  const double work = terms * static_cast<double>(p.size());
  auto done = flint::mpoly_pow_or_stop(r, *fp, n, isolated_work(bytes, work));
  if (!done) return std::unexpected(done.error());
  if (!*done) return std::nullopt;
  return read_terms(r, true);
}


std::expected<std::optional<MultiPoly>, budget::BudgetError> MultiPoly::gcd_or_stop(const MultiPoly& a,
                                                                                     const MultiPoly& b) {
  if (!same_vars(a, b)) return std::nullopt;
  // gcd(0, p) is p itself, with a positive lex-leading coefficient.
  if (a.terms.empty() && b.terms.empty()) return MultiPoly{a.vars, {}};
  TermMap g;
  if (a.terms.empty() || b.terms.empty()) {
    g = a.terms.empty() ? b.terms : a.terms;
  } else {
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    auto ctx = MpolyCtx::make(context_size(a));
    auto ca = to_flint_checked(a.terms, ctx, true);
    if (!ca) return std::unexpected(ca.error());
    auto cb = to_flint_checked(b.terms, ctx, true);
    if (!cb) return std::unexpected(cb.error());
    const FlintMpoly& fa = *ca;
    const FlintMpoly& fb = *cb;
    FlintMpoly r(ctx);
    double deg = 0;
    for (const Term& t : a.terms) deg = std::max(deg, static_cast<double>(total_of(t)));
    for (const Term& t : b.terms) deg = std::max(deg, static_cast<double>(total_of(t)));
    const double work = static_cast<double>(a.terms.size() + b.terms.size()) * deg;
    auto done = gcd_polled(r, fa, fb, work >= kIsolatedGcdWork);
    if (!done) return std::unexpected(done.error());
    if (!*done) return std::nullopt;
    auto t = read_terms(r, true);
    if (!t) return std::unexpected(t.error());
    if (!*t) return std::nullopt;
    g = std::move(**t);
  }
  if (!g.empty() && g.back().coeff.sign() < 0)
    for (Term& t : g) mpz_neg(t.coeff.get(), t.coeff.get());
  return MultiPoly{a.vars, std::move(g)};
}

std::optional<MultiPoly> MultiPoly::gcd(const MultiPoly& a, const MultiPoly& b) {
  auto r = gcd_or_stop(a, b);
  if (!r) return std::nullopt;
  return std::move(*r);
}

std::optional<MultiPoly> MultiPoly::divides(const MultiPoly& a, const MultiPoly& b) {
  // FLINT aborts on a zero divisor: no quotient exists.
  if (b.terms.empty()) return std::nullopt;
  if (a.terms.empty()) return MultiPoly{a.vars, {}};
  auto ctx = MpolyCtx::make(context_size(a));
  FlintMpoly fa = to_flint(a.terms, ctx);
  FlintMpoly fb = to_flint(b.terms, ctx);
  FlintMpoly q(ctx);
  if (fmpz_mpoly_divides(q.get(), fa.get(), fb.get(), ctx->get()) == 0) return std::nullopt;
  auto t = from_flint(q);
  if (!t) return std::nullopt;
  return MultiPoly{a.vars, std::move(*t)};
}

std::expected<MultiPolyFactorization, FactorError> factor_z(const MultiPoly& p) {
  auto r = factor_impl(p);
  if (r) return std::move(*r);
  switch (r.error().kind) {
    case FactorFailure::Kind::Zero: return std::unexpected(FactorError::Kind::ZeroPolynomial);
    case FactorFailure::Kind::Flint: return std::unexpected(FactorError::Kind::FlintFailure);
    case FactorFailure::Kind::Stopped: return std::unexpected(FactorError::stopped(*r.error().stop));
    case FactorFailure::Kind::ReadBack: exponent_overflow_panic();
  }
  return std::unexpected(FactorError::Kind::FlintFailure);
}

std::optional<MultiPolyFactorization> factor(const MultiPoly& p) {
  auto r = factor_impl(p);
  if (!r) return std::nullopt;
  return std::move(*r);
}

std::expected<std::optional<MultiPolyFactorization>, budget::BudgetError> factor_or_stop(const MultiPoly& p) {
  auto r = factor_impl(p);
  if (r) return std::move(*r);
  if (r.error().kind == FactorFailure::Kind::Stopped) return std::unexpected(*r.error().stop);
  return std::nullopt;
}

namespace {

// A polynomial in x (variable k) and at most one other variable y, as its
// coefficients in x: dense polynomials in y, constant term first.
struct BivariateCoefficients {
  std::vector<flint::FlintPoly> c;  // c[i] = coefficient of x^i
  long y_degree = 0;
};

// Nothing when a term mentions a variable other than x and y.
std::optional<BivariateCoefficients> by_powers_of(const TermMap& terms, std::size_t k, std::optional<std::size_t> y) {
  BivariateCoefficients out;
  for (const Term& t : terms) {
    uint32_t dx = 0, dy = 0;
    for (std::size_t j = 0; j < t.exp.size(); ++j) {
      if (t.exp[j] == 0) continue;
      if (j == k) {
        dx = t.exp[j];
      } else if (y && j == *y) {
        dy = t.exp[j];
      } else {
        return std::nullopt;
      }
    }
    if (out.c.size() <= dx) out.c.resize(dx + 1);
    flint::FlintPoly& p = out.c[dx];
    p.set_coeff(dy, p.coeff(dy) + t.coeff);
    out.y_degree = std::max<long>(out.y_degree, dy);
  }
  while (!out.c.empty() && out.c.back().is_zero()) out.c.pop_back();
  return out;
}

// log2 of sum_i |c_i|_1^2, an upper bound of |f(x, y)|_2^2 over |y| = 1 for
// the row of a Sylvester matrix.
double log2_row_square(const BivariateCoefficients& f) {
  Integer s;
  for (const flint::FlintPoly& p : f.c) {
    Integer n;
    for (const Integer& v : p.to_integers()) n += v.abs();
    s += n * n;
  }
  return s.log2_abs();
}

// The resultant in x of two polynomials in x and at most one more variable
// y, both of positive degree in x, modulo primes and at points y = a:
// Res(f, g)(a) = Res(f(x, a), g(x, a)) where neither leading coefficient
// vanishes, interpolated over deg_x g deg_y f + deg_x f deg_y g + 1 points,
// then the primes combined until their product exceeds twice a bound of the
// coefficients: each is at most the maximum of |Res(y)| on |y| = 1, which
// Hadamard's inequality bounds by the product of the Sylvester rows' norms.
// Polled between primes and every 64 points, each poll charging a step per
// 2^14 word operations done since the last (the evaluations and resultants
// of the points; the reductions, interpolation and combination of a prime);
// a stop answers its refusal (also recorded in the budget's slot). The
// coefficients of the result in y.
std::expected<std::vector<Integer>, budget::BudgetError> modular_resultant(const BivariateCoefficients& f,
                                                                           const BivariateCoefficients& g) {
  const long m = static_cast<long>(f.c.size()) - 1, n = static_cast<long>(g.c.size()) - 1;
  const long points = n * f.y_degree + m * g.y_degree + 1;
  const double bound_bits = 0.5 * (static_cast<double>(n) * log2_row_square(f) +
                                   static_cast<double>(m) * log2_row_square(g));
  if (auto r = budget::check_bit_alloc(static_cast<uint64_t>(std::min(bound_bits, 1.8e19)) + 2,
                                       static_cast<uint64_t>(points));
      !r) {
    budget::record_refusal(r.error());
    return std::unexpected(r.error());
  }
  flint::ScopedFmpz target, modulus(1);
  fmpz_one(target.get());
  fmpz_mul_2exp(target.get(), target.get(), static_cast<ulong>(std::ceil(bound_bits)) + 2);
  fmpz_poly_t acc;
  fmpz_poly_init(acc);
  struct Clear {
    fmpz_poly_struct* p;
    ~Clear() { fmpz_poly_clear(p); }
  } clear{acc};
  ulong prime = UWORD(1) << 62;
  std::vector<ulong> xs(static_cast<std::size_t>(points)), ys(static_cast<std::size_t>(points));
  // Word operations of one point: the m + n + 2 coefficients in y evaluated
  // at it, and a resultant of degrees m and n by remainders. Of one prime,
  // besides its points: the coefficients reduced, and the values
  // interpolated and combined with the residues so far.
  const uint64_t ny = static_cast<uint64_t>(std::max(f.y_degree, g.y_degree)) + 1;
  const uint64_t um = static_cast<uint64_t>(m), un = static_cast<uint64_t>(n), up = static_cast<uint64_t>(points);
  const uint64_t point_work = (um + un + 2) * ny + 2 * um * un;
  const uint64_t log_points = static_cast<uint64_t>(std::bit_width(up));
  uint64_t work = 0;
  const auto poll = [&] {
    budget::CheckResult s = budget::poll(std::max<uint64_t>(1, work >> 14));
    work = 0;
    return s;
  };
  while (fmpz_cmp(modulus.get(), target.get()) <= 0) {
    if (auto s = poll(); !s) return std::unexpected(s.error());
    work += (um + un + 2) * ny + up * log_points * log_points;
    prime = n_nextprime(prime, 1);
    nmod_t mod;
    nmod_init(&mod, prime);
    std::vector<nmod_poly_struct> fp(static_cast<std::size_t>(m + 1)), gp(static_cast<std::size_t>(n + 1));
    for (auto& q : fp) nmod_poly_init(&q, prime);
    for (auto& q : gp) nmod_poly_init(&q, prime);
    struct ClearAll {
      std::vector<nmod_poly_struct>& a;
      std::vector<nmod_poly_struct>& b;
      ~ClearAll() {
        for (auto& q : a) nmod_poly_clear(&q);
        for (auto& q : b) nmod_poly_clear(&q);
      }
    } clear_all{fp, gp};
    for (long i = 0; i <= m; ++i) fmpz_poly_get_nmod_poly(&fp[i], flint::raw(f.c[i]));
    for (long i = 0; i <= n; ++i) fmpz_poly_get_nmod_poly(&gp[i], flint::raw(g.c[i]));
    // A prime that divides a leading coefficient in x is of no use.
    if (nmod_poly_is_zero(&fp[m]) || nmod_poly_is_zero(&gp[n])) continue;
    nmod_poly_t fa, ga;
    nmod_poly_init(fa, prime);
    nmod_poly_init(ga, prime);
    ulong a = 0;
    std::optional<budget::BudgetError> stop;
    for (long j = 0; j < points; ++j, ++a) {
      if ((j & 63) == 63)
        if (auto s = poll(); !s) {
          stop = s.error();
          break;
        }
      work += point_work;
      while (nmod_poly_evaluate_nmod(&fp[m], a) == 0 || nmod_poly_evaluate_nmod(&gp[n], a) == 0) ++a;
      for (long i = 0; i <= m; ++i) nmod_poly_set_coeff_ui(fa, i, nmod_poly_evaluate_nmod(&fp[i], a));
      for (long i = 0; i <= n; ++i) nmod_poly_set_coeff_ui(ga, i, nmod_poly_evaluate_nmod(&gp[i], a));
      xs[j] = a;
      ys[j] = nmod_poly_resultant(fa, ga);
    }
    nmod_poly_clear(fa);
    nmod_poly_clear(ga);
    if (stop) return std::unexpected(*stop);
    nmod_poly_t r;
    nmod_poly_init(r, prime);
    if (points == 1) {
      nmod_poly_set_coeff_ui(r, 0, ys[0]);
    } else {
      nmod_poly_interpolate_nmod_vec_fast(r, xs.data(), ys.data(), points);
    }
    work += up * (fmpz_size(modulus.get()) + 1);
    fmpz_poly_CRT_ui(acc, acc, modulus.get(), r, 1);
    nmod_poly_clear(r);
    fmpz_mul_ui(modulus.get(), modulus.get(), prime);
  }
  std::vector<Integer> out(static_cast<std::size_t>(fmpz_poly_length(acc)));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = flint::integer_from_fmpz(acc->coeffs + i);
  return out;
}

// From this product of the term counts on, a resultant in three or more
// variables runs in a child process (FLINT takes tens of milliseconds there
// and more).
constexpr std::size_t kResultantApartTerms = 400;

}  // namespace

std::expected<std::optional<TermMap>, ConversionError> flint_resultant_or_stop(const MultiPoly& a, const MultiPoly& b,
                                                                               std::size_t k) {
  if (auto s = budget::poll(); !s) return std::unexpected(ConversionError::stopped(s.error()));
  // In x and at most one more variable, both of positive degree in x: the
  // polled modular road.
  if (a.vars.size() <= 2) {
    const std::optional<std::size_t> y = a.vars.size() == 2 ? std::optional<std::size_t>(1 - k) : std::nullopt;
    auto f = by_powers_of(a.terms, k, y);
    auto g = by_powers_of(b.terms, k, y);
    if (f && g && f->c.size() >= 2 && g->c.size() >= 2) {
      auto r = modular_resultant(*f, *g);
      if (!r) return std::unexpected(ConversionError::stopped(r.error()));
      TermMap out;
      for (std::size_t e = 0; e < r->size(); ++e) {
        if ((*r)[e].is_zero()) continue;
        Exponents ex;
        if (e > 0) ex.push_back(static_cast<uint32_t>(e));
        out.push_back(Term{std::move(ex), std::move((*r)[e])});
      }
      return std::optional<TermMap>(std::move(out));
    }
  }
  auto ctx = MpolyCtx::make(context_size(a));
  FlintMpoly fa = to_flint(a.terms, ctx);
  FlintMpoly fb = to_flint(b.terms, ctx);
  FlintMpoly r(ctx);
  bool done = false;
  if (a.terms.size() * b.terms.size() >= kResultantApartTerms) {
    // More variables: FLINT's resultant is one call of up to minutes, run
    // apart so that a stop ends it; its answer comes back as FLINT's text.
    const flint::IsolatedRun run = flint::run_isolated([&] {
      FlintMpoly q(ctx);
      if (fmpz_mpoly_resultant(q.get(), fa.get(), fb.get(), static_cast<slong>(k), ctx->get()) == 0)
        return std::string("failed");
      char* t = fmpz_mpoly_get_str_pretty(q.get(), nullptr, ctx->get());
      std::string text = std::string("ok ") + t;
      flint_free(t);
      return text;
    });
    if (run.outcome == flint::IsolatedRun::Outcome::Stopped)
      return std::unexpected(ConversionError::stopped(*run.refusal));
    if (run.outcome == flint::IsolatedRun::Outcome::OutOfMemory) throw std::bad_alloc();
    if (run.outcome == flint::IsolatedRun::Outcome::Done) {
      if (run.output == "failed") return std::nullopt;
      std::vector<std::string> names(ctx->nvars());
      std::vector<const char*> pointers;
      for (std::size_t i = 0; i < names.size(); ++i) {
        names[i] = "x" + std::to_string(i + 1);
        pointers.push_back(names[i].c_str());
      }
      done = run.output.starts_with("ok ") &&
             fmpz_mpoly_set_str_pretty(r.get(), run.output.c_str() + 3, pointers.data(), ctx->get()) == 0;
    }
  }
  if (!done && fmpz_mpoly_resultant(r.get(), fa.get(), fb.get(), static_cast<slong>(k), ctx->get()) == 0)
    return std::nullopt;
  // Read back with machine-word exponents, then drop position k.
  const std::size_t len = r.length();
  const std::size_t n = ctx->nvars();
  std::vector<Term> raw;
  raw.reserve(len);
  std::vector<ulong> buf(n);
  for (std::size_t i = 0; i < len; ++i) {
    if (!fmpz_mpoly_term_exp_fits_ui(r.get(), static_cast<slong>(i), ctx->get()))
      return std::unexpected(ConversionError::exponent_overflow());
    fmpz_mpoly_get_term_exp_ui(buf.data(), r.get(), static_cast<slong>(i), ctx->get());
    Exponents e;
    for (std::size_t j = 0; j < n; ++j) {
      if (j == k) continue;
      if (buf[j] > kMaxExp)
        return std::unexpected(ConversionError::exponent_overflow());
      e.push_back(static_cast<uint32_t>(buf[j]));
    }
    while (!e.empty() && e.back() == 0) e.pop_back();
    raw.push_back(Term{std::move(e), flint::integer_from_fmpz(r.get()->coeffs + i)});
  }
  std::sort(raw.begin(), raw.end(), [](const Term& x, const Term& y) {
    return std::lexicographical_compare(x.exp.begin(), x.exp.end(), y.exp.begin(), y.exp.end());
  });
  TermMap out;
  for (Term& t : raw) {
    if (!out.empty() && out.back().exp == t.exp) {
      out.back().coeff += t.coeff;
    } else {
      out.push_back(std::move(t));
    }
  }
  std::erase_if(out, [](const Term& t) { return t.coeff.is_zero(); });
  return std::optional<TermMap>(std::move(out));
}

std::optional<std::expected<TermMap, ConversionError>> flint_resultant(const MultiPoly& a, const MultiPoly& b,
                                                                       std::size_t k) {
  auto r = flint_resultant_or_stop(a, b, k);
  if (!r) {
    // A stop answers nothing, its refusal left pending.
    if (r.error().budget_refusal() != nullptr) return std::nullopt;
    return std::expected<TermMap, ConversionError>(std::unexpected(std::move(r.error())));
  }
  if (!*r) return std::nullopt;
  return std::expected<TermMap, ConversionError>(std::move(**r));
}

}  // namespace tessaryn::poly
