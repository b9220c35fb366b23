// Packed GF(2) rows for the hot loops of the stabilizer layer (internal):
// a row of c bits is ⌈c / 64⌉ words, bit j in bit (j mod 64) of word
// ⌊j / 64⌋. The byte vectors of the public interface convert in and out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tessaryn::stabilizer::detail {

inline uint64_t words_for(uint64_t bits) { return (bits + 63) / 64; }

// Bits from + 0 … from + count − 1 of `bytes` (lowest bit of each byte) into
// `out` (words_for(count) words, cleared first).
void pack_bits(std::span<const uint8_t> bytes, uint64_t from, uint64_t count, uint64_t* out);
void unpack_bits(const uint64_t* words, uint64_t count, uint8_t* out);

// The rank over GF(2) of `rows` packed rows of `words` words each (the
// storage is consumed: it is reduced in place). Polls the budget; nullopt
// when the budget stopped it (the refusal is pending).
std::optional<uint64_t> packed_rank(std::vector<uint64_t>& storage, uint64_t rows, uint64_t words);

// Reduces the rows to reduced row echelon form in place (pivot rows first,
// in pivot order; the RREF is unique, so this is the RREF of any matrix
// layer) and returns the rank; nullopt when the budget stopped it.
std::optional<uint64_t> packed_rref(std::vector<uint64_t>& storage, uint64_t rows, uint64_t words, uint64_t cols);

}  // namespace tessaryn::stabilizer::detail
