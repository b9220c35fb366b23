// The number-field area of the module: the classes NumberField and
// NumberFieldElement, the conversion of NumberFieldError, and the wrapping
// of core fields and elements that other areas (character tables) hand out.
#pragma once

#include "lib/ref.h"
#include "lib/types.h"
#include "nfield/field.h"

namespace tessaryn::lib {

using PyNumberField = Instance<numfield::NumberField>;
using PyNumberFieldElement = Instance<numfield::NumberFieldElement>;
extern ClassSpec kNumberFieldClass;
extern ClassSpec kNumberFieldElementClass;


// A new NumberField object sharing the core field / a new element object.
PyObject* wrap_number_field(numfield::NumberField field);
PyObject* wrap_number_field_element(numfield::NumberFieldElement element);

}  // namespace tessaryn::lib
