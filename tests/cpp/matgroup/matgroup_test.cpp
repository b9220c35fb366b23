// The core of matrix groups: the packed arithmetic against GfMatrix, the
// stabilizer chain's layout and work accounting, the element routines, the
// classical generators, concurrency of the chain cell, and the refusal
// texts. Orders, memberships, centres and actions against GAP are in
// tests/python/test_matgroup.py.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "budget/budget.h"
#include "gfp/gfp.h"
#include "matgroup/chain.h"
#include "matgroup/classical.h"
#include "matgroup/codes.h"
#include "matgroup/errors.h"
#include "matgroup/group.h"

namespace tessaryn::matgroup {
namespace {

using ffield::FiniteField;
using ffield::GfElement;
using ffield::GfMatrix;

// The result is dereferenced unchecked, so callers pass a prime p and a degree k that create
// accepts; gf(2, 4) is the field of 16 elements.
FiniteField gf(uint64_t p, uint32_t k = 1) { return *FiniteField::create(p, k); }

// Entries are given row by row: {1, 0, 0, 2} with 2 rows and 2 columns is diag(1, 2). The vector
// must hold rows * cols numbers, since a failed construction is not checked here.
GfMatrix M(const FiniteField& f, uint64_t rows, uint64_t cols, std::vector<uint64_t> v) {
  return *GfMatrix::from_flat_u64(f, rows, cols, v);
}

// Like M, but entries are coefficient vectors with the constant term first. Zero is the empty
// vector, {1} is one, and {0, 1} is the generator of an extension field, which M's plain numbers
// do not spell out.
GfMatrix E(const FiniteField& f, uint64_t rows, uint64_t cols, std::vector<GfElement> v) {
  return *GfMatrix::from_flat(f, rows, cols, v);
}

// Draws degree-many coefficients for an entry in row order, so a fixed seed reproduces the same
// matrices. The result may be singular, and the tests count on meeting both kinds.
GfMatrix random_matrix(const FiniteField& f, uint64_t rows, uint64_t cols, std::mt19937_64& rng) {
  std::vector<GfElement> v(rows * cols);
  for (auto& e : v) {
    e.resize(f.degree());
    // Trailing zero coefficients are stripped after the draw, because elements are compared as
    // vectors: over a field of degree 3, the draw (2, 0, 0) must become {2}, and (0, 0, 0) must
    // become the empty vector.
    for (auto& c : e) c = rng() % f.characteristic();
    while (!e.empty() && e.back() == 0) e.pop_back();
  }
  return E(f, rows, cols, v);
}

// The error text is streamed only when the expectation fails, so a successful result is never
// asked for its error.
MatGroup group(const FiniteField& f, uint64_t d, std::vector<GfMatrix> gens) {
  auto g = MatGroup::create(f, d, std::move(gens));
  EXPECT_TRUE(g) << g.error().message();
  return std::move(*g);
}

std::string message_of(const MatGroupError& e) { return e.message(); }

// --- packed arithmetic ------------------------------------------------------------------

TEST(CodeField, ProductsInversesAndConversionsAgreeWithGfMatrix) {
  // One field of each kind: prime (small, above 2^28, above 2^60),
  // tables (characteristic 2, an addition table, Zech logarithms) and the
  // FLINT fallback of large extension fields.
  std::mt19937_64 rng(66);
  // 268435459 is 2^28 + 3, so a product of two residues still fits in 64 bits; 4611686018427388039
  // is 2^62 + 135, where a product needs up to 125 bits and must be reduced from a double word.
  const std::vector<FiniteField> fields = {gf(2),       gf(7),       gf(268435459), gf(4611686018427388039ULL),
                                           gf(2, 4),    gf(3, 2),    gf(5, 2),      gf(3, 6),
                                           gf(2, 17),   gf(3, 11)};
  for (const FiniteField& f : fields) {
    SCOPED_TRACE(f.text());
    const detail::CodeField F(f);
    for (uint64_t d : {1, 3, 5}) {
      for (int trial = 0; trial < 6; ++trial) {
        const GfMatrix a = random_matrix(f, d, d, rng), b = random_matrix(f, d, d, rng);
        // The packed words carry no shape, which is why the decode calls below have to be told the
        // number of rows and columns again.
        const detail::Words wa = F.encode(a), wb = F.encode(b);
        EXPECT_TRUE(F.decode(wa, d, d)->eq(a));
        EXPECT_TRUE(F.decode(F.mul(wa, wb, d, d, d), d, d)->eq(*a.mul(b)));
        const GfMatrix v = random_matrix(f, 1, d, rng);
        // A row vector times a matrix is the product by which the groups act. It also covers a
        // left factor that is not square: one row in, one row out.
        EXPECT_TRUE(F.decode(F.mul(F.encode(v), wb, 1, d, d), 1, d)->eq(*v.mul(b)));
        auto inv = a.inverse();
        detail::Words wi(wa.size());
        // invert reports whether an inverse exists. The output words are compared further down
        // only in that case, so nothing is asserted about them for a singular input.
        EXPECT_EQ(gfp::invert(F, wa.data(), wi.data(), d), inv.has_value());
        if (inv) EXPECT_TRUE(F.decode(wi, d, d)->eq(*inv));
        detail::Words det(F.width());
        // The return value here signals singularity, not success: it is true exactly when a has no
        // inverse. The determinant itself is compared in both cases, so a singular matrix must
        // leave the words of zero in det.
        EXPECT_EQ(gfp::determinant(F, wa.data(), d, det.data()), !inv.has_value());
        EXPECT_EQ(F.decode_element(det.data()), *a.determinant());
        // Equal matrices have equal words, so words identify matrices.
        EXPECT_EQ(F.encode(*F.decode(wa, d, d)), wa);
      }
    }
    // Element numbers and words.
    for (int trial = 0; trial < 20; ++trial) {
      // A number must lie below the field order to name an element. Fields with an order under
      // 2^40 are sampled over their whole range; the prime above 2^62 is sampled from 0 to 999,
      // which is below its order.
      const uint64_t t = f.order() && *f.order() < (uint64_t{1} << 40) ? rng() % static_cast<uint64_t>(*f.order()) : rng() % 1000;
      detail::Words w(F.width());
      F.encode_number(t, w.data());
      EXPECT_EQ(F.decode_element(w.data()), ffield::element_of_number(f, t));
      // Together with the check above this makes the numbering a round trip: number to words, and
      // words back to the same number.
      EXPECT_EQ(F.number_of(w.data()), t);
    }
  }
}

// --- construction and element routines ----------------------------------------------------

TEST(MatGroup, ConstructionChecksInOrder) {
  const FiniteField f3 = gf(3);
  // Several rows hold two faults at once, and the expected text fixes which one is reported.
  // Degree 20 with a 2x3 matrix gives the degree text, so the limit of 16 is tested before a
  // generator is looked at.
  const std::vector<std::pair<std::expected<MatGroup, MatGroupError>, std::string>> cases = {
      {MatGroup::create(f3, 0, {}), "degree 0 exceeds the matrix-group limit of 16"},
      {MatGroup::create(f3, 17, {}), "degree 17 exceeds the matrix-group limit of 16"},
      {MatGroup::create(f3, 20, {M(f3, 2, 3, {1, 0, 0, 0, 1, 0})}), "degree 20 exceeds the matrix-group limit of 16"},
      {MatGroup::create(f3, 2, {M(f3, 2, 3, {1, 0, 0, 0, 1, 0})}), "a matrix-group element must be square; got 2x3"},
      {MatGroup::create(f3, 2, {M(f3, 3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1})}),
       "this group acts in dimension 2; got something of dimension 3. Degrees are not padded automatically"},
      {MatGroup::create(f3, 2, {M(f3, 2, 2, {1, 0, 0, 1}), M(f3, 2, 2, {1, 1, 1, 1})}),
       "generator 1 is singular, so it is not an invertible matrix and generates no group"},
      // The first failing generator decides, whatever the later ones hold.
      {MatGroup::create(f3, 2, {M(f3, 2, 2, {0, 0, 0, 0}), M(f3, 2, 3, {1, 0, 0, 0, 1, 0})}),
       "generator 0 is singular, so it is not an invertible matrix and generates no group"},
  };
  for (const auto& [r, text] : cases) {
    // An assertion rather than an expectation, because error() on the next line may be read only
    // from a failed result.
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message(), text);
  }
  // The indices follow the order of the rows above: 0 is the degree limit, 3 the shape, 4 the
  // dimension and 5 singularity. A row inserted before index 5 shifts them.
  EXPECT_EQ(cases[0].first.error().code(), "E-MATGRP-005");
  EXPECT_EQ(cases[3].first.error().code(), "E-MATGRP-001");
  EXPECT_EQ(cases[4].first.error().code(), "E-MATGRP-002");
  EXPECT_EQ(cases[5].first.error().code(), "E-MATGRP-004");

