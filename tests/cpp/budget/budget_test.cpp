// Budget frames, checks, admission and their refusal texts.
#include "budget/budget.h"
#include "budget/work_meter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using tessaryn::budget::Budget;
using tessaryn::budget::BudgetError;
namespace budget = tessaryn::budget;

namespace {

// All 64 bits set: the largest byte or term count a request can name, and as a byte limit one that
// no count can exceed.
constexpr std::uint64_t kU64Max = ~std::uint64_t{0};

// Leaves no frame and no cancel request behind, whatever a test did.
class BudgetTest : public ::testing::Test {
 protected:
  // Frames, the cancel flag and the refusal slot live outside the fixture object, so clearing them
  // before and after a test keeps the tests independent of their order.
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    while (budget::is_budget_active()) budget::pop_budget();
    // Popping frames does not lower the cancel flag: it belongs to no frame, and while raised it
    // makes check() refuse even on an empty stack.
    budget::clear_cancel();
    (void)budget::take_refusal();
  }
};

// The other limits keep their defaults, so a frame made here can refuse on steps without a byte or
// wall limit interfering.
Budget steps(std::uint64_t n) { return Budget{.max_steps = n}; }
Budget bytes(std::uint64_t n) { return Budget{.max_bytes = n}; }

// Expects a refusal and returns it by value, so a test can compare kind and payload together; a
// result that passed fails the test.
BudgetError error_of(const budget::CheckResult& r) {
  EXPECT_FALSE(r.has_value());
  return r.error();
}

TEST(BudgetErrorText, CodesAndMessages) {
  struct Row {
    BudgetError error;
    const char* code;
    const char* message;
  };
  // The order of the rows matters: the loop compares each row's position, from 0, with the numeric
  // value of its kind, so a new row must go where its enumerator stands.
  const Row rows[] = {
      {BudgetError::WallClock{1500ms, 2s}, "E-BUDGET-001",
       "budget exceeded: wall-clock limit 1.5s elapsed (2s elapsed)"},
      {BudgetError::Steps{3, 4}, "E-BUDGET-002",
       "budget exceeded: step limit 3 reached (4 steps taken)"},
      {BudgetError::Cancelled{}, "E-BUDGET-003", "budget: operation was cancelled"},
      {BudgetError::Memory{1000, 18446744073709551615ull}, "E-BUDGET-004",
       "budget exceeded: exact-arithmetic memory limit 1000 bytes reached "
       "(18446744073709551615 bytes held live)"},
      {BudgetError::AddressSpace{4096, 1024, 512}, "E-BUDGET-005",
       "budget exceeded: refusing before the process address-space limit (1024 of 4096 bytes "
       "mapped, reserve 512 bytes) — the allocation that would follow cannot fail safely, GMP "
       "and the glibc malloc allocator both abort"},
      {BudgetError::ResultTooLarge{268435457, 268435456}, "E-BUDGET-006",
       "refusing a result of about 268435457 bytes: it is larger than the 268435456-byte "
       "ceiling (physical memory, or the largest single integer computed here), and the "
       "allocation cannot fail safely — GMP and FLINT abort"},
  };
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(static_cast<int>(row.error.kind()), index++);
    EXPECT_EQ(row.error.code(), row.code);
    EXPECT_EQ(row.error.message(), row.message);
  }
}

