// The folder src/recurrence holds linear recurrences with constant coefficients: `rsolve` (reading
// the equation into shifts and a polynomial right-hand side, normalisation, the homogeneous part
// from the characteristic roots of the integer factorisation, particular polynomials by
// undetermined coefficients, initial values), the order-1/2 homogeneous closed forms,
// `RsolveError`, `LinearRecurrenceError`.
//
// rsolve: closed forms of linear recurrences with constant rational
// coefficients and a polynomial right-hand side.
//
// The equation E (read E = 0) is an ordinary expression whose sequence terms
// are applications f(n + b) of the named function with integer shifts b.
// Reading collects the shifts into coefficients c[0..order] (highest shift
// first) and the remaining addends into the right-hand side, shifted so that
// the recurrence reads c[0] f(n) + ... + c[order] f(n - order) = rhs(n).
// The answer is the homogeneous part (free Real constants "C0", "C1", ...)
// plus a polynomial particular solution; initial values, when given, fix
// the constants of order 1 and 2.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "poly/ratunipoly.h"
#include "recurrence/errors.h"

namespace tessaryn::rsolve {

using InitialValues = std::map<int64_t, ExprId>;

// The largest recurrence order rsolve accepts.
inline constexpr uint64_t kMaxOrder = 4096;
// The most distinct rational characteristic roots taken before the rest of
// the characteristic polynomial is judged as a tail.
inline constexpr std::size_t kMaxRationalRoots = 64;

// The closed form, or the refusal. A budget stop answers Stopped, carrying
// the refusal (also recorded in the thread's pending slot).
std::expected<ExprId, RsolveError> solve(ExprPool& pool, ExprId equation, ExprId n, std::string_view seq_name,
                                         const std::optional<InitialValues>& initials);

// The exact roots of a characteristic polynomial (constant term first,
// trimmed, non-zero), with multiplicities: the rational roots from the
// linear factors of its integer factorisation in ascending order (at most
// kMaxRationalRoots), then the tail of degree at most 2 with rational
// roots. Refusals are RsolveError::Unsupported with the tail's texts; a
// budget stop answers Stopped with the refusal.
struct RootWithMultiplicity {
  Rational root;
  uint64_t multiplicity;
};
std::expected<std::vector<RootWithMultiplicity>, RsolveError> characteristic_roots(const RatUniPoly& chi);

// A polynomial p with p(n) + c'[1] p(n-1) [+ c'[2] p(n-2)] = rhs(n) for the
// normalised coefficients c' (c'[0] = 1, order 1 or 2), by undetermined
// coefficients; constant term first. Where 1 is a characteristic root of
// multiplicity m, the ansatz starts at n^m and p has degree deg rhs + m
// (f(n+2) - 2 f(n+1) + f(n) = 1 gives n²/2 + ...); the degree is limited
// to 40 (order 1) and 42 (order 2).
std::expected<RatUniPoly, RsolveError> particular_polynomial(const std::vector<Rational>& c, const RatUniPoly& rhs);

}  // namespace tessaryn::rsolve
