/*
 * Converts a word count to bytes for the budget's verdict; allocating stays with the caller.
 */
#include "group/group_error.h"

#include <limits>

#include "error_catalog/error_catalog.h"

namespace tessaryn::group {

std::optional<GroupError> admit_words(uint64_t count) {
  // Unsaturated, 2^61 words would wrap to 0 bytes and be checked as an empty request.
  const uint64_t bytes = count > std::numeric_limits<uint64_t>::max() / 8 ? std::numeric_limits<uint64_t>::max()
                                                                          : count * 8;
  if (auto r = budget::check_alloc_bytes(bytes); !r) return GroupError(r.error());
  return std::nullopt;
}

}  // namespace tessaryn::group
