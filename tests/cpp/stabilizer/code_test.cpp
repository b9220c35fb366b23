// The distance search and the matrix-group order under their limits: the
// 64-bit Gray counter's ceiling is refused before any work, and a budget
// stop comes back as the family's budget stop, carrying the refusal, instead
// of a distance or an order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "ffield/field.h"
#include "ffield/matrix.h"
#include "stabilizer/code.h"
#include "stabilizer/matrix_group.h"
#include "stabilizer/symplectic.h"
#include "../support/budget_stops.h"

namespace tessaryn::stabilizer::code_test {
namespace {

// The unit vectors of the x half on n qubits: logical X operators.
std::vector<std::vector<uint8_t>> x_units(uint64_t n, uint64_t count) {
  std::vector<std::vector<uint8_t>> out(count, std::vector<uint8_t>(2 * n, 0));
  for (uint64_t i = 0; i < count; ++i) out[i][i % n] = 1;
  return out;
}

TEST(StabilizerSearch, CounterCeilingIsRefusedBeforeWork) {
  const auto l = x_units(64, 40), t = x_units(64, 24);
  auto r = min_logical_weight(l, t, 64, 1000);
  ASSERT_FALSE(r.has_value());
  const auto* e = r.error().get_if<StabilizerError::DistanceSearchTooLarge>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->exponent, 64u);
  EXPECT_EQ(e->cap, 63u);
  EXPECT_EQ(r.error().code(), "E-STAB-008");
  // The cap itself is searched: 22 generators with cap 22 (X and Z on
  // every qubit: every non-zero combination has weight at least 1).
  std::vector<std::vector<uint8_t>> z = x_units(11, 11);
  for (auto& v : z) std::rotate(v.begin(), v.begin() + 11, v.end());
  auto ok = min_logical_weight(x_units(11, 11), z, 11, 22);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, 1u);
  budget::refusal_slot().reset();
}

TEST(StabilizerSearch, BudgetStopIsTheStopNotADistance) {
  budget::refusal_slot().reset();
  budget::push_budget(budget::Budget{.max_steps = 2000});
  auto r = min_logical_weight(x_units(30, 30), {}, 30, 30);  // 2^30 steps
  budget::pop_budget();
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_FALSE(r.has_value());
  ASSERT_TRUE(pending.has_value());
  ASSERT_NE(r.error().budget_refusal(), nullptr) << r.error().message();
  EXPECT_EQ(*r.error().budget_refusal(), *pending);
  EXPECT_EQ(r.error().code(), "E-BUDGET-002");
  EXPECT_EQ(r.error().message(), pending->message());
  EXPECT_EQ(r.error().category(), static_cast<int>(error_catalog::find("E-BUDGET-002")->category));
  // Under growing step limits a failed search is a stop exactly when a
  // refusal is pending.
  EXPECT_GT(testing_support::sweep_step_limits(20000, [] { return min_logical_weight(x_units(26, 26), {}, 26, 26); }),
            5);
}

