// Riemann–Roch spaces L(D) = {f : div f + D ≥ 0} ∪ {0} on the imaginary
// model: the ansatz (A + B·y)/h with h read off the positive part of D,
// degree bounds from the multiplicity at infinity, one linear condition per
// required order of vanishing at a finite place from local expansions, an
// exact nullspace, and the dimension checked against Riemann–Roch.
#pragma once

#include <cstdint>
#include <vector>

#include "funcfield/divisor_record.h"
#include "funcfield/element.h"
#include "funcfield/field.h"

namespace tessaryn::funcfield {

// The most unknowns, equations and the largest deg h of one system.
inline constexpr int64_t kMaxRiemannRochUnknowns = 4096;
inline constexpr int64_t kMaxRiemannRochEquations = 4096;
inline constexpr int64_t kMaxRiemannRochDenominator = 4096;

struct RiemannRochSpace {
  Divisor divisor;
  std::vector<FunctionFieldElement> basis;
  std::size_t dimension() const { return basis.size(); }
};

}  // namespace tessaryn::funcfield