  // Two fields GF(2^3) with different moduli are different; the same
  // modulus built twice is the same field.
  const FiniteField a = *FiniteField::with_defining_polynomial(2, std::vector<uint64_t>{1, 1, 0, 1});
  // Read from either end, one coefficient list is x^3 + x + 1 and the other x^3 + x^2 + 1. Both
  // are irreducible over GF(2), so the fields are isomorphic but their elements multiply
  // differently.
  const FiniteField b = *FiniteField::with_defining_polynomial(2, std::vector<uint64_t>{1, 0, 1, 1});
  const FiniteField a2 = *FiniteField::with_defining_polynomial(2, std::vector<uint64_t>{1, 1, 0, 1});
  // The matrix is the 1x1 identity, which looks the same over both fields. Nothing but the
  // identity of the field can cause this refusal.
  auto mismatch = MatGroup::create(a, 1, {M(b, 1, 1, {1})});
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().code(), "E-MATGRP-003");
  EXPECT_EQ(mismatch.error().message(),
            "this group is over GF(2^3) and the matrix is over GF(2^3); two isomorphic fields with different "
            "defining polynomials are different fields here");
  EXPECT_TRUE(MatGroup::create(a, 1, {M(a2, 1, 1, {1})}));

  // Triviality needs no chain; the budget is clamped to at least 1.
  const MatGroup empty = group(f3, 2, {});
  // Identity generators are kept in the list, as the text with 2 generators shows further down,
  // yet the group counts as trivial. Triviality therefore cannot be read off the number of
  // generators.
  const MatGroup ids = group(f3, 2, {M(f3, 2, 2, {1, 0, 0, 1}), M(f3, 2, 2, {1, 0, 0, 1})});
  EXPECT_TRUE(empty.is_trivial() && ids.is_trivial());
  EXPECT_FALSE(group(f3, 2, {M(f3, 2, 2, {1, 0, 0, 1}), M(f3, 2, 2, {2, 0, 0, 1})}).is_trivial());
  // This has to precede any query on ids that needs the chain; it shows that is_trivial did not
  // build one.
  EXPECT_FALSE(ids.chain_ready());
  EXPECT_EQ(ids.budget(), kMaxSchreierWork);
  // The lower end is clamped, 0 becoming 1, while a large value such as 10^12 comes back unchanged
  // on the next line.
  EXPECT_EQ(ids.with_budget(0).budget(), 1u);
  EXPECT_EQ(ids.with_budget(1000000000000ULL).budget(), 1000000000000ULL);
  // The three texts cover the wording: 0 and 2 take the plural, 1 the singular, and a prime field
  // is written without an exponent.
  EXPECT_EQ(ids.text(), "<matrix group of degree 2 over GF(3) with 2 generators>");
  EXPECT_EQ(group(gf(2, 8), 1, {M(gf(2, 8), 1, 1, {1})}).text(),
            "<matrix group of degree 1 over GF(2^8) with 1 generator>");
  EXPECT_EQ(empty.text(), "<matrix group of degree 2 over GF(3) with 0 generators>");
}

TEST(MatGroup, ElementRoutines) {
  EXPECT_EQ(*field_elements(gf(5)), (std::vector<GfElement>{{}, {1}, {2}, {3}, {4}}));
  // Elements come in number order, where the base-p digits of the number are the coefficients,
  // constant term first. For GF(4), 2 is binary 10 and gives {0, 1}; 3 is binary 11 and gives {1,
  // 1}.
  EXPECT_EQ(*field_elements(gf(2, 2)), (std::vector<GfElement>{{}, {1}, {0, 1}, {1, 1}}));
  // The cap is inclusive: 2^12 = 4096 is accepted, and 4099, the next prime after it, is refused.
  EXPECT_EQ(*enumerable_order(gf(2, 12)), 4096u);
  EXPECT_EQ(enumerable_order(gf(4099)).error().message(),
            "this operation enumerates GF(q) itself and q = 4099 is above the cap of 4096");
  // An order this large is printed as a power instead of in digits. 2^64 below, one more than a
  // 64-bit word can hold, is still written out, which is why the error carries q as a string.
  EXPECT_EQ(enumerable_order(gf(4611686018427388039ULL, 3)).error().message(),
            "this operation enumerates GF(q) itself and q = 4611686018427388039^3 is above the cap of 4096");
  EXPECT_EQ(enumerable_order(gf(2, 64)).error().get_if<MatGroupError::FieldTooLarge>()->q, "18446744073709551616");
  // The expected element is the first generator of the multiplicative group in number order. In
  // GF(7), 2 has order 3 (2, 4, 1), so 3 is the answer; in GF(11), 2 already has order 10.
  const std::vector<std::pair<FiniteField, GfElement>> primitive = {
      {gf(2), {1}}, {gf(7), {3}}, {gf(11), {2}}, {gf(2, 2), {0, 1}}};
  for (const auto& [f, want] : primitive) EXPECT_EQ(*primitive_element(f), want) << f.text();
  EXPECT_EQ(primitive_element(gf(8191)).error().code(), "E-MATGRP-009");

  const FiniteField f3 = gf(3);
  // The first non-zero coordinate is scaled to 1. Here it is 2, whose inverse mod 3 is 2, so (0,
  // 2, 1) becomes (0, 4, 2) = (0, 1, 2). The next vector already starts with 1 and stays as it is.
  EXPECT_TRUE(normalize_projective(f3, M(f3, 1, 3, {0, 2, 1}))->eq(M(f3, 1, 3, {0, 1, 2})));
  EXPECT_TRUE(normalize_projective(f3, M(f3, 1, 3, {0, 1, 1}))->eq(M(f3, 1, 3, {0, 1, 1})));
  EXPECT_EQ(normalize_projective(f3, M(f3, 1, 3, {0, 0, 0})).error().message(),
            "the zero vector spans no 1-dimensional subspace and has no canonical scaling");
  // A matrix that is not square answers false instead of raising a refusal.
  EXPECT_FALSE(is_identity(M(f3, 2, 3, {1, 0, 0, 0, 1, 0})));
  EXPECT_TRUE(is_identity(M(f3, 1, 1, {1})));
  EXPECT_FALSE(is_identity(M(f3, 1, 1, {2})));
  // Row i is the image of the unit vector e_i. For diag(1, 2) row 0 is e_0 itself and row 1 is
  // 2e_1, so the first moved index is 1; the identity moves none and gives an empty optional.
  EXPECT_EQ(first_moved_coordinate(M(f3, 2, 2, {1, 0, 0, 2})), 1u);
  EXPECT_EQ(first_moved_coordinate(M(f3, 2, 2, {1, 0, 0, 1})), std::nullopt);
  EXPECT_TRUE(unit_vector(f3, 3, 1)->eq(M(f3, 1, 3, {0, 1, 0})));
  // Indices start at 0, so 3 is one past the end in dimension 3. The refusal states it as the
  // dimension that index would need, 3 + 1 = 4.
  EXPECT_EQ(unit_vector(f3, 3, 3).error().message(),
            "this group acts in dimension 3; got something of dimension 4. Degrees are not padded automatically");
}

