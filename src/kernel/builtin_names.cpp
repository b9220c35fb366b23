/*
 * Holds the reserved function names with their argument ranges and tells which range belongs to a
 * given string. One literal list feeds all the tables, computed at compile time: it is sorted into
 * kTable, then kSlotsTable indexes kTable by hash and kNames copies out its names. builtin_arity
 * hashes a name, follows kSlotsTable to an entry of kTable and compares the name there, while
 * builtin_names hands out kNames.
 */
#include "kernel/builtin_names.h"

#include <algorithm>
#include <array>

namespace tessaryn::primitive {
namespace {

struct Entry {
  std::string_view name;
  uint32_t min;
  uint32_t max;
};

// Sorted by name in byte order, so that a repeated name would stand next
// to itself (checked below).
constexpr auto kTable = [] {
  // The size must follow the list: an entry too few would leave one with an empty name in the
  // table.
  std::array<Entry, 51> t{{
      {"ln", 1, 1},        {"re", 1, 1},         {"im", 1, 1},         {"Ei", 1, 1},
      {"li", 1, 1},        {"Si", 1, 1},         {"Ci", 1, 1},         {"sin", 1, 1},
      {"cos", 1, 1},       {"tan", 1, 1},        {"exp", 1, 1},        {"log", 1, 1},
      {"abs", 1, 1},       {"arg", 1, 1},        {"erf", 1, 1},        {"Shi", 1, 1},
      {"Chi", 1, 1},       {"sinh", 1, 1},       {"cosh", 1, 1},       {"tanh", 1, 1},
      {"asin", 1, 1},      {"acos", 1, 1},       {"atan", 1, 1},       {"sqrt", 1, 1},
      {"sign", 1, 1},      {"ceil", 1, 1},       {"erfc", 1, 1},       {"asinh", 1, 1},
      {"acosh", 1, 1},     {"atanh", 1, 1},      {"floor", 1, 1},      {"round", 1, 1},
      {"gamma", 1, 1},     {"dilog", 1, 1},      {"digamma", 1, 1},    {"trigamma", 1, 1},
      {"fresnels", 1, 1},  {"fresnelc", 1, 1},   {"heaviside", 1, 1},  {"conjugate", 1, 1},
      {"lambert_w", 1, 1}, {"bessel_j0", 1, 1},  {"bessel_j1", 1, 1},  {"EllipticK", 1, 1},
      {"diracdelta", 1, 1},
      {"min", 2, kUnboundedArity}, {"max", 2, kUnboundedArity},
      {"atan2", 2, 2},     {"EllipticE", 1, 2},  {"EllipticF", 2, 2},  {"EllipticPi", 3, 3},
  }};
  std::sort(t.begin(), t.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return t;
}();

static_assert(std::adjacent_find(kTable.begin(), kTable.end(),
                                 [](const Entry& a, const Entry& b) { return a.name == b.name; }) ==
                  kTable.end(),
              "reserved names must be distinct");

// The look-up runs for every function node a rule or the differentiator
// meets, so it is a hash table built at compile time: FNV-1a of the bytes,
// linear probing in 128 slots (at most 51 used), slot value index + 1.
constexpr std::size_t kSlots = 128;
static_assert(kTable.size() < kSlots, "a look-up must meet an empty slot");

constexpr uint32_t name_hash(std::string_view name) noexcept {
  uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

constexpr auto kSlotsTable = [] {
  std::array<uint8_t, kSlots> slots{};
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    std::size_t s = name_hash(kTable[i].name) % kSlots;
    while (slots[s] != 0) s = (s + 1) % kSlots;
    // Zero marks an empty slot, so the entry at index 0 is stored as 1 and the look-up subtracts 1
    // again.
    slots[s] = static_cast<uint8_t>(i + 1);
  }
  return slots;
}();

constexpr auto kNames = [] {
  std::array<std::string_view, kTable.size()> names{};
  for (std::size_t i = 0; i < kTable.size(); ++i) names[i] = kTable[i].name;
  return names;
}();

}  // namespace

std::span<const std::string_view> builtin_names() noexcept { return kNames; }

BuiltinArity builtin_arity(std::string_view name) noexcept {
  // Probes in the same way as the builder above, so a name displaced by a collision is still
  // found. Equal hashes do not prove equal names, hence the comparison; the first empty slot
  // proves that the name is unknown.
  for (std::size_t s = name_hash(name) % kSlots;; s = (s + 1) % kSlots) {
    const uint8_t at = kSlotsTable[s];
    if (at == 0) return {};
    const Entry& e = kTable[at - 1];
    if (e.name == name) return {true, e.min, e.max};
  }
}

}  // namespace tessaryn::primitive
