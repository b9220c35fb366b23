// Rigorous bounds of an expression over a box.
//
// `bounds::bound_on_box` returns an Enclosure: a ball guaranteed to contain
// every value the expression takes on an axis-aligned box. Two
// Moore–Skelboe branch-and-bound searches find it: one minimises f, one
// minimises -f; each keeps a work list of sub-boxes with a rigorous lower
// bound of the objective (from the Taylor-model range of the box), prunes
// boxes that cannot hold the optimum and bisects the rest (always the
// widest entry, ties to the earliest) until the gap between the best lower
// bound and the best known value is at most `tol`.
//
// Ranges of boxes. The expression is compiled once into an interval
// program (validated/box_interval.h); a new box gets its natural interval
// extension, and the Taylor model of a box is asked only when the box holds
// the least bound, its range then being the intersection of both. Models
// that keep failing to raise that bound by an eighth of the interval
// enclosure's width are asked ever more rarely (1, 5, 21, ... popped boxes
// skipped, at most 256); one that pays off resets the spacing. A box the
// program cannot evaluate (an operand at the edge of a domain) and every
// expression it cannot compile take the Taylor model at once, as do the
// whole box and all refusals: errors are always the Taylor model's.
//
// Stops. The subdivision limit, the caller's cancel token, the process-wide
// cancel flag and the calling thread's budget frame (wall clock, steps: one
// step per pass of a search) end a search early. That is never an error:
// the enclosure is returned, wider but true, with `budget_exhausted` set.
// Boxes that cannot be split any more (2^-60 of the starting width) also
// set it. Taylor-model products poll the token, the flag and the wall
// clock themselves, so one large model cannot hold a stop back.
//
// Refusals (ValidatedError): an empty box, an order outside 1..=24, a
// model size above taylor::kMaxModelMonomials, a NaN or infinite box end,
// lo > hi (E-VALIDATED-005); a construct without a rule (001) and a symbol
// outside the box (002) at the first box evaluated; a domain violation that
// persists on a box no wider than 2^-60 of the start, or that leaves no
// box of the search with a range at all (003, the rule's own text); a
// non-finite range (004 "range enclosure").
//
// Threads: a search runs on the calling thread and reads that thread's
// budget frame (a worker must adopt the caller's frame, budget.h); the pool
// is only read.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ball/ball.h"
#include "ball/validated_error.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "validated/taylor_eval.h"

namespace tessaryn::bounds {

// The settings of every bounding entry point.
struct BoundsConfig {
  uint64_t order = 6;                 // Taylor order, 1..=24
  double tol = 1e-9;                  // absolute tolerance of the enclosure's gap
  uint64_t max_subdivisions = 2048;   // most bisections one search may make
  uint32_t prec = 128;                // MPFR working precision in bits
  // A per-call cancel request (may be null): set, it stops the search like
  // the process-wide cancel flag, without touching that flag.
  const std::atomic<bool>* cancel = nullptr;
};

// The result of bound_on_box.
struct Enclosure {
  ArbBall range;                  // contains the range of the expression over the box
  uint64_t subdivisions = 0;      // bisections made, both searches together
  bool budget_exhausted = false;  // a search stopped before meeting the tolerance

  // The ends of `range`, rounded outward (at its precision / to doubles).
  Float lower() const { return range.lower(); }
  Float upper() const { return range.upper(); }
  double lower_f64() const { return range.lower_f64(); }
  double upper_f64() const { return range.upper_f64(); }
};

// One box variable as the caller gives it.
struct BoxTriple {
  ExprId var;
  double lo;
  double hi;
};

// One box variable inside a search: its ends at the working precision. A
// box keeps the caller's order of variables through every split.
struct BoxEntry {
  ExprId var;
  Float lo;
  Float hi;
};
using Box = std::vector<BoxEntry>;

enum class SearchMode : uint8_t { Minimise = 0, Maximise = 1 };

// What one search found: for Minimise a rigorous lower bound of f on the
// box, for Maximise a rigorous upper bound.
struct SearchResult {
  Float value;
  uint64_t subdivisions = 0;
  bool budget_exhausted = false;
};

// The entry point. Box ends are taken at `prec` bits rounded outward (lo
// down, hi up), so the searched box always covers the caller's.
std::expected<Enclosure, ValidatedError> bound_on_box(ExprId expr, const ExprPool& pool,
                                                      std::span<const BoxTriple> box, const BoundsConfig& config);

// bound_on_box over the one-variable box var in [lo, hi] (the form the
// integration engine's verification asks for).
std::expected<Enclosure, ValidatedError> enclose_on_box(ExprId expr, ExprId var, double lo, double hi,
                                                        const BoundsConfig& config, const ExprPool& pool);

// One Moore–Skelboe search. With `sign_stop` it also ends (not exhausted)
// as soon as the least bound of the objective is proved > 0. Opens no stop
// scope of its own: bound_on_box does (validated/stop.h).
std::expected<SearchResult, ValidatedError> branch_and_bound(ExprId expr, const ExprPool& pool, const Box& box,
                                                             const BoundsConfig& config, SearchMode mode,
                                                             bool sign_stop);

// The Taylor-model range of f over one box: polynomial bound plus
// remainder of its model; NotFinite "range enclosure" when not finite.
std::expected<ArbBall, ValidatedError> taylor_range(ExprId expr, const ExprPool& pool, const Box& box,
                                                    uint64_t order, uint32_t prec);
// The evaluator's context of a box: per entry the midpoint and radius of
// ArbBall::from_interval(lo, hi) as centre and half-width; the refusals of
// the box and the order listed above.
std::expected<TaylorEvalContext, ValidatedError> taylor_context(const ExprPool& pool, const Box& box,
                                                                uint64_t order, uint32_t prec);
// The two halves of the box, split at the midpoint of its widest entry
// (ties to the earliest).
std::pair<Box, Box> split_box(const Box& box, uint32_t prec);
// The range of one box inside a search: taylor_range, except that a
// DomainViolation or NotFinite on a box wider than `tiny_width` is no range
// (nothing) instead of the error.
std::expected<std::optional<ArbBall>, ValidatedError> tolerant_range(ExprId expr, const ExprPool& pool,
                                                                     const Box& box, uint64_t order, uint32_t prec,
                                                                     double tiny_width);
// The least of an optional retired bound and the bounds of a list (earliest
// wins ties); none when there is neither.
std::optional<Float> least_bound(const std::optional<Float>& retired, std::span<const Float> bounds);

// The width of a box entry, hi - lo at prec rounded to nearest, as a double
// rounded up.
double entry_width(const BoxEntry& e, uint32_t prec);

}  // namespace tessaryn::bounds
