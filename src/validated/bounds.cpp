// Bounds on boxes: the two Moore–Skelboe searches and their building blocks.
#include "validated/bounds.h"

#include <mpfr.h>

#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "ball/enclosure.h"
#include "base/panic.h"
#include "validated/box_interval.h"
#include "validated/stop.h"

namespace tessaryn::bounds {

namespace {

using ball::TempFloat;
using taylor::kMaxOrder;

std::expected<void, ValidatedError> check_order(uint64_t order) {
  if (order < 1 || order > kMaxOrder) {
    return std::unexpected(ValidatedError::invalid(fmt::format("Taylor order must be in 1..={}", kMaxOrder)));
  }
  return {};
}

ValidatedError empty_box() { return ValidatedError::invalid("the box must constrain at least one variable"); }

bool is_finite(const Float& f) { return mpfr_regular_p(f.get()) || mpfr_zero_p(f.get()); }

Float neg(const Float& f) {
  Float r(mpfr_get_prec(f.get()));
  mpfr_neg(r.get(), f.get(), MPFR_RNDN);
  return r;
}

Float neg_infinity(uint32_t prec) {
  Float r(prec);
  mpfr_set_inf(r.get(), -1);
  return r;
}

// a <= b (false when either is NaN).
bool le(const Float& a, const Float& b) { return mpfr_lessequal_p(a.get(), b.get()) != 0; }
bool gt(const Float& a, const Float& b) { return mpfr_greater_p(a.get(), b.get()) != 0; }

double largest_width(const Box& box, uint32_t prec) {
  double w = 0;
  for (const BoxEntry& e : box) w = std::max(w, entry_width(e, prec));
  return w;
}

// The ends of an enclosure of a box's range (lo rounded down, hi up).
struct Ends {
  // Both ends 0 at prec bits, to be filled.
  explicit Ends(uint32_t prec) : lo(prec), hi(prec) {}
  // The ends of padded(r).
  explicit Ends(const ArbBall& r) : Ends(r.padded(), 0) {}
  Ends(const Float& l, const Float& h) : lo(l), hi(h) {}

  Float lo;
  Float hi;

 private:
  Ends(const ArbBall& padded, int) : lo(padded.lower()), hi(padded.upper()) {}
};

Ends ends_of(const ArbBall& r) { return Ends(r); }

// The intersection of two enclosures of one range.
Ends intersect(const Ends& a, const Ends& b) {
  const Float& lo = mpfr_greater_p(b.lo.get(), a.lo.get()) ? b.lo : a.lo;
  const Float& hi = mpfr_less_p(b.hi.get(), a.hi.get()) ? b.hi : a.hi;
  if (mpfr_greater_p(lo.get(), hi.get())) return a;  // cannot happen for true enclosures
  return {lo, hi};
}

// One box of a search. Items are held through pointers so that the work
// list moves none of their floats.
struct Item {
  Item(uint32_t prec, Box b) : bound(prec), box(std::move(b)) {}

  Float bound;
  Box box;
  // The enclosure the bound came from (none: the box has no range), and
  // whether the Taylor model of the box has been asked yet.
  std::optional<Ends> range;
  bool modelled = true;
};
using ItemPtr = std::unique_ptr<Item>;

// tolerant_range, keeping the first domain violation it turned into "no
// range" in *swallowed (when not null and still empty).
std::expected<std::optional<ArbBall>, ValidatedError> range_keeping(ExprId expr, const ExprPool& pool,
                                                                    const Box& box, uint64_t order, uint32_t prec,
                                                                    double tiny_width,
                                                                    std::optional<ValidatedError>* swallowed) {
  auto r = taylor_range(expr, pool, box, order, prec);
  if (r) return std::optional<ArbBall>(std::move(*r));
  const ValidatedError::Kind k = r.error().kind();
  if ((k == ValidatedError::Kind::DomainViolation || k == ValidatedError::Kind::NotFinite) &&
      largest_width(box, prec) > tiny_width) {
    if (swallowed != nullptr && !*swallowed && k == ValidatedError::Kind::DomainViolation &&
        !validated::interrupted()) {
      *swallowed = r.error();
    }
    return std::optional<ArbBall>();
  }
  return std::unexpected(r.error());
}

// What one search keeps of the errors it turned into "no range": a domain
// violation there is the answer when no box of the search ever gets a range.
struct Swallowed {
  std::optional<ValidatedError> domain;
};

class Search {
 public:
  Search(ExprId expr, const ExprPool& pool, const BoundsConfig& config, SearchMode mode, bool sign_stop,
         double tiny, IntervalProgram* program)
      : expr_(expr), pool_(pool), config_(config), mode_(mode), sign_stop_(sign_stop), tiny_(tiny),
        tol_(config.prec, config.tol), program_(program) {}

