// The registry: its fifty entries, the capability masks the probes find,
// the look-ups by name and the listing.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "primitive/primitive.h"

namespace tessaryn::registry_test {
namespace {


// The operations each implementer supplies, as listed for the fifty
// functions: s simplify, f diff_forward, r diff_reverse, n numeric_f64,
// b numeric_ball, l lean_theorem; t: validated numerics has a rigorous
// Taylor-model rule for the function of one argument.
const std::map<std::string, std::string> kSupplied = {
    {"sin", "frnblt"},       {"cos", "frnblt"},       {"exp", "frnblt"},       {"log", "frnblt"},
    {"sqrt", "frnblt"},      {"tan", "frnblt"},       {"sinh", "frnblt"},      {"cosh", "frnblt"},
    {"tanh", "frnblt"},      {"asin", "frnblt"},      {"acos", "frnbt"},       {"atan", "frnblt"},
    {"asinh", "frnbt"},      {"acosh", "frnbt"},      {"atanh", "frnbt"},      {"erf", "frnbt"},
    {"erfc", "frnbt"},       {"EllipticK", "frn"},   {"EllipticE", "frnb"},  {"EllipticF", "frnb"},
    {"EllipticPi", "frnb"}, {"abs", "nbt"},          {"sign", "n"},          {"heaviside", "frn"},
    {"diracdelta", ""},     {"floor", "nb"},        {"ceil", "nb"},         {"round", "n"},
    {"atan2", "fn"},        {"gamma", "frnbt"},      {"lambert_w", "frnbt"},  {"digamma", "frnbt"},
    {"bessel_j0", "frnbt"},  {"bessel_j1", "frnbt"},  {"min", "n"},           {"max", "n"},
    {"conjugate", ""},      {"re", ""},             {"im", ""},             {"arg", ""},
    {"Ei", "frnbt"},         {"li", "frnbt"},         {"Si", "frnbt"},         {"Ci", "frnbt"},
    {"Shi", "frnbt"},        {"Chi", "frnbt"},        {"fresnels", "frnbt"},   {"fresnelc", "frnbt"},
    {"dilog", "frnbt"},      {"trigamma", "nbt"},
};

// Turns a row of kSupplied into the mask that the registry should report, with one bit for each
// letter: "frnb" gives kDiffForward, kDiffReverse, kNumericF64 and kNumericBall together, and an
// empty row gives 0. A letter without a case, 's' among them, adds no bit.
uint32_t expected_mask(const std::string& ops) {
  uint32_t m = 0;
  for (char c : ops) {
    switch (c) {
      case 'f': m |= Capability::kDiffForward; break;
      case 'r': m |= Capability::kDiffReverse; break;
      case 'n': m |= Capability::kNumericF64; break;
      case 'b': m |= Capability::kNumericBall; break;
      case 'l': m |= Capability::kLeanTheorem; break;
      case 't': m |= Capability::kTaylorModel; break;
    }
  }
  return m;
}

// The three positions checked (first, index 21, last) pin the registration order. The loop over
// kSupplied cannot do that, because a std::map iterates in the order of its keys. The loop instead
// ties each look-up key to the name that the found function reports of itself.
TEST(Registry, HoldsTheFiftyBuiltInsInOrder) {
  PrimitiveRegistry r(false);
  EXPECT_EQ(r.size(), 50u);
  EXPECT_EQ(primitive::all_primitives().size(), 50u);
  EXPECT_EQ(primitive::all_primitives().front()->name(), "sin");
  EXPECT_EQ(primitive::all_primitives()[21]->name(), "abs");
  EXPECT_EQ(primitive::all_primitives().back()->name(), "trigamma");
  for (const auto& [name, ops] : kSupplied) {
    EXPECT_TRUE(r.is_registered(name)) << name;
    EXPECT_EQ(r.find(name)->name(), name);
  }
  // The alias "ln" is a reserved name without an entry of its own, and look-up is case-sensitive,
  // so "Sin" does not find "sin".
  EXPECT_FALSE(r.is_registered("ln"));
  EXPECT_FALSE(r.is_registered("Sin"));
  EXPECT_EQ(r.find("no_such_function"), nullptr);
}

TEST(Registry, ProbedMasksMatchWhatEachImplementerSupplies) {
  const PrimitiveRegistry& r = PrimitiveRegistry::global_lookup();
  for (const auto& [name, ops] : kSupplied) {
    const uint32_t mask = r.capabilities_by_name(name);
    EXPECT_EQ(mask, expected_mask(ops)) << name;
    EXPECT_EQ(mask & Capability::kLowerLlvm, 0u) << name;
    EXPECT_EQ(mask & Capability::kSimplify, 0u) << name;  // the probes pass symbols
  }
  // One mask spelled out bit by bit, independent of expected_mask, so that a wrong letter mapping
  // there cannot go unnoticed. The row for "acos" has no 'l', hence no kLeanTheorem.
  EXPECT_EQ(r.capabilities_by_name("acos"), Capability::kDiffForward | Capability::kDiffReverse |
                                                Capability::kNumericF64 | Capability::kNumericBall |
                                                Capability::kTaylorModel);
  // A name without an entry yields an empty mask rather than an error.
  EXPECT_EQ(r.capabilities_by_name("ln"), 0u);
  EXPECT_EQ(r.capabilities_by_name("no_such_function"), 0u);
  // These are the five names with an empty row in kSupplied, here probed directly on the
  // implementer instead of through the registry's look-up.
  for (const char* name : {"re", "im", "arg", "conjugate", "diracdelta"}) {
    EXPECT_EQ(PrimitiveRegistry::probe_capabilities(*r.find(name)), 0u) << name;
  }
}

// With probing turned off the stored masks stay 0, yet a look-up by name still adds the ball and
// Taylor bits. So "sin" reports exactly those two, while "sign", whose only operation is
// numeric_f64, reports nothing.
TEST(Registry, UnprobedRegistryStoresZero) {
  PrimitiveRegistry r(false);
  for (const auto& [name, ops] : kSupplied) {
    EXPECT_EQ(r.stored_capabilities(name), 0u) << name;
    EXPECT_EQ(r.capabilities_by_name(name) & ~(Capability::kNumericBall | Capability::kTaylorModel), 0u) << name;
  }
  EXPECT_EQ(r.capabilities_by_name("sin"), Capability::kNumericBall | Capability::kTaylorModel);
  EXPECT_EQ(r.capabilities_by_name("sign"), 0u);
}

// An implementer that counts its ball calls, to see the ball probe run once
// per name per process.
class CountingPrimitive final : public PrimitiveFunction {
 public:
  // Mutable because numeric_ball is const and still has to count its calls.
  mutable std::atomic<int> ball_calls{0};
  std::string_view name() const noexcept override { return "test_counting_primitive"; }
  std::string display(std::span<const ExprId>, const ExprPool&) const override { return "c"; }
  std::optional<ArbBall> numeric_ball(std::span<const ArbBall> b) const override {
    ++ball_calls;
    // Accepting only two balls forces the probe past its first attempt with a single ball, which
    // makes the expected count 2 rather than 1.
    if (b.size() != 2) return std::nullopt;
    // Probe balls are exact at 128 bits.
    EXPECT_EQ(b[0].prec(), 128u);
    EXPECT_TRUE(b[0].rad().is_zero());
    return b[0];
  }
};

// The counts hold only if nothing else in the process has probed this name before, so the name
// must stay unique to this test.
TEST(Registry, BallProbeRunsOncePerName) {
  CountingPrimitive f;
  EXPECT_EQ(PrimitiveRegistry::complete_capabilities(f.name(), 0, f), Capability::kNumericBall);
  EXPECT_EQ(f.ball_calls.load(), 2);  // [1.0] refused, [1.0, 2.0] answered
  // A different stored mask for the same name: its bit is merged with the remembered ball result,
  // and the count stays at 2 because numeric_ball is not called again.
  EXPECT_EQ(PrimitiveRegistry::complete_capabilities(f.name(), Capability::kDiffForward, f),
            Capability::kDiffForward | Capability::kNumericBall);
  EXPECT_EQ(f.ball_calls.load(), 2);
  EXPECT_FALSE(PrimitiveRegistry::probe_taylor_support("sin", 0));
  EXPECT_FALSE(PrimitiveRegistry::probe_taylor_support("sin", 4));
}

// In byte order capitals sort before lower-case letters, so the nine capitalised names come first
// and "abs" is tenth. "Chi" precedes "Ci" because 'h' is less than 'i'.
TEST(Registry, SortedListingIsInByteOrder) {
  const PrimitiveRegistry& r = PrimitiveRegistry::global_lookup();
  auto rows = r.sorted_names();
  ASSERT_EQ(rows.size(), 50u);
  const std::vector<std::string> first = {"Chi", "Ci", "Ei", "EllipticE", "EllipticF",
                                          "EllipticK", "EllipticPi", "Shi", "Si", "abs"};
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(rows[i].name, first[i]);
  // The strict comparison also rules out a name listed twice.
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LT(rows[i - 1].name, rows[i].name);
  for (const PrimitiveRow& row : rows) {
    EXPECT_EQ(row.capabilities, r.capabilities_by_name(row.name)) << row.name;
    EXPECT_EQ(row.function, r.find(row.name));
  }
}

// A wrong argument count and an unknown name both give an empty result. "EllipticE" accepts one or
// two arguments but not three, so the gate has to handle a range of counts and not just a single
// number.
TEST(Registry, LookupsGateOnTheReservedArity) {
  const PrimitiveRegistry& r = PrimitiveRegistry::global_unprobed();
  ArbBall half = ArbBall::exact_f64(0.5, 64);
  std::vector<ArbBall> one{half}, two{half, half};
  EXPECT_TRUE(r.ball_by_name("sin", one));
  EXPECT_FALSE(r.ball_by_name("sin", two));
  EXPECT_FALSE(r.ball_by_name("cosine", one));
  EXPECT_TRUE(r.numeric_f64("EllipticE", std::vector<double>{0.5}));
  EXPECT_TRUE(r.numeric_f64("EllipticE", std::vector<double>{0.5, 0.5}));
  EXPECT_FALSE(r.numeric_f64("EllipticE", std::vector<double>{0.5, 0.5, 0.5}));
  EXPECT_FALSE(r.numeric_f64("EllipticPi", std::vector<double>{0.5, 0.5}));
}

TEST(Registry, SharedInstancesAreBuiltOnceUnderConcurrentFirstUse) {
  std::vector<std::thread> threads;
  std::atomic<const PrimitiveRegistry*> seen{nullptr};
  std::atomic<bool> same{true};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      const PrimitiveRegistry* r = &PrimitiveRegistry::global_lookup();
      const PrimitiveRegistry* expected = nullptr;
      // The first thread to arrive stores its pointer. For the others the exchange fails and loads
      // the stored pointer into expected, which is then compared with their own. The flag is only
      // ever cleared, so one mismatch is enough to fail the test after the joins.
      if (!seen.compare_exchange_strong(expected, r) && expected != r) same = false;
      (void)r->capabilities_by_name("gamma");
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_TRUE(same.load());
}

}  // namespace
}  // namespace tessaryn::registry_test
