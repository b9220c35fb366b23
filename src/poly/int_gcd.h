// Exact gcds over Z[x] and Z[n][k], bounded by a per-thread work meter.
//
// The metered rational-function arithmetic of ℚ(x) and ℚ(n)(k) (ratfn.h,
// holonomic/qnk.h) reduces fractions through these gcds: a polynomial over ℚ is
// scaled to integer coefficients and its gcd taken in Z[x]; a polynomial in
// k over ℚ(n) is scaled to one over Z[n] and its gcd taken in Z[n][k]. Both
// are the subresultant remainder sequence (Collins, Brown–Traub), once over
// Z and once over Z[n].
//
// The field meter. When a caller switches it on (FieldMeterScope), every
// gcd entry, every step of a remainder sequence, every pseudo-division step
// and every multiplication of a metered power counts one operation and
// polls the calling thread's budget, and (except at entry) the bit size of
// the numbers involved is checked. At 2,000,000 operations or at more than
// 2^20 bits the meter records a FieldRefusal and the gcd gives up and
// answers 1 -- always a correct, if weak, answer: its callers then leave a
// fraction unreduced. The caller that switched the meter on reads the
// refusal afterwards. With the meter off nothing is counted and no budget
// is polled.
//
// Budget stops. While the meter is on, every loop of the field arithmetic
// whose work grows with its operands (here, in ratfn.h, holonomic/qnk.h and
// holonomic/q_field.h) reports that work to the meter (FieldMeter::work), which
// polls the budget once a few hundred units have gathered and charges them
// as steps. A budget refusal -- met there or at a gcd step -- is recorded
// as the meter's pending refusal and in the thread's refusal slot, and from
// then on the meter is halted: every operation returns at once with an
// abandoned value (zero, one or absent, never an invalid one) instead of
// going on with unreduced fractions, and the caller's stop check reports
// the refusal. Unstopped results do not depend on any of this: the polls
// count no operation of the meter.
//
// Polynomials are dense, constant term first, without trailing zero
// coefficients; the zero polynomial is the empty vector.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"

namespace tessaryn::poly {

using IntPoly = std::vector<Integer>;     // over Z, in one variable
using IntBiPoly = std::vector<IntPoly>;   // in k, with coefficients in Z[n]

// --- the field meter ---------------------------------------------------------

struct FieldRefusal {
  enum class Kind : uint8_t { Budget, TooLarge, TooManyOps };
  Kind kind;
  std::optional<budget::BudgetError> budget;  // Budget: the refusal of budget::check
  uint64_t value = 0;                         // TooLarge: the bit size; TooManyOps: the count
};

class FieldMeter {
 public:
  static constexpr uint64_t kMaxOps = 2'000'000;
  static constexpr uint64_t kMaxBits = uint64_t{1} << 20;
  // Work units per budget step. A unit is one product (or quotient, or gcd)
  // of two coefficients, counted with the limbs of its integer operands
  // where they are at hand.
  static constexpr uint64_t kWorkPerStep = 256;

  // One step: continue (true) or stop (false). Off: continue, nothing else.
  // On: stop when a refusal is pending; poll the budget -- a refusal
  // already pending on the thread, else a check (Budget, halting the
  // meter); count one operation (TooManyOps past kMaxOps); refuse a size
  // above kMaxBits (TooLarge).
  static bool tick(uint64_t bits);
  // The entry check of a gcd: tick without the size test.
  static bool enter();
  // Reports `units` of work done or about to be done (kWorkPerStep units
  // make one step): continue (true) or stop (false). Off: continue, nothing
  // else. On: stop when the meter's own budget refusal is pending; once
  // kWorkPerStep units have gathered since the last poll, poll -- a refusal
  // in the thread's slot, else the budget, charging one step per
  // kWorkPerStep units -- and stop on a refusal, which halts the meter (see
  // above). Counts no operation, so the kMaxOps limit and every result of
  // an unstopped run are as without it.
  static bool work(uint64_t units);
  // The meter is on and halted by a budget stop: its pending refusal is a
  // Budget one. Operations of the field arithmetic then return at once. A
  // refusal other code left on the thread halts the meter at its next poll
  // (tick, enter, work).
  static bool halted();
  // The refusal of the budget stop that halted the meter (its pending
  // Budget refusal); nothing while the meter runs or is off.
  static std::optional<budget::BudgetError> budget_stop();
  // Forgets the work gathered since the last poll. Whoever switches the
  // meter on calls it (FieldMeterScope does), so that where a step limit
  // stops a computation does not depend on earlier ones.
  static void reset_work();

