// The Fourier transform by table, unitary ordinary-frequency convention:
// F(ξ) = ∫ f(x)·e^(−2πiξx) dx, and the inverse F⁻¹{g}(x) = F{g}(−x).
//
// Recognised: constants (c·δ(ξ)), sums, constant factors, Gaussians
// e^(A₂x² + A₁x + A₀), two-sided exponentials e^(−a|x|), one-sided
// exponentials θ(x)·e^(−ax), Lorentzians 2a/(a² + 4π²x²), δ(x − a), and
// modulations e^(2πibx) alone or times a transformable factor. An entry
// whose integral converges only for a positive rate refuses a rate that
// is a non-positive number or known to be negative, and records the
// hypothesis "rate > 0" for a symbolic rate it cannot decide. The
// recursion serves depths 0 to 32; the work polls the budget, and a
// refusal is answered as FourierError's Stopped kind carrying it.
#pragma once

#include <expected>

#include "kernel/pool.h"
#include "transform/mod.h"

namespace tessaryn::transform {

// F{f}(ξ), with the hypotheses it holds under.
std::expected<Transformed, FourierError> fourier_transform(ExprId f, ExprId x, ExprId xi, ExprPool& pool);
// F⁻¹{g}(x), with the hypotheses it holds under.
std::expected<Transformed, FourierError> inverse_fourier_transform(ExprId g, ExprId xi, ExprId x, ExprPool& pool);

}  // namespace tessaryn::transform
