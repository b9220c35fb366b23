// The fixed order of the module's 464 public names.
#pragma once

#include <cstdint>
#include <span>

namespace tessaryn::lib {

enum class EntryKind : uint8_t { kFunction, kClass, kException, kInt, kBool };

// The algebra areas whose registrations add names at fixed points of the order.
enum class Area : uint8_t {
  none,  // added by the module builder itself
  group,
  character,
  coding,
  ffield,
  fpgroup,
  lattice,
  matgroup,
  funcfield,
  stabilizer,
  numfield,
  theta,
};
inline constexpr int kAreaCount = 12;

struct OrderEntry {
  const char* name;
  EntryKind kind;
  Area area;
  int64_t value;  // constants
};

std::span<const OrderEntry> module_order() noexcept;

}  // namespace tessaryn::lib