  void note_swallowed(const std::optional<ValidatedError>& e) {
    if (!swallowed_.domain) swallowed_.domain = e;
  }

  std::expected<SearchResult, ValidatedError> run(const Box& start, const std::optional<ArbBall>* first_range) {
    // The whole box.
    std::optional<ArbBall> r;
    if (first_range != nullptr) {
      r = *first_range;
    } else {
      auto got = range_of(start);
      if (validated::interrupted()) return finish(true);
      if (!got) return std::unexpected(got.error());
      r = std::move(*got);
    }
    ItemPtr first = std::make_unique<Item>(config_.prec, start);
    if (r) {
      first->range.emplace(*r);
      Ends cheap(config_.prec);
      if (program_ != nullptr && program_->eval_ends(start, cheap.lo, cheap.hi)) {
        first->range.emplace(intersect(*first->range, cheap));
      }
    }
    first->modelled = true;
    push(std::move(first));
    stall_pops_ = 4 * static_cast<uint32_t>(std::max<std::size_t>(start.size(), 1));
    bool exhausted = false;
    for (;;) {
      if (items_.empty()) break;
      // The least bound; the earliest of equal bounds.
      std::size_t pick = 0;
      for (std::size_t i = 1; i < items_.size(); ++i) {
        if (!le(items_[pick]->bound, items_[i]->bound)) pick = i;
      }
      ItemPtr item_ptr = std::move(items_[pick]);
      if (pick + 1 != items_.size()) items_[pick] = std::move(items_.back());
      items_.pop_back();
      Item& item = *item_ptr;
      const Float& lb = retired_ && mpfr_less_p(retired_->get(), item.bound.get()) ? *retired_ : item.bound;
      if (sign_stop_ && !mpfr_nan_p(lb.get()) && mpfr_sgn(lb.get()) > 0) {
        items_.push_back(std::move(item_ptr));
        break;
      }
      if (incumbent_) {
        if (gt(item.bound, *incumbent_)) continue;  // no better value in this box
        if (!sign_stop_) {
          TempFloat gap(config_.prec);
          mpfr_sub(gap.get(), incumbent_->get(), lb.get(), MPFR_RNDN);
          if (mpfr_lessequal_p(gap.get(), tol_.get())) {
            items_.push_back(std::move(item_ptr));
            break;
          }
          note_gap(mpfr_get_d(gap.get(), MPFR_RNDN));
        }
      }
      if (subdivisions_ >= config_.max_subdivisions || validated::poll_pass()) {
        items_.push_back(std::move(item_ptr));
        exhausted = true;
        break;
      }
      if (!item.modelled) {
        // The box holds the least bound on its interval enclosure alone:
        // tighten it by its Taylor model, when models have been paying off.
        auto refined = refine(item);
        if (!refined && !validated::interrupted()) return std::unexpected(refined.error());
        if (validated::interrupted()) {
          items_.push_back(std::move(item_ptr));
          exhausted = true;
          break;
        }
        if (*refined) {
          items_.push_back(std::move(item_ptr));
          continue;
        }
      }
      if (largest_width(item.box, config_.prec) > tiny_) {
        auto [left, right] = split_box(item.box, config_.prec);
        ItemPtr li = std::make_unique<Item>(config_.prec, std::move(left));
        ItemPtr ri = std::make_unique<Item>(config_.prec, std::move(right));
        auto rl = cheap_range_of(*li);
        if (!rl && !validated::interrupted()) return std::unexpected(rl.error());
        if (!validated::interrupted()) {
          auto rr = cheap_range_of(*ri);
          if (!rr && !validated::interrupted()) return std::unexpected(rr.error());
        }
        if (validated::interrupted()) {
          // The halves are dropped; the box keeps its own bound.
          items_.push_back(std::move(item_ptr));
          exhausted = true;
          break;
        }
        ++subdivisions_;
        push(std::move(li));
        push(std::move(ri));
      } else if (!retired_ || !le(*retired_, item.bound)) {
        retired_ = std::move(item.bound);
        any_retired_ = true;
      } else {
        any_retired_ = true;
      }
    }
    return finish(exhausted);
  }

