// The FLINT object inside a FlintPoly. Includes FLINT: .cpp files only.
#pragma once

#include <flint/fmpz_poly.h>

#include "flint/poly.h"

namespace tessaryn::flint {

inline fmpz_poly_struct* raw(FlintPoly& p) noexcept { return static_cast<fmpz_poly_struct*>(p.raw()); }
inline const fmpz_poly_struct* raw(const FlintPoly& p) noexcept {
  return static_cast<const fmpz_poly_struct*>(p.raw());
}

}  // namespace tessaryn::flint
