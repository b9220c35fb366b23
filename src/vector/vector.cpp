/*
 * Builds each operator as products, sums and powers in the pool and passes them through a
 * CheckedSimplifier, which hands back an expression even after a budget stop and only records the
 * stop. So S.stop() has to be read before a value leaves a function. Derivatives go through
 * partial, which has its own error path. Divergence and Laplacian share one pattern, a sum of
 * weighted derivatives divided by the Jacobian J, while vector_laplacian is composed from the
 * other public operators. The operators use a chart's scale factors without testing them;
 * from_embedding does that when it makes a chart.
 */
#include "vector/vector.h"

#include "diff/diff.h"
#include "kernel/walk.h"
#include "simplify/egraph/trig_rules.h"
#include "simplify/engine.h"
#include "vector/vector3.h"
#include "zero_test/zero_test.h"

namespace tessaryn::vector {

namespace {

// x · y, leaving out a factor that is the Integer 1; not simplified.
ExprId times(ExprId x, ExprId y, ExprPool& pool) {
  // With h = 1 and field component F, times(h, F) is F itself, so a Cartesian chart adds no
  // factors for the differentiator to work through.
  if (pool.is_integer_one(x)) return y;
  if (pool.is_integer_one(y)) return x;
  return pool.mul({x, y});
}

// x ÷ y as y^(−1)·x, or x when y is the Integer 1; not simplified.
ExprId over(ExprId x, ExprId y, ExprPool& pool) {
  if (pool.is_integer_one(y)) return x;
  return pool.mul({pool.pow(y, pool.integer_i32(-1)), x});
}

// The derivative of g by u as the differentiator gives it, not simplified here. A budget stop
// keeps its own kind, so a caller still finds it through budget_refusal(); every other failure is
// reduced to its message text.
std::expected<ExprId, VectorError> partial(ExprId g, ExprId u, ExprPool& pool) {
  auto d = diff_impl::diff(g, u, pool);
  if (!d) {
    if (const budget::BudgetError* stop = d.error().budget_refusal()) return std::unexpected(VectorError(*stop));
    return std::unexpected(VectorError::DiffFailed{d.error().message()});
  }
  return d->value;
}

// The value, or the first stop the checked simplifier met while making it.
template <class T>
std::expected<T, VectorError> or_stop(const rules::CheckedSimplifier& S, T value) {
  if (S.stop()) return std::unexpected(VectorError(*S.stop()));
  return value;
}

// For y = 1 this returns x as it stands, without a simplifier call, so x is then only as simple as
// the caller made it.
template <class Simplify>
ExprId quotient_with(ExprId x, ExprId y, ExprPool& pool, Simplify& S) {
  if (pool.is_integer_one(y)) return x;
  return S(over(x, y, pool));
}

// The simplifier comes from the caller, so several products share one stop record; the caller must
// test it afterwards.
template <class Simplify>
ExprId dot_with(const VecField& a, const VecField& b, ExprPool& pool, Simplify& S) {
  const auto terms = vector3::component_products(a, b, pool);
  return S(pool.add({terms[0], terms[1], terms[2]}));
}

template <class Simplify>
VecField sub_with(const VecField& a, const VecField& b, ExprPool& pool, Simplify& S) {
  VecField out;
  for (int i = 0; i < 3; ++i) out[i] = S(pool.add({a[i], build::neg(b[i], pool)}));
  return out;
}

}  // namespace

std::expected<ExprId, VectorError> quotient_simplified(ExprId x, ExprId y, ExprPool& pool) {
  rules::CheckedSimplifier S(pool);
  const ExprId r = quotient_with(x, y, pool, S);
  return or_stop(S, r);
}

std::expected<ExprId, VectorError> dot(const VecField& a, const VecField& b, ExprPool& pool) {
  rules::CheckedSimplifier S(pool);
  const ExprId r = dot_with(a, b, pool, S);
  return or_stop(S, r);
}

std::expected<ExprId, VectorError> norm_squared(const VecField& a, ExprPool& pool) { return dot(a, a, pool); }

std::expected<ExprId, VectorError> norm(const VecField& a, ExprPool& pool) {
  rules::CheckedSimplifier S(pool);
  const ExprId d = dot_with(a, a, pool, S);
  // Tested before the root is built, so that no square root is taken of a sum whose simplification
  // stopped.
  if (S.stop()) return std::unexpected(VectorError(*S.stop()));
  const ExprId r = S(pool.func("sqrt", {d}));
  return or_stop(S, r);
}

std::expected<VecField, VectorError> cross(const VecField& a, const VecField& b, ExprPool& pool) {
  rules::CheckedSimplifier S(pool);
  // comp(p, q, r, s) is p·q − r·s. For a = (1, 0, 0) and b = (0, 1, 0) the third component is 1·1
  // − 0·0 = 1, which gives (0, 0, 1).
  auto comp = [&](ExprId p, ExprId q, ExprId r, ExprId s) {
    return S(pool.add({pool.mul({p, q}), pool.mul({pool.integer_i32(-1), r, s})}));
  };
  const VecField r{comp(a[1], b[2], a[2], b[1]), comp(a[2], b[0], a[0], b[2]), comp(a[0], b[1], a[1], b[0])};
  return or_stop(S, r);
}

std::expected<VecField, VectorError> scale(ExprId s, const VecField& v, ExprPool& pool) {
  rules::CheckedSimplifier S(pool);
  const VecField r{S(pool.mul({s, v[0]})), S(pool.mul({s, v[1]})), S(pool.mul({s, v[2]}))};
  return or_stop(S, r);
}

std::expected<VecField, VectorError> sub(const VecField& a, const VecField& b, ExprPool& pool) {
  rules::CheckedSimplifier S(pool);
  const VecField r = sub_with(a, b, pool, S);
  return or_stop(S, r);
}

// Component i is (∂f/∂uᵢ)/hᵢ. With scale factors (1, ρ, 1) and f = φ the derivatives (0, 1, 0)
// become (0, 1/ρ, 0).
std::expected<VecField, VectorError> gradient(ExprId f, const Coordinates& chart, ExprPool& pool) {
  rules::CheckedSimplifier S(pool);
  VecField out;
  for (int i = 0; i < 3; ++i) {
    auto d = partial(f, chart.vars[i], pool);
    if (!d) return std::unexpected(d.error());
    out[i] = S(over(*d, chart.scale_factors[i], pool));
    if (S.stop()) return std::unexpected(VectorError(*S.stop()));
  }
  return out;
}

// Computes (1/J)·Σ ∂((J/hᵢ)·Fᵢ)/∂uᵢ. With scale factors (1, ρ, 1), J = ρ and F = (ρ, 0, 0), the
// only non-zero term is ∂(ρ·ρ)/∂ρ = 2ρ, and dividing by J gives 2.
std::expected<ExprId, VectorError> divergence(const VecField& F, const Coordinates& chart, ExprPool& pool) {
  const std::expected<ExprId, VectorError> jacobian = chart.jacobian(pool);
  if (!jacobian) return std::unexpected(jacobian.error());
  const ExprId J = *jacobian;
  rules::CheckedSimplifier S(pool);
  std::vector<ExprId> t;
  for (int i = 0; i < 3; ++i) {
    const ExprId c = quotient_with(J, chart.scale_factors[i], pool, S);
    if (S.stop()) return std::unexpected(VectorError(*S.stop()));
    // The weight J/hᵢ has to stand inside the derivative because it may depend on uᵢ; taken
    // outside, the example above would give 1 instead of 2.
    auto d = partial(times(c, F[i], pool), chart.vars[i], pool);
    if (!d) return std::unexpected(d.error());
    t.push_back(*d);
  }
  const ExprId r = S(over(pool.add(std::move(t)), J, pool));
  return or_stop(S, r);
}

std::expected<VecField, VectorError> curl(const VecField& F, const Coordinates& chart, ExprPool& pool) {
  rules::CheckedSimplifier S(pool);
  VecField out;
  const auto& h = chart.scale_factors;
  const auto& u = chart.vars;
  for (int d = 0; d < 3; ++d) {
    // (d, j, k) is a cyclic permutation of (0, 1, 2), for example d = 1 gives j = 2, k = 0.
    // Swapping j and k would flip the sign of the result.
    const int j = (d + 1) % 3, k = (d + 2) % 3;
    auto A = partial(times(h[k], F[k], pool), u[j], pool);
    if (!A) return std::unexpected(A.error());
    auto B = partial(times(h[j], F[j], pool), u[k], pool);
    if (!B) return std::unexpected(B.error());
    const ExprId D = pool.add({*A, build::neg(*B, pool)});
    // The denominator is simplified on its own first, so that over can drop it when it comes out
    // as the Integer 1.
    const ExprId H = S(times(h[j], h[k], pool));
    out[d] = S(over(D, H, pool));
    if (S.stop()) return std::unexpected(VectorError(*S.stop()));
  }
  return out;
}

// The divergence pattern applied to the gradient, whose own factor 1/hᵢ makes the weight J/hᵢ².
// With scale factors (1, ρ, 1) and f = ρ², the term is ∂(ρ·2ρ)/∂ρ = 4ρ, and dividing by J = ρ
// gives 4.
std::expected<ExprId, VectorError> laplacian(ExprId f, const Coordinates& chart, ExprPool& pool) {
  const std::expected<ExprId, VectorError> jacobian = chart.jacobian(pool);
  if (!jacobian) return std::unexpected(jacobian.error());
  const ExprId J = *jacobian;
  rules::CheckedSimplifier S(pool);
  std::vector<ExprId> t;
  for (int i = 0; i < 3; ++i) {
    auto g = partial(f, chart.vars[i], pool);
    if (!g) return std::unexpected(g.error());
    const ExprId h = chart.scale_factors[i];
    // The Integer 1 is made directly, so the shortcut in quotient_with applies without relying on
    // mul to fold 1·1.
    const ExprId s = pool.is_integer_one(h) ? pool.integer_i32(1) : pool.mul({h, h});
    const ExprId c = quotient_with(J, s, pool, S);
    if (S.stop()) return std::unexpected(VectorError(*S.stop()));
    auto d = partial(times(c, *g, pool), chart.vars[i], pool);
    if (!d) return std::unexpected(d.error());
    t.push_back(*d);
  }
  const ExprId r = S(over(pool.add(std::move(t)), J, pool));
  return or_stop(S, r);
}

std::expected<VecField, VectorError> vector_laplacian(const VecField& F, const Coordinates& chart, ExprPool& pool) {
  // Componentwise Laplacians are right only where the frame vectors are constant. For F = (1, 0,
  // 0) with scale factors (1, ρ, 1) they would give 0, while the identity below gives −1/ρ² in the
  // first component.
  if (chart.is_cartesian(pool)) {
    VecField out;
    for (int i = 0; i < 3; ++i) {
      auto l = laplacian(F[i], chart, pool);
      if (!l) return std::unexpected(l.error());
      out[i] = *l;
    }
    return out;
  }
  auto d = divergence(F, chart, pool);
  if (!d) return std::unexpected(d.error());
  auto g = gradient(*d, chart, pool);
  if (!g) return std::unexpected(g.error());
  auto c1 = curl(F, chart, pool);
  if (!c1) return std::unexpected(c1.error());
  auto c2 = curl(*c1, chart, pool);
  if (!c2) return std::unexpected(c2.error());
  rules::CheckedSimplifier S(pool);
  const VecField r = sub_with(*g, *c2, pool, S);
  return or_stop(S, r);
}

namespace {

// The zero test of an inner product of tangent vectors. The default
// simplification leaves Pythagorean sums such as a·b·cos²c + a·b·sin²c − a·b
// standing, so an undecided product is decided once more after the
// trigonometric simplifier; a decided verdict is kept as it is.
zero_test::CheckedVerdict tangent_zero_test(ExprPool& pool, ExprId p) {
  zero_test::CheckedVerdict verdict = zero_test::check_zero(pool, p);
  if (!verdict || *verdict != zero_test::ZeroVerdict::Undecided) return verdict;
  auto trig = rulesets::simplify_trig(p, pool);
  if (!trig) return std::unexpected(trig.error());
  return zero_test::check_zero(pool, trig->value);
}

}  // namespace

std::expected<Coordinates, VectorError> from_embedding(const VecField& coords, const VecField& embedding,
                                                       std::string label, ExprPool& pool) {
  // Tested before differentiating, since a repeated coordinate would give two equal tangent
  // vectors.
  if (auto ok = coordinates::check_symbols(coords[0], coords[1], coords[2], pool); !ok)
    return std::unexpected(ok.error());
  rules::CheckedSimplifier S(pool);
  std::array<VecField, 3> t;
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 3; ++c) {
      // t[i] is the tangent vector along coordinate i, and c runs over the Cartesian components.
      auto d = partial(embedding[c], coords[i], pool);
      if (!d) return std::unexpected(d.error());
      t[i][c] = S(*d);
      if (S.stop()) return std::unexpected(VectorError(*S.stop()));
    }
  const std::pair<int, int> pairs[] = {{0, 1}, {0, 2}, {1, 2}};
  for (auto [i, j] : pairs) {
    const ExprId p = dot_with(t[i], t[j], pool, S);
    if (S.stop()) return std::unexpected(VectorError(*S.stop()));
    const zero_test::CheckedVerdict verdict = tangent_zero_test(pool, p);
    if (!verdict) return std::unexpected(VectorError(verdict.error()));
    // Undecided is refused like NonZero, because orthogonality has to be proved. The error shows p
    // as the default simplifier left it.
    if (*verdict != zero_test::ZeroVerdict::Zero)
      return std::unexpected(
          VectorError::NotOrthogonal{static_cast<uint32_t>(i), static_cast<uint32_t>(j), to_plain_string(pool, p)});
  }
  Coordinates chart{std::move(label), coords, {}};
  for (int i = 0; i < 3; ++i) {
    const ExprId sq = dot_with(t[i], t[i], pool, S);
    if (S.stop()) return std::unexpected(VectorError(*S.stop()));
    const zero_test::CheckedVerdict verdict = tangent_zero_test(pool, sq);
    if (!verdict) return std::unexpected(VectorError(verdict.error()));
    // The verdict is about the square, which is zero exactly when h is. The root is made before
    // the verdict is read because the error below quotes it.
    const ExprId h = S(pool.func("sqrt", {sq}));
    if (S.stop()) return std::unexpected(VectorError(*S.stop()));
    // An undecided length is refused too, with the zero flag false; the flag is true only for a
    // proved zero.
    if (*verdict != zero_test::ZeroVerdict::NonZero)
      return std::unexpected(VectorError::DegenerateScaleFactor{
          static_cast<uint32_t>(i), *verdict == zero_test::ZeroVerdict::Zero, to_plain_string(pool, h)});
    chart.scale_factors[i] = h;
  }
  return chart;
}

}  // namespace tessaryn::vector
