// The FLINT object inside a FlintPoly. Includes FLINT: .cpp files only.
#pragma once

#include <flint/fmpz_poly.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "budget/budget.h"
#include "flint/isolated.h"
#include "flint/poly.h"

namespace tessaryn::flint {

inline fmpz_poly_struct* raw(FlintPoly& p) noexcept { return static_cast<fmpz_poly_struct*>(p.raw()); }
inline const fmpz_poly_struct* raw(const FlintPoly& p) noexcept {
  return static_cast<const fmpz_poly_struct*>(p.raw());
}

// A binary form of fmpz values for results that come back from a child
// process (flint/isolated.h): per value a signed limb count, then the limbs.
// The reader fills initialised fmpz's and advances `at`; false on a form it
// cannot read.
void append_fmpz_vec(std::string& out, const fmpz* v, slong n);
bool read_fmpz_vec(std::string_view in, std::size_t& at, fmpz* v, slong n);
// A polynomial as its length and its coefficients in that form.
void append_fmpz_poly(std::string& out, const fmpz_poly_struct* p);
bool read_fmpz_poly(std::string_view in, std::size_t& at, fmpz_poly_struct* p);

// Stoppable FLINT calls: the budget is charged a step per 256 words of
// estimated work first; a small call then runs directly, a large one (a
// product of 1 MiB of result and more, a gcd of 256 KiB of operands and
// more) in a child process while this thread polls the budget, which a
// stop kills. True with the result in r (which may alias neither operand),
// false on a stop with the refusal in the budget's slot; std::bad_alloc when
// the child ran out of memory. When no child can be started the call runs
// directly.
bool poly_mul_polled(fmpz_poly_struct* r, const fmpz_poly_struct* a, const fmpz_poly_struct* b);
bool poly_gcd_polled(fmpz_poly_struct* r, const fmpz_poly_struct* a, const fmpz_poly_struct* b);
// The same two answering a stop as its refusal (also recorded in the
// budget's slot); and any other single FLINT call that fills a polynomial:
// compute(out) on an initialised fmpz_poly, directly when `large` is false,
// else in a child as above, its result in r, the refusal on a stop (also
// recorded when `polls` is Recording). The caller charges the budget for the
// work.
budget::CheckResult poly_mul_or_stop(fmpz_poly_struct* r, const fmpz_poly_struct* a, const fmpz_poly_struct* b);
budget::CheckResult poly_gcd_or_stop(fmpz_poly_struct* r, const fmpz_poly_struct* a, const fmpz_poly_struct* b);
budget::CheckResult poly_compute_or_stop(fmpz_poly_struct* r, bool large,
                                         const std::function<void(fmpz_poly_struct*)>& compute,
                                         StopPolls polls = StopPolls::Recording);

}  // namespace tessaryn::flint
