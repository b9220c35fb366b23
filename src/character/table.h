// The folder src/character holds conjugacy classes of permutation groups (`ConjugacyClasses`,
// `ConjugacyClass`) with class multiplication coefficients, exact character tables by
// Dixon–Schneider over GF(p) lifted to Q(zeta_e) (`CharacterTable`), their verification and text,
// `CharacterError`.
//
// The ordinary character table of a permutation group with exact values
// (`CharacterTable`): one row per irreducible character, one column per
// conjugacy class (class order of ConjugacyClasses), every value an element
// of the cyclotomic field Q(zeta_e), e = exp G.
//
// The table is computed by Dixon–Schneider: the class multiplication
// matrices are diagonalised simultaneously over GF(p), p = 1 (mod e) and
// p > |G|, and every value is lifted to Q(zeta_e) as a sum of roots of unity
// with multiplicities read off modulo p. Rows are ordered canonically (the
// trivial character first, then by degree, then by values), and a table is
// returned only after verify() has passed: a table that fails it is
// withheld and the failed check returned. Every long loop polls the budget;
// a stop is CharacterError::Budget, never a partial table.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "character/character_error.h"
#include "character/classes.h"
#include "group/perm_group.h"
#include "kernel/numbers.h"
#include "nfield/field.h"

namespace tessaryn::character {

class CharacterTable {
 public:
  using Row = std::vector<numfield::NumberFieldElement>;

  // The classes under `cap` (ConjugacyClasses::of_with_cap), then compute.
  static std::expected<CharacterTable, CharacterError> create(const group::PermutationGroup& group, uint64_t cap);
  // The table of already computed classes (kept by the table). Refusals in
  // order: ExponentFieldCeiling (before anything is computed), then the
  // faults a correct computation never meets, then verify().
  static std::expected<CharacterTable, CharacterError> compute(ConjugacyClasses classes);
  // A table from given rows over given classes, returned only when verify()
  // passes on it (otherwise its first failed check): how compute hands out
  // its result.
  static std::expected<CharacterTable, CharacterError> checked(ConjugacyClasses classes, std::vector<uint64_t> degrees,
                                                              std::vector<Row> rows, numfield::NumberField field,
                                                              uint64_t exponent, uint64_t prime);

  const ConjugacyClasses& classes() const noexcept { return classes_; }
  const std::vector<uint64_t>& degrees() const noexcept { return degrees_; }
  const std::vector<Row>& rows() const noexcept { return rows_; }
  const numfield::NumberField& field() const noexcept { return field_; }
  uint64_t exponent() const noexcept { return exponent_; }
  uint64_t working_prime() const noexcept { return prime_; }

  // ClassIndex for i not below the row count, then for c not below the row
  // length.
  std::expected<const numfield::NumberFieldElement*, CharacterError> value(uint64_t i, uint64_t c) const;
  std::expected<const Row*, CharacterError> character(uint64_t i) const;
  // <chi_i, chi_j> = (1/|G|) sum_c |K_c| chi_i(g_c) chi_j(g_c^-1), exact.
  std::expected<Rational, CharacterError> inner_product(uint64_t i, uint64_t j) const;
  // Character count, degrees, degree sum, row and column orthogonality; the
  // first failed check. Polls the budget.
  std::expected<void, CharacterError> verify() const;
  // The aligned text grid: header "Q(zeta_e)" and "order^size" per class,
  // then "chi_i" and the values.
  std::string render() const;

 private:
  CharacterTable(ConjugacyClasses classes, std::vector<uint64_t> degrees, std::vector<Row> rows,
                 numfield::NumberField field, uint64_t exponent, uint64_t prime)
      : classes_(std::move(classes)),
        degrees_(std::move(degrees)),
        rows_(std::move(rows)),
        field_(std::move(field)),
        exponent_(exponent),
        prime_(prime) {}
  ConjugacyClasses classes_;
  std::vector<uint64_t> degrees_;
  std::vector<Row> rows_;
  numfield::NumberField field_;
  uint64_t exponent_ = 1;
  uint64_t prime_ = 0;
};

}  // namespace tessaryn::character
