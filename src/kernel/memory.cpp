#include "kernel/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace tessaryn {

void populate_for_write(void* p, std::size_t bytes) noexcept {
  if (p == nullptr || bytes < kPopulateMinBytes) return;
  static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto lo = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t begin = (lo + page - 1) & ~(page - 1);
  const std::uintptr_t end = (lo + bytes) & ~(page - 1);
  // The residency of the pages, a window at a time; each run of pages not
  // resident is populated with one call. Memory the allocator hands out
  // again is mostly resident, and then only the look-up is paid.
  constexpr std::size_t kWindow = 4096;
  std::array<unsigned char, kWindow> resident;
  for (std::uintptr_t at = begin; at < end;) {
    const std::size_t pages = std::min<std::size_t>(kWindow, (end - at) / page);
    if (mincore(reinterpret_cast<void*>(at), pages * page, resident.data()) != 0) return;
    std::size_t i = 0;
    while (i < pages) {
      if ((resident[i] & 1) != 0) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < pages && (resident[j] & 1) == 0) ++j;
      // A refusal (an old kernel) leaves the pages to be faulted in.
      if (madvise(reinterpret_cast<void*>(at + i * page), (j - i) * page, MADV_POPULATE_WRITE) != 0) return;
      i = j;
    }
    at += pages * page;
  }
}

}  // namespace tessaryn