 private:
  std::expected<std::optional<ArbBall>, ValidatedError> range_of(const Box& box) {
    return range_keeping(expr_, pool_, box, config_.order, config_.prec, tiny_, &swallowed_.domain);
  }

  // The range of a new box into its item: its interval enclosure when the
  // program has one (the Taylor model waits until the box holds the least
  // bound), else its Taylor-model range; `modelled` tells whether the model
  // was asked.
  std::expected<void, ValidatedError> cheap_range_of(Item& item) {
    if (program_ != nullptr) {
      item.range.emplace(config_.prec);
      if (program_->eval_ends(item.box, item.range->lo, item.range->hi)) {
        item.modelled = false;
        return {};
      }
      item.range.reset();
    }
    item.modelled = true;
    auto r = range_of(item.box);
    if (!r) return std::unexpected(r.error());
    if (*r) item.range.emplace(**r);
    return {};
  }

  // Taylor-model refinement of a popped box whose bound is its interval
  // enclosure. Models that keep failing to tighten the bound by an eighth
  // of the enclosure's width are asked ever more rarely (1, 2, 4, ... boxes
  // skipped, at most kMaxSkip); one that pays off resets that. True when
  // the bound rose (the box goes back to the list).
  std::expected<bool, ValidatedError> refine(Item& item) {
    item.modelled = true;
    if (!sign_stop_ && incumbent_ && since_halving_ < stall_pops()) return false;
    if (skip_ > 0) {
      --skip_;
      return false;
    }
    auto r = range_of(item.box);
    if (!r) return std::unexpected(r.error());
    if (!*r || !item.range) return false;
    Ends merged = intersect(*item.range, ends_of(**r));
    Float bound = mode_ == SearchMode::Minimise ? merged.lo : neg(merged.hi);
    Float candidate = mode_ == SearchMode::Minimise ? merged.hi : neg(merged.lo);
    if (!incumbent_ || !le(*incumbent_, candidate)) incumbent_ = std::move(candidate);
    // Gain against an eighth of the interval enclosure's width.
    const Ends& old = *item.range;
    Float width(config_.prec), gain(config_.prec);
    mpfr_sub(width.get(), old.hi.get(), old.lo.get(), MPFR_RNDN);
    mpfr_div_2ui(width.get(), width.get(), 3, MPFR_RNDN);
    mpfr_sub(gain.get(), bound.get(), item.bound.get(), MPFR_RNDN);
    if (mpfr_greater_p(gain.get(), width.get())) {
      backoff_ = 0;
    } else {
      backoff_ = std::min<uint32_t>(4 * backoff_ + 1, kMaxSkip);
      skip_ = backoff_;
    }
    const bool rose = gt(bound, item.bound);
    item.range = std::move(merged);
    item.bound = std::move(bound);
    return rose;
  }

