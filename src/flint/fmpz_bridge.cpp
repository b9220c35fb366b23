#include "flint/fmpz_bridge.h"

namespace tessaryn::flint {

std::string to_decimal_string(const fmpz_t f) {
  char* text = fmpz_get_str(nullptr, 10, f);
  if (text == nullptr) return "<err>";
  std::string out(text);
  flint_free(text);
  return out;
}

}  // namespace tessaryn::flint
