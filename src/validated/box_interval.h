// Natural interval extensions of expressions over boxes, compiled once.
//
// `bounds::IntervalProgram` turns an expression into a straight-line list of
// interval operations (each distinct node once, in dependency order) over
// the variables of a box, and evaluates it on any box of those variables
// with endpoints at the working precision and directed rounding (MPFR's
// correctly rounded functions at the endpoints of monotone pieces, explicit
// critical points for sin, cos and tan). The registers are allocated once,
// so evaluating a box allocates nothing.
//
// It is the cheap bound of the bounding searches: a value where it exists is
// a rigorous enclosure of the range over the box. It never refuses on its
// own: an expression it cannot compile (a construct without a rule, a
// symbol outside the box) has no program, and a box whose evaluation leaves
// the open domain of an operation (log of an interval reaching 0, sqrt of
// one reaching 0, tan across a pole, abs across 0, ...) or overflows has no
// value. In both cases the Taylor-model evaluator decides, with its own
// refusals, so every error stays the Taylor model's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "ball/ball.h"
#include "kernel/pool.h"

namespace tessaryn::bounds {

struct BoxEntry;

class IntervalProgram {
 public:
  // The program of `expr` over the variables `vars` (a box's order), or
  // nothing when some node has no interval rule here. With closed_domains
  // the closed ends of a domain are admitted where the function stays
  // finite (sqrt at 0, asin and acos at +-1, acosh at 1, abs across 0), as
  // a width x range bound needs; the searches use open domains, leaving
  // those edges to the Taylor model.
  static std::optional<IntervalProgram> compile(ExprId expr, const ExprPool& pool, const std::vector<ExprId>& vars,
                                                uint32_t prec, bool closed_domains = false);
  IntervalProgram(IntervalProgram&&) noexcept;
  IntervalProgram& operator=(IntervalProgram&&) noexcept;
  ~IntervalProgram();

  // The enclosure [lo, hi] of the range over the box (entries in the order
  // of `vars`), as a padded ball; nothing when an operation left its domain
  // or a bound is not finite.
  std::optional<ArbBall> eval(const std::vector<BoxEntry>& box);
  // The same enclosure as its ends (lo rounded down, hi rounded up, at the
  // working precision) into lo and hi; false where eval has no value.
  // Inside a search's stop scope, from validated::kApartPrecision bits on,
  // both run in a child process that a stop ends (then there is no value).
  bool eval_ends(const std::vector<BoxEntry>& box, Float& lo, Float& hi);

 private:
  struct Impl;
  explicit IntervalProgram(std::unique_ptr<Impl> impl);
  bool run(const std::vector<BoxEntry>& box);
  std::unique_ptr<Impl> impl_;
};

// The names of the one-argument functions with an interval rule: built-in
// function names of the primitives' registry (and the alias "ln" of "log"),
// as the registry's test checks.
std::vector<std::string_view> interval_function_names();

}  // namespace tessaryn::bounds