  // The operation-count cell: absent = off, present = on with that count.
  static std::optional<uint64_t>& count();
  // The pending refusal.
  static std::optional<FieldRefusal>& pending();
  static bool is_on() { return count().has_value(); }
};

// Switches the meter on for its scope: empties the pending refusal, saves
// the count cell and sets it to 0, forgets the gathered work; on
// destruction restores the saved cell and empties the pending refusal. Read `refusal()` (or
// FieldMeter::pending()) after each piece of work; `clear()` empties it
// before the next.
class FieldMeterScope {
 public:
  FieldMeterScope();
  ~FieldMeterScope();
  FieldMeterScope(const FieldMeterScope&) = delete;
  FieldMeterScope& operator=(const FieldMeterScope&) = delete;

  const std::optional<FieldRefusal>& refusal() const { return FieldMeter::pending(); }
  void clear() { FieldMeter::pending().reset(); }

 private:
  std::optional<uint64_t> saved_;
};

// Sum over the coefficients of (significant bits of |c|) + 1, saturating.
uint64_t bit_size(std::span<const Integer> p);
uint64_t bit_size(const IntBiPoly& p);

// --- Z[x] ------------------------------------------------------------------------
//
// With the meter halted these return at once: products, differences and
// scalings zero, exact divisions nothing, contents and gcds 1, metered
// powers the partial power (the same in Z[n][k] below). The operations of
// each ring are static members of their own struct, so that the two sets of
// trim, exact_div, gcd, ... never meet in one overload set.

struct IntPolyOps {
  static IntPoly trim(IntPoly p);
  static IntPoly mul(std::span<const Integer> a, std::span<const Integer> b);
  // a - b, trimmed.
  static IntPoly sub(std::span<const Integer> a, std::span<const Integer> b);
  // Every coefficient times c; zero when c = 0.
  static IntPoly scale(std::span<const Integer> p, const Integer& c);
  // p / d coefficient-wise; nothing when d = 0 or a coefficient is not
  // divisible.
  static std::optional<IntPoly> exact_div_scalar(std::span<const Integer> p, const Integer& d);
  // a / b in Z[x]; nothing when b = 0, deg a < deg b (a non-zero) or the
  // division does not go through.
  static std::optional<IntPoly> exact_div(std::span<const Integer> a, std::span<const Integer> b);
  // The gcd of the coefficients (non-negative; early stop at 1).
  static Integer content(std::span<const Integer> p);
  // p divided by its content, with a positive leading coefficient.
  static IntPoly primitive_part(std::span<const Integer> p);
  // p^e; the partial power reached when the meter stops.
  static IntPoly pow_metered(std::span<const Integer> p, uint64_t e);
  // The gcd in Z[x] with a positive leading coefficient (content times
  // primitive part); zero when both are zero; [1] when the meter stops.
  static IntPoly gcd(std::span<const Integer> a, std::span<const Integer> b);
};

// --- Z[n][k] ---------------------------------------------------------------------

struct IntBiPolyOps {
  static IntBiPoly one();
  static IntBiPoly trim(IntBiPoly p);
  // Every coefficient times c.
  static IntBiPoly scale(const IntBiPoly& p, std::span<const Integer> c);
  // Every coefficient divided exactly by d; nothing when one division fails.
  static std::optional<IntBiPoly> exact_div_coeffs(const IntBiPoly& p, std::span<const Integer> d);
  // The gcd in Z[n] of the coefficients (early stop at 1).
  static IntPoly content(const IntBiPoly& p);
  static IntBiPoly primitive_part(const IntBiPoly& p);
  // a / b in Z[n][k]; nothing when the division does not go through.
  static std::optional<IntBiPoly> exact_div(const IntBiPoly& a, const IntBiPoly& b);
  // The gcd in Z[n][k], up to a sign; one() when the meter stops. A zero
  // operand gives the other unchanged.
  static IntBiPoly gcd(const IntBiPoly& a, const IntBiPoly& b);
};

}  // namespace tessaryn::poly
