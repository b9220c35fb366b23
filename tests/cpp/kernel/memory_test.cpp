#include "kernel/memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace tessaryn {
namespace {

// Populating leaves every byte as it was: the written bytes of a buffer
// that is partly resident, and the zeros of fresh pages, including the
// partial pages at both ends of an unaligned range.
TEST(PopulateForWrite, KeepsContents) {
  constexpr std::size_t kBytes = std::size_t{4} << 20;
  void* region = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(region, MAP_FAILED);
  auto* bytes = static_cast<unsigned char*>(region);
  // Every other 64 KiB written, the rest never touched.
  for (std::size_t at = 0; at < kBytes; at += std::size_t{128} << 10) {
    for (std::size_t i = 0; i < (std::size_t{64} << 10); ++i) bytes[at + i] = static_cast<unsigned char>((at + i) * 7 + 1);
  }
  populate_for_write(bytes + 3, kBytes - 100);
  for (std::size_t at = 0; at < kBytes; ++at) {
    const bool written = (at / (std::size_t{64} << 10)) % 2 == 0;
    const unsigned char want = written ? static_cast<unsigned char>(at * 7 + 1) : 0;
    ASSERT_EQ(bytes[at], want) << "byte " << at;
  }
  munmap(region, kBytes);
}

// Small ranges, a null pointer and an empty range are left alone.
TEST(PopulateForWrite, SmallAndEmptyRanges) {
  std::vector<unsigned char> small(1000, 5);
  populate_for_write(small.data(), small.size());
  populate_for_write(nullptr, std::size_t{1} << 20);
  populate_for_write(small.data(), 0);
  for (unsigned char c : small) ASSERT_EQ(c, 5);
}

TEST(PopulateForWrite, PopulatedVectorHoldsItsValues) {
  const std::vector<uint32_t> zeros = populated_vector<uint32_t>(100000);
  ASSERT_EQ(zeros.size(), 100000u);
  for (uint32_t v : zeros) ASSERT_EQ(v, 0u);
  const std::vector<char> marks = populated_vector<char>(300000, 'x');
  ASSERT_EQ(marks.size(), 300000u);
  for (char c : marks) ASSERT_EQ(c, 'x');
  EXPECT_TRUE(populated_vector<int>(0).empty());
}

}  // namespace
}  // namespace tessaryn
