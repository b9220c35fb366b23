// The finite-field area of the module: FiniteField, GfMatrix, GfRref, the
// forms in which field elements cross the boundary, and the raise path of
// FiniteFieldError. Other areas that take fields, elements or matrices from
// Python use these conversions.
#pragma once

#include <optional>

#include "ffield/field.h"
#include "ffield/matrix.h"
#include "lib/ref.h"
#include "lib/types.h"

namespace tessaryn::lib {

using PyFiniteField = Instance<ffield::FiniteField>;
using PyGfMatrix = Instance<ffield::GfMatrix>;
extern ClassSpec kFiniteFieldClass;
extern ClassSpec kGfMatrixClass;

// A Python value as an element of the field: an int in the signed 128-bit
// range reduced mod p (Euclidean), or a sequence (not a str) of such ints as
// coordinates over GF(p), ascending (more than k of them: E-GFQ-005).
// OverflowError for a larger int, TypeError for anything else.
std::optional<ffield::GfElement> element_from_py(const ffield::FiniteField& field, PyObject* value);
// An int in 0..p-1 over a prime field; a list of exactly k ints otherwise.
PyObject* element_to_py(const ffield::FiniteField& field, const ffield::GfElement& e);

PyObject* wrap_finite_field(ffield::FiniteField f);
PyObject* wrap_gf_matrix(ffield::GfMatrix m);

}  // namespace tessaryn::lib
