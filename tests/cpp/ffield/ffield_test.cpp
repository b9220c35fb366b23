// The core of finite fields and GF(q) matrices: what the Python tests do not
// reach (the core constructor's check order, the 128-bit order, admission
// and the stop value, powers, distinct matrices, prime entries), and
// the display helper of FLINT polynomials that sits beside other folders.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "ffield/field.h"
#include "ffield/matrix.h"
#include "flint/poly.h"
#include "../support/budget_stops.h"

namespace tessaryn::ffield {
namespace {

TEST(FiniteField, CoreConstructorChecksTheDegreeFirst) {
  auto e = FiniteField::create(4, 65);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "extension degree 65 is outside 1..=64");
  EXPECT_EQ(FiniteField::create(4, 0).error().code(), "E-GFQ-003");
  EXPECT_EQ(FiniteField::create(4, 2).error().message(),
            "4 is not prime: GF(q) requires a prime characteristic; 4 = 2^2, so GF(4^2) is FiniteField(2, 4)");
  const FiniteField f = *FiniteField::create(2, 1);
  EXPECT_TRUE(f.defining_polynomial().empty());
  EXPECT_EQ(f.text(), "GF(2)");
}

// Every refusal's code and full text, the prime-power hints on both sides of
// the degree limit of 64 included, and integers up to the top of 64 bits.
TEST(FiniteFieldError, CodesAndMessages) {
  using E = FiniteFieldError;
  struct Case {
    E error;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {E::NotPrime{"6"}, "E-GFQ-001", "6 is not prime: GF(q) requires a prime characteristic"},
      {E::NotPrime{"4", 2, 2, 1}, "E-GFQ-001",
       "4 is not prime: GF(q) requires a prime characteristic; 4 = 2^2, so GF(4) is FiniteField(2, 2)"},
      {E::NotPrime{"8", 2, 3, 3}, "E-GFQ-001",
       "8 is not prime: GF(q) requires a prime characteristic; 8 = 2^3, so GF(8^3) is FiniteField(2, 9)"},
      {E::NotPrime{"4294967296", 2, 32, 2}, "E-GFQ-001",
       "4294967296 is not prime: GF(q) requires a prime characteristic; 4294967296 = 2^32, so GF(4294967296^2) is "
       "FiniteField(2, 64)"},
      {E::NotPrime{"32", 2, 5, 13}, "E-GFQ-001",
       "32 is not prime: GF(q) requires a prime characteristic; 32 = 2^5, so GF(32^13) has degree 65 over GF(2), "
       "above the limit of 64"},
      {E::NotPrime{"9", 3, 65, 1}, "E-GFQ-001",
       "9 is not prime: GF(q) requires a prime characteristic; 9 = 3^65, so GF(9) has degree 65 over GF(3), above "
       "the limit of 64"},
      {E::ModulusTooLarge{"18446744073709551629"}, "E-GFQ-002",
       "characteristic 18446744073709551629 does not fit in a 64-bit machine word"},
      {E::DegreeOutOfRange{0}, "E-GFQ-003", "extension degree 0 is outside 1..=64"},
      {E::BadDefiningPolynomial{"x^2 + 1 is reducible"}, "E-GFQ-004",
       "unusable defining polynomial: x^2 + 1 is reducible"},
      {E::MalformedElement{4, 3}, "E-GFQ-005",
       "element has 4 coefficients but the field has degree 3; an element of GF(p^k) is a polynomial of degree < k"},
      {E::FieldMismatch{"GF(2^3)", "GF(3)"}, "E-GFQ-006", "operands live over different fields: GF(2^3) and GF(3)"},
      {E::DimensionMismatch{"multiply", {2, 3}, {4, 5}}, "E-GFQ-007", "cannot multiply a 2x3 matrix with a 4x5 matrix"},
      {E::NotSquare{"determinant", {2, 3}}, "E-GFQ-008", "determinant requires a square matrix; this one is 2x3"},
      {E::Singular{{3, 3}}, "E-GFQ-009", "the 3x3 matrix is singular over this field and has no inverse"},
      {E::Inconsistent{}, "E-GFQ-010",
       "the linear system has no solution: the right-hand side is outside the column space"},
      {E::IndexOutOfBounds{5, 1, 2, 3}, "E-GFQ-011", "index (5, 1) is outside a 2x3 matrix"},
      {E::DimensionTooLarge{{18446744073709551615u, 1}}, "E-GFQ-012",
       "a 18446744073709551615x1 matrix exceeds what the FLINT backend can address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.message(), c.message);
  }
}

TEST(FiniteField, OrderElementsAndText) {
  const uint64_t p = 18446744073709551557ULL;  // the largest prime below 2^64
  EXPECT_FALSE(FiniteField::create(p, 3)->order());
  EXPECT_EQ(*FiniteField::create(p, 2)->order(), static_cast<unsigned __int128>(p) * p);
  const FiniteField f8 = *FiniteField::create(2, 3);
  EXPECT_EQ(*f8.element_from_coeffs(std::vector<uint64_t>{1, 0, 0}), (GfElement{1}));
  EXPECT_EQ(f8.element_from_coeffs(std::vector<uint64_t>{1, 0, 0, 0}).error().message(),
            "element has 4 coefficients but the field has degree 3; an element of GF(p^k) is a polynomial of degree "
            "< k");
  EXPECT_EQ(*FiniteField::prime(7)->element_from_coeffs(std::vector<uint64_t>{9}), (GfElement{2}));
  EXPECT_EQ(FiniteField::prime(7)->reduce_coeffs(std::vector<uint64_t>{7, 8, 0}), (std::vector<uint64_t>{0, 1, 0}));
  EXPECT_EQ(FiniteField::format_polynomial(std::vector<uint64_t>{1, 0, 3, 1}, "x"), "x^3 + 3*x^2 + 1");
  EXPECT_EQ(FiniteField::format_polynomial(std::vector<uint64_t>{0, 2}, "a"), "2*a");
  EXPECT_EQ(FiniteField::format_polynomial({}, "a"), "0");
  EXPECT_EQ(f8.render_element({}), "0");
  std::string sink = "field ";
  fmt_field(*FiniteField::create(2, 8), sink);
  EXPECT_EQ(sink, "field GF(2^8)");
}

TEST(GfMatrix, AdmissionAnswersABudgetRefusalAsTheStop) {
  const FiniteField f = *FiniteField::prime(7);
  // Exactly 2^32 entries pass the entry cap; one column more does not, and
  // that refusal is the shape's own, not a stop.
  auto big = GfMatrix::check_budget(1, {{65537, 65536}});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind(), FiniteFieldError::Kind::DimensionTooLarge);
  EXPECT_EQ(big.error().message(), "a 65537x65536 matrix exceeds what the FLINT backend can address");
  EXPECT_EQ(big.error().budget_refusal(), nullptr);
  EXPECT_FALSE(budget::refusal_slot());
  {
    budget::push_budget(budget::Budget{.max_bytes = 1 << 20});
    auto r = GfMatrix::check_budget(1, {{100, 100}, {1000, 1000}, {1000, 1000}});
    ASSERT_FALSE(r);
    // The budget's refusal is the value (and also waits in the slot).
    EXPECT_EQ(r.error().kind(), FiniteFieldError::Kind::Stop);
    ASSERT_NE(r.error().budget_refusal(), nullptr);
    EXPECT_EQ(r.error().budget_refusal()->kind(), budget::BudgetError::Kind::Memory);
    EXPECT_EQ(r.error().code(), "E-BUDGET-004");
    EXPECT_EQ(r.error().message(), r.error().budget_refusal()->message());
    ASSERT_TRUE(budget::refusal_slot());
    EXPECT_EQ(budget::refusal_slot()->code(), "E-BUDGET-004");
    // A later admission that passes leaves the refusal pending for whoever
    // reports it.
    EXPECT_TRUE(GfMatrix::check_budget(1, {{10, 10}}));
    ASSERT_TRUE(budget::refusal_slot());
    EXPECT_EQ(budget::refusal_slot()->code(), "E-BUDGET-004");
    (void)budget::take_refusal();
    budget::pop_budget();
  }
  EXPECT_TRUE(GfMatrix::zeros(f, 3, 0));
}

// A stop of the polled work (a spent step frame, a cancel) comes back as
// the Stop kind carrying the refusal, for the operations of both forms of
// matrix, never as another kind (DimensionTooLarge was the answer to a stop
// once).
TEST(GfMatrix, AStopOfPolledWorkIsTheStopKind) {
  const FiniteField f7 = *FiniteField::prime(7);
  const FiniteField f4 = *FiniteField::create(2, 2);
  // A prime matrix whose elimination and product are polled (1024^3 entry
  // updates), and an extension matrix of 2^20 entries, whose making, copy
  // and elimination poll.
  std::mt19937_64 rng(5);
  std::vector<uint64_t> values(1024 * 1024);
  for (uint64_t& v : values) v = rng() % 7;
  const GfMatrix a = *GfMatrix::from_flat_u64(f7, 1024, 1024, values);
  const GfMatrix e = *GfMatrix::identity(f4, 1024);
  // An extension matrix whose characteristic polynomial is the polled
  // reduction (128^3 entry updates of GF(4)).
  const GfMatrix c = *GfMatrix::identity(f4, 128);
  using testing_support::failure;
  const testing_support::FailingCalls<FiniteFieldError> calls = {
      {"prime rank", [&] { return failure([&] { return a.checked_rank(); }); }},
      {"prime determinant", [&] { return failure([&] { return a.determinant(); }); }},
      {"prime charpoly", [&] { return failure([&] { return a.charpoly(); }); }},
      {"prime nullspace", [&] { return failure([&] { return a.nullspace(); }); }},
      {"prime inverse", [&] { return failure([&] { return a.inverse(); }); }},
      {"prime rref", [&] { return failure([&] { return a.rref(); }); }},
      {"prime product", [&] { return failure([&] { return a.mul(a); }); }},
      {"prime transpose", [&] { return failure([&] { return a.checked_transpose(); }); }},
      {"extension zeros", [&] { return failure([&] { return GfMatrix::zeros(f4, 1024, 1024); }); }},
      {"extension copy", [&] { return failure([&] { return e.checked_clone(); }); }},
      {"extension rank", [&] { return failure([&] { return e.checked_rank(); }); }},
      {"extension determinant", [&] { return failure([&] { return e.determinant(); }); }},
      {"extension charpoly", [&] { return failure([&] { return c.charpoly(); }); }},
      {"extension scalar", [&] { return failure([&] { return e.scalar_mul(GfElement{0, 1}); }); }},
  };
  testing_support::expect_stopped_under_every_way(calls);
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    budget::request_cancel();
    const std::optional<FiniteFieldError> err = call();
    budget::clear_cancel();
    (void)budget::take_refusal();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->kind(), FiniteFieldError::Kind::Stop);
  }
}