  // The item's bound from its range (-inf without one), the incumbent
  // updated with its candidate, and the item put on the work list.
  void push(ItemPtr item) {
    if (!item->range) {
      set_neg_infinity(item->bound, config_.prec);
      item->modelled = true;
      items_.push_back(std::move(item));
      return;
    }
    const Ends& range = *item->range;
    const bool minimise = mode_ == SearchMode::Minimise;
    set_signed(item->bound, minimise ? range.lo : range.hi, !minimise);
    const Float& c = minimise ? range.hi : range.lo;
    TempFloat candidate(mpfr_get_prec(c.get()));
    if (minimise) mpfr_set(candidate.get(), c.get(), MPFR_RNDN);
    else mpfr_neg(candidate.get(), c.get(), MPFR_RNDN);
    if (!incumbent_ || !mpfr_lessequal_p(incumbent_->get(), candidate.get())) {
      const mpfr_prec_t cp = mpfr_get_prec(candidate.get());
      if (!incumbent_) incumbent_.emplace(cp);
      else if (mpfr_get_prec(incumbent_->get()) != cp) mpfr_set_prec(incumbent_->get(), cp);
      mpfr_set(incumbent_->get(), candidate.get(), MPFR_RNDN);
    }
    items_.push_back(std::move(item));
  }

  // out = v (negated when `negate`), at v's precision.
  static void set_signed(Float& out, const Float& v, bool negate) {
    if (mpfr_get_prec(out.get()) != mpfr_get_prec(v.get())) mpfr_set_prec(out.get(), mpfr_get_prec(v.get()));
    if (negate) mpfr_neg(out.get(), v.get(), MPFR_RNDN);
    else mpfr_set(out.get(), v.get(), MPFR_RNDN);
  }
  // out = -inf at prec bits.
  static void set_neg_infinity(Float& out, uint32_t prec) {
    if (mpfr_get_prec(out.get()) != static_cast<mpfr_prec_t>(prec)) mpfr_set_prec(out.get(), prec);
    mpfr_set_inf(out.get(), -1);
  }

  static constexpr uint32_t kMaxSkip = 256;

  // Progress of the gap between the incumbent and the least bound. While
  // interval enclosures alone halve it every few passes, the search does
  // not stall and no model is asked; a search whose gap has not halved for
  // stall_pops() passes is stalling (the dependency or cluster effect of
  // interval enclosures), and its popped boxes get their models.
  void note_gap(double gap) {
    if (!(gap < halving_reference_ / 2)) {
      ++since_halving_;
      return;
    }
    halving_reference_ = gap;
    since_halving_ = 0;
  }
  uint32_t stall_pops() const { return stall_pops_; }

  std::expected<SearchResult, ValidatedError> finish(bool exhausted) {
    // least_bound of the retired bound and the items' bounds.
    const Float* least = retired_ ? &*retired_ : nullptr;
    for (const ItemPtr& i : items_) {
      if (least == nullptr || !le(*least, i->bound)) least = &i->bound;
    }
    std::optional<Float> best;
    if (least != nullptr) best = *least;
    if (!best) {
      if (incumbent_) {
        best = *incumbent_;
      } else if (exhausted || validated::interrupted()) {
        best = neg_infinity(config_.prec);
      } else {
        return std::unexpected(ValidatedError::invalid("no enclosure was produced"));
      }
    }
    if (any_retired_ && items_.empty()) exhausted = true;
    if (incumbent_ && gt(*best, *incumbent_)) best = *incumbent_;
    if (!is_finite(*best)) {
      // Every box of the search lacked a range: the reason is the rule's
      // own refusal, when one was met.
      if (swallowed_.domain) return std::unexpected(*swallowed_.domain);
      // A stop before any box was bounded still leaves a true (infinite)
      // bound; only a search that ran its course with nothing finite is an
      // error.
      const bool stopped = validated::interrupted();
      if (!(stopped && mpfr_inf_p(best->get()) && mpfr_sgn(best->get()) < 0)) {
        return std::unexpected(ValidatedError::not_finite("range enclosure"));
      }
      exhausted = true;
    }
    SearchResult out;
    out.value = mode_ == SearchMode::Minimise ? std::move(*best) : neg(*best);
    out.subdivisions = subdivisions_;
    out.budget_exhausted = exhausted;
    return out;
  }