// --- the stabilizer chain ----------------------------------------------------------------

TEST(MatStabilizerChain, CyclicGroupOverGF7AndItsWorkAccounting) {
  const FiniteField f7 = gf(7);
  // The powers of 2 mod 7 are 1, 2 and 4, so the group has order 3, and the orbit of the base
  // vector (1) lists them in that order.
  const MatGroup g = group(f7, 1, {M(f7, 1, 1, {2})});
  EXPECT_EQ(*g.base(), (std::vector<uint64_t>{0}));
  const MatStabilizerChain* c = *g.stabilizer_chain();
  auto orbit = *c->orbit_points(0);
  ASSERT_EQ(orbit.size(), 3u);
  EXPECT_TRUE(orbit[1].eq(M(f7, 1, 1, {2})) && orbit[2].eq(M(f7, 1, 1, {4})));
  // The first orbit point is the base vector, the root of the tree, and no edge leads to it.
  EXPECT_EQ(c->tree_edge(0, 0), std::nullopt);
  // The pair is generator, then parent: point 2 is the value 4, reached by applying generator 0 to
  // point 1, the value 2.
  EXPECT_EQ(c->tree_edge(0, 2), (std::pair<uint64_t, uint64_t>{0, 1}));
  auto els = *g.elements();
  ASSERT_EQ(els.size(), 3u);
  EXPECT_TRUE(els[0].eq(M(f7, 1, 1, {1})) && els[1].eq(M(f7, 1, 1, {2})) && els[2].eq(M(f7, 1, 1, {4})));
  auto s = *g.sift(M(f7, 1, 1, {3}));
  // 3 is not in the orbit {1, 2, 4}, so sifting stops at level 0 without having passed a level.
  EXPECT_EQ(s.level, 0u);
  EXPECT_FALSE(s.is_member);
  // Three images (2 each) and one Schreier generator (4) that is the
  // identity and not sifted: 10 units.
  EXPECT_EQ(c->work_spent(), 10u);
  // One unit less than the build needs. with_budget gives a group with a chain cell of its own, so
  // the chain already completed in g does not answer for it.
  const MatGroup tight = g.with_budget(9);
  auto refused = tight.order();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "E-MATGRP-007");
  EXPECT_EQ(refused.error().message(),
            "Schreier–Sims exhausted its budget of 9 matrix operations without completing the chain; no order is "
            "reported, because an incomplete chain reports a proper divisor of the true order");
  // The refusal is kept: asking again, through another query, repeats it.
  EXPECT_EQ(tight.contains(M(f7, 1, 1, {2})).error(), refused.error());
  // Spending exactly the budget is allowed: the limit is passed only when an eleventh unit would
  // be needed against a budget of 10.
  EXPECT_EQ(*g.with_budget(10).order(), Integer(3L));
  // contains of a singular matrix answers without the chain.
  const MatGroup fresh = group(f7, 1, {M(f7, 1, 1, {2})});
  EXPECT_FALSE(*fresh.contains(M(f7, 1, 1, {0})));
  // The check needs a group that has not been queried yet; on g the chain is already built and
  // would hide whether contains had started one.
  EXPECT_FALSE(fresh.chain_ready());
}

TEST(MatStabilizerChain, LayoutsOfSmallGroups) {
  const FiniteField f3 = gf(3);
  const MatGroup diag = group(f3, 2, {M(f3, 2, 2, {1, 0, 0, 2})});
  // diag(1, 2) fixes e_0, so a base point there would have an orbit of length 1. The base starts
  // at coordinate 1, whose orbit {e_1, 2e_1} gives the order 2.
  EXPECT_EQ(*diag.base(), (std::vector<uint64_t>{1}));
  EXPECT_EQ(*diag.order(), Integer(2L));

  const MatGroup sl23 = *MatGroup::special_linear(f3, 2);
  EXPECT_EQ(*sl23.base(), (std::vector<uint64_t>{0, 1}));
  // The group reaches the 3^2 - 1 = 8 non-zero vectors from e_0. What fixes e_0 still sends e_1 to
  // e_1 + c e_0 for the 3 values of c, and 8 * 3 = 24 is the order.
  EXPECT_EQ(*sl23.basic_orbit_lengths(), (std::vector<uint64_t>{8, 3}));
  auto bv = *sl23.base_vectors();
  EXPECT_TRUE(bv[0].eq(M(f3, 1, 2, {1, 0})) && bv[1].eq(M(f3, 1, 2, {0, 1})));
  const MatStabilizerChain* c = *sl23.stabilizer_chain();
  // Each transversal matrix carries the base vector to its orbit point, and
  // the deeper level's generators fix the base vector above.
  for (uint64_t l = 0; l < c->level_count(); ++l) {
    auto pts = *c->orbit_points(l);
    // The base vector is a row on the left, so the product with the transversal matrix must land
    // on the orbit point of the same index. Sifting depends on that pairing.
    for (uint64_t i = 0; i < pts.size(); ++i) EXPECT_TRUE(bv[l].mul(*c->transversal(l, i))->eq(pts[i]));
  }
  const auto deeper = *c->level_generators(1);
  for (const GfMatrix& g : deeper) EXPECT_TRUE(bv[0].mul(g)->eq(bv[0]));
  auto els = *sl23.elements();
  ASSERT_EQ(els.size(), 24u);
  EXPECT_TRUE(is_identity(els[0]));
  for (const GfMatrix& x : els) {
    EXPECT_TRUE(*sl23.contains(x));
    // The size is tested first because zero is the empty vector, which has no element at index 0.
    EXPECT_TRUE(x.determinant()->size() == 1 && (*x.determinant())[0] == 1);
  }
  // Strong generators: each once, level 0's first.
  auto sg = *sl23.strong_generators();
  // The defining generators lead the list in their given order; the pairwise comparison below
  // rules out repeats, including a generator that serves at two levels.
  EXPECT_TRUE(sg[0].eq(sl23.generators()[0]) && sg[1].eq(sl23.generators()[1]));
  for (std::size_t i = 0; i < sg.size(); ++i)
    for (std::size_t j = i + 1; j < sg.size(); ++j) EXPECT_FALSE(sg[i].eq(sg[j]));

  // Caps: 0 refuses even the trivial group; a cap equal to the order lists.
  const MatGroup triv = *MatGroup::trivial(f3, 3);
  EXPECT_EQ(triv.elements_with_cap(0).error().message(),
            "the group has order 1, above the enumeration cap of 0; its order is known exactly but its elements "
            "will not be listed");
  EXPECT_EQ(triv.elements()->size(), 1u);
  // The cap is inclusive as well: with order 24, a cap of 24 lists the elements and 23 refuses.
  EXPECT_EQ(sl23.elements_with_cap(24)->size(), 24u);
  EXPECT_EQ(sl23.elements_with_cap(23).error().code(), "E-MATGRP-008");
  // A cap above the clamp is lowered to it.
  const MatGroup sl37 = *MatGroup::special_linear(gf(7), 3);
  // SL(3, 7) has order 7^3 * 48 * 342 = 5630688. The requested cap of 2^64 - 1 would admit it, so
  // the refusal naming 1000000 shows that the lower limit was applied.
  EXPECT_EQ(sl37.elements_with_cap(~uint64_t{0}).error().message(),
            "the group has order " + classical::sl_order(Integer(7L), 3).to_string() +
                ", above the enumeration cap of 1000000; its order is known exactly but its elements will not be "
                "listed");
}

