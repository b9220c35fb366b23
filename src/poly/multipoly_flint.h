// The FLINT routes of MultiPoly's term arithmetic (internal to the
// polynomial layer; the FLINT objects stay in multipoly_flint.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "poly/multipoly.h"

namespace tessaryn::poly::flint_bridge {

// The product / power in a context of k variables; nothing when the
// read-back refuses (or FLINT reports failure).
std::optional<TermMap> mul(const TermMap& a, const TermMap& b, std::size_t k);
std::optional<TermMap> pow(const TermMap& p, uint32_t n, std::size_t k);

}  // namespace tessaryn::poly::flint_bridge