  ExprId expr_;
  const ExprPool& pool_;
  const BoundsConfig& config_;
  SearchMode mode_;
  bool sign_stop_;
  double tiny_;
  Float tol_;
  std::vector<ItemPtr> items_;
  std::optional<Float> incumbent_;
  std::optional<Float> retired_;
  bool any_retired_ = false;
  uint64_t subdivisions_ = 0;
  Swallowed swallowed_;
  IntervalProgram* program_;
  uint32_t skip_ = 0;
  uint32_t backoff_ = 0;
  double halving_reference_ = std::numeric_limits<double>::infinity();
  uint32_t since_halving_ = 0;
  uint32_t stall_pops_ = 8;  // four passes per box variable
};

std::optional<IntervalProgram> program_for(ExprId expr, const ExprPool& pool, const Box& box, uint32_t prec) {
  std::vector<ExprId> vars;
  vars.reserve(box.size());
  for (const BoxEntry& e : box) vars.push_back(e.var);
  return IntervalProgram::compile(expr, pool, vars, prec);
}

Box make_box(std::span<const BoxTriple> triples, uint32_t prec) {
  Box box;
  box.reserve(triples.size());
  for (const BoxTriple& t : triples) {
    BoxEntry e{t.var, Float(prec), Float(prec)};
    mpfr_set_d(e.lo.get(), t.lo, MPFR_RNDD);
    mpfr_set_d(e.hi.get(), t.hi, MPFR_RNDU);
    box.push_back(std::move(e));
  }
  return box;
}

}  // namespace

double entry_width(const BoxEntry& e, uint32_t prec) {
  TempFloat w(prec);
  mpfr_sub(w.get(), e.hi.get(), e.lo.get(), MPFR_RNDN);
  return mpfr_get_d(w.get(), MPFR_RNDU);
}

std::expected<TaylorEvalContext, ValidatedError> taylor_context(const ExprPool& pool, const Box& box,
                                                                uint64_t order, uint32_t prec) {
  if (box.empty()) return std::unexpected(empty_box());
  if (auto ok = check_order(order); !ok) return std::unexpected(ok.error());
  if (auto ok = taylor::admit_model_size(box.size(), order); !ok) return std::unexpected(ok.error());
  TaylorEvalContext ctx;
  ctx.pool = &pool;
  ctx.order = order;
  ctx.prec = prec;
  ctx.vars.reserve(box.size());
  for (const BoxEntry& e : box) {
    if (!is_finite(e.lo) || !is_finite(e.hi)) {
      return std::unexpected(ValidatedError::invalid("box endpoints must be finite (improper domains are not supported)"));
    }
    if (gt(e.lo, e.hi)) return std::unexpected(ValidatedError::invalid("box interval has lo > hi"));
    ArbBall b = ArbBall::from_interval(e.lo, e.hi, prec);
    ctx.vars.push_back(e.var);
    ctx.centres.push_back(b.mid());
    ctx.half_widths.push_back(b.rad());
  }
  return ctx;
}

std::expected<ArbBall, ValidatedError> taylor_range(ExprId expr, const ExprPool& pool, const Box& box,
                                                    uint64_t order, uint32_t prec) {
  auto ctx = taylor_context(pool, box, order, prec);
  if (!ctx) return std::unexpected(ctx.error());
  // At high precision the evaluation runs apart, so that a stop ends it.
  return validated::ball_apart(prec, [&]() -> std::expected<ArbBall, ValidatedError> {
    auto model = taylor::eval_taylor_model(*ctx, expr);
    if (!model) return std::unexpected(model.error());
    ArbBall r = model->bound_polynomial().add(model->remainder());
    if (!r.is_finite()) return std::unexpected(ValidatedError::not_finite("range enclosure"));
    return r;
  });
}

std::expected<std::optional<ArbBall>, ValidatedError> tolerant_range(ExprId expr, const ExprPool& pool,
                                                                     const Box& box, uint64_t order, uint32_t prec,
                                                                     double tiny_width) {
  return range_keeping(expr, pool, box, order, prec, tiny_width, nullptr);
}

std::pair<Box, Box> split_box(const Box& box, uint32_t prec) {
  if (box.empty()) panic("split_box: empty box");
  std::size_t widest = 0;
  Float best(prec);
  mpfr_sub(best.get(), box[0].hi.get(), box[0].lo.get(), MPFR_RNDN);
  for (std::size_t i = 1; i < box.size(); ++i) {
    Float w(prec);
    mpfr_sub(w.get(), box[i].hi.get(), box[i].lo.get(), MPFR_RNDN);
    if (mpfr_greater_p(w.get(), best.get())) {
      best = std::move(w);
      widest = i;
    }
  }
  Float m(prec);
  mpfr_add(m.get(), box[widest].lo.get(), box[widest].hi.get(), MPFR_RNDN);
  mpfr_div_2ui(m.get(), m.get(), 1, MPFR_RNDN);
  Box left = box, right = box;
  left[widest].hi = m;
  right[widest].lo = std::move(m);
  return {std::move(left), std::move(right)};
}

std::optional<Float> least_bound(const std::optional<Float>& retired, std::span<const Float> bounds) {
  std::optional<Float> best = retired;
  for (const Float& b : bounds) {
    if (!best || !le(*best, b)) best = b;
  }
  return best;
}

std::expected<SearchResult, ValidatedError> branch_and_bound(ExprId expr, const ExprPool& pool, const Box& box,
                                                             const BoundsConfig& config, SearchMode mode,
                                                             bool sign_stop) {
  if (config.prec == 0) panic("branch_and_bound: precision 0");
  const double tiny = box.empty() ? 0.0 : std::ldexp(largest_width(box, config.prec), -60);
  std::optional<IntervalProgram> program = box.empty() ? std::nullopt : program_for(expr, pool, box, config.prec);
  Search s(expr, pool, config, mode, sign_stop, tiny, program ? &*program : nullptr);
  return s.run(box, nullptr);
}

std::expected<Enclosure, ValidatedError> bound_on_box(ExprId expr, const ExprPool& pool,
                                                      std::span<const BoxTriple> triples, const BoundsConfig& config) {
  if (triples.empty()) return std::unexpected(empty_box());
  if (auto ok = check_order(config.order); !ok) return std::unexpected(ok.error());
  if (config.prec == 0) panic("bound_on_box: precision 0");
  const Box box = make_box(triples, config.prec);
  validated::StopScope scope(config.cancel);
  const double tiny = std::ldexp(largest_width(box, config.prec), -60);
  // Both searches start from the range of the whole box; it is computed once.
  std::optional<IntervalProgram> program = program_for(expr, pool, box, config.prec);
  IntervalProgram* prog = program ? &*program : nullptr;
  Search lower_search(expr, pool, config, SearchMode::Minimise, false, tiny, prog);
  std::optional<ValidatedError> swallowed;
  auto first = range_keeping(expr, pool, box, config.order, config.prec, tiny, &swallowed);
  if (!first && !validated::interrupted()) return std::unexpected(first.error());
  std::optional<ArbBall> whole;
  if (first && !validated::interrupted()) whole = std::move(*first);
  lower_search.note_swallowed(swallowed);
  auto lower = lower_search.run(box, &whole);
  if (!lower) return std::unexpected(lower.error());
  Search upper_search(expr, pool, config, SearchMode::Maximise, false, tiny, prog);
  upper_search.note_swallowed(swallowed);
  auto upper = upper_search.run(box, &whole);
  if (!upper) return std::unexpected(upper.error());
  Enclosure out;
  out.subdivisions = lower->subdivisions + upper->subdivisions;
  out.budget_exhausted = lower->budget_exhausted || upper->budget_exhausted;
  out.range = ArbBall::from_interval(lower->value, upper->value, config.prec);
  if (!out.range.is_finite()) {
    if (!out.budget_exhausted) return std::unexpected(ValidatedError::not_finite("range enclosure"));
    out.range = ArbBall::indeterminate(config.prec);
  }
  return out;
}

std::expected<Enclosure, ValidatedError> enclose_on_box(ExprId expr, ExprId var, double lo, double hi,
                                                        const BoundsConfig& config, const ExprPool& pool) {
  const BoxTriple box[1] = {{var, lo, hi}};
  return bound_on_box(expr, pool, box, config);
}

}  // namespace tessaryn::bounds
