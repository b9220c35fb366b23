/*
 * Implements quaternion algebra on symbolic components, and conversions to and from axis-angle
 * form and 3×3 rotation matrices. The symbolic methods build raw pool expressions and pass them
 * through one CheckedSimplifier, whose recorded stop is turned into the error value before a
 * result leaves. Wherever a length is divided by, a zero test comes first and must prove it
 * non-zero. The way back from a matrix is numeric instead: it evaluates the entries to doubles,
 * checks them, recovers the components and rebuilds the matrix to compare.
 */
#include "matrix/quaternion.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/panic.h"
#include "eval/tree_f64.h"
#include "kernel/display.h"
#include "kernel/walk.h"
#include "simplify/engine.h"
#include "zero_test/zero_test.h"

namespace tessaryn {

namespace {

ExprId square(ExprPool& pool, ExprId c) { return pool.pow(c, pool.integer_i32(2)); }

// The dot product of two 3-vectors, simplified.
template <class Simplify>
ExprId dot(ExprPool& pool, Simplify& S, const Quaternion::Vec3& a, const Quaternion::Vec3& b) {
  return S(pool.add({pool.mul({a[0], b[0]}), pool.mul({a[1], b[1]}), pool.mul({a[2], b[2]})}));
}

template <class Simplify>
Quaternion::Vec3 scale_vec(ExprPool& pool, Simplify& S, ExprId s, const Quaternion::Vec3& v) {
  return {S(pool.mul({s, v[0]})), S(pool.mul({s, v[1]})), S(pool.mul({s, v[2]}))};
}

// Braced initializers are evaluated left to right, so the components reach the simplifier in the
// order w, x, y, z.
template <class Simplify>
Quaternion simplify_each(Simplify& S, const Quaternion& q) {
  return {S(q.w), S(q.x), S(q.y), S(q.z)};
}

template <class Simplify>
Quaternion scale_with(const Quaternion& q, ExprId s, ExprPool& pool, Simplify& S) {
  return simplify_each(S, {pool.mul({s, q.w}), pool.mul({s, q.x}), pool.mul({s, q.y}), pool.mul({s, q.z})});
}

// The Hamilton product, in which the order of the factors matters: i times j gives z = a.x b.y =
// 1, while j times i gives z = -a.y b.x = -1.
template <class Simplify>
Quaternion mul_with(const Quaternion& a, const Quaternion& b, ExprPool& pool, Simplify& S) {
  const ExprId m1 = pool.integer_i32(-1);
  const ExprId w = pool.add({pool.mul({a.w, b.w}), pool.mul({m1, a.x, b.x}), pool.mul({m1, a.y, b.y}),
                             pool.mul({m1, a.z, b.z})});
  const ExprId x =
      pool.add({pool.mul({a.w, b.x}), pool.mul({a.x, b.w}), pool.mul({a.y, b.z}), pool.mul({m1, a.z, b.y})});
  const ExprId y =
      pool.add({pool.mul({a.w, b.y}), pool.mul({m1, a.x, b.z}), pool.mul({a.y, b.w}), pool.mul({a.z, b.x})});
  const ExprId z =
      pool.add({pool.mul({a.w, b.z}), pool.mul({a.x, b.y}), pool.mul({m1, a.y, b.x}), pool.mul({a.z, b.w})});
  return simplify_each(S, {w, x, y, z});
}

// The scalar part is handed back as given, without simplification; only the three negated parts
// pass through S.
template <class Simplify>
Quaternion conjugate_with(const Quaternion& q, ExprPool& pool, Simplify& S) {
  return {q.w, S(build::neg(q.x, pool)), S(build::neg(q.y, pool)), S(build::neg(q.z, pool))};
}

// Plain squares are summed, not squared absolute values, so with complex components the sum can
// vanish for a quaternion that is not zero: 1 + i^2 = 0.
template <class Simplify>
ExprId norm_squared_with(const Quaternion& q, ExprPool& pool, Simplify& S) {
  return S(pool.add({square(pool, q.w), square(pool, q.x), square(pool, q.y), square(pool, q.z)}));
}

// The value, or the first stop the checked simplifier met while making it.
template <class T>
std::expected<T, QuaternionError> or_stop(const rules::CheckedSimplifier& S, T value) {
  // The stop is looked at after the value was made, so a value formed after or during a stop is
  // discarded here.
  if (S.stop()) return std::unexpected(QuaternionError(*S.stop()));
  return value;
}

// |q|^2 once the zero test proves it non-zero, simplified through S.
std::expected<ExprId, QuaternionError> nonzero_norm_squared(const Quaternion& q, ExprPool& pool,
                                                            rules::CheckedSimplifier& S);

// The flag tells a length proved zero (true) from one that the test could not decide (false).
QuaternionError zero_norm(const ExprPool& pool, ExprId n, zero_test::ZeroVerdict verdict) {
  return QuaternionError::ZeroNorm{to_plain_string(pool, n), verdict == zero_test::ZeroVerdict::Zero};
}

}  // namespace

Quaternion Quaternion::identity(ExprPool& pool) {
  const ExprId zero = pool.integer_i32(0);
  return {pool.integer_i32(1), zero, zero, zero};
}

std::expected<Quaternion, QuaternionError> Quaternion::add(const Quaternion& a, const Quaternion& b, ExprPool& pool) {
  return simplify({pool.add({a.w, b.w}), pool.add({a.x, b.x}), pool.add({a.y, b.y}), pool.add({a.z, b.z})}, pool);
}

std::expected<Quaternion, QuaternionError> Quaternion::scale(const Quaternion& q, ExprId s, ExprPool& pool) {
  rules::CheckedSimplifier S(pool);
  const Quaternion r = scale_with(q, s, pool, S);
  return or_stop(S, r);
}

// Works as a + (-1) b in two steps, each with a simplifier of its own; a stop while negating b
// returns before the addition starts.
std::expected<Quaternion, QuaternionError> Quaternion::sub(const Quaternion& a, const Quaternion& b, ExprPool& pool) {
  auto minus_b = scale(b, pool.integer_i32(-1), pool);
  if (!minus_b) return minus_b;
  return add(a, *minus_b, pool);
}

std::expected<Quaternion, QuaternionError> Quaternion::mul(const Quaternion& a, const Quaternion& b, ExprPool& pool) {
  rules::CheckedSimplifier S(pool);
  const Quaternion r = mul_with(a, b, pool, S);
  return or_stop(S, r);
}

std::expected<Quaternion, QuaternionError> Quaternion::conjugate(const Quaternion& q, ExprPool& pool) {
  rules::CheckedSimplifier S(pool);
  const Quaternion r = conjugate_with(q, pool, S);
  return or_stop(S, r);
}

std::expected<ExprId, QuaternionError> Quaternion::norm_squared(const Quaternion& q, ExprPool& pool) {
  rules::CheckedSimplifier S(pool);
  const ExprId r = norm_squared_with(q, pool, S);
  return or_stop(S, r);
}

std::expected<ExprId, QuaternionError> Quaternion::norm(const Quaternion& q, ExprPool& pool) {
  rules::CheckedSimplifier S(pool);
  const ExprId n = norm_squared_with(q, pool, S);
  // Checked before the root is built, so that no sqrt is formed from the outcome of a stopped
  // simplification.
  if (S.stop()) return std::unexpected(QuaternionError(*S.stop()));
  const ExprId r = S(pool.func("sqrt", {n}));
  return or_stop(S, r);
}

std::expected<Quaternion, QuaternionError> Quaternion::simplify(const Quaternion& q, ExprPool& pool) {
  rules::CheckedSimplifier S(pool);
  const Quaternion r = simplify_each(S, q);
  return or_stop(S, r);
}

namespace {

// Stops can come from two places, the simplifier and the zero test, and both are reported as
// errors. Anything short of a proof of NonZero is refused, so an undecided length fails like a
// zero one. The caller goes on using the same S, and must check it again after its own work.
std::expected<ExprId, QuaternionError> nonzero_norm_squared(const Quaternion& q, ExprPool& pool,
                                                            rules::CheckedSimplifier& S) {
  const ExprId n = norm_squared_with(q, pool, S);
  if (S.stop()) return std::unexpected(QuaternionError(*S.stop()));
  const zero_test::CheckedVerdict verdict = zero_test::check_zero(pool, n);
  if (!verdict) return std::unexpected(QuaternionError(verdict.error()));
  if (*verdict != zero_test::ZeroVerdict::NonZero) return std::unexpected(zero_norm(pool, n, *verdict));
  return n;
}

}  // namespace

std::expected<ExprId, QuaternionError> Quaternion::checked_norm_squared(const Quaternion& q, ExprPool& pool) {
  rules::CheckedSimplifier S(pool);
  return nonzero_norm_squared(q, pool, S);
}

// The inverse is the conjugate divided by |q|^2. For q = 2i the squared length is 4 and the
// conjugate -2i, which gives -i/2; the product with q is then 1.
std::expected<Quaternion, QuaternionError> Quaternion::inverse(const Quaternion& q, ExprPool& pool) {
  rules::CheckedSimplifier S(pool);
  auto n = nonzero_norm_squared(q, pool, S);
  if (!n) return std::unexpected(n.error());
  const Quaternion r = scale_with(conjugate_with(q, pool, S), pool.pow(*n, pool.integer_i32(-1)), pool, S);
  return or_stop(S, r);
}

// Divides by the root of the proved non-zero |q|^2: for 3 + 4j that is sqrt(25) = 5, giving 3/5 +
// (4/5)j.
std::expected<Quaternion, QuaternionError> Quaternion::normalize(const Quaternion& q, ExprPool& pool) {
  rules::CheckedSimplifier S(pool);
  auto n = nonzero_norm_squared(q, pool, S);
  if (!n) return std::unexpected(n.error());
  const ExprId root = S(pool.func("sqrt", {*n}));
  const Quaternion r = scale_with(q, build::recip(root, pool), pool, S);
  return or_stop(S, r);
}

// Forms q v q^-1 with v as a quaternion of zero scalar part. Since the true inverse is used and
// not the conjugate, q need not have unit length: a scale factor cancels. With q = k and v = (1,
// 0, 0), k i = j and j (-k) = -i, so the result is (-1, 0, 0), a half turn about z.
std::expected<Quaternion::Vec3, QuaternionError> Quaternion::rotate(const Quaternion& q, const Vec3& v,
                                                                     ExprPool& pool) {
  auto inv = inverse(q, pool);
  if (!inv) return std::unexpected(inv.error());
  rules::CheckedSimplifier S(pool);
  const Quaternion pure{pool.integer_i32(0), v[0], v[1], v[2]};
  const Quaternion r = mul_with(mul_with(q, pure, pool, S), *inv, pool, S);
  // The scalar part of the product is mathematically zero, so only the vector part is returned.
  return or_stop(S, Vec3{r.x, r.y, r.z});
}

// Only the vector part is tested and normalized; q need not be a unit, because atan2 depends on
// the ratio of |v| to w alone. For 1 + k, |v| = 1 and w = 1 give the angle 2 atan2(1, 1) = pi/2
// about (0, 0, 1).
std::expected<std::pair<Quaternion::Vec3, ExprId>, QuaternionError> Quaternion::to_axis_angle(const Quaternion& q,
                                                                                              ExprPool& pool) {
  rules::CheckedSimplifier S(pool);
  const Vec3 v{q.x, q.y, q.z};
  const ExprId d = dot(pool, S, v, v);
  if (S.stop()) return std::unexpected(QuaternionError(*S.stop()));
  const zero_test::CheckedVerdict verdict = zero_test::check_zero(pool, d);
  if (!verdict) return std::unexpected(QuaternionError(verdict.error()));
  // Without a vector part there is no axis to divide out. An undecided test ends here too, as does
  // the zero quaternion.
  if (*verdict != zero_test::ZeroVerdict::NonZero)
    return std::unexpected(QuaternionError::IdentityRotation{
        fmt::format("{} + {}i + {}j + {}k", to_plain_string(pool, q.w), to_plain_string(pool, q.x),
                    to_plain_string(pool, q.y), to_plain_string(pool, q.z))});
  const ExprId n = S(pool.func("sqrt", {d}));
  const Vec3 axis = scale_vec(pool, S, build::recip(n, pool), v);
  const ExprId angle = S(pool.mul({pool.integer_i32(2), pool.func("atan2", {n, q.w})}));
  return or_stop(S, std::pair{axis, angle});
}

// The axis may have any length proved non-zero. For axis (0, 0, 2) and angle pi, d = 4 scales the
// axis to (0, 0, 1), and the half angle pi/2 gives cos = 0 and sin = 1, hence the quaternion k.
std::expected<Quaternion, QuaternionError> Quaternion::from_axis_angle(const Vec3& axis, ExprId angle,
                                                                        ExprPool& pool) {
  rules::CheckedSimplifier S(pool);
  const ExprId d = dot(pool, S, axis, axis);
  if (S.stop()) return std::unexpected(QuaternionError(*S.stop()));
  const zero_test::CheckedVerdict verdict = zero_test::check_zero(pool, d);
  if (!verdict) return std::unexpected(QuaternionError(verdict.error()));
  if (*verdict != zero_test::ZeroVerdict::NonZero) return std::unexpected(zero_norm(pool, d, *verdict));
  // An axis whose simplified squared length is exactly the integer 1 is used as it stands, which
  // spares the root and three products.
  const Vec3 u = pool.is_integer_one(d) ? axis : scale_vec(pool, S, build::recip(S(pool.func("sqrt", {d})), pool), axis);
  const ExprId h = pool.mul({pool.rational_i32(1, 2), angle});
  const ExprId c = S(pool.func("cos", {h}));
  const ExprId s = S(pool.func("sin", {h}));
  const Quaternion r{c, S(pool.mul({s, u[0]})), S(pool.mul({s, u[1]})), S(pool.mul({s, u[2]}))};
  return or_stop(S, r);
}

// Every entry is divided by |q|^2, so q and any non-zero multiple of it give the same matrix. For
// 1 + k the squared length is 2, and the first row becomes (0, -2/2, 0), that of a quarter turn
// about z.
std::expected<Matrix, QuaternionError> Quaternion::to_rotation_matrix(const Quaternion& q, ExprPool& pool) {
  rules::CheckedSimplifier S(pool);
  auto n = nonzero_norm_squared(q, pool, S);
  if (!n) return std::unexpected(n.error());
  const ExprId inv = pool.pow(*n, pool.integer_i32(-1));
  const ExprId two = pool.integer_i32(2);
  const ExprId m1 = pool.integer_i32(-1);
  auto sq = [&](ExprId c) { return square(pool, c); };
  auto nsq = [&](ExprId c) { return pool.mul({m1, square(pool, c)}); };
  auto twice = [&](ExprId a, ExprId b) { return pool.mul({two, a, b}); };
  auto ntwice = [&](ExprId a, ExprId b) { return pool.mul({m1, two, a, b}); };
  const ExprId w = q.w, x = q.x, y = q.y, z = q.z;
  // The nine numerators in row-major order; the off-diagonal pairs differ only in the sign of the
  // term with w.
  const ExprId raw[9] = {
      pool.add({sq(w), sq(x), nsq(y), nsq(z)}), pool.add({twice(x, y), ntwice(w, z)}),
      pool.add({twice(x, z), twice(w, y)}),     pool.add({twice(x, y), twice(w, z)}),
      pool.add({sq(w), nsq(x), sq(y), nsq(z)}), pool.add({twice(y, z), ntwice(w, x)}),
      pool.add({twice(x, z), ntwice(w, y)}),    pool.add({twice(y, z), twice(w, x)}),
      pool.add({sq(w), nsq(x), nsq(y), sq(z)}),
  };
  std::vector<std::vector<ExprId>> rows(3);
  // Index i belongs to row i / 3, and entries are appended in order, so each row ends up with its
  // three columns in place.
  for (int i = 0; i < 9; ++i) rows[i / 3].push_back(S(pool.mul({inv, raw[i]})));
  if (S.stop()) return std::unexpected(QuaternionError(*S.stop()));
  auto m = Matrix::from_rows(std::move(rows));
  if (!m) panic("Quaternion::to_rotation_matrix: three rows of three entries");
  return *std::move(m);
}

double Quaternion::max_entry_discrepancy(const std::array<double, 9>& a, const std::array<double, 9>& b) {
  double worst = 0.0;
  for (int i = 0; i < 9; ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  return worst;
}

// The checks run from cheap to specific: shape, finite numbers, orthonormal columns, determinant,
// and last the rebuilt matrix. Each failure is refused with its own detail text. The result has
// floating components, even where the entries of m were exact.
std::expected<Quaternion, QuaternionError> Quaternion::from_rotation_matrix(const Matrix& m, ExprPool& pool) {
  auto refuse = [](std::string detail) { return std::unexpected(QuaternionError::NotARotation{std::move(detail)}); };
  if (m.rows() != 3 || m.cols() != 3) return refuse(fmt::format("expected a 3×3 matrix, got {}×{}", m.rows(), m.cols()));
  std::array<double, 9> r{};
  // With no bindings, an entry evaluates only if it needs no value for a symbol.
  const jit::BindingMap no_bindings;
  for (std::size_t i = 0; i < 9; ++i) {
    jit::MemoTable memo;
    const ExprId e = m.entries()[i];
    const auto v = jit::eval_f64(e, no_bindings, pool, memo);
    if (!v || !std::isfinite(*v))
      return refuse(fmt::format("entry ({},{}) = `{}` is not a finite number; the branch selection is a comparison "
                                "between entries and there is none to make on a symbol",
                                i / 3, i % 3, to_plain_string(pool, e)));
    r[i] = *v;
  }
  auto at = [&](int i, int j) { return r[static_cast<std::size_t>(3 * i + j)]; };
  // The dot product of columns a and b is entry (a, b) of RᵀR. That matrix is symmetric, so the
  // six entries on and above the diagonal are enough.
  auto col_dot = [&](int a, int b) { return at(0, a) * at(0, b) + at(1, a) * at(1, b) + at(2, a) * at(2, b); };
  const double worst =
      std::max({std::fabs(col_dot(0, 0) - 1.0), std::fabs(col_dot(0, 1)), std::fabs(col_dot(0, 2)),
                std::fabs(col_dot(1, 1) - 1.0), std::fabs(col_dot(1, 2)), std::fabs(col_dot(2, 2) - 1.0)});
  if (worst > quaternion::kRotationTolerance)
    return refuse(
        fmt::format("columns are not orthonormal: worst |RᵀR − I| entry is {} (tolerance 1e-9)", display::exponent_text(worst, 3)));
  // Expansion along the first row. Orthonormal columns still allow a determinant of -1: diag(1, 1,
  // -1) passes the column check and is turned away here.
  const double det = at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
                     at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
                     at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
  if (std::fabs(det - 1.0) > quaternion::kRotationTolerance)
    return refuse(fmt::format("det R = {:.6f}, not +1; an orthogonal matrix with det = −1 is a reflection and is not "
                              "in the image of the quaternion rotation map",
                              det));
  const auto q = quaternion::from_rotation_f64(r);
  // The recovery reads the entries through sums and differences, so the comparison with all nine
  // originals confirms that the components describe this matrix.
  const double gap = max_entry_discrepancy(quaternion::rotation_matrix_f64(q[0], q[1], q[2], q[3]), r);
  if (!(gap <= quaternion::kRotationTolerance))
    return refuse(fmt::format("the recovered quaternion does not reproduce the matrix (worst entry discrepancy {} > 1e-9)",
                              display::exponent_text(gap, 3)));
  return Quaternion{pool.float_f64(53, q[0]), pool.float_f64(53, q[1]), pool.float_f64(53, q[2]),
                    pool.float_f64(53, q[3])};
}

namespace quaternion {

// Takes a rotation matrix in row-major order and returns w, x, y, z. Each branch first finds one
// component from the diagonal, with s equal to four times it, and gets the others by dividing sums
// or differences of mirrored entries by s. Since q and -q give the same rotation, the sign is
// free, and the component found from the diagonal is the positive one.
std::array<double, 4> from_rotation_f64(const std::array<double, 9>& r) {
  const double r00 = r[0], r01 = r[1], r02 = r[2], r10 = r[3], r11 = r[4], r12 = r[5], r20 = r[6], r21 = r[7],
               r22 = r[8];
  const double t = r00 + r11 + r22;
  // For a unit quaternion the trace is 4w^2 - 1, so a positive trace means |w| > 1/2 and s > 2,
  // and the divisions stay well away from zero.
  if (t > 0) {
    const double s = 2.0 * std::sqrt(t + 1.0);
    return {s / 4.0, (r21 - r12) / s, (r02 - r20) / s, (r10 - r01) / s};
  }
  // Here w^2 is at most 1/4, so the largest of x, y and z is at least 1/2 in size, and the largest
  // diagonal entry shows which it is. For diag(1, -1, -1) the trace is -1 and s = 2 sqrt(4) = 4,
  // giving (0, 1, 0, 0).
  if (r00 > r11 && r00 > r22) {
    const double s = 2.0 * std::sqrt(1.0 + r00 - r11 - r22);
    return {(r21 - r12) / s, s / 4.0, (r01 + r10) / s, (r02 + r20) / s};
  }
  // The strict comparisons send ties onward: for diag(-1, 1, 1) neither x nor y is chosen, and the
  // last branch divides by z, which is as large as y.
  if (r11 > r22) {
    const double s = 2.0 * std::sqrt(1.0 + r11 - r00 - r22);
    return {(r02 - r20) / s, (r01 + r10) / s, s / 4.0, (r12 + r21) / s};
  }
  const double s = 2.0 * std::sqrt(1.0 + r22 - r00 - r11);
  return {(r10 - r01) / s, (r02 + r20) / s, (r12 + r21) / s, s / 4.0};
}

// The numeric counterpart of to_rotation_matrix, row by row with the same formulas. The factor h
// divides out the squared length, so the components need not be normalized, but they must not all
// be zero.
std::array<double, 9> rotation_matrix_f64(double w, double x, double y, double z) {
  const double h = 1.0 / (w * w + x * x + y * y + z * z);
  return {(w * w + x * x - y * y - z * z) * h, 2 * (x * y - w * z) * h,  2 * (w * y + x * z) * h,
          2 * (x * y + w * z) * h,  (w * w - x * x + y * y - z * z) * h, 2 * (y * z - w * x) * h,
          2 * (x * z - w * y) * h,  2 * (w * x + y * z) * h,  (w * w - x * x - y * y + z * z) * h};
}

}  // namespace quaternion

}  // namespace tessaryn