// The text uses the largest of ns, µs, ms and s in which the value is at least 1, drops trailing
// zeros and never rounds: 999999ns stays 999.999µs and does not become 1ms. Seconds are the
// largest unit, so 61.25s is not split into minutes.
TEST(BudgetErrorText, DurationFormatting) {
  using std::chrono::nanoseconds;
  struct Row {
    nanoseconds d;
    const char* text;
  };
  const Row rows[] = {
      {0ns, "0ns"},
      {1ns, "1ns"},
      {999ns, "999ns"},
      {1000ns, "1µs"},
      {1500ns, "1.5µs"},
      {10us, "10µs"},
      {999999ns, "999.999µs"},
      {1ms, "1ms"},
      {1250us, "1.25ms"},
      {nanoseconds(1'000'001), "1.000001ms"},
      {250ms, "250ms"},
      {999999999ns, "999.999999ms"},
      {1s, "1s"},
      {1500ms, "1.5s"},
      {2s, "2s"},
      {nanoseconds(1'000'000'001), "1.000000001s"},
      {nanoseconds(61'250'000'000), "61.25s"},
      {std::chrono::seconds(3'153'600'000), "3153600000s"},
      {nanoseconds::max(), "9223372036.854775807s"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(budget::format_duration(row.d), row.text) << row.d.count() << "ns";
  }
}

TEST_F(BudgetTest, NoFrameEverythingPassesUnlessCancelled) {
  EXPECT_FALSE(budget::is_budget_active());
  EXPECT_FALSE(budget::current_frame());
  EXPECT_EQ(budget::budget_seed(), std::nullopt);
  EXPECT_EQ(budget::bytes_used(), 0u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(budget::check_wall());
    EXPECT_TRUE(budget::check());
  }
  // Without a frame the request still meets the machine-wide ceiling, so a small size is used; the
  // same holds for the growth below, which has a fixed bound of its own.
  EXPECT_TRUE(budget::check_alloc_bytes(1 << 20));
  EXPECT_TRUE(budget::check_growth(0, 1000));

  budget::request_cancel();
  EXPECT_TRUE(budget::is_cancelled());
  EXPECT_EQ(error_of(budget::check()), BudgetError(BudgetError::Cancelled{}));
  // A growth of one would pass on size, so this refusal shows that check_growth also looks at the
  // cancel flag.
  EXPECT_EQ(error_of(budget::check_growth(0, 1)), BudgetError(BudgetError::Cancelled{}));
  EXPECT_TRUE(budget::check_wall()) << "the tick ignores the cancel flag";
  budget::clear_cancel();
  EXPECT_FALSE(budget::is_cancelled());
  EXPECT_TRUE(budget::check());
}

TEST_F(BudgetTest, StepLimitRefusesAfterItIsUsedUp) {
  budget::push_budget(steps(3));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(budget::check_wall()) << i;
  // The step is counted before it is compared: three checks fit a limit of 3, and the fourth is
  // refused with a count of 4.
  EXPECT_EQ(error_of(budget::check_wall()), BudgetError(BudgetError::Steps{3, 4}));
  // Both kinds of check share one counter, and the refused check before this one was counted too,
  // hence 5.
  EXPECT_EQ(error_of(budget::check()), BudgetError(BudgetError::Steps{3, 5}));
  budget::pop_budget();

  // Zero is a real limit, not a way to say unlimited: the first check already takes one step too
  // many.
  budget::push_budget(steps(0));
  EXPECT_EQ(error_of(budget::check()), BudgetError(BudgetError::Steps{0, 1}));
}

TEST_F(BudgetTest, ChargedChecksCountTheirSteps) {
  budget::push_budget(steps(10));
  EXPECT_TRUE(budget::check_charging(7));
  EXPECT_TRUE(budget::check_charging(0)) << "0 counts as one step";
  EXPECT_EQ(budget::current_frame().steps_taken(), 8u);
  // The charge is added whole even when it is refused: 8 steps taken plus 5 gives the reported 13.
  EXPECT_EQ(error_of(budget::check_charging(5)), BudgetError(BudgetError::Steps{10, 13}));
  budget::pop_budget();
  // A huge charge saturates instead of wrapping around.
  budget::push_budget(steps(UINT64_MAX - 1));
  // Two steps are taken first so that the next charge would wrap round to 1 and pass. The limit is
  // one below the maximum because a count equal to its limit is still allowed, so a saturated
  // count must be able to exceed it.
  EXPECT_TRUE(budget::check_charging(2));
  EXPECT_EQ(error_of(budget::check_charging(UINT64_MAX)), BudgetError(BudgetError::Steps{UINT64_MAX - 1, UINT64_MAX}));
  budget::pop_budget();
}

TEST_F(BudgetTest, FrameWithoutStepLimitDoesNotCount) {
  budget::push_budget(Budget{.wall = 1h});
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(budget::check());
  // With no step limit the counter stays at 0, so steps_taken() cannot serve as a general count of
  // checks.
  EXPECT_EQ(budget::current_frame().steps_taken(), 0u);
}

TEST_F(BudgetTest, WallLimit) {
  budget::push_budget(Budget{.wall = 0ns});
  BudgetError e = error_of(budget::check_wall());
  ASSERT_EQ(e.kind(), BudgetError::Kind::WallClock);
  EXPECT_EQ(e.get_if<BudgetError::WallClock>()->limit, 0ns);
  // The elapsed time differs from run to run, so only the text before it is compared.
  EXPECT_TRUE(e.message().starts_with("budget exceeded: wall-clock limit 0ns elapsed ("));
  budget::pop_budget();

  // A negative limit counts as zero.
  budget::push_budget(Budget{.wall = -5s});
  // The clamp happens when the frame is made: the frame itself reports 0ns, not the negative value
  // it was given.
  EXPECT_EQ(budget::current_frame().wall(), 0ns);
  EXPECT_FALSE(budget::check());
  budget::pop_budget();

  // The wall is tested before steps are counted.
  budget::push_budget(Budget{.max_steps = 100, .wall = 20ms});
  EXPECT_TRUE(budget::check_wall());
  // Sleeping 10ms longer than the limit makes the next check certain to find the wall passed.
  std::this_thread::sleep_for(30ms);
  e = error_of(budget::check_wall());
  ASSERT_EQ(e.kind(), BudgetError::Kind::WallClock);
  EXPECT_EQ(e.get_if<BudgetError::WallClock>()->limit, 20ms);
  EXPECT_GE(e.get_if<BudgetError::WallClock>()->elapsed, 20ms);
  // Only the first check was counted; the second returned at the wall before reaching the counter.
  EXPECT_EQ(budget::current_frame().steps_taken(), 1u);
  budget::pop_budget();

  // An enormous limit neither overflows nor fires.
  budget::push_budget(Budget{.wall = std::chrono::nanoseconds::max()});
  // Adding this limit to a start time would overflow a signed 64-bit nanosecond count and could
  // look like a deadline long past.
  EXPECT_TRUE(budget::check());
}

TEST_F(BudgetTest, NestedFramesOnlyInnermostCounts) {
  budget::push_budget(Budget{.max_steps = 100, .seed = 7});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(budget::check_wall());
  // This reference is kept across the push and pop of an inner frame and must go on naming the
  // same outer frame.
  budget::FrameRef outer = budget::current_frame();

  budget::push_budget(Budget{.max_steps = 3});
  EXPECT_EQ(budget::budget_seed(), std::nullopt) << "outer frames are not searched";
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(budget::check_wall());
  EXPECT_EQ(error_of(budget::check_wall()), BudgetError(BudgetError::Steps{3, 4}));
  // The inner frame took four steps, the last one refused, and none of them reached the outer
  // count.
  EXPECT_EQ(outer.steps_taken(), 3u);

  budget::pop_budget();
  EXPECT_EQ(budget::current_frame(), outer);
  EXPECT_EQ(budget::budget_seed(), 7u);
  EXPECT_TRUE(budget::check_wall());
  // Counting resumes where the outer frame left off: 3 steps before the inner frame, 1 after it.
  EXPECT_EQ(outer.steps_taken(), 4u);

  budget::pop_budget();
  EXPECT_FALSE(budget::is_budget_active());
  budget::pop_budget();  // empty stack: nothing happens
  EXPECT_FALSE(budget::is_budget_active());
  EXPECT_TRUE(budget::check());
}

TEST_F(BudgetTest, AllocBytesAgainstCeilingAndFrame) {
  budget::ResultCap cap = budget::result_cap();
  ASSERT_TRUE(cap.enabled) << "Linux reports physical pages and page size";
  EXPECT_GT(cap.ceiling, 0u);
  // The ceiling is inclusive, and no frame is active here, so it applies to requests made outside
  // a budget as well.
  EXPECT_TRUE(budget::check_alloc_bytes(cap.ceiling));
  EXPECT_EQ(error_of(budget::check_alloc_bytes(cap.ceiling + 1)),
            BudgetError(BudgetError::ResultTooLarge{cap.ceiling + 1, cap.ceiling}));

  budget::push_budget(bytes(1 << 20));
  // Read after the push because usage is measured from the frame's own baseline; taking it off the
  // request makes the total land exactly on the limit.
  std::uint64_t used = budget::bytes_used();
  EXPECT_TRUE(budget::check_alloc_bytes((1 << 20) - used));
  // The refusal reports bytes held plus bytes asked for, so `used` cancels out and the total is
  // the limit plus one.
  EXPECT_EQ(error_of(budget::check_alloc_bytes((1 << 20) - used + 1)),
            BudgetError(BudgetError::Memory{1 << 20, (1 << 20) + 1}));
}

TEST_F(BudgetTest, BitAlloc) {
  const std::uint64_t two31 = std::uint64_t{1} << 31;
  // One value may have at most 2^31 bits, which is 268435456 bytes. One bit more rounds up to
  // 268435457 bytes and is refused whatever the count, even 0 in the next case.
  EXPECT_EQ(error_of(budget::check_bit_alloc(two31 + 1, 1)),
            BudgetError(BudgetError::ResultTooLarge{268435457, 268435456}));
  EXPECT_EQ(error_of(budget::check_bit_alloc(two31 + 1, 0)),
            BudgetError(BudgetError::ResultTooLarge{268435457, 268435456}));
  EXPECT_TRUE(budget::check_bit_alloc(two31, 1));
  // The byte count saturates and then meets the single-result ceiling.
  budget::ResultCap cap = budget::result_cap();
  // Each value passes on its own with 2^28 bytes, but 2^40 of them need 2^68 bytes, which does not
  // fit in 64 bits.
  EXPECT_EQ(error_of(budget::check_bit_alloc(two31, std::uint64_t{1} << 40)),
            BudgetError(BudgetError::ResultTooLarge{kU64Max, cap.ceiling}));

  budget::push_budget(bytes(1000));
  std::uint64_t used = budget::bytes_used();
  // Keeps the subtractions below from wrapping and leaves room for the request that should pass.
  ASSERT_LT(used, 100u);
  // 8001 bits round up to 1001 bytes; a count of 0 counts one value.
  EXPECT_EQ(error_of(budget::check_bit_alloc(8001, 0)),
            BudgetError(BudgetError::Memory{1000, used + 1001}));
  // Eight bits are one byte per value, so the total is exactly 1000. In the next case a single bit
  // still costs a whole byte, and one more value gives 1001.
  EXPECT_TRUE(budget::check_bit_alloc(8, 1000 - used));
  EXPECT_EQ(error_of(budget::check_bit_alloc(1, 1001 - used)),
            BudgetError(BudgetError::Memory{1000, 1001}));
}

TEST_F(BudgetTest, AdmitTerms) {
  EXPECT_TRUE(budget::admit_terms(0));
  // 67108864 terms, or 2^26, is the largest count admitted even with no frame.
  EXPECT_TRUE(budget::admit_terms(67108864));
  EXPECT_FALSE(budget::admit_terms(67108865));
  EXPECT_FALSE(budget::admit_terms(kU64Max));

  budget::push_budget(bytes(0));
  EXPECT_TRUE(budget::admit_terms(65535)) << "small results never look at the frame";
  EXPECT_FALSE(budget::admit_terms(65536));
  budget::pop_budget();

  // A limit is fixed when its frame is pushed, so this roomy frame only measures `used`; the exact
  // limits are then built from it in new frames.
  budget::push_budget(bytes(8 * 65536 + 8 + 4096));
  std::uint64_t used = budget::bytes_used();
  ASSERT_LE(used, 4096u);
  budget::pop_budget();
  // 65536 terms are charged 8 bytes each plus 8, or 524296 bytes. With `used` added this limit
  // fits exactly, and the frame below, one byte smaller, must refuse.
  budget::push_budget(bytes(8 * 65536 + 8 + used));
  EXPECT_TRUE(budget::admit_terms(65536));
  budget::pop_budget();
  budget::push_budget(bytes(8 * 65536 + 7 + used));
  EXPECT_FALSE(budget::admit_terms(65536));
}

// The checked admission answers the admission, false for a size no budget
// admits (nothing recorded), and the frame's byte limit as a recorded
// Memory stop.
TEST_F(BudgetTest, AdmitTermsOrStopTellsTheByteLimitFromTheSize) {
  using Admission = std::expected<bool, BudgetError>;
  EXPECT_EQ(budget::admit_terms_or_stop(67108864), Admission(true));
  EXPECT_EQ(budget::admit_terms_or_stop(67108865), Admission(false));
  EXPECT_FALSE(budget::stopped());
  budget::push_budget(bytes(0));
  EXPECT_EQ(budget::admit_terms_or_stop(65535), Admission(true));
  // The size is tested before the frame: even under a zero byte limit an impossible count answers
  // false and not a Memory stop.
  EXPECT_EQ(budget::admit_terms_or_stop(kU64Max), Admission(false));
  EXPECT_FALSE(budget::stopped());
  const std::uint64_t used = budget::bytes_used();
  const auto refused = budget::admit_terms_or_stop(65536);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), BudgetError(BudgetError::Memory{0, 8 * 65536 + 8 + used}));
  EXPECT_EQ(budget::take_refusal(), std::optional<BudgetError>(refused.error()));
}

TEST_F(BudgetTest, Growth) {
  EXPECT_TRUE(budget::check_growth(0, 67108863));
  // The reported amount is the growth plus one: 67108864 more gives 67108865, just over the fixed
  // limit that holds without a frame. For the largest growth below, the extra one saturates.
  EXPECT_EQ(error_of(budget::check_growth(0, 67108864)),
            BudgetError(BudgetError::Steps{67108864, 67108865}));
  EXPECT_TRUE(budget::check_growth(50, 10)) << "no growth needed";
  EXPECT_EQ(error_of(budget::check_growth(0, kU64Max)),
            BudgetError(BudgetError::Steps{67108864, kU64Max}));

  budget::push_budget(steps(5));
  EXPECT_EQ(error_of(budget::check_growth(10, 20)), BudgetError(BudgetError::Steps{5, 11}));
  // 14 - 10 + 1 = 5 meets the limit of 5. The growth is compared by itself and not added to the
  // steps taken, so the earlier check does not make this one fail.
  EXPECT_TRUE(budget::check_growth(10, 14));
  EXPECT_EQ(budget::current_frame().steps_taken(), 2u) << "each growth check ticks";
  budget::pop_budget();

  budget::push_budget(Budget{.wall = 0ns});
  EXPECT_EQ(error_of(budget::check_growth(0, 1)).kind(), BudgetError::Kind::WallClock);
}

TEST_F(BudgetTest, RefusalSlotIsPerThread) {
  EXPECT_EQ(budget::take_refusal(), std::nullopt);
  budget::refusal_slot() = BudgetError(BudgetError::Steps{1, 2});
  bool other_empty = false;
  // The join comes before the flag is read, so the other thread's write is visible and cannot race
  // with the test.
  std::thread([&] { other_empty = !budget::refusal_slot().has_value(); }).join();
  EXPECT_TRUE(other_empty);
  EXPECT_EQ(budget::take_refusal(), BudgetError(BudgetError::Steps{1, 2}));
  EXPECT_EQ(budget::take_refusal(), std::nullopt);
  EXPECT_FALSE(budget::refusal_slot().has_value());
}

// poll() answers the refusal as a value and records it, so that code without
// an error channel stops too; a refusal already pending wins over a new check,
// so an enclosing loop reports the first stop of the computation.
TEST_F(BudgetTest, PollAnswersAndRecordsTheFirstRefusal) {
  EXPECT_TRUE(budget::poll().has_value());
  EXPECT_FALSE(budget::stopped());

  budget::push_budget(steps(2));
  EXPECT_TRUE(budget::poll(1).has_value());
  // One step is already taken, so a charge of 5 makes 6 against the limit of 2.
  const budget::CheckResult r = budget::poll(5);
  EXPECT_EQ(error_of(r).kind(), BudgetError::Kind::Steps);
  ASSERT_TRUE(budget::stopped());
  EXPECT_EQ(*budget::refusal_slot(), r.error());
  budget::pop_budget();

  // No frame any more, so a fresh check would pass: the pending stop is
  // still what poll() answers, under both forms.
  budget::request_cancel();
  // The raised cancel flag would make a fresh check answer Cancelled, so getting the old Steps
  // error back proves that the pending refusal was used.
  EXPECT_EQ(error_of(budget::poll()), r.error());
  EXPECT_EQ(error_of(budget::poll(3)), r.error());
  EXPECT_EQ(budget::take_refusal(), r.error());
  // Taking the refusal emptied the slot, so this poll runs a real check and meets the cancel flag.
  EXPECT_EQ(error_of(budget::poll()).kind(), BudgetError::Kind::Cancelled);
}

// A work meter polls only once kPollWork units have gathered, charging one
// step per kPollWork units and keeping the remainder; poll(work) answers the
// refusal as a value (recorded, the first one winning, as budget::poll), and
// add(work) answers the same verdict as a bool.
TEST_F(BudgetTest, WorkMeterPollsByWorkAndAnswersTheRefusal) {
  using budget::kPollWork;
  budget::push_budget(steps(3));
  budget::WorkMeter meter;
  // Three full units of kPollWork use up the whole limit of 3 steps, and the 5 left over stay in
  // the meter.
  EXPECT_TRUE(meter.poll(3 * kPollWork + 5).has_value());
  EXPECT_EQ(budget::current_frame().steps_taken(), 3u);
  EXPECT_EQ(meter.pending, 5u);
  // Below the threshold nothing is checked, so nothing is charged.
  EXPECT_TRUE(meter.poll(kPollWork - 6).has_value());
  EXPECT_EQ(budget::current_frame().steps_taken(), 3u);
  // The meter holds 5 + (kPollWork - 6) = kPollWork - 1, so a single unit reaches the threshold
  // and charges the fourth step.
  const budget::CheckResult r = meter.poll(1);
  EXPECT_EQ(error_of(r), BudgetError(BudgetError::Steps{3, 4}));
  ASSERT_TRUE(budget::stopped());
  EXPECT_EQ(*budget::refusal_slot(), r.error());
  budget::pop_budget();

  // The pending stop is what both forms answer at the next threshold, even
  // when a new check would refuse differently; below it they pass.
  budget::request_cancel();
  budget::WorkMeter below;
  EXPECT_TRUE(below.poll(kPollWork - 1).has_value());
  budget::WorkMeter other;
  EXPECT_TRUE(other.add(kPollWork - 1));
  EXPECT_EQ(error_of(other.poll(1)), r.error());
  // A full kPollWork reaches the threshold by itself, whatever remainder the meter holds, so this
  // call is sure to poll.
  EXPECT_FALSE(other.add(kPollWork));
  EXPECT_EQ(budget::take_refusal(), r.error());
  // Without a pending stop, the cancel is the refusal, and it is recorded.
  EXPECT_FALSE(other.add(kPollWork));
  EXPECT_EQ(budget::take_refusal(), BudgetError(BudgetError::Cancelled{}));
  EXPECT_EQ(error_of(other.poll(kPollWork)).kind(), BudgetError::Kind::Cancelled);
  // The slot was emptied just before, so this shows that the value form of the meter records its
  // refusal as well as returning it.
  EXPECT_TRUE(budget::stopped());
}

TEST(BudgetMarker, Recognition) {
  struct Row {
    std::string_view text;
    bool marked;
  };
  // The marker must be complete, in lower case and at the very start of the text; whatever follows
  // it is ignored.
  const Row rows[] = {
      {"[[budget]]", true},
      {"[[budget]][E-BUDGET-002] budget exceeded: step limit 1 reached (2 steps taken)", true},
      {"[[budget]]anything", true},
      {"[[budget]", false},
      {"", false},
      {" [[budget]]", false},
      {"[[BUDGET]][E-BUDGET-001]", false},
  };
  for (const Row& row : rows) EXPECT_EQ(budget::is_budget_marker(row.text), row.marked) << row.text;
}

TEST_F(BudgetTest, AddressSpaceRecordIsNeverARefusal) {
  budget::AddressSpaceLimit a = budget::address_space_limit();
  budget::AddressSpaceLimit b = budget::address_space_limit();
  EXPECT_EQ(a.finite, b.finite);
  EXPECT_EQ(a.limit, b.limit);
  // The loop makes exactly as many checks as there are steps, and the byte limit cannot be
  // exceeded, so a refusal here could not come from the frame's own limits.
  budget::push_budget(Budget{.max_steps = 1000, .max_bytes = kU64Max});
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(budget::check()) << i;
}

}  // namespace
