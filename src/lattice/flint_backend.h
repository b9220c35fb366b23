// The bridge between lattice rows and FLINT integer matrices: the
// floating-point LLL proposal (fmpz_lll) and Hermite normal forms. FLINT
// stays out of this header.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"

namespace tessaryn::flint {
class FlintIntMatrix;  // flint/flint_int_matrix.h (includes FLINT)
}  // namespace tessaryn::flint

namespace tessaryn::flint_backend {

using Row = std::vector<Integer>;
using Rows = std::vector<Row>;

// Entry (i, j) as a new big integer.
// An address outside the matrix is a broken invariant.
Integer matrix_entry(const flint::FlintIntMatrix& m, std::size_t i, std::size_t j);
// Entries (i, a) ... (i, b - 1) as big integers.
Row row_entries(const flint::FlintIntMatrix& m, std::size_t i, std::size_t a, std::size_t b);

// How hard FLINT works on a proposal. Quick: its double-precision LLL
// alone (fmpz_lll_d), without FLINT's own final check, since the caller
// certifies the answer; when the doubles report a loss of precision, the
// wrapper below takes over. Thorough: fmpz_lll_wrapper, which moves to
// heuristic and multiprecision variants until FLINT's check passes.
enum class Effort { Quick, Thorough };

// FLINT's LLL (basis rows, approximate Gram matrix, delta_F =
// clamp(delta, 0.99, 0.9999), eta = 0.51, no transformation) of rows of full
// rank; nothing when there are no rows, the rows have length 0 or they are
// linearly dependent; the refusal when the budget refuses (a stop requested
// before the call, the entries refused by the memory admission, or a stop
// that ended the call; also recorded in the pending slot). FLINT's
// double-precision call cannot be interrupted: callers keep each one short;
// its multiprecision wrapper, whose time the sizes do not tell, runs on
// large rows in a child process that a budget stop kills. With `independent` the caller has proved the rows
// linearly independent (independent_modular) and the rank is not checked
// again.
std::expected<std::optional<Rows>, budget::BudgetError> flint_lll(const Rows& rows, double delta,
                                                                  Effort effort = Effort::Quick,
                                                                  bool independent = false);

// True when the rows (of one length) have full row rank modulo a word-size
// prime, which proves them linearly independent over Q; false for no rows,
// rows of length 0, more rows than columns, or a smaller rank modulo the
// prime (then they are most likely dependent). Polls the budget first: the
// refusal when it stopped.
std::expected<bool, budget::BudgetError> independent_modular(const Rows& rows);

// G = R R^T, G_ij = <r_i, r_j> exactly, for rows of one length (FLINT's
// matrix product, fast for large entries). With a range: rows first ..
// last - 1 of G (each of length n), so that a caller can poll between
// blocks.
Rows gram_rows(const Rows& rows);
Rows gram_rows(const Rows& rows, std::size_t first, std::size_t last);

// The non-zero rows of the Hermite normal form of the rows (each padded to
// `cols` entries with zeros; a longer row is a broken invariant), in order;
// empty for no rows or cols = 0. A budget stop (the size admission's, or
// the check after FLINT's form) is the error, also left in the pending slot.
std::expected<Rows, budget::BudgetError> hnf_rows(const Rows& rows, std::size_t cols);

}  // namespace tessaryn::flint_backend
