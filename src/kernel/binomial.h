// Exact binomial coefficients and shifted rational entries: two small exact
// routines that sit low enough for every folder to use. The binomial
// coefficient serves the Bernoulli table, Puiseux substitutions, series and
// residues on algebraic curves, the square-root towers and the probability
// laws, so that none of them calls GMP for it on its own.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "kernel/numbers.h"

namespace tessaryn {

// C(n, k) as a big integer: 0 when k > n, 1 when k = 0. The arguments are
// machine words and never overflow (C(2^32 − 1, 2) is exact). The caller
// bounds the size of what it asks for: C(n, k) has about
// min(k, n − k)·log2(n) bits and is computed in one GMP call.
Integer binomial_coefficient(std::uint64_t n, std::uint64_t k);

// One entry of collect_shifted_entries: the value shifted by the constant,
// the tag and the key it was stored under.
struct ShiftedEntry {
  Rational value;
  std::uint32_t tag = 0;
  Rational key;
};

// Entries keyed by a rational, each a rational value with a tag.
using TaggedRationalMap = std::map<Rational, std::pair<Rational, std::uint32_t>>;

// Appends (value − c, tag, key) for every entry of `entries`, in ascending
// key order. The map is consumed: its keys move into the list and it is
// left empty.
void collect_shifted_entries(TaggedRationalMap&& entries, const Rational& c, std::vector<ShiftedEntry>& out);

}  // namespace tessaryn
