// Counting of the bytes GMP holds live, and the byte limit of a frame.
#include <gmp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "budget/budget.h"

namespace budget = tessaryn::budget;
using tessaryn::budget::Budget;
using tessaryn::budget::BudgetError;

namespace {

// A big integer that holds about `bits` bits of limbs while it lives.
struct BigInt {
  explicit BigInt(unsigned long bits) {
    mpz_init(z);
    mpz_setbit(z, bits);
  }
  ~BigInt() { mpz_clear(z); }
  BigInt(const BigInt&) = delete;
  BigInt& operator=(const BigInt&) = delete;
  mpz_t z;
};

class AccountingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(budget::ensure_gmp_accounting()); }
  void TearDown() override {
    while (budget::is_budget_active()) budget::pop_budget();
  }
};

TEST_F(AccountingTest, AllocationsAndFreesMoveTheLiveCount) {
  EXPECT_TRUE(budget::ensure_gmp_accounting()) << "installing twice is harmless";
  const std::uint64_t before = budget::gmp_live_bytes();
  {
    BigInt a(8 * 1'000'000);  // 1 MB of limbs
    const std::uint64_t held = budget::gmp_live_bytes();
    EXPECT_GE(held, before + 1'000'000);
    EXPECT_LT(held, before + 1'100'000);
    // Growing through realloc: the old size leaves the count, the new one enters.
    mpz_setbit(a.z, 8 * 3'000'000);
    EXPECT_GE(budget::gmp_live_bytes(), before + 3'000'000);
    EXPECT_LT(budget::gmp_live_bytes(), before + 3'100'000);
    // Temporaries of arithmetic are freed again.
    BigInt b(8 * 200'000);
    mpz_mul(b.z, b.z, b.z);
    mpz_ui_pow_ui(b.z, 3, 100'000);
  }
  EXPECT_EQ(budget::gmp_live_bytes(), before);
}

TEST_F(AccountingTest, BytesUsedCountsFromTheBaselineAndNeverGoesNegative) {
  auto big = std::make_unique<BigInt>(8 * 2'000'000);
  budget::push_budget(Budget{});
  EXPECT_EQ(budget::current_frame().gmp_baseline(), budget::gmp_live_bytes());
  EXPECT_EQ(budget::bytes_used(), 0u);
  {
    BigInt c(8 * 500'000);
    EXPECT_GE(budget::bytes_used(), 500'000u);
    EXPECT_LT(budget::bytes_used(), 600'000u);
  }
  big.reset();  // the live count drops below the frame's baseline
  EXPECT_LT(budget::gmp_live_bytes(), budget::current_frame().gmp_baseline());
  EXPECT_EQ(budget::bytes_used(), 0u);
  EXPECT_TRUE(budget::check());
}

TEST_F(AccountingTest, CheckRefusesWhenTheFrameHoldsTooMuch) {
  budget::push_budget(Budget{.max_bytes = 100'000});
  EXPECT_TRUE(budget::check());
  BigInt a(8 * 200'000);
  std::uint64_t used = budget::bytes_used();
  ASSERT_GT(used, 100'000u);
  EXPECT_EQ(budget::check().error(), BudgetError(BudgetError::Memory{100'000, used}));
  EXPECT_TRUE(budget::check_wall()) << "the tick does not look at memory";
  // Admission counts the bytes already held plus the request.
  EXPECT_EQ(budget::check_alloc_bytes(1).error(), BudgetError(BudgetError::Memory{100'000, used + 1}));
}

TEST_F(AccountingTest, CountingIsSafeFromManyThreads) {
  const std::uint64_t before = budget::gmp_live_bytes();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        BigInt a(1000 + 97 * (i % 50));
        mpz_mul(a.z, a.z, a.z);
        mpz_add_ui(a.z, a.z, 1);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(budget::gmp_live_bytes(), before);
}

// Small allocations are gathered per thread; what a thread still holds when
// it ends reaches the count, and frees on another thread take it back out.
TEST_F(AccountingTest, SmallAllocationsOfEndedThreadsAreCounted) {
  const std::uint64_t before = budget::gmp_live_bytes();
  mpz_t kept[8];
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&kept, t] {
      mpz_init(kept[t]);
      mpz_setbit(kept[t], 8 * 1000);  // ~1 KB: far below a thread's batch
    });
  }
  for (auto& th : threads) th.join();
  const std::uint64_t held = budget::gmp_live_bytes();
  EXPECT_GE(held, before + 8 * 1000);
  EXPECT_LT(held, before + 8 * 1200);
  for (auto& z : kept) mpz_clear(z);
  EXPECT_EQ(budget::gmp_live_bytes(), before);
}

// Each thread keeps small blocks GMP frees and hands them out again: small
// numbers made and dropped in a loop, numbers made on one thread and freed
// on another (their blocks join the freeing thread's store), kept blocks
// grown by realloc; every value stays right and the count comes back to
// where it was, with the threads running and after they end.
TEST_F(AccountingTest, KeptSmallBlocksServeNumbersOnAllThreads) {
  const std::uint64_t before = budget::gmp_live_bytes();
  constexpr int kThreads = 6;
  constexpr int kEach = 3000;
  std::vector<std::vector<mpz_t>> made(kThreads);
  for (auto& v : made) v = std::vector<mpz_t>(kEach);
  std::vector<int> bad(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Sizes of one to eight limbs, then grown past the kept sizes.
        mpz_t a;
        mpz_init_set_ui(a, static_cast<unsigned long>(i + 1));
        mpz_mul_2exp(a, a, static_cast<mp_bitcnt_t>(64 * (i % 8)));
        mpz_t b;
        mpz_init_set(b, a);
        mpz_add(b, b, a);
        if (mpz_cmp(b, a) <= 0 || mpz_scan1(b, 0) != mpz_scan1(a, 0) + 1) ++bad[t];
        mpz_mul_2exp(b, b, 64 * 40);  // realloc of a block that may be a kept one
        mpz_tdiv_q_2exp(b, b, 64 * 40 + 1);
        if (mpz_cmp(b, a) != 0) ++bad[t];
        mpz_clear(b);
        mpz_clear(a);
        mpz_init_set_ui(made[t][i], static_cast<unsigned long>(t * kEach + i));
        mpz_mul_2exp(made[t][i], made[t][i], static_cast<mp_bitcnt_t>(64 * (i % 5)));
      }
    });
  }
  for (auto& th : threads) th.join();
  // Freed on other threads than the ones that made them.
  threads.clear();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const int from = (t + 1) % kThreads;
      for (int i = 0; i < kEach; ++i) {
        mpz_tdiv_q_2exp(made[from][i], made[from][i], static_cast<mp_bitcnt_t>(64 * (i % 5)));
        if (mpz_cmp_ui(made[from][i], static_cast<unsigned long>(from * kEach + i)) != 0) ++bad[t];
        mpz_clear(made[from][i]);
      }
      // Kept blocks from other threads serve this thread's numbers.
      for (int i = 0; i < 500; ++i) {
        mpz_t z;
        mpz_init_set_ui(z, 7);
        mpz_mul_2exp(z, z, static_cast<mp_bitcnt_t>(64 * (i % 8)));
        mpz_tdiv_q_2exp(z, z, static_cast<mp_bitcnt_t>(64 * (i % 8)));
        if (mpz_cmp_ui(z, 7) != 0) ++bad[t];
        mpz_clear(z);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
  EXPECT_EQ(budget::gmp_live_bytes(), before);
}

// The cases below need a process in which the counting functions are not yet
// installed; a death test in the "threadsafe" style re-executes the binary
// for just that test, so it starts fresh.
class FreshProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FreshProcessTest, FreeingOlderMemorySaturatesAtZero) {
  EXPECT_EXIT(
      {
        mpz_t early;
        mpz_init(early);
        mpz_setbit(early, 8 * 1'000'000);  // allocated before counting starts
        if (budget::gmp_live_bytes() != 0) _exit(2);
        if (!budget::ensure_gmp_accounting()) _exit(3);
        mpz_t small;
        mpz_init_set_ui(small, 1);
        mpz_setbit(small, 8 * 1000);
        mpz_clear(early);  // more bytes than the counter holds
        if (budget::gmp_live_bytes() != 0) _exit(4);
        mpz_clear(small);
        _exit(budget::gmp_live_bytes() == 0 ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(FreshProcessTest, ByteLimitInstallsAccounting) {
  EXPECT_EXIT(
      {
        budget::push_budget(Budget{.max_steps = 10});  // no byte limit: nothing installed
        {
          BigInt a(8 * 10'000);
          if (budget::gmp_live_bytes() != 0) _exit(2);
        }
        budget::push_budget(Budget{.max_bytes = 1'000});
        BigInt a(8 * 10'000);
        if (budget::gmp_live_bytes() < 10'000) _exit(3);
        auto r = budget::check();
        _exit(!r && r.error().kind() == BudgetError::Kind::Memory ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(FreshProcessTest, FiniteAddressSpaceLimitIsRecordedNotEnforced) {
  EXPECT_EXIT(
      {
        struct rlimit rl {};
        getrlimit(RLIMIT_AS, &rl);
        const rlim_t want = rlim_t{1} << 44;  // far above anything this test maps
        if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < want) _exit(0);
        rl.rlim_cur = want;
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(2);
        budget::push_budget(Budget{.max_steps = 100});
        for (int i = 0; i < 100; ++i) {
          if (!budget::check()) _exit(3);
        }
        budget::AddressSpaceLimit a = budget::address_space_limit();
        _exit(a.finite && a.limit == want ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

// Under a finite address-space limit a large request that cannot fit beside
// what is mapped is refused by admission, and an allocation GMP attempts
// anyway fails as std::bad_alloc instead of aborting the process.
TEST_F(FreshProcessTest, AddressSpaceLimitRefusesAndGmpFailuresThrow) {
  EXPECT_EXIT(
      {
        if (!budget::ensure_gmp_accounting()) _exit(2);
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
          if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
          std::fclose(f);
        }
        if (pages <= 0) _exit(0);  // nothing to measure the mapping with
        const rlim_t mapped = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        struct rlimit rl {};
        getrlimit(RLIMIT_AS, &rl);
        const rlim_t want = mapped + (rlim_t{1} << 30);
        if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < want) _exit(0);
        rl.rlim_cur = want;
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
        // Admission: 4 GiB do not fit, 1 MiB does.
        auto big = budget::check_alloc_bytes(uint64_t{4} << 30);
        if (big || big.error().kind() != BudgetError::Kind::AddressSpace) _exit(4);
        const auto* as = big.error().get_if<BudgetError::AddressSpace>();
        if (as == nullptr || as->limit != want || as->mapped == 0 || as->reserve < budget::kAddressSpaceReserve) _exit(5);
        if (big.error().code() != "E-BUDGET-005") _exit(6);
        if (!budget::check_alloc_bytes(uint64_t{1} << 20)) _exit(7);
        // GMP growing one number to 8 GiB: the allocation fails and throws.
        mpz_t z;
        mpz_init(z);
        try {
          mpz_setbit(z, mp_bitcnt_t{1} << 36);
        } catch (const std::bad_alloc&) {
          // The number is untouched and still usable.
          mpz_set_ui(z, 5);
          mpz_mul_ui(z, z, 7);
          _exit(mpz_cmp_ui(z, 35) == 0 ? 0 : 8);
        }
        _exit(9);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
