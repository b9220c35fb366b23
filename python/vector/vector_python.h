// Shared pieces of the vector-calculus bindings: the Coordinates class, its
// value.
#pragma once

#include "lib/registry.h"
#include "vector/coordinates.h"

namespace tessaryn::lib {

struct CoordinatesValue : PoolHold {
  vector::Coordinates chart;
  CoordinatesValue(PyObject* pool_object, vector::Coordinates c) noexcept
      : PoolHold(pool_object), chart(std::move(c)) {}
};
using PyCoordinates = Instance<CoordinatesValue>;
extern ClassSpec kCoordinatesClass;

// The items of a sequence argument (not a str) as a tuple; TypeError naming
// `name` otherwise.
std::optional<Ref> vector_sequence_argument(PyObject* obj, const char* name);
std::span<PyObject* const> tuple_span(const Ref& t);
// The label of a chart made by Coordinates.from_embedding without one.
inline constexpr const char* default_coordinates_label() { return "custom"; }

}  // namespace tessaryn::lib