TEST(MatStabilizerChain, SiftAndRefusals) {
  const FiniteField f3 = gf(3);
  const MatGroup triv = *MatGroup::trivial(f3, 3);
  auto s = *triv.sift(*GfMatrix::identity(f3, 3));
  // With an empty base there is no level to pass. Level 0 is then both the start and the end, and
  // membership rests on the residue being the identity.
  EXPECT_EQ(s.level, 0u);
  EXPECT_TRUE(s.is_member);
  EXPECT_EQ(*triv.base(), std::vector<uint64_t>{});
  EXPECT_TRUE(triv.strong_generators()->empty());

  const MatGroup sl33 = *MatGroup::special_linear(f3, 3);
  // Even an identity matrix is refused when its dimension differs from the group's; the query
  // yields an error, not a plain "not a member".
  EXPECT_EQ(sl33.sift(M(f3, 2, 2, {1, 0, 0, 1})).error().message(),
            "this group acts in dimension 3; got something of dimension 2. Degrees are not padded automatically");
  EXPECT_FALSE(*sl33.contains(M(f3, 3, 3, {1, 1, 0, 1, 1, 0, 0, 0, 1})));
  // A singular matrix sifts to a residue that is not the identity.
  auto singular = *sl33.sift(M(f3, 3, 3, {1, 1, 0, 1, 1, 0, 0, 0, 1}));
  // Sifting multiplies by invertible transversal inverses, so a singular input stays singular at
  // each step and its residue cannot become the identity.
  EXPECT_FALSE(singular.is_member);
  // A non-member with determinant 2 leaves a non-identity residue; a member
  // goes through every level.
  auto out = *sl33.sift(M(f3, 3, 3, {2, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_FALSE(out.is_member);
  EXPECT_FALSE(is_identity(out.residue));
  auto in = *sl33.sift(*sl33.generators()[0].mul(sl33.generators()[3]));
  EXPECT_TRUE(in.is_member && in.level == sl33.base()->size() && is_identity(in.residue));
  auto base = *sl33.base();
  // A matrix that fixes the three unit vectors is the identity, so three base points are enough in
  // dimension 3.
  EXPECT_LE(base.size(), 3u);
  for (uint64_t b : base) EXPECT_LT(b, 3u);

  // GL(2, 67): 67^2 - 1 = 4488 non-zero vectors, above the orbit cap.
  auto big = MatGroup::general_linear(gf(67), 2)->order();
  ASSERT_FALSE(big);
  // The count is 4097, not 4488: the orbit stops at the first point beyond the cap and does not
  // run to its end.
  EXPECT_EQ(big.error().message(),
            "an orbit on vectors passed 4097 points, above the cap of 4096; the stabilizer chain stores a "
            "transversal matrix per orbit point");
}

TEST(MatStabilizerChain, ThreadBudgetStopsTheBuildAndIsNotKept) {
  const MatGroup g = *MatGroup::special_linear(gf(3), 4);
  budget::Budget b;
  // Far fewer steps than this chain needs: SL(4, 3) has order 12130560 and acts on 80 non-zero
  // vectors, so the stop falls within the build.
  b.max_steps = 20;
  budget::push_budget(b);
  auto stopped = g.order();
  // The budget is popped before the assertions, because a failing ASSERT returns from the test and
  // would leave the limit active on this thread.
  budget::pop_budget();
  ASSERT_FALSE(stopped);
  // This is a different refusal from the group's own work budget, which has code E-MATGRP-007 and
  // is remembered by the group.
  EXPECT_EQ(stopped.error().kind(), MatGroupError::Kind::Budget);
  EXPECT_EQ(stopped.error().code(), "E-BUDGET-002");
  // The same group object is asked again and now completes, so the stop was not stored in its
  // chain cell. Had it been kept like a spent work budget, this query would repeat the error.
  EXPECT_EQ(*g.order(), classical::sl_order(Integer(3L), 4));
}

// A stop of the GF(q) layer inside a matrix-group computation is the
// Budget kind carrying the refusal, never the Field kind: a refused
// admission of the commutant's linear system, and the conversion itself.
TEST(MatGroupError, AFieldStopIsTheBudgetKind) {
  const MatGroup g = *MatGroup::general_linear(gf(3), 16);
  (void)budget::take_refusal();
  // The commutant of 16x16 matrices has 256 unknowns and 256 equations per generator, 65536
  // coefficients for one generator when written densely, against a limit of 65536 bytes. The
  // pending refusal was emptied just before, so the one taken afterwards belongs to this call.
  budget::push_budget(budget::Budget{.max_bytes = 1 << 16});
  auto refused = g.commutant_basis();
  budget::pop_budget();
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), MatGroupError::Kind::Budget);
  EXPECT_EQ(refused.error().code(), "E-BUDGET-004");
  ASSERT_TRUE(pending.has_value());
  // The refusal travels in two ways, inside the returned error and as the thread's pending
  // refusal, and both must describe the same stop.
  EXPECT_EQ(*refused.error().budget_refusal(), *pending);
  EXPECT_EQ(g.commutant_basis()->size(), 1u);  // the scalars
  // The implicit conversion from a field error to a matrix-group error is what is tested: one
  // wrapping a budget stop changes kind and keeps its budget code.
  const MatGroupError stop = ffield::FiniteFieldError(budget::BudgetError(budget::BudgetError::Cancelled{}));
  EXPECT_EQ(stop.kind(), MatGroupError::Kind::Budget);
  EXPECT_EQ(stop.code(), "E-BUDGET-003");
  // The counterpart: an ordinary field error stays of the Field kind and keeps the code of its own
  // family.
  const MatGroupError singular = ffield::FiniteFieldError(ffield::FiniteFieldError::Singular{{2, 2}});
  EXPECT_EQ(singular.kind(), MatGroupError::Kind::Field);
  EXPECT_EQ(singular.code(), "E-GFQ-009");
}

TEST(MatStabilizerChain, ConcurrentFirstCallersShareOneChain) {
  const MatGroup g = *MatGroup::general_linear(gf(3, 2), 3);
  // Sized before the threads start, so the vector does not reallocate and a thread writes just its
  // own slot. The slots are read after the joins, which makes further locking unnecessary.
  std::vector<const MatStabilizerChain*> seen(6, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) threads.emplace_back([&, i] { seen[i] = *g.stabilizer_chain(); });
  for (auto& t : threads) t.join();
  // Pointers are compared, not contents: six equal chains built separately would fail here.
  for (const auto* c : seen) EXPECT_EQ(c, seen[0]);
  EXPECT_EQ(seen[0]->order(), classical::gl_order(Integer(9L), 3));
  // A copy shares the chain; with_budget does not.
  const MatGroup copy = g;
  // The copy returns the same pointer, so the chain cell is shared between copies. The check below
  // shows that with_budget starts an empty cell even when the budget value is the default one.
  EXPECT_EQ(*copy.stabilizer_chain(), seen[0]);
  EXPECT_FALSE(g.with_budget(kMaxSchreierWork).chain_ready());
}

// --- classical groups ---------------------------------------------------------------------

TEST(Classical, GeneratorLists) {
  const FiniteField f4 = gf(2, 2);
  const GfElement one{1}, a{0, 1};
  const GfElement z{};
  auto sl = *MatGroup::special_linear(f4, 2);
  // Elementary matrices come position by position, (0, 1) before (1, 0), and within a position
  // once for each basis element 1 and a of GF(4) over GF(2), which makes 2 * 2 = 4.
  const std::vector<std::vector<GfElement>> want = {
      {one, one, z, one}, {one, a, z, one}, {one, z, one, one}, {one, z, a, one}};
  ASSERT_EQ(sl.generators().size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(sl.generators()[i].eq(E(f4, 2, 2, want[i])));
  // Dimension 1 has no off-diagonal position, so SL has no generators there, and over GF(2) the
  // sole unit is 1, which adds nothing to GL.
  EXPECT_TRUE(MatGroup::special_linear(f4, 1)->generators().empty());
  EXPECT_TRUE(MatGroup::general_linear(gf(2), 1)->generators().empty());
  auto gl = *MatGroup::general_linear(gf(3), 2);
  ASSERT_EQ(gl.generators().size(), 3u);
  // GL adds one matrix to the two elementary ones of SL: the primitive element, 2 for GF(3), in
  // the top left corner.
  EXPECT_TRUE(gl.generators()[2].eq(M(gf(3), 2, 2, {2, 0, 0, 1})));
  // The elementary matrices need no primitive element, so SL works above the enumeration cap. GL
  // has to search for one and is refused for the same field.
  EXPECT_TRUE(MatGroup::special_linear(gf(8191), 2));
  EXPECT_EQ(MatGroup::general_linear(gf(8191), 2).error().code(), "E-MATGRP-009");

  // Singer cycles: x^2 + x + 1 over GF(2) gives [[0, 1], [1, 1]].
  auto s = *MatGroup::singer_cycle(gf(2), 2);
  ASSERT_EQ(s.generators().size(), 1u);
  // Row i holds the coefficients of x^i times x: 1 goes to x, row (0, 1), and x goes to x^2 = 1 +
  // x, row (1, 1).
  EXPECT_TRUE(s.generators()[0].eq(M(gf(2), 2, 2, {0, 1, 1, 1})));
  EXPECT_EQ(*MatGroup::singer_cycle(gf(2), 4)->order(), Integer(15L));
  // For n = 1 the cycle is generated by a primitive element of GF(4), hence order 3; dimension 2
  // over the same extension field is refused as unsupported.
  EXPECT_EQ(*MatGroup::singer_cycle(gf(2, 2), 1)->order(), Integer(3L));
  EXPECT_EQ(MatGroup::singer_cycle(gf(2, 2), 2).error().code(), "E-MATGRP-010");
  // The q in this text is the order of the extension, 2^13 = 8192, not the order 2 of the base
  // field.
  EXPECT_EQ(MatGroup::singer_cycle(gf(2), 13).error().message(),
            "this operation enumerates GF(q) itself and q = 8192 is above the cap of 4096");

  // The last two rows separate two limits of Sp. 8191 fails the enumeration cap at n = 1, while
  // 4093 passes it but fails at n = 3, because 4093^6 is just under 2^72 and does not fit in 64
  // bits.
  const std::vector<std::pair<std::expected<MatGroup, MatGroupError>, std::string>> refusals = {
      {MatGroup::general_linear(gf(3), 0), "no GL construction here: n must be at least 1"},
      {MatGroup::special_linear(gf(3), 0), "no SL construction here: n must be at least 1"},
      {MatGroup::symplectic(gf(3), 0), "no Sp construction here: n must be at least 1, giving 2n x 2n matrices"},
      {MatGroup::singer_cycle(gf(3), 0), "no Singer construction here: n must be at least 1"},
      {MatGroup::general_linear(gf(3), 17), "degree 17 exceeds the matrix-group limit of 16"},
      {MatGroup::symplectic(gf(3), 9), "degree 18 exceeds the matrix-group limit of 16"},
      {MatGroup::symplectic(gf(8191), 1), "this operation enumerates GF(q) itself and q = 8191 is above the cap of 4096"},
      {MatGroup::symplectic(gf(4093), 3), "no Sp construction here: q^{2n} does not fit in a machine word"},
  };
  for (const auto& [r, text] : refusals) {
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message(), text);
  }
}

TEST(Classical, SymplecticGeneratorsPreserveTheFormAndStaySmall) {
  // Sp(2n, q) has a fixed generating set of 2nk matrices (not one per
  // projective point), each with M·J·Mᵀ = J.
  for (const FiniteField& f : {gf(2), gf(3), gf(2, 2), gf(3, 2), gf(4093)}) {
    for (uint64_t n : {1, 2, 3, 8}) {
      auto g = MatGroup::symplectic(f, n);
      // A refusal is accepted solely with the unsupported-construction code. It is expected for q
      // = 4093 from n = 3 on: 4093^4 is just under 2^48 and fits in a word, 4093^6 does not.
      if (!g) {
        EXPECT_EQ(g.error().code(), "E-MATGRP-010") << f.text() << " " << n;
        continue;
      }
      // For GF(9), where k = 2, and n = 2 this is 2 * 2 * 2 = 8 matrices.
      EXPECT_EQ(g->generators().size(), 2 * n * f.degree());
      std::vector<GfElement> j(4 * n * n);
      // Builds J = [[0, I], [-I, 0]] in a flat row-major array. For n = 2 and i = 1 the 1 goes to
      // index 1 * 4 + 3 = 7 and the -1 to index 3 * 4 + 1 = 13. The -1 is written as p - 1, which
      // is 1 in characteristic 2.
      for (uint64_t i = 0; i < n; ++i) {
        j[i * 2 * n + n + i] = GfElement{1};
        j[(n + i) * 2 * n + i] = GfElement{f.characteristic() - 1};
      }
      const GfMatrix J = E(f, 2 * n, 2 * n, j);
      for (const GfMatrix& m : g->generators()) EXPECT_TRUE(m.mul(J)->mul(m.transpose())->eq(J));
    }
  }
  // Sp(2, 2) equals SL(2, 2), of order 6, and Sp(4, 2) has order 2^4 * 3 * 15 = 720.
  EXPECT_EQ(*MatGroup::symplectic(gf(2), 1)->order(), Integer(6L));
  EXPECT_EQ(*MatGroup::symplectic(gf(2), 2)->order(), Integer(720L));
}

// The candidate test of the families and the action on numbered vectors,
// against determinants, the form and products of GfMatrix.
TEST(Classical, FamilyTestAndVectorActionAgreeWithGfMatrix) {
  std::mt19937_64 rng(1234);
  struct Case {
    FiniteField f;
    uint64_t d;
  };
  // Prime fields below 2^32 whose form sums fit in a word or not (p below
  // 2^32 and d = 4), and above 2^32.
  const std::vector<Case> cases = {{gf(2), 2},         {gf(2), 4},          {gf(3), 2},         {gf(5), 2},
                                   {gf(2, 2), 2},      {gf(3, 2), 2},       {gf(2, 3), 1},      {gf(2, 17), 1},
                                   {gf(268435459), 2}, {gf(268435459), 4},  {gf(4294967291), 4}, {gf(4294967311), 2},
                                   {gf(3, 2), 4}};
  // Evaluates the coefficients at p from the highest down, the inverse of element_of_number: {1,
  // 2} over GF(9) gives 2 * 3 + 1 = 7. FamilyTest takes its entries in this form.
  const auto number_of = [](const FiniteField& f, const GfElement& e) {
    uint64_t number = 0;
    for (std::size_t i = e.size(); i-- > 0;) number = number * f.characteristic() + e[i];
    return number;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f.text() + " d = " + std::to_string(c.d));
    const uint64_t q = static_cast<uint64_t>(*c.f.order()), d = c.d;
    // The Sp test is constructed for odd d too but is asked only for even d, because the form
    // pairs coordinate i with d/2 + i.
    classical::FamilyTest gl(classical::Family::GL, c.f, d), sl(classical::Family::SL, c.f, d),
        sp(classical::Family::Sp, c.f, d);
    GfMatrix omega = *GfMatrix::zeros(c.f, d, d);
    for (uint64_t i = 0; i < d / 2; ++i) {
      ASSERT_TRUE(omega.set_entry(i, d / 2 + i, GfElement{1}));
      ASSERT_TRUE(omega.set_entry(d / 2 + i, i, GfElement{c.f.characteristic() - 1}));
    }
    // [[I, S], [0, I]] and [[I, 0], [S, I]] for a random symmetric S: in Sp.
    const auto shear = [&](bool upper) {
      GfMatrix s = *GfMatrix::identity(c.f, d);
      const GfMatrix r = random_matrix(c.f, d / 2, d / 2, rng);
      for (uint64_t i = 0; i < d / 2; ++i)
        for (uint64_t j = 0; j < d / 2; ++j) {
          // Reading the entry at (min, max) mirrors the upper triangle of r, so positions (0, 1)
          // and (1, 0) get the same value. S has to be symmetric, or the shear would not preserve
          // the form.
          const GfElement e = r.entry_unchecked(std::min(i, j), std::max(i, j));
          EXPECT_TRUE(upper ? s.set_entry(i, d / 2 + j, e) : s.set_entry(d / 2 + i, j, e));
        }
      return s;
    };
    // Counts of true members guard against a test that passes because its candidates are all
    // rejected.
    int members = 0, form_members = 0;
    for (int trial = 0; trial < 300; ++trial) {
      std::vector<uint64_t> numbers(d * d);
      // A third of the candidates near the identity, where SL and Sp members
      // are, and for even d a third dense members of Sp.
      if (trial % 3 == 2 && d % 2 == 0) {
        // The product of an upper, a lower and an upper shear stays in Sp, since the group is
        // closed under products, but it fills all four blocks, which a single shear does not.
        const GfMatrix s = *shear(true).mul(shear(false))->mul(shear(true));
        for (uint64_t k = 0; k < d * d; ++k) numbers[k] = number_of(c.f, s.entry_unchecked(k / d, k % d));
      } else {
        // When trial is divisible by 3 the entries are uniform. Otherwise the diagonal, where k is
        // a multiple of d + 1, is 1 and an off-diagonal entry is drawn with a chance of one in
        // four. For odd d this branch also takes the trials that would have gone to Sp.
        for (uint64_t k = 0; k < d * d; ++k)
          numbers[k] = trial % 3 == 0 ? rng() % q : (k % (d + 1) == 0 ? 1 : (rng() % 4 == 0 ? rng() % q : 0));
      }
      std::vector<GfElement> entries;
      for (uint64_t t : numbers) entries.push_back(ffield::element_of_number(c.f, t));
      const GfMatrix m = E(c.f, d, d, entries);
      const GfElement det = *m.determinant();
      // Zero is the empty vector, so a non-empty determinant means invertible.
      EXPECT_EQ(gl.contains(numbers), !det.empty());
      EXPECT_EQ(sl.contains(numbers), det == GfElement{1});
      members += sl.contains(numbers) ? 1 : 0;
      if (d % 2 == 0) {
        // Here the form is tested as MᵀΩM, while the generator test uses MJMᵀ. Both conditions
        // define the same group, because the transpose of a symplectic matrix is symplectic.
        const bool in_sp = m.transpose().mul(omega)->mul(m)->eq(omega);
        EXPECT_EQ(sp.contains(numbers), in_sp);
        form_members += in_sp ? 1 : 0;
      }
    }
    EXPECT_GT(members, 0);
    // Of the 300 trials, those with remainder 2 mod 3 are exactly 100, and they are members by
    // construction.
    if (d % 2 == 0) EXPECT_GE(form_members, 100);
    // The loop below visits all q^d - 1 vectors, so large fields are left out. The largest case
    // that remains is GF(9) with d = 4, 6560 vectors.
    if (q > 64) continue;
    const classical::VectorAction action(c.f, d);
    uint64_t qd = 1;
    for (uint64_t k = 0; k < d; ++k) qd *= q;
    EXPECT_EQ(action.points(), qd - 1);
    const GfMatrix m = random_matrix(c.f, d, d, rng);
    const std::vector<uint64_t> images = action.images(m);
    for (uint64_t t = 1; t < qd; ++t) {
      std::vector<GfElement> v;
      // The base-q digits of t are the coordinates, first coordinate lowest: with q = 3 and d = 2,
      // t = 5 = 2 + 1 * 3 is the vector (2, 1).
      for (uint64_t k = 0, x = t; k < d; ++k, x /= q) v.push_back(ffield::element_of_number(c.f, x % q));
      const GfMatrix w = *E(c.f, 1, d, v).mul(m);
      uint64_t index = 0;
      for (uint64_t k = d; k-- > 0;) {
        uint64_t number = 0;
        const GfElement e = w.entry_unchecked(0, k);
        for (std::size_t i = e.size(); i-- > 0;) number = number * c.f.characteristic() + e[i];
        index = index * q + number;
      }
      // Vector number t sits at index t - 1 because zero is left out, hence the added 1. The
      // random m may be singular; a vector sent to zero has number 0, which is matched by an image
      // of 2^64 - 1, since adding 1 wraps it to 0.
      EXPECT_EQ(images[t - 1] + 1, index) << t;
    }
  }
}

