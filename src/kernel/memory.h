// Populating fresh memory before it is written.
//
// The first write to a page that the process has not touched yet takes a
// page fault. Where faults are costly (a virtual machine whose faults trap
// to the hypervisor takes some ten microseconds for each), asking the kernel
// to populate a whole range in one call costs a small part of that. Large
// buffers that are about to be written from end to end are populated first.
#pragma once

#include <cstddef>
#include <vector>

namespace tessaryn {

// Buffers below this many bytes are not worth a system call.
inline constexpr std::size_t kPopulateMinBytes = std::size_t{64} << 10;

// Populates for writing the pages of [p, p + bytes) that are not resident
// yet, without changing any contents (the whole pages inside the range
// only: the partial pages at its ends may be shared with other data).
// Does nothing for fewer than kPopulateMinBytes bytes, or where the system
// cannot.
void populate_for_write(void* p, std::size_t bytes) noexcept;

// A vector of n value-initialised elements, or of n copies of `value`, its
// storage populated before they are written.
template <class T, class... Value>
std::vector<T> populated_vector(std::size_t n, const Value&... value) {
  static_assert(sizeof...(Value) <= 1);
  std::vector<T> v;
  v.reserve(n);
  populate_for_write(v.data(), n * sizeof(T));
  v.resize(n, value...);
  return v;
}

}  // namespace tessaryn
