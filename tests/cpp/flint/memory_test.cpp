// FLINT's allocation functions: installed at start-up, their blocks released
// by flint_free, arb and antic allocating through them, and a failed
// allocation of FLINT, arb or antic thrown as std::bad_alloc under an
// address-space limit instead of aborting the process.
#include <gtest/gtest.h>

#include <antic/nf.h>
#include <antic/nf_elem.h>
#include <arb.h>
#include <arb_mat.h>
#include <flint/flint.h>
#include <flint/fmpq_poly.h>
#include <flint/fmpz_poly.h>
#include <flint/nmod_mat.h>
#include <flint/nmod_poly.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

#include "flint/memory.h"

namespace tessaryn::flint::memory_test {
namespace {

struct MemoryFunctions {
  void* (*alloc)(std::size_t) = nullptr;
  void* (*calloc)(std::size_t, std::size_t) = nullptr;
  void* (*realloc)(void*, std::size_t) = nullptr;
  void (*free)(void*) = nullptr;
};

MemoryFunctions current() {
  MemoryFunctions f;
  __flint_get_memory_functions(&f.alloc, &f.calloc, &f.realloc, &f.free);
  return f;
}

TEST(FlintMemory, InstalledAtStartUpOnce) {
  // install_layers (the test main's) installed them; asking again keeps them.
  const MemoryFunctions before = current();
  EXPECT_TRUE(ensure_memory_functions());
  const MemoryFunctions after = current();
  EXPECT_EQ(before.alloc, after.alloc);
  EXPECT_EQ(before.calloc, after.calloc);
  EXPECT_EQ(before.realloc, after.realloc);
  EXPECT_EQ(before.free, after.free);
}

TEST(FlintMemory, FlintFreeReleasesWhatTheFunctionsAllocate) {
  // Blocks above glibc's largest mmap threshold (32 MiB) are mapped on their
  // own, so the mapped total follows each allocation and release exactly.
  constexpr std::size_t kBig = std::size_t{64} << 20;
  const std::size_t base = mallinfo2().hblkhd;
  for (int round = 0; round < 4; ++round) {
    char* p = static_cast<char*>(flint_malloc(kBig));
    ASSERT_NE(p, nullptr);
    EXPECT_GE(mallinfo2().hblkhd, base + kBig);
    p[0] = 7;
    p[kBig - 1] = 9;
    p = static_cast<char*>(flint_realloc(p, 2 * kBig));
    EXPECT_GE(mallinfo2().hblkhd, base + 2 * kBig);
    EXPECT_EQ(p[0], 7);
    EXPECT_EQ(p[kBig - 1], 9);
    flint_free(p);
    EXPECT_EQ(mallinfo2().hblkhd, base) << "flint_free released the block";
    char* z = static_cast<char*>(flint_calloc(kBig / 8, 8));
    EXPECT_EQ(z[0] + z[kBig / 2] + z[kBig - 1], 0);
    flint_free(z);
    EXPECT_EQ(mallinfo2().hblkhd, base);
  }
  // Blocks of the C allocator (FLINT's own default functions) and of
  // flint_malloc are one kind: each side frees the other's.
  void* c = std::malloc(kBig);
  flint_free(c);
  void* f = flint_malloc(kBig);
  std::free(f);
  EXPECT_EQ(mallinfo2().hblkhd, base);
}

// Counts the calls of the installed functions and forwards to them.
MemoryFunctions g_saved;
long g_calls = 0;
void* counting_alloc(std::size_t n) { return ++g_calls, g_saved.alloc(n); }
void* counting_calloc(std::size_t n, std::size_t s) { return ++g_calls, g_saved.calloc(n, s); }
void* counting_realloc(void* p, std::size_t n) { return ++g_calls, g_saved.realloc(p, n); }
void counting_free(void* p) { g_saved.free(p); }

long calls_during(const std::function<void()>& work) {
  g_saved = current();
  g_calls = 0;
  __flint_set_memory_functions(&counting_alloc, &counting_calloc, &counting_realloc, &counting_free);
  work();
  __flint_set_memory_functions(g_saved.alloc, g_saved.calloc, g_saved.realloc, g_saved.free);
  return g_calls;
}

TEST(FlintMemory, ArbAndAnticAllocateThroughThem) {
  EXPECT_GT(calls_during([] {
              arb_t x;
              arb_init(x);
              arb_set_ui(x, 2);
              arb_sqrt(x, x, 100000);
              arb_clear(x);
            }),
            0);
  EXPECT_GT(calls_during([] {
              fmpq_poly_t p;
              fmpq_poly_init(p);
              fmpq_poly_set_coeff_si(p, 5, 1);
              fmpq_poly_set_coeff_si(p, 0, 2);
              nf_t K;
              nf_init(K, p);
              nf_elem_t e;
              nf_elem_init(e, K);
              nf_elem_gen(e, K);
              nf_elem_mul(e, e, e, K);
              nf_elem_clear(e, K);
              nf_clear(K);
              fmpq_poly_clear(p);
            }),
            0);
  EXPECT_TRUE(ensure_memory_functions()) << "the installed functions are back";
}

// The bytes mapped by the process now.
std::size_t mapped_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (f != nullptr) {
    if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Runs in the child process of the death test below and never returns.
[[noreturn]] void exhaust_then_exit() {
  const rlim_t limit = mapped_bytes() + (rlim_t{256} << 20);
  const rlimit lim{limit, limit};
  setrlimit(RLIMIT_AS, &lim);
  std::vector<std::function<void()>> calls = {
      [] {
        nmod_poly_t p, q, s;
        nmod_poly_init(p, 1000003);
        nmod_poly_init(q, 1000003);
        nmod_poly_init(s, 1000003);
        nmod_poly_set_coeff_ui(p, 30000000, 1);
        nmod_poly_set_coeff_ui(q, 30000000, 2);
        nmod_poly_mul(s, p, q);
      },
      [] {
        fmpz_poly_t z;
        fmpz_poly_init(z);
        fmpz_poly_fit_length(z, slong{1} << 28);
      },
      [] {
        nmod_mat_t m;
        nmod_mat_init(m, 20000, 20000, 7);
      },
      [] {
        arb_mat_t m;
        arb_mat_init(m, 20000, 20000);
      },
      [] {
        arb_t x;
        arb_init(x);
        arb_set_ui(x, 3);
        arb_sqrt(x, x, slong{1} << 33);
      },
      [] {
        fmpq_poly_t p;
        fmpq_poly_init(p);
        fmpq_poly_set_coeff_si(p, 20000000, 1);
        fmpq_poly_set_coeff_si(p, 0, 2);
        nf_t K;
        nf_init(K, p);
      },
  };
  int thrown = 0;
  for (const auto& call : calls) {
    try {
      call();
    } catch (const std::bad_alloc&) {
      ++thrown;
    }
  }
  // FLINT goes on working after the failures.
  fmpz_poly_t a, b, g;
  fmpz_poly_init(a);
  fmpz_poly_init(b);
  fmpz_poly_init(g);
  fmpz_poly_set_coeff_si(a, 2, 1);
  fmpz_poly_set_coeff_si(a, 0, -1);  // x^2 - 1
  fmpz_poly_set_coeff_si(b, 1, 1);
  fmpz_poly_set_coeff_si(b, 0, 1);  // x + 1
  fmpz_poly_gcd(g, a, b);
  const bool exact = fmpz_poly_equal(g, b) != 0;
  std::_Exit(thrown == static_cast<int>(calls.size()) && exact ? 0 : 10 + thrown);
}

// In a child process limited to 256 MiB more than it maps: each allocation
// far past the limit -- FLINT's own (a product of two nmod polynomials, an
// fmpz polynomial's coefficients, an nmod matrix), arb's (a matrix of balls,
// a mantissa of 2^33 bits) and antic's (a field of degree 2 * 10^7) --
// throws std::bad_alloc; the child then still computes exactly.
TEST(FlintMemoryDeathTest, AFailedAllocationIsBadAllocNeverAnAbort) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exhaust_then_exit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tessaryn::flint::memory_test