TEST(Classical, OrderFormulas) {
  // Counting rows gives (8 - 1)(8 - 2)(8 - 4) = 168 for GL(3, 2).
  EXPECT_EQ(classical::gl_order(Integer(2L), 3), Integer(168L));
  EXPECT_EQ(classical::sl_order(Integer(3L), 2), Integer(24L));
  EXPECT_EQ(classical::sp_order(Integer(2L), 2), Integer(720L));
  for (long q : {2L, 3L, 7L}) {
    // Degree 0 is the empty product, 1. The order formulas accept it, as checked_order does below,
    // although the group constructors refuse it.
    EXPECT_EQ(classical::gl_order(Integer(q), 0), Integer(1L));
    EXPECT_EQ(classical::sl_order(Integer(q), 0), Integer(1L));
    EXPECT_EQ(classical::sp_order(Integer(q), 0), Integer(1L));
  }
  using classical::Family;
  EXPECT_EQ(*classical::checked_order(Family::SL, 7, 2), Integer(336L));
  EXPECT_EQ(*classical::checked_order(Family::SL, 5, 0), Integer(1L));
  // Both arguments are out of range here, and the text about q wins, so q = 1 is examined before
  // the degree. With q = 2 the same degree 17 is what gets reported.
  EXPECT_EQ(classical::checked_order(Family::GL, 1, 17).error().message(),
            "no GL construction here: q must be at least 2: 1 is not the order of a field, and |SL| = |GL|/(q-1) "
            "has no value at q = 1");
  EXPECT_EQ(classical::checked_order(Family::GL, 2, 17).error().code(), "E-MATGRP-005");
  EXPECT_EQ(classical::checked_order(Family::Sp, 2, 9).error().message(),
            "degree 18 exceeds the matrix-group limit of 16");
  // Doubling n = 2^64 - 1 would wrap in a 64-bit word to 2^64 - 2. The text shows n itself, so the
  // limit is decided without relying on the wrapped value.
  EXPECT_EQ(classical::checked_order(Family::Sp, 2, ~uint64_t{0}).error().message(),
            "degree 18446744073709551615 exceeds the matrix-group limit of 16");
  // Degree 2 * 8 = 16 equals the limit and is still accepted.
  EXPECT_TRUE(classical::checked_order(Family::Sp, 2, 8));
  EXPECT_EQ(classical::checked_order(Family::SL, 6, 2).error().message(),
            "no SL construction here: q = 6 is not a prime power, so there is no field GF(q)");
  // The order of GL(1, q) is q - 1; this q is 2^64 - 59, a prime close to the top of the 64-bit
  // range.
  EXPECT_EQ(*classical::checked_order(Family::GL, 18446744073709551557ULL, 1), Integer(18446744073709551556ULL));
}

