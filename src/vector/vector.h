// The folder src/vector holds orthogonal coordinate charts (`Coordinates`, `VectorError`), charts
// from an embedding, vector calculus in physical components: gradient, divergence, curl, both
// Laplacians, dot and cross products, norms; the component products of three-vectors and the
// unit-scale-factor test.
//
// Vector calculus in orthogonal charts: fields are triples of expressions in
// physical components (the chart's orthonormal, right-handed frame); the
// operators apply the formulas of orthogonal curvilinear coordinates with
// symbolic derivatives, and every result is simplified. The formulas hold
// only for orthogonal charts: the standard ones, and charts derived from an
// embedding after their orthogonality and non-degeneracy are proved.
#pragma once

#include <array>
#include <expected>
#include <string>

#include "kernel/pool.h"
#include "vector/coordinates.h"

namespace tessaryn::vector {

using VecField = std::array<ExprId, 3>;

// The products, norms and differences, each component simplified; a budget
// stop of the simplifier is the error, VectorError's stop kind carrying the
// refusal (the first one met).
std::expected<ExprId, VectorError> dot(const VecField& a, const VecField& b, ExprPool& pool);
std::expected<ExprId, VectorError> norm_squared(const VecField& a, ExprPool& pool);
std::expected<ExprId, VectorError> norm(const VecField& a, ExprPool& pool);
std::expected<VecField, VectorError> cross(const VecField& a, const VecField& b, ExprPool& pool);
std::expected<VecField, VectorError> scale(ExprId s, const VecField& v, ExprPool& pool);
std::expected<VecField, VectorError> sub(const VecField& a, const VecField& b, ExprPool& pool);
// x when y is the Integer 1, else simplify(y^(−1)·x).
std::expected<ExprId, VectorError> quotient_simplified(ExprId x, ExprId y, ExprPool& pool);

std::expected<VecField, VectorError> gradient(ExprId f, const Coordinates& chart, ExprPool& pool);
std::expected<ExprId, VectorError> divergence(const VecField& F, const Coordinates& chart, ExprPool& pool);
std::expected<VecField, VectorError> curl(const VecField& F, const Coordinates& chart, ExprPool& pool);
std::expected<ExprId, VectorError> laplacian(ExprId f, const Coordinates& chart, ExprPool& pool);
// Componentwise scalar Laplacians in a Cartesian chart; ∇(∇·F) − ∇×(∇×F)
// in every other chart.
std::expected<VecField, VectorError> vector_laplacian(const VecField& F, const Coordinates& chart, ExprPool& pool);

// The chart of the Cartesian embedding (x(u), y(u), z(u)) of the coordinates
// u: tangent vectors proved pairwise orthogonal and of non-zero length by the
// zero test, hᵢ = sqrt(tᵢ·tᵢ) simplified.
std::expected<Coordinates, VectorError> from_embedding(const VecField& coords, const VecField& embedding,
                                                       std::string label, ExprPool& pool);

}  // namespace tessaryn::vector
