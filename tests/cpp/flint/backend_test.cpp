// The layout self-test of FLINT's ball structures, the backend check, and
// FLINT's per-thread clean-up.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <thread>
#include <vector>

#include "flint/acb/backend.h"
#include "flint/acb/bridge.h"
#include "flint/thread_cleanup.h"

namespace tessaryn::acb::backend_test {
namespace {

using detail::LayoutProbe;
using detail::MatrixMeasure;

// Checks the real FLINT library twice over: first through the public self-test, where nullopt
// means no mismatch, then through the raw measurements behind it, so a wrong number shows up
// directly.
TEST(LayoutSelfTest, PassesOnTheLinkedFlint) {
  EXPECT_EQ(layout_self_test(), std::nullopt);
  EXPECT_TRUE(arb_backend_available());
  EXPECT_TRUE(backend_check().has_value());
  // The measurements themselves, as the self-test takes them.
  const LayoutProbe& probe = detail::flint_layout_probe();
  const MatrixMeasure acb = probe.acb_matrix();
  // An acb holds two arb balls, real and imaginary part, so 96 is twice the 48 expected below.
  EXPECT_EQ(acb.entry_distance, 96);
  EXPECT_FALSE(acb.wrote_past_header);
  EXPECT_EQ(probe.arb_matrix().entry_distance, 48);
  // 1.5, 2.25 and -3.5 are exact in binary, so comparing the doubles with == is sound and the
  // radius can be exactly 0.
  EXPECT_EQ(probe.real_ball_one_and_a_half(), std::make_pair(1.5, 0.0));
  EXPECT_EQ(probe.complex_ball_two_and_a_quarter(), std::make_pair(2.25, -3.5));
}

// Compares addresses, not texts: eight threads that each computed their own equal result would
// still fail here.
TEST(LayoutSelfTest, ComputedOnceForAllThreads) {
  std::vector<const std::optional<std::string>*> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot of a vector that is never resized, so no lock is needed;
  // the joins come before the slots are read.
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &layout_self_test(); });
  }
  for (std::thread& t : threads) t.join();
  const std::set<const std::optional<std::string>*> distinct(seen.begin(), seen.end());
  EXPECT_EQ(distinct.size(), 1u);
  EXPECT_EQ(*distinct.begin(), &layout_self_test());
}

// A probe that reports what the test sets and counts the steps it ran.
struct FakeLayout {
  // The settings are static because the lambdas in probe() capture nothing; they therefore keep
  // their values from one case to the next until reset() runs.
  static inline MatrixMeasure acb{96, false};
  static inline MatrixMeasure arb{48, false};
  static inline std::pair<double, double> real{1.5, 0.0};
  static inline std::pair<double, double> complex{2.25, -3.5};
  static inline int steps = 0;

  static LayoutProbe probe() {
    // The comma operator counts the step and then returns the set value, so steps tells how far
    // the checks got.
    return {[] { return ++steps, acb; }, [] { return ++steps, arb; }, [] { return ++steps, real; },
            [] { return ++steps, complex; }};
  }
  static void reset() {
    acb = {96, false};
    arb = {48, false};
    real = {1.5, 0.0};
    complex = {2.25, -3.5};
    steps = 0;
  }
};

TEST(LayoutSelfTest, FirstFailedCheckGivesItsText) {
  struct Case {
    void (*set)();
    // The checks run in the order acb, arb, real, complex and stop at the first failure: a bad arb
    // gives 2, while a bad complex ball and a full pass both give 4.
    int steps_run;
    const char* text;
  };
  const Case cases[] = {
      {[] {}, 4, nullptr},
      {[] { FakeLayout::acb.entry_distance = 112; }, 1, "FLINT's acb_struct is 112 bytes, this build assumes 96"},
      {[] { FakeLayout::acb.wrote_past_header = true; }, 1,
       "acb_mat_init wrote past the 32 bytes acb_mat_struct is assumed to occupy; the opaque matrix buffer of the "
       "ball bridge needs enlarging"},
      {[] { FakeLayout::arb.entry_distance = 56; }, 2, "FLINT's arb_struct is 56 bytes, this build assumes 48"},
      {[] { FakeLayout::arb.wrote_past_header = true; }, 2,
       "arb_mat_init wrote past the 32 bytes arb_mat_struct is assumed to occupy; the opaque matrix buffer of the "
       "ball bridge needs enlarging"},
      {[] { FakeLayout::real = {0.1, 1.5}; }, 3,
       "arb_struct field offsets disagree with FLINT: read mid=0.1, rad=1.5 from a ball set to exactly 1.5"},
      {[] { FakeLayout::real = {1.5, std::ldexp(1.0, -30)}; }, 3,
       "arb_struct field offsets disagree with FLINT: read mid=1.5, rad=9.313225746154785e-10 from a ball set to "
       "exactly 1.5"},
      {[] { FakeLayout::complex = {2.25, 0.0}; }, 4,
       "acb_struct field offsets disagree with FLINT: read re=2.25, im=0 from 2.25 - 3.5i"},
      {[] { FakeLayout::complex = {-3.5, 2.25}; }, 4,
       "acb_struct field offsets disagree with FLINT: read re=-3.5, im=2.25 from 2.25 - 3.5i"},
  };
  for (const Case& c : cases) {
    // The reset must come before set(), which changes just one setting and relies on the others
    // being good.
    FakeLayout::reset();
    c.set();
    const std::optional<std::string> got = detail::run_layout_checks(FakeLayout::probe());
    EXPECT_EQ(FakeLayout::steps, c.steps_run);
    if (c.text == nullptr) {
      EXPECT_EQ(got, std::nullopt);
    } else {
      EXPECT_EQ(got, std::optional<std::string>(c.text));
      // What the backend check reports for such a failure.
      const ThetaError e = ThetaError::AbiMismatch{*got};
      EXPECT_EQ(e.code(), "E-THETA-002");
      EXPECT_EQ(e.message(), std::string("FLINT ball ABI mismatch: ") + c.text);
    }
  }
  FakeLayout::reset();
}

// Records, when the thread ends, the clean-up state seen after the FLINT
// clean-up action (constructed before it, so destroyed after it).
struct StateAtExit {
  // Points into the test's own frame, which outlives the thread because the test joins it.
  flint::ThreadCleanupState* out;
  ~StateAtExit() { *out = flint::thread_cleanup_state(); }
};

// Uses a fresh thread because the state is per thread, and the test's main thread may already have
// made FLINT objects.
TEST(ThreadCleanup, RegisteredOnceByTheFirstFlintObjectAndRunAtThreadExit) {
  flint::ThreadCleanupState before{}, after_first{}, after_second{}, at_exit{};
  std::thread t([&] {
    // Thread-local objects are destroyed in reverse order of construction, so this declaration has
    // to run before the first Acb below.
    thread_local StateAtExit recorder{&at_exit};
    static_cast<void>(recorder);
    before = flint::thread_cleanup_state();
    { Acb z; }
    after_first = flint::thread_cleanup_state();
    { Arb x; }
    after_second = flint::thread_cleanup_state();
  });
  // The recorder writes at_exit while the thread ends, so the value may be read only after the
  // join.
  t.join();
  EXPECT_EQ(before, flint::ThreadCleanupState::kNotRegistered);
  EXPECT_EQ(after_first, flint::ThreadCleanupState::kRegistered);
  EXPECT_EQ(after_second, flint::ThreadCleanupState::kRegistered);
  EXPECT_EQ(at_exit, flint::ThreadCleanupState::kDone);
}

}  // namespace
}  // namespace tessaryn::acb::backend_test
