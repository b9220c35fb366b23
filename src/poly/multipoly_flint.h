// The FLINT routes of MultiPoly's term arithmetic (internal to the
// polynomial layer; the FLINT objects stay in multipoly_flint.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>

#include "poly/multipoly.h"

namespace tessaryn::poly {

// The product / power in a context of k variables, given the estimated
// bytes of the result (and for the power its estimated terms): a large one
// runs in a child process that a budget stop ends. Nothing when the
// read-back refuses or FLINT reports failure; a budget stop answers its
// refusal.
std::expected<std::optional<TermMap>, budget::BudgetError> flint_mul(const TermMap& a, const TermMap& b,
                                                                      std::size_t k, double bytes);
std::expected<std::optional<TermMap>, budget::BudgetError> flint_pow(const TermMap& p, uint32_t n, std::size_t k,
                                                                      double bytes, double terms);

// Products and sums of stores kept in FLINT (the operands' FLINT forms are
// made and kept on first use), over at least `nvars` variables. Nothing
// when the termwise route applies instead: the product below 128 term pairs
// or past the 32-bit exponent bounds, the sum when neither side is held
// only in FLINT. The product's size refusal is ExponentOverflow, as for
// term maps.
std::optional<std::expected<TermStore, ConversionError>> flint_mul_stores(const TermStore& a, const TermStore& b,
                                                                          std::size_t nvars);
std::optional<TermStore> flint_add_stores(const TermStore& a, const TermStore& b, std::size_t nvars, bool subtract);
std::optional<TermStore> flint_neg_store(const TermStore& a);

}  // namespace tessaryn::poly