TEST(GfMatrix, PrimeEntriesPowersAndDistinctMatrices) {
  const FiniteField f4 = *FiniteField::create(2, 2);
  GfMatrix m = *GfMatrix::identity(f4, 2);
  EXPECT_EQ(*m.to_prime_entries(), (std::vector<uint64_t>{1, 0, 0, 1}));
  ASSERT_TRUE(m.set_entry(0, 1, GfElement{0, 1}));
  EXPECT_FALSE(m.to_prime_entries());
  EXPECT_EQ(m.entry_key(), (std::vector<uint64_t>{1, 0, 0, 1, 0, 0, 1, 0}));
  const FiniteField f5 = *FiniteField::prime(5);
  const GfMatrix a = *GfMatrix::from_flat_u64(f5, 2, 2, std::vector<uint64_t>{7, 5, 12, 1});
  EXPECT_EQ(a.entries(), (std::vector<GfElement>{{2}, {}, {2}, {1}}));
  EXPECT_EQ(*a.power(0), *GfMatrix::identity(f5, 2));
  GfMatrix a5 = a;
  for (int i = 0; i < 4; ++i) a5 = *a5.mul(a);
  EXPECT_EQ(*a.power(5), a5);
  EXPECT_EQ(GfMatrix::zeros_unchecked(f5, 0, 3).transpose().shape(), (Shape{3, 0}));
  std::vector<std::vector<GfMatrix>> levels{{a, *GfMatrix::identity(f5, 2)}, {a.clone(), a.neg()}};
  const auto distinct = GfMatrix::distinct_matrices(f5, levels);
  ASSERT_EQ(distinct.size(), 3u);
  EXPECT_EQ(distinct[2], a.neg());
  // Two matrices over separately built equal fields combine; equality never
  // fails across fields.
  const FiniteField u = *FiniteField::with_defining_polynomial(2, std::vector<uint64_t>{1, 1, 0, 1});
  const FiniteField v = *FiniteField::with_defining_polynomial(2, std::vector<uint64_t>{1, 1, 0, 1});
  EXPECT_TRUE(GfMatrix::identity(u, 2)->add(*GfMatrix::identity(v, 2)));
  EXPECT_FALSE(GfMatrix::identity(u, 2)->eq(*GfMatrix::identity(f5, 2)));
}

TEST(GfMatrix, ExtensionDeterminantIsTheNegatedCharpolyConstantForOddSizes) {
  for (uint64_t p : {2u, 3u, 5u}) {
    const FiniteField f = *FiniteField::create(p, 3);
    std::vector<GfElement> entries;
    for (uint64_t i = 0; i < 9; ++i) entries.push_back(*f.element_from_coeffs(std::vector<uint64_t>{i, i * i, 1}));
    const GfMatrix m = *GfMatrix::from_flat(f, 3, 3, entries);
    const auto cp = *m.charpoly();
    GfElement c = cp[0];
    for (auto& x : c) x = (p - x) % p;
    while (!c.empty() && c.back() == 0) c.pop_back();
    EXPECT_EQ(*m.determinant(), c);
  }
}

TEST(Helpers, FlintPolyText) {
  std::string s;
  flint::fmt_flint_poly(flint::FlintPoly(), s);
  EXPECT_EQ(s, "0");
  s.clear();
  flint::fmt_flint_poly(flint::FlintPoly::from_integers(std::vector<Integer>{Integer(-1L), Integer(0L), Integer(3L)}), s);
  EXPECT_EQ(s, "3*x^2-1");
}

}  // namespace
}  // namespace tessaryn::ffield
