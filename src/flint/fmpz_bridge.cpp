#include "flint/fmpz_bridge.h"

namespace tessaryn::flint {

std::string to_decimal_string(const fmpz_t f) {
  char* text = fmpz_get_str(nullptr, 10, f);
  if (text == nullptr) return "<err>";
  std::string out(text);
  flint_free(text);
  return out;
}

// Delegating to the default constructor makes the object complete before
// the first append, so a failed allocation still clears what was appended.
ScopedFmpzFactor::ScopedFmpzFactor(std::span<const std::pair<Integer, uint64_t>> powers) : ScopedFmpzFactor() {
  ScopedFmpz p;
  for (const auto& [prime, e] : powers) {
    set_fmpz(p.get(), prime);
    _fmpz_factor_append(f_, p.get(), static_cast<ulong>(e));
  }
}

}  // namespace tessaryn::flint