// --- orbits, random elements, structure ---------------------------------------------------

TEST(Orbits, NumberingAndActionsOfSmallGroups) {
  const FiniteField f3 = gf(3);
  auto vs = *MatGroup::trivial(f3, 2)->nonzero_vectors();
  // Vectors are listed by number with the first coordinate as the lowest digit, so (1, 0) is 1,
  // (2, 0) is 2 and (0, 1) is 3. The permutation actions use the same order for their points.
  const std::vector<std::vector<uint64_t>> want = {{1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
  ASSERT_EQ(vs.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(vs[i].eq(M(f3, 1, 2, want[i])));
  auto pts = *MatGroup::trivial(f3, 2)->projective_points();
  // One representative per line, with its first non-zero coordinate scaled to 1, in the same
  // number order. The count is (3^2 - 1) / (3 - 1) = 4.
  const std::vector<std::vector<uint64_t>> pwant = {{1, 0}, {0, 1}, {1, 1}, {1, 2}};
  ASSERT_EQ(pts.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(pts[i].eq(M(f3, 1, 2, pwant[i])));
  auto v4 = *MatGroup::trivial(gf(2, 2), 1)->nonzero_vectors();
  EXPECT_TRUE(v4[1].eq(E(gf(2, 2), 1, 1, {{0, 1}})) && v4[2].eq(E(gf(2, 2), 1, 1, {{1, 1}})));

  EXPECT_EQ(MatGroup::trivial(gf(2), 12)->nonzero_vectors()->size(), 4095u);
  // The full count 2^13 - 1 = 8191 is reported, because listing the vectors knows its size
  // beforehand. An orbit that is walked point by point reports 4097 instead.
  EXPECT_EQ(MatGroup::trivial(gf(2), 13)->nonzero_vectors().error().message(),
            "an orbit on vectors passed 8191 points, above the cap of 4096; the stabilizer chain stores a transversal "
            "matrix per orbit point");
  // 4096^6 = 2^72 does not fit in a word, so the reported count saturates at 2^64 - 1.
  EXPECT_EQ(MatGroup::trivial(gf(2, 12), 6)->nonzero_vectors().error().get_if<MatGroupError::OrbitTooLarge>()->passed,
            18446744073709551615ULL);
  // 4098 vectors would pass the orbit cap too, but the code is that of the field limit, so q is
  // tested first.
  EXPECT_EQ(MatGroup::trivial(gf(4099), 1)->nonzero_vectors().error().code(), "E-MATGRP-009");

  const FiniteField f7 = gf(7);
  const MatGroup c6 = group(f7, 1, {M(f7, 1, 1, {3})});
  auto orbit = *c6.vector_orbit(M(f7, 1, 1, {1}));
  // Powers of 3 mod 7, in the order in which the orbit meets them: 1, 3, 9 = 2, 6, 18 = 4, 12 = 5.
  const std::vector<uint64_t> owant = {1, 3, 2, 6, 4, 5};
  ASSERT_EQ(orbit.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(orbit[i].eq(M(f7, 1, 1, {owant[i]})));
  EXPECT_EQ(c6.vector_orbits()->size(), 1u);
  auto act = *c6.permutation_action_on_vectors();
  // Point i stands for the vector i + 1. Multiplying 1 to 6 by 3 gives 3, 6, 2, 5, 1, 4, and
  // subtracting 1 from these gives the images.
  EXPECT_EQ(std::vector<uint64_t>(act.generators()[0].images().begin(), act.generators()[0].images().end()),
            (std::vector<uint64_t>{2, 5, 1, 4, 0, 3}));
  EXPECT_EQ(c6.permutation_action_on_projective_points()->degree(), 1u);
  // Zero is a legitimate starting vector with an orbit of length 1, but it spans no line, so the
  // projective orbit refuses it.
  EXPECT_EQ(c6.vector_orbit(M(f7, 1, 1, {0}))->size(), 1u);
  EXPECT_EQ(c6.projective_orbit(M(f7, 1, 1, {0})).error().code(), "E-MATGRP-012");
  // The 2x1 matrix has the right number of columns but two rows; it is reported with dimension 2
  // because a vector has to be a single row.
  EXPECT_EQ(c6.vector_orbit(M(f7, 2, 1, {1, 1})).error().message(),
            "this group acts in dimension 1; got something of dimension 2. Degrees are not padded automatically");
  // The projective orbit starts from the canonical form of v.
  auto po = *MatGroup::trivial(f3, 2)->projective_orbit(M(f3, 1, 2, {0, 2}));
  ASSERT_EQ(po.size(), 1u);
  EXPECT_TRUE(po[0].eq(M(f3, 1, 2, {0, 1})));
  // No generators: every vector is an orbit of its own, the actions have no
  // generators.
  EXPECT_EQ(MatGroup::trivial(f3, 2)->vector_orbits()->size(), 8u);
  EXPECT_TRUE(MatGroup::trivial(f3, 2)->permutation_action_on_vectors()->generators().empty());
  // A long orbit stops at the cap.
  EXPECT_EQ(MatGroup::special_linear(gf(67), 2)
                ->vector_orbit(M(gf(67), 1, 2, {1, 0}))
                .error()
                .get_if<MatGroupError::OrbitTooLarge>()
                ->passed,
            4097u);
}

TEST(Structure, RandomElementsClosuresCommutantAndCentre) {
  const FiniteField f3 = gf(3);
  const MatGroup sl23 = *MatGroup::special_linear(f3, 2);
  auto r5 = *sl23.random_elements(7, 5);
  auto r2 = *sl23.random_elements(7, 2);
  // Asking for fewer elements from the same seed yields a prefix of the longer list, so a caller
  // can extend a sample without changing its start.
  EXPECT_TRUE(r2[0].eq(r5[0]) && r2[1].eq(r5[1]));
  EXPECT_TRUE(sl23.random_element(7)->eq(r5[0]));
  for (const GfMatrix& x : r5) EXPECT_TRUE(*sl23.contains(x));
  EXPECT_TRUE(sl23.random_elements(7, 0)->empty());
  // Without generators there is nothing to multiply, yet the requested number of elements is still
  // returned, as identities.
  auto ids = *MatGroup::trivial(f3, 2)->random_elements(1, 3);
  EXPECT_EQ(ids.size(), 3u);
  for (const GfMatrix& x : ids) EXPECT_TRUE(is_identity(x));
  // Product replacement over [2] in GF(7) stays in {1, 2, 4}.
  const FiniteField f7 = gf(7);
  const auto powers = *group(f7, 1, {M(f7, 1, 1, {2})}).random_elements(0, 20);
  for (const GfMatrix& x : powers) {
    const GfElement e = x.entry_unchecked(0, 0);
    EXPECT_TRUE(e == GfElement{1} || e == GfElement{2} || e == GfElement{4});
  }

  // The group is cyclic, hence abelian, and its derived subgroup is trivial; it is returned with
  // no generators, not with an identity.
  EXPECT_TRUE(group(f7, 1, {M(f7, 1, 1, {3})}).derived_subgroup()->generators().empty());
  EXPECT_TRUE(*MatGroup::trivial(f3, 2)->is_perfect());
  EXPECT_FALSE(*sl23.is_perfect());
  // SL(2, 3) has the quaternion group of order 8 as its derived subgroup, index 3, so it is not
  // perfect. SL(2, 5) below equals its own derived subgroup.
  EXPECT_EQ(*sl23.derived_subgroup()->order(), Integer(8L));
  EXPECT_TRUE(*MatGroup::special_linear(gf(5), 2)->is_perfect());
  EXPECT_TRUE(sl23.normal_closure({})->generators().empty());
  // An identity among the given elements is dropped, so the closure looks the same as that of an
  // empty list.
  EXPECT_TRUE(sl23.normal_closure(std::vector<GfMatrix>{*GfMatrix::identity(f3, 2)})->generators().empty());
  // The given element stays first among the generators. Its conjugates generate the whole of SL(2,
  // 3), hence the order 24.
  auto nc = *sl23.normal_closure(std::vector<GfMatrix>{sl23.generators()[0]});
  EXPECT_TRUE(nc.generators()[0].eq(sl23.generators()[0]));
  EXPECT_EQ(*nc.order(), Integer(24L));
  EXPECT_EQ(sl23.normal_closure(std::vector<GfMatrix>{M(f3, 2, 2, {1, 1, 1, 1})}).error().code(), "E-MATGRP-004");

  // Without generators there are no conditions, so the 2x2 matrices themselves form the commutant.
  // The basis is the unit matrices in row order, and index 1 has its 1 at row 0, column 1.
  auto full = *MatGroup::trivial(f3, 2)->commutant_basis();
  ASSERT_EQ(full.size(), 4u);
  EXPECT_TRUE(full[1].eq(M(f3, 2, 2, {0, 1, 0, 0})));
  auto scalars = *MatGroup::general_linear(gf(5), 2)->commutant_basis();
  ASSERT_EQ(scalars.size(), 1u);
  // The basis matrix is pinned down as a non-zero scalar, but which multiple of the identity it is
  // stays open.
  EXPECT_TRUE(scalars[0].entry_unchecked(0, 1).empty() && scalars[0].entry_unchecked(1, 0).empty());
  EXPECT_FALSE(scalars[0].entry_unchecked(0, 0).empty());
  EXPECT_EQ(scalars[0].entry_unchecked(0, 0), scalars[0].entry_unchecked(1, 1));

  auto z = *sl23.centre_elements();
  ASSERT_EQ(z.size(), 2u);
  EXPECT_TRUE(is_identity(z[0]) && z[1].eq(M(f3, 2, 2, {2, 0, 0, 2})));
  auto zg = *MatGroup::general_linear(f3, 2)->centre();
  // centre() takes the listed central elements, identity included, as generators, so there are two
  // of them for a group of order 2.
  EXPECT_EQ(zg.generators().size(), 2u);
  EXPECT_TRUE(is_identity(zg.generators()[0]));
  EXPECT_EQ(*zg.order(), Integer(2L));
  // GL(2, 19) has order 123120, above the listing cap: the commutant route
  // finds the 18 scalars.
  auto z19 = *MatGroup::general_linear(gf(19), 2)->centre_elements();
  EXPECT_EQ(z19.size(), 18u);
  // SL(2, 47) on a plane beside diag(1, 5): a commutant of dimension 3,
  // so 47^3 = 103823 combinations, above the cap.
  const FiniteField f47 = gf(47);
  std::vector<GfMatrix> gens;
  const MatGroup sl47 = *MatGroup::special_linear(f47, 2);
  for (const GfMatrix& g : sl47.generators()) {
    std::vector<uint64_t> v(16, 0);
    // Copies the 2x2 generator into the top left corner of the 4x4 matrix; entries 10 and 15 set
    // below are the diagonal places (2, 2) and (3, 3).
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) v[i * 4 + j] = g.to_prime_entries()->at(i * 2 + j);
    v[10] = v[15] = 1;
    gens.push_back(M(f47, 4, 4, v));
  }
  // diag(1, 1, 1, 5) separates the last two coordinates. Without it the commutant would contain a
  // full 2x2 block there and have dimension 1 + 4 = 5 instead of 1 + 2 = 3.
  gens.push_back(M(f47, 4, 4, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 5}));
  auto refused = group(f47, 4, gens).centre_elements();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "the algebra commuting with the generators has GF(q)-dimension 3, so enumerating it means 103823 "
            "matrices, above the cap of 65536");
}

// --- refusal texts -------------------------------------------------------------------------

// Every refusal of the family built directly, with its code and exact text;
// the broken-invariant report is never reached from Python.
TEST(MatGroupError, RefusalTexts) {
  // Rows are written with the specific refusal and converted to MatGroupError on initialisation.
  // Caps differ from the real ones in places, such as 1000000 for an orbit, which shows that the
  // text takes the cap from the error and not from a constant.
  const struct {
    MatGroupError error;
    std::string_view code;
    std::string_view text;
  } cases[] = {
      {MatGroupError::NotSquare{4, 1}, "E-MATGRP-001", "a matrix-group element must be square; got 4x1"},
      {MatGroupError::WrongDegree{3, 1}, "E-MATGRP-002",
       "this group acts in dimension 3; got something of dimension 1. Degrees are not padded automatically"},
      {MatGroupError::FieldMismatch{"GF(5)", "GF(7)"}, "E-MATGRP-003",
       "this group is over GF(5) and the matrix is over GF(7); two isomorphic fields with different defining "
       "polynomials are different fields here"},
      {MatGroupError::SingularGenerator{12}, "E-MATGRP-004",
       "generator 12 is singular, so it is not an invertible matrix and generates no group"},
      {MatGroupError::DegreeTooLarge{40, 16}, "E-MATGRP-005", "degree 40 exceeds the matrix-group limit of 16"},
      {MatGroupError::OrbitTooLarge{1000001, 1000000}, "E-MATGRP-006",
       "an orbit on vectors passed 1000001 points, above the cap of 1000000; the stabilizer chain stores a "
       "transversal matrix per orbit point"},
      {MatGroupError::SchreierBudget{250}, "E-MATGRP-007",
       "Schreier–Sims exhausted its budget of 250 matrix operations without completing the chain; no order is "
       "reported, because an incomplete chain reports a proper divisor of the true order"},
      {MatGroupError::TooManyElements{"372000", 100000}, "E-MATGRP-008",
       "the group has order 372000, above the enumeration cap of 100000; its order is known exactly but its "
       "elements will not be listed"},
      {MatGroupError::FieldTooLarge{"1048576", 65536}, "E-MATGRP-009",
       "this operation enumerates GF(q) itself and q = 1048576 is above the cap of 65536"},
      {MatGroupError::Unsupported{"Sp(3, q)", "the symplectic degree must be even"}, "E-MATGRP-010",
       "no Sp(3, q) construction here: the symplectic degree must be even"},
      {MatGroupError::CommutantTooLarge{9, "19683", 4096}, "E-MATGRP-011",
       "the algebra commuting with the generators has GF(q)-dimension 9, so enumerating it means 19683 matrices, "
       "above the cap of 4096"},
      {MatGroupError::ZeroVector{}, "E-MATGRP-012",
       "the zero vector spans no 1-dimensional subspace and has no canonical scaling"},
      {MatGroupError::Internal{"a product of invertible matrices is singular"}, "E-MATGRP-013",
       "internal matrix-group invariant violated: a product of invertible matrices is singular"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.message(), c.text) << c.code;
  }
}

}  // namespace
}  // namespace tessaryn::matgroup
