// Pauli operators and stabilizer errors. Products, commutation, inverses and
// hermiticity are checked against explicit Kronecker products of the 2 x 2
// Pauli matrices (complex integers), on seeded pairs of up to 3 qubits.
#include <gtest/gtest.h>

#include <array>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "error_catalog/error_catalog.h"
#include "stabilizer/errors.h"
#include "stabilizer/pauli.h"

namespace tessaryn::stabilizer::pauli_test {
namespace {

using C = std::complex<long>;
using Mat = std::vector<std::vector<C>>;

Mat kron(const Mat& a, const Mat& b) {
  const std::size_t n = a.size(), m = b.size();
  Mat out(n * m, std::vector<C>(n * m));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t k = 0; k < m; ++k)
        for (std::size_t l = 0; l < m; ++l) out[i * m + k][j * m + l] = a[i][j] * b[k][l];
  return out;
}
// Needs two square matrices of the same size. The sums may start at once because the new entries
// are value-initialised to zero, and integer entries keep the later == comparisons exact.
Mat mul(const Mat& a, const Mat& b) {
  const std::size_t n = a.size();
  Mat out(n, std::vector<C>(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < n; ++k)
      for (std::size_t j = 0; j < n; ++j) out[i][j] += a[i][k] * b[k][j];
  return out;
}
// The conjugate matters as much as the transpose here: iX has the adjoint −iX, and without conj it
// would pass for hermitian.
Mat adjoint(const Mat& a) {
  Mat out = a;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < a.size(); ++j) out[i][j] = std::conj(a[j][i]);
  return out;
}

// i^e · X^x · Z^z as a matrix, literally.
Mat matrix(const PauliOperator& p) {
  const Mat I{{1, 0}, {0, 1}}, X{{0, 1}, {1, 0}}, Z{{1, 0}, {0, -1}};
  // Starting from the 1 x 1 matrix {1} makes the first kron return the first qubit's factor
  // unchanged, and leaves an operator on no qubits as a 1 x 1 matrix holding just its phase. Qubit
  // 0 ends up as the leftmost factor.
  Mat xs{{1}}, zs{{1}};
  for (uint64_t j = 0; j < p.qubits(); ++j) {
    xs = kron(xs, p.x()[j] != 0 ? X : I);
    zs = kron(zs, p.z()[j] != 0 ? Z : I);
  }
  // X has to stand left of Z, as the two anticommute. On one qubit X·Z = {{0, −1}, {1, 0}} = −iY,
  // so Y itself is stored with phase exponent 1; the swapped order would flip the sign for each
  // qubit that has both bits set.
  Mat out = mul(xs, zs);
  // i^e is built by repeated multiplication, which stays within the complex integers.
  C ph(1, 0);
  for (int e = 0; e < p.phase(); ++e) ph *= C(0, 1);
  for (auto& row : out)
    for (C& v : row) v *= ph;
  return out;
}

// For texts that are expected to parse; a refusal is reported together with the text. It uses
// EXPECT because the ASSERT macros return void and cannot stand in a function that returns a
// value.
PauliOperator P(std::string_view s) {
  auto p = PauliOperator::parse(s);
  EXPECT_TRUE(p.has_value()) << s;
  return *p;
}

TEST(PauliOperator, GroupOperationsMatchTheMatrices) {
  // The seed is fixed and the engine's output is set by the standard, so a failing trial comes
  // back on the next run.
  std::mt19937_64 rng(20240611);
  for (int trial = 0; trial < 300; ++trial) {
    const uint64_t n = 1 + rng() % 3;
    // One draw of 4n bits holds x of p, z of p, x of q and z of q in that order; for n = 2 these
    // are bits 0-1, 2-3, 4-5 and 6-7.
    std::vector<uint8_t> bits(4 * n);
    for (uint8_t& b : bits) b = rng() & 1;
    // Masking with 3 draws the phase from all four powers of i, so operators that are not
    // hermitian are tested too.
    auto p = PauliOperator::from_xz(std::span(bits).subspan(0, n), std::span(bits).subspan(n, n), rng() & 3);
    auto q = PauliOperator::from_xz(std::span(bits).subspan(2 * n, n), std::span(bits).subspan(3 * n, n), rng() & 3);
    ASSERT_TRUE(p && q);
    const Mat mp = matrix(*p), mq = matrix(*q);
    EXPECT_EQ(matrix(*p->mul(*q)), mul(mp, mq));
    EXPECT_EQ(*p->commutes_with(*q), mul(mp, mq) == mul(mq, mp));
    // Two Pauli operators either commute or anticommute, so one bit decides: product 0 must go
    // with commuting and 1 with anticommuting.
    EXPECT_EQ(*p->symplectic_product(*q) == 0, *p->commutes_with(*q));
    Mat id = matrix(*PauliOperator::identity(n));
    EXPECT_EQ(mul(mp, matrix(p->inverse())), id);
    // The adjoint of i^e · X^x · Z^z is itself exactly when e and the number of qubits with both
    // bits set have the same parity. The matrices check this without using that rule.
    EXPECT_EQ(p->is_hermitian(), adjoint(mp) == mp);
    Mat neg = mp;
    for (auto& row : neg)
      for (C& v : row) v = -v;
    EXPECT_EQ(matrix(p->negate()), neg);
    // Writing and parsing again must restore bits and phase, including the factor i that each Y
    // hides in the text.
    EXPECT_EQ(P(p->text()), *p) << p->text();
  }
}

TEST(PauliOperator, TextFormsAndSmallCases) {
  struct Case {
    const char* in;
    uint64_t qubits;
    int phase;
    const char* out;
  };
  // The phase column is the exponent in i^e · X^x · Z^z, not the sign that is written. Each Y adds
  // 1 to it: "+Y" has phase 1, and "-iY" has 3 + 1 = 4, which is 0 modulo 4. The rows also fix
  // that lower case and outer spaces are accepted, and that an empty text is the identity on no
  // qubits, written "+".
  const Case cases[] = {
      {"-iY", 1, 0, "-iY"}, {"iXZ", 2, 1, "+iXZ"}, {"ixz", 2, 1, "+iXZ"}, {"-I", 1, 2, "-I"},
      {"", 0, 0, "+"},      {"+", 0, 0, "+"},      {"i", 0, 1, "+i"},     {" -XZ ", 2, 2, "-XZ"},
      {"Y", 1, 1, "+Y"},    {"XZZXI", 5, 0, "+XZZXI"}, {"+iX", 1, 1, "+iX"}, {"IX", 2, 0, "+IX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    PauliOperator p = P(c.in);
    EXPECT_EQ(p.qubits(), c.qubits);
    EXPECT_EQ(p.phase(), c.phase);
    EXPECT_EQ(p.text(), c.out);
  }
  // A Y would set its bit in both halves; this text has none, so the two vectors never overlap.
  EXPECT_EQ(P("XZZXI").x(), (std::vector<uint8_t>{1, 0, 0, 1, 0}));
  EXPECT_EQ(P("XZZXI").z(), (std::vector<uint8_t>{0, 1, 1, 0, 0}));
  const uint8_t one[] = {1}, zero[] = {0};
  auto xz = PauliOperator::from_xz(one, one, 0);
  EXPECT_EQ(xz->text(), "-iY");
  EXPECT_FALSE(xz->is_hermitian());
  // hermitian takes a sign rather than an exponent and picks the phase itself: with both bits set,
  // +Y needs exponent 1 and −Y needs 3.
  EXPECT_EQ(PauliOperator::hermitian(one, one, false)->phase(), 1);
  EXPECT_EQ(PauliOperator::hermitian(one, one, true)->text(), "-Y");
  const uint8_t x10[] = {1, 0}, z00[] = {0, 0};
  EXPECT_EQ(PauliOperator::hermitian(x10, z00, true)->text(), "-XI");
  // The order of the factors shows in the sign: Z·X = −X·Z = +iY, while X·Z = −iY.
  EXPECT_EQ(P("Z").mul(P("X"))->text(), "+iY");
  EXPECT_EQ(P("X").mul(P("Z"))->text(), "-iY");
  EXPECT_TRUE(P("Y").mul(P("Y"))->is_identity());
  EXPECT_EQ(P("+iX").inverse().text(), "-iX");
  EXPECT_EQ(P("-XYZ").inverse(), P("-XYZ"));
  EXPECT_EQ(P("+IXYZ").weight(), 3u);
  EXPECT_EQ(*P("X").symplectic_product(P("Z")), 1);
  // Both qubits anticommute, and the two ones add up to 0 modulo 2, so the operators as a whole
  // commute.
  EXPECT_EQ(*P("XX").symplectic_product(P("ZZ")), 0);
  // Exponents past 3 are reduced modulo 4, here 5 to 1.
  EXPECT_EQ(PauliOperator::from_xz(one, zero, 5)->phase(), 1);
  EXPECT_EQ(P("XZ").symplectic(), (std::vector<uint8_t>{1, 0, 0, 1}));
  const uint8_t sym[] = {1, 0, 0, 1};
  EXPECT_EQ(*PauliOperator::from_symplectic(sym, 0), P("XZ"));
}

TEST(PauliOperator, RefusalsAndTheirTexts) {
  // The vectors are zero-filled, so their bits are valid and only their lengths can cause a
  // refusal.
  const std::vector<uint8_t> two(2), three(3), five(5), big(1025);
  struct Case {
    std::expected<PauliOperator, StabilizerError> r;
    const char* code;
    const char* message;
  };
  const uint8_t bad[] = {0, 2}, ok[] = {0, 0};
  // The letter q is reported as 'Q' because case is folded before the message is made. A space is
  // refused inside the operator although outer spaces are accepted, and a tab appears escaped so
  // that the message stays readable.
  const Case cases[] = {
      {PauliOperator::from_xz(two, three, 0), "E-STAB-002",
       "build a Pauli operator needs x and z of the same length, but got lengths 2 and 3"},
      {PauliOperator::from_symplectic(five, 0), "E-STAB-002",
       "build a Pauli operator needs a symplectic vector of even length 2n, but got length 5"},
      {PauliOperator::from_xz(ok, bad, 0), "E-STAB-010", "malformed Pauli operator: bits must be 0 or 1; got 2"},
      {PauliOperator::parse("XqZ"), "E-STAB-010",
       "malformed Pauli operator: 'Q' is not a Pauli letter; expected one of I, X, Y, Z"},
      {PauliOperator::parse("X Z"), "E-STAB-010",
       "malformed Pauli operator: ' ' is not a Pauli letter; expected one of I, X, Y, Z"},
      {PauliOperator::parse("X\tZ"), "E-STAB-010",
       "malformed Pauli operator: '\\t' is not a Pauli letter; expected one of I, X, Y, Z"},
      {PauliOperator::identity(1025), "E-STAB-009", "1025 qubits exceeds this module's limit of 1024"},
      {PauliOperator::from_xz(big, big, 0), "E-STAB-009", "1025 qubits exceeds this module's limit of 1024"},
      {PauliOperator::parse(std::string(1025, 'X')), "E-STAB-009", "1025 qubits exceeds this module's limit of 1024"},
      {P("XX").mul(P("XXX")), "E-STAB-003",
       "Pauli operators are on 2 and 3 qubits; counts are not padded with identities automatically"},
  };
  for (const Case& c : cases) {
    // error() may be read only when there is no value, so an accepted input has to end the test
    // here.
    ASSERT_FALSE(c.r.has_value());
    EXPECT_EQ(c.r.error().code(), c.code);
    EXPECT_EQ(c.r.error().message(), c.message);
    EXPECT_TRUE(error_catalog::remediation_for(c.r.error().code()).has_value());
  }
  // The limit is inclusive: 1024 qubits are accepted and 1025 are refused above.
  EXPECT_TRUE(PauliOperator::identity(1024).has_value());
  // A long text is counted, not stored, past the limit.
  EXPECT_EQ(PauliOperator::parse(std::string(5000000, 'Z')).error().message(),
            "5000000 qubits exceeds this module's limit of 1024");
  // The result wraps a bool, so has_value() is what tells a refused pair from one that merely
  // anticommutes.
  EXPECT_FALSE(P("XX").commutes_with(P("X")).has_value());
}

TEST(StabilizerError, TemplatesCodesAndCategories) {
  using E = StabilizerError;
  struct Case {
    E e;
    const char* code;
    int category;
    const char* message;
  };
  // Each row pins the whole message with its values filled in, so a change of wording or of field
  // order fails here. Category 0 is a real category, used by the field mismatch, and does not mean
  // that none was set.
  const Case cases[] = {
      {E::CssConditionViolated{1, 4}, "E-STAB-005", 1,
       "the CSS condition H_X · H_Zᵀ = 0 fails at entry (1, 4): the X-type stabilizer from row 1 of H_X anticommutes "
       "with the Z-type stabilizer from row 4 of H_Z"},
      {E::MinusIdentity{{0, 1, 2}}, "E-STAB-006", 1,
       "the product of generators [0, 1, 2] is −I, so the +1 eigenspace is {0} and the code encodes nothing"},
      {E::NoLogicalQubits{5}, "E-STAB-007", 1,
       "this [[5, 0]] code has no logical qubits, so it has no minimum distance: N(S) \\ S is empty"},
      {E::NotGf2{"GF(3^2)"}, "E-STAB-001", 2,
       "the Pauli and stabilizer surface is defined over GF(2) only; got GF(3^2). Qudit stabilizer codes are a "
       "different theory, not a generalisation applied here"},
      {E::Internal{"x"}, "E-STAB-013", 4,
       "a result failed its own consistency check and was withheld: x. This is a bug in tessaryn's stabilizer layer, "
       "not in the input"},
      {E::DistanceSearchTooLarge{40, 22}, "E-STAB-008", 3,
       "an exhaustive distance search would enumerate 2^40 centralizer elements, past the cap of 2^22"},
      {E::EnumerationTooLarge{"512", 256}, "E-STAB-011", 3,
       "listing this group would filter 512 candidate matrices, past the cap of 256"},
      {E::FieldMismatch{"GF(2)", "GF(3)"}, "E-STAB-012", 0, "operands live over different fields: GF(2) and GF(3)"},
      {E::AnticommutingGenerators{0, 2}, "E-STAB-004", 1,
       "generators 0 and 2 anticommute, so they generate no abelian group and stabilize no non-zero state"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.e.code(), c.code);
    EXPECT_EQ(c.e.category(), c.category);
    EXPECT_EQ(c.e.message(), c.message);
    EXPECT_TRUE(error_catalog::remediation_for(c.e.code()).has_value());
  }
  // A wrapped finite-field error keeps its own code and message instead of getting an E-STAB one,
  // and it does not count as a budget stop.
  const E field = E::Field{ffield::FiniteFieldError::Inconsistent{}};
  EXPECT_EQ(field.code(), "E-GFQ-010");
  EXPECT_EQ(field.message(), ffield::FiniteFieldError(ffield::FiniteFieldError::Inconsistent{}).message());
  EXPECT_TRUE(error_catalog::remediation_for(field.code()).has_value());
  EXPECT_EQ(field.budget_refusal(), nullptr);
  // A budget stop shows the stop's own code, text and category.
  const budget::BudgetError cancelled = budget::BudgetError::Cancelled{};
  // A BudgetError converts implicitly, so a stop can be returned directly where a StabilizerError
  // is expected.
  const E stop = cancelled;
  ASSERT_NE(stop.budget_refusal(), nullptr);
  EXPECT_EQ(*stop.budget_refusal(), cancelled);
  EXPECT_EQ(stop.code(), "E-BUDGET-003");
  EXPECT_EQ(stop.message(), cancelled.message());
  EXPECT_EQ(stop.category(), static_cast<int>(error_catalog::find("E-BUDGET-003")->category));
  // budget_refusal() is null for the ordinary refusals, which is how a caller tells a stop from a
  // verdict on the input.
  for (const Case& c : cases) EXPECT_EQ(c.e.budget_refusal(), nullptr) << c.code;
}

}  // namespace
}  // namespace tessaryn::stabilizer::pauli_test