// A stop of each computation of the layer (a frame whose one step is spent,
// a cancel) comes back as StabilizerError's budget stop carrying the
// thread's refusal, never as another kind (Internal used to stand in).
TEST(StabilizerStops, EveryStopIsTheBudgetStop) {
  const ffield::FiniteField f2 = *ffield::FiniteField::prime(2);
  const ffield::FiniteField f3 = *ffield::FiniteField::prime(3);
  const auto gl23 = MatrixGroup::general_linear(f3, 2);
  ASSERT_TRUE(gl23.has_value());
  const auto omega = symplectic::gram_matrix(3);
  ASSERT_TRUE(omega.has_value());
  std::vector<PauliOperator> five;
  for (const char* g : {"XZZXI", "IXZZX", "XIXZZ", "ZXIXZ"}) five.push_back(*PauliOperator::parse(g));
  const auto err_of = [](const auto& r) { return r ? std::nullopt : std::optional<StabilizerError>(r.error()); };
  // The packed eliminations poll after every 16th pivot: 40 rows of rank 39.
  std::vector<std::vector<uint8_t>> unit_rows(40, std::vector<uint8_t>(40));
  for (std::size_t i = 0; i < unit_rows.size(); ++i) unit_rows[i][i] = unit_rows[i][(i + 1) % 40] = 1;
  const std::vector<std::pair<const char*, std::function<std::optional<StabilizerError>()>>> calls = {
      {"rank_of_bit_rows", [&] { return err_of(gf2::rank_of_bit_rows(unit_rows, 40)); }},
      {"row_space_basis", [&] { return err_of(symplectic::row_space_basis(unit_rows, 40)); }},
      {"min_logical_weight", [&] { return err_of(min_logical_weight(x_units(30, 30), {}, 30, 30)); }},
      {"StabilizerCode::create", [&] { return err_of(StabilizerCode::create(five)); }},
      {"is_symplectic", [&] { return err_of(symplectic::is_symplectic(*omega)); }},
      {"MatrixGroup::order", [&] { return err_of(gl23->order()); }},
      {"MatrixGroup::elements", [&] { return err_of(gl23->elements()); }},
      {"MatrixGroup::permutation_action",
       [&] { return err_of(MatrixGroup::general_linear(f2, 3)->permutation_action()); }},
  };
  testing_support::expect_stopped_under_every_way(calls);
  // The products of the finite-field layer inside the membership test stop
  // as the budget stop too.
  const ffield::FiniteField big = *ffield::FiniteField::prime(65537);
  const auto identity = ffield::GfMatrix::identity(big, 400);
  ASSERT_TRUE(identity.has_value());
  EXPECT_GT(testing_support::sweep_step_limits(20000, [&] { return symplectic::is_symplectic(*identity); }), 5);
  // Without a stop the same calls answer.
  EXPECT_TRUE(StabilizerCode::create(five).has_value());
  EXPECT_EQ(gl23->elements()->size(), 48u);
}

TEST(StabilizerMatrixGroup, HugeOrderIsABudgetRefusal) {
  budget::refusal_slot().reset();
  auto f = ffield::FiniteField::prime(2);
  ASSERT_TRUE(f.has_value());
  auto g = MatrixGroup::general_linear(*f, 1000000000);
  ASSERT_TRUE(g.has_value());
  auto o = g->order();
  EXPECT_FALSE(o.has_value());
  auto refusal = budget::take_refusal();
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->code(), "E-BUDGET-006");
  auto small = MatrixGroup::symplectic(*f, 2);
  ASSERT_TRUE(small.has_value());
  auto so = small->order();
  ASSERT_TRUE(so.has_value());
  EXPECT_EQ(so->to_string(), "720");
}

}  // namespace
}  // namespace tessaryn::stabilizer::code_test

namespace tessaryn::stabilizer::code_test {
namespace {

// The packed echelon basis is the reduced row echelon form of the GF(2)
// matrix layer, row for row, on seeded matrices (dependent rows included).
TEST(StabilizerBits, RowSpaceBasisIsTheMatrixLayersRref) {
  std::mt19937_64 rng(7302);
  for (int trial = 0; trial < 40; ++trial) {
    const uint64_t rows = 1 + rng() % 12, cols = 1 + rng() % 140;
    std::vector<std::vector<uint8_t>> m(rows, std::vector<uint8_t>(cols));
    for (auto& r : m)
      for (auto& b : r) b = static_cast<uint8_t>(rng() % 3 == 0);
    if (rows > 2) m[rows - 1] = m[0];
    auto basis = symplectic::row_space_basis(m, cols);
    ASSERT_TRUE(basis.has_value());
    auto gm = gf2::matrix_from_bit_rows(m, cols);
    ASSERT_TRUE(gm.has_value());
    auto rr = gm->rref();
    ASSERT_TRUE(rr.has_value());
    auto all = gf2::matrix_to_bit_rows(rr->matrix);
    ASSERT_TRUE(all.has_value());
    all->resize(rr->rank);
    EXPECT_EQ(*basis, *all);
    auto rank = gf2::rank_of_bit_rows(m, cols);
    ASSERT_TRUE(rank.has_value());
    EXPECT_EQ(*rank, rr->rank);
  }
}

}  // namespace
}  // namespace tessaryn::stabilizer::code_test
