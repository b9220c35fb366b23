// ThetaError: codes, categories, message texts and catalogue remediations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error_catalog/error_catalog.h"
#include "flint/acb/theta_error.h"

namespace tessaryn::theta_error_test {
namespace {

// One expected row: the error value and the code, category and full message text it must report.
// The expected fields are written out by hand, so they don't depend on what the error computes.
struct Case {
  ThetaError error;
  const char* code;
  uint64_t category;
  const char* message;
};

// Both tests walk this table, so a row added here is checked against the message text and also
// needs a catalogue entry under its code.
std::vector<Case> cases() {
  using E = ThetaError;
  // The braces fill fields by position, and swapped integers would still compile: WrongLength
  // takes 4 needed, then 3 given, and PrecisionOutOfRange takes the value 1048577, one past the
  // limit 1048576 that follows it. E-THETA-010 has two rows because its wording depends on the
  // first field: -3 is printed as the bits reached, while nullopt gives the infinite radius
  // sentence.
  return {
      {E::FlintLayerMissing{"acb_theta"}, "E-THETA-001", 2,
       "this build's FLINT does not provide the `acb_theta` layer; theta and modular functions need FLINT >= 3.1 "
       "(>= 3.4 for acb_theta)"},
      {E::AbiMismatch{"FLINT's acb_struct is 112 bytes, this build assumes 96"}, "E-THETA-002", 4,
       "FLINT ball ABI mismatch: FLINT's acb_struct is 112 bytes, this build assumes 96"},
      {E::PrecisionOutOfRange{1048577, 1048576}, "E-THETA-003", 0,
       "working precision 1048577 is outside 2..=1048576 bits"},
      {E::GenusOutOfRange{9, 8}, "E-THETA-004", 3,
       "genus 9 is outside 1..=8; theta returns 4^g values, so the output alone is exponential in the genus"},
      {E::WrongLength{"the period matrix", 4, 3}, "E-THETA-005", 0,
       "the period matrix needs 4 entries but 3 were given"},
      {E::NotSymmetric{0, 1}, "E-THETA-006", 0,
       "the period matrix is not symmetric: entry (0, 1) and (1, 0) are different balls"},
      {E::NotPositiveDefinite{2, 128}, "E-THETA-007", 1,
       "the imaginary part of this genus-2 period matrix could not be proved positive definite at 128 bits, so it "
       "is not certainly in the Siegel upper half-space"},
      {E::CharacteristicOutOfRange{16, 2}, "E-THETA-008", 0, "theta characteristic 16 is outside 0..4^2"},
      {E::TauNotInUpperHalfPlane{"dedekind_eta"}, "E-THETA-009", 1,
       "dedekind_eta needs tau with a certainly positive imaginary part"},
      {E::AccuracyNotReached{-3, "j_invariant", 100, 256}, "E-THETA-010", 3,
       "j_invariant reached -3 bits of relative accuracy at a working precision of 256 bits, short of the 100 "
       "asked for"},
      {E::AccuracyNotReached{std::nullopt, "j_invariant", 100, 256}, "E-THETA-010", 3,
       "j_invariant came back with an infinite radius at a working precision of 256 bits, short of the 100 bits "
       "asked for"},
      {E::Unbounded{"weierstrass_p"}, "E-THETA-011", 1,
       "weierstrass_p could not be bounded at all: the result has an infinite radius"},
      {E::ExponentOutOfRange{"midpoint or radius"}, "E-THETA-012", 3,
       "the midpoint or radius has an exponent outside the range that can be moved between FLINT and MPFR "
       "without rounding"},
  };
}

TEST(ThetaError, CodesCategoriesAndMessages) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.category(), c.category);
    // The whole text is compared, so any change of wording, even in punctuation, has to be made in
    // the table too.
    EXPECT_EQ(c.error.message(), c.message);
  }
}

TEST(ThetaError, RemediationIsTheCatalogueRowOfTheCode) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.code);
    const error_catalog::ErrorCatalogEntry* row = error_catalog::find(c.code);
    // An ASSERT leaves the test at once, which keeps the null row from being dereferenced below;
    // the remaining cases are then not checked.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->type_name, "ThetaError");
    // Compared with the error's own category, which the test above ties to the table.
    EXPECT_EQ(row->category, c.error.category());
    ASSERT_NE(row->remediation, nullptr);
    ASSERT_TRUE(error_catalog::remediation_for(c.error.code()).has_value());
    EXPECT_EQ(*error_catalog::remediation_for(c.error.code()), row->remediation);
  }
  // The loop only compares two lookups in the catalogue with each other, so this literal pins the
  // wording of one entry.
  EXPECT_EQ(*error_catalog::remediation_for(ThetaError(ThetaError::PrecisionOutOfRange{1, 1048576}).code()),
            "ask for a working precision between 2 and 1048576 bits");
}

}  // namespace
}  // namespace tessaryn::theta_error_test