#include "stabilizer/symplectic.h"

namespace tessaryn::stabilizer::pauli_test {
namespace {

TEST(Symplectic, FormGramMatrixAndMembership) {
  namespace sp = symplectic;
  // The x half comes first, then the z half, so a is XZ and b is ZX. Their form is x_a·z_b +
  // z_a·x_b = 1 + 1 = 0 modulo 2, while c (X) and d (Z) give 1.
  const uint8_t a[] = {1, 0, 0, 1}, b[] = {0, 1, 1, 0}, c[] = {1, 0}, d[] = {0, 1}, e3[] = {1, 0, 1};
  EXPECT_EQ(*sp::symplectic_form(a, b), 0);
  EXPECT_EQ(*sp::symplectic_form(c, d), 1);
  EXPECT_EQ(*sp::symplectic_form({}, {}), 0);
  // Both lengths are 3, so it is the odd length that is refused here, not a mismatch.
  auto bad = sp::symplectic_form(e3, e3);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "symplectic form needs two vectors of the same even length 2n, but got lengths 3 and 3");
  // The form agrees with the commutation of the Pauli operators.
  auto p = PauliOperator::from_symplectic(a, 0), q = PauliOperator::from_symplectic(b, 0);
  EXPECT_EQ(*sp::symplectic_form(a, b), *p->symplectic_product(*q));
  EXPECT_EQ(*sp::gram_matrix(1)->to_prime_entries(), (std::vector<uint64_t>{0, 1, 1, 0}));
  EXPECT_EQ(sp::gram_matrix(0)->rows(), 0u);
  EXPECT_EQ(sp::gram_matrix(1025).error().code(), "E-STAB-009");
  auto f3 = ffield::FiniteField::prime(3);
  // Over GF(3) the entry −1 is written 2, so the signs of the form count, which GF(2) cannot show.
  // A 2 x 2 matrix is symplectic exactly when its determinant is 1: this one has 0 − 2 = 1 modulo
  // 3, the next 2 − 1 = 1, and the third 2, which is rejected.
  auto omega = ffield::GfMatrix::from_flat_u64(*f3, 2, 2, std::vector<uint64_t>{0, 1, 2, 0});
  EXPECT_TRUE(*sp::is_symplectic(*omega));
  EXPECT_TRUE(*sp::is_symplectic(*ffield::GfMatrix::from_flat_u64(*f3, 2, 2, std::vector<uint64_t>{2, 1, 1, 1})));
  EXPECT_FALSE(*sp::is_symplectic(*ffield::GfMatrix::from_flat_u64(*f3, 2, 2, std::vector<uint64_t>{1, 1, 0, 2})));
  EXPECT_TRUE(*sp::is_symplectic(*ffield::GfMatrix::zeros(*f3, 0, 0)));
  auto odd = sp::is_symplectic(*ffield::GfMatrix::identity(*f3, 3));
  ASSERT_FALSE(odd.has_value());
  EXPECT_EQ(odd.error().message(), "Sp(2n, q) membership needs a square matrix of even size 2n, but got 3x3");
  // Sp(4, 2): the 4 x 4 matrices over GF(2) of the form, checked against
  // the definition on every pair of basis vectors for a few samples.
  const ffield::FiniteField& f2 = sp::gf2_field();
  // Exchanges the x half with the z half. This negates the form, which changes nothing over GF(2).
  auto swap = ffield::GfMatrix::from_flat_u64(f2, 4, 4, std::vector<uint64_t>{0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0});
  EXPECT_TRUE(*sp::is_symplectic(*swap));
  // Invertible but not symplectic: it sends the second basis vector to e1 + e2 and fixes the
  // others, so the form of the second and third vectors changes from 0 to 1.
  auto shear = ffield::GfMatrix::from_flat_u64(f2, 4, 4, std::vector<uint64_t>{1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  EXPECT_FALSE(*sp::is_symplectic(*shear));
}

}  // namespace
}  // namespace tessaryn::stabilizer::pauli_test
